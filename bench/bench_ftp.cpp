// Cost of publishing previews by FTP against a local pyftpdlib server: FtpUploadPic (a connection
// of its own per picture: connect, look up the name, upload, close; every name a new one, as the
// publishing's numbers are) against uploads that share one connection, for
// preview sizes typical of the library (JPEG previews of 50 KB to 2 MB).
#include "ftpserver.h"
#include "library/ftp.h"
#include "library/publish.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int pictures = argc > 1 ? atoi(argv[1]) : 100;
    FtpServer server;
    if (!server.start()) {
        std::fprintf(stderr, "pyftpdlib: %s\n", qPrintable(server.error()));
        return 1;
    }
    QTemporaryDir local;
    ConnectionSettings::Values v;
    v[0] = QStringLiteral("127.0.0.1");
    v[1] = QString::number(server.port());
    v[2] = QString::fromLatin1(FtpServer::User);
    v[3] = QString::fromLatin1(FtpServer::Password);
    std::printf("%d pictures per row, local pyftpdlib\n", pictures);
    std::printf("%10s %22s %22s\n", "preview", "FtpUploadPic ms/pic", "one connection ms/pic");
    for (int kb : {50, 300, 2000}) {
        const QString path = local.filePath(QStringLiteral("p%1.jpg").arg(kb));
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        f.write(QByteArray(kb * 1024, '\xA5'));
        f.close();

        QElapsedTimer t;
        t.start();
        int ok = 0;
        for (int i = 0; i < pictures; ++i)
            ok += ShowPicModule::FtpUploadPic(QStringLiteral("a%1_%2.jpg").arg(kb).arg(i), path, v) ? 1 : 0;
        const double own = double(t.nsecsElapsed()) / 1e6 / pictures;

        FTP ftp;
        ftp.Connect(v[0], server.port(), v[2], v[3]);
        t.restart();
        for (int i = 0; i < pictures; ++i)
            ok += ftp.PutFile(path, QStringLiteral("b%1_%2.jpg").arg(kb).arg(i), FTP::FTP_TRANSFER_TYPE_BINARY) == 1 ? 1 : 0;
        const double shared = double(t.nsecsElapsed()) / 1e6 / pictures;
        std::printf("%7d KB %22.2f %22.2f%s\n", kb, own, shared, ok == 2 * pictures ? "" : "  (some uploads failed)");
    }
    return 0;
}
