#include "records/streamedsave.h"

#include "platform/atomicfile.h"
#include "records/datafilekeeping.h"
#include "records/md5.h"
#include "records/picdatacodec.h"
#include "records/scrambler.h"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>

namespace SaveSZModule {

struct StreamedSave::Writer
{
    explicit Writer(const QString &target) : path(target), file(target, platform::Placement::Replace) {}

    // The writing thread: writes the pieces in order until told to stop; after a failed write
    // the rest is only dropped.
    void run()
    {
        std::unique_lock<std::mutex> lock(mutex);
        for (;;) {
            cv.wait(lock, [this] { return !pieces.empty() || closing; });
            if (pieces.empty())
                return;
            const QByteArray piece = std::move(pieces.front());
            pieces.pop_front();
            if (failed)
                continue;
            lock.unlock();
            const bool ok = piece.isEmpty() || file.write(piece) == piece.size();
            lock.lock();
            if (!ok)
                failed = true;
        }
    }

    void put(const QByteArray &piece)
    {
        {
            const std::lock_guard<std::mutex> lock(mutex);
            pieces.push_back(piece);
        }
        cv.notify_one();
    }

    // Stops the thread once it has written what it was given.
    void close()
    {
        {
            const std::lock_guard<std::mutex> lock(mutex);
            closing = true;
        }
        cv.notify_one();
        if (thread.joinable())
            thread.join();
    }

    const QString path;
    const QString key = ScramblerKeys::ScrambleKey();
    platform::AtomicFile file;
    std::thread thread;
    std::mutex mutex;
    std::condition_variable cv;
    std::deque<QByteArray> pieces;
    bool closing = false;
    std::atomic<bool> failed {false}; // a write failed, or a record could not be encoded

    // What was written, to be held against the list at the end: each record's fields before and
    // after its thumbnail (scrambled, as written) and the thumbnail itself (shared with the record).
    QVector<QByteArray> heads, tails, thumbs;
    qint32 index0 = 0;      // record 0's Index as written (the real one is known only at the end)
    qint64 tail0At = -1;    // where record 0's fields after the thumbnail start
};

StreamedSave::StreamedSave() = default;

StreamedSave::~StreamedSave()
{
    if (m_writer)
        m_writer->close(); // the file of our own goes with the writer
}

bool StreamedSave::begin(const WorkspaceState &state)
{
    if (m_writer || state.PicFolder.isEmpty() || Keeping::anyNoted(state) || state.Searching)
        return false;
    const QString path = state.dataFilePath();
    if (!platform::isRegularFile(path) && platform::entryExists(path))
        return false;
    if (!Keeping::dataFileAsExpected(state))
        return false;
    platform::removeLeftovers(path);
    auto writer = std::make_unique<Writer>(path);
    // The digest is hashed from the pieces as they are written.
    writer->file.setContentDigest(Keeping::contentDigest(), WINMD5::pipedDigestMaker());
    if (!writer->file.create())
        return false;
    Writer *w = writer.get();
    try {
        writer->thread = std::thread([w] { w->run(); });
    } catch (const std::system_error &) {
        return false; // no thread to be had: the file goes with the writer, the usual save follows
    }
    m_writer = std::move(writer);
    return true;
}

void StreamedSave::add(const PicRecord &record)
{
    if (!m_writer || m_writer->failed)
        return;
    Writer &w = *m_writer;
    PicRecord p = record; // shares the thumbnail and the texts
    scramble(p, w.key);
    QByteArray head, tail;
    if (!encodeAround(p, head, tail)) {
        w.failed = true;
        return;
    }
    const QByteArray header = arrayHeader(p.Thumb);
    if (w.heads.isEmpty()) {
        w.index0 = p.Index;
        w.tail0At = head.size() + header.size() + p.Thumb.size();
    }
    w.put(head);
    w.put(header);
    w.put(p.Thumb);
    w.put(tail);
    w.heads.append(std::move(head));
    w.tails.append(std::move(tail));
    w.thumbs.append(p.Thumb);
}

bool StreamedSave::finish(WorkspaceState &state)
{
    if (!m_writer)
        return false;
    std::unique_ptr<Writer> writer = std::move(m_writer);
    Writer &w = *writer;
    w.close();
    if (w.failed || state.PicFolder.isEmpty() || state.dataFilePath() != w.path || Keeping::anyNoted(state))
        return false;
    // The list exactly as SavePicData would write it.
    state.restoreFromSearch();
    state.Pics[0].Index = PicLists::upperBound(state.Pics);
    const PicList &list = state.Pics;
    if (list.size() != w.heads.size())
        return false;
    QByteArray tail0;
    for (qsizetype i = 0; i < list.size(); ++i) {
        PicRecord p = list[i];
        scramble(p, w.key);
        const QByteArray &thumb = w.thumbs[i];
        if (p.Thumb.isNull() != thumb.isNull() || p.Thumb.size() != thumb.size()
            || (p.Thumb.constData() != thumb.constData() && p.Thumb != thumb))
            return false;
        QByteArray head, tail;
        if (i == 0) {
            if (!encodeAround(p, head, tail0))
                return false;
            p.Index = w.index0;
        }
        if (!encodeAround(p, head, tail) || head != w.heads[i] || tail != w.tails[i])
            return false;
    }
    w.file.expectTarget(Keeping::replaceable(state), Keeping::replaceableDigestLater(state));
    if (!w.file.overwrite(w.tail0At, tail0) || !w.file.commit())
        return false;
    state.DataChanged = false;
    Keeping::settled(state, w.file.placedIdentity(), w.file.placedDigestLater());
    return true;
}

} // namespace SaveSZModule
