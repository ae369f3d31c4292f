#pragma once
// A small tmpfs of its own for one test, so a write can meet a really full file system. Mounting
// needs root (CI runs as root); where mount(2) is refused the test skips with the reason.
#include <QByteArray>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include <cerrno>
#include <cstring>
#include <sys/mount.h>

class SmallTmpfs
{
public:
    explicit SmallTmpfs(qint64 bytes)
    {
        if (!m_dir.isValid()) {
            m_why = QStringLiteral("no temporary folder");
            return;
        }
        const QByteArray options = "size=" + QByteArray::number(bytes) + ",mode=0755";
        if (::mount("tmpfs", QFile::encodeName(m_dir.path()).constData(), "tmpfs", MS_NOSUID | MS_NODEV,
                    options.constData())
            == 0)
            m_mounted = true;
        else
            m_why = QStringLiteral("cannot mount a tmpfs: ") + QString::fromLocal8Bit(std::strerror(errno));
    }
    ~SmallTmpfs()
    {
        if (m_mounted)
            ::umount2(QFile::encodeName(m_dir.path()).constData(), MNT_DETACH);
    }
    SmallTmpfs(const SmallTmpfs &) = delete;
    SmallTmpfs &operator=(const SmallTmpfs &) = delete;

    bool isMounted() const { return m_mounted; }
    QString whyNot() const { return m_why; }
    // The mounted folder, with a trailing "/".
    QString path() const { return m_dir.path() + QLatin1Char('/'); }

    // Gives the file system room for bytes in all.
    bool grow(qint64 bytes) const
    {
        const QByteArray options = "size=" + QByteArray::number(bytes);
        return ::mount(nullptr, QFile::encodeName(m_dir.path()).constData(), nullptr, MS_REMOUNT | MS_NOSUID | MS_NODEV,
                       options.constData())
            == 0;
    }

    // Fills the file system up to its last byte with a file named name.
    bool fill(const QString &name = QStringLiteral("filler")) const
    {
        QFile f(path() + name);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
            return false;
        const QByteArray block(64 * 1024, 'f');
        while (f.write(block) > 0) {
        }
        const QByteArray one(1, 'f');
        while (f.write(one) > 0) {
        }
        return true;
    }

private:
    QTemporaryDir m_dir;
    bool m_mounted = false;
    QString m_why;
};

#define SKIP_UNLESS_MOUNTED(fs)                                                                      \
    do {                                                                                             \
        if (!(fs).isMounted())                                                                       \
            QSKIP(qPrintable((fs).whyNot()));                                                        \
    } while (false)
