/*
 * Implements a dialog that chooses between local and network settings and takes an address. The
 * constructor checks the radio button that matches ConnectionSettings::SettingsFromNet.
 * OKButton_Click writes the choice to INI as "0" or "1". When the address box is not empty, it
 * also stores the address under INIAdd after passing it through JiaMiStr with INIAddKey, and then
 * accepts. Cancel rejects and writes nothing.
 */
#include "window/dialogaddsel.h"

#include "library/connectionsettings.h"
#include "platform/settingsstore.h"
#include "records/scrambler.h"
#include "window/textboxes.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

DialogADDSel::DialogADDSel(QWidget *parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("设置读取设置地址"));

    Frame1 = new QGroupBox(QStringLiteral("设置读取选择"), this);
    Frame1->setObjectName(QStringLiteral("Frame1"));
    OptionSZ[0] = new QRadioButton(QStringLiteral("使用本地设置"), Frame1);
    OptionSZ[0]->setObjectName(QStringLiteral("OptionSZ_0"));
    OptionSZ[1] = new QRadioButton(QStringLiteral("使用网络设置"), Frame1);
    OptionSZ[1]->setObjectName(QStringLiteral("OptionSZ_1"));
    Text1 = new LineTextBox(Frame1);
    Text1->setObjectName(QStringLiteral("Text1"));
    // Password echo keeps the typed address hidden, and the style sheet picks the mask character.
    Text1->setEchoMode(QLineEdit::Password);
    Text1->setStyleSheet(QStringLiteral("lineedit-password-character: 42"));
    Text1->setMinimumWidth(240);
    auto *grid = new QGridLayout(Frame1);
    grid->addWidget(OptionSZ[0], 0, 0);
    grid->addWidget(OptionSZ[1], 1, 0);
    grid->addWidget(Text1, 1, 1);

    CancelButton = new QPushButton(QStringLiteral("取消"), this);
    CancelButton->setObjectName(QStringLiteral("CancelButton"));
    OKButton = new QPushButton(QStringLiteral("确定"), this);
    OKButton->setObjectName(QStringLiteral("OKButton"));
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(CancelButton);
    buttons->addWidget(OKButton);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(Frame1);
    layout->addLayout(buttons);

    // Follows the current in-memory SettingsFromNet flag rather than reading INI from the settings
    // store again.
    OptionSZ[ConnectionSettings::SettingsFromNet ? 1 : 0]->setChecked(true);

    connect(OKButton, &QPushButton::clicked, this, &DialogADDSel::OKButton_Click);
    connect(CancelButton, &QPushButton::clicked, this, &DialogADDSel::CancelButton_Click);
}

void DialogADDSel::OKButton_Click()
{
    // Writes nothing when neither button is checked. The constructor checks one, and both share
    // Frame1 as parent, so one is normally checked.
    if (OptionSZ[0]->isChecked())
        platform::SaveSetting(ConnectionSettings::Section, QStringLiteral("INI"), QStringLiteral("0"));
    else if (OptionSZ[1]->isChecked())
        platform::SaveSetting(ConnectionSettings::Section, QStringLiteral("INI"), QStringLiteral("1"));
    const QString address = Text1->text();
    // An empty box leaves the stored INIAdd as it was, so clearing the field cannot erase a saved
    // address.
    if (!address.isEmpty())
        platform::SaveSetting(ConnectionSettings::Section, QStringLiteral("INIAdd"),
                              GetDriveSerialModule::JiaMiStr(ScramblerKeys::INIAddKey(), address));
    // accept() comes after the writes, so a caller that sees Accepted can rely on the settings
    // being stored.
    accept();
}

void DialogADDSel::CancelButton_Click() { reject(); }
