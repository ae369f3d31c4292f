/*
 * Runs the data-file password prompt and the password dialog. PwdChangeMode is carried from the
 * menu item to the prompt, so a correct entry either opens the file or leads on to setting a new
 * password.
 */
#include "workspace/datapassword.h"

#include "platform/prompter.h"
#include "records/scrambler.h"

namespace DataPassword {

void MnSheZhiMM(WorkspaceContext &ctx, const std::function<void()> &showLogin,
                const std::function<void()> &showJiaMi)
{
    if (!ctx.ws.Pics.isEmpty() && !ctx.ws.Pics.first().DataFilePassword.isEmpty()) {
        ctx.win.PwdChangeMode = true;
        showLogin();
    } else {
        showJiaMi();
    }
}

void LoginOk(WorkspaceContext &ctx, const QString &typed, const std::function<void()> &showJiaMi)
{
    if (!typed.isEmpty()) {
        if (typed != ctx.win.FilePassword) {
            platform::prompter().inform(QStringLiteral("密码不正确"), QString(), platform::Prompter::Icon::None);
        } else if (!ctx.win.PwdChangeMode) {
            ctx.win.EnteredPassword = typed;
            ctx.win.PasswordAccepted = true;
        } else {
            showJiaMi();
        }
    }
    // Cleared after every OK, right or wrong or empty, so a later prompt at opening is not handled
    // as a change.
    ctx.win.PwdChangeMode = false;
}

void LoginCancel(WorkspaceContext &ctx) { ctx.win.PwdChangeMode = false; }

bool JiaMiOk(WorkspaceContext &ctx, const QString &first, const QString &second)
{
    if (first != second) {
        platform::prompter().inform(QStringLiteral("两次密码不一致，请重新输入"), QString(), platform::Prompter::Icon::None);
        return false;
    }
    // A dialog used on an empty list still needs a header record to hold the password.
    if (ctx.ws.Pics.isEmpty())
        ctx.ws.Pics = PicLists::freshList();
    ctx.ws.Pics.first().DataFilePassword =
        first.isEmpty() ? QString() : GetDriveSerialModule::JiaMiStr(ScramblerKeys::ScrambleKey(), first);
    ctx.ws.DataChanged = true;
    platform::prompter().inform(QStringLiteral("密码设置完成!"), QString(), platform::Prompter::Icon::None);
    return true;
}

} // namespace DataPassword
