#pragma once
// The state the whole workspace shares for the lifetime of the process: the picture lists, the
// search flag, the current folder and the picture-data file's name and change flag. One object,
// owned by the main window, passed to the commands that work on it.
#include "records/picrecord.h"

#include <QStringList>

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
    // A file the last load found under the data file's name (or its ".tmp") and could not read
    // whole: the workspace does not hold what it held, so the next save sets it aside under a
    // name that says so instead of replacing it. Known by its identity, so that a file put there
    // since is not taken for it.
    struct UnreadFile
    {
        enum class Why { Damaged, Unreadable };
        QString path;
        Why why = Why::Damaged;
        quint64 device = 0;
        quint64 inode = 0;
    };
    QList<UnreadFile> UnreadFiles;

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
