/*
 * Each override stores what a command passes in (status, caption, progress, clipboard, opened
 * paths, auto-read state and label, upload switch) in the public fields below, so a test reads
 * them after the command returns. Status, caption and progress are also appended to lists that
 * keep every value in order. Three optional callbacks run inside setStatus, ShowJDT and
 * showPasswordDialog when set, letting a test act while the command is still running.
 * openWithDesktop opens nothing and always reports success.
 */
#pragma once
// A WindowInterface for command tests: records what the commands show and counts refreshes.
#include "workspace/windowinterface.h"

#include <QList>
#include <QPair>
#include <QStringList>

#include <functional>

class RecordingWindow final : public WindowInterface
{
public:
    void setStatus(const QString &text) override
    {
        // statusText keeps only the last text, which status() returns, while statuses keeps the
        // whole sequence.
        statusText = text;
        statuses << text;
        if (onStatus)
            onStatus(text);
    }
    QString status() const override { return statusText; }
    void setCaption(const QString &text) override { caption = text; captions << text; }
    void ShowJDT(qint32 maxI, qint32 danQianI) override
    {
        progress << qMakePair(maxI, danQianI);
        if (onShowJDT)
            onShowJDT(maxI, danQianI);
    }
    void refreshList() override { ++refreshes; }
    void setClipboardText(const QString &text) override { clipboard = text; }
    QString clipboardText() const override { return clipboard; }
    bool openWithDesktop(const QString &path) override { opened << path; return true; }
    void showPasswordDialog() override
    {
        ++passwordDialogs;
        if (onPasswordDialog)
            onPasswordDialog();
    }
    int autoReadState() const override { return autoRead; }
    void setAutoReadState(int state) override { autoRead = state; }
    void setAutoLabel(const QString &text) override { autoLabel = text; }
    void setUploadEnabled(bool enabled) override { uploadEnabled = enabled; }
    bool autoReadEnabled() const override { return autoReadOn; }
    void setAutoReadEnabled(bool enabled) override { autoReadOn = enabled; }

    QString statusText;
    QStringList statuses;
    QString caption;
    QStringList captions;
    QList<QPair<qint32, qint32>> progress;
    // Runs inside ShowJDT, where the real window pumps events: lets a test start a second command.
    std::function<void(qint32, qint32)> onShowJDT;
    std::function<void(const QString &)> onStatus;
    int refreshes = 0;
    QString clipboard;
    QStringList opened;
    int passwordDialogs = 0;
    std::function<void()> onPasswordDialog; // plays the operator in the password dialog
    int autoRead = 0;
    QString autoLabel;
    bool uploadEnabled = false;
    // Starts enabled, unlike autoRead and uploadEnabled, which start at 0 and false.
    bool autoReadOn = true;
};
