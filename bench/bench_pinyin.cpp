// Name-list initials of a 5,000-line picture-name list, and one type-ahead pass over it per
// keystroke, for typed initials, typed Chinese and a box of blanks (every line offered).
#include "records/nameinitials.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QRandomGenerator>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace FanYiPingYingModule;

namespace {

// Dish names of 3 to 8 characters from common dish characters, a TAB and one of the classes,
// with some Latin letters, digits, blanks and full-width signs mixed in.
QStringList makeList(int lines)
{
    const QString chars = QStringLiteral(
        "红烧肉宫保鸡丁糖醋排骨白切鸡酸辣汤麻婆豆腐回锅鱼香茄子干煸四季豆清蒸鲈鱼水煮牛蛙剁椒头"
        "蒜蓉粉丝扇贝咖喱蟹参谋重庆什锦蛤蜊煲仔饭焗鳝炖鹌鹑豉汁蚝油生菜腩卤鹅掌翅虾饺烧卖叉包");
    const QStringList classes {"热菜", "凉菜", "汤", "主食", "点心", "海鲜", "烧腊", "甜品"};
    const QStringList extras {"XO", "2号", "（例）", " ", "ＢＢＱ", "A套餐"};
    QRandomGenerator rng(20261212);
    QStringList out;
    out.reserve(lines);
    for (int i = 0; i < lines; ++i) {
        QString name;
        const int n = 3 + int(rng.bounded(6));
        for (int k = 0; k < n; ++k)
            name += chars.at(int(rng.bounded(quint32(chars.size()))));
        if (rng.bounded(5) == 0)
            name.insert(int(rng.bounded(quint32(name.size()))), extras.at(int(rng.bounded(quint32(extras.size())))));
        out << name + QLatin1Char('\t') + classes.at(int(rng.bounded(quint32(classes.size()))));
    }
    return out;
}

struct Figures
{
    double minMs;
    double medianMs;
    double maxMs;
};

Figures summarise(std::vector<double> ms)
{
    std::sort(ms.begin(), ms.end());
    return {ms.front(), ms[ms.size() / 2], ms.back()};
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int lines = argc > 1 ? atoi(argv[1]) : 5000;
    const int rounds = 20;

    WorkspaceState s;
    s.PicNameList = makeList(lines);
    QElapsedTimer t;

    std::vector<double> build;
    for (int r = 0; r < rounds; ++r) {
        t.start();
        BuildNameInitials(s);
        build.push_back(double(t.nsecsElapsed()) / 1e6);
    }
    const Figures b = summarise(build);
    std::printf("BuildNameInitials, %d lines: min %.2f ms, median %.2f ms, max %.2f ms (%d rounds)\n",
                lines, b.minMs, b.medianMs, b.maxMs, rounds);

    // The texts of the box after each keystroke of three typing sessions.
    const QList<QPair<const char *, QStringList>> sessions {
        {"initials 'hsrc'", {"h", "hs", "hsr", "hsrc"}},
        {"Chinese '红烧肉'", {"红", "红烧", "红烧肉"}},
        {"blanks (every line offered)", {" ", "  "}},
    };
    for (const auto &[label, keystrokes] : sessions) {
        std::vector<double> pass;
        qsizetype offered = 0;
        for (int r = 0; r < rounds; ++r)
            for (const QString &typed : keystrokes) {
                t.start();
                const NameSuggestions got = SuggestNames(typed, s.PicNameList, s.PicNameInitials);
                pass.push_back(double(t.nsecsElapsed()) / 1e6);
                offered = std::max(offered, got.items.size());
            }
        const Figures p = summarise(pass);
        std::printf("suggestion pass, %s: min %.3f ms, median %.3f ms, max %.3f ms, up to %lld lines offered\n",
                    label, p.minMs, p.medianMs, p.maxMs, static_cast<long long>(offered));
    }
    return 0;
}
