#pragma once
// The main window's own state, shared by its commands and kept apart from the widgets: paging,
// grid size, the data-file password hand-over, the dialogs' hand-backs and the modifier keys.
// The thumbnail box (ThumbW, ThumbH), TwipsPerPixel and ThumbCaption are the imaging code's module
// values (imaging/modulevalues.h); the main window sets them there.
#include <QString>
#include <QtGlobal>

struct WindowState
{
    bool FormReady = false;          // start-up finished; a resize refreshes the page only then
    bool Closing = false;            // the window is closing (ends the wheel paging)
    qint32 CurPage = 0;              // current page, from 1; equals the page bar after every change
    qint32 PageCount = 0;            // pages of Pics
    qint32 AutoFolderCount = 0;      // file count the auto-read saw at its last read
    qint32 SavedAutoRead = 0;        // the auto-read box before a search greyed it
    qint32 HanNum = 0;               // grid rows, 1 to 6
    qint32 LieNum = 0;               // grid columns, 1 to 6
    qint32 PageSize = 0;             // cells per page = HanNum x LieNum
    bool GridReady = true;           // false while ShowPage refills the cells (cell events ignored)
    QString FilePassword;            // plain password of the data file being opened, "" = none
    QString EnteredPassword;         // typed password that matched FilePassword
    bool GridLayoutChanged = false;  // grid size dialog asked for page 1 and a new layout
    bool PicNameListChanged = false; // name-list dialog confirmed; never cleared
    qint32 ModKeyState = 0;          // modifier keys held: 0 none, 1 Shift, 2 Ctrl, 3 Alt,
                                     // 4 Shift+Ctrl, 5 Shift+Alt, 6 Ctrl+Alt, 7 all three
    qint32 LastClickedIndex = 0;     // record whose select box changed last (anchor of Shift ranges)

    // Data-file password dialogs
    bool PwdChangeMode = false;      // the password prompt was opened by the password menu
    bool PasswordAccepted = false;   // the prompt took the right password of the file being opened
};
