#pragma once
// Fixture of the editing command tests: a picture folder in a temporary folder, records over
// real files, thumbnails as ThumbBag bytes, a recording window and a scripted prompter.
#include "imaging/thumbbag.h"
#include "platform/scriptedprompter.h"
#include "platform/settingsstore.h"
#include "records/picdatafile.h"
#include "recordingwindow.h"
#include "workspace/workspacecontext.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace editfixture {

inline QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

inline bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

// Thumbnail bytes as the thumbnail builder writes them: a w x h picture of one colour.
inline QByteArray thumbOf(QColor colour, int w = 40, int h = 30)
{
    QImage img(w, h, QImage::Format_RGB32);
    img.fill(colour);
    ThumbBag bag;
    bag.writeFloat(QStringLiteral("Width"), float(w * 15));
    bag.writeFloat(QStringLiteral("Height"), float(h * 15));
    bag.writePicture(QStringLiteral("Picture"), img);
    return bag.contents();
}

// Every file and folder under root, as paths relative to it, sorted.
inline QStringList tree(const QString &root)
{
    QStringList out;
    QDirIterator it(root, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        out << QDir(root).relativeFilePath(it.next());
    out.sort();
    return out;
}

// A picture folder "pics/" inside a temporary folder (so the folder around it can be watched),
// a context over a recording window and a scripted prompter.
class Workspace
{
public:
    // root: the folder the temporary folder is made in (a small file system of a test), the
    // system's temporary folder by default.
    explicit Workspace(const QString &root = {})
        : m_tmp(root.isEmpty() ? QTemporaryDir() : QTemporaryDir(root + QStringLiteral("ws-XXXXXX")))
    {
        QDir(m_tmp.path()).mkdir(QStringLiteral("pics"));
        platform::setSettingsFolder(m_tmp.path() + QStringLiteral("/settings"));
        ctx.ws.PicFolder = folder();
    }

    QString outer() const { return m_tmp.path() + QLatin1Char('/'); }
    QString folder() const { return outer() + QStringLiteral("pics/"); }

    // Appends a record for the original name (written with content "original <name>" when
    // makeFile is set, its FileMD5 the MD5 of that content) into Pics, replacing the empty list's
    // record.
    PicRecord &add(const QString &fileName, const QString &newName = {}, const QString &className = {},
                   bool makeFile = true)
    {
        if (makeFile)
            writeFile(folder() + fileName, contentOf(fileName));
        PicList &pics = ctx.ws.Pics;
        PicRecord &r = PicLists::isEmptyList(pics) && pics[0].Valid.isEmpty() ? pics[0] : PicLists::append(pics);
        r.SeqNo = qint32(pics.size() - 1);
        r.FileName = fileName;
        r.NewName = newName;
        r.ClassName = className;
        r.Valid = QStringLiteral("1");
        r.Folder = folder();
        r.Thumb = thumbOf(Qt::red);
        r.FileMD5 = makeFile ? md5Of(contentOf(fileName)) : QString();
        return r;
    }
    static QByteArray contentOf(const QString &fileName) { return "original " + fileName.toUtf8(); }
    static QString md5Of(const QByteArray &bytes)
    {
        return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex().toUpper());
    }

    // The originals IMG_0.jpg .. IMG_<count - 1>.jpg (made by add()) that are not back under their
    // own names with their own content.
    QStringList originalsNotBack(int count) const
    {
        QStringList notBack;
        for (int i = 0; i < count; ++i) {
            const QString name = QStringLiteral("IMG_%1.jpg").arg(i);
            QFile f(folder() + name);
            if (!f.open(QIODevice::ReadOnly) || f.readAll() != contentOf(name))
                notBack << name;
        }
        return notBack;
    }

    // A new context over the same folder, the data file loaded from disk (a restarted program).
    std::unique_ptr<WorkspaceContext> reloaded(RecordingWindow &window) const
    {
        auto fresh = std::make_unique<WorkspaceContext>(window);
        fresh->ws.PicFolder = folder();
        QString pwd;
        SaveSZModule::LoadPicData(fresh->ws, pwd);
        return fresh;
    }

    RecordingWindow win;
    WorkspaceContext ctx {win};
    platform::ScriptedPrompter prompter;

private:
    QTemporaryDir m_tmp;
};

} // namespace editfixture
