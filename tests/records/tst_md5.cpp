#include "records/md5.h"

#include <QCryptographicHash>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <atomic>
#include <fcntl.h>
#include <unistd.h>
#include <thread>
#include <vector>

// Reads of a file: (seek to, bytes to read; a negative count reads the whole file in reads of
// that many bytes).
using Reads = QList<QPair<qint64, qint64>>;

class tst_Md5 : public QObject
{
    Q_OBJECT
private slots:
    void noDigestBeforeAnyFile();
    void fileDigest_data();
    void fileDigest();
    void missingOrHiddenFileLeavesNoDigest();
    void manyThreadsHashAtOnce();
    void readerHashesWhatItsReaderLeaves_data();
    void readerHashesWhatItsReaderLeaves();
    void readerRefusesWhatHasNoDigest();
    void textDigest_data();
    void textDigest();
    void machineKeyIsStable();

private:
    QTemporaryDir m_dir;
};

void tst_Md5::noDigestBeforeAnyFile()
{
    QCOMPARE(WINMD5::GetMD5Hex(), QString());
}

void tst_Md5::fileDigest_data()
{
    QTest::addColumn<int>("size");
    QTest::newRow("empty") << 0;
    QTest::newRow("one piece exactly") << 524288;
    QTest::newRow("second piece of one byte") << 524289;
    QTest::newRow("three pieces") << 1300000;
}

void tst_Md5::fileDigest()
{
    QFETCH(int, size);
    QByteArray data(size, Qt::Uninitialized);
    for (int i = 0; i < size; ++i)
        data[i] = char((i * 131 + i / 7) & 0xFF);
    const QString path = m_dir.filePath(QString("f%1.bin").arg(size));
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(data);
    f.close();
    const QByteArray expected = QCryptographicHash::hash(data, QCryptographicHash::Md5);
    QCOMPARE(WINMD5::GetFileMD5(path), expected);
    QCOMPARE(WINMD5::GetMD5Hex(), QString::fromLatin1(expected.toHex().toUpper()));
    if (size == 0)
        QCOMPARE(WINMD5::GetMD5Hex(), QString("D41D8CD98F00B204E9800998ECF8427E"));
    // The same bytes held in memory (a preview before it is written, a file read back).
    QCOMPARE(WINMD5::bytesDigest(data), expected);
    QCOMPARE(WINMD5::BytesMD5Hex(data), QString::fromLatin1(expected.toHex().toUpper()));

    // The same reader over an open descriptor (the renaming's identity check): from the file's
    // start wherever the descriptor stands, and the descriptor stays open.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    QVERIFY(fd >= 0);
    QVERIFY(::lseek(fd, size / 2, SEEK_SET) >= 0);
    QCOMPARE(WINMD5::DescriptorMD5Hex(fd), QString::fromLatin1(expected.toHex().toUpper()));
    QVERIFY(::fcntl(fd, F_GETFD) >= 0);
    ::close(fd);
}

void tst_Md5::missingOrHiddenFileLeavesNoDigest()
{
    const QString good = m_dir.filePath("good.jpg");
    QFile f(good);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("x");
    f.close();
    const QString hidden = m_dir.filePath(".hidden.jpg");
    QVERIFY(QFile::copy(good, hidden));

    for (const QString &path : {m_dir.filePath("missing.jpg"), hidden, m_dir.path()}) {
        QVERIFY(!WINMD5::GetFileMD5(good).isEmpty());
        QVERIFY(!WINMD5::GetMD5Hex().isEmpty());
        QCOMPARE(WINMD5::GetFileMD5(path), QByteArray(16, '\0'));
        QCOMPARE(WINMD5::GetMD5Hex(), QString());
    }
}

// Eight threads hash files of different sizes at once, each through the held pair and through the
// reentrant form: every digest is the file's own, and no thread sees another's held digest.
void tst_Md5::manyThreadsHashAtOnce()
{
    std::vector<QString> paths;
    std::vector<QByteArray> expected;
    for (int i = 0; i < 16; ++i) {
        QByteArray data((i % 4) * 300000 + i, Qt::Uninitialized);
        for (qsizetype k = 0; k < data.size(); ++k)
            data[k] = char((k * 7 + i * 13) & 0xFF);
        paths.push_back(m_dir.filePath(QString("t%1.bin").arg(i)));
        QFile f(paths.back());
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(data);
        expected.push_back(QCryptographicHash::hash(data, QCryptographicHash::Md5));
    }
    const QString missing = m_dir.filePath("none.bin");
    std::atomic<int> wrong {0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&, t] {
            for (int round = 0; round < 20; ++round) {
                const std::size_t i = std::size_t(t + round) % paths.size();
                const QString hex = QString::fromLatin1(expected[i].toHex().toUpper());
                if (WINMD5::GetFileMD5(paths[i]) != expected[i] || WINMD5::GetMD5Hex() != hex)
                    ++wrong;
                if (WINMD5::FileMD5Hex(paths[i]) != hex || !WINMD5::FileMD5Hex(missing).isEmpty())
                    ++wrong;
                if (t % 2 && (WINMD5::GetFileMD5(missing) != QByteArray(16, '\0') || !WINMD5::GetMD5Hex().isEmpty()))
                    ++wrong;
            }
        });
    }
    for (std::thread &th : threads)
        th.join();
    QCOMPARE(wrong.load(), 0);
}

// However the file's reader goes through it (all of it in small reads, a part, nothing, jumping
// ahead, going back), it reads the file's bytes and finish() gives the digest of the whole file;
// read in pieces or, up to the whole-file limit, whole at its opening.
void tst_Md5::readerHashesWhatItsReaderLeaves_data()
{
    QTest::addColumn<int>("size");
    QTest::addColumn<Reads>("reads");
    QTest::addColumn<qint64>("wholeLimit");
    QTest::newRow("empty file, nothing read") << 0 << Reads {} << qint64(0);
    QTest::newRow("empty file, a read at its end") << 0 << Reads {{0, 100}} << qint64(0);
    QTest::newRow("all in 4 KiB reads") << 1300000 << Reads {{0, -4096}} << qint64(0);
    QTest::newRow("one piece exactly, read whole") << 524288 << Reads {{0, 524288}} << qint64(0);
    QTest::newRow("nothing read") << 1300000 << Reads {} << qint64(0);
    QTest::newRow("the head only") << 1300000 << Reads {{0, 1000}} << qint64(0);
    QTest::newRow("jump past two pieces") << 1300000 << Reads {{0, 10}, {1100000, 5000}} << qint64(0);
    QTest::newRow("back to the start after the end") << 1300000 << Reads {{1299990, 100}, {0, 600000}} << qint64(0);
    QTest::newRow("across a piece boundary") << 1300000 << Reads {{524280, 20}, {524290, 30}} << qint64(0);
    QTest::newRow("back into the hashed part and past it") << 1300000 << Reads {{1000, 10}, {500, 600000}} << qint64(0);
    QTest::newRow("past the end") << 524289 << Reads {{600000, 10}, {524288, 10}} << qint64(0);
    QTest::newRow("whole, nothing read") << 1300000 << Reads {} << qint64(4 << 20);
    QTest::newRow("whole, all in 4 KiB reads") << 1300000 << Reads {{0, -4096}} << qint64(4 << 20);
    QTest::newRow("whole, at the limit exactly") << 1300000 << Reads {{0, 10}} << qint64(1300000);
    QTest::newRow("whole, smaller than one piece") << 3000 << Reads {{2990, 100}, {0, 3000}} << qint64(4 << 20);
    QTest::newRow("whole, jumps and goes back") << 1300000 << Reads {{1299990, 100}, {0, 600000}} << qint64(4 << 20);
    QTest::newRow("over the limit: in pieces") << 1300000 << Reads {{0, -4096}} << qint64(1299999);
    QTest::newRow("empty file under a limit") << 0 << Reads {{0, 100}} << qint64(4 << 20);
}

void tst_Md5::readerHashesWhatItsReaderLeaves()
{
    QFETCH(int, size);
    QFETCH(Reads, reads);
    QFETCH(qint64, wholeLimit);
    const auto write = [](const QString &path, const QByteArray &bytes) {
        QFile f(path);
        return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
    };
    QByteArray data(size, Qt::Uninitialized);
    for (int i = 0; i < size; ++i)
        data[i] = char((i * 151 + i / 9) & 0xFF);
    const QString path = m_dir.filePath(QString("r%1.bin").arg(size));
    QVERIFY(write(path, data));

    WINMD5::DigestingReader reader;
    reader.setWholeFileLimit(wholeLimit);
    const bool whole = size > 0 && size <= wholeLimit;
    if (whole) { // a larger file read whole first: its buffer is kept, and must not show
        const QString before = m_dir.filePath("before.bin");
        QVERIFY(write(before, QByteArray(int(wholeLimit), '\x5A')));
        QVERIFY(reader.openFile(before));
        QCOMPARE(reader.wholeFile().size(), wholeLimit);
        QVERIFY(reader.finish().has_value());
    }
    QVERIFY(reader.openFile(path));
    QCOMPARE(reader.size(), qint64(size));
    QCOMPARE(reader.wholeFile(), whole ? data : QByteArray());
    QCOMPARE(reader.wholeFile().isNull(), !whole);
    if (whole) // what was read at the opening is what is read and hashed, not the file now
        QVERIFY(write(path, QByteArray(size, '\x01')));
    for (const auto &[at, count] : reads) {
        QVERIFY(reader.seek(at));
        if (count < 0) { // the whole file in reads of -count bytes
            QByteArray all;
            while (!reader.atEnd())
                all += reader.read(-count);
            QCOMPARE(all, data);
            continue;
        }
        QCOMPARE(reader.read(count), data.mid(at, count));
    }
    QCOMPARE(reader.finish(), std::optional<QByteArray>(QCryptographicHash::hash(data, QCryptographicHash::Md5)));
    QVERIFY(!reader.isOpen());
}

void tst_Md5::readerRefusesWhatHasNoDigest()
{
    const QString hidden = m_dir.filePath(".h.bin");
    QFile f(hidden);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("x");
    f.close();
    WINMD5::DigestingReader reader;
    for (const QString &path : {m_dir.filePath("absent.bin"), hidden, m_dir.path()}) {
        QVERIFY(!reader.openFile(path));
        QVERIFY(!reader.isOpen());
        QCOMPARE(reader.finish(), std::nullopt);
    }
}

void tst_Md5::textDigest_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("digest");
    QTest::newRow("abc") << "abc" << "3CD24FB0D6963F7D";
    QTest::newRow("empty") << "" << "8F00B204E9800998";
    // 56 single-byte characters: the padding spills into a second block.
    QTest::newRow("two blocks") << QString(56, 'a') << QString::fromLatin1(
        QCryptographicHash::hash(QByteArray(56, 'a'), QCryptographicHash::Md5).toHex().toUpper().mid(8, 16));
    // Double-byte characters: the code (negative) is sign-extended into its word, so the bytes
    // above its own position in the word are set too. Figures from an independent computation of
    // the framing.
    QTest::newRow("one chinese") << "中" << "8D5F2B49971DBB43";
    QTest::newRow("chinese second in its word") << "a中bc" << "0FCAFF90519520B7";
    QTest::newRow("chinese third in its word") << "ab中" << "D8055ADF0845246D";
    QTest::newRow("three chinese") << "红烧肉" << "09774049293CDF3A";
    QTest::newRow("sixty chinese, two blocks") << QString(60, QChar(0x4E2D)) << "379009FF0F8E02D1";
}

void tst_Md5::textDigest()
{
    QFETCH(QString, text);
    QFETCH(QString, digest);
    QCOMPARE(MD5Module::MD5String(text), digest);
}

void tst_Md5::machineKeyIsStable()
{
    const QString k = GetDriveSerialModule::GetMachineKey();
    QVERIFY(QRegularExpression("^[0-9A-F]{16}$").match(k).hasMatch());
    QCOMPARE(GetDriveSerialModule::GetMachineKey(), k);
    QVERIFY(GetDriveSerialModule::GetVolumeSerialHex("C:\\") != QString("0"));
    QCOMPARE(GetDriveSerialModule::GetVolumeSerialHex("Q:\\"), QString("0"));
    QCOMPARE(GetDriveSerialModule::GetVolumeSerialStr("Q:\\"), QString("0"));
    // A double-byte character changes more than its own byte: not the plain digest of the bytes.
    QVERIFY(MD5Module::MD5String("中") != QString::fromLatin1(QCryptographicHash::hash("\xD6\xD0", QCryptographicHash::Md5).toHex().toUpper().mid(8, 16)));
}

QTEST_GUILESS_MAIN(tst_Md5)
#include "tst_md5.moc"
