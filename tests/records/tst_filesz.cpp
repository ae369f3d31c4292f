/*
 * Tests the picture-folder helpers: extension matching; folder listing with its filters, its order
 * and its handling of names that are not UTF-8; byte escaping of such names; the folder prompt;
 * and the command-line arguments. The listing tests build real folders in QTemporaryDir, filling
 * them with files, subfolders, symbolic links, or raw byte names made through POSIX open. Each
 * listing test then compares ListFolderFiles with an exact list. The prompt test answers through
 * ScriptedPrompter instead of showing a dialog.
 */
#include "platform/scriptedprompter.h"
#include "records/filesz.h"

#include <QTemporaryDir>
#include <QtTest>

#include <fcntl.h>
#include <unistd.h>

using namespace FileSZModule;

class tst_FileSZ : public QObject
{
    Q_OBJECT
private slots:
    void extension_data();
    void extension();
    void listing();
    void listingEdgeCases();
    void nameOrder_data();
    void nameOrder();
    void namesThatAreNotUtf8AreLeftOut();
    void escapedNames_data();
    void escapedNames();
    void browseFolder();
    void commandArgs();
};

void tst_FileSZ::extension_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("list");
    QTest::addColumn<bool>("match");
    const QString pics = PictureExtensions;
    // Matching ignores case, whether the input is a bare name or a full path.
    QTest::newRow("upper case") << "photo.JPG" << pics << true;
    QTest::newRow("full path tiff") << "/p/x.TIFF" << pics << true;
    QTest::newRow("gif") << "/p/x.gif" << pics << false;
    // Only the end of the name is compared, so no dot is needed before the extension.
    QTest::newRow("jpg without dot") << "photojpg" << pics << true;
    // An entry must match the whole tail, so .tif does not accept .tiff and .jpg does not accept
    // .jpeg.
    QTest::newRow("tiff is not .tif") << "a.tiff" << ".tif" << false;
    QTest::newRow("jpeg only .jpeg") << "a.jpeg" << ".jpg" << false;
    QTest::newRow("psd") << "d.psd" << pics << true;
    QTest::newRow("txt") << "c.txt" << pics << false;
    // Blanks inside an entry count, so " .jpg" is not found at the end of "a.jpg".
    QTest::newRow("blank before entry") << "a.jpg" << " .jpg" << false;
    // The entry's untrimmed length counts: a name shorter than it is compared whole.
    QTest::newRow("bare name shorter than a blank-padded entry") << "jpg" << " .jpg" << true;
}

void tst_FileSZ::extension()
{
    QFETCH(QString, name);
    QFETCH(QString, list);
    QFETCH(bool, match);
    QCOMPARE(IsExtInList(name, list), match);
}

void tst_FileSZ::listing()
{
    QTemporaryDir dir;
    // The hidden file and c.txt must be left out, leaving B.JPG, a.tif and d.psd.
    for (const char *n : {"B.JPG", "a.tif", "c.txt", "d.psd", ".hidden.jpg"}) {
        QFile f(dir.filePath(n));
        QVERIFY(f.open(QIODevice::WriteOnly));
    }
    // A folder named like a picture, a dangling link and a link to a folder are all left out; only
    // the link to a real file is listed.
    QVERIFY(QDir(dir.path()).mkdir("sub.jpg"));
    QVERIFY(QFile::link(dir.filePath("d.psd"), dir.filePath("link.psd")));
    QVERIFY(QFile::link(dir.filePath("gone.jpg"), dir.filePath("dead.jpg")));
    QVERIFY(QFile::link(dir.filePath("sub.jpg"), dir.filePath("folderlink.jpg")));
    const auto names = ListFolderFiles(dir.path(), PictureExtensions);
    QVERIFY(names.has_value());
    // In NTFS's order (upper-cased names), whatever order the file system keeps them in.
    QCOMPARE(*names, (QStringList{"a.tif", "B.JPG", "d.psd", "link.psd"}));
    // Blanks around the folder are ignored.
    QCOMPARE(ListFolderFiles("  " + dir.path() + " ", PictureExtensions)->size(), 4);
}

void tst_FileSZ::nameOrder_data()
{
    QTest::addColumn<QStringList>("expected");
    // Each row lists names in the order ListFolderFiles must return them.
    QTest::newRow("shoot numbers") << QStringList{"IMG_0009.JPG", "IMG_0010.jpg", "IMG_0100.tif", "img_0101.psd"};
    QTest::newRow("case does not count") << QStringList{"a.jpg", "B.jpg", "c.jpg"};
    // Names compare upper-cased, so Z (0x5A) sorts before underscore (0x5F).
    QTest::newRow("underscore after letters") << QStringList{"Z.jpg", "_x.jpg"};
    QTest::newRow("digits before letters") << QStringList{"9.jpg", "A.jpg"};
    // On a case-sensitive file system both spellings exist as separate files and both are listed.
    QTest::newRow("same name in two cases") << QStringList{"DISH.jpg", "dish.jpg"};
    QTest::newRow("Chinese after Latin") << QStringList{"zz.jpg", "宫保鸡丁.jpg", "鱼香肉丝.jpg"};
}

void tst_FileSZ::nameOrder()
{
    QFETCH(QStringList, expected);
    QTemporaryDir dir;
    // Made in reverse so that no creation order can pass for the sort.
    for (qsizetype i = expected.size() - 1; i >= 0; --i) {
        QFile f(dir.filePath(expected[i]));
        QVERIFY(f.open(QIODevice::WriteOnly));
    }
    QCOMPARE(*ListFolderFiles(dir.path(), PictureExtensions), expected);
}

void tst_FileSZ::listingEdgeCases()
{
    QTemporaryDir dir;
    // An empty folder, or one with no matching file, yields a list that holds one empty string
    // rather than an empty list.
    QCOMPARE(*ListFolderFiles(dir.path(), PictureExtensions), QStringList{QString()});
    QFile f(dir.filePath("notes.txt"));
    QVERIFY(f.open(QIODevice::WriteOnly));
    QCOMPARE(*ListFolderFiles(dir.path(), PictureExtensions), QStringList{QString()});
    // A missing path and a path to a plain file both yield no value at all.
    QVERIFY(!ListFolderFiles(dir.filePath("missing"), PictureExtensions).has_value());
    QVERIFY(!ListFolderFiles(f.fileName(), PictureExtensions).has_value());
    // The listing matches the whole path: a file named "jpg" is not matched by " .jpg", whose
    // untrimmed length reaches past the name into the folder.
    QFile bare(dir.filePath("jpg"));
    QVERIFY(bare.open(QIODevice::WriteOnly));
    QCOMPARE(*ListFolderFiles(dir.path(), " .jpg"), QStringList{QString()});
    // With ".jpg" the tail matches, so the bare name is listed.
    QCOMPARE(*ListFolderFiles(dir.path(), ".jpg"), QStringList{"jpg"});
}

void tst_FileSZ::namesThatAreNotUtf8AreLeftOut()
{
    // "菜单.jpg" written in GBK by a Windows copy: its bytes are no UTF-8, and a name made of them
    // with U+FFFD would open nothing.
    QTemporaryDir dir;
    // The names are bytes, so the folder is encoded to bytes and the files are made with POSIX
    // open rather than QFile.
    const QByteArray folder = QFile::encodeName(dir.path()) + '/';
    for (const QByteArray &name : {QByteArray("\xB2\xCB\xB5\xA5.jpg"), QByteArray("\xB2\xCB.txt"),
                                   QByteArray("ok.jpg"), QByteArray("\xE8\x8F\x9C.JPG"), QByteArray("mixed\xFF\xE8\x8F\x9C.tif")}) {
        const int fd = ::open((folder + name).constData(), O_WRONLY | O_CREAT | O_EXCL, 0644);
        QVERIFY(fd >= 0);
        ::close(fd);
    }
    // Left-out names are appended, so an entry placed here beforehand must survive.
    QStringList leftOut{"earlier"};
    const auto names = ListFolderFiles(dir.path(), PictureExtensions, &leftOut);
    QVERIFY(names.has_value());
    QStringList sorted = *names;
    sorted.sort();
    // Valid UTF-8 bytes decode and are listed; order is checked separately, so the result is
    // sorted first.
    QCOMPARE(sorted, (QStringList{"ok.jpg", QStringLiteral("菜.JPG")}));
    for (const QString &name : *names)
        QVERIFY2(QFile::exists(dir.filePath(name)), qPrintable(name)); // every name listed opens
    // Only the pictures left out are reported (not the .txt), appended to what the list held.
    QCOMPARE(leftOut.takeFirst(), QStringLiteral("earlier"));
    leftOut.sort();
    // Left-out names are reported escaped; in a name that is not UTF-8 every non-ASCII byte is
    // escaped, even the run that would decode on its own.
    QCOMPARE(leftOut, (QStringList{"\\xB2\\xCB\\xB5\\xA5.jpg", "mixed\\xFF\\xE8\\x8F\\x9C.tif"}));
    // Callers without the list see the same listing.
    QCOMPARE(ListFolderFiles(dir.path(), PictureExtensions)->size(), 2);
}

void tst_FileSZ::escapedNames_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("escaped");
    QTest::newRow("plain") << QByteArray("a b.jpg") << "a b.jpg";
    // Valid UTF-8 is decoded as it stands.
    QTest::newRow("UTF-8 Chinese") << QByteArray("\xE8\x8F\x9C") << QStringLiteral("菜");
    QTest::newRow("GBK") << QByteArray("\xB2\xCB") << "\\xB2\\xCB";
    QTest::newRow("GBK holding a UTF-8 pair") << QByteArray("\xB2\xCB\xB5\xA5") << "\\xB2\\xCB\\xB5\\xA5";
    // A truncated sequence, an overlong form and an encoded surrogate all fail decoding and are
    // escaped byte by byte in upper-case \xHH form.
    QTest::newRow("cut sequence") << QByteArray("\xE8\x8F") << "\\xE8\\x8F";
    QTest::newRow("overlong slash") << QByteArray("\xC0\xAF") << "\\xC0\\xAF";
    QTest::newRow("surrogate") << QByteArray("\xED\xA0\x80") << "\\xED\\xA0\\x80";
    // Control characters and the backslash are escaped even in valid UTF-8, so an escaped name
    // cannot be mistaken for a plain one.
    QTest::newRow("control and backslash") << QByteArray("a\tb\\c") << "a\\x09b\\x5Cc";
    QTest::newRow("control in a name that is no UTF-8") << QByteArray("\x01\xFF~") << "\\x01\\xFF~";
    // A four-byte sequence decodes to a surrogate pair and is not escaped.
    QTest::newRow("four-byte character") << QByteArray("\xF0\x9F\x8D\x9C") << QString::fromUtf8("\xF0\x9F\x8D\x9C");
}

void tst_FileSZ::escapedNames()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, escaped);
    QCOMPARE(escapedFileName(bytes), escaped);
}

void tst_FileSZ::browseFolder()
{
    platform::ScriptedPrompter p;
    // One folder answer is queued; the second call finds none left and must return an empty
    // string.
    p.folders << "/data/Photos";
    QCOMPARE(SETFolderModule::BrowseFolder(), QString("/data/Photos"));
    QCOMPARE(p.shown.last().title, QString("请选择一个文件夹"));
    QCOMPARE(SETFolderModule::BrowseFolder(), QString());
}

void tst_FileSZ::commandArgs()
{
    // argc starts at -1, so the checks below show that GetCommandArgs wrote it.
    int argc = -1;
    QStringList argv;
    CommandModule::GetCommandArgs(argc, argv);
    QCOMPARE(argc, argv.size());
    // argv holds at least the program's own entry.
    QVERIFY(argc >= 1);
}

QTEST_GUILESS_MAIN(tst_FileSZ)
#include "tst_filesz.moc"
