/*
 * Starts the caption's text machinery once per run and finds the installed font family a name
 * stands for. StartGdip succeeds only under a QGuiApplication: it installs the Chinese font
 * substitutions and sets the flag that started() reads. installedFamily consults those
 * substitutions, so what it answers for those names depends on whether StartGdip has already run.
 */
#include "imaging/mgdip.h"

#include "platform/program.h"
#include "platform/prompter.h"

#include <QFont>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QHash>

#include <mutex>

namespace mGdip {

namespace {
// Nonzero once a start has succeeded; only StartGdip sets it, and nothing clears it.
quint32 GdipStartToken = 0;

platform::Prompter::Icon iconForStyle(int style)
{
    // The mask keeps only the icon bits of the style: 20 (16 plus 4) gives Critical, and a style
    // with no known icon bits gives None.
    switch (style & 0x70) {
    case 16: return platform::Prompter::Icon::Critical;
    case 32: return platform::Prompter::Icon::Question;
    case 48: return platform::Prompter::Icon::Warning;
    case 64: return platform::Prompter::Icon::Information;
    default: return platform::Prompter::Icon::None;
    }
}

void mapChineseFontNames()
{
    const QStringList sans = {QStringLiteral("WenQuanYi Micro Hei"), QStringLiteral("Noto Sans CJK SC"),
                              QStringLiteral("Source Han Sans SC"), QStringLiteral("Droid Sans Fallback")};
    // The Chinese and the English spelling of each name get the same list; installedFamily takes
    // the first of them that is installed.
    for (const QString &name : {QStringLiteral("黑体"), QStringLiteral("SimHei"), QStringLiteral("微软雅黑"),
                                QStringLiteral("Microsoft YaHei")})
        QFont::insertSubstitutions(name, sans);
}
} // namespace

qint32 StartGdip(bool showMsg, bool endOnFail, const QString &prompt, int style, const QString &title)
{
    if (GdipStartToken != 0)
        return 0;
    // qobject_cast gives null both for a plain QCoreApplication and for no application object, so
    // both count as a failed start.
    if (qobject_cast<QGuiApplication *>(QCoreApplication::instance())) {
        mapChineseFontNames();
        GdipStartToken = 1;
        return 0;
    }
    const qint32 status = 1;
    if (showMsg)
        platform::prompter().inform(prompt, title, iconForStyle(style));
    if (endOnFail)
        platform::endProgram();
    return status;
}

bool started() { return GdipStartToken != 0; }

QString installedFamily(const QString &fontName)
{
    if (fontName.isEmpty())
        return {};
    // Asking the font database goes through fontconfig's substitution on every call, under Qt's
    // font-database lock: every caption asks, on every worker. A family found is kept for the run.
    static std::mutex mutex;
    static QHash<QString, QString> found;
    {
        const std::lock_guard<std::mutex> lock(mutex);
        if (const auto it = found.constFind(fontName); it != found.constEnd())
            return *it;
    }
    // The database is asked outside the lock, so two threads asking for the same new name may both
    // query it.
    QString family;
    if (QFontDatabase::hasFamily(fontName)) {
        family = fontName;
    } else {
        const QStringList substitutes = QFont::substitutes(fontName);
        for (const QString &s : substitutes) {
            if (QFontDatabase::hasFamily(s)) {
                family = s;
                break;
            }
        }
    }
    // Only found families are cached; a name with no installed family is queried again on every
    // call.
    if (!family.isEmpty()) {
        const std::lock_guard<std::mutex> lock(mutex);
        found.insert(fontName, family);
    }
    return family;
}

} // namespace mGdip
