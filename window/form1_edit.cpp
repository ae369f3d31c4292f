// Renaming and its undo, the exports, saving, the search and the name-list panel, and deleting:
// Form1's handlers hand the widgets' contents to the commands and apply what comes back.
#include "window/form1.h"

#include "window/vbcheckbox.h"
#include "workspace/deletecommands.h"
#include "workspace/exportcommands.h"
#include "workspace/renamecommands.h"
#include "workspace/savecommands.h"
#include "workspace/searchcommands.h"

#include <QGroupBox>
#include <QLineEdit>
#include <QListWidget>

void Form1::MnZhiXEnter_Click() { RenameCommands::MnZhiXEnter_Click(m_ctx); }
void Form1::Command2_Click() { MnZhiXEnter_Click(); }
void Form1::MnZhiXHuanY_Click() { RenameCommands::MnZhiXHuanY_Click(m_ctx); }
void Form1::MnOutSaveXiaoN_Click() { ExportCommands::MnOutSaveXiaoN_Click(m_ctx); }
void Form1::MnOutSaveXiaoO_Click() { ExportCommands::MnOutSaveXiaoO_Click(m_ctx); }
void Form1::Command1_Click() { SaveCommands::MnFileSaveData_Click(m_ctx); }
void Form1::MnFileSaveData_Click() { SaveCommands::MnFileSaveData_Click(m_ctx); }
void Form1::MnFileSaveDataAs_Click() { SaveCommands::MnFileSaveDataAs_Click(m_ctx); }

void Form1::CommandSS_Click() { SearchCommands::CommandSS_Click(m_ctx, TextSS->text()); }

void Form1::CommandFH_Click()
{
    if (SearchCommands::CommandFH_Click(m_ctx))
        TextSS->clear();
}

void Form1::ShowHNamcLB_Click()
{
    if (!FrameCM->isHidden()) {
        FrameCM->hide();
    } else {
        refillNameListPanel();
        FrameCM->show();
    }
    Form_Resize();
}

void Form1::ListCM_DblClick()
{
    const QListWidgetItem *chosen = ListCM->currentItem();
    if (SearchCommands::ListCM_DblClick(m_ctx, chosen ? chosen->text() : QString()))
        ShowPage();
}

void Form1::ListCM_MouseUp(Qt::MouseButton button, int shift)
{
    if (button != Qt::RightButton || shift != 0)
        return;
    const int row = ListCM->currentRow();
    if (row >= 0 && !ListCM->item(row)->text().isEmpty()) {
        delete ListCM->takeItem(row);
        // No line is chosen afterwards (the list would otherwise choose a neighbour), so a
        // further right click removes nothing the operator did not choose.
        ListCM->setCurrentRow(-1);
    }
}

void Form1::MnFileDelData_Click() { DeleteCommands::MnFileDelData_Click(m_ctx); }
void Form1::DeleteSelectedRecords() { DeleteCommands::DeleteSelectedRecords(m_ctx); }

bool Form1::autoReadEnabled() const { return CheckAutoR->isEnabledTo(this); }
void Form1::setAutoReadEnabled(bool enabled) { CheckAutoR->setEnabled(enabled); }
