// The settings dialogs, About, the database login, the upload and the connection test.
#include "window/form1.h"

#include "imaging/vbcolour.h"
#include "platform/program.h"
#include "window/dialog.h"
#include "window/dialogaddsel.h"
#include "window/dialogsjsz.h"
#include "window/frmabout.h"
#include "window/frmloginsjk.h"
#include "window/frmoptions.h"
#include "window/picnamesetup.h"
#include "window/vbcheckbox.h"
#include "workspace/uploadcommands.h"

#include <QLabel>
#include <QSignalBlocker>

namespace {

// Colours the connection lamp: vbColour turns the colour value into a palette colour for the
// label's background.
void setLamp(QLabel *lamp, qint32 vb)
{
    QPalette p = lamp->palette();
    p.setColor(QPalette::Window, vbColour(quint32(vb)));
    lamp->setPalette(p);
    // Without auto-fill a label does not paint its background, and the lamp would show no colour.
    lamp->setAutoFillBackground(true);
}

} // namespace

void Form1::MnSheZhiFTPSQL_Click()
{
    DialogSJSZ d(this);
    d.exec();
}

void Form1::MnSheZhiDQFTPSQLADD_Click()
{
    DialogADDSel d(this);
    d.exec();
}

void Form1::MnSheZhiPicName_Click()
{
    PicNameSetup d(ws(), win(), this);
    d.exec();
}

void Form1::NmFileSZ_Click() { Dialog::showModeless(this); }

void Form1::MnSheZhiPicHL_Click()
{
    frmOptions d(win(), this);
    d.exec();
}

void Form1::MnHelpAbout_Click()
{
    frmAbout d(this);
    d.exec();
}

void Form1::MnDataDL_Click()
{
    frmLoginSJK d(this);
    // The lambda runs while exec is still running, as soon as the dialog reports a successful
    // login; the connection ends with the dialog.
    connect(&d, &frmLoginSJK::loginSucceeded, this, [this] { setUploadEnabled(true); });
    d.exec();
}

void Form1::MnDataSanChan_Click()
{
    // When the upload needs a login, the login dialog opens in its place; the upload is not
    // started again after it.
    if (UploadCommands::MnDataSanChan(m_ctx) == UploadCommands::UploadStart::NeedsLogin)
        MnDataDL_Click();
}

void Form1::CheckCheck_Click()
{
    setLamp(Picture1, UploadCommands::kLampTesting);
    // Events are pumped so the testing colour is painted before CheckConnection holds the thread.
    platform::pumpEvents();
    // A box value of 1 means ticked.
    const UploadCommands::ConnectionTestResult r = UploadCommands::CheckConnection(m_ctx, CheckCheck->value() == 1);
    if (r.untick) {
        // Blocking the signals keeps the untick from calling this handler again and starting a
        // second test.
        const QSignalBlocker block(CheckCheck);
        CheckCheck->setValue(0);
    }
    setLamp(Picture1, r.lampColour);
}
