/*
 * Implements one thumbnail cell of the grid. ShowP is a frame holding a SurfaceView, three
 * labelled text boxes, two check boxes and a suggestion list that starts hidden. SurfaceView
 * paints a Surface and repaints on its refresh callback. ShowPic loads record DQindexShow of the
 * shown list into the controls. User edits go back out through public strings and matching
 * signals, with DataChanged raised for the validity box and the text boxes. Every edit handler
 * checks gateOpen first, which needs both WindowState's GridReady and the cell's editable flag.
 */
#include "window/showp.h"

#include "imaging/modulevalues.h"
#include "imaging/picdatamodule.h"
#include "imaging/showpicmodule.h"
#include "imaging/thumbbag.h"
#include "imaging/vbcolour.h"
#include "platform/ansi.h"
#include "platform/textrules.h"
#include "window/namesuggestlist.h"
#include "window/textboxes.h"
#include "window/vbcheckbox.h"
#include "workspace/cellevents.h"
#include "workspace/gridlayout.h"
#include "workspace/workspacecontext.h"

#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>

namespace {
constexpr quint32 CellBack = 0x404040;
constexpr quint32 White = 0xFFFFFF;
constexpr quint32 Red = 0xFF;

void setColours(QWidget *w, quint32 back, std::optional<quint32> fore = std::nullopt)
{
    QPalette p = w->palette();
    p.setColor(QPalette::Window, vbColour(back));
    if (fore) {
        p.setColor(QPalette::WindowText, vbColour(*fore));
        p.setColor(QPalette::ButtonText, vbColour(*fore));
    }
    w->setPalette(p);
    w->setBackgroundRole(QPalette::Window); // buttons and check boxes would fill with Button
    w->setAutoFillBackground(true);
}

// The whole number a flag text holds, when it holds one a check box can take (0, 1, 2).
std::optional<int> flagValue(const QString &text)
{
    bool ok = false;
    // The text is trimmed and read as a double, so " 1 " and "2.0" both give a value. Half-even
    // rounding turns "1.5" and "2.5" into 2 and "-0.4" into 0.
    const double v = text.trimmed().toDouble(&ok);
    if (!ok)
        return std::nullopt;
    const long long n = platform::roundHalfEven(v);
    if (n < 0 || n > 2)
        return std::nullopt;
    return int(n);
}
} // namespace

SurfaceView::SurfaceView(Surface &surface, QWidget *parent) : QWidget(parent), m_surface(surface)
{
    setMouseTracking(true);
    // WA_OpaquePaintEvent is valid because paintEvent covers the whole widget: the image, plus the
    // two fills below.
    setAttribute(Qt::WA_OpaquePaintEvent);
    // The handler captures this view; ShowP's destructor clears it before the cell is torn down.
    m_surface.setRefreshHandler([this](const Surface &) { update(); });
}

void SurfaceView::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    const QImage img = m_surface.Image();
    if (!img.isNull())
        p.drawImage(0, 0, img);
    const QColor back = m_surface.BackColor();
    // The right strip is filled at full height, and the bottom strip only under the image's width,
    // so the two fills never overlap.
    if (img.width() < width())
        p.fillRect(img.width(), 0, width() - img.width(), height(), back);
    if (img.height() < height())
        p.fillRect(0, img.height(), qMin(img.width(), width()), height() - img.height(), back);
}

void SurfaceView::mousePressEvent(QMouseEvent *event) { emit mousePressed(event->button()); }
void SurfaceView::mouseMoveEvent(QMouseEvent *) { emit mouseMoved(); }
void SurfaceView::mouseDoubleClickEvent(QMouseEvent *) { emit doubleClicked(); }

ShowP::ShowP(WorkspaceContext &ctx, int index, QWidget *parent)
    : QFrame(parent), Index(index), picture1Surface(vbColour(White)),
      m_ctx(ctx)
{
    setColours(this, CellBack);
    Frame1 = new QFrame(this);
    Frame1->setFrameShape(QFrame::Box);
    setColours(Frame1, CellBack, White);

    Picture1 = new SurfaceView(picture1Surface, Frame1);
    connect(Picture1, &SurfaceView::mousePressed, this, &ShowP::Picture1_MouseDown);
    // Moving the mouse over the picture clears the status text.
    connect(Picture1, &SurfaceView::mouseMoved, this, [this] { m_ctx.ui.setStatus(QString()); });
    connect(Picture1, &SurfaceView::doubleClicked, this, &ShowP::Picture1_DblClick);

    static const char *const labels[3] = {"老文件名", "新文件名", "类名"};
    for (int i = 0; i < 3; ++i) {
        LabelX[i] = new QLabel(QString::fromUtf8(labels[i]), Frame1);
        setColours(LabelX[i], CellBack, White);
        TextX[i] = new LineTextBox(Frame1);
        TextX[i]->setAcceptDrops(false);
        TextX[i]->setTextMargins(0, 0, 0, 0);
        // The cell filters the boxes' events itself (see eventFilter) so it can handle keys and
        // focus before the box does.
        TextX[i]->installEventFilter(this);
        // Each box's index is captured, so one handler serves all three boxes.
        connect(TextX[i], &QLineEdit::textChanged, this, [this, i] { TextX_Change(i); });
    }
    TextX[0]->setReadOnly(true); // typing there would reach no record
    CheckC = new VbCheckBox(QStringLiteral("是否有效"), Frame1);
    setColours(CheckC, CellBack, White);
    connect(CheckC, &VbCheckBox::valueChanged, this, &ShowP::CheckC_Click);
    CheckSel = new VbCheckBox(QStringLiteral("选择"), Frame1);
    setColours(CheckSel, CellBack, White);
    connect(CheckSel, &VbCheckBox::valueChanged, this, &ShowP::CheckSel_Click);

    // Created last so that it lies over the picture and the boxes.
    List1 = new QListWidget(Frame1);
    List1->hide();
    List1->installEventFilter(this);
    // Mouse events go to a list's viewport rather than to the list widget, so the viewport needs
    // its own filter.
    List1->viewport()->installEventFilter(this);
    // A double-click applies the current item, the same as Enter in the list.
    connect(List1, &QListWidget::itemDoubleClicked, this, [this] { List1_Apply(); });
}

// picture1Surface is a member and is destroyed before the base class deletes the child
// SurfaceView, so the callback is removed first.
ShowP::~ShowP() { picture1Surface.setRefreshHandler({}); }

bool ShowP::gateOpen() const { return m_ctx.win.GridReady && m_editable; }

void ShowP::setEditable(bool editable)
{
    m_editable = editable;
    // TextX[0] stays read-only whatever the flag.
    TextX[1]->setReadOnly(!editable);
    TextX[2]->setReadOnly(!editable);
    CheckC->setEnabled(editable);
    CheckSel->setEnabled(editable);
}

QString ShowP::RemoveBadNameChars(const QString &text)
{
    // Backslash, slash, colon, asterisk, question mark, angle brackets, bar and double quote are
    // dropped. Every other character, spaces included, is kept.
    static const QString bad = QStringLiteral("\\/:*?<>|\"");
    QString out;
    out.reserve(text.size());
    for (QChar c : text)
        if (!bad.contains(c))
            out += c;
    return out;
}

void ShowP::setSelColour(bool selected)
{
    // A call with the state already shown skips rebuilding the palette.
    if (m_selRed == selected)
        return;
    m_selRed = selected;
    QPalette p = CheckSel->palette();
    const QColor fore = vbColour(selected ? Red : White);
    p.setColor(QPalette::WindowText, fore);
    p.setColor(QPalette::ButtonText, fore);
    CheckSel->setPalette(p);
}

void ShowP::ClsPic()
{
    for (QLineEdit *t : TextX)
        t->clear();
    // Both the picture and the drawn content are cleared and then refreshed, so the view repaints
    // blank.
    picture1Surface.setPicture(QImage());
    picture1Surface.Cls();
    picture1Surface.Refresh();
    CheckC->setValue(0);
    CheckSel->setValue(0);
}

QImage ShowP::renderThumb(const QByteArray &thumb, const QSize &boxSize)
{
    // Picture2 as ThumbBytesToPic fills it (size and picture; its own content is never shown).
    Surface pic2(vbColour(White));
    const ThumbBag bag(thumb);
    // A Width or Height that the bag does not hold leaves that dimension of pic2 as constructed.
    if (const auto w = bag.readFloat(QStringLiteral("Width")))
        pic2.setWidth(*w);
    if (const auto h = bag.readFloat(QStringLiteral("Height")))
        pic2.setHeight(*h);
    pic2.setPicture(bag.readPicture(QStringLiteral("Picture")));
    Surface pic1(vbColour(White));
    // pic1 is sized to the target box before Cls, so the white area and the fitted picture match
    // the cell's box.
    pic1.setPixelSize(boxSize);
    pic1.Cls();
    ShowPicModule::PaintPicFitCenter(pic2, pic1);
    return pic1.Image();
}

QSize ShowP::pictureBoxSize()
{
    // Lays out on demand when the size has changed since the last layout, so the box size is
    // current even before a resize event has arrived.
    if (m_laidOutFor != size())
        layoutControls();
    return Picture1->size();
}

void ShowP::ShowPic(qint32 &longnum, const QImage *rendered)
{
    // DQindexShow is set even for an index out of range, so a later double-click on this cell
    // finds no record and does nothing.
    DQindexShow = longnum;
    if (longnum < 0 || longnum >= m_ctx.ws.Pics.size())
        return;
    const PicRecord &r = m_ctx.ws.Pics.at(longnum);
    const QSize box = pictureBoxSize();
    // A flag text that holds no 0, 1 or 2 leaves the box at its previous value, and the red colour
    // below then follows that old value.
    if (const auto v = flagValue(r.Valid))
        CheckC->setValue(*v);
    if (const auto v = flagValue(r.Selected))
        CheckSel->setValue(*v);
    setSelColour(CheckSel->value() == 1);
    TextX[0]->setText(r.FileName);
    TextX[1]->setText(r.NewName);
    TextX[2]->setText(r.ClassName);
    picture1Surface.setPicture(QImage());
    // A pre-rendered image is used only when it has exactly this box's size; otherwise the
    // thumbnail is drawn again for the current box.
    picture1Surface.setContent(rendered && rendered->size() == box ? *rendered : renderThumb(r.Thumb, box));
    picture1Surface.Refresh();
}

void ShowP::CheckC_Click()
{
    if (!gateOpen())
        return;
    // The value is stored before the signal, so ActureClick's receivers read the new text.
    MyActure = CheckC->valueText();
    emit ActureClick();
    m_ctx.ws.DataChanged = true;
}

void ShowP::CheckSel_Click()
{
    if (!gateOpen())
        return;
    SelActure = CheckSel->valueText();
    // Unlike the validity box, a selection change does not raise DataChanged here.
    emit SelAClick();
}

void ShowP::Picture1_MouseDown(Qt::MouseButton button)
{
    if (!gateOpen() || button != Qt::LeftButton)
        return;
    m_ctx.ui.setStatus(QString());
    // A left click toggles only between 0 and 1; a box at 2 stays at 2.
    const int v = CheckSel->value();
    if (v == 1)
        CheckSel->setValue(0);
    else if (v == 0)
        CheckSel->setValue(1);
}

void ShowP::Picture1_DblClick()
{
    if (DQindexShow < 0 || DQindexShow >= m_ctx.ws.Pics.size())
        return;
    const PicRecord &f = m_ctx.ws.Pics.at(DQindexShow);
    // Folder and file name are joined with nothing between them, so Folder has to end with its
    // separator for the path to be whole.
    const QString path = f.Folder + f.FileName;
    // A ModKeyState of 6 copies the path and 7 opens the file; any other value leaves the
    // double-click without effect.
    if (m_ctx.win.ModKeyState == 6) {
        m_ctx.ui.setClipboardText(path);
        m_ctx.ui.setStatus(QStringLiteral("复制原文件地址成功!"));
    } else if (m_ctx.win.ModKeyState == 7) {
        m_ctx.ui.openWithDesktop(path);
    }
}

void ShowP::TextX_Change(int i)
{
    // TextX[0] is read-only and never reports back.
    if (!gateOpen() || i == 0)
        return;
    QLineEdit *box = TextX[i];
    // The characters a file name cannot hold, and those the data file cannot store (outside code
    // page 936: the studio's Windows text boxes cannot hold them either).
    const auto clean = [](const QString &text) { return RemoveBadNameChars(platform::keepAnsiOnly(text)); };
    auto writeBackCleaned = [box, clean] {
        const QString text = box->text();
        const QString cleaned = clean(text);
        if (cleaned == text)
            return;
        // Keeps the caret where it was, less the characters removed before it.
        const int cursor = box->cursorPosition();
        // For example, with text "a:b|c" and the caret at 4, after the bar, the cleaned left part
        // "ab" is 2 long. So 2 characters were removed before the caret, and it goes to 2, just
        // before "c".
        const int removedBefore = cursor - int(clean(text.left(cursor)).size());
        box->setText(cleaned); // runs this handler again with the cleaned text
        box->setCursorPosition(cursor - removedBefore);
    };
    // The setText inside writeBackCleaned re-enters this handler with the clean text. So for
    // either box the signal fires twice, and both times the stored string already holds the clean
    // text.
    if (i == 1) {
        TextXStr1 = box->text();
        FanYiPingYingModule::ShowNameSuggestList(*box, *List1, m_ctx.ws.PicNameList, m_ctx.ws.PicNameInitials);
        writeBackCleaned();
        emit MyTextXChange1();
    } else {
        writeBackCleaned();
        TextXStr2 = box->text();
        emit MyTextXChange2();
    }
    m_ctx.ws.DataChanged = true;
}

bool ShowP::TextX_KeyDown(int i, int key, int mask)
{
    if (!gateOpen())
        return false;
    // Enter is never swallowed. With the list hidden it reports EnterG with box index i; with the
    // list shown it moves focus into the list. Either way the box still gets the key.
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
        if (List1->isHidden()) {
            EnterGStr = QStringLiteral("enter");
            LeiMstrIndex = QString::number(i);
            TextXStr1 = TextX[1]->text();
            TextXStr2 = TextX[2]->text();
            emit EnterG();
        } else {
            List1->setFocus();
        }
        return false;
    }
    if (key == Qt::Key_Down && !List1->isHidden()) {
        List1->setFocus();
        // Down enters the list on its second row, because row 0 is already selected when the list
        // is shown; a list with one item keeps row 0.
        if (List1->count() >= 2)
            List1->setCurrentRow(1);
        return true; // swallowed
    }
    // Mask value 2 with A selects the whole text, and the key still passes on to the box.
    if (mask == 2 && key == Qt::Key_A)
        TextX[i]->selectAll();
    return false;
}

void ShowP::List1_Apply()
{
    QListWidgetItem *item = List1->currentItem();
    const QString line = item ? item->text() : QString();
    // With no current item, or an empty line, nothing changes and the list stays shown.
    if (line.isEmpty())
        return;
    // The line splits at TAB into name and class. A missing or empty class part keeps the class
    // box's text, so "cat" alone sets only the new name.
    const QStringList parts = line.split(QLatin1Char('\t'));
    TextX[1]->setText(parts.at(0));
    if (parts.size() > 1 && !parts.at(1).isEmpty())
        TextX[2]->setText(parts.at(1));
    // The list is hidden after the texts are set, because setting TextX[1] runs TextX_Change and
    // may show the list again.
    List1->hide();
    TextX[1]->setFocus();
}

bool ShowP::eventFilter(QObject *watched, QEvent *event)
{
    // Only the three text boxes are matched here, and their events end in this loop without
    // reaching the base class filter.
    for (int i = 0; i < 3; ++i) {
        if (watched != TextX[i])
            continue;
        if (event->type() == QEvent::KeyPress) {
            auto *ke = static_cast<QKeyEvent *>(event);
            return TextX_KeyDown(i, ke->key(), CellEvents::shiftMask(ke->modifiers()));
        }
        if (event->type() == QEvent::FocusIn) {
            // The whole text chosen, the caret at its start: a long name keeps showing its start.
            const int length = int(TextX[i]->text().size());
            // A negative length selects backwards, which leaves the caret at position 0.
            TextX[i]->setSelection(length, -length);
        }
        return false;
    }
    if (watched == List1 && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            List1_Apply();
            // Enter in the list applies the current item and is consumed.
            return true;
        }
    }
    if (watched == List1->viewport() && event->type() == QEvent::MouseButtonRelease) {
        // A mouse release with mask value 2 hides the list, and the release still goes on to the
        // list.
        if (CellEvents::shiftMask(static_cast<QMouseEvent *>(event)->modifiers()) == 2)
            List1->hide();
    }
    return QFrame::eventFilter(watched, event);
}

void ShowP::resizeEvent(QResizeEvent *event)
{
    QFrame::resizeEvent(event);
    layoutControls();
}

void ShowP::layoutControls()
{
    // The size is recorded first, so pictureBoxSize does not lay out again for the same size.
    m_laidOutFor = size();
    const double tpp = PicDataModule::TwipsPerPixel;
    // The picture's height from the previous layout is passed to cellLayout in twips.
    const double picHBefore = Picture1->height() * tpp;
    // cellLayout works in twips, and every rectangle is converted back to pixels with the same
    // factor.
    const GridLayout::CellLayout l = GridLayout::cellLayout(width() * tpp, height() * tpp, picHBefore);
    Frame1->setGeometry(toPixelRect(l.frame, tpp));
    const QRect pic = toPixelRect(l.picture, tpp);
    Picture1->setGeometry(pic);
    // The surface is resized with the view, so its image matches the pixels the view paints.
    picture1Surface.setPixelSize(pic.size());
    for (int i = 0; i < 3; ++i) {
        LabelX[i]->setGeometry(toPixelRect(l.label[i], tpp));
        TextX[i]->setGeometry(toPixelRect(l.text[i], tpp));
    }
    CheckC->setGeometry(toPixelRect(l.checkC, tpp));
    CheckSel->setGeometry(toPixelRect(l.checkSel, tpp));
    List1->setGeometry(toPixelRect(l.list, tpp));
}
