/*
 * Builds and runs the main picture window, which shows a grid of ShowP cells paged by a scroll bar
 * over the records in m_ctx.ws.Pics. Form_Load reads the settings and sizes, then shows the
 * window, and may open a folder or data file named on the command line. Every resize lays the grid
 * out again in twips and refreshes the page. ShowPage fits the thumbnails of the current page
 * through a cost-limited cache, fitting the ones not in the cache in parallel. An application-wide
 * event filter turns keys and wheel turns into the old key handlers and page steps, and handles
 * drops and right clicks on the name list. A busy guard greys the menus and buttons while a long
 * run holds m_ctx.
 */
#include "window/form1.h"

#include "imaging/modulevalues.h"
#include "imaging/vbcolour.h"
#include "library/connectionsettings.h"
#include "library/sjkmodule.h"
#include "platform/program.h"
#include "platform/prompter.h"
#include "platform/settingsstore.h"
#include "platform/textrules.h"
#include "records/filesz.h"
#include "records/picdatafile.h"
#include "window/dialog.h"
#include "window/jdtiao.h"
#include "window/showp.h"
#include "window/textboxes.h"
#include "window/vbcheckbox.h"
#include "workspace/cellevents.h"
#include "workspace/gridlayout.h"
#include "workspace/opencommands.h"
#include "workspace/paging.h"
#include "workspace/registerdatafiletype.h"
#include "workspace/searchcommands.h"
#include "workspace/startupsettings.h"

#include <QAbstractItemView>
#include <QtConcurrent/QtConcurrentMap>
#include <QApplication>
#include <QClipboard>
#include <QDataStream>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenuBar>
#include <QMimeData>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QTimer>
#include <QUrl>
#include <QWindow>

namespace {
const QString Title = QStringLiteral("Tavrinshel");

// Window decorations when the window system reports none yet (before the first show, or no
// window manager): a 4-pixel border and a 23-pixel caption bar.
constexpr int DefaultFrameExtraW = 8;
constexpr int DefaultFrameExtraH = 31;

// autoFill is needed, because a plain widget or label does not paint its Window palette colour
// without it.
void setBackColour(QWidget *w, quint32 vb)
{
    QPalette p = w->palette();
    p.setColor(QPalette::Window, vbColour(vb));
    w->setPalette(p);
    w->setAutoFillBackground(true);
}

// Keeps only the URLs that name local files, so a drop of web links gives an empty list, and a
// null mime object gives an empty list too.
QStringList localPaths(const QMimeData *data)
{
    QStringList paths;
    if (!data)
        return paths;
    for (const QUrl &url : data->urls())
        if (url.isLocalFile())
            paths << url.toLocalFile();
    return paths;
}

// Start-up reports no failure: while it holds this, messages and questions of the steps it runs
// (an unknown database host, an unreachable settings address) are dropped, answered Cancel / No.
class QuietPrompter final : public platform::Prompter
{
public:
    // The constructor installs this prompter and the destructor puts back the one that was
    // installed before it, so nested quiet scopes unwind in order. Copying is deleted so that the
    // old prompter is put back only once.
    QuietPrompter() : m_previous(platform::installedPrompter()) { platform::setPrompter(this); }
    ~QuietPrompter() override { platform::setPrompter(m_previous); }
    QuietPrompter(const QuietPrompter &) = delete;
    QuietPrompter &operator=(const QuietPrompter &) = delete;
    void inform(const QString &, const QString &, Icon) override {}
    bool askOkCancel(const QString &, const QString &, Icon) override { return false; }
    bool askYesNo(const QString &, const QString &, Icon) override { return false; }
    QString browseFolder(const QString &) override { return {}; }

private:
    Prompter *m_previous;
};

// The thumbnail's content hash, its length and the box size: what the fitted picture depends on.
QByteArray thumbCacheKey(const QByteArray &thumb, const QSize &box)
{
    // The same thumbnail bytes in the same box always give the same key. A different box size
    // gives a new entry, because the fitted picture differs.
    QByteArray key;
    QDataStream out(&key, QIODevice::WriteOnly);
    out << quint64(qHash(thumb, 0x5EED)) << qint64(thumb.size())
        << box.width() << box.height();
    return key;
}

// The modifier mask of a key press, the pressed modifier key itself included.
int pressMask(const QKeyEvent *ke)
{
    // On some platforms the press of Shift alone does not yet report Shift among its modifiers.
    // The switch adds the bit of the pressed key itself, so Ctrl pressed with Shift held gives 1 |
    // 2 = 3.
    int mask = CellEvents::shiftMask(ke->modifiers());
    switch (ke->key()) {
    case Qt::Key_Shift:
        mask |= 1;
        break;
    case Qt::Key_Control:
        mask |= 2;
        break;
    case Qt::Key_Alt:
        mask |= 4;
        break;
    default:
        break;
    }
    return mask;
}
} // namespace

Form1::Form1(QWidget *parent)
    : QMainWindow(parent), PictureF1(Qt::black), PictureFree(Qt::black), ImageFree(Qt::white),
      PicturePSD(Qt::white), PictureOut(Qt::black), m_ctx(*this)
{
    setWindowTitle(Title);
    setAcceptDrops(true);
    // TwipsPerPixel is set before createControls, because placeAt converts every control's twip
    // rectangle with it.
    PicDataModule::TwipsPerPixel = GetPXTWIPBili();
    createMenus();
    createControls();
    connectHandlers();
    // The designed client area, 16140 x 9900 twips, below the menu bar.
    const double tpp = PicDataModule::TwipsPerPixel;
    // The size is rounded half to even per axis; at 15 twips per pixel this gives 1076 x 660
    // pixels plus the menu bar height.
    resize(int(platform::roundHalfEven(16140 / tpp)),
           int(platform::roundHalfEven(9900 / tpp)) + menuBar()->sizeHint().height());
    // The filter sees the key, wheel, mouse and drag events of every widget; eventFilter sorts out
    // the ones that belong to this window.
    qApp->installEventFilter(this);
    connect(qApp, &QGuiApplication::focusWindowChanged, this, &Form1::onFocusWindowChanged);
    m_ctx.guard.setBusyChangedHandler([this](bool busy) { onBusyChanged(busy); });
    // The cache cost is counted in kilobytes, the unit ShowPage inserts with, so 48 * 1024 is the
    // 48 MB limit.
    m_thumbCache.setMaxCost(48 * 1024); // 48 MB of fitted pictures, a few hundred cells
}

Form1::~Form1()
{
    // The busy handler is cleared first, so a later change of the guard does not call
    // onBusyChanged on a window being destroyed.
    m_ctx.guard.setBusyChangedHandler({});
    qApp->removeEventFilter(this);
}

float Form1::GetPXTWIPBili() const
{
    // Before the window has a screen the primary screen is used, and with no screen at all 96 dots
    // per inch.
    const QScreen *s = screen() ? screen() : QGuiApplication::primaryScreen();
    return StartupSettings::twipsPerPixelFor(s ? s->logicalDotsPerInchX() : 96.0);
}

void Form1::placeAt(QWidget *w, double left, double top, double width, double height)
{
    w->setGeometry(toPixelRect({left, top, width, height}, PicDataModule::TwipsPerPixel));
}

void Form1::createMenus()
{
    auto item = [this](QMenu *menu, const char *caption) {
        return menu->addAction(QString::fromUtf8(caption));
    };
    MnFile = menuBar()->addMenu(QStringLiteral("文件(&F)"));
    MnFileOpen = item(MnFile, "打开文件夹(&O)...");
    MnFileOpen->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_O));
    MnFileUData = item(MnFile, "更新小图(&G)");
    MnFileDuQi = item(MnFile, "读取新图(&N)");
    MnFileSaveData = item(MnFile, "保存数据(&S)");
    MnFileSaveData->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_S));
    MnFileSaveDataAs = item(MnFile, "数据另存为...(&A)");
    MnFileDelData = item(MnFile, "删除数据(&D)");
    MnFileExit = item(MnFile, "退出(&X)");

    MnSheZhi = menuBar()->addMenu(QStringLiteral("设置(&I)"));
    MnSheZhiFTPSQL = item(MnSheZhi, "FTP/SQL(&F)...");
    MnSheZhiDQFTPSQLADD = item(MnSheZhi, "读取设置地址(&A)...");
    MnSheZhiMM = item(MnSheZhi, "加密文件(&M)");
    MnSheZhiPicName = item(MnSheZhi, "图片名称列表(&N)...");
    ShowHNamcLB = item(MnSheZhi, "显示隐藏名称列表(&T)");
    NmFileSZ = item(MnSheZhi, "小图像素值(&E)...");
    MnSheZhiPicHL = item(MnSheZhi, "显示图片数(&P)...");

    MnOut = menuBar()->addMenu(QStringLiteral("输出(&E)"));
    MnOutSaveXiaoO = item(MnOut, "从缩略图批量输出图片(原名)(&E)...");
    MnOutSaveXiaoN = item(MnOut, "从缩略图批量输出图片(新名)(&E)...");

    MnZhiX = menuBar()->addMenu(QStringLiteral("执行(&Z)"));
    MnZhiXEnter = item(MnZhiX, "执行原图重命名(&Z)");
    MnZhiXHuanY = item(MnZhiX, "还原重命名(&H)");

    MnData = menuBar()->addMenu(QStringLiteral("数据库(&D)"));
    MnDataDL = item(MnData, "登录数据库(&D)");
    MnDataSanChan = item(MnData, "缩略图上传图库(&S)");

    MnHelp = menuBar()->addMenu(QStringLiteral("帮助(&H)"));
    MnHelpAbout = item(MnHelp, "关于(&A)");
}

void Form1::createControls()
{
    auto *client = new QWidget(this);
    setCentralWidget(client);
    setBackColour(client, 0xC0C0C0);

    Command1 = new QPushButton(QStringLiteral("保存(Ctrl+S)"), client);
    placeAt(Command1, 120, 240, 1455, 465);
    Command2 = new QPushButton(QStringLiteral("执行原图重命名"), client);
    placeAt(Command2, 1920, 240, 1575, 465);
    CheckAutoR = new VbCheckBox(QStringLiteral("自动读取新图"), client);
    placeAt(CheckAutoR, 3720, 240, 1455, 255);
    LabelAuto = new QLabel(client);
    placeAt(LabelAuto, 3720, 480, 2415, 255);
    TimerAutoR = new QTimer(this);
    TimerAutoR->setInterval(500);
    Picture1 = new QLabel(client);
    setBackColour(Picture1, 0xC0C0C0);
    Picture1->setFrameShape(QFrame::Panel);
    Picture1->setFrameShadow(QFrame::Sunken);
    placeAt(Picture1, 6000, 120, 255, 255);
    CheckCheck = new VbCheckBox(QStringLiteral("检查连接"), client);
    placeAt(CheckCheck, 6360, 120, 1095, 255);
    LabelShow = new QLabel(client);
    placeAt(LabelShow, 7560, 120, 5535, 255);
    TextSS = new LineTextBox(client);
    TextSS->setAcceptDrops(false);
    placeAt(TextSS, 6360, 480, 2055, 270);
    CommandSS = new QPushButton(QStringLiteral("搜索"), client);
    placeAt(CommandSS, 8640, 480, 975, 255);
    CommandFH = new QPushButton(QStringLiteral("返回"), client);
    placeAt(CommandFH, 9840, 480, 975, 255);

    FrameCM = new QGroupBox(QStringLiteral("双击应用选择项，右键单击删除选择项"), client);
    FrameCM->hide();
    ListCM = new QListWidget(FrameCM);

    PictureBAN = new QWidget(client);
    setBackColour(PictureBAN, 0x808080);
    PictureBAN->setAcceptDrops(true);
    // Each of the CellCount cells is made once and stays hidden until ShowPage puts a record into
    // it.
    for (int i = 0; i < CellCount; ++i) {
        ShowP1[i] = new ShowP(m_ctx, i, PictureBAN);
        ShowP1[i]->hide();
    }

    VScroll1 = new QScrollBar(Qt::Vertical, client);
    // Page numbers start at 1; the range stays 1..1 until UpdatePaging sets the page count.
    VScroll1->setRange(1, 1);
    VScroll1->setValue(1);
    VScroll1->setSingleStep(1);
    VScroll1->setPageStep(1);

    JDTiao1 = new JDTiao(client);
}

void Form1::connectHandlers()
{
    connect(MnFileOpen, &QAction::triggered, this, [this] { MnFileOpen_Click(); });
    connect(MnFileUData, &QAction::triggered, this, [this] { MnFileUData_Click(); });
    connect(MnFileDuQi, &QAction::triggered, this, [this] { MnFileDuQi_Click(); });
    connect(MnFileSaveData, &QAction::triggered, this, [this] { MnFileSaveData_Click(); });
    connect(MnFileSaveDataAs, &QAction::triggered, this, [this] { MnFileSaveDataAs_Click(); });
    connect(MnFileDelData, &QAction::triggered, this, [this] { MnFileDelData_Click(); });
    connect(MnFileExit, &QAction::triggered, this, [this] { MnFileExit_Click(); });
    connect(MnSheZhiFTPSQL, &QAction::triggered, this, [this] { MnSheZhiFTPSQL_Click(); });
    connect(MnSheZhiDQFTPSQLADD, &QAction::triggered, this, [this] { MnSheZhiDQFTPSQLADD_Click(); });
    connect(MnSheZhiMM, &QAction::triggered, this, [this] { MnSheZhiMM_Click(); });
    connect(MnSheZhiPicName, &QAction::triggered, this, [this] { MnSheZhiPicName_Click(); });
    connect(ShowHNamcLB, &QAction::triggered, this, [this] { ShowHNamcLB_Click(); });
    connect(NmFileSZ, &QAction::triggered, this, [this] { NmFileSZ_Click(); });
    connect(MnSheZhiPicHL, &QAction::triggered, this, [this] { MnSheZhiPicHL_Click(); });
    connect(MnOutSaveXiaoO, &QAction::triggered, this, [this] { MnOutSaveXiaoO_Click(); });
    connect(MnOutSaveXiaoN, &QAction::triggered, this, [this] { MnOutSaveXiaoN_Click(); });
    connect(MnZhiXEnter, &QAction::triggered, this, [this] { MnZhiXEnter_Click(); });
    connect(MnZhiXHuanY, &QAction::triggered, this, [this] { MnZhiXHuanY_Click(); });
    connect(MnDataDL, &QAction::triggered, this, [this] { MnDataDL_Click(); });
    connect(MnDataSanChan, &QAction::triggered, this, [this] { MnDataSanChan_Click(); });
    connect(MnHelpAbout, &QAction::triggered, this, [this] { MnHelpAbout_Click(); });

    connect(Command1, &QPushButton::clicked, this, [this] { Command1_Click(); });
    connect(Command2, &QPushButton::clicked, this, [this] { Command2_Click(); });
    connect(CommandSS, &QPushButton::clicked, this, [this] { CommandSS_Click(); });
    connect(CommandFH, &QPushButton::clicked, this, [this] { CommandFH_Click(); });
    connect(CheckAutoR, &VbCheckBox::valueChanged, this, [this] { CheckAutoR_Click(); });
    connect(CheckCheck, &VbCheckBox::valueChanged, this, [this] { CheckCheck_Click(); });
    connect(TimerAutoR, &QTimer::timeout, this, [this] { TimerAutoR_Timer(); });
    connect(ListCM, &QListWidget::itemDoubleClicked, this, [this] { ListCM_DblClick(); });
    connect(VScroll1, &QScrollBar::valueChanged, this, [this] { VScroll1_Change(); });
    TextSS->installEventFilter(this);
    PictureBAN->installEventFilter(this);

    for (int i = 0; i < CellCount; ++i) {
        ShowP *c = ShowP1[i];
        // The cell index is captured, so each cell's signals reach the handlers with its own
        // position on the page.
        connect(c, &ShowP::ActureClick, this, [this, i] { ShowP1_ActureClick(i); });
        connect(c, &ShowP::SelAClick, this, [this, i] { ShowP1_SelAClick(i); });
        connect(c, &ShowP::EnterG, this, [this, i] { ShowP1_EnterG(i); });
        connect(c, &ShowP::MyTextXChange1, this, [this, i] { ShowP1_MyTextXChange1(i); });
        connect(c, &ShowP::MyTextXChange2, this, [this, i] { ShowP1_MyTextXChange2(i); });
    }
}

// ---------------------------------------------------------------- start-up, activation, shut-down

void Form1::Form_Load()
{
    int argc = 0;
    QStringList argv;
    // The arguments are fetched here and handed to the overload, which is the form the start-up
    // path uses.
    CommandModule::GetCommandArgs(argc, argv);
    Form_Load(argv);
}

void Form1::Form_Load(const QStringList &argv)
{
    // 1. Caption setting (read again with the other settings below; the caption comes from W3).
    // 2.-3. Connection settings and the database object; an unusable store fails quietly.
    {
        // The quiet prompter lives only in this block, so messages are dropped during the settings
        // load and the database object creation, and nowhere after. Exceptions from either step
        // are swallowed, so start-up goes on with whatever settings were left.
        const QuietPrompter quiet;
        try {
            ConnectionSettings::LoadConnectionSettings();
        } catch (...) {
        }
        try {
            SJK_Module::createSJKObj(ConnectionSettings::FTPSQLValues);
        } catch (...) {
        }
    }
    // 4.
    m_ctx.ws.DataFileName = QStringLiteral("Photodata.qbz");
    m_ctx.ws.Pics = PicLists::freshList();
    // 5.
    setUploadEnabled(false);
    // 6., 9. Grid and thumbnail sizes, and the caption.
    PicDataModule::TwipsPerPixel = GetPXTWIPBili();
    const StartupSettings::Values v =
        StartupSettings::read(PicDataModule::TwipsPerPixel, [](const QString &section, const QString &key) {
            return platform::GetSetting(section, key);
        });
    ModuleXieZi::ThumbCaption = v.ThumbCaption;
    m_ctx.win.HanNum = v.HanNum;
    m_ctx.win.LieNum = v.LieNum;
    m_ctx.win.PageSize = v.PageSize;
    PicDataModule::ThumbW = v.ThumbW;
    PicDataModule::ThumbH = v.ThumbH;
    // 7.
    RegisterDataFileType();
    // 8.
    m_ctx.win.FormReady = false;
    m_ctx.win.CurPage = 1;
    // 10. Ctrl held at start offers to create the library tables.
    const Qt::KeyboardModifiers mods =
        m_queryModifiers ? m_queryModifiers() : QGuiApplication::queryKeyboardModifiers();
    if (mods & Qt::ControlModifier) {
        if (platform::prompter().askOkCancel(QStringLiteral("是否尝试创建数据表?"), Title,
                                             platform::Prompter::Icon::None)) {
            const SJK *db = SJK_Module::SJKObj.get();
            // The tables are only attempted when a database object exists and all five of its
            // connection values are filled in.
            if (db && !db->IP或域名.isEmpty() && !db->数据库端口号.isEmpty() && !db->数据库用户名.isEmpty()
                && !db->数据库密码.isEmpty() && !db->数据库名称.isEmpty()) {
                try {
                    SJK_Module::CreateAllTables();
                } catch (...) {
                }
            }
        }
    }
    // 11. One argument opens a folder or a picture-data file: a protected data file here, so that
    // its password is asked for before the window shows; anything else once the window is shown.
    std::optional<QString> path = StartupSettings::commandLinePath(argv);
    // A protected data file is opened before show, so its password prompt comes first. path is
    // reset so the same file is not opened a second time below.
    if (path && OpenCommands::OpensProtectedFile(m_ctx.ws, *path)) {
        OpenPath(*path);
        path.reset();
    }
    // 12. Shown centred; the first resize lays the grid out and fills the page.
    m_ctx.win.FormReady = true;
    if (const QScreen *s = screen()) {
        const QRect avail = s->availableGeometry();
        move(avail.center() - QPoint(width() / 2, height() / 2));
    }
    show();
    // The window is on the screen before the path opens: an import shows its progress bar and
    // caption.
    if (path) {
        waitUntilOnScreen();
        OpenPath(*path);
    }
    // 13. Wheel paging runs from the application event filter.
}

void Form1::waitUntilOnScreen()
{
    // The loop waits between its polls, which sends the requests; it ends one poll after the
    // window is exposed, so that the first drawing has been sent too.
    QEventLoop loop;
    QElapsedTimer waited;
    waited.start();
    bool exposed = false;
    QTimer poll;
    poll.setInterval(5);
    // The first tick after exposure only sets exposed, and the next tick ends the loop. With
    // exposure seen at the third 5 ms tick, the loop quits at the fourth, about 20 ms in. The wait
    // never runs longer than about one second, even if the window is never exposed.
    connect(&poll, &QTimer::timeout, &loop, [&] {
        if (exposed || waited.elapsed() > 1000)
            loop.quit();
        exposed = windowHandle() && windowHandle()->isExposed();
    });
    poll.start();
    loop.exec();
}

void Form1::RegisterDataFileType() { DataFileType::RegisterDataFileType(); }

void Form1::Form_Activate()
{
    WindowState &w = m_ctx.win;
    // The records are loaded with the password only after a password was entered for a protected
    // file; the password is cleared below in every case, so it is used once.
    if (!w.EnteredPassword.isEmpty() && !w.FilePassword.isEmpty()) {
        SaveSZModule::LoadPicData(m_ctx.ws, w.EnteredPassword);
        refreshList();
    }
    if (w.GridLayoutChanged) {
        w.CurPage = 1;
        {
            // The page bar follows, so it shows the page the grid shows.
            const QSignalBlocker block(VScroll1);
            VScroll1->setValue(1);
        }
        refreshList();
        w.GridLayoutChanged = false;
    }
    w.EnteredPassword.clear();
    // The name-list panel is only refilled while it is visible; a hidden panel keeps its old
    // lines.
    if (w.PicNameListChanged && FrameCM->isVisible())
        refillNameListPanel();
    w.ModKeyState = 0;
}

void Form1::refillNameListPanel()
{
    ListCM->clear();
    if (!m_ctx.ws.Pics.isEmpty())
        ListCM->addItems(SearchCommands::NameListPanelLines(m_ctx.ws));
}

void Form1::onFocusWindowChanged(QWindow *window)
{
    // When focus moves to another application the window is null, so coming back from it does not
    // run Form_Activate. Only a return from another window of this program counts.
    if (!window)
        return; // the focus left the program, or passes through no window between two
    if (window != windowHandle()) {
        m_otherWindowHadFocus = true;
        return;
    }
    // Form_Activate runs on the first focus and on each return from another window of this
    // program, for example after a modal dialog closes.
    if (!m_activatedOnce || m_otherWindowHadFocus) {
        m_activatedOnce = true;
        m_otherWindowHadFocus = false;
        Form_Activate();
    }
}

bool Form1::Form_Unload()
{
    // True means the close is refused. With unsaved data, Yes to the question keeps the window
    // open, and No ends the program without saving.
    if (m_ctx.ws.DataChanged) {
        if (platform::prompter().askYesNo(QStringLiteral("还没有保存,是否取消关闭?"), Title,
                                          platform::Prompter::Icon::None))
            return true;
        platform::endProgram(0);
        return false;
    }
    m_ctx.win.FormReady = false;
    m_ctx.win.Closing = true;
    platform::endProgram(0);
    return false;
}

void Form1::closeEvent(QCloseEvent *event)
{
    if (Form_Unload())
        event->ignore();
    else
        event->accept();
}

void Form1::MnFileExit_Click()
{
    if (platform::prompter().askOkCancel(QStringLiteral("是否退出软件?"), Title, platform::Prompter::Icon::None))
        platform::endProgram(0);
}

// ---------------------------------------------------------------- layout and paging

void Form1::resizeEvent(QResizeEvent *event)
{
    QMainWindow::resizeEvent(event);
    Form_Resize();
}

void Form1::Form_Resize()
{
    const double tpp = PicDataModule::TwipsPerPixel;
    // extra is the frame beyond the client area. When the window system reports none, the fixed
    // defaults are used.
    QSize extra = frameGeometry().size() - size();
    if (extra.width() <= 0 && extra.height() <= 0)
        extra = QSize(DefaultFrameExtraW, DefaultFrameExtraH);
    // W and H are the outer window size in twips. For a 1076 x 660 client with the default 8 x 31
    // frame at 15 twips per pixel, W = 1084 * 15 = 16260 and H = 691 * 15 = 10365.
    const double W = (width() + extra.width()) * tpp;
    const double H = (height() + extra.height()) * tpp;
    const GridLayout::WindowLayout l = GridLayout::resizeLayout(W, H, !FrameCM->isHidden());
    auto apply = [tpp](QWidget *w, const TwipRect &r) {
        // A rectangle with a negative width or height leaves that control where it was.
        if (r.width >= 0 && r.height >= 0)
            w->setGeometry(toPixelRect(r, tpp));
    };
    apply(PictureBAN, l.PictureBAN);
    apply(FrameCM, l.FrameCM);
    apply(ListCM, l.ListCM);
    // LayoutGrid reads PictureBAN's size, so it must run after PictureBAN has been placed.
    LayoutGrid();
    apply(VScroll1, l.VScroll1);
    // While FormReady is false, for example during construction and Form_Load, resizes only lay
    // the grid out and do not page.
    if (m_ctx.win.FormReady)
        refreshList();
    apply(JDTiao1, l.JDTiao1);
}

void Form1::LayoutGrid()
{
    const double tpp = PicDataModule::TwipsPerPixel;
    const WindowState &w = m_ctx.win;
    const QVector<TwipRect> cells = GridLayout::gridCells(PictureBAN->width() * tpp, PictureBAN->height() * tpp,
                                                          w.HanNum, w.LieNum, qMin(w.PageSize, CellCount), tpp);
    for (int i = 0; i < cells.size(); ++i)
        ShowP1[i]->setGeometry(toPixelRect(cells.at(i), tpp));
}

QString Form1::pagingCaption() const
{
    const WindowState &w = m_ctx.win;
    return Paging::pagingCaption(m_ctx.ws.DataFileName, PicLists::upperBound(m_ctx.ws.Pics) + 1, w.PageCount,
                                 w.CurPage, w.HanNum, w.LieNum, w.PageSize);
}

qint32 Form1::UpdatePaging(qint32 total, qint32 perPage)
{
    LayoutGrid();
    const auto pages = Paging::pageCount(total, perPage);
    // When pageCount gives no value, the scroll bar, the page count and the shown cells are all
    // left as they were.
    if (!pages)
        return 0;
    VScroll1->setMaximum(qMax(*pages, 1));
    m_ctx.win.PageCount = *pages;
    setCaption(pagingCaption());
    ShowPage();
    return *pages;
}

void Form1::VScroll1_Change()
{
    // The caption and the cells follow the bar's value; code that sets the value without a page
    // change blocks the bar's signals, as Form_Activate does.
    m_ctx.win.CurPage = VScroll1->value();
    setCaption(pagingCaption());
    ShowPage();
}

void Form1::clearThumbCache() { m_thumbCache.clear(); }

void Form1::ShowPage()
{
    WindowState &w = m_ctx.win;
    // GridReady is false while the cells are being refilled.
    w.GridReady = false;
    const QVector<Paging::CellFill> fill = Paging::pageFill(m_ctx.ws.Pics, w.CurPage, qMin(w.PageSize, CellCount));
    std::array<bool, CellCount> shown {};
    for (const Paging::CellFill &f : fill)
        shown[f.cell] = true;
    PictureBAN->setUpdatesEnabled(false);
    // Cells that stay shown are not hidden in between, so the focus stays where the operator typed.
    for (int i = 0; i < CellCount; ++i) {
        if (!shown[i])
            ShowP1[i]->hide();
        ShowP1[i]->ClsPic();
    }
    // The thumbnails of the page not fitted recently are decoded and fitted in parallel, then
    // every cell is shown in order.
    struct Job
    {
        QByteArray thumb;
        QSize box;
        QByteArray key;
        QImage rendered;
    };
    // jobs is sized once and never grows, so the pointers in missing stay valid for the whole
    // parallel run.
    std::vector<Job> jobs(std::size_t(fill.size()));
    std::vector<Job *> missing;
    for (int k = 0; k < fill.size(); ++k) {
        Job &j = jobs[std::size_t(k)];
        j.thumb = m_ctx.ws.Pics.at(fill.at(k).record).Thumb;
        j.box = ShowP1[fill.at(k).cell]->pictureBoxSize();
        j.key = thumbCacheKey(j.thumb, j.box);
        if (const QImage *cached = m_thumbCache.object(j.key))
            j.rendered = *cached;
        else
            missing.push_back(&j);
    }
    // blockingMap returns only when every missing thumbnail has been fitted, so the cache inserts
    // and the cells below see finished images.
    QtConcurrent::blockingMap(missing, [](Job *j) { j->rendered = ShowP::renderThumb(j->thumb, j->box); });
    for (const Job *j : missing)
        m_thumbCache.insert(j->key, new QImage(j->rendered), int(j->rendered.sizeInBytes() / 1024) + 1);
    for (int k = 0; k < fill.size(); ++k) {
        qint32 idx = fill.at(k).record;
        ShowP1[fill.at(k).cell]->ShowPic(idx, &jobs[std::size_t(k)].rendered);
        ShowP1[fill.at(k).cell]->show();
    }
    PictureBAN->setUpdatesEnabled(true);
    w.GridReady = true;
}

// ---------------------------------------------------------------- cell events and keys

void Form1::ShowP1_ActureClick(int index)
{
    // The record index is worked out from the current page, the page size and the cell's position
    // on the page.
    CellEvents::ActureClick(m_ctx, Paging::recordIndex(m_ctx.win.CurPage, m_ctx.win.PageSize, index),
                            ShowP1[index]->MyActure);
}

void Form1::ShowP1_SelAClick(int index)
{
    CellEvents::SelAClick(m_ctx, Paging::recordIndex(m_ctx.win.CurPage, m_ctx.win.PageSize, index),
                          ShowP1[index]->SelActure);
}

void Form1::ShowP1_EnterG(int index)
{
    const ShowP *c = ShowP1[index];
    CellEvents::EnterG(m_ctx, c->LeiMstrIndex, c->TextXStr1, c->TextXStr2);
}

void Form1::ShowP1_MyTextXChange1(int index)
{
    CellEvents::MyTextXChange1(m_ctx, Paging::recordIndex(m_ctx.win.CurPage, m_ctx.win.PageSize, index),
                               ShowP1[index]->TextXStr1);
}

void Form1::ShowP1_MyTextXChange2(int index)
{
    CellEvents::MyTextXChange2(m_ctx, Paging::recordIndex(m_ctx.win.CurPage, m_ctx.win.PageSize, index),
                               ShowP1[index]->TextXStr2);
}

void Form1::Form_KeyDown(int keyCode, int shift)
{
    WindowState &w = m_ctx.win;
    w.ModKeyState = CellEvents::modKeyStateFor(shift, w.ModKeyState);
    // Shift value 2 is Ctrl, so Ctrl+F moves the focus to the search box. Value 1 is Shift, so
    // Shift+Delete deletes the selected records unless a long run is busy.
    if (shift == 2 && keyCode == Qt::Key_F) {
        TextSS->setFocus();
        w.ModKeyState = 0;
    }
    if (shift == 1 && keyCode == Qt::Key_Delete) {
        if (!m_ctx.guard.busy())
            DeleteSelectedRecords();
        w.ModKeyState = 0;
    }
}

void Form1::Form_KeyUp(int, int) { m_ctx.win.ModKeyState = 0; }

void Form1::TextSS_KeyDown(int keyCode, int)
{
    // While the guard is busy, Enter and Escape in the search box do nothing.
    if (m_ctx.guard.busy())
        return;
    if (keyCode == Qt::Key_Return || keyCode == Qt::Key_Enter)
        CommandSS_Click();
    else if (keyCode == Qt::Key_Escape)
        CommandFH_Click();
}

void Form1::wheelPage(int angleDeltaY)
{
    const int v = VScroll1->value();
    // A negative delta, a turn toward the user, shows the next page, and a positive delta shows
    // the previous one. At either end of the range nothing happens.
    if (angleDeltaY < 0 && v < VScroll1->maximum())
        VScroll1->setValue(v + 1);
    else if (angleDeltaY > 0 && v > VScroll1->minimum())
        VScroll1->setValue(v - 1);
}

bool Form1::filterKey(QObject *watched, QEvent *event)
{
    auto *ke = static_cast<QKeyEvent *>(event);
    // Each key is seen once, at its first receiver (the focus widget, or the window without one);
    // its propagation to the parents is not a second key.
    QObject *first = QGuiApplication::focusObject();
    // The application filter sees a key again at every parent it propagates to. Only the first
    // receiver is handled here, so one press is counted once.
    if (watched != (first ? first : static_cast<QObject *>(this)))
        return false;
    auto *w = qobject_cast<QWidget *>(watched);
    if (!w || w->window() != this)
        return false;
    if (event->type() == QEvent::KeyPress) {
        Form_KeyDown(ke->key(), pressMask(ke));
    } else if (!ke->isAutoRepeat()) {
        Form_KeyUp(ke->key(), CellEvents::shiftMask(ke->modifiers()));
    }
    if (watched == TextSS && event->type() == QEvent::KeyPress)
        TextSS_KeyDown(ke->key(), CellEvents::shiftMask(ke->modifiers()));
    // The filter always returns false, so every key still reaches its widget.
    return false;
}

bool Form1::filterWheel(QObject *watched, QEvent *event)
{
    auto *w = qobject_cast<QWidget *>(watched);
    if (!w || w->window() != this)
        return false;
    // Lists keep their own scrolling.
    for (QWidget *p = w; p && p != this; p = p->parentWidget())
        if (qobject_cast<QAbstractItemView *>(p))
            return false;
    const auto *we = static_cast<QWheelEvent *>(event);
    // A wheel event that follows the one before it by less than WheelBurstGapMs (by the window
    // system's clock) belongs to the same burst: a fast turn or a free-spinning wheel arrives as
    // many events, spread over several turns of the event loop, and turns one page.
    const quint64 t = we->timestamp();
    // A timestamp of 0 never counts as part of a burst. For example, events at 1000 and 1010 ms
    // are in one burst when WheelBurstGapMs is more than 10.
    const bool inBurst = t != 0 && m_lastWheelTime != 0 && t >= m_lastWheelTime
                         && t - m_lastWheelTime < quint64(WheelBurstGapMs);
    // The time is stored before the busy checks below, so a burst that starts during a busy run is
    // still tracked.
    m_lastWheelTime = t;
    // While a long run hands control to the dispatcher the wheel gets its default treatment.
    if (m_ctx.guard.busy() || m_pumpDepth > 0)
        return false;
    if (m_wheelStepTaken || inBurst)
        return true; // queued behind the step of this turn, or the rest of a burst: no page
    const int dy = we->angleDelta().y();
    if (dy == 0)
        return true; // a sideways turn or the end of a touchpad gesture
    m_wheelStepTaken = true;
    // The flag is cleared on the next turn of the event loop, so other events already queued in
    // this turn take no further page.
    QTimer::singleShot(0, this, [this] { m_wheelStepTaken = false; });
    wheelPage(dy);
    return true;
}

bool Form1::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
        return filterKey(watched, event);
    case QEvent::Wheel:
        return filterWheel(watched, event);
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
        // A right click on the name-list panel does not choose a line: it removes the one chosen.
        return watched == ListCM->viewport() && static_cast<QMouseEvent *>(event)->button() == Qt::RightButton;
    case QEvent::MouseButtonRelease:
        if (watched == ListCM->viewport()) {
            auto *me = static_cast<QMouseEvent *>(event);
            ListCM_MouseUp(me->button(), CellEvents::shiftMask(me->modifiers()));
        }
        return false;
    case QEvent::DragEnter:
    case QEvent::DragMove:
        if (watched == PictureBAN) {
            auto *de = static_cast<QDropEvent *>(event);
            // A drag over the grid area is accepted only when it carries local files. Returning
            // true keeps the drag from reaching the cells.
            if (!localPaths(de->mimeData()).isEmpty())
                de->acceptProposedAction();
            return true;
        }
        return false;
    case QEvent::Drop:
        if (watched == PictureBAN) {
            auto *de = static_cast<QDropEvent *>(event);
            const QStringList paths = localPaths(de->mimeData());
            // The drop is accepted even with no local paths, and the grid area handler runs only
            // when paths exist.
            de->acceptProposedAction();
            if (!paths.isEmpty())
                PictureBAN_OLEDragDrop(paths);
            return true;
        }
        return false;
    default:
        return false;
    }
}

void Form1::dragEnterEvent(QDragEnterEvent *event)
{
    if (!localPaths(event->mimeData()).isEmpty())
        event->acceptProposedAction();
}

void Form1::dropEvent(QDropEvent *event)
{
    const QStringList paths = localPaths(event->mimeData());
    event->acceptProposedAction();
    if (!paths.isEmpty())
        Form_OLEDragDrop(paths);
}

void Form1::onBusyChanged(bool busy)
{
    // The listed menus and buttons are disabled while a long run holds the guard. MnSheZhiFTPSQL,
    // MnSheZhiDQFTPSQLADD, ShowHNamcLB, MnSheZhiPicHL and MnHelpAbout are not in the list and stay
    // as they are.
    const bool on = !busy;
    for (QAction *a : {MnFileOpen, MnFileUData, MnFileDuQi, MnFileSaveData, MnFileSaveDataAs, MnFileDelData,
                       MnSheZhiMM, MnSheZhiPicName, MnOutSaveXiaoO, MnOutSaveXiaoN, MnZhiXEnter, MnZhiXHuanY})
        a->setEnabled(on);
    // The thumbnail-size dialog changes the box the import's workers and the rebuild read: it
    // waits for those runs; the upload does not read the box.
    const bool boxFree = !m_ctx.guard.readsThumbnailBox();
    NmFileSZ->setEnabled(boxFree);
    // Upload needs both the permission from setUploadEnabled and a free guard. m_uploadAllowed
    // keeps the permission across busy runs, so it comes back when the run ends.
    MnDataSanChan->setEnabled(on && m_uploadAllowed);
    for (QPushButton *b : {Command1, Command2, CommandSS, CommandFH})
        b->setEnabled(on);
    ListCM->setEnabled(on);
    for (ShowP *c : ShowP1)
        c->setEditable(on);
    if (Dialog *d = Dialog::instance())
        d->OKButton->setEnabled(boxFree);
}

// ---------------------------------------------------------------- WindowInterface

void Form1::setStatus(const QString &text) { LabelShow->setText(text); }
QString Form1::status() const { return LabelShow->text(); }
void Form1::setCaption(const QString &text) { setWindowTitle(text); }

void Form1::ShowJDT(qint32 maxI, qint32 danQianI)
{
    // While the progress bar is updated, m_pumpDepth is above zero, so filterWheel lets wheel
    // events pass without turning a page.
    ++m_pumpDepth;
    JDTiao1->ShowJDT(maxI, danQianI);
    --m_pumpDepth;
}

// The record count is the list's upper bound plus one.
void Form1::refreshList() { UpdatePaging(PicLists::upperBound(m_ctx.ws.Pics) + 1, m_ctx.win.PageSize); }

void Form1::setClipboardText(const QString &text)
{
    QClipboard *cb = QGuiApplication::clipboard();
    // The clipboard is cleared first, in the same way as Command2 of the connection-settings
    // dialog.
    cb->clear();
    cb->setText(text);
}

QString Form1::clipboardText() const { return QGuiApplication::clipboard()->text(); }

bool Form1::openWithDesktop(const QString &path) { return QDesktopServices::openUrl(QUrl::fromLocalFile(path)); }

int Form1::autoReadState() const { return CheckAutoR->value(); }
void Form1::setAutoReadState(int state) { CheckAutoR->setValue(state); }
void Form1::setAutoLabel(const QString &text) { LabelAuto->setText(text); }

void Form1::setUploadEnabled(bool enabled)
{
    m_uploadAllowed = enabled;
    // Upload is only enabled when it is allowed and no long run holds the guard.
    MnDataSanChan->setEnabled(enabled && !m_ctx.guard.busy());
}
