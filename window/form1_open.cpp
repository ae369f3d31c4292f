// Opening folders and data files, the import, drops, the auto-read and the thumbnail rebuild, and
// the data-file password: Form1's handlers over the commands of opencommands.h and datapassword.h.
#include "window/form1.h"

#include "window/frmlogin.h"
#include "window/jiami.h"
#include "workspace/datapassword.h"
#include "workspace/opencommands.h"

#include <QTimer>

void Form1::MnFileOpen_Click() { OpenCommands::MnFileOpen(m_ctx); }

void Form1::OpenPath(const QString &path) { OpenCommands::OpenPath(m_ctx, path); }

void Form1::MnFileDuQi_Click() { OpenCommands::MnFileDuQi(m_ctx); }

void Form1::ReadNewPics() { OpenCommands::ReadNewPics(m_ctx); }

void Form1::CheckAutoR_Click()
{
    // An empty result leaves the timer as it is; otherwise true starts it and false stops it.
    if (const auto armed = OpenCommands::CheckAutoR(m_ctx)) {
        if (*armed)
            TimerAutoR->start();
        else
            TimerAutoR->stop();
    }
}

void Form1::TimerAutoR_Timer() { OpenCommands::TimerAutoR(m_ctx); }

// Drops on the picture area and on the window take the same course.
void Form1::PictureBAN_OLEDragDrop(const QStringList &paths) { OpenCommands::DropPaths(m_ctx, paths); }

void Form1::Form_OLEDragDrop(const QStringList &paths) { OpenCommands::DropPaths(m_ctx, paths); }

void Form1::MnFileUData_Click() { OpenCommands::MnFileUData(m_ctx); }

void Form1::MnSheZhiMM_Click()
{
    // DataPassword decides which callback runs: the first asks for the current password with
    // frmLogin, the second opens JiaMi; each dialog is modal, parented to this window and working
    // on the same context.
    DataPassword::MnSheZhiMM(
        m_ctx,
        [this] {
            frmLogin dlg(m_ctx, this);
            dlg.exec();
        },
        [this] {
            JiaMi dlg(m_ctx, this);
            dlg.exec();
        });
}

void Form1::showPasswordDialog()
{
    // Nothing is returned; frmLogin leaves its outcome in the context through DataPassword.
    frmLogin dlg(m_ctx, this);
    dlg.exec();
}
