/*
 * Converts between Qt text and GBK bytes with iconv, sending pure ASCII straight through Latin-1
 * without a converter. Each thread lazily builds one converter per direction. A character that GBK
 * cannot hold, or a byte run that does not decode, becomes "?". On top of that come a check
 * whether text survives the round trip, a filter that keeps only the characters that do, and a
 * mapping of each character to one signed 16-bit code and back.
 */
#include "platform/ansi.h"

#include <cerrno>
#include <iconv.h>

namespace platform {
namespace {

// One iconv handle per direction and thread; iconv handles are not shareable across threads.
class Converter
{
public:
    Converter(const char *to, const char *from) : m_cd(iconv_open(to, from)) {}
    ~Converter()
    {
        // iconv_open gives (iconv_t)-1 when the pair of encodings is unknown, and that handle is
        // not closed.
        if (m_cd != reinterpret_cast<iconv_t>(-1))
            iconv_close(m_cd);
    }
    Converter(const Converter &) = delete;
    Converter &operator=(const Converter &) = delete;

    // Converts in one pass; on an unconvertible input sequence writes "?" and skips
    // skipLen(input) bytes of input.
    template<typename SkipFn>
    QByteArray convert(const QByteArray &in, SkipFn skipLen)
    {
        QByteArray out;
        if (in.isEmpty())
            return out;
        // Twice the input plus slack covers most conversions in one pass; E2BIG doubles it as
        // needed.
        out.resize(in.size() * 2 + 8);
        // Resets the shift state so a conversion left midway earlier does not carry over.
        iconv(m_cd, nullptr, nullptr, nullptr, nullptr);
        char *src = const_cast<char *>(in.constData());
        size_t srcLeft = size_t(in.size());
        char *dst = out.data();
        size_t dstLeft = size_t(out.size());
        while (srcLeft > 0) {
            size_t r = iconv(m_cd, &src, &srcLeft, &dst, &dstLeft);
            if (r != size_t(-1))
                break;
            if (errno == E2BIG) {
                // The offset is saved before resizing because resize may move the buffer and
                // invalidate dst.
                const qsizetype used = dst - out.data();
                out.resize(out.size() * 2);
                dst = out.data() + used;
                dstLeft = size_t(out.size() - used);
                continue;
            }
            // EILSEQ or EINVAL: replace one input character with "?".
            if (dstLeft < 1) {
                const qsizetype used = dst - out.data();
                out.resize(out.size() * 2);
                dst = out.data() + used;
                dstLeft = size_t(out.size() - used);
            }
            *dst++ = '?';
            --dstLeft;
            // The skip length comes from the caller's rule, clamped to what is left. For example,
            // a UTF-8 lead byte 0xE4 with 5 bytes left skips 3 bytes.
            size_t skip = std::min(srcLeft, size_t(skipLen(reinterpret_cast<const unsigned char *>(src), srcLeft)));
            src += skip;
            srcLeft -= skip;
            // Clears any partial state so conversion resumes cleanly after the skipped bytes.
            iconv(m_cd, nullptr, nullptr, nullptr, nullptr);
        }
        out.truncate(dst - out.data());
        return out;
    }

private:
    iconv_t m_cd;
};

// The length is judged from the lead byte alone: a stray continuation byte (0x80..0xBF) counts as
// 1.
int utf8SequenceLength(const unsigned char *p, size_t left)
{
    const unsigned char c = p[0];
    int n = 1;
    if (c >= 0xF0)
        n = 4;
    else if (c >= 0xE0)
        n = 3;
    else if (c >= 0xC0)
        n = 2;
    return int(std::min<size_t>(size_t(n), left));
}

// For example, 0x81 0x7F fails the trail test, so only the lead byte is skipped and 0x7F is
// converted again.
int gbkSequenceLength(const unsigned char *p, size_t left)
{
    // A lead byte 0x81..0xFE followed by a valid trail byte is one (unmapped) character.
    if (p[0] >= 0x81 && p[0] <= 0xFE && left >= 2 && p[1] >= 0x40 && p[1] != 0x7F && p[1] <= 0xFE)
        return 2;
    return 1;
}

bool isAscii(const QString &text)
{
    for (QChar c : text)
        if (c.unicode() >= 0x80)
            return false;
    return true;
}

} // namespace

QByteArray toAnsi(const QString &text)
{
    if (isAscii(text))
        return text.toLatin1();
    // thread_local gives each thread its own handle, opened on that thread's first non-ASCII call.
    thread_local Converter conv("GBK", "UTF-8");
    return conv.convert(text.toUtf8(), utf8SequenceLength);
}

QString fromAnsi(const QByteArray &bytes)
{
    bool ascii = true;
    for (char c : bytes)
        if (static_cast<unsigned char>(c) >= 0x80) {
            ascii = false;
            break;
        }
    if (ascii)
        return QString::fromLatin1(bytes);
    thread_local Converter conv("UTF-8", "GBK");
    return QString::fromUtf8(conv.convert(bytes, gbkSequenceLength));
}

bool ansiCanHold(const QString &text)
{
    // A character GBK lacks comes back as "?", so the round trip differs from the input.
    return isAscii(text) || fromAnsi(toAnsi(text)) == text;
}

QString keepAnsiOnly(const QString &text)
{
    if (ansiCanHold(text))
        return text;
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        QString one(text.at(i));
        // A surrogate pair is tested as one character so its halves are not judged apart.
        if (text.at(i).isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate())
            one.append(text.at(++i));
        if (ansiCanHold(one))
            out += one;
    }
    return out;
}

QVector<int> ansiCodes(const QString &text)
{
    QVector<int> codes;
    codes.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c.unicode() < 0x80) {
            codes.append(c.unicode());
            continue;
        }
        QString one(c);
        if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate())
            one.append(text.at(++i));
        const QByteArray b = toAnsi(one);
        if (b.size() == 1)
            codes.append(static_cast<unsigned char>(b[0]));
        else if (b.size() == 2)
            codes.append(int(static_cast<qint16>(quint16((static_cast<unsigned char>(b[0]) << 8) | static_cast<unsigned char>(b[1])))));
        else
            codes.append('?');
    }
    return codes;
}

QString charFromAnsiCode(int code)
{
    // This undoes the sign: -20319 + 65536 = 45217, which splits back into 0xB0 0xA1.
    if (code < 0)
        code += 65536;
    if (code < 0 || code > 65535)
        return QStringLiteral("?");
    QByteArray b;
    // Codes 0..255 become one byte; 128..255 still decode through GBK, not Latin-1.
    if (code < 256)
        b.append(char(code));
    else {
        b.append(char(code >> 8));
        b.append(char(code & 0xFF));
    }
    return fromAnsi(b);
}

} // namespace platform
