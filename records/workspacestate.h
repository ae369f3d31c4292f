#pragma once
// The state the whole workspace shares for the lifetime of the process: the picture lists, the
// search flag, the current folder and the picture-data file's name and change flag. One object,
// owned by the main window, passed to the commands that work on it.
#include "platform/atomicfile.h"
#include "records/picrecord.h"

#include <QStringList>

#include <optional>

class WorkspaceState
{
public:
    PicList Pics = PicLists::freshList(); // shown in the grid and saved
    PicList PicsAll;                       // the full list while a search result is shown
    PicList SearchHits;                    // the search result being built
    QVector<qint32> SearchHitPositions;    // hit i of a search shown is a copy of PicsAll[this[i]]
    PicList NewPics;                       // the records of the last import or drop (shares its
                                           // records' storage with Pics after an open or merge)
    bool Searching = false;                // Pics holds a search result
    QString PicFolder;                     // current picture folder, with a trailing "/"
    QString DataFileName = QStringLiteral("Photodata.qbz");
    bool DataChanged = false;              // Pics holds unsaved changes
    // The files the last load found under the data file's name and under "<name>.tmp" that the
    // next save (or the deletion of the data file) acts on, each known by its identity so that a
    // file put there since is never taken for it: one the load could not read whole (Damaged,
    // Unreadable) or a ".tmp" it did not load (NotLoaded) is set aside under a name that says so;
    // a ".tmp" whose workspace is held (the data file was read whole, or the ".tmp" itself was
    // loaded) is Superseded and removed.
    struct NotedFile
    {
        enum class Fate { Damaged, Unreadable, NotLoaded, Superseded };
        QString path;
        Fate fate = Fate::Damaged;
        platform::FileIdentity identity;
    };
    QList<NotedFile> NotedFiles;
    // The data file as this window last read it whole or wrote it: its path and identity
    // (nullopt: there was none). A save replaces only that file; for any other path it expects
    // none (a folder just imported).
    QString SeenDataFile;
    std::optional<platform::FileIdentity> SeenIdentity;
    // Its MD5 (empty: unknown), for where the identity cannot tell; it may still be in the
    // hashing after a save or load (get() waits for it).
    platform::LaterDigest SeenDigest;

    QStringList PicNameList;     // picture-name list lines ("name<TAB>class")
    QStringList PicNameInitials; // their pinyin initials, same bounds

    // Pics := PicsAll, Searching := false (only while a search is shown). What was typed into the
    // hits (NewName, ClassName, Valid, Selected) is carried back into the records they were copied
    // from first, so an edit made while a search is shown is never dropped. PicsAll and SearchHits
    // are emptied: the full list moves into Pics rather than being copied, so no second set of
    // thumbnails stays behind.
    void restoreFromSearch();
    // PicFolder & DataFileName.
    QString dataFilePath() const { return PicFolder + DataFileName; }
};
