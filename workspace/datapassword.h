#pragma once
// The data-file password: the logic of the prompt frmLogin ("请输入文件密码", window/frmlogin.h), of
// the dialog JiaMi ("加密文件", window/jiami.h) that sets, changes or removes it, and of the menu
// item "加密文件(&M)".
//
// The password lives scrambled (ScrambleKey) in the header record, element 0 of Pics, and reaches
// the file at the next save. FilePassword is the plain password the open file had when it was
// opened; the prompt compares with it exactly (letter case counts). While a search result is
// shown, element 0 is the first hit: the menu reads and JiaMi writes that record, and what it
// writes is dropped with the search result.
#include "workspace/workspacecontext.h"

#include <functional>

namespace DataPassword {

// The menu item: with a password in the header, the prompt in change mode (PwdChangeMode true);
// without one, JiaMi at once. The callbacks show the dialogs modally.
void MnSheZhiMM(WorkspaceContext &ctx, const std::function<void()> &showLogin,
                const std::function<void()> &showJiaMi);

// The prompt's OK (the prompt closes afterwards in every case): a non-empty entry other than
// FilePassword shows "密码不正确"; the right one is left in EnteredPassword (PasswordAccepted set)
// when a file is being opened, or leads to JiaMi (showJiaMi, modal) in change mode; an empty entry
// does nothing. PwdChangeMode ends false.
void LoginOk(WorkspaceContext &ctx, const QString &typed, const std::function<void()> &showJiaMi);
// The prompt's Cancel.
void LoginCancel(WorkspaceContext &ctx);

// JiaMi's OK with the two entries: when they differ, "两次密码不一致，请重新输入" and false (the
// dialog stays open). Otherwise the header's password becomes the entry scrambled, or "" for two
// empty entries (no password), DataChanged is set, "密码设置完成!" is shown and true returned.
bool JiaMiOk(WorkspaceContext &ctx, const QString &first, const QString &second);

} // namespace DataPassword
