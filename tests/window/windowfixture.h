#pragma once
// A main window for widget tests: settings, the connection-settings folder and the user's data
// folder in a temporary folder, a scripted prompter, the program's end observed, no modifier keys
// at start. records(n) makes n records with small thumbnails drawn by code.
#include "imaging/thumbbag.h"
#include "library/connectionsettings.h"
#include "platform/program.h"
#include "platform/scriptedprompter.h"
#include "platform/settingsstore.h"
#include "window/form1.h"

#include <QColor>
#include <QImage>
#include <QTemporaryDir>

#include <memory>

inline QByteArray thumbBytes(int w, int h, const QColor &colour, float twipsPerPixel = 15)
{
    QImage img(w, h, QImage::Format_RGB32);
    img.fill(colour);
    ThumbBag bag;
    bag.writeFloat(QStringLiteral("Width"), float(w) * twipsPerPixel);
    bag.writeFloat(QStringLiteral("Height"), float(h) * twipsPerPixel);
    bag.writePicture(QStringLiteral("Picture"), img);
    return bag.contents();
}

// n records named p0.jpg ... in folder, each with a 40 x 30 thumbnail.
inline PicList records(int n, const QString &folder = QStringLiteral("/photos/"))
{
    PicList l;
    for (int i = 0; i < n; ++i) {
        PicRecord r;
        r.FileName = QStringLiteral("p%1.jpg").arg(i);
        r.Folder = folder;
        r.Valid = QStringLiteral("1");
        r.Thumb = thumbBytes(40, 30, QColor::fromHsv((i * 37) % 360, 200, 220));
        l.append(r);
    }
    l[0].Index = n - 1;
    return l;
}

class WindowFixture
{
public:
    WindowFixture()
    {
        platform::setSettingsFolder(dir.path() + QStringLiteral("/config"));
        ConnectionSettings::setProgramFolder(dir.path() + QStringLiteral("/program/"));
        // One data folder for the whole test process: the start-up's file-type registration
        // refreshes the desktop databases there in the background, and a folder removed under
        // that refresh would be left half-deleted.
        static QTemporaryDir share;
        qputenv("XDG_DATA_HOME", share.path().toUtf8());
        platform::setEndProgramHook([this](int code) { endCodes << code; });
    }
    ~WindowFixture()
    {
        form.reset();
        platform::setEndProgramHook({});
        platform::setSettingsFolder({});
    }
    WindowFixture(const WindowFixture &) = delete;
    WindowFixture &operator=(const WindowFixture &) = delete;

    Form1 &make(Qt::KeyboardModifiers heldAtStart = Qt::NoModifier)
    {
        form = std::make_unique<Form1>();
        form->setModifierQuery([heldAtStart] { return heldAtStart; });
        return *form;
    }
    // Started with these arguments after the program's name.
    Form1 &start(const QStringList &args = {})
    {
        Form1 &f = form ? *form : make();
        f.Form_Load(QStringList{QStringLiteral("Tavrinshel")} + args);
        return f;
    }
    // Started, then given the list and refreshed.
    Form1 &startWith(const PicList &pics)
    {
        Form1 &f = start();
        f.ws().Pics = pics;
        f.refreshList();
        return f;
    }

    QTemporaryDir dir;
    platform::ScriptedPrompter prompter;
    QList<int> endCodes;
    std::unique_ptr<Form1> form;
};
