// Feeds arbitrary text (read as GBK and as UTF-8) to the pinyin conversion, the initials and the
// type-ahead rule: they must never crash or read outside the text, whatever the characters.
#include "platform/ansi.h"
#include "records/fanyipingying.h"
#include "records/nameinitials.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    WorkspaceState s;
    for (const QString &text : {platform::fromAnsi(bytes), QString::fromUtf8(bytes),
                                QString::fromUtf16(reinterpret_cast<const char16_t *>(bytes.constData()),
                                                   bytes.size() / 2)}) {
        FanYiPingYingModule::HanZiToPinYin(text);
        s.PicNameList += text.split(QStringLiteral("\r\n"));
    }
    BuildNameInitials(s);
    // Type the starts of a few lines, as an operator would.
    for (qsizetype i = 0; i < std::min<qsizetype>(s.PicNameList.size(), 8); ++i)
        FanYiPingYingModule::SuggestNames(s.PicNameList.at(i).left(3), s.PicNameList, s.PicNameInitials);
    return 0;
}
