#pragma once
// What the workspace commands need of the main window, and nothing more: the status line, the
// caption, the progress bar, the refresh after a list change, the clipboard and opening a file with
// the desktop's handler. Form1 (window/form1.h) implements it; tests use a recording fake.
#include <QString>

class WindowInterface
{
public:
    virtual ~WindowInterface() = default;

    // The status line LabelShow.
    virtual void setStatus(const QString &text) = 0;
    virtual QString status() const = 0;
    // The window caption.
    virtual void setCaption(const QString &text) = 0;
    // Progress of a long run: total and 1-based position. Hands control to the event dispatcher
    // once, so other handlers may run inside the caller's loop (see RunGuard).
    virtual void ShowJDT(qint32 maxI, qint32 danQianI) = 0;
    // Pics or the grid changed: UpdatePaging(upper bound of Pics + 1, PageSize).
    virtual void refreshList() = 0;
    // The clipboard as text.
    virtual void setClipboardText(const QString &text) = 0;
    virtual QString clipboardText() const = 0;
    // Opens a file with the desktop's handler (never through a shell); false when it cannot.
    virtual bool openWithDesktop(const QString &path) = 0;

    // The password dialog of a protected data file, modal; on the right password it leaves it in
    // WindowState::EnteredPassword for the activation to load.
    virtual void showPasswordDialog() = 0;
    // The auto-read box CheckAutoR: 0 unticked, 1 ticked, 2 grey. Setting it runs its click
    // handler (arming or stopping the timer) before returning; its status text LabelAuto.
    virtual int autoReadState() const = 0;
    virtual void setAutoReadState(int state) = 0;
    virtual void setAutoLabel(const QString &text) = 0;
    // The upload menu item, enabled by a successful database login.
    virtual void setUploadEnabled(bool enabled) = 0;

    // ---- search (renaming, export, saving, search, deleting)
    // Whether the auto-read box takes clicks: a search with hits disables it while it is grey, the
    // return enables it again.
    virtual bool autoReadEnabled() const = 0;
    virtual void setAutoReadEnabled(bool enabled) = 0;
};
