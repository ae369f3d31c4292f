#include "platform/scriptedprompter.h"
#include "records/filesz.h"

#include <QTemporaryDir>
#include <QtTest>

using namespace FileSZModule;

class tst_FileSZ : public QObject
{
    Q_OBJECT
private slots:
    void extension_data();
    void extension();
    void listing();
    void listingEdgeCases();
    void browseFolder();
    void commandArgs();
};

void tst_FileSZ::extension_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("list");
    QTest::addColumn<bool>("match");
    const QString pics = PictureExtensions;
    QTest::newRow("upper case") << "photo.JPG" << pics << true;
    QTest::newRow("full path tiff") << "/p/x.TIFF" << pics << true;
    QTest::newRow("gif") << "/p/x.gif" << pics << false;
    QTest::newRow("jpg without dot") << "photojpg" << pics << true;
    QTest::newRow("tiff is not .tif") << "a.tiff" << ".tif" << false;
    QTest::newRow("jpeg only .jpeg") << "a.jpeg" << ".jpg" << false;
    QTest::newRow("psd") << "d.psd" << pics << true;
    QTest::newRow("txt") << "c.txt" << pics << false;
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
    for (const char *n : {"B.JPG", "a.tif", "c.txt", "d.psd", ".hidden.jpg"}) {
        QFile f(dir.filePath(n));
        QVERIFY(f.open(QIODevice::WriteOnly));
    }
    QVERIFY(QDir(dir.path()).mkdir("sub.jpg"));
    QVERIFY(QFile::link(dir.filePath("d.psd"), dir.filePath("link.psd")));
    QVERIFY(QFile::link(dir.filePath("gone.jpg"), dir.filePath("dead.jpg")));
    QVERIFY(QFile::link(dir.filePath("sub.jpg"), dir.filePath("folderlink.jpg")));
    const auto names = ListFolderFiles(dir.path(), PictureExtensions);
    QVERIFY(names.has_value());
    QStringList sorted = *names;
    sorted.sort();
    QCOMPARE(sorted, (QStringList{"B.JPG", "a.tif", "d.psd", "link.psd"}));
    // Blanks around the folder are ignored.
    QCOMPARE(ListFolderFiles("  " + dir.path() + " ", PictureExtensions)->size(), 4);
}

void tst_FileSZ::listingEdgeCases()
{
    QTemporaryDir dir;
    QCOMPARE(*ListFolderFiles(dir.path(), PictureExtensions), QStringList{QString()});
    QFile f(dir.filePath("notes.txt"));
    QVERIFY(f.open(QIODevice::WriteOnly));
    QCOMPARE(*ListFolderFiles(dir.path(), PictureExtensions), QStringList{QString()});
    QVERIFY(!ListFolderFiles(dir.filePath("missing"), PictureExtensions).has_value());
    QVERIFY(!ListFolderFiles(f.fileName(), PictureExtensions).has_value());
    // The listing matches the whole path: a file named "jpg" is not matched by " .jpg", whose
    // untrimmed length reaches past the name into the folder.
    QFile bare(dir.filePath("jpg"));
    QVERIFY(bare.open(QIODevice::WriteOnly));
    QCOMPARE(*ListFolderFiles(dir.path(), " .jpg"), QStringList{QString()});
    QCOMPARE(*ListFolderFiles(dir.path(), ".jpg"), QStringList{"jpg"});
}

void tst_FileSZ::browseFolder()
{
    platform::ScriptedPrompter p;
    p.folders << "/data/Photos";
    QCOMPARE(SETFolderModule::BrowseFolder(), QString("/data/Photos"));
    QCOMPARE(p.shown.last().title, QString("请选择一个文件夹"));
    QCOMPARE(SETFolderModule::BrowseFolder(), QString());
}

void tst_FileSZ::commandArgs()
{
    int argc = -1;
    QStringList argv;
    CommandModule::GetCommandArgs(argc, argv);
    QCOMPARE(argc, argv.size());
    QVERIFY(argc >= 1);
}

QTEST_GUILESS_MAIN(tst_FileSZ)
#include "tst_filesz.moc"
