// Cost of the library database calls against a local PostgreSQL server through ODBC, where every
// statement opens a connection of its own: select 1, 获得编号, 图片是否存在 over a PICKU of N rows.
#include "library/sjk.h"
#include "library/sjkmodule.h"
#include "platform/settingsstore.h"
#include "sjkfixture.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <cstdio>

namespace {
// Returns the mean milliseconds per call, with the loop index handed to f so each call can vary
// its argument: 200 calls taking 400,000,000 ns in all give 400 ms / 200 = 2.00 ms per call.
template <typename F>
double msPerCall(int n, F &&f)
{
    QElapsedTimer t;
    t.start();
    for (int i = 0; i < n; ++i)
        f(i);
    return double(t.nsecsElapsed()) / 1e6 / n;
}
} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir settings;
    platform::setSettingsFolder(settings.path());
    const int rows = argc > 1 ? atoi(argv[1]) : 20000;
    const int calls = 200;

    PgFixture pg;
    QString error;
    // Without a running server there is nothing to measure, so the error is printed and the exit
    // code is 1.
    if (!pg.start(&error)) {
        std::fprintf(stderr, "PostgreSQL: %s\n", qPrintable(error));
        return 1;
    }
    SJK_Module::SJKObj = std::make_unique<SJK>();
    SJK &sjk = *SJK_Module::SJKObj;
    pointAt(sjk, pg);
    SJK_Module::CreateAllTables();
    // Fills PICKU with rows 1 to N from generate_series, each 编号 being g and its FileMD5 the
    // upper-case MD5 of g as text.
    sjk.ExecuteSQL(QStringLiteral("insert into PICKU(编号,FileMD5,图片名称,TIF地址) "
                                  "select g, upper(md5(g::text)), 'n', 't' from generate_series(1, %1) g")
                       .arg(rows));

    std::printf("connection + select 1:            %.2f ms/call\n",
                msPerCall(calls, [&](int) { sjk.SelectSQL(QStringLiteral("select 1")); }));
    std::printf("获得编号 (insert returning id):    %.2f ms/call\n", msPerCall(calls, [&](int) { sjk.获得编号(); }));
    // The lookups are for the texts "0" to "199", one per call.
    std::printf("图片是否存在, PICKU of %d rows:  %.2f ms/call\n", rows,
                msPerCall(calls, [&](int i) { sjk.图片是否存在(QString::number(i)); }));
    SJK_Module::SJKObj.reset();
    pg.stop();
    return 0;
}
