/*
 * Checks that RunGuard hands out only one token at a time, that a token moved elsewhere still
 * keeps the guard busy, and that the busy handler fires on each change.
 */
#include "workspace/runguard.h"

#include <QtTest>

class tst_RunGuard : public QObject
{
    Q_OBJECT
private slots:
    void secondRunRefusedUntilFirstEnds()
    {
        RunGuard guard;
        QList<bool> changes;
        guard.setBusyChangedHandler([&](bool busy) { changes << busy; });
        {
            auto first = guard.tryStart();
            QVERIFY(first.has_value());
            QVERIFY(guard.busy());
            QVERIFY(!guard.tryStart().has_value());
            auto moved = std::move(*first); // a moved token still holds the guard
            first.reset();
            QVERIFY(guard.busy());
        }
        QVERIFY(!guard.busy());
        QVERIFY(guard.tryStart().has_value());
        // Two runs give one true/false pair each, so moving the token fires nothing extra.
        QCOMPARE(changes, (QList<bool>{true, false, true, false}));
    }
};

QTEST_GUILESS_MAIN(tst_RunGuard)
#include "tst_runguard.moc"
