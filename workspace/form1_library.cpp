// The settings dialogs, About, the database login, the upload and the connection test: handlers of
// Form1 that do nothing yet.
#include "workspace/form1.h"

void Form1::MnSheZhiFTPSQL_Click() {}
void Form1::MnSheZhiDQFTPSQLADD_Click() {}
void Form1::MnSheZhiPicName_Click() {}
void Form1::NmFileSZ_Click() {}
void Form1::MnSheZhiPicHL_Click() {}
void Form1::MnHelpAbout_Click() {}
void Form1::MnDataDL_Click() {}
void Form1::MnDataSanChan_Click() {}
void Form1::CheckCheck_Click() {}
