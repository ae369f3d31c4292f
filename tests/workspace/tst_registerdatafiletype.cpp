/*
 * Checks that DataFileType::RegisterDataFileType writes a desktop entry under applications/ and a
 * MIME package under mime/packages/ inside the data folder it is given, and that it reports the
 * outcome as a bool. Each case uses a fresh QTemporaryDir as that folder.
 */
#include "workspace/registerdatafiletype.h"

#include <QtTest>

class tst_RegisterDataFileType : public QObject
{
    Q_OBJECT
private slots:
    void writesBothFilesNamingTheInstalledProgram()
    {
        QTemporaryDir home;
        // Passing {} as the program makes the written entry name installedProgram(), as the Exec
        // check below shows.
        QVERIFY(DataFileType::RegisterDataFileType(home.path(), {}, false));
        QFile desktop(home.path() + "/applications/tavrinshel.desktop");
        QVERIFY(desktop.open(QIODevice::ReadOnly));
        const QString entry = QString::fromUtf8(desktop.readAll());
        // The newlines on both sides make this match a whole line, so a key that merely ends in
        // Name=Tavrinshel would not pass.
        QVERIFY(entry.contains("\nName=Tavrinshel\n"));
        QVERIFY(entry.contains("\nExec=\"" + DataFileType::installedProgram() + "\" %f\n"));
        QVERIFY(entry.contains("MimeType=application/x-tavrinshel-qbz;"));
        QVERIFY(DataFileType::installedProgram().endsWith("/bin/Tavrinshel"));
        QFile mime(home.path() + "/mime/packages/tavrinshel-qbz.xml");
        QVERIFY(mime.open(QIODevice::ReadOnly));
        const QString package = QString::fromUtf8(mime.readAll());
        QVERIFY(package.contains("<glob pattern=\"*.qbz\"/>"));
        QVERIFY(package.contains("type=\"application/x-tavrinshel-qbz\""));
    }

    // Every start writes again: a changed entry is put back.
    void rewritesAtEveryStart()
    {
        QTemporaryDir home;
        const QString path = home.path() + "/applications/tavrinshel.desktop";
        QVERIFY(DataFileType::RegisterDataFileType(home.path(), "/opt/x/Tavrinshel", false));
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        // Replaces the entry with a different Exec, so the second call must overwrite the existing
        // file rather than keep it.
        f.write("[Desktop Entry]\nExec=other\n");
        f.close();
        QVERIFY(DataFileType::RegisterDataFileType(home.path(), "/opt/x/Tavrinshel", false));
        QVERIFY(f.open(QIODevice::ReadOnly));
        QVERIFY(f.readAll().contains("Exec=\"/opt/x/Tavrinshel\" %f"));
    }

    void quotesAProgramPathWithSpecialCharacters()
    {
        const QString entry = DataFileType::desktopEntryText(QStringLiteral("/opt/a b/$x\"100%/Tavrinshel"));
        // The literal holds two backslashes before $ and before the inner quote, and % doubled to
        // %%. The space stays as it is inside the surrounding quotes.
        QVERIFY(entry.contains(QStringLiteral("Exec=\"/opt/a b/\\\\$x\\\\\"100%%/Tavrinshel\" %f")));
    }

    // A data folder that cannot be made (its parent is a file) fails quietly.
    void failureIsReportedNotThrown()
    {
        QTemporaryDir dir;
        // A regular file here blocks the creation of any folder below it.
        QFile blocker(dir.path() + "/file");
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        QVERIFY(!DataFileType::RegisterDataFileType(dir.path() + "/file/share", {}, false));
    }
};

// QTEST_GUILESS_MAIN runs the slots under a QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(tst_RegisterDataFileType)
#include "tst_registerdatafiletype.moc"
