/*
 * Builds the connection-settings dialog from the kPlaces table and routes its buttons to the
 * stored copies. Each box is registered in Text1 under its settings entry, so the slots can read
 * values in entry order, while the screen order comes from kPlaces. Command1 and Command2 both
 * build their text through settingsText, which checks for empty boxes and refused database values.
 * OKButton_Click applies the same database check but stores each box on its own, so it accepts
 * empty boxes.
 */
#include "window/dialogsjsz.h"

#include "library/connectionsettings.h"
#include "platform/prompter.h"
#include "platform/settingsstore.h"
#include "platform/textrules.h"
#include "records/md5.h"
#include "records/scrambler.h"
#include "window/textboxes.h"

#include <QClipboard>
#include <QGridLayout>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// Where one box goes: frame indexes Frames and kFrameTitles (0..2), entry indexes Text1 (0..12),
// and hidden masks the typed text.
struct BoxPlace
{
    int frame;
    int entry;
    const char *label;
    bool hidden;
};

// Screen order, top to bottom.
constexpr BoxPlace kPlaces[13] = {
    {0, 0, "FTP地址", false},      {0, 1, "端口", false},          {0, 2, "用户名", false},
    {0, 3, "密码", true},          {1, 4, "IP或域名", false},      {1, 5, "端口", false},
    {1, 10, "数据库名称", true},   {1, 6, "用户名", false},        {1, 7, "密码", true},
    {2, 8, "FTP文件夹地址", true}, {2, 9, "HTTP访问地址", true},  {2, 11, "本地小图地址", false},
    {2, 12, "本地大图地址", false},
};

// Indexed by BoxPlace::frame; each title is also the caption of that group box.
const char *const kFrameTitles[3] = {"FTP设置", "SQL 2008R2 设置", "地址设置"};

} // namespace

DialogSJSZ::DialogSJSZ(QWidget *parent, Qt::KeyboardModifiers held) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("设置数据信息"));

    auto *layout = new QVBoxLayout(this);
    std::array<QGridLayout *, 3> grids{};
    for (int f = 0; f < 3; ++f) {
        Frames[size_t(f)] = new QGroupBox(QString::fromUtf8(kFrameTitles[f]), this);
        Frames[size_t(f)]->setObjectName(QStringLiteral("Frame%1").arg(f + 1));
        grids[size_t(f)] = new QGridLayout(Frames[size_t(f)]);
        layout->addWidget(Frames[size_t(f)]);
    }
    // The entries in kPlaces must run in the same order as kScreenOrder, because Command3_Click
    // fills the boxes through kScreenOrder.
    for (const BoxPlace &p : kPlaces) {
        QGroupBox *frame = Frames[size_t(p.frame)];
        auto *box = new LineTextBox(frame);
        box->setObjectName(QStringLiteral("Text1_%1").arg(p.entry));
        if (p.hidden) {
            box->setEchoMode(QLineEdit::Password);
            // The style sheet sets the mask character for the hidden boxes.
            box->setStyleSheet(QStringLiteral("lineedit-password-character: 42"));
        }
        auto *label = new QLabel(QString::fromUtf8(p.label), frame);
        label->setBuddy(box);
        QGridLayout *grid = grids[size_t(p.frame)];
        // Each pair is added below the last row of its own grid, so the rows follow the kPlaces
        // order inside each frame.
        const int row = grid->rowCount();
        grid->addWidget(label, row, 0);
        grid->addWidget(box, row, 1);
        Text1[size_t(p.entry)] = box;
    }

    auto named = [this](QPushButton *b, const char *name) {
        b->setObjectName(QString::fromLatin1(name));
        // With auto-default off, Enter typed into a box does not press one of the buttons.
        b->setAutoDefault(false);
        return b;
    };
    Command1 = named(new QPushButton(QStringLiteral("保存设置"), this), "Command1");
    Command2 = named(new QPushButton(QStringLiteral("保存公用版到剪贴板"), this), "Command2");
    Command3 = named(new QPushButton(QStringLiteral("粘贴"), this), "Command3");
    CancelButton = named(new QPushButton(QStringLiteral("取消"), this), "CancelButton");
    OKButton = named(new QPushButton(QStringLiteral("确定"), this), "OKButton");
    auto *buttons = new QHBoxLayout;
    for (QPushButton *b : {Command1, Command2, Command3, CancelButton, OKButton})
        buttons->addWidget(b);
    layout->addLayout(buttons);

    Command2->setVisible(held.testFlag(Qt::ControlModifier));

    connect(Command1, &QPushButton::clicked, this, &DialogSJSZ::Command1_Click);
    connect(Command2, &QPushButton::clicked, this, &DialogSJSZ::Command2_Click);
    connect(Command3, &QPushButton::clicked, this, &DialogSJSZ::Command3_Click);
    connect(OKButton, &QPushButton::clicked, this, &DialogSJSZ::OKButton_Click);
    connect(CancelButton, &QPushButton::clicked, this, &DialogSJSZ::CancelButton_Click);
}

Qt::KeyboardModifiers DialogSJSZ::heldModifiers() { return QGuiApplication::queryKeyboardModifiers(); }

bool DialogSJSZ::settingsText(QString &text) const
{
    ConnectionSettings::Values values;
    // The boxes are checked in entry order, not screen order, and the check stops at the first
    // empty one with a single message.
    for (size_t i = 0; i < Text1.size(); ++i) {
        values[i] = Text1[i]->text();
        if (values[i].isEmpty()) {
            platform::prompter().inform(QStringLiteral("请输入设置后重试!"));
            return false;
        }
    }
    const QString refused = ConnectionSettings::refusedSqlEntry(values);
    if (!refused.isEmpty()) {
        platform::prompter().inform(refused);
        return false;
    }
    text = ConnectionSettings::FTPSQLText(values);
    return true;
}

void DialogSJSZ::Command1_Click()
{
    QString text;
    if (settingsText(text))
        ConnectionSettings::SaveFTPSQLFile(text);
}

void DialogSJSZ::Command2_Click()
{
    QString text;
    if (!settingsText(text))
        return;
    QClipboard *clipboard = QGuiApplication::clipboard();
    // The clipboard is cleared before the text is set, so no earlier formats stay beside the new
    // text.
    clipboard->clear();
    clipboard->setText(GetDriveSerialModule::JiaMiStr(ScramblerKeys::FTPSQLKey(), text));
}

void DialogSJSZ::Command3_Click()
{
    const QStringList pieces = platform::splitText(QGuiApplication::clipboard()->text(), QStringLiteral("\r\n"));
    // For example, "a\r\nb\r\nc" puts a, b and c into entries 0, 1 and 2, and the seventh piece
    // would go to entry 10.
    for (qsizetype i = 0; i < pieces.size() && i < qsizetype(kScreenOrder.size()); ++i)
        Text1[size_t(kScreenOrder[size_t(i)])]->setText(pieces.at(i));
}

void DialogSJSZ::OKButton_Click()
{
    ConnectionSettings::Values typed;
    for (size_t i = 0; i < Text1.size(); ++i)
        typed[i] = Text1[i]->text();
    // The check covers every box, empty ones included, before anything is written, so a refused
    // value leaves all stored values as they were.
    const QString refused = ConnectionSettings::refusedSqlEntry(typed);
    if (!refused.isEmpty()) {
        platform::prompter().inform(refused);
        return;
    }
    QString key;
    for (size_t i = 0; i < Text1.size(); ++i) {
        const QString value = Text1[i]->text();
        if (value.isEmpty())
            continue;
        // The machine key is fetched once, and only if at least one box holds text. With only
        // boxes 0 and 5 filled, S0 and S5 are written and the other entries keep their stored
        // values.
        if (key.isEmpty())
            key = GetDriveSerialModule::GetMachineKey();
        platform::SaveSetting(ConnectionSettings::Section, QStringLiteral("S%1").arg(i),
                              GetDriveSerialModule::JiaMiStr(key, value));
    }
    accept();
}

void DialogSJSZ::CancelButton_Click() { reject(); }
