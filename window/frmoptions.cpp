/*
 * Implements the rows/columns options dialog over a WindowState it borrows by reference. The
 * constructor loads HanNum and LieNum into the boxes, textChanged handlers clamp each box, and the
 * arrow buttons step it. 确定 writes changed values both to the settings store under kSection and
 * back into the shared state. Settings are compared through platform::leadingNumber and written
 * through BoxNumber::storedText, so the stored text and the state can hold different forms of the
 * same number. 取消 writes nothing.
 */
#include "window/frmoptions.h"

#include "platform/prompter.h"
#include "platform/settingsstore.h"
#include "platform/textrules.h"
#include "window/textboxes.h"
#include "workspace/boxnumber.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace {

// Both keys this dialog stores, HanNum and LieNum, live under this one settings section.
const QString kSection = QStringLiteral("With");

// Stores the box under key when its number differs from the stored setting's.
void storeWhenChanged(const QLineEdit *box, const QString &key)
{
    const QString typed = box->text();
    // Leading numbers are compared rather than texts, so a text that differs from the stored one
    // only after its number does not count as a change.
    if (platform::leadingNumber(typed) != platform::leadingNumber(platform::GetSetting(kSection, key)))
        platform::SaveSetting(kSection, key, BoxNumber::storedText(typed));
}

} // namespace

frmOptions::frmOptions(WindowState &state, QWidget *parent) : QDialog(parent), m_state(state)
{
    setWindowTitle(QStringLiteral("选项"));

    // Sets a widget's object name and hands the widget back, so creating and naming fit in one
    // expression.
    auto named = [this](auto *w, const char *name) {
        w->setObjectName(QString::fromLatin1(name));
        return w;
    };
    FrameOP = named(new QGroupBox(QStringLiteral("图片显示行/列："), this), "FrameOP");
    TextHan = named(new LineTextBox(FrameOP), "TextHan");
    Command1 = named(new QPushButton(QStringLiteral("↑"), FrameOP), "Command1");
    Command2 = named(new QPushButton(QStringLiteral("↓"), FrameOP), "Command2");
    TextLie = named(new LineTextBox(FrameOP), "TextLie");
    Command3 = named(new QPushButton(QStringLiteral("↑"), FrameOP), "Command3");
    Command4 = named(new QPushButton(QStringLiteral("↓"), FrameOP), "Command4");
    cmdOK = named(new QPushButton(QStringLiteral("确定"), this), "cmdOK");
    cmdCancel = named(new QPushButton(QStringLiteral("取消"), this), "cmdCancel");
    // Only OK may act as the default button, so Enter anywhere in the dialog confirms rather than
    // pressing an arrow or Cancel.
    for (QPushButton *b : {Command1, Command2, Command3, Command4, cmdCancel})
        b->setAutoDefault(false);
    cmdOK->setDefault(true);

    auto *frame = new QGridLayout(FrameOP);
    frame->addWidget(new QLabel(QStringLiteral("行数"), FrameOP), 0, 0);
    frame->addWidget(TextHan, 0, 1);
    frame->addWidget(Command1, 0, 2);
    frame->addWidget(Command2, 0, 3);
    frame->addWidget(new QLabel(QStringLiteral("列数"), FrameOP), 1, 0);
    frame->addWidget(TextLie, 1, 1);
    frame->addWidget(Command3, 1, 2);
    frame->addWidget(Command4, 1, 3);
    auto *layout = new QGridLayout(this);
    layout->addWidget(FrameOP, 0, 0);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(cmdOK);
    buttons->addWidget(cmdCancel);
    layout->addLayout(buttons, 1, 0);

    for (QLineEdit *box : {TextHan, TextLie})
        connect(box, &QLineEdit::textChanged, this, [box] { applyChangeRule(box); });
    connect(Command1, &QPushButton::clicked, this, [this] { stepUp(TextHan); });
    connect(Command2, &QPushButton::clicked, this, [this] { stepDown(TextHan); });
    connect(Command3, &QPushButton::clicked, this, [this] { stepUp(TextLie); });
    connect(Command4, &QPushButton::clicked, this, [this] { stepDown(TextLie); });
    connect(cmdOK, &QPushButton::clicked, this, &frmOptions::cmdOK_Click);
    connect(cmdCancel, &QPushButton::clicked, this, &frmOptions::cmdCancel_Click);

    // The texts are set after the connections are made, so the clamp also runs on the initial
    // values.
    TextHan->setText(QString::number(m_state.HanNum));
    TextLie->setText(QString::number(m_state.LieNum));
}

void frmOptions::applyChangeRule(QLineEdit *box)
{
    const double n = platform::leadingNumber(box->text());
    if (n < 1)
        box->setText(QStringLiteral("1"));
    else if (n > 6)
        box->setText(QStringLiteral("6"));
}

void frmOptions::stepUp(QLineEdit *box)
{
    // There is no upper check here. For example, 6 steps to 7 and the textChanged clamp then pulls
    // it back to 6.
    box->setText(BoxNumber::numberText(platform::leadingNumber(box->text()) + 1));
}

void frmOptions::stepDown(QLineEdit *box)
{
    // A text that fails the whole-number test is left alone, and 1 is the floor, so stepping down
    // never needs the clamp.
    if (!BoxNumber::isWholeNumber(box->text()))
        return;
    const double n = platform::leadingNumber(box->text());
    if (n > 1)
        box->setText(BoxNumber::numberText(n - 1));
}

void frmOptions::cmdOK_Click()
{
    // Only the rows box is tested for a whole number. The columns box goes on to the comparison
    // with whatever leading number it holds.
    if (!BoxNumber::isWholeNumber(TextHan->text())) {
        platform::prompter().inform(QStringLiteral("请输入数字"));
        return;
    }
    const double rows = platform::leadingNumber(TextHan->text());
    const double columns = platform::leadingNumber(TextLie->text());
    // The unrounded numbers are compared. For example, columns 2.5 against LieNum 2 counts as a
    // change, and half-even rounding then stores LieNum as 2.
    if (rows != m_state.HanNum || columns != m_state.LieNum) {
        storeWhenChanged(TextHan, QStringLiteral("HanNum"));
        storeWhenChanged(TextLie, QStringLiteral("LieNum"));
        m_state.HanNum = qint32(platform::roundHalfEven(rows));
        m_state.LieNum = qint32(platform::roundHalfEven(columns));
        // PageSize follows the rounded values, so 3 rows and 4 columns give 12. GridLayoutChanged
        // is left raised for the main window to consume.
        m_state.PageSize = m_state.HanNum * m_state.LieNum;
        m_state.GridLayoutChanged = true;
    }
    accept();
}

void frmOptions::cmdCancel_Click() { reject(); }
