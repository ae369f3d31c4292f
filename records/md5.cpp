#include "records/md5.h"

#include "platform/ansi.h"
#include "platform/machineinfo.h"
#include "records/scrambler.h"

#include <QFile>
#include <QFileInfo>

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <condition_variable>
#include <utility>
#include <cstdint>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>
#include <cstring>
#include <limits>
#include <vector>

namespace WINMD5 {
namespace {
struct HeldDigest
{
    bool held = false;
    QByteArray bytes = QByteArray(16, '\0');
};
// One held digest per thread: the pair GetFileMD5/GetMD5Hex stays a pair on every thread.
HeldDigest &context()
{
    thread_local HeldDigest d;
    return d;
}
constexpr qint64 kPiece = 0x80000;

// libcrypto's MD5, fetched once for the process (fetching it for every file costs a lookup).
const EVP_MD *md5Algorithm()
{
    static const EVP_MD *md = [] {
        const EVP_MD *fetched = EVP_MD_fetch(nullptr, "MD5", nullptr);
        return fetched ? fetched : EVP_md5();
    }();
    return md;
}

bool digestible(const QString &path)
{
    const QFileInfo fi(path);
    return fi.exists() && fi.isFile() && !fi.isHidden();
}
} // namespace

namespace {
// A running MD5 of libcrypto; broken (no digest) when libcrypto refuses a step.
struct RunningMd5
{
    RunningMd5() : ctx(EVP_MD_CTX_new()) { ok = ctx && EVP_DigestInit_ex(ctx, md5Algorithm(), nullptr) == 1; }
    ~RunningMd5() { EVP_MD_CTX_free(ctx); }
    RunningMd5(const RunningMd5 &) = delete;
    RunningMd5 &operator=(const RunningMd5 &) = delete;
    void add(const char *data, qint64 n)
    {
        ok = ok && EVP_DigestUpdate(ctx, data, std::size_t(n)) == 1;
    }
    std::optional<QByteArray> result()
    {
        QByteArray out(EVP_MAX_MD_SIZE, Qt::Uninitialized);
        unsigned int length = 0;
        if (!ok || EVP_DigestFinal_ex(ctx, reinterpret_cast<unsigned char *>(out.data()), &length) != 1)
            return std::nullopt;
        out.truncate(int(length));
        return out;
    }
    EVP_MD_CTX *ctx;
    bool ok = false;
};
} // namespace

struct DigestingReader::Hash : RunningMd5
{
};

std::optional<QByteArray> fileDigest(const QString &path)
{
    DigestingReader reader;
    if (!reader.openFile(path))
        return std::nullopt;
    return reader.finish();
}

DigestingReader::DigestingReader() = default;

DigestingReader::~DigestingReader() { close(); }

bool DigestingReader::openFile(const QString &path)
{
    close();
    if (!digestible(path))
        return false;
    m_file.setFileName(path);
    if (!m_file.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        return false;
    return start();
}

bool DigestingReader::openDescriptor(int fd)
{
    close();
    if (fd < 0 || !m_file.open(fd, QIODevice::ReadOnly | QIODevice::Unbuffered, QFileDevice::DontCloseHandle))
        return false;
    return start();
}

// Sets up the hash and the piece buffer for the file just opened.
bool DigestingReader::start()
{
    m_hash = std::make_unique<Hash>();
    m_size = m_file.size();
    m_pieceAt = m_pieceLength = m_hashed = 0;
    m_failed = false;
    const bool whole = m_size > 0 && m_size <= m_wholeLimit;
    const qint64 room = whole ? qMax(kPiece, m_size) : kPiece;
    if (m_piece.size() < room) {
        m_piece = QByteArray(); // the smaller buffer goes before the larger one is had
        m_piece = QByteArray(room, Qt::Uninitialized);
    }
    if (whole)
        loadPiece(0); // a read error shows in finish(), as for a piece read later
    return QIODevice::open(QIODevice::ReadOnly | QIODevice::Unbuffered);
}

QByteArray DigestingReader::wholeFile() const
{
    if (!m_hash || m_failed || m_pieceAt != 0 || m_pieceLength != m_size || m_size <= 0)
        return {};
    return QByteArray::fromRawData(m_piece.constData(), m_size);
}

QIODevice *DigestingReader::forDecoder(QBuffer &inMemory)
{
    inMemory.close();
    inMemory.setData(wholeFile());
    if (!inMemory.data().isNull() && inMemory.open(QIODevice::ReadOnly))
        return &inMemory;
    return this;
}

qint64 DigestingReader::size() const { return m_size; }

void DigestingReader::close()
{
    if (m_file.isOpen())
        m_file.close();
    m_hash.reset();
    m_pieceAt = m_pieceLength = 0;
    if (m_wholeLimit == 0)
        m_piece = QByteArray(); // held only while a file is read
    if (isOpen())
        QIODevice::close();
}

// Reads the piece that starts at `at` (hashing what it adds to the hashed part); false at the end
// of the file or on a read error.
bool DigestingReader::loadPiece(qint64 at)
{
    if (at > m_hashed && !hashUpTo(at))
        return false;
    if (!m_file.seek(at)) {
        m_failed = true;
        return false;
    }
    const qint64 n = m_file.read(m_piece.data(), m_piece.size());
    if (n < 0)
        m_failed = true;
    if (n <= 0)
        return false;
    m_pieceAt = at;
    m_pieceLength = n;
    if (at <= m_hashed && at + n > m_hashed) {
        m_hash->add(m_piece.constData() + (m_hashed - at), at + n - m_hashed);
        m_hashed = at + n;
    }
    return true;
}

// Hashes the file from the hashed part on to end (or to the end of the file, when end is past
// it) through the piece buffer.
bool DigestingReader::hashUpTo(qint64 end)
{
    while (m_hashed < end) {
        if (!m_file.seek(m_hashed)) {
            m_failed = true;
            return false;
        }
        const qint64 n = m_file.read(m_piece.data(), qMin(qint64(m_piece.size()), end - m_hashed));
        if (n < 0)
            m_failed = true;
        if (n <= 0)
            return false;
        m_hash->add(m_piece.constData(), n);
        m_pieceAt = m_hashed;
        m_pieceLength = n;
        m_hashed += n;
    }
    return true;
}

qint64 DigestingReader::readData(char *data, qint64 maxSize)
{
    if (!m_hash)
        return -1;
    qint64 done = 0;
    while (done < maxSize) {
        const qint64 at = pos() + done;
        if (at < m_pieceAt || at >= m_pieceAt + m_pieceLength) {
            if (!loadPiece(at))
                break;
        }
        const qint64 n = qMin(maxSize - done, m_pieceAt + m_pieceLength - at);
        std::memcpy(data + done, m_piece.constData() + (at - m_pieceAt), std::size_t(n));
        done += n;
    }
    return done == 0 && m_failed ? -1 : done;
}

qint64 DigestingReader::writeData(const char *, qint64) { return -1; }

std::optional<QByteArray> DigestingReader::finish()
{
    std::optional<QByteArray> digest;
    if (m_hash) {
        hashUpTo(std::numeric_limits<qint64>::max());
        if (!m_failed)
            digest = m_hash->result();
    }
    close();
    return digest;
}

namespace {
// Pieces a PipedDigest lets wait, and the piece a PipedReader reads at once.
constexpr qint64 kPipeHeld = 64 << 20;
// The same where the bytes can be read again from the file: kept only while the hash keeps up
// (every buffer more is fresh memory, a page fault every 4 KiB, which costs more than reading the
// bytes again from the cache).
constexpr qint64 kPipeHeldReading = 4 << 20;
constexpr qint64 kPipePiece = 1 << 20;
// The piece a PipedReader reads at once: large, so that the hash is woken seldom.
constexpr qint64 kReaderPiece = 1 << 20;
// Buffers a PipedReader keeps for reuse (as many as the digest may hold waiting, and a few).
constexpr qsizetype kSpareBuffers = 8;
} // namespace

struct PipedDigest::State
{
    struct Piece
    {
        qint64 at;
        QByteArray bytes;
    };
    RunningMd5 hash;
    std::thread thread;
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<Piece> pieces;
    qint64 held = 0;   // bytes of the pieces waiting
    qint64 given = 0;  // bytes handed over so far (the offset of the next piece)
    qint64 hashed = 0; // bytes hashed so far
    int fd = -1;       // where the bytes of pieces not kept are read from (-1: every piece is kept)
    bool closing = false;
    bool abandoned = false;
    bool threaded = false;

    // Hashes bytes [hashed, hashed + n) read from fd; false on a read error.
    bool hashFromFile(qint64 n, QByteArray &buffer)
    {
        buffer.resize(qsizetype(n));
        for (qint64 done = 0; done < n;) {
            const ssize_t got = ::pread(fd, buffer.data() + done, std::size_t(n - done), off_t(hashed + done));
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0)
                return false;
            done += got;
        }
        hash.add(buffer.constData(), n);
        return true;
    }

    void run()
    {
        QByteArray buffer;
        std::unique_lock<std::mutex> lock(mutex);
        for (;;) {
            changed.wait(lock, [this] { return abandoned || closing || hashed < given; });
            if (abandoned || (hashed >= given && closing))
                return;
            if (hashed >= given)
                continue;
            if (!pieces.empty() && pieces.front().at == hashed) {
                const QByteArray piece = pieces.front().bytes; // stays counted while it is hashed
                lock.unlock();
                hash.add(piece.constData(), piece.size());
                lock.lock();
                hashed += piece.size();
                held -= piece.size();
                pieces.pop_front();
                changed.notify_all();
                continue;
            }
            // Bytes that were not kept: read again from the file (from the cache, as a rule).
            const qint64 next = pieces.empty() ? given : pieces.front().at;
            const qint64 n = qMin(next - hashed, kPipePiece);
            lock.unlock();
            const bool ok = hashFromFile(n, buffer);
            lock.lock();
            if (!ok) {
                hash.ok = false;
                hashed = given;
                pieces.clear();
                held = 0;
            } else {
                hashed += n;
            }
            changed.notify_all();
        }
    }
    void stop(bool abandon)
    {
        if (threaded) {
            {
                const std::lock_guard<std::mutex> lock(mutex);
                closing = true;
                abandoned = abandon;
            }
            changed.notify_all();
            thread.join();
            threaded = false;
        }
        if (fd >= 0)
            ::close(fd);
        fd = -1;
    }
};

PipedDigest::PipedDigest() : m_state(std::make_unique<State>())
{
    State *s = m_state.get();
    try {
        s->thread = std::thread([s] {
            s->run();
            releaseThreadState();
        });
        s->threaded = true;
    } catch (const std::system_error &) {
        s->threaded = false; // hashed by add() itself
    }
}

PipedDigest::~PipedDigest() { m_state->stop(true); }

void PipedDigest::readMissedFrom(int fd)
{
    State &s = *m_state;
    const std::lock_guard<std::mutex> lock(s.mutex);
    if (s.fd < 0 && s.given == 0 && s.threaded)
        s.fd = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
}

void PipedDigest::add(const QByteArray &piece)
{
    State &s = *m_state;
    if (piece.isEmpty())
        return;
    if (!s.threaded) {
        s.hash.add(piece.constData(), piece.size());
        return;
    }
    std::unique_lock<std::mutex> lock(s.mutex);
    const bool room = s.pieces.empty() || s.held + piece.size() <= kPipeHeldReading;
    if (room || s.fd < 0) {
        s.changed.wait(lock, [&] { return s.pieces.empty() || s.held + piece.size() <= kPipeHeld; });
        s.pieces.push_back({s.given, piece});
        s.held += piece.size();
    }
    // Otherwise not kept: the hash reads it from the file when it gets there.
    s.given += piece.size();
    s.changed.notify_all();
}

std::optional<QByteArray> PipedDigest::result()
{
    m_state->stop(false);
    return m_state->hash.result();
}

platform::StreamDigestMaker pipedDigestMaker()
{
    return [] { return std::unique_ptr<platform::StreamDigest>(std::make_unique<PipedDigest>()); };
}

PipedReader::PipedReader() = default;

PipedReader::~PipedReader() { close(); }

bool PipedReader::openFile(const QString &path)
{
    close();
    m_file.setFileName(path);
    if (!m_file.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        return false;
    m_digest = std::make_shared<PipedDigest>();
    m_digest->readMissedFrom(m_file.handle()); // the parser never waits for the hash
    m_piece.clear();
    m_offset = 0;
    m_failed = false;
    return QIODevice::open(QIODevice::ReadOnly | QIODevice::Unbuffered);
}

void PipedReader::close()
{
    if (m_file.isOpen())
        m_file.close();
    m_digest.reset();
    m_piece = QByteArray();
    m_spares.clear();
    if (isOpen())
        QIODevice::close();
}

// A buffer of kReaderPiece bytes that the digest no longer holds: one read into before (fresh
// memory costs a page fault every few KiB), taken out of its slot, or a new one while all are
// held. slot: where it goes back once read into (-1: not kept).
QByteArray PipedReader::spareBuffer(qsizetype &slot)
{
    m_piece = QByteArray(); // its bytes were all read
    for (slot = 0; slot < m_spares.size(); ++slot)
        if (m_spares[slot].isDetached())
            return std::exchange(m_spares[slot], QByteArray());
    slot = -1;
    if (m_spares.size() < kSpareBuffers) {
        slot = m_spares.size();
        m_spares.append(QByteArray());
    }
    return QByteArray(kReaderPiece, Qt::Uninitialized);
}

// Reads the next piece of the file and hands it to the digest; false at the end or on an error.
bool PipedReader::nextPiece()
{
    if (!m_digest || m_failed)
        return false;
    qsizetype slot = -1;
    QByteArray piece = spareBuffer(slot);
    qint64 n = 0;
    while (n < kReaderPiece) {
        const qint64 got = m_file.read(piece.data() + n, kReaderPiece - n);
        if (got < 0) {
            m_failed = true;
            break;
        }
        if (got == 0)
            break;
        n += got;
    }
    if (slot >= 0)
        m_spares[slot] = piece; // kept for reuse, whole
    if (m_failed || n == 0)
        return false;
    if (n < kReaderPiece)
        piece = piece.left(qsizetype(n)); // the last piece: a copy of its own
    m_digest->add(piece);
    m_piece = std::move(piece);
    m_offset = 0;
    return true;
}

qint64 PipedReader::readData(char *data, qint64 maxSize)
{
    qint64 done = 0;
    while (done < maxSize) {
        if (m_offset >= m_piece.size() && !nextPiece())
            break;
        const qint64 n = qMin(maxSize - done, qint64(m_piece.size()) - m_offset);
        std::memcpy(data + done, m_piece.constData() + m_offset, std::size_t(n));
        m_offset += n;
        done += n;
    }
    return done == 0 && m_failed ? -1 : done;
}

qint64 PipedReader::writeData(const char *, qint64) { return -1; }

platform::LaterDigest PipedReader::finishLater()
{
    platform::LaterDigest later = platform::readyDigest(QByteArray());
    if (m_digest) {
        while (nextPiece()) {
        }
        if (!m_failed)
            later = platform::digestWhenAsked(m_digest);
    }
    close();
    return later;
}

std::optional<QByteArray> PipedReader::finish()
{
    std::optional<QByteArray> digest;
    if (m_digest) {
        while (nextPiece()) {
        }
        if (!m_failed)
            digest = m_digest->result();
    }
    close();
    return digest;
}

std::optional<QByteArray> descriptorDigest(int fd)
{
    DigestingReader reader;
    if (!reader.openDescriptor(fd))
        return std::nullopt;
    return reader.finish();
}

QByteArray bytesDigest(const QByteArray &bytes)
{
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_Digest(bytes.constData(), std::size_t(bytes.size()), out, &length, md5Algorithm(), nullptr) != 1)
        return {};
    return QByteArray(reinterpret_cast<const char *>(out), int(length));
}

QString BytesMD5Hex(const QByteArray &bytes)
{
    return QString::fromLatin1(bytesDigest(bytes).toHex().toUpper());
}

QString FileMD5Hex(const QString &path)
{
    const auto digest = fileDigest(path);
    return digest ? QString::fromLatin1(digest->toHex().toUpper()) : QString();
}

QString DescriptorMD5Hex(int fd)
{
    const auto digest = descriptorDigest(fd);
    return digest ? QString::fromLatin1(digest->toHex().toUpper()) : QString();
}

void releaseThreadState() { OPENSSL_thread_stop(); }

QByteArray GetFileMD5(const QString &path)
{
    HeldDigest &ctx = context();
    const auto digest = fileDigest(path);
    ctx.held = digest.has_value();
    ctx.bytes = digest ? *digest : QByteArray(16, '\0');
    return ctx.bytes;
}

QString GetMD5Hex()
{
    const HeldDigest &ctx = context();
    if (!ctx.held)
        return {};
    return QString::fromLatin1(ctx.bytes.toHex().toUpper());
}

} // namespace WINMD5

namespace MD5Module {
namespace {

using Word = std::uint32_t;

Word rotateLeft(Word x, int n) { return (x << n) | (x >> (32 - n)); }
Word md5F(Word x, Word y, Word z) { return (x & y) | (~x & z); }
Word md5G(Word x, Word y, Word z) { return (x & z) | (y & ~z); }
Word md5H(Word x, Word y, Word z) { return x ^ y ^ z; }
Word md5I(Word x, Word y, Word z) { return y ^ (x | ~z); }

template<Word (*F)(Word, Word, Word)>
void step(Word &a, Word b, Word c, Word d, Word x, int s, Word ac)
{
    a = rotateLeft(a + F(b, c, d) + x + ac, s) + b;
}

// Message framing: each code sign-extended and shifted into its word, 0x80 at position Len, the
// bit length in the last two words.
std::vector<Word> wordArray(const QVector<int> &codes)
{
    const std::size_t len = std::size_t(codes.size());
    const std::size_t words = ((len + 8) / 64 + 1) * 16;
    std::vector<Word> w(words, 0);
    for (std::size_t i = 0; i < len; ++i)
        w[i / 4] |= Word(std::int32_t(codes[qsizetype(i)])) << (8 * (i % 4));
    w[len / 4] |= Word(0x80) << (8 * (len % 4));
    w[words - 2] = Word(len << 3);
    w[words - 1] = Word(std::uint64_t(len) >> 29);
    return w;
}

QString wordToHex(Word w)
{
    QString out;
    for (int i = 0; i < 4; ++i)
        out += QStringLiteral("%1").arg((w >> (8 * i)) & 0xFF, 2, 16, QLatin1Char('0')).toUpper();
    return out;
}

} // namespace

QString MD5String(const QString &text)
{
    static constexpr std::array<int, 16> S = {7, 12, 17, 22, 5, 9, 14, 20, 4, 11, 16, 23, 6, 10, 15, 21};
    static constexpr std::array<Word, 64> K = {
        0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
        0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
        0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
        0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
        0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
        0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
        0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
        0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391};

    const std::vector<Word> x = wordArray(platform::ansiCodes(text));
    Word a = 0x67452301, b = 0xEFCDAB89, c = 0x98BADCFE, d = 0x10325476;
    for (std::size_t k = 0; k < x.size(); k += 16) {
        const Word aa = a, bb = b, cc = c, dd = d;
        for (int i = 0; i < 64; ++i) {
            const int round = i / 16;
            int g = 0;
            switch (round) {
            case 0: g = i; break;
            case 1: g = (5 * i + 1) % 16; break;
            case 2: g = (3 * i + 5) % 16; break;
            default: g = (7 * i) % 16; break;
            }
            const int s = S[std::size_t(round * 4 + i % 4)];
            const Word xi = x[k + std::size_t(g)];
            switch (round) {
            case 0: step<md5F>(a, b, c, d, xi, s, K[std::size_t(i)]); break;
            case 1: step<md5G>(a, b, c, d, xi, s, K[std::size_t(i)]); break;
            case 2: step<md5H>(a, b, c, d, xi, s, K[std::size_t(i)]); break;
            default: step<md5I>(a, b, c, d, xi, s, K[std::size_t(i)]); break;
            }
            // Rotate the roles: (a, b, c, d) <- (d, a, b, c).
            const Word t = d;
            d = c;
            c = b;
            b = a;
            a = t;
        }
        a += aa;
        b += bb;
        c += cc;
        d += dd;
    }
    return wordToHex(b) + wordToHex(c);
}

} // namespace MD5Module

namespace GetDriveSerialModule {

QString GetVolumeSerialStr(const QString &root)
{
    std::uint32_t serial = 0;
    if (!platform::volumeSerial(root, serial))
        serial = 0;
    return QString::number(std::int32_t(serial));
}

QString GetVolumeSerialHex(const QString &root)
{
    std::uint32_t serial = 0;
    if (!platform::volumeSerial(root, serial))
        serial = 0;
    return QString::number(serial, 16).toUpper();
}

QString GetMachineKey()
{
    const QString c = QStringLiteral("C:\\");
    const QString d = QStringLiteral("D:\\");
    QString serials = GetVolumeSerialHex(c);
    if (platform::driveExists(c))
        serials += GetVolumeSerialStr(c) + GetVolumeSerialHex(c);
    if (platform::driveExists(d))
        serials += GetVolumeSerialHex(d);
    return MD5Module::MD5String(platform::computerName() + ScramblerKeys::MachineKeyText() + serials);
}

} // namespace GetDriveSerialModule
