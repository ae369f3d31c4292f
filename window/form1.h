#pragma once
// The main window: menus, the paged grid of thumbnail cells, the name-list panel, the search box,
// the status line, the progress bar and the hidden work surfaces of the thumbnail builder. It owns
// the workspace (WorkspaceContext) and implements WindowInterface for the commands.
//
// Handlers keep the names the operators' documentation uses; they call the commands in workspace/
// and refresh. The handlers of the opening, editing and library commands live in three files of their
// own (form1_open.cpp, form1_edit.cpp, form1_library.cpp); this file and form1.cpp hold start-up,
// activation, shut-down, layout, paging, the cell events, the keys and the wheel.
//
// Keys: an application event filter sees every key of this window before the control with the
// focus (Form_KeyDown / Form_KeyUp) and every wheel turn over it. Wheel paging: one page per burst
// of wheel events, towards the user = next page. A burst is a run of wheel events each less than
// WheelBurstGapMs after the one before it (by the window system's time stamps; an event without one
// starts a burst); besides, at most one step is taken per turn of the event loop (events already
// queued behind it turn no page), and none while a long run pumps events.
#include "imaging/surface.h"
#include "workspace/workspacecontext.h"

#include <QCache>
#include <QImage>
#include <QMainWindow>

#include <array>
#include <functional>

class JDTiao;
class QAction;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QMenu;
class QPushButton;
class QScrollBar;
class QTimer;
class QWindow;
class ShowP;
class VbCheckBox;

class Form1 : public QMainWindow, public WindowInterface
{
    Q_OBJECT
public:
    static constexpr int CellCount = 37;
    // Wheel events closer together than this (milliseconds) are one burst: one page.
    static constexpr int WheelBurstGapMs = 200;

    explicit Form1(QWidget *parent = nullptr);
    ~Form1() override;

    WorkspaceContext &context() { return m_ctx; }
    WorkspaceState &ws() { return m_ctx.ws; }
    WindowState &win() { return m_ctx.win; }

    // ---- start-up, activation, shut-down
    // The whole start-up with the process's arguments (item 0 the program), then the window is
    // shown. A path given as the one argument opens after the window is shown (an import runs in
    // it, with its progress), except a protected data file, whose password is asked for before.
    // Returns once it is shown and the path opened; the application's event loop runs after it.
    void Form_Load();
    void Form_Load(const QStringList &argv);
    // Applies what modal dialogs left: a matching password, a new grid size, a changed name list.
    void Form_Activate();
    // The close question; true keeps the window open (Cancel).
    bool Form_Unload();
    void MnFileExit_Click();
    float GetPXTWIPBili() const;
    void RegisterDataFileType();
    // The modifier keys the start-up looks at (Ctrl asks to create the library tables); tests
    // replace the query of the keyboard.
    void setModifierQuery(std::function<Qt::KeyboardModifiers()> query) { m_queryModifiers = std::move(query); }

    // ---- layout and paging
    void Form_Resize();
    void LayoutGrid();
    // Lays the grid out, sets the page count, the page bar's maximum and the caption, and fills the
    // current page; returns the page count (0 when it cannot be computed).
    qint32 UpdatePaging(qint32 total, qint32 perPage);
    void ShowPage();
    void VScroll1_Change();
    QString pagingCaption() const;
    // The page fill keeps the fitted pictures of recently shown thumbnails (by content and box
    // size), so paging back and forth decodes nothing; this empties it.
    void clearThumbCache();

    // ---- cell events and keys (index = position in ShowP1)
    void ShowP1_ActureClick(int index);
    void ShowP1_SelAClick(int index);
    void ShowP1_EnterG(int index);
    void ShowP1_MyTextXChange1(int index);
    void ShowP1_MyTextXChange2(int index);
    // keyCode is a Qt::Key, shift the modifier mask (Shift 1, Ctrl 2, Alt 4).
    void Form_KeyDown(int keyCode, int shift);
    void Form_KeyUp(int keyCode, int shift);
    void TextSS_KeyDown(int keyCode, int shift);
    // One page step of the wheel: angleDeltaY < 0 (towards the user) next page, > 0 previous page.
    void wheelPage(int angleDeltaY);

    // ---- WindowInterface
    void setStatus(const QString &text) override;
    QString status() const override;
    void setCaption(const QString &text) override;
    void ShowJDT(qint32 maxI, qint32 danQianI) override;
    void refreshList() override;
    void setClipboardText(const QString &text) override;
    QString clipboardText() const override;
    bool openWithDesktop(const QString &path) override;
    void showPasswordDialog() override; // form1_open.cpp
    int autoReadState() const override;
    void setAutoReadState(int state) override;
    void setAutoLabel(const QString &text) override;
    void setUploadEnabled(bool enabled) override;

    // ---- opening, import, drops, auto-read, rebuild, data-file password (form1_open.cpp)
    void MnFileOpen_Click();
    void OpenPath(const QString &path);
    void MnFileDuQi_Click();
    void ReadNewPics();
    void CheckAutoR_Click();
    void TimerAutoR_Timer();
    // Local paths of the dropped files and folders, in the order of the drop.
    void PictureBAN_OLEDragDrop(const QStringList &paths);
    void Form_OLEDragDrop(const QStringList &paths);
    void MnFileUData_Click();
    void MnSheZhiMM_Click();

    // ---- renaming, export, saving, search, name-list panel, deleting (form1_edit.cpp)
    void MnZhiXEnter_Click();
    void Command2_Click();
    void MnZhiXHuanY_Click();
    void MnOutSaveXiaoN_Click();
    void MnOutSaveXiaoO_Click();
    void Command1_Click();
    void MnFileSaveData_Click();
    void MnFileSaveDataAs_Click();
    void CommandSS_Click();
    void CommandFH_Click();
    void ShowHNamcLB_Click();
    void ListCM_DblClick();
    // button: the released button; shift: the modifier mask.
    void ListCM_MouseUp(Qt::MouseButton button, int shift);
    void MnFileDelData_Click();
    // Shift+Delete: deletes the selected records (one course in a search result, another outside).
    void DeleteSelectedRecords();
    // WindowInterface: the auto-read box takes clicks unless a search greyed it.
    bool autoReadEnabled() const override;
    void setAutoReadEnabled(bool enabled) override;

    // ---- dialogs, About, database login, upload, connection test (form1_library.cpp)
    void MnSheZhiFTPSQL_Click();
    void MnSheZhiDQFTPSQLADD_Click();
    void MnSheZhiPicName_Click();
    void NmFileSZ_Click();
    void MnSheZhiPicHL_Click();
    void MnHelpAbout_Click();
    void MnDataDL_Click();
    void MnDataSanChan_Click();
    // Runs on every change of the box's value, by a click or by code; the one change that must not
    // run it (the untick that ends a failed test) blocks the box's signals around the change.
    void CheckCheck_Click();

    // ---- controls
    QPushButton *Command1 = nullptr;
    QPushButton *Command2 = nullptr;
    VbCheckBox *CheckAutoR = nullptr;
    QLabel *LabelAuto = nullptr;
    QTimer *TimerAutoR = nullptr;
    QLabel *Picture1 = nullptr; // the connection lamp
    VbCheckBox *CheckCheck = nullptr;
    QLabel *LabelShow = nullptr;
    QLineEdit *TextSS = nullptr;
    QPushButton *CommandSS = nullptr;
    QPushButton *CommandFH = nullptr;
    QGroupBox *FrameCM = nullptr;
    QListWidget *ListCM = nullptr;
    QWidget *PictureBAN = nullptr;
    std::array<ShowP *, CellCount> ShowP1 {};
    QScrollBar *VScroll1 = nullptr;
    JDTiao *JDTiao1 = nullptr;
    // Hidden work surfaces of the thumbnail builder.
    Surface PictureF1;
    Surface PictureFree;
    Surface ImageFree;
    Surface PicturePSD;
    Surface PictureOut;

    // ---- menus
    QMenu *MnFile = nullptr;
    QAction *MnFileOpen = nullptr;
    QAction *MnFileUData = nullptr;
    QAction *MnFileDuQi = nullptr;
    QAction *MnFileSaveData = nullptr;
    QAction *MnFileSaveDataAs = nullptr;
    QAction *MnFileDelData = nullptr;
    QAction *MnFileExit = nullptr;
    QMenu *MnSheZhi = nullptr;
    QAction *MnSheZhiFTPSQL = nullptr;
    QAction *MnSheZhiDQFTPSQLADD = nullptr;
    QAction *MnSheZhiMM = nullptr;
    QAction *MnSheZhiPicName = nullptr;
    QAction *ShowHNamcLB = nullptr;
    QAction *NmFileSZ = nullptr;
    QAction *MnSheZhiPicHL = nullptr;
    QMenu *MnOut = nullptr;
    QAction *MnOutSaveXiaoO = nullptr;
    QAction *MnOutSaveXiaoN = nullptr;
    QMenu *MnZhiX = nullptr;
    QAction *MnZhiXEnter = nullptr;
    QAction *MnZhiXHuanY = nullptr;
    QMenu *MnData = nullptr;
    QAction *MnDataDL = nullptr;
    QAction *MnDataSanChan = nullptr;
    QMenu *MnHelp = nullptr;
    QAction *MnHelpAbout = nullptr;

protected:
    void resizeEvent(QResizeEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dropEvent(QDropEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // Lets the window system map the window and put its first drawing on the screen before a long
    // run starts (at most a second). A run hands control to the dispatcher without ever waiting,
    // and an X11 connection sends its queued requests only when the event loop is about to wait.
    void waitUntilOnScreen();
    void createControls();
    void createMenus();
    void connectHandlers();
    void placeAt(QWidget *w, double left, double top, double width, double height);
    // Commands that change Pics, the folder or the files are disabled while a long run holds the guard.
    void onBusyChanged(bool busy);
    void onFocusWindowChanged(QWindow *window);
    bool filterKey(QObject *watched, QEvent *event);
    bool filterWheel(QObject *watched, QEvent *event);
    void refillNameListPanel();

    WorkspaceContext m_ctx;
    std::function<Qt::KeyboardModifiers()> m_queryModifiers;
    bool m_uploadAllowed = false;     // a database login succeeded
    bool m_wheelStepTaken = false;    // a wheel step was taken in this turn of the event loop
    quint64 m_lastWheelTime = 0;      // time stamp of the last wheel event over the window, 0 none
    int m_pumpDepth = 0;              // ShowJDT is handing control to the dispatcher
    bool m_activatedOnce = false;
    // Another window of ours (a dialog) had the focus since this one last had it. Form_Activate
    // runs when the window is first shown and when it takes the focus back from such a window;
    // not when the operator comes back from another program. A flag, not the window: the dialog
    // is gone by the time the window system hands the focus back, and the focus may pass through
    // no window at all on the way (no window manager, focus following the mouse).
    bool m_otherWindowHadFocus = false;
    QCache<QByteArray, QImage> m_thumbCache; // cost in KB

    // ---- members of the opening and import handlers

    // ---- members of the editing handlers

    // ---- members of the dialog and library handlers
};
