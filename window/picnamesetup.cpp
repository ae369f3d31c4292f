/*
 * Implements the picture-name list dialog over a borrowed WorkspaceState and WindowState. The text
 * widget holds plain \n line ends, boxText and setBoxText convert to and from CR LF, and
 * trimmedLines and HeadingBlocksToTabList work on CR LF text. 确定 cleans and converts the text,
 * writes it back into the box and reads it again, so the text it parses is exactly what the box
 * then shows.
 */
#include "window/picnamesetup.h"

#include "platform/ansi.h"
#include "platform/prompter.h"
#include "platform/textrules.h"
#include "records/nameinitials.h"
#include "window/textboxes.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>

#include <exception>

namespace {
const QString kCrLf = QStringLiteral("\r\n");
const QChar kTab = QLatin1Char('\t');

QStringList trimmedLines(const QString &text)
{
    // Splits only at CR LF, so a lone \n would stay inside its line; boxText ensures the box text
    // has none.
    QStringList lines = text.split(kCrLf);
    for (QString &line : lines)
        line = platform::trimBlanks(line);
    return lines;
}
} // namespace

PicNameSetup::PicNameSetup(WorkspaceState &ws, WindowState &win, QWidget *parent)
    : QDialog(parent), m_ws(ws), m_win(win)
{
    setWindowTitle(QStringLiteral("图片名称快捷设置"));

    auto named = [this](auto *w, const char *name) {
        w->setObjectName(QString::fromLatin1(name));
        return w;
    };
    Label1 = named(new QLabel(QStringLiteral("支持以下格式的文本：\n名称 + Tab +类别\n名称 + Tab +类别\n名称 + Tab +类别"), this),
                   "Label1");
    TextPicName = named(new PlainTextBox(this), "TextPicName");
    TextPicName->setLineWrapMode(QPlainTextEdit::NoWrap);
    TextPicName->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    TextPicName->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    OKButton = named(new QPushButton(QStringLiteral("确定"), this), "OKButton");
    CancelButton = named(new QPushButton(QStringLiteral("取消"), this), "CancelButton");
    Command1 = named(new QPushButton(QStringLiteral("如果首行是标题先点我"), this), "Command1");
    Command1->hide();
    for (QPushButton *b : {OKButton, CancelButton, Command1})
        b->setAutoDefault(false);

    auto *layout = new QGridLayout(this);
    layout->addWidget(Label1, 0, 0);
    layout->addWidget(TextPicName, 1, 0);
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(Command1);
    buttons->addStretch();
    buttons->addWidget(OKButton);
    buttons->addWidget(CancelButton);
    layout->addLayout(buttons, 2, 0);
    resize(520, 480);

    connect(OKButton, &QPushButton::clicked, this, &PicNameSetup::OKButton_Click);
    connect(CancelButton, &QPushButton::clicked, this, &PicNameSetup::CancelButton_Click);

    if (m_ws.PicNameList.size() > 1) {
        if (const PicRecord *h = header())
            setBoxText(h->PicNameListText);
    }
}

QString PicNameSetup::HeadingBlocksToTabList(const QString &text)
{
    if (platform::trimBlanks(text).isEmpty())
        return {};
    const QStringList lines = trimmedLines(text);
    for (const QString &line : lines) {
        if (line.contains(kTab))
            return text;
    }
    QString out;
    QString heading;
    // Traced on the lines A, x, y, "", B, z. A becomes the heading, x and y are emitted under A,
    // and the heading clears at y's step because an empty line follows. B then starts a new
    // heading and z is emitted under B.
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QString &line = lines.at(i);
        if (!heading.isEmpty() && !line.isEmpty())
            out += line + kTab + heading + kCrLf;
        if (i + 1 < lines.size() && lines.at(i + 1).isEmpty())
            heading.clear();
        else if (!line.isEmpty() && heading.isEmpty())
            heading = line;
    }
    return out;
}

QString PicNameSetup::boxText() const
{
    QString t = TextPicName->toPlainText();
    // Every CR LF is turned into \n first and every \n then into CR LF, so each line end becomes
    // exactly one CR LF whether the box held \n or CR LF.
    t.replace(kCrLf, QStringLiteral("\n"));
    t.replace(QLatin1Char('\n'), kCrLf);
    return t;
}

void PicNameSetup::setBoxText(const QString &text)
{
    QString t = text;
    // The widget works with \n line ends, so CR LF is reduced first; a lone CR is left as it is.
    t.replace(kCrLf, QStringLiteral("\n"));
    TextPicName->setPlainText(t);
}

PicRecord *PicNameSetup::header()
{
    PicList &full = m_ws.Searching ? m_ws.PicsAll : m_ws.Pics;
    return full.isEmpty() ? nullptr : &full[0];
}

void PicNameSetup::OKButton_Click()
{
    try {
        // keepAnsiOnly runs before the conversion, so the TAB test and the headings see the
        // cleaned text.
        setBoxText(HeadingBlocksToTabList(platform::keepAnsiOnly(boxText())));
        const QString text = boxText();
        PicRecord *h = header();
        // A missing header record is thrown into the catch below, so it gets the same message as
        // any other failure.
        if (!h)
            throw std::runtime_error("no header record");
        QString stored;
        // On a blank text, stored stays empty, so the header's text is cleared while PicNameList
        // keeps its old lines and initials.
        if (!platform::trimBlanks(text).isEmpty()) {
            const QStringList lines = trimmedLines(text);
            m_ws.PicNameList = lines;
            // The initials are rebuilt from the workspace after PicNameList is replaced, so the
            // type-ahead works from the new lines.
            FanYiPingYingModule::BuildNameInitials(m_ws);
            stored = lines.join(kCrLf);
            m_win.PicNameListChanged = true;
        }
        h->PicNameListText = stored;
        if (m_ws.Searching && !m_ws.Pics.isEmpty())
            m_ws.Pics[0].PicNameListText = stored;
    } catch (const std::exception &) {
        platform::prompter().inform(QStringLiteral("请输入文字后重试，有错误"));
        return;
    }
    // Reached only when the try block completed. After a failure, the box keeps the converted text
    // written at its first step.
    accept();
}

void PicNameSetup::CancelButton_Click() { reject(); }
