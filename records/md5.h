#pragma once
// MD5 of files (the library's duplicate key) and of texts (the per-machine key), and the key.
// Files are hashed with OpenSSL's libcrypto (its MD5 is faster than Qt's).
#include <QBuffer>
#include <QByteArray>
#include <QFile>
#include <QIODevice>
#include <QString>

#include "platform/atomicfile.h"

#include <memory>
#include <optional>

namespace WINMD5 {
// The 16 digest bytes of the file, hashed in 512 KiB pieces; none for a missing, hidden (name
// starting with ".") or unreadable file. Keeps nothing: safe on any thread.
std::optional<QByteArray> fileDigest(const QString &path);
// The digest of the file open as fd, read from its start by the same reader as fileDigest (the
// caller has checked what fd is, and keeps it open); none on a read error.
std::optional<QByteArray> descriptorDigest(int fd);

// A file opened for reading that hashes what it reads, so that one read of the file feeds both
// its reader (a picture decoder) and its MD5. The file is read in pieces of 512 KiB; each piece
// is hashed when it first extends the part already hashed (a reader that jumps ahead has the
// skipped part read and hashed first; one that goes back reads the piece again, unhashed).
// finish() reads and hashes what the reader left and gives the digest of the whole file.
// Holds one piece at a time (or the whole file, see setWholeFileLimit); one thread uses one reader.
class DigestingReader : public QIODevice
{
public:
    DigestingReader();
    ~DigestingReader() override;
    DigestingReader(const DigestingReader &) = delete;
    DigestingReader &operator=(const DigestingReader &) = delete;

    // Files of at most bytes (0, the default: none) are read whole when opened, into a buffer the
    // reader keeps from file to file, and hashed from it: see wholeFile().
    void setWholeFileLimit(qint64 bytes) { m_wholeLimit = qMax<qint64>(0, bytes); }
    // Opens path for reading from its start; false (nothing open) for a missing, hidden or
    // unreadable file, as fileDigest. An open reader is closed first.
    bool openFile(const QString &path);
    // Opens the file fd for reading from its start (fd stays the caller's, open after close()).
    bool openDescriptor(int fd);
    // The open file's bytes when it was read whole (null otherwise), valid until the next
    // openFile, finish or close; finish() still gives the digest, without reading the file again.
    QByteArray wholeFile() const;
    // The device a decoder reads the open file through: inMemory, opened on wholeFile(), when the
    // file was read whole (no device read for each few KiB the decoder asks for), else this reader.
    QIODevice *forDecoder(QBuffer &inMemory);
    // The digest of the file as it is read to its end now; none on a read error. Closes the reader.
    std::optional<QByteArray> finish();

    bool isSequential() const override { return false; }
    qint64 size() const override;
    void close() override;

protected:
    qint64 readData(char *data, qint64 maxSize) override;
    qint64 writeData(const char *data, qint64 size) override;

private:
    bool start();
    bool loadPiece(qint64 at);
    bool hashUpTo(qint64 end);

    struct Hash;
    std::unique_ptr<Hash> m_hash;
    QFile m_file;
    qint64 m_size = 0;
    QByteArray m_piece;      // the bytes at [m_pieceAt, m_pieceAt + m_pieceLength)
    qint64 m_wholeLimit = 0;
    qint64 m_pieceAt = 0;
    qint64 m_pieceLength = 0;
    qint64 m_hashed = 0;     // the file's first m_hashed bytes went into the digest
    bool m_failed = false;
};
// The MD5 of a file's bytes handed over in order (platform::StreamDigest), hashed on a thread of
// its own while the caller writes or parses them: the caller's pass over the file is not
// lengthened by the hash, which may go on after it (result() waits for it). The pieces waiting
// hold at most 64 MiB (add() waits while they would hold more), so memory stays bounded whatever
// the file's size. Without a thread to be had, add() hashes itself.
class PipedDigest final : public platform::StreamDigest
{
public:
    PipedDigest();
    ~PipedDigest() override;
    PipedDigest(const PipedDigest &) = delete;
    PipedDigest &operator=(const PipedDigest &) = delete;
    // The bytes handed over are those of the file open as fd, from its start: a piece that would
    // make the pieces waiting hold more than 4 MiB is then not kept (add() never waits) and the
    // hash reads those bytes from the file (its cache, as a rule) when it gets to them. Called
    // before any add().
    void readMissedFrom(int fd) override;
    void add(const QByteArray &piece) override;
    // The 16 digest bytes of every piece added; ends the thread (nothing may be added after).
    std::optional<QByteArray> result() override;

private:
    struct State;
    std::unique_ptr<State> m_state;
};
// A PipedDigest for platform::AtomicFile::setContentDigest.
platform::StreamDigestMaker pipedDigestMaker();

// A file read from its start in one pass, whose bytes go both to the reader (the data file's
// parser) and to a PipedDigest hashing them on another thread: the parser never waits for the
// hash, and the MD5 costs no second read of the file while the hash keeps up (where it falls
// behind, it reads the bytes it missed again, from the cache as a rule, on its own thread).
// Sequential only.
class PipedReader : public QIODevice
{
public:
    PipedReader();
    ~PipedReader() override;
    // Opens path for reading; false when it cannot be opened.
    bool openFile(const QString &path);
    // The descriptor of the open file (its identity), -1 when none.
    int handle() const { return m_file.handle(); }
    // Reads what the reader left and gives the digest of the whole file; none on a read error.
    // Closes the reader.
    std::optional<QByteArray> finish();
    // The same, without waiting for the hash: the digest (empty on a read error) once get() is
    // called on it; the hashing goes on meanwhile.
    platform::LaterDigest finishLater();
    // A read error (not the end of the file) happened.
    bool failed() const { return m_failed; }

    bool isSequential() const override { return true; }
    void close() override;

protected:
    qint64 readData(char *data, qint64 maxSize) override;
    qint64 writeData(const char *data, qint64 size) override;

private:
    bool nextPiece();
    QByteArray spareBuffer(qsizetype &slot);

    QFile m_file;
    QList<QByteArray> m_spares; // buffers read into, reused once the digest lets them go
    std::shared_ptr<PipedDigest> m_digest;
    QByteArray m_piece;
    qint64 m_offset = 0; // read position inside m_piece
    bool m_failed = false;
};

// The 16 digest bytes of bytes held in memory (a preview before it is written, a file read back).
QByteArray bytesDigest(const QByteArray &bytes);
// bytesDigest as 32 upper-case hex digits.
QString BytesMD5Hex(const QByteArray &bytes);
// fileDigest as 32 upper-case hex digits, "" when there is none (the FileMD5 of a record).
QString FileMD5Hex(const QString &path);
// descriptorDigest as 32 upper-case hex digits, "" when there is none.
QString DescriptorMD5Hex(int fd);
// Hashes the file and holds the digest, or no digest for a file fileDigest cannot hash; returns
// the 16 held digest bytes (zeros when none). The held digest belongs to the calling thread, so the
// pair GetFileMD5/GetMD5Hex stays a pair however many threads hash at once.
QByteArray GetFileMD5(const QString &path);
// The calling thread's held digest as 32 upper-case hex digits, "" when none is held.
QString GetMD5Hex();
// Frees what libcrypto keeps for the calling thread (its error queue and the like). A worker that
// hashed calls it before it goes back to its pool or ends: otherwise that state is freed by the
// thread's own exit, which may race libcrypto's exit handler (a double free or a leak at exit).
void releaseThreadState();
} // namespace WINMD5

namespace MD5Module {
// MD5 over the text's signed 16-bit ANSI character codes, one code per byte position and
// sign-extended into its 32-bit word (so a double-byte character also sets the word's higher
// bytes): bytes 4 to 11 of the digest as 16 upper-case hex digits. For single-byte texts this is
// the standard digest of the bytes.
QString MD5String(const QString &text);
} // namespace MD5Module

namespace GetDriveSerialModule {
// The 32-bit volume serial of a Windows drive root ("C:\", "D:\"; see platform/machineinfo.h):
// as signed decimal, and as upper-case hex without leading zeros; "0" when unreadable.
QString GetVolumeSerialStr(const QString &root);
QString GetVolumeSerialHex(const QString &root);
// MD5String of computer name & the fixed 10-character text & the serial text; never stored.
QString GetMachineKey();
} // namespace GetDriveSerialModule
