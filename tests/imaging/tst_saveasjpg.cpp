// JPEG saving: size and quality of the file written, failures that write nothing, replacing.
#include "imaging/saveasjpg.h"

#include <QImageReader>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

class tst_SaveAsJpg : public QObject
{
    Q_OBJECT

private slots:
    // The temporary directory is shared by every test in this class, so each test writes under its
    // own file name except where replacing a file is the point.
    void initTestCase() { QVERIFY(m_dir.isValid()); }
    void savesAThumbnail();
    void qualityChangesTheFile();
    void failures_data();
    void failures();
    void secondSaveReplaces();

private:
    // A flat colour with white dots every third column along a diagonal, giving the encoder some
    // detail; pixel (100, 1) is never a dot because 100 is not a multiple of 3, so tests read the
    // flat colour there.
    static QImage thumbnail(QRgb colour)
    {
        QImage img(200, 150, QImage::Format_RGB32);
        img.fill(colour);
        for (int x = 0; x < 200; x += 3)
            img.setPixel(x, x % 150, qRgb(255, 255, 255));
        return img;
    }
    QTemporaryDir m_dir;
};

void tst_SaveAsJpg::savesAThumbnail()
{
    const QString path = m_dir.filePath("1001.jpg");
    QVERIFY(SaveAsJpg::SaveJpg(thumbnail(qRgb(200, 40, 40)), path, 80));
    QImageReader r(path);
    QCOMPARE(r.format(), QByteArray("jpeg"));
    QCOMPARE(r.size(), QSize(200, 150));
    const QImage back = r.read();
    // JPEG is lossy, so the red channel is only required to land within 12 of 200.
    QVERIFY(qAbs(qRed(back.pixel(100, 1)) - 200) < 12);
    // Exactly one file starting with 1001 means the save left nothing else beside the picture.
    QVERIFY(QDir(m_dir.path()).entryList(QDir::Files).filter(QRegularExpression("^1001")).size() == 1);
}

void tst_SaveAsJpg::qualityChangesTheFile()
{
    const QString low = m_dir.filePath("low.jpg"), high = m_dir.filePath("high.jpg");
    QVERIFY(SaveAsJpg::SaveJpg(thumbnail(qRgb(10, 120, 200)), low, 10));
    QVERIFY(SaveAsJpg::SaveJpg(thumbnail(qRgb(10, 120, 200)), high, 100));
    // Quality 10 must give a smaller file than quality 100 for the same picture.
    QVERIFY(QFileInfo(low).size() < QFileInfo(high).size());
}

void tst_SaveAsJpg::failures_data()
{
    QTest::addColumn<QString>("relative");
    QTest::addColumn<bool>("nullPicture");
    QTest::newRow("folder does not exist") << "no such folder/1.jpg" << false;
    QTest::newRow("parent is a file") << "plain.txt/1.jpg" << false;
    QTest::newRow("no picture") << "none.jpg" << true;
}

void tst_SaveAsJpg::failures()
{
    QFETCH(QString, relative);
    QFETCH(bool, nullPicture);
    // Made on every row so the "parent is a file" row finds plain.txt where a folder is expected.
    QFile plain(m_dir.filePath("plain.txt"));
    QVERIFY(plain.open(QIODevice::WriteOnly));
    plain.close();
    const QString path = m_dir.filePath(relative);
    QVERIFY(!SaveAsJpg::SaveJpg(nullPicture ? QImage() : thumbnail(qRgb(1, 2, 3)), path, 80));
    // A failed save must leave no file at the path.
    QVERIFY(!QFileInfo::exists(path));
}

void tst_SaveAsJpg::secondSaveReplaces()
{
    const QString path = m_dir.filePath("again.jpg");
    QVERIFY(SaveAsJpg::SaveJpg(thumbnail(qRgb(255, 0, 0)), path, 80));
    QVERIFY(SaveAsJpg::SaveJpg(thumbnail(qRgb(0, 0, 255)), path, 80));
    const QImage back(path);
    QVERIFY(qBlue(back.pixel(100, 1)) > 200 && qRed(back.pixel(100, 1)) < 40);
    // The blue from the second save must replace the red, leaving one file and no extra copy.
    QCOMPARE(QDir(m_dir.path()).entryList({"again*"}, QDir::Files).size(), 1);
}

QTEST_MAIN(tst_SaveAsJpg)
#include "tst_saveasjpg.moc"
