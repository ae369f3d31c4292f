#pragma once
// The once-per-run start of the text-drawing service that the caption drawing needs. Here the
// service is Qt's font and text machinery, which needs a QGuiApplication: the start fails when the
// program has none. The first successful start also maps the Windows Chinese font names onto an
// installed Chinese sans-serif ("黑体" onto WenQuanYi Micro Hei, or another CJK sans).
#include <QString>

namespace mGdip {

// Starts the service unless an earlier call did (then returns 0 at once). On failure: when showMsg,
// the prompt is shown with the message-box style (16 critical, 32 question, 48 warning,
// 64 information) and title; then, when endOnFail, the program ends. Returns 0 for success, 1
// (a generic failure) otherwise.
qint32 StartGdip(bool showMsg, bool endOnFail, const QString &prompt, int style, const QString &title);

// Whether StartGdip has succeeded in this run.
bool started();

// The installed family that a font name stands for: the name itself when installed, else the first
// installed substitute; "" when neither exists. A family found is remembered for the rest of the
// run (names not found are asked again). Safe on any thread.
QString installedFamily(const QString &fontName);

} // namespace mGdip
