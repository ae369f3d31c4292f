// Renaming and its undo, the exports, saving, the search and the name-list panel, and deleting:
// handlers of Form1 that do nothing yet.
#include "workspace/form1.h"

void Form1::MnZhiXEnter_Click() {}
void Form1::Command2_Click() {}
void Form1::MnZhiXHuanY_Click() {}
void Form1::MnOutSaveXiaoN_Click() {}
void Form1::MnOutSaveXiaoO_Click() {}
void Form1::Command1_Click() {}
void Form1::MnFileSaveData_Click() {}
void Form1::MnFileSaveDataAs_Click() {}
void Form1::CommandSS_Click() {}
void Form1::CommandFH_Click() {}
void Form1::ShowHNamcLB_Click() {}
void Form1::ListCM_DblClick() {}
void Form1::ListCM_MouseUp(Qt::MouseButton, int) {}
void Form1::MnFileDelData_Click() {}
void Form1::DeleteSelectedRecords() {}
