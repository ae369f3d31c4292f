// Opening folders and data files, the import, drops, the auto-read and the thumbnail rebuild, and
// the data-file password: handlers of Form1 that do nothing yet.
#include "workspace/form1.h"

void Form1::MnFileOpen_Click() {}
void Form1::OpenPath(const QString &) {}
void Form1::MnFileDuQi_Click() {}
void Form1::ReadNewPics() {}
void Form1::CheckAutoR_Click() {}
void Form1::TimerAutoR_Timer() {}
void Form1::PictureBAN_OLEDragDrop(const QStringList &) {}
void Form1::Form_OLEDragDrop(const QStringList &) {}
void Form1::MnFileUData_Click() {}
void Form1::MnSheZhiMM_Click() {}
void Form1::showPasswordDialog() {}
