/*
 * Checks HttpFetch::get against a local web server that serves a temporary folder, and against
 * bare QTcpServer listeners that accept connections but never reply. initTestCase writes the
 * served file and starts the server before any case runs, so every case reads the m_port it
 * stores. The cases cover a byte-exact body, an error page returned as a body, the give-up time on
 * silence, events running during the wait, and empty results for a closed port, a non-http scheme
 * and an empty URL.
 */
#include "library/httpfetch.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include "webserver.h"

class tst_HttpFetch : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void fetchesBody();
    void errorPageBodyComesBack();
    void silentServerGivesUpBetween3And4Seconds();
    void eventsKeepFlowingWhileWaiting();
    void closedPortAndOtherSchemesGiveNothing();

private:
    QTemporaryDir m_root;
    LocalWebServer m_server;
    int m_port = 0;
};

void tst_HttpFetch::initTestCase()
{
    QFile f(m_root.filePath("settings.txt"));
    QVERIFY(f.open(QIODevice::WriteOnly));
    // The CR/LF pairs and high bytes must come back unchanged in fetchesBody, so any text-mode or
    // encoding conversion in the fetch would show there.
    f.write("ftpsql\r\nbody\xBA\xEC\r\n");
    f.close();
    QVERIFY(m_server.start(m_root.path()));
    m_port = m_server.port();
}

void tst_HttpFetch::cleanupTestCase()
{
    m_server.stop();
}

void tst_HttpFetch::fetchesBody()
{
    const auto body = HttpFetch::get(QString("http://127.0.0.1:%1/settings.txt").arg(m_port));
    QVERIFY(body.has_value());
    QCOMPARE(*body, QByteArray("ftpsql\r\nbody\xBA\xEC\r\n"));
}

void tst_HttpFetch::errorPageBodyComesBack()
{
    const auto body = HttpFetch::get(QString("http://127.0.0.1:%1/missing.txt").arg(m_port));
    QVERIFY(body.has_value());
    QVERIFY(body->contains("404"));
}

void tst_HttpFetch::silentServerGivesUpBetween3And4Seconds()
{
    QTcpServer silent; // accepts and never answers
    QVERIFY(silent.listen(QHostAddress::LocalHost));
    QElapsedTimer t;
    t.start();
    const auto body = HttpFetch::get(QString("http://127.0.0.1:%1/x").arg(silent.serverPort()));
    const qint64 ms = t.elapsed();
    QVERIFY(!body.has_value());
    QVERIFY2(ms >= 3000 && ms < 4000, qPrintable(QString::number(ms)));
}

void tst_HttpFetch::eventsKeepFlowingWhileWaiting()
{
    QTcpServer silent;
    QVERIFY(silent.listen(QHostAddress::LocalHost));
    int ticks = 0;
    QTimer timer;
    connect(&timer, &QTimer::timeout, [&] { ++ticks; });
    timer.start(50);
    // A 50 ms timer ticks about 20 times in a second. Needing at least 5 ticks by the time the
    // call returns shows that the event loop kept running while the call waited.
    HttpFetch::get(QString("http://127.0.0.1:%1/x").arg(silent.serverPort()), 1000);
    QVERIFY2(ticks >= 5, qPrintable(QString::number(ticks)));
}

void tst_HttpFetch::closedPortAndOtherSchemesGiveNothing()
{
    QTcpServer probe;
    QVERIFY(probe.listen(QHostAddress::LocalHost));
    const quint16 closed = probe.serverPort();
    // Listening and then closing leaves a local port number with nothing behind it, so the connect
    // is refused.
    probe.close();
    QVERIFY(!HttpFetch::get(QString("http://127.0.0.1:%1/").arg(closed)).has_value());
    QVERIFY(!HttpFetch::get(QString("file://%1").arg(m_root.filePath("settings.txt"))).has_value());
    QVERIFY(!HttpFetch::get("").has_value());
}

QTEST_GUILESS_MAIN(tst_HttpFetch)
#include "tst_httpfetch.moc"
