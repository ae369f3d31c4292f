/*
 * Tests how a Chinese name line becomes its initials and how typed text picks suggestions from a
 * name list. `initials` checks `NameInitials` on single lines, and `buildReplacesWithSameBounds`
 * checks that `BuildNameInitials` rebuilds `PicNameInitials` from `PicNameList`. `suggestions`
 * builds the initials for a list, then passes the typed text with both parallel lists to
 * `SuggestNames` and compares the items, visibility and clearing flag.
 */
#include "records/nameinitials.h"

#include <QtTest>

using namespace FanYiPingYingModule;
using Visibility = NameSuggestions::Visibility;

// Registering `Visibility` as a metatype lets it be a QTest data column and be fetched with
// `QFETCH`.
Q_DECLARE_METATYPE(Visibility)

namespace {

// A picture-name list with untrimmed lines, a digit, full-width letters and a last line whose
// class also matches the class searches.
QStringList dishList()
{
    // Each trailing comment gives the initials that line builds to; the data rows index these
    // lines by position, so reordering them changes which rows pass.
    return {
        "红烧肉\t热菜",        // hsr\tc
        "  白切鸡\t凉菜 ",     // bqj\tc
        "宫保鸡丁\t热菜",      // gbjd\tc
        "  2号套餐\t套餐",     // 2tc\tc
        " ＢＢＱ烤肉\t烧烤",   // ｂr\tk
        "糖醋排骨\t热菜",      // tcpg\tc (last line)
    };
}

// The trailing separator leaves a third, empty entry after the split, so the list has three lines
// and its initials three entries, the last "".
QStringList crLfList()
{
    return QStringLiteral("红烧肉\t热菜\r\n糖醋排骨\t热菜\r\n").split(QStringLiteral("\r\n"));
}

} // namespace

class tst_NameInitials : public QObject
{
    Q_OBJECT
private slots:
    void initials_data();
    void initials();
    void buildReplacesWithSameBounds();
    void suggestions_data();
    void suggestions();
};

// A run of Latin letters gives one lower-case initial: "AB红" gives "a" and "红AB" gives "ha".
// Blanks between syllables give nothing.
void tst_NameInitials::initials_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("initials");
    QTest::newRow("name TAB class") << "红烧肉\t热菜" << "hsr\tc";
    QTest::newRow("宫保鸡丁 TAB 热菜") << "宫保鸡丁\t热菜" << "gbjd\tc";
    QTest::newRow("empty line") << "" << "";
    QTest::newRow("letters join the syllable after them") << "AB红" << "a";
    QTest::newRow("letters at the end") << "红AB" << "ha";
    QTest::newRow("digit") << "2号" << "2";
    QTest::newRow("blank between") << "红 烧" << "hs";
    QTest::newRow("untrimmed line") << "  白切鸡\t凉菜 " << "bqj\tc";
    QTest::newRow("咖喱鸡") << "咖喱鸡" << "glj";
    // The same character takes its reading from its neighbours: 参 gives "c" in 参谋 and "s" in 人参.
    QTest::newRow("参谋 and 人参") << "参谋人参" << "cmrs";
    QTest::newRow("full-width brackets") << "（例）" << "()";
    QTest::newRow("full-width letters lower-cased") << " ＢＢＱ烤肉" << "ｂr";
    QTest::newRow("dropped ○") << "○" << "";
    QTest::newRow("pair kept whole") << QString::fromUtf8("\xF0\x9F\x8D\x9C面") << QString::fromUtf8("\xF0\x9F\x8D\x9C");
}

void tst_NameInitials::initials()
{
    QFETCH(QString, line);
    QFETCH(QString, initials);
    QCOMPARE(NameInitials(line), initials);
}

// Four stale entries become three: the build replaces rather than appends, so the initials always
// match the name list's length, empty entries included.
void tst_NameInitials::buildReplacesWithSameBounds()
{
    WorkspaceState s;
    s.PicNameInitials = {"old", "old", "old", "old"};
    s.PicNameList = crLfList();
    BuildNameInitials(s);
    // The build reads the name list and leaves it as it was.
    QCOMPARE(s.PicNameList, crLfList());
    QCOMPARE(s.PicNameInitials, (QStringList {"hsr\tc", "tcpg\tc", ""}));

    s.PicNameList = dishList();
    BuildNameInitials(s);
    QCOMPARE(s.PicNameInitials,
             (QStringList {"hsr\tc", "bqj\tc", "gbjd\tc", "2tc\tc", "ｂr\tk", "tcpg\tc"}));

    s.PicNameList.clear();
    BuildNameInitials(s);
    QVERIFY(s.PicNameInitials.isEmpty());
}

void tst_NameInitials::suggestions_data()
{
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QStringList>("items");
    QTest::addColumn<Visibility>("visibility");
    QTest::addColumn<bool>("clearItems");

    const QStringList l = dishList();
    const auto show = Visibility::Show;
    const auto hide = Visibility::Hide;
    const auto keep = Visibility::Keep;
    QTest::newRow("HSR") << l << "HSR" << QStringList {l[0]} << show << true;
    QTest::newRow("hsr") << l << "hsr" << QStringList {l[0]} << show << true;
    QTest::newRow("hSr") << l << "hSr" << QStringList {l[0]} << show << true;
    // The TAB is kept in the initials, so typing straight across it matches nothing and the box
    // hides.
    QTest::newRow("hsrc: TAB stands between r and c") << l << "hsrc" << QStringList {} << hide << true;
    QTest::newRow("c: class initial, untrimmed, last line too")
        << l << "c" << QStringList {l[0], l[1], l[2], l[3], l[5]} << show << true;
    QTest::newRow("initials of the last line") << l << "tcpg" << QStringList {l[5]} << show << true;
    QTest::newRow("leading blank before a letter") << l << " h" << QStringList {l[0]} << show << true;
    QTest::newRow("热菜: class part, never the last line")
        << l << "热菜" << QStringList {"红烧肉\t热菜", "宫保鸡丁\t热菜"} << show << true;
    QTest::newRow("blanks around 热菜") << l << "  热菜 " << QStringList {"红烧肉\t热菜", "宫保鸡丁\t热菜"} << show << true;
    QTest::newRow("鸡: trimmed lines") << l << "鸡" << QStringList {"白切鸡\t凉菜", "宫保鸡丁\t热菜"} << show << true;
    QTest::newRow("digit searches the texts") << l << "2" << QStringList {"2号套餐\t套餐"} << show << true;
    QTest::newRow("full-width letters search the texts")
        << l << "ＢＢＱ" << QStringList {"ＢＢＱ烤肉\t烧烤"} << show << true;
    QTest::newRow("full-width letters, other case") << l << "ｂｂｑ" << QStringList {"ＢＢＱ烤肉\t烧烤"} << show << true;
    // Blanks alone offer every line exactly as stored, leading blanks included.
    QTest::newRow("blanks only: every line untrimmed") << l << "   " << l << show << true;
    QTest::newRow("no match hides") << l << "xyz" << QStringList {} << hide << true;
    QTest::newRow("no Chinese match hides") << l << "鱼" << QStringList {} << hide << true;
    QTest::newRow("empty box hides, items left") << l << "" << QStringList {} << hide << false;

    const QStringList c = crLfList();
    QTest::newRow("CR LF: c") << c << "c" << QStringList {c[0], c[1]} << show << true;
    // In the CR LF list the last entry is the empty one, so the text search reaches c[1].
    QTest::newRow("CR LF: 热菜 reaches the line before the empty one")
        << c << "热菜" << QStringList {c[0], c[1]} << show << true;
    QTest::newRow("CR LF: blanks offer the empty line too") << c << " " << c << show << true;

    const QStringList one {"红烧肉\t热菜"};
    // A list of one line never offers it, and the visibility is left as it stands.
    QTest::newRow("one line: emptied, visibility kept") << one << "h" << QStringList {} << keep << true;
    QTest::newRow("one line: Chinese") << one << "红" << QStringList {} << keep << true;
    QTest::newRow("no list yet") << QStringList {} << "h" << QStringList {} << keep << true;
    QTest::newRow("no list yet, blanks") << QStringList {} << " " << QStringList {} << keep << true;
    // An empty box hides without clearing the items, with or without a list.
    QTest::newRow("no list yet, empty box") << QStringList {} << "" << QStringList {} << hide << false;
}

// The initials are built before the search, since `SuggestNames` reads the names and their
// initials as parallel lists.
void tst_NameInitials::suggestions()
{
    QFETCH(QStringList, names);
    QFETCH(QString, typed);
    QFETCH(QStringList, items);
    QFETCH(Visibility, visibility);
    QFETCH(bool, clearItems);

    WorkspaceState s;
    s.PicNameList = names;
    BuildNameInitials(s);
    const NameSuggestions got = SuggestNames(typed, s.PicNameList, s.PicNameInitials);
    QCOMPARE(got.items, items);
    QCOMPARE(got.visibility, visibility);
    QCOMPARE(got.clearItems, clearItems);
}

QTEST_GUILESS_MAIN(tst_NameInitials)
#include "tst_nameinitials.moc"
