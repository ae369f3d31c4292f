/*
 * Implements the single modeless settings dialog. A function-local QPointer holds the one live
 * instance: showModeless() fills it, and unload() empties it from the destructor, from done() and
 * from an accepted close, so the next showModeless() builds and loads a fresh dialog. The
 * constructor lays out the boxes and calls Form_Load to fill them from the With section.
 * OKButton_Click validates both sizes, writes them back through storeSide, writes the caption with
 * SaveSetting and then closes.
 */
#include "window/dialog.h"

#include "imaging/modulevalues.h"
#include "platform/prompter.h"
#include "platform/settingsstore.h"
#include "platform/textrules.h"
#include "records/scrambler.h"
#include "window/textboxes.h"
#include "workspace/boxnumber.h"

#include <QCloseEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>

namespace {

const QString kSection = QStringLiteral("With");
const QString kRangeMessage = QStringLiteral("数值要设置为 >=50且<=1500");

QPointer<Dialog> &theInstance()
{
    // QPointer also turns null by itself once the dialog is deleted through WA_DeleteOnClose, so
    // instance() never hands out a dangling pointer.
    static QPointer<Dialog> dialog;
    return dialog;
}

// Both bounds are inclusive: 50 and 1500 pass, while 49.9 and 1500.5 fail.
bool inRange(double pixels) { return pixels >= 50 && pixels <= 1500; }

// Stores the box under key and sets the module value when its number differs from the stored one.
void storeSide(const QLineEdit *box, const QString &key, qint32 &thumbSide)
{
    const double typed = platform::leadingNumber(box->text());
    // Compares numbers, not text: typing "300px" while W1 holds "300" returns early, so nothing is
    // stored and thumbSide keeps its value.
    if (typed == platform::leadingNumber(platform::GetSetting(kSection, key)))
        return;
    platform::SaveSetting(kSection, key, BoxNumber::storedText(box->text()));
    // The product is rounded half to even before the cast, so with a factor of 1 a typed 200.5
    // becomes 200 and 201.5 becomes 202.
    thumbSide = qint32(platform::roundHalfEven(typed * double(PicDataModule::TwipsPerPixel)));
}

} // namespace

Dialog::Dialog(QWidget *parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("设置"));
    setAttribute(Qt::WA_DeleteOnClose);
    setModal(false);

    auto named = [this](auto *w, const char *name) {
        w->setObjectName(QString::fromLatin1(name));
        return w;
    };
    Text1 = named(new LineTextBox(this), "Text1");
    Text2 = named(new LineTextBox(this), "Text2");
    Label2 = named(new QLabel(QStringLiteral("数值要设置为 >=50且<=1500"), this), "Label2");
    Text3 = named(new LineTextBox(this), "Text3");
    OKButton = named(new QPushButton(QStringLiteral("确定"), this), "OKButton");
    CancelButton = named(new QPushButton(QStringLiteral("取消"), this), "CancelButton");
    OKButton->setDefault(true);

    auto *grid = new QGridLayout(this);
    grid->addWidget(new QLabel(QStringLiteral("宽(像素)"), this), 0, 0);
    grid->addWidget(Text1, 0, 1);
    grid->addWidget(new QLabel(QStringLiteral("高(像素)"), this), 1, 0);
    grid->addWidget(Text2, 1, 1);
    grid->addWidget(Label2, 2, 0, 1, 2);
    grid->addWidget(new QLabel(QStringLiteral("小图上显示的的文本"), this), 3, 0);
    grid->addWidget(Text3, 3, 1);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(OKButton);
    buttons->addWidget(CancelButton);
    grid->addLayout(buttons, 4, 0, 1, 2);

    connect(OKButton, &QPushButton::clicked, this, &Dialog::OKButton_Click);
    connect(CancelButton, &QPushButton::clicked, this, &Dialog::CancelButton_Click);
    Form_Load();
}

Dialog::~Dialog() { unload(); }

void Dialog::unload()
{
    // Clears the slot only when it holds this dialog, so a Dialog built directly with the
    // constructor never drops the instance kept for showModeless().
    if (theInstance() == this)
        theInstance() = nullptr;
}

void Dialog::done(int result)
{
    unload();
    QDialog::done(result);
}

void Dialog::closeEvent(QCloseEvent *event)
{
    // Unloads only when the close is accepted; an ignored close leaves the dialog open and still
    // the instance.
    QDialog::closeEvent(event);
    if (event->isAccepted())
        unload();
}

Dialog *Dialog::showModeless(QWidget *parent)
{
    QPointer<Dialog> &d = theInstance();
    // An existing dialog is only shown again, without another Form_Load, so edits not yet
    // confirmed stay in the boxes.
    if (!d)
        d = new Dialog(parent);
    d->show();
    d->raise();
    d->activateWindow();
    return d;
}

Dialog *Dialog::instance() { return theInstance(); }

void Dialog::Form_Load()
{
    const QString w1 = platform::GetSetting(kSection, QStringLiteral("W1"));
    const QString w2 = platform::GetSetting(kSection, QStringLiteral("W2"));
    const QString w3 = platform::GetSetting(kSection, QStringLiteral("W3"));
    Text1->setText(w1.isEmpty() ? QStringLiteral("200") : w1);
    Text2->setText(w2.isEmpty() ? QStringLiteral("200") : w2);
    // An empty W3 gives an empty caption without calling JieMiStr.
    Text3->setText(w3.isEmpty() ? QString() : GetDriveSerialModule::JieMiStr(ScramblerKeys::ScrambleKey(), w3));
}

void Dialog::OKButton_Click()
{
    // Validation uses the same leadingNumber as storeSide, so a box reading "300px" passes as 300.
    if (!inRange(platform::leadingNumber(Text1->text()))) {
        platform::prompter().inform(kRangeMessage);
        return;
    }
    storeSide(Text1, QStringLiteral("W1"), PicDataModule::ThumbW);
    if (!inRange(platform::leadingNumber(Text2->text()))) {
        platform::prompter().inform(kRangeMessage);
        return;
    }
    storeSide(Text2, QStringLiteral("W2"), PicDataModule::ThumbH);
    const QString caption = Text3->text();
    platform::SaveSetting(kSection, QStringLiteral("W3"),
                          caption.isEmpty() ? QString()
                                            : GetDriveSerialModule::JiaMiStr(ScramblerKeys::ScrambleKey(), caption));
    // ThumbCaption gets the plain typed text, even when empty, while W3 holds the JiaMiStr form or
    // an empty string.
    ModuleXieZi::ThumbCaption = caption;
    // close() runs closeEvent, which unloads the instance, and WA_DeleteOnClose then deletes the
    // dialog.
    close();
}

void Dialog::CancelButton_Click() { close(); }
