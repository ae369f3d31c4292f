#pragma once
// A FAT or exFAT file system of its own for one test, on an image file, mounted through FUSE as a
// camera card or USB drive is (exfat-fuse on a loop device, fusefat): file systems that answer
// EINVAL to renameat2's flags and EPERM to a hard link, and keep whole-second (FAT: two-second)
// times. Mounting needs root, /dev/fuse and the Debian packages exfat-fuse, exfatprogs, fusefat
// and dosfstools; where any of it is missing the test skips with the reason.
#include <QByteArray>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QTemporaryDir>

#include <sys/stat.h>
#include <unistd.h>

class FuseMount
{
public:
    enum class Kind { ExFat, Fat };

    explicit FuseMount(Kind kind, qint64 bytes = 64 << 20)
    {
        if (::geteuid() != 0) {
            m_why = QStringLiteral("mounting needs root");
            return;
        }
        if (!QFileInfo::exists(QStringLiteral("/dev/fuse"))) {
            m_why = QStringLiteral("no /dev/fuse");
            return;
        }
        const QString image = m_dir.path() + QStringLiteral("/image");
        m_mountPoint = m_dir.path() + QStringLiteral("/mnt");
        QFile f(image);
        if (!f.open(QIODevice::WriteOnly) || !f.resize(bytes)) {
            m_why = QStringLiteral("cannot make the image file");
            return;
        }
        f.close();
        if (::mkdir(QFile::encodeName(m_mountPoint).constData(), 0755) != 0) {
            m_why = QStringLiteral("cannot make the mount point");
            return;
        }
        if (kind == Kind::ExFat) {
            if (!run("mkfs.exfat", {image}) || !run("losetup", {"-f", "--show", image}, &m_loop))
                return;
            m_loop = m_loop.trimmed();
            if (!run("mount.exfat-fuse", {m_loop, m_mountPoint}))
                return;
        } else {
            if (!run("mkfs.vfat", {image}) || !run("fusefat", {"-o", "rw+", image, m_mountPoint}))
                return;
        }
        m_mounted = true;
    }
    ~FuseMount()
    {
        if (m_mounted)
            QProcess::execute(QStringLiteral("umount"), {m_mountPoint});
        if (!m_loop.isEmpty())
            QProcess::execute(QStringLiteral("losetup"), {QStringLiteral("-d"), m_loop});
    }
    FuseMount(const FuseMount &) = delete;
    FuseMount &operator=(const FuseMount &) = delete;

    bool isMounted() const { return m_mounted; }
    QString whyNot() const { return m_why; }
    // The mounted folder, with a trailing "/".
    QString path() const { return m_mountPoint + QLatin1Char('/'); }

private:
    void whyNot(const QString &why) { m_why = why; }

    // Runs a tool (found in the system's folders for tools); false, the reason noted, when it is
    // missing or fails.
    bool run(const char *tool, const QStringList &args, QString *out = nullptr)
    {
        const QString path = QStandardPaths::findExecutable(QString::fromLatin1(tool),
                                                            {"/usr/sbin", "/sbin", "/usr/bin", "/bin"});
        if (path.isEmpty()) {
            whyNot(QStringLiteral("%1 is not installed").arg(QLatin1String(tool)));
            return false;
        }
        QProcess p;
        p.start(path, args);
        if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
            whyNot(QStringLiteral("%1 failed: %2").arg(QLatin1String(tool), QString::fromLocal8Bit(p.readAllStandardError()).trimmed()));
            return false;
        }
        if (out)
            *out = QString::fromLocal8Bit(p.readAllStandardOutput());
        return true;
    }

    QTemporaryDir m_dir;
    QString m_mountPoint;
    QString m_loop;
    bool m_mounted = false;
    QString m_why;
};

#define SKIP_UNLESS_FUSE_MOUNTED(fs)                                                                 \
    do {                                                                                             \
        if (!(fs).isMounted())                                                                       \
            QSKIP(qPrintable((fs).whyNot()));                                                        \
    } while (false)
