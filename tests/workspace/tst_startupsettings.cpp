/*
 * Checks StartupSettings::read, which takes a twips-per-pixel factor and a lookup from section and
 * key to text and derives the thumbnail size, the grid and page size, and the caption. Also covers
 * the single command-line path and the twips-per-pixel factor chosen for a given dpi.
 */
#include "records/scrambler.h"
#include "workspace/startupsettings.h"

#include <QtTest>

class tst_StartupSettings : public QObject
{
    Q_OBJECT
private slots:
    // W1 is in pixels and is multiplied by 15 twips: 150 gives 2250, and 150.5 gives 2257.5, which
    // rounds to the even 2258. "300px" reads as 300, giving 4500.
    void values_data()
    {
        QTest::addColumn<QString>("w1");
        QTest::addColumn<QString>("hanNum");
        QTest::addColumn<QString>("lieNum");
        QTest::addColumn<int>("thumbW");
        QTest::addColumn<int>("rows");
        QTest::addColumn<int>("cols");
        QTest::addRow("empty settings") << "" << "" << "" << 3000 << 3 << 5;
        QTest::addRow("W1 150") << "150" << "" << "" << 2250 << 3 << 5;
        QTest::addRow("W1 with a half twip rounds to even") << "150.5" << "" << "" << 2258 << 3 << 5;
        QTest::addRow("as the dialog may store it") << "300px" << "4" << "6" << 4500 << 4 << 6;
        // Grid sizes round half to even, so 2.5 gives 2 and 3.5 gives 4.
        QTest::addRow("grid size with a half") << "" << "2.5" << "3.5" << 3000 << 2 << 4;
        // Text that is not a number, a zero, or a value outside range falls back to the defaults
        // of 3000 twips and a 3 by 5 grid.
        QTest::addRow("not a number takes the default") << "abc" << "x" << "0" << 3000 << 3 << 5;
        QTest::addRow("outside the dialogs' ranges") << "20000" << "9" << "-2" << 3000 << 3 << 5;
    }
    void values()
    {
        QFETCH(QString, w1);
        QFETCH(QString, hanNum);
        QFETCH(QString, lieNum);
        QFETCH(int, thumbW);
        QFETCH(int, rows);
        QFETCH(int, cols);
        QHash<QString, QString> store{{"W1", w1}, {"HanNum", hanNum}, {"LieNum", lieNum}};
        // The lookup answers only the "With" section and returns empty text for any other section.
        const auto v = StartupSettings::read(15.0f, [&](const QString &section, const QString &key) {
            return section == QLatin1String("With") ? store.value(key) : QString();
        });
        QCOMPARE(v.ThumbW, thumbW);
        QCOMPARE(v.ThumbH, 3000);
        QCOMPARE(v.HanNum, rows);
        QCOMPARE(v.LieNum, cols);
        QCOMPARE(v.PageSize, rows * cols);
        QCOMPARE(v.ThumbCaption, QString());
    }

    void captionIsUnscrambled()
    {
        // The caption is stored scrambled under W3, so read must reverse JiaMiStr with the same
        // key to get the text back.
        const QString stored = GetDriveSerialModule::JiaMiStr(ScramblerKeys::ScrambleKey(), QStringLiteral("样片 2024"));
        const auto v = StartupSettings::read(15.0f, [&](const QString &, const QString &key) {
            return key == QLatin1String("W3") ? stored : QString();
        });
        QCOMPARE(v.ThumbCaption, QStringLiteral("样片 2024"));
    }

    // A path is given only for exactly one non-empty argument after the program name.
    void commandLine_data()
    {
        QTest::addColumn<QStringList>("argv");
        QTest::addColumn<QString>("path");
        QTest::addRow("no argument") << QStringList{"Tavrinshel"} << QString();
        QTest::addRow("one folder") << QStringList{"Tavrinshel", "/photos/菜单"} << "/photos/菜单";
        QTest::addRow("two arguments") << QStringList{"Tavrinshel", "/a", "/b"} << QString();
        QTest::addRow("one empty argument") << QStringList{"Tavrinshel", ""} << QString();
    }
    void commandLine()
    {
        QFETCH(QStringList, argv);
        QFETCH(QString, path);
        QCOMPARE(StartupSettings::commandLinePath(argv).value_or(QString()), path);
    }

    // The factor is 1440 twips per inch divided by the dpi, so 96 gives 15 and 120 gives 12, while
    // a dpi of 0 falls back to 15.
    void twipsPerPixel()
    {
        QCOMPARE(StartupSettings::twipsPerPixelFor(96), 15.0f);
        QCOMPARE(StartupSettings::twipsPerPixelFor(120), 12.0f);
        QCOMPARE(StartupSettings::twipsPerPixelFor(0), 15.0f);
    }
};

QTEST_GUILESS_MAIN(tst_StartupSettings)
#include "tst_startupsettings.moc"
