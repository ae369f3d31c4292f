/*
 * Holds the process-wide prompter. prompter() returns the one installed with setPrompter, or else
 * a console prompter. The console prompter prints each message and question to standard error and
 * answers every question with its refusing choice, without waiting.
 */
#include "platform/prompter.h"

#include <cstdio>

namespace platform {
namespace {

class ConsolePrompter final : public Prompter
{
public:
    void inform(const QString &text, const QString &title, Icon) override { print(title, text); }
    bool askOkCancel(const QString &text, const QString &title, Icon) override
    {
        // The printed line ends with the answer given, so the log shows what was chosen.
        print(title, text + QStringLiteral(" -> Cancel"));
        return false;
    }
    bool askYesNo(const QString &text, const QString &title, Icon) override
    {
        print(title, text + QStringLiteral(" -> No"));
        return false;
    }
    QString browseFolder(const QString &) override { return {}; }

private:
    static void print(const QString &title, const QString &text)
    {
        // An empty title falls back to the application's title, as the interface promises.
        std::fprintf(stderr, "[%s] %s\n", qUtf8Printable(title.isEmpty() ? applicationTitle() : title),
                     qUtf8Printable(text));
    }
};

ConsolePrompter g_console;
Prompter *g_current = nullptr;

} // namespace

QString applicationTitle() { return QStringLiteral("Tavrinshel"); }

Prompter &prompter() { return g_current ? *g_current : g_console; }

void setPrompter(Prompter *p) { g_current = p; }

Prompter *installedPrompter() { return g_current; }

} // namespace platform
