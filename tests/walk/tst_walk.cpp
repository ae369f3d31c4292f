// The user's walk: the real main window, set up as the program sets it up, on a real X server
// (Xvfb, started here), driven as an operator drives it: clicks and keys on the cells, the menus
// and their shortcuts, the wheel and the page bar, and the real modal dialogs and message boxes,
// answered as they come up. The walk goes through the whole program once, in order: the connection
// settings, the table creation at a start with Ctrl held, the import of a folder of JPEG, TIFF and
// PSD files, paging, naming (typed, suggested, from the name-list panel, copied with Enter), the
// search, saving, renaming the originals and the undo, both exports, the data-file password,
// the login and the upload to the loopback PostgreSQL and FTP servers, and the ways to close.
// After each step it checks the files on disk, the library's rows and the uploads.
//
// The steps share one workspace and run in the order declared; each one starts from where the
// one before left off. TAV_WALK_SHOTS, when set, names a folder that receives screenshots of the
// main window and of the picture-name list dialog.
#include "../imaging/psdwriter.h"
#include "../library/ftpserver.h"
#include "../library/pgfixture.h"
#include "../library/sjkfixture.h"
#include "../window/typing.h"

#include "library/connectionsettings.h"
#include "window/dialogsjsz.h"
#include "library/sjkmodule.h"
#include "platform/program.h"
#include "platform/prompter.h"
#include "platform/settingsstore.h"
#include "records/picdatafile.h"
#include "window/form1.h"
#include "window/qtprompter.h"
#include "window/showp.h"
#include "window/vbcheckbox.h"

#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QCompleter>
#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QGroupBox>
#include <QImageReader>
#include <QImageWriter>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QRandomGenerator>
#include <QScreen>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTimer>
#include <QWheelEvent>
#include <QtTest>

#include <cstdio>
#include <functional>
#include <memory>

using SJK_Module::SJKObj;

namespace {

// ---------------------------------------------------------------- the X server

// Xvfb on a display number of its own choosing (written to its standard output), without TCP. It
// ends by itself when its last client goes (-terminate), so a crashed test leaves no server behind.
class XServer
{
public:
    bool start(QString &error)
    {
        m_process.setProgram(QStringLiteral("Xvfb"));
        m_process.setArguments({QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                                QStringLiteral("0"), QStringLiteral("1600x1000x24"), QStringLiteral("-nolisten"),
                                QStringLiteral("tcp"), QStringLiteral("-terminate")});
        m_process.setStandardErrorFile(QProcess::nullDevice());
        m_process.start();
        if (!m_process.waitForStarted(10000)) {
            error = QStringLiteral("Xvfb does not start: ") + m_process.errorString();
            return false;
        }
        QByteArray out;
        while (!out.contains('\n') && m_process.waitForReadyRead(20000))
            out += m_process.readAllStandardOutput();
        bool ok = false;
        const int number = out.trimmed().toInt(&ok);
        if (!ok) {
            error = QStringLiteral("Xvfb gave no display number");
            stop();
            return false;
        }
        m_display = QStringLiteral(":%1").arg(number);
        return true;
    }
    void stop()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        m_process.terminate();
        if (!m_process.waitForFinished(5000)) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }
    QString display() const { return m_display; }

private:
    QProcess m_process;
    QString m_display;
};

// ---------------------------------------------------------------- the modal dialogs

// Answers the modal dialogs and message boxes in the order they are expected, as an operator
// would: a timer looks at the active modal widget; each new one (shown and exposed on the X
// server) is checked against the next expectation and acted on from the event loop. Anything
// unexpected is noted and closed, so the walk never hangs on it.
class ModalWatcher : public QObject
{
public:
    struct Expectation
    {
        QString what;
        std::function<bool(QWidget *)> matches;
        std::function<void(QWidget *)> act;
    };

    ModalWatcher()
    {
        m_clock.start();
        connect(&m_poll, &QTimer::timeout, this, &ModalWatcher::poll);
        m_poll.start(15);
    }

    void expect(const QString &what, std::function<bool(QWidget *)> matches, std::function<void(QWidget *)> act)
    {
        m_queue.append({what, std::move(matches), std::move(act)});
    }
    // A message box with exactly this text, answered with the button of this standard role.
    void expectBox(const QString &text, QMessageBox::StandardButton answer)
    {
        expect(QStringLiteral("message \"%1\"").arg(text),
               [text](QWidget *w) {
                   auto *box = qobject_cast<QMessageBox *>(w);
                   return box && box->text() == text;
               },
               [answer](QWidget *w) {
                   auto *box = static_cast<QMessageBox *>(w);
                   if (QAbstractButton *b = box->button(answer))
                       QTest::mouseClick(b, Qt::LeftButton);
               });
    }
    // A dialog of type T with this window title.
    template<typename T>
    void expectDialog(const QString &title, std::function<void(T *)> act)
    {
        expect(QStringLiteral("dialog \"%1\"").arg(title),
               [title](QWidget *w) { return qobject_cast<T *>(w) && w->windowTitle() == title; },
               [act](QWidget *w) { act(static_cast<T *>(w)); });
    }

    // A new step: nothing expected, nothing noted.
    void reset()
    {
        m_queue.clear();
        m_errors.clear();
        m_seen.clear();
    }
    // Every expectation met and acted on.
    bool done() const { return m_queue.isEmpty() && m_pending == 0; }
    QString report() const
    {
        QStringList lines;
        for (const Expectation &e : m_queue)
            lines << QStringLiteral("still expected: ") + e.what;
        lines << m_errors;
        return lines.join(QLatin1Char('\n'));
    }
    QStringList errors() const { return m_errors; }
    // What each modal widget showed, in order (a box's text, a dialog's title).
    QStringList seen() const { return m_seen; }
    void clearSeen() { m_seen.clear(); }

private:
    static QString describe(QWidget *w)
    {
        if (auto *box = qobject_cast<QMessageBox *>(w))
            return box->text();
        return w->windowTitle();
    }

    void poll()
    {
        QWidget *w = QApplication::activeModalWidget();
        if (!w || !w->isVisible())
            return;
        if (w->property("walkSeen").toBool()) {
            // Answered but still open (an answer that found no button, a failed check inside
            // it): closed after a while, so that the step fails instead of waiting for good.
            if (m_clock.elapsed() - w->property("walkShownAt").toLongLong() > 15000 && !w->property("walkClosed").toBool()) {
                w->setProperty("walkClosed", true);
                m_errors << QStringLiteral("\"%1\" stayed open after its answer").arg(describe(w));
                if (auto *d = qobject_cast<QDialog *>(w))
                    d->reject();
            }
            return;
        }
        // Acted on once the X server shows it and gave it the focus, as the operator sees it (or
        // after a while without, so that nothing waits for good).
        if (!w->property("walkShownAt").isValid())
            w->setProperty("walkShownAt", m_clock.elapsed());
        const bool ready = w->windowHandle() && w->windowHandle()->isExposed() && w->isActiveWindow();
        if (!ready && m_clock.elapsed() - w->property("walkShownAt").toLongLong() < 3000)
            return;
        w->setProperty("walkSeen", true);
        m_seen << describe(w);
        QPointer<QWidget> guarded(w);
        if (m_queue.isEmpty() || !m_queue.first().matches(w)) {
            m_errors << QStringLiteral("unexpected modal \"%1\"%2")
                            .arg(describe(w),
                                 m_queue.isEmpty() ? QString() : QStringLiteral(" instead of ") + m_queue.first().what);
            QTimer::singleShot(0, this, [guarded] {
                if (auto *d = qobject_cast<QDialog *>(guarded.data()))
                    d->reject();
            });
            return;
        }
        const Expectation e = m_queue.takeFirst();
        ++m_pending;
        // Acted on from the event loop, not from this timer: an action that opens a modal of
        // its own must leave this timer free to see it.
        QTimer::singleShot(0, this, [this, guarded, act = e.act, what = e.what] {
            if (guarded)
                act(guarded);
            else
                m_errors << what + QStringLiteral(" closed before it was answered");
            --m_pending;
        });
    }

    QTimer m_poll;
    QElapsedTimer m_clock;
    QList<Expectation> m_queue;
    QStringList m_errors;
    QStringList m_seen;
    int m_pending = 0;
};

// ---------------------------------------------------------------- the pictures

// A dish on a plate on a table, in a colour of its own.
QImage dishPicture(QSize size, const QColor &food, int seed)
{
    QImage img(size, QImage::Format_RGB32);
    QRandomGenerator rng(quint32(seed) * 7919u + 17u);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillRect(img.rect(), QColor(88 + seed % 5 * 6, 70, 52));
    const QRectF plate = QRectF(img.rect()).adjusted(size.width() * 0.14, size.height() * 0.08,
                                                     -size.width() * 0.14, -size.height() * 0.08);
    p.setPen(QPen(QColor(210, 205, 195), 3));
    p.setBrush(QColor(246, 244, 236));
    p.drawEllipse(plate);
    p.setPen(Qt::NoPen);
    const QPointF c = plate.center();
    const double r = plate.height() * 0.22;
    for (int k = 0; k < 9; ++k) {
        const QColor shade = food.lighter(85 + int(rng.bounded(40)));
        p.setBrush(shade);
        const QPointF at(c.x() + (rng.bounded(2.0) - 1.0) * r * 1.2, c.y() + (rng.bounded(2.0) - 1.0) * r * 0.8);
        p.drawEllipse(at, r * (0.55 + rng.bounded(0.4)), r * (0.45 + rng.bounded(0.35)));
    }
    p.setBrush(QColor(60, 150, 60));
    for (int k = 0; k < 14; ++k)
        p.drawEllipse(QPointF(c.x() + (rng.bounded(2.0) - 1.0) * r * 1.5, c.y() + (rng.bounded(2.0) - 1.0) * r),
                      size.width() * 0.008, size.width() * 0.005);
    return img;
}

bool writePsd(const QString &path, const QImage &img)
{
    PsdFile f;
    f.columns = quint32(img.width());
    f.rows = quint32(img.height());
    f.compression = 0;
    QByteArray planes[3];
    for (QByteArray &plane : planes)
        plane.reserve(qsizetype(img.width()) * img.height());
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) {
            const QRgb px = img.pixel(x, y);
            planes[0].append(char(qRed(px)));
            planes[1].append(char(qGreen(px)));
            planes[2].append(char(qBlue(px)));
        }
    for (const QByteArray &plane : planes)
        f.data.append(plane);
    return f.write(path);
}

QByteArray fileBytes(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QString md5Hex(const QByteArray &bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex().toUpper());
}

// The files directly in folder (no hidden ones, no folders), sorted.
QStringList filesIn(const QString &folder)
{
    return QDir(folder).entryList(QDir::Files, QDir::Name);
}

bool isJpeg(const QString &path)
{
    QImageReader reader(path);
    reader.setDecideFormatFromContent(true);
    return reader.format() == "jpeg" && !reader.read().isNull();
}

// ---------------------------------------------------------------- the operator's hands

// Where the keyboard's keys go: the focus widget, or the active window without one.
QWidget *keyTarget()
{
    if (QWidget *w = QApplication::focusWidget())
        return w;
    return QApplication::activeWindow();
}

// The operator clicks into a box; with replace, Ctrl+A first so typing replaces what it holds.
void clickInto(QLineEdit *box)
{
    QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(box->width() - 4, box->height() / 2));
    QTRY_VERIFY(box->hasFocus());
}

void typeInto(QLineEdit *box, const QString &text, bool replace = false)
{
    clickInto(box);
    if (QTest::currentTestFailed())
        return;
    if (replace)
        QTest::keyClick(box, Qt::Key_A, Qt::ControlModifier);
    typeText(box, text);
    QCOMPARE(box->text(), text);
}

// A mouse click on a cell's picture with Shift or Ctrl held on the keyboard for it.
void clickPicture(ShowP *cell, Qt::Key held = Qt::Key_unknown)
{
    QVERIFY(cell);
    const Qt::KeyboardModifiers mods = held == Qt::Key_Control ? Qt::ControlModifier
        : held == Qt::Key_Shift                                ? Qt::ShiftModifier
                                                               : Qt::NoModifier;
    if (held != Qt::Key_unknown)
        QTest::keyPress(keyTarget(), held);
    QTest::mouseClick(cell->Picture1, Qt::LeftButton, mods, cell->Picture1->rect().center());
    if (held != Qt::Key_unknown)
        QTest::keyRelease(keyTarget(), held);
}

// A double click as the mouse makes it: press, release, the second press (a double click), release.
void doubleClick(QWidget *w, QPoint at)
{
    QTest::mouseClick(w, Qt::LeftButton, {}, at);
    QTest::mouseDClick(w, Qt::LeftButton, {}, at);
    QTest::mouseRelease(w, Qt::LeftButton, {}, at);
}

// One notch of the wheel over a widget of the window, at the window system's time stamp of the
// walk's own clock. The operator's notches come a second apart; a burst (a fast turn) comes as
// notches `apart` milliseconds apart, and turns one page.
quint64 g_wheelClock = 1000000;
void sendWheel(QWidget *window, QWidget *over, int angleY, quint64 apart = 1000)
{
    QTest::qWait(10);
    g_wheelClock += apart;
    const QPointF local = over->mapTo(window, over->rect().center());
    QWheelEvent ev(local, window->mapToGlobal(local), QPoint(), QPoint(0, angleY), Qt::NoButton, Qt::NoModifier,
                   Qt::NoScrollPhase, false);
    ev.setTimestamp(g_wheelClock);
    QApplication::sendEvent(window, &ev);
}

// Types a folder's path into the folder picker and takes it.
void pickFolder(QFileDialog *d, const QString &folder)
{
    auto *edit = d->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
    if (!edit) {
        d->reject();
        return;
    }
    edit->setFocus();
    edit->clear();
    QTest::keyClicks(edit, folder);
    if (edit->completer() && edit->completer()->popup())
        edit->completer()->popup()->hide();
    QTest::keyClick(edit, Qt::Key_Return);
}

void saveShot(const QString &name, const QWidget *frameOf)
{
    const QString folder = qEnvironmentVariable("TAV_WALK_SHOTS");
    if (folder.isEmpty())
        return;
    QTest::qWait(300); // the X server shows what was last painted
    QScreen *screen = QGuiApplication::primaryScreen();
    QPixmap shot = screen->grabWindow(0);
    if (frameOf)
        shot = shot.copy(frameOf->frameGeometry());
    QDir().mkpath(folder);
    if (!shot.save(folder + QLatin1Char('/') + name, "PNG"))
        qWarning("screenshot %s not written", qPrintable(name));
}

#define STEP(call)                                                                                            \
    do {                                                                                                      \
        call;                                                                                                 \
        if (QTest::currentTestFailed())                                                                       \
            return;                                                                                           \
    } while (0)

struct Naming
{
    QString newName;
    QString className;
};

} // namespace

class tst_Walk : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void init() { m_modals.reset(); }
    // No modal came up that the step did not expect.
    void cleanup() { QVERIFY2(m_modals.errors().isEmpty(), qPrintable(m_modals.report())); }

    void firstStartTakesTheConnectionSettings();
    void startWithCtrlCreatesTheTablesAndImports();
    void gridSizeAndPaging();
    void namingInTheCells();
    void searchAndReturn();
    void saveWithCtrlS();
    void renameTheOriginalsAndUndo();
    void exportBothWays();
    void passwordAndReopening();
    void loginAndUpload();
    void closing();

private:
    // A start of the program: the window, its prompter, Form_Load with the arguments; Ctrl held
    // on the X server's keyboard through the start when asked.
    void start(const QStringList &args, bool ctrlHeld = false);
    // The window ended as the program ends: the window is gone.
    void dropWindow();
    void waitUntilActive();
    void waitForModals();
    const PicList &pics() const { return m_form->ws().Pics; }
    QString fileAt(int idx) const { return pics().at(idx).FileName; }
    // The cell that shows record idx, after turning the wheel to its page.
    ShowP *show(int idx);
    ShowP *cellOf(int idx);
    void goToPage(int page);
    void expectPickFolder(const QString &folder);
    void checkCellsShowPage();
    // The data file as saved, read into a fresh workspace.
    PicList savedList(const QString &password = QString());

    QTemporaryDir m_tmp;
    QString m_photos, m_previews, m_originals, m_exportO, m_exportN;
    PgFixture m_pg;
    FtpServer m_ftp;
    ModalWatcher m_modals;
    std::unique_ptr<Form1> m_form;
    std::unique_ptr<QtPrompter> m_prompter;
    QList<int> m_ends;
    QMap<QString, QByteArray> m_originalBytes; // file name -> bytes as written
    // The names the walk gives, by position in the list (the folder's listing order).
    QList<Naming> m_naming;
    // The names on disk after the renaming, by position: "<class>/<name><extension>".
    QStringList m_renamedPaths;
    const QString m_password = QStringLiteral("Zhou#2026");
};

// ---------------------------------------------------------------- helpers

void tst_Walk::start(const QStringList &args, bool ctrlHeld)
{
    m_form = std::make_unique<Form1>();
    m_prompter = std::make_unique<QtPrompter>(m_form.get());
    platform::setPrompter(m_prompter.get());
    if (ctrlHeld)
        QCOMPARE(QProcess::execute(QStringLiteral("xdotool"), {QStringLiteral("keydown"), QStringLiteral("ctrl")}), 0);
    m_form->Form_Load(QStringList{QStringLiteral("Tavrinshel")} + args);
    if (ctrlHeld)
        QCOMPARE(QProcess::execute(QStringLiteral("xdotool"), {QStringLiteral("keyup"), QStringLiteral("ctrl")}), 0);
    QVERIFY(m_form->isVisible());
    STEP(waitUntilActive());
}

void tst_Walk::dropWindow()
{
    platform::setPrompter(nullptr);
    m_form.reset();
    m_prompter.reset();
}

// This X server runs no window manager: the test gives the main window the focus where a window
// manager would, when it is shown and when a dialog over it closes.
void tst_Walk::waitUntilActive()
{
    QVERIFY(QTest::qWaitForWindowExposed(m_form.get()));
    if (!m_form->isActiveWindow())
        m_form->activateWindow();
    QTRY_VERIFY(m_form->isActiveWindow());
}

void tst_Walk::waitForModals()
{
    QTRY_VERIFY2_WITH_TIMEOUT(m_modals.done(), qPrintable(m_modals.report()), 20000);
    QVERIFY2(m_modals.errors().isEmpty(), qPrintable(m_modals.report()));
    if (m_form && m_form->isVisible() && !QApplication::activeModalWidget())
        STEP(waitUntilActive());
}

ShowP *tst_Walk::cellOf(int idx)
{
    const WindowState &w = m_form->win();
    const int cell = idx - (w.CurPage - 1) * w.PageSize;
    if (idx < 0 || cell < 0 || cell >= w.PageSize)
        return nullptr;
    return m_form->ShowP1[cell];
}

ShowP *tst_Walk::show(int idx)
{
    goToPage(idx / m_form->win().PageSize + 1);
    ShowP *c = QTest::currentTestFailed() ? nullptr : cellOf(idx);
    if (!c)
        qWarning("record %d is not shown", idx);
    return c;
}

void tst_Walk::goToPage(int page)
{
    for (int guard = 0; guard < 10 && m_form->win().CurPage != page; ++guard) {
        const int before = m_form->win().CurPage;
        sendWheel(m_form.get(), m_form->PictureBAN, page > before ? -120 : 120);
        QTRY_VERIFY(m_form->win().CurPage != before);
    }
    QCOMPARE(m_form->win().CurPage, page);
    QCOMPARE(m_form->VScroll1->value(), page);
}

void tst_Walk::expectPickFolder(const QString &folder)
{
    m_modals.expect(QStringLiteral("folder picker for ") + folder,
                    [](QWidget *w) { return qobject_cast<QFileDialog *>(w) != nullptr; },
                    [folder](QWidget *w) { pickFolder(static_cast<QFileDialog *>(w), folder); });
}

// Every cell of the current page shows its record's names and thumbnail; the others are hidden.
void tst_Walk::checkCellsShowPage()
{
    const WindowState &w = m_form->win();
    for (int cell = 0; cell < Form1::CellCount; ++cell) {
        const int idx = (w.CurPage - 1) * w.PageSize + cell;
        const bool shown = cell < w.PageSize && idx < pics().size();
        QCOMPARE(m_form->ShowP1[cell]->isVisible(), shown);
        if (!shown)
            continue;
        const ShowP *c = m_form->ShowP1[cell];
        QCOMPARE(c->TextX[0]->text(), pics().at(idx).FileName);
        QCOMPARE(c->TextX[1]->text(), pics().at(idx).NewName);
        QCOMPARE(c->TextX[2]->text(), pics().at(idx).ClassName);
        // The thumbnail is drawn: the dish in the middle, not a white box.
        const QImage img = c->picture1Surface.Image();
        QVERIFY(!img.isNull());
        QVERIFY(img.pixel(img.width() / 2, img.height() / 2) != qRgb(255, 255, 255));
    }
    QCOMPARE(m_form->windowTitle(), m_form->pagingCaption());
}

PicList tst_Walk::savedList(const QString &password)
{
    WorkspaceState saved;
    saved.PicFolder = m_photos;
    saved.DataFileName = QStringLiteral("Photodata.qbz");
    QString pwd = password;
    SaveSZModule::LoadPicData(saved, pwd);
    return saved.Pics;
}

// ---------------------------------------------------------------- fixtures

void tst_Walk::initTestCase()
{
    QVERIFY(m_tmp.isValid());
    const QString root = m_tmp.path();
    QString error;
    QVERIFY2(m_pg.start(&error), qPrintable(error));
    QVERIFY2(m_ftp.start(), qPrintable(m_ftp.error()));
    QVERIFY(QDir().mkpath(m_ftp.root() + QStringLiteral("pics")));

    platform::setSettingsFolder(root + QStringLiteral("/config"));
    QVERIFY(QDir().mkpath(root + QStringLiteral("/program")));
    ConnectionSettings::setProgramFolder(root + QStringLiteral("/program/"));
    qputenv("XDG_DATA_HOME", (root + QStringLiteral("/share")).toUtf8());
    // The library speaks PostgreSQL here; every other setting comes through the window.
    platform::SaveSetting(QStringLiteral("FTPSQLSZ"), QStringLiteral("SQLDialect"), QStringLiteral("PostgreSQL"));
    platform::setEndProgramHook([this](int code) { m_ends << code; });

    m_photos = root + QStringLiteral("/photos/");
    m_previews = root + QStringLiteral("/library/previews/");
    m_originals = root + QStringLiteral("/library/originals/");
    m_exportO = root + QStringLiteral("/export-old-names");
    m_exportN = root + QStringLiteral("/export-new-names");
    for (const QString &f : {m_photos, m_previews, m_originals, m_exportO, m_exportN})
        QVERIFY(QDir().mkpath(f));

    // Thirteen pictures: JPEG and TIFF by Qt's writers, PSD byte by byte, some extensions in capitals.
    struct Pic
    {
        const char *name;
        QColor food;
    };
    const Pic files[] = {
        {"IMG_0101.JPG", QColor(200, 40, 30)},    {"IMG_0102.jpg", QColor(210, 120, 30)},
        {"IMG_0103.jpeg", QColor(220, 190, 40)},  {"IMG_0104.TIF", QColor(120, 170, 50)},
        {"IMG_0105.tif", QColor(160, 60, 20)},    {"IMG_0106.tiff", QColor(230, 150, 60)},
        {"IMG_0107.PSD", QColor(90, 140, 40)},    {"IMG_0108.psd", QColor(190, 80, 70)},
        {"IMG_0109.JPEG", QColor(240, 220, 170)}, {"IMG_0110.jpg", QColor(180, 30, 60)},
        {"IMG_0111.TIFF", QColor(235, 200, 90)},  {"IMG_0112.psd", QColor(130, 80, 40)},
        {"IMG_0113.jpg", QColor(250, 210, 60)},
    };
    int seed = 0;
    for (const Pic &p : files) {
        const QString name = QString::fromLatin1(p.name);
        const QString path = m_photos + name;
        const QImage img = dishPicture(QSize(480, 360), p.food, ++seed);
        const QString ext = name.section(QLatin1Char('.'), -1).toLower();
        bool ok = false;
        if (ext == QLatin1String("psd")) {
            ok = writePsd(path, img);
        } else {
            QImageWriter w(path, ext.startsWith(QLatin1String("tif")) ? "tiff" : "jpeg");
            w.setQuality(90);
            ok = w.write(img);
        }
        QVERIFY2(ok, qPrintable(path));
        m_originalBytes.insert(name, fileBytes(path));
    }

    // By position in the grid: three named in their cells, four from the name-list panel, one
    // typed with its class, four by the Enter copy, the last one takes no part.
    const auto n = [](const char *name, const char *cls) { return Naming{QString::fromUtf8(name), QString::fromUtf8(cls)}; };
    m_naming = {n("红烧肉", "热菜"),   n("锅包肉", "热菜"),   n("口水鸡", "凉菜"),   n("拍黄瓜", "凉菜"),
                n("Mapo Tofu", "热菜"), n("拍黄瓜", "凉菜"),   n("拍黄瓜", "凉菜"),   n("拍黄瓜", "凉菜"),
                n("扬州炒饭", "主食"), n("扬州炒饭", "主食"), n("扬州炒饭", "主食"), n("扬州炒饭", "主食"),
                n("蛋炒饭", "")};
}

void tst_Walk::cleanupTestCase()
{
    dropWindow();
    SJKObj.reset();
    platform::setEndProgramHook({});
    platform::setSettingsFolder({});
    m_ftp.stop();
    m_pg.stop();
}

// ---------------------------------------------------------------- the walk

// First start without arguments: 设置 > FTP/SQL, the 13 settings pasted from the clipboard in
// screen order, 确定; closing without unsaved changes ends the program at once.
void tst_Walk::firstStartTakesTheConnectionSettings()
{
    STEP(start({}));
    QCOMPARE(m_form->ws().Pics.size(), 1); // the empty list
    QVERIFY(!m_form->MnDataSanChan->isEnabled());

    ConnectionSettings::Values v;
    v[0] = QStringLiteral("127.0.0.1");
    v[1] = QString::number(m_ftp.port());
    v[2] = QString::fromLatin1(FtpServer::User);
    v[3] = QString::fromLatin1(FtpServer::Password);
    v[4] = m_pg.host();
    v[5] = QString::number(m_pg.port());
    v[6] = m_pg.user();
    v[7] = m_pg.password();
    v[8] = QStringLiteral("pics/");
    v[9] = QStringLiteral("http://127.0.0.1/pics/");
    v[10] = m_pg.database();
    v[11] = m_previews;
    v[12] = m_originals;
    QStringList lines;
    for (int entry : DialogSJSZ::kScreenOrder)
        lines << v[std::size_t(entry)];
    QGuiApplication::clipboard()->setText(lines.join(QStringLiteral("\r\n")));

    QStringList boxes;
    m_modals.expectDialog<DialogSJSZ>(QStringLiteral("设置数据信息"), [&boxes](DialogSJSZ *d) {
        QVERIFY(d->Command2->isHidden()); // Ctrl was not held
        QTest::mouseClick(d->Command3, Qt::LeftButton); // 粘贴
        for (QLineEdit *box : d->Text1)
            boxes << box->text();
        QTest::mouseClick(d->OKButton, Qt::LeftButton);
    });
    m_form->MnSheZhiFTPSQL->trigger();
    STEP(waitForModals());
    QCOMPARE(boxes.size(), 13);
    for (int i = 0; i < 13; ++i)
        QCOMPARE(boxes.at(i), v[std::size_t(i)]);
    // Stored scrambled, one setting per entry; they take effect at the next start.
    for (int i = 0; i < 13; ++i) {
        const QString stored = platform::GetSetting(QStringLiteral("FTPSQLSZ"), QStringLiteral("S%1").arg(i));
        QVERIFY(!stored.isEmpty());
        QVERIFY(stored != v[std::size_t(i)]);
    }
    QVERIFY(ConnectionSettings::FTPSQLValues[4].isEmpty());

    m_form->close();
    QCOMPARE(m_ends, QList<int>{0});
    QVERIFY(!m_form->isVisible());
    dropWindow();
}

// Second start, Ctrl held on the keyboard and the photo folder as the argument: the table
// question is answered OK, the library's tables and the default account appear; the folder is
// imported and its data file written.
void tst_Walk::startWithCtrlCreatesTheTablesAndImports()
{
    m_ends.clear();
    m_modals.clearSeen();
    m_modals.expectBox(QStringLiteral("是否尝试创建数据表?"), QMessageBox::Ok);
    STEP(start({m_photos}, true));
    STEP(waitForModals());
    QCOMPARE(m_modals.seen(), QStringList{QStringLiteral("是否尝试创建数据表?")});
    QTRY_VERIFY(!(QGuiApplication::queryKeyboardModifiers() & Qt::ControlModifier));

    // The settings stored at the first start reached the database object.
    QVERIFY(SJKObj);
    QCOMPARE(SJKObj->IP或域名, m_pg.host());
    QCOMPARE(SJKObj->本地小图地址v, m_previews);
    QCOMPARE(SJKObj->本地大图地址v, m_originals);
    for (const char *table : {"PICID", "PICKU", "PIC组名表", "PIC用户信息表", "PIC菜谱列表", "PIC菜谱数据表", "PIC联系人表"})
        QVERIFY2(SJKObj->查询数据表是否存在(m_pg.database(), QString::fromUtf8(table)), table);
    QCOMPARE(rowCount(*SJKObj, QStringLiteral("PIC组名表")), 8);
    {
        auto rs = SJKObj->SelectSQL(QStringLiteral("select 用户名, 组名 from PIC用户信息表"));
        QVERIFY(rs);
        QCOMPARE(rs->RecordCount(), 1);
        QCOMPARE(rs->field(0).toString(), QStringLiteral("tumbo"));
        QCOMPARE(rs->field(1).toString(), QStringLiteral("管理员组"));
    }
    QCOMPARE(rowCount(*SJKObj, QStringLiteral("PICKU")), 0);

    // The import: every picture with its MD5 and a thumbnail, in the folder's listing order.
    QCOMPARE(m_form->ws().PicFolder, m_photos);
    QCOMPARE(pics().size(), m_originalBytes.size());
    QStringList names;
    for (const PicRecord &r : pics()) {
        names << r.FileName;
        QCOMPARE(r.Folder, m_photos);
        QCOMPARE(r.FileMD5, md5Hex(m_originalBytes.value(r.FileName)));
        QVERIFY2(r.Thumb.size() > 100, qPrintable(r.FileName));
        QCOMPARE(r.Valid, QStringLiteral("1"));
    }
    names.sort();
    QCOMPARE(names, m_originalBytes.keys());
    QVERIFY(QFileInfo(m_photos + QStringLiteral("Photodata.qbz")).isFile());
    const PicList saved = savedList();
    QCOMPARE(saved.size(), pics().size());
    for (int i = 0; i < saved.size(); ++i)
        QCOMPARE(saved.at(i).FileName, fileAt(i));
    QVERIFY(!m_form->ws().DataChanged);
    QCOMPARE(m_ends, QList<int>{});
}

// 设置 > 显示图片数: 2 rows by 3 columns, applied when the window is active again; then the wheel
// and the page bar turn the pages.
void tst_Walk::gridSizeAndPaging()
{
    QVERIFY(m_form);
    const WindowState &w = m_form->win();
    m_modals.expectDialog<QDialog>(QStringLiteral("选项"), [](QDialog *d) {
        auto *han = d->findChild<QLineEdit *>(QStringLiteral("TextHan"));
        auto *lie = d->findChild<QLineEdit *>(QStringLiteral("TextLie"));
        QTest::mouseClick(han, Qt::LeftButton);
        QTest::keyClick(han, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(han, QStringLiteral("2"));
        QTest::mouseClick(lie, Qt::LeftButton);
        QTest::keyClick(lie, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(lie, QStringLiteral("3"));
        QTest::mouseClick(d->findChild<QPushButton *>(QStringLiteral("cmdOK")), Qt::LeftButton);
    });
    m_form->MnSheZhiPicHL->trigger();
    STEP(waitForModals());
    QCOMPARE(platform::GetSetting(QStringLiteral("With"), QStringLiteral("HanNum")), QStringLiteral("2"));
    QCOMPARE(platform::GetSetting(QStringLiteral("With"), QStringLiteral("LieNum")), QStringLiteral("3"));
    // The grid follows when the window is active again.
    QTRY_VERIFY(!w.GridLayoutChanged);
    QCOMPARE(w.PageSize, 6);
    QCOMPARE(w.PageCount, 3);
    QCOMPARE(w.CurPage, 1);
    QVERIFY(m_form->windowTitle().contains(QStringLiteral("总记录数:13 总页数:3  当前页:1 行:2 列:3 每页显示:6")));
    STEP(checkCellsShowPage());

    // The wheel towards the operator: the next page, one page per turn.
    sendWheel(m_form.get(), m_form->ShowP1[4], -120);
    QTRY_COMPARE(w.CurPage, 2);
    STEP(checkCellsShowPage());
    sendWheel(m_form.get(), m_form->ShowP1[0], -120);
    QTRY_COMPARE(w.CurPage, 3);
    STEP(checkCellsShowPage()); // one record on the last page
    QVERIFY(m_form->windowTitle().contains(QStringLiteral("当前页:3")));
    sendWheel(m_form.get(), m_form->ShowP1[0], -120);
    QTest::qWait(50);
    QCOMPARE(w.CurPage, 3); // no page after the last
    // Away from the operator: back.
    sendWheel(m_form.get(), m_form->ShowP1[0], 120);
    QTRY_COMPARE(w.CurPage, 2);
    STEP(checkCellsShowPage());
    // A fast turn away from the operator: five notches 8 ms apart, one page.
    for (int i = 0; i < 5; ++i)
        sendWheel(m_form.get(), m_form->ShowP1[0], 120, i == 0 ? 1000 : 8);
    QTRY_COMPARE(w.CurPage, 1);
    QTest::qWait(50);
    QCOMPARE(w.CurPage, 1);
    sendWheel(m_form.get(), m_form->ShowP1[0], -120);
    QTRY_COMPARE(w.CurPage, 2);
    // The page bar: its up arrow, then its down arrow.
    QScrollBar *bar = m_form->VScroll1;
    QTest::mouseClick(bar, Qt::LeftButton, {}, QPoint(bar->width() / 2, 3));
    QTRY_COMPARE(w.CurPage, 1);
    STEP(checkCellsShowPage());
    QTest::mouseClick(bar, Qt::LeftButton, {}, QPoint(bar->width() / 2, bar->height() - 3));
    QTRY_COMPARE(w.CurPage, 2);
    STEP(checkCellsShowPage());
    STEP(goToPage(1));
    STEP(checkCellsShowPage());
}

// Names and classes: typed (Chinese and Latin), taken from the suggestion list by initials, from
// the name-list panel for records selected by clicking their pictures with Ctrl and Shift, and
// copied with Enter to the selected records.
void tst_Walk::namingInTheCells()
{
    QVERIFY(m_form);
    // The picture-name list in the heading layout: a class, then its dishes; blocks apart.
    m_modals.expectDialog<QDialog>(QStringLiteral("图片名称快捷设置"), [this](QDialog *d) {
        auto *box = d->findChild<QPlainTextEdit *>(QStringLiteral("TextPicName"));
        QTest::mouseClick(box->viewport(), Qt::LeftButton);
        const QStringList lines{QStringLiteral("热菜"), QStringLiteral("宫保鸡丁"), QStringLiteral("锅包肉"),
                                QStringLiteral("红烧肉"), QString(), QStringLiteral("凉菜"), QStringLiteral("拍黄瓜"),
                                QStringLiteral("口水鸡"), QString(), QStringLiteral("汤"), QStringLiteral("酸辣汤")};
        for (int i = 0; i < lines.size(); ++i) {
            if (i > 0)
                QTest::keyClick(box, Qt::Key_Return);
            typeText(box, lines.at(i));
        }
        saveShot(QStringLiteral("dialog-names.png"), m_form.get());
        QTest::mouseClick(d->findChild<QPushButton *>(QStringLiteral("OKButton")), Qt::LeftButton);
    });
    m_form->MnSheZhiPicName->trigger();
    STEP(waitForModals());
    const QStringList expectedList{QStringLiteral("宫保鸡丁\t热菜"), QStringLiteral("锅包肉\t热菜"),
                                   QStringLiteral("红烧肉\t热菜"),   QStringLiteral("拍黄瓜\t凉菜"),
                                   QStringLiteral("口水鸡\t凉菜"),   QStringLiteral("酸辣汤\t汤")};
    QCOMPARE(m_form->ws().PicNameList.mid(0, 6), expectedList);
    QVERIFY(!m_form->ws().DataChanged);

    // 0: "红烧肉" typed; the list under the box offers that line; Enter, Enter takes it.
    {
        ShowP *c = show(0);
        QVERIFY(c);
        STEP(typeInto(c->TextX[1], QStringLiteral("红烧肉")));
        QVERIFY(c->List1->isVisible());
        QCOMPARE(c->List1->count(), 1);
        QTest::keyClick(c->TextX[1], Qt::Key_Return);
        QTRY_VERIFY(c->List1->hasFocus());
        QTest::keyClick(keyTarget(), Qt::Key_Return);
        QTRY_VERIFY(c->List1->isHidden());
        QCOMPARE(c->TextX[2]->text(), QStringLiteral("热菜"));
        QVERIFY(c->TextX[1]->hasFocus());
    }
    // 1: the initials "gb" offer 宫保鸡丁 and 锅包肉; Down goes to the second, Enter takes it.
    {
        ShowP *c = cellOf(1);
        QVERIFY(c);
        STEP(typeInto(c->TextX[1], QStringLiteral("gb")));
        QVERIFY(c->List1->isVisible());
        QCOMPARE(c->List1->count(), 2);
        QTest::keyClick(c->TextX[1], Qt::Key_Down);
        QTRY_VERIFY(c->List1->hasFocus());
        QCOMPARE(c->List1->currentItem()->text(), QStringLiteral("锅包肉\t热菜"));
        QTest::keyClick(keyTarget(), Qt::Key_Return);
        QTRY_VERIFY(c->List1->isHidden());
        QCOMPARE(c->TextX[1]->text(), QStringLiteral("锅包肉"));
    }
    // 2: "ksj" offers 口水鸡 alone.
    {
        ShowP *c = cellOf(2);
        QVERIFY(c);
        STEP(typeInto(c->TextX[1], QStringLiteral("ksj")));
        QCOMPARE(c->List1->count(), 1);
        QTest::keyClick(c->TextX[1], Qt::Key_Down);
        QTRY_VERIFY(c->List1->hasFocus());
        QTest::keyClick(keyTarget(), Qt::Key_Return);
        QTRY_VERIFY(c->List1->isHidden());
    }
    // 4: a Latin name that no initials match, and a class typed.
    {
        ShowP *c = cellOf(4);
        QVERIFY(c);
        STEP(typeInto(c->TextX[1], QStringLiteral("Mapo Tofu")));
        QVERIFY(c->List1->isHidden());
        STEP(typeInto(c->TextX[2], QStringLiteral("热菜")));
    }
    QVERIFY(m_form->ws().DataChanged);

    // The name-list panel, and a selection made with the pictures: a click, Ctrl+click, then
    // Shift+click on the next page (the range runs across the pages).
    m_form->ShowHNamcLB->trigger();
    QTRY_VERIFY(m_form->FrameCM->isVisible());
    QCOMPARE(m_form->ListCM->count(), 6);
    STEP(checkCellsShowPage()); // the grid laid out anew beside the panel
    STEP(clickPicture(cellOf(3)));
    STEP(clickPicture(cellOf(5), Qt::Key_Control));
    STEP(clickPicture(show(7), Qt::Key_Shift));
    QStringList selected;
    for (int i = 0; i < pics().size(); ++i)
        if (pics().at(i).Selected == QLatin1String("1"))
            selected << QString::number(i);
    QCOMPARE(selected, (QStringList{"3", "5", "6", "7"}));
    QCOMPARE(m_form->win().ModKeyState, 0);
    QCOMPARE(cellOf(6)->CheckSel->value(), 1);
    // A double click on the panel's line names every selected record.
    {
        QListWidgetItem *line = m_form->ListCM->findItems(QStringLiteral("拍黄瓜\t凉菜"), Qt::MatchExactly).value(0);
        QVERIFY(line);
        const QPoint at = m_form->ListCM->visualItemRect(line).center();
        doubleClick(m_form->ListCM->viewport(), at);
        QTRY_COMPARE(cellOf(7)->TextX[1]->text(), QStringLiteral("拍黄瓜"));
    }
    // The Enter copy: 8 to 11 selected (a click, then Shift+click), a name and a class typed in
    // the first one, each copied with Enter.
    STEP(clickPicture(cellOf(8)));
    STEP(clickPicture(cellOf(11), Qt::Key_Shift));
    {
        ShowP *c = cellOf(8);
        QVERIFY(c);
        STEP(typeInto(c->TextX[1], QStringLiteral("扬州炒饭")));
        QVERIFY(c->List1->isHidden());
        QTest::keyClick(c->TextX[1], Qt::Key_Return);
        QTRY_COMPARE(cellOf(11)->TextX[1]->text(), QStringLiteral("扬州炒饭"));
        STEP(typeInto(c->TextX[2], QStringLiteral("主食")));
        QTest::keyClick(c->TextX[2], Qt::Key_Return);
        QTRY_COMPARE(cellOf(10)->TextX[2]->text(), QStringLiteral("主食"));
    }
    STEP(checkCellsShowPage());
    saveShot(QStringLiteral("main-window.png"), m_form.get());
    // 12, alone on the last page, takes no part: its valid box unticked.
    {
        ShowP *c = show(12);
        QVERIFY(c);
        VbCheckBox *valid = c->CheckC;
        QCOMPARE(valid->value(), 1);
        QTest::mouseClick(valid, Qt::LeftButton, {}, QPoint(4, valid->height() / 2));
        QCOMPARE(valid->value(), 0);
        QCOMPARE(pics().at(12).Valid, QStringLiteral("0"));
    }
    for (int i = 0; i < 12; ++i) {
        QCOMPARE(pics().at(i).NewName, m_naming.at(i).newName);
        QCOMPARE(pics().at(i).ClassName, m_naming.at(i).className);
    }
    QCOMPARE(pics().at(12).NewName, QString());
    // The panel away again.
    m_form->ShowHNamcLB->trigger();
    QTRY_VERIFY(m_form->FrameCM->isHidden());
    STEP(goToPage(1));
    STEP(checkCellsShowPage());
}

// TextSS + Enter narrows the list; an edit made in a hit survives the return (Esc, then 返回).
void tst_Walk::searchAndReturn()
{
    QVERIFY(m_form);
    const QString last = fileAt(12);
    // Letter case does not count.
    STEP(typeInto(m_form->TextSS, last.section(QLatin1Char('.'), 0, 0).toLower()));
    QTest::keyClick(m_form->TextSS, Qt::Key_Return);
    QTRY_VERIFY(m_form->ws().Searching);
    QCOMPARE(m_form->LabelShow->text(), QStringLiteral("搜索到: 1 条记录"));
    QCOMPARE(pics().size(), 1);
    QCOMPARE(pics().at(0).FileName, last);
    QCOMPARE(m_form->win().CurPage, 1);
    STEP(checkCellsShowPage());
    QCOMPARE(m_form->CheckAutoR->value(), 2); // greyed while the hits are shown
    // An edit in the hit: it gets a name.
    STEP(typeInto(m_form->ShowP1[0]->TextX[1], m_naming.at(12).newName));
    QCOMPARE(pics().at(0).NewName, m_naming.at(12).newName);
    // Esc in the search box returns.
    STEP(clickInto(m_form->TextSS));
    QTest::keyClick(m_form->TextSS, Qt::Key_Escape);
    QTRY_VERIFY(!m_form->ws().Searching);
    QCOMPARE(m_form->TextSS->text(), QString());
    QCOMPARE(pics().size(), 13);
    QCOMPARE(pics().at(12).NewName, m_naming.at(12).newName);
    QCOMPARE(m_form->CheckAutoR->value(), 0);
    STEP(checkCellsShowPage());

    // The PSD files, then 返回.
    STEP(typeInto(m_form->TextSS, QStringLiteral(".psd")));
    QTest::keyClick(m_form->TextSS, Qt::Key_Return);
    QTRY_VERIFY(m_form->ws().Searching);
    QStringList hits;
    for (const PicRecord &r : pics())
        hits << r.FileName;
    QStringList psd;
    for (const PicRecord &r : m_form->ws().PicsAll)
        if (r.FileName.endsWith(QLatin1String(".psd"), Qt::CaseInsensitive))
            psd << r.FileName;
    QCOMPARE(hits, psd);
    QCOMPARE(hits.size(), 3);
    STEP(checkCellsShowPage());
    QTest::mouseClick(m_form->CommandFH, Qt::LeftButton);
    QTRY_VERIFY(!m_form->ws().Searching);
    QCOMPARE(pics().size(), 13);
    QCOMPARE(m_form->TextSS->text(), QString());
    QCOMPARE(m_form->LabelShow->text(), QString());
    STEP(checkCellsShowPage());
}

// Ctrl+S writes the data file; read back into a fresh workspace it holds every name and class.
void tst_Walk::saveWithCtrlS()
{
    QVERIFY(m_form);
    QVERIFY(m_form->ws().DataChanged);
    QTest::keyClick(keyTarget(), Qt::Key_S, Qt::ControlModifier);
    QTRY_VERIFY(!m_form->ws().DataChanged);
    WorkspaceState saved;
    saved.PicFolder = m_photos;
    saved.DataFileName = QStringLiteral("Photodata.qbz");
    QString none;
    SaveSZModule::LoadPicData(saved, none);
    QCOMPARE(saved.Pics.size(), pics().size());
    for (int i = 0; i < pics().size(); ++i) {
        QCOMPARE(saved.Pics.at(i).FileName, fileAt(i));
        QCOMPARE(saved.Pics.at(i).NewName, m_naming.at(i).newName);
        QCOMPARE(saved.Pics.at(i).ClassName, m_naming.at(i).className);
        QCOMPARE(saved.Pics.at(i).Valid, pics().at(i).Valid);
        QCOMPARE(saved.Pics.at(i).Thumb, pics().at(i).Thumb);
    }
    QCOMPARE(saved.PicNameList.mid(0, 6), m_form->ws().PicNameList.mid(0, 6));
}

// 执行原图重命名: the originals that take part get their new names (duplicates numbered in list
// order, the extension kept) inside their class folders; 还原重命名 puts every one back, bytes
// unchanged.
void tst_Walk::renameTheOriginalsAndUndo()
{
    QVERIFY(m_form);
    m_modals.expectBox(QStringLiteral("完成"), QMessageBox::Ok);
    m_form->MnZhiXEnter->trigger();
    STEP(waitForModals());
    QMap<QString, int> seen;
    m_renamedPaths.clear();
    for (int i = 0; i < 12; ++i) {
        const Naming &n = m_naming.at(i);
        const int k = seen[n.newName]++;
        const QString numbered = n.newName + (k ? QString::number(k) : QString());
        const QString file = fileAt(i);
        const QString path = n.className + QLatin1Char('/') + numbered + file.mid(file.lastIndexOf(QLatin1Char('.')));
        m_renamedPaths << path;
        QVERIFY2(!QFile::exists(m_photos + file), qPrintable(file));
        QCOMPARE(fileBytes(m_photos + path), m_originalBytes.value(file));
        QCOMPARE(pics().at(i).RenamedTo, numbered);
        QCOMPARE(pics().at(i).NewName, numbered); // the numbered names are the list's now
    }
    QCOMPARE(filesIn(m_photos), (QStringList{fileAt(12), QStringLiteral("Photodata.qbz")}));
    QCOMPARE(filesIn(m_photos + QStringLiteral("凉菜")).size(), 5);
    QCOMPARE(filesIn(m_photos + QStringLiteral("热菜")).size(), 3);
    QCOMPARE(filesIn(m_photos + QStringLiteral("主食")).size(), 4);
    // The undo data is in the data file.
    const PicList saved = savedList();
    for (int i = 0; i < 12; ++i)
        QCOMPARE(saved.at(i).RenamedTo, pics().at(i).RenamedTo);
    STEP(checkCellsShowPage());

    m_modals.expectBox(QStringLiteral("完成"), QMessageBox::Ok);
    m_form->MnZhiXHuanY->trigger();
    STEP(waitForModals());
    for (auto it = m_originalBytes.cbegin(); it != m_originalBytes.cend(); ++it)
        QCOMPARE(fileBytes(m_photos + it.key()), it.value());
    QStringList expected = m_originalBytes.keys();
    expected << QStringLiteral("Photodata.qbz");
    expected.sort();
    QCOMPARE(filesIn(m_photos), expected);
    for (const char *cls : {"热菜", "凉菜", "主食"})
        QCOMPARE(filesIn(m_photos + QString::fromUtf8(cls)), QStringList());
}

// Both exports into folders picked in the folder dialog: JPEG files under the originals' names
// (extension included) and under the new names with ".jpg".
void tst_Walk::exportBothWays()
{
    QVERIFY(m_form);
    expectPickFolder(m_exportO);
    m_modals.expectBox(QStringLiteral("完成"), QMessageBox::Ok);
    m_form->MnOutSaveXiaoO->trigger();
    STEP(waitForModals());
    QStringList takingPart = m_originalBytes.keys();
    takingPart.removeAll(fileAt(12));
    QCOMPARE(filesIn(m_exportO), takingPart);
    for (const QString &name : takingPart)
        QVERIFY2(isJpeg(m_exportO + QLatin1Char('/') + name), qPrintable(name));

    expectPickFolder(m_exportN);
    m_modals.expectBox(QStringLiteral("完成"), QMessageBox::Ok);
    m_form->MnOutSaveXiaoN->trigger();
    STEP(waitForModals());
    QStringList newNames;
    for (const QString &path : std::as_const(m_renamedPaths)) {
        const QString name = path.section(QLatin1Char('/'), 1);
        newNames << name.left(name.lastIndexOf(QLatin1Char('.'))) + QStringLiteral(".jpg");
    }
    newNames.sort();
    QCOMPARE(filesIn(m_exportN), newNames);
    for (const QString &name : std::as_const(newNames))
        QVERIFY2(isJpeg(m_exportN + QLatin1Char('/') + name), qPrintable(name));
    // The same picture both ways.
    QCOMPARE(QImage(m_exportN + QStringLiteral("/红烧肉.jpg")).size(),
             QImage(m_exportO + QLatin1Char('/') + fileAt(0)).size());
}

// 设置 > 加密文件(&M) sets a password; saved, the folder opened again asks "请输入文件密码": a
// wrong password is refused ("密码不正确") and leaves the list as shown, the right one brings the
// saved list back once the window is active.
void tst_Walk::passwordAndReopening()
{
    QVERIFY(m_form);
    const QString password = m_password;
    m_modals.expectDialog<QDialog>(QStringLiteral("加密文件"), [password](QDialog *d) {
        for (const char *name : {"Text1_0", "Text1_1"}) {
            auto *box = d->findChild<QLineEdit *>(QString::fromLatin1(name));
            QTest::mouseClick(box, Qt::LeftButton);
            QTest::keyClicks(box, password);
        }
        QTest::mouseClick(d->findChild<QPushButton *>(QStringLiteral("OKButton")), Qt::LeftButton);
    });
    m_modals.expectBox(QStringLiteral("密码设置完成!"), QMessageBox::Ok);
    m_form->MnSheZhiMM->trigger();
    STEP(waitForModals());
    QVERIFY(m_form->ws().DataChanged);
    QTest::keyClick(keyTarget(), Qt::Key_S, Qt::ControlModifier);
    QTRY_VERIFY(!m_form->ws().DataChanged);
    QCOMPARE(SaveSZModule::GetPicDataPassword(m_form->ws()), password);

    // An unsaved edit that the reopened file will not have.
    ShowP *firstCell = show(0);
    QVERIFY(firstCell);
    STEP(typeInto(firstCell->TextX[2], QStringLiteral("家常菜"), true));
    QCOMPARE(pics().at(0).ClassName, QStringLiteral("家常菜"));

    const auto answerPrompt = [this](const QString &typed) {
        m_modals.expectDialog<QDialog>(QStringLiteral("请输入文件密码"), [typed](QDialog *d) {
            auto *box = d->findChild<QLineEdit *>(QStringLiteral("txtPassword"));
            QCOMPARE(box->echoMode(), QLineEdit::Password);
            QTest::mouseClick(box, Qt::LeftButton);
            QTest::keyClicks(box, typed);
            QTest::mouseClick(d->findChild<QPushButton *>(QStringLiteral("cmdOK")), Qt::LeftButton);
        });
    };
    expectPickFolder(m_photos);
    answerPrompt(password.toLower());
    m_modals.expectBox(QStringLiteral("密码不正确"), QMessageBox::Ok);
    m_form->MnFileOpen->trigger();
    STEP(waitForModals());
    QCOMPARE(m_form->ws().PicFolder, m_photos);
    QCOMPARE(pics().size(), 13);
    QCOMPARE(pics().at(0).ClassName, QStringLiteral("家常菜")); // nothing loaded

    expectPickFolder(m_photos);
    answerPrompt(password);
    m_form->MnFileOpen->trigger();
    STEP(waitForModals());
    // Loaded when the window is active again.
    QTRY_COMPARE(pics().at(0).ClassName, m_naming.at(0).className);
    QCOMPARE(pics().size(), 13);
    for (int i = 0; i < 12; ++i)
        QCOMPARE(pics().at(i).RenamedTo, m_renamedPaths.at(i).section(QLatin1Char('/'), 1).section(QLatin1Char('.'), 0, 0));
    QCOMPARE(pics().at(12).NewName, m_naming.at(12).newName);
    QCOMPARE(m_form->win().EnteredPassword, QString());
    STEP(checkCellsShowPage());
}

// 数据库 > 登录数据库 with the default account, then 缩略图上传图库: a PICKU row, an FTP preview
// "<n>.jpg", a local preview and a copy of the original for every picture that takes part.
void tst_Walk::loginAndUpload()
{
    QVERIFY(m_form);
    QVERIFY(!m_form->MnDataSanChan->isEnabled());
    m_modals.expectDialog<QDialog>(QStringLiteral("登录数据库"), [](QDialog *d) {
        auto *user = d->findChild<QLineEdit *>(QStringLiteral("txtUserName"));
        auto *pwd = d->findChild<QLineEdit *>(QStringLiteral("txtPassword"));
        QTest::mouseClick(user, Qt::LeftButton);
        QTest::keyClicks(user, QStringLiteral("tumbo"));
        QTest::mouseClick(pwd, Qt::LeftButton);
        QTest::keyClicks(pwd, QStringLiteral("tumbo"));
        QTest::mouseClick(d->findChild<QPushButton *>(QStringLiteral("cmdOK")), Qt::LeftButton);
    });
    m_modals.expectBox(QStringLiteral("登录成功"), QMessageBox::Ok);
    m_form->MnDataDL->trigger();
    STEP(waitForModals());
    QVERIFY(m_form->MnDataSanChan->isEnabled());

    m_modals.expectBox(QStringLiteral("是否把缩略图上传到服务器?"), QMessageBox::Ok);
    m_form->MnDataSanChan->trigger();
    STEP(waitForModals());
    QTRY_VERIFY(m_form->MnDataSanChan->isEnabled()); // the run is over
    QVERIFY(m_form->windowTitle().startsWith(QStringLiteral("Tavrinshel  总 13 第 13")));

    auto rs = SJKObj->SelectSQL(
        QStringLiteral("select 编号, 图片名称, 中文名称, 类别, FileMD5, TIF地址, JPG地址 from PICKU order by 编号"));
    QVERIFY(rs);
    QCOMPARE(rs->RecordCount(), 12);
    QStringList previews;
    QStringList uploaded;
    for (; !rs->atEnd(); rs->MoveNext()) {
        const QString number = rs->field(0).toString();
        const QString name = rs->field(1).toString();
        int idx = -1;
        for (int i = 0; i < pics().size(); ++i)
            if (pics().at(i).FileName == name)
                idx = i;
        QVERIFY2(idx >= 0 && idx < 12, qPrintable(name));
        uploaded << name;
        QCOMPARE(rs->field(2).toString(), pics().at(idx).NewName);
        QCOMPARE(rs->field(3).toString(), m_naming.at(idx).className);
        QCOMPARE(rs->field(4).toString(), md5Hex(m_originalBytes.value(name)));
        QCOMPARE(rs->field(5).toString(), m_originals + name);
        const QString jpg = number + QStringLiteral(".jpg");
        QCOMPARE(rs->field(6).toString(), m_previews + jpg);
        previews << jpg;
        // The copy of the original, byte for byte; the preview locally and on the FTP server.
        QCOMPARE(fileBytes(m_originals + name), m_originalBytes.value(name));
        QVERIFY(isJpeg(m_previews + jpg));
        QCOMPARE(fileBytes(m_ftp.root() + QStringLiteral("pics/") + jpg), fileBytes(m_previews + jpg));
    }
    uploaded.sort();
    QStringList takingPart = m_originalBytes.keys();
    takingPart.removeAll(fileAt(12));
    QCOMPARE(uploaded, takingPart);
    previews.sort();
    QCOMPARE(filesIn(m_previews), previews);
    QCOMPARE(filesIn(m_ftp.root() + QStringLiteral("pics")), previews);
    QCOMPARE(filesIn(m_originals), takingPart);
    QVERIFY(m_ftp.commands().contains(QStringLiteral("TYPE I")));
}

// Closing with unsaved changes asks "还没有保存,是否取消关闭?": Esc and the close button leave the
// question open, Yes keeps the window, No ends the program. Started again on the protected data
// file, the password is asked before the window shows; 退出 then asks only "是否退出软件?".
void tst_Walk::closing()
{
    QVERIFY(m_form);
    m_ends.clear();
    const QString savedName = pics().at(0).NewName;
    ShowP *firstCell = show(0);
    QVERIFY(firstCell);
    STEP(typeInto(firstCell->TextX[1], QStringLiteral("东坡肉"), true));
    QVERIFY(firstCell->List1->isHidden()); // the name list has nothing for it
    QVERIFY(m_form->ws().DataChanged);

    // Esc and the close button on the question do nothing: the operator has to answer it, and Yes
    // keeps the window with the edits.
    bool leftOpenBySlips = false;
    m_modals.expect(QStringLiteral("message \"还没有保存,是否取消关闭?\" met with Esc and the close button"),
                    [](QWidget *w) {
                        auto *box = qobject_cast<QMessageBox *>(w);
                        return box && box->text() == QStringLiteral("还没有保存,是否取消关闭?");
                    },
                    [&leftOpenBySlips](QWidget *w) {
                        QPointer<QMessageBox> box = static_cast<QMessageBox *>(w);
                        QTest::keyClick(box, Qt::Key_Escape);
                        QTest::qWait(100);
                        if (box)
                            box->close();
                        QTest::qWait(100);
                        leftOpenBySlips = box && box->isVisible();
                        if (box)
                            QTest::mouseClick(box->button(QMessageBox::Yes), Qt::LeftButton);
                    });
    m_form->close();
    STEP(waitForModals());
    QVERIFY(leftOpenBySlips);
    QVERIFY(m_form->isVisible());
    QCOMPARE(m_ends, QList<int>{});
    QCOMPARE(firstCell->TextX[1]->text(), QStringLiteral("东坡肉"));
    QCOMPARE(pics().at(0).NewName, QStringLiteral("东坡肉"));
    QVERIFY(m_form->ws().DataChanged);

    m_modals.expectBox(QStringLiteral("还没有保存,是否取消关闭?"), QMessageBox::Yes);
    m_form->close();
    STEP(waitForModals());
    QVERIFY(m_form->isVisible());
    QCOMPARE(m_ends, QList<int>{});

    m_modals.expectBox(QStringLiteral("还没有保存,是否取消关闭?"), QMessageBox::No);
    m_form->close();
    STEP(waitForModals());
    QCOMPARE(m_ends, QList<int>{0});
    QVERIFY(!m_form->isVisible());
    QCOMPARE(savedList(m_password).at(0).NewName, savedName); // nothing saved on the way out
    dropWindow();

    // Started on the protected data file: the prompt comes before the window.
    m_ends.clear();
    m_modals.clearSeen();
    bool windowShownAtPrompt = true;
    const QString password = m_password;
    m_modals.expectDialog<QDialog>(QStringLiteral("请输入文件密码"), [this, password, &windowShownAtPrompt](QDialog *d) {
        windowShownAtPrompt = m_form && m_form->isVisible();
        auto *box = d->findChild<QLineEdit *>(QStringLiteral("txtPassword"));
        QTest::keyClicks(box, password);
        QTest::keyClick(box, Qt::Key_Return);
    });
    STEP(start({m_photos + QStringLiteral("Photodata.qbz")}));
    STEP(waitForModals());
    QVERIFY(!windowShownAtPrompt);
    QTRY_COMPARE(pics().size(), 13);
    QCOMPARE(pics().at(0).NewName, savedName);
    STEP(checkCellsShowPage());

    firstCell = show(0);
    QVERIFY(firstCell);
    STEP(typeInto(firstCell->TextX[2], QStringLiteral("本帮菜"), true));
    QVERIFY(m_form->ws().DataChanged);
    m_modals.expectBox(QStringLiteral("是否退出软件?"), QMessageBox::Cancel);
    m_form->MnFileExit->trigger();
    STEP(waitForModals());
    QCOMPARE(m_ends, QList<int>{});
    m_modals.expectBox(QStringLiteral("是否退出软件?"), QMessageBox::Ok);
    m_form->MnFileExit->trigger();
    STEP(waitForModals());
    QCOMPARE(m_ends, QList<int>{0});
    QCOMPARE(m_modals.seen(),
             (QStringList{QStringLiteral("请输入文件密码"), QStringLiteral("是否退出软件?"), QStringLiteral("是否退出软件?")}));
    dropWindow();
}

// The test runs on an X server of its own: Xvfb is started before the application exists, and
// the platform is xcb whatever the environment asked for.
int main(int argc, char *argv[])
{
    XServer x;
    QString error;
    if (!x.start(error)) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 1;
    }
    qputenv("DISPLAY", x.display().toLocal8Bit());
    qputenv("QT_QPA_PLATFORM", "xcb");
    // The X session of the test has no message bus: naming a socket that is not there keeps the
    // bus library from trying to launch one for the X display.
    QTemporaryDir runtime;
    qputenv("XDG_RUNTIME_DIR", runtime.path().toLocal8Bit());
    qputenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + runtime.path() + QStringLiteral("/no-bus")).toLocal8Bit());
    int rc = 0;
    {
        QApplication app(argc, argv);
        app.setAttribute(Qt::AA_Use96Dpi, true);
        tst_Walk walk;
        rc = QTest::qExec(&walk, argc, argv);
    }
    x.stop();
    return rc;
}

#include "tst_walk.moc"
