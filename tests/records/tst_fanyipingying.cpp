/*
 * Checks the Han-to-pinyin conversion and the two tables behind it. Conversion rows pass text
 * through HanZiToPinYin and expect each Han syllable capitalised with one trailing blank, other
 * characters copied or turned into ASCII signs, and the input left as it was. The table tests
 * check the first-code table's shape and order, and check every override row against the
 * conversion. InitPinYinDict runs first in initTestCase; later tests check that the dictionary it
 * builds agrees with a linear walk. Codes throughout are code page 936 values less 65536, so
 * 0xB0A1 is held as -20319.
 */
#include "records/fanyipingying.h"

#include "platform/ansi.h"

#include <QRegularExpression>
#include <QSet>
#include <QtTest>

using namespace FanYiPingYingModule;

class tst_FanYiPingYing : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void conversion_data();
    void conversion();
    void dishCharacters_data();
    void dishCharacters();
    void firstCodeTable();
    void overrideTable();
    void dictionaryRebuiltFresh();
    void lookupMatchesWalkFromTop();
    void charactersOutsideCodePage();
};

void tst_FanYiPingYing::initTestCase()
{
    // The dictionary must exist before any conversion, and PinYinDict is used by later tests on
    // the assumption that it has been built here.
    InitPinYinDict();
}

void tst_FanYiPingYing::conversion_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("pinyin");
    // Empty input yields empty output with no trailing blank.
    QTest::newRow("empty") << "" << "";
    QTest::newRow("红烧肉") << "红烧肉" << "Hong Shao Rou ";
    QTest::newRow("冬瓜盅") << "冬瓜盅" << "Dong Gua Zhong ";
    // 啊 and 座 sit on the first and last rows of the first-code table, so these two rows cover both
    // bounds of the lookup.
    QTest::newRow("啊: first row") << "啊" << "A ";
    QTest::newRow("座: last level-1 character") << "座" << "Zuo ";
    // 咖 followed by 喱 reads Ga rather than its own Ka, and 卡 behaves the same.
    QTest::newRow("咖喱鸡") << "咖喱鸡" << "Ga Li Ji ";
    QTest::newRow("卡喱") << "卡喱" << "Ga Li ";
    QTest::newRow("喱 alone") << "喱" << "Li ";
    QTest::newRow("喱 after Hong") << "红喱" << "Hong Li ";
    // A blank between the two breaks the rule, so 咖 keeps Ka; the copied blank after the
    // syllable's own blank gives two blanks.
    QTest::newRow("喱 after Ka and a blank") << "咖 喱" << "Ka  Li ";
    // The rule rewrites output already written, not the source character: Latin "Ka " copied ahead
    // of 喱 becomes Ga.
    QTest::newRow("喱 after copied Ka blank") << "Ka 喱" << "Ga Li ";
    // 参 reads Can before 谋 and Shen elsewhere, including when a blank separates them.
    QTest::newRow("参谋") << "参谋" << "Can Mou ";
    QTest::newRow("人参") << "人参" << "Ren Shen ";
    QTest::newRow("谋 alone") << "谋" << "Mou ";
    QTest::newRow("参 blank 谋") << "参 谋" << "Shen  Mou ";
    // Latin letters and digits are copied without a blank, so a blank appears only after a
    // syllable.
    QTest::newRow("AB红") << "AB红" << "ABHong ";
    QTest::newRow("红AB") << "红AB" << "Hong AB";
    QTest::newRow("2号") << "2号" << "2Hao ";
    QTest::newRow("红 烧") << "红 烧" << "Hong  Shao ";
    QTest::newRow("TAB") << "宫保鸡丁\t热菜" << "Gong Bao Ji Ding \tRe Cai ";
    // Full-width brackets become ASCII brackets with no blank, while ：，。！？ each take a trailing
    // blank.
    QTest::newRow("（例）") << "（例）" << "(Li )";
    // ○ produces nothing, on its own or between syllables.
    QTest::newRow("○ dropped") << "○" << "";
    QTest::newRow("○ inside") << "红○肉" << "Hong Rou ";
    QTest::newRow("：") << "：" << ": ";
    QTest::newRow("full-width signs") << "，。！？" << ", . ! ? ";
    QTest::newRow("律") << "律" << "Lu ";
    // ü is spelled v, so 驴 is Lv where 律 is Lu.
    QTest::newRow("驴 keeps Lv") << "驴" << "Lv ";
    QTest::newRow("重庆") << "重庆" << "Chong Qing ";
    QTest::newRow("什锦") << "什锦" << "Za Jin ";
    QTest::newRow("蛤蜊") << "蛤蜊" << "Ha Li ";
    QTest::newRow("仔") << "煲仔饭" << "Bao Zai Fan ";
    QTest::newRow("鲷 reads as 碉") << "鲷碉" << "Diao Diao ";
    QTest::newRow("level-2 corrections") << "焗鳝炖" << "Ju Shan Dun ";
    QTest::newRow("traditional corrections") << "圓亞來" << "Yuan Ya Lai ";
    // 亳 and full-width Ｂ come back unchanged, with no blank added.
    QTest::newRow("亳 copied") << "亳" << "亳";
    QTest::newRow("Ｂ copied") << "Ｂ" << "Ｂ";
    // The character is built from its code page 936 value 0xB140 and still reads Bao.
    QTest::newRow("B140 extension") << platform::charFromAnsiCode(0xB140) << "Bao ";
    QTest::newRow("latin only") << "XO Sauce 2" << "XO Sauce 2";
    // Carriage return and line feed pass through after the syllable's blank.
    QTest::newRow("line break copied") << "鱼\r\n" << "Yu \r\n";
}

void tst_FanYiPingYing::conversion()
{
    QFETCH(QString, text);
    QFETCH(QString, pinyin);
    const QString before = text;
    QCOMPARE(HanZiToPinYin(text), pinyin);
    // HanZiToPinYin must leave its argument unchanged.
    QCOMPARE(text, before);
}

// Common dish characters of every initial letter, with their readings. A wrong code in the
// first-code table moves a run of characters to the neighbouring syllable, which shows here.
void tst_FanYiPingYing::dishCharacters_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("pinyin");
    QTest::newRow("A") << "艾安澳" << "Ai An Ao ";
    QTest::newRow("B") << "八白斑棒包杯本冰饼菠布鳖鞭标" << "Ba Bai Ban Bang Bao Bei Ben Bing Bing Bo Bu Bie Bian Biao ";
    QTest::newRow("C") << "菜草层茶肠橙翅虫臭川春脆葱醋蚕村炊"
                       << "Cai Cao Ceng Cha Chang Cheng Chi Chong Chou Chuan Chun Cui Cong Cu Can Cun Chui ";
    QTest::newRow("D") << "大带蛋刀灯底点碟丁冬豆肚段堆朵雕冻"
                       << "Da Dai Dan Dao Deng Di Dian Die Ding Dong Dou Du Duan Dui Duo Diao Dong ";
    QTest::newRow("E") << "鹅饵" << "E Er ";
    QTest::newRow("F") << "法饭坊肺粉凤佛否腐" << "Fa Fan Fang Fei Fen Feng Fo Fou Fu ";
    QTest::newRow("G") << "盖干缸糕鸽根羹宫狗骨瓜怪罐广桂棍锅"
                       << "Gai Gan Gang Gao Ge Gen Geng Gong Gou Gu Gua Guai Guan Guang Gui Gun Guo ";
    QTest::newRow("H") << "哈海汉杭好荷黑恒红猴湖花槐欢黄烩荤火"
                       << "Ha Hai Han Hang Hao He Hei Heng Hong Hou Hu Hua Huai Huan Huang Hui Hun Huo ";
    QTest::newRow("J") << "鸡家煎酱饺节锦京韭菊卷菌" << "Ji Jia Jian Jiang Jiao Jie Jin Jing Jiu Ju Juan Jun ";
    QTest::newRow("K") << "咖开看康烤可啃坑空口苦夸块宽筐葵坤扩"
                       << "Ka Kai Kan Kang Kao Ke Ken Keng Kong Kou Ku Kua Kuai Kuan Kuang Kui Kun Kuo ";
    QTest::newRow("L") << "辣来蓝浪老勒雷冷栗俩莲凉料烈林菱榴龙楼卤驴卵略轮萝"
                       << "La Lai Lan Lang Lao Le Lei Leng Li Lia Lian Liang Liao Lie Lin Ling Liu Long Lou Lu Lv "
                          "Luan Lue Lun Luo ";
    QTest::newRow("M") << "麻麦馒芒毛么梅门萌米面苗灭闽明谬蘑某木"
                       << "Ma Mai Man Mang Mao Me Mei Men Meng Mi Mian Miao Mie Min Ming Miu Mo Mou Mu ";
    QTest::newRow("N") << "拿奶南囊脑呢内嫩能泥年酿鸟捏您柠牛浓怒女暖虐糯"
                       << "Na Nai Nan Nang Nao Ne Nei Nen Neng Ni Nian Niang Niao Nie Nin Ning Niu Nong Nu Nv Nuan "
                          "Nue Nuo ";
    QTest::newRow("O") << "哦藕欧" << "O Ou Ou ";
    QTest::newRow("P") << "爬排盘胖泡配盆棚皮片飘撇拼苹婆葡"
                       << "Pa Pai Pan Pang Pao Pei Pen Peng Pi Pian Piao Pie Pin Ping Po Pu ";
    QTest::newRow("Q") << "七恰千墙桥茄芹青琼球曲全雀裙" << "Qi Qia Qian Qiang Qiao Qie Qin Qing Qiong Qiu Qu Quan Que Qun ";
    QTest::newRow("R") << "然瓤饶热人仍日茸肉乳软蕊润若" << "Ran Rang Rao Re Ren Reng Ri Rong Rou Ru Ruan Rui Run Ruo ";
    QTest::newRow("S") << "撒赛三桑扫森僧沙筛扇上烧蛇深生狮手薯刷甩栓双水顺说丝松搜酥蒜碎笋锁"
                       << "Sa Sai San Sang Sao Sen Seng Sha Shai Shan Shang Shao She Shen Sheng Shi Shou Shu Shua "
                          "Shuai Shuan Shuang Shui Shun Shuo Si Song Sou Su Suan Sui Sun Suo ";
    QTest::newRow("T") << "塔太炭汤桃特藤蹄甜条铁厅铜头土团腿吞驼"
                       << "Ta Tai Tan Tang Tao Te Teng Ti Tian Tiao Tie Ting Tong Tou Tu Tuan Tui Tun Tuo ";
    QTest::newRow("W") << "瓦外丸王味文翁蜗五" << "Wa Wai Wan Wang Wei Wen Weng Wo Wu ";
    QTest::newRow("X") << "西虾鲜香小蟹心杏熊秀须旋雪熏"
                       << "Xi Xia Xian Xiang Xiao Xie Xin Xing Xiong Xiu Xu Xuan Xue Xun ";
    QTest::newRow("Y") << "鸭盐羊药椰一银樱哟勇油鱼圆粤云"
                       << "Ya Yan Yang Yao Ye Yi Yin Ying Yo Yong You Yu Yuan Yue Yun ";
    QTest::newRow("Z") << "杂在赞脏枣泽贼怎增炸斋蘸章罩浙珍蒸汁盅粥猪爪拽砖壮追准捉紫宗走组钻醉尊座"
                       << "Za Zai Zan Zang Zao Ze Zei Zen Zeng Zha Zhai Zhan Zhang Zhao Zhe Zhen Zheng Zhi Zhong "
                          "Zhou Zhu Zhua Zhuai Zhuan Zhuang Zhui Zhun Zhuo Zi Zong Zou Zu Zuan Zui Zun Zuo ";
}

void tst_FanYiPingYing::dishCharacters()
{
    QFETCH(QString, text);
    QFETCH(QString, pinyin);
    QCOMPARE(HanZiToPinYin(text), pinyin);
}

void tst_FanYiPingYing::firstCodeTable()
{
    // 396 rows, the same count dictionaryRebuiltFresh expects the built dictionary to hold.
    QCOMPARE(PinYinFirstCodeTable.size(), std::size_t(396));
    // Each key is a capital letter, optional lower-case letters and exactly one trailing blank,
    // the form the conversion writes.
    const QRegularExpression keyShape(QStringLiteral("^[A-Z][a-z]* $"));
    QSet<QString> keys;
    for (std::size_t i = 0; i < PinYinFirstCodeTable.size(); ++i) {
        const FirstCodeRow &row = PinYinFirstCodeTable[i];
        QVERIFY2(row.key != nullptr, qPrintable(QString::number(i)));
        const QString key = QString::fromUtf16(row.key);
        QVERIFY2(keyShape.match(key).hasMatch(), qPrintable(key));
        QVERIFY2(!keys.contains(key), qPrintable(key));
        keys.insert(key);
        QVERIFY2(row.code >= LookupRangeFirst && row.code <= LookupRangeLast, qPrintable(key));
        // Codes must rise strictly, so each row owns the span of codes up to the next row's code.
        if (i > 0)
            QVERIFY2(row.code > PinYinFirstCodeTable[i - 1].code, qPrintable(key));
        // Every first code is a level-1 character (lead and trail byte A1..FE).
        const int hex = row.code + 65536;
        // Adding 65536 restores the unsigned two-byte value, whose low byte is the trail byte.
        QVERIFY2((hex & 0xFF) >= 0xA1 && (hex & 0xFF) <= 0xFE, qPrintable(key));
    }
    QCOMPARE(QString::fromUtf16(PinYinFirstCodeTable.front().key), QStringLiteral("A "));
    // 0xB0A1 less 65536 is -20319.
    QCOMPARE(int(PinYinFirstCodeTable.front().code), 0xB0A1 - 65536);
    QCOMPARE(QString::fromUtf16(PinYinFirstCodeTable.back().key), QStringLiteral("Zuo "));
    // 0xD7F2 less 65536 is -10254.
    QCOMPARE(int(PinYinFirstCodeTable.back().code), 0xD7F2 - 65536);
    // ü is written v in Lv and Nv but ue in Lue and Nue, and no Lve key may exist.
    for (const char *u : {"Lv ", "Nv ", "Lue ", "Nue ", "Diao "})
        QVERIFY2(keys.contains(QLatin1String(u)), u);
    QVERIFY(!keys.contains(QStringLiteral("Lve ")));
}

void tst_FanYiPingYing::overrideTable()
{
    // 227 override rows.
    QCOMPARE(PinYinOverrideTable.size(), std::size_t(227));
    const QRegularExpression syllable(QStringLiteral("^[A-Z][a-z]* $"));
    // The empty string stands for a character that produces nothing, as ○ does.
    const QSet<QString> signs {"", ": ", "(", ")", ", ", ". ", "! ", "? "};
    QHash<int, QString> resultOf;
    int inside = 0;
    int duplicates = 0;
    for (std::size_t i = 0; i < PinYinOverrideTable.size(); ++i) {
        const OverrideRow &row = PinYinOverrideTable[i];
        QVERIFY2(row.character && row.result, qPrintable(QString::number(i + 1)));
        const QString ch = QString::fromUtf16(row.character);
        const QString result = QString::fromUtf16(row.result);
        // The code is the character's own code in code page 936.
        QCOMPARE(platform::ansiCodes(ch), QVector<int> {row.code});
        QVERIFY2(syllable.match(result).hasMatch() || signs.contains(result), qPrintable(ch));
        // A code that repeats must give the same result each time; the repeats are counted.
        if (resultOf.contains(row.code)) {
            QCOMPARE(resultOf.value(row.code), result);
            ++duplicates;
        }
        resultOf.insert(row.code, result);
        // Rows whose code lies inside the first-code range override that range's reading; the
        // other rows lie outside it.
        if (row.code >= LookupRangeFirst && row.code <= LookupRangeLast)
            ++inside;
        // Converting the character alone gives the row's result.
        QCOMPARE(HanZiToPinYin(ch), result);
    }
    // Nine rows fall inside the lookup range, and exactly one code repeats.
    QCOMPARE(inside, 9);
    QCOMPARE(duplicates, 1);
    // The single repeated code is 蛤, at indexes 210 and 214.
    QCOMPARE(QString::fromUtf16(PinYinOverrideTable[210].character), QStringLiteral("蛤"));
    QCOMPARE(QString::fromUtf16(PinYinOverrideTable[214].character), QStringLiteral("蛤"));
    // The two context rules sit on rows 220 and 222, which are checked by index.
    QCOMPARE(PinYinOverrideTable[220].rule, ContextRule::KaToGa);
    QCOMPARE(PinYinOverrideTable[222].rule, ContextRule::ShenToCan);
}

void tst_FanYiPingYing::dictionaryRebuiltFresh()
{
    // Running the build twice must still leave 396 entries in table order, so the dictionary is
    // rebuilt and not appended to.
    InitPinYinDict();
    InitPinYinDict();
    const PinYinDictionary &dict = PinYinDict();
    QCOMPARE(dict.count(), qsizetype(396));
    for (qsizetype i = 0; i < dict.count(); ++i) {
        QCOMPARE(dict.key(i), QString::fromUtf16(PinYinFirstCodeTable[std::size_t(i)].key));
        QCOMPARE(dict.item(i), PinYinFirstCodeTable[std::size_t(i)].code);
    }
}

// Every code of the lookup range gets the row the walk from the last position down would stop at.
void tst_FanYiPingYing::lookupMatchesWalkFromTop()
{
    const PinYinDictionary &dict = PinYinDict();
    for (int code = LookupRangeFirst; code <= LookupRangeLast; ++code) {
        // Linear search from the last entry downwards, the reference that lastAtOrBelow must
        // match.
        qsizetype walk = dict.count() - 1;
        while (walk >= 0 && dict.item(walk) > code)
            --walk;
        QCOMPARE(dict.lastAtOrBelow(code), walk);
    }
    // A code below the first row has no row, which is reported as -1.
    QCOMPARE(dict.lastAtOrBelow(LookupRangeFirst - 1), qsizetype(-1));
    // 0xD7F9 lies past the last first code 0xD7F2, yet it still falls in the last row, Zuo.
    QCOMPARE(dict.key(dict.lastAtOrBelow(0xD7F9 - 65536)), QStringLiteral("Zuo "));
    // 0xB0A2 is one past the first code 0xB0A1, so it stays in row A.
    QCOMPARE(dict.key(dict.lastAtOrBelow(0xB0A2 - 65536)), QStringLiteral("A "));
}

// Characters code page 936 cannot hold are copied as they are, pairs kept whole.
void tst_FanYiPingYing::charactersOutsideCodePage()
{
    const QString emoji = QString::fromUtf8("\xF0\x9F\x8D\x9C"); // a bowl of noodles, U+1F35C
    QCOMPARE(HanZiToPinYin(emoji + QStringLiteral("红")), emoji + QStringLiteral("Hong "));
    QCOMPARE(HanZiToPinYin(QStringLiteral("é红")), QStringLiteral("éHong "));
    // A lone high surrogate is copied as it stands, and the character after it still converts.
    const QString lone = QString(QChar(0xD800)) + QStringLiteral("红");
    QCOMPARE(HanZiToPinYin(lone), QString(QChar(0xD800)) + QStringLiteral("Hong "));
    // The surrogate pair gives the single code 63, that of '?'; 'a' gives 97, and 红 gives 0xBAEC
    // less 65536, which is -17684.
    QCOMPARE(CharacterCodes(emoji + QStringLiteral("a红")), (QVector<int> {63, 97, 0xBAEC - 65536}));
}

QTEST_GUILESS_MAIN(tst_FanYiPingYing)
#include "tst_fanyipingying.moc"
