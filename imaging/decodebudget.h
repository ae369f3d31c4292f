#pragma once
// One memory budget for every picture decode of the process (the import's workers share it).
//
// Before a picture is decoded, what its decode will hold is estimated from the file's header
// (decodecost.h) and reserved here:
//  - a reservation that fits what is left of the budget is granted at once;
//  - one that does not fit waits until the decodes holding the budget have freed enough;
//  - one larger than the whole budget waits until nothing else is held and is then decoded alone;
//  - one larger than the hard cap is refused: the picture is not decoded at all.
// Reservations are granted in the order they were asked for, so a large picture waiting to be
// decoded alone is not overtaken for ever by small ones. A holder never asks for a second
// reservation while it holds one (resize() gives back before it asks again), so waiting cannot
// deadlock.
//
// The limits are chosen once from the machine: the budget is an eighth of the physical memory,
// at least 64 MB and at most 1 GB; the hard cap a quarter more than the budget, and at least a
// quarter of the physical memory up to 1 GB (a picture above the budget is decoded alone). Where the process
// runs under an address-space limit (RLIMIT_AS), both stay within what that limit leaves: the
// cap within half of the address space still free when the limits are chosen, less what the
// workers' threads reserve for themselves.
//
// Memory is not the only cost: a picture of very many pixels can be decoded in little memory (a
// TIFF shrunk tile by tile) and still keep a core busy for minutes, and so can a progressive JPEG
// of very many scans (libjpeg goes over every coefficient of the picture for each: the work is
// the scans times the pixels). So a picture whose decode would work through more than MaxPixels
// pixels, or more than MaxScanWork pixels over all its scans, is refused as well, before anything
// is decoded.
//
// Refusals (over the cap or the pixel limit, or a decode that ran out of memory all the same) are
// counted per thread, so that the code that asked for a thumbnail can tell "too large" from "not
// a picture"; refusals for the scans' work are counted apart (a small picture of too many scans
// is not too large).
#include <QSize>
#include <QtGlobal>

namespace DecodeBudget {

// The most pixels one picture may have: ten times a 100 MP medium-format original and more than
// twice the largest progressive JPEG the budget lets through (20000 x 20000). Decoding that many
// takes from one second (a TIFF read tile by tile) to about twelve (a PNG) on one core.
constexpr qint64 MaxPixels = 1'000'000'000;
// The most work of a progressive or multi-scan JPEG's scans, their count times the picture's
// pixels: each scan is a pass over the picture's coefficients, about 0.1 ns a pixel on one core
// (40 ms a scan at 20000 x 20000, 0.03 ms at 640 x 480), whatever else the file holds. The programs
// that write them use about ten scans; this lets a picture of the largest size the budget lets
// through (20000 x 20000) have 100, one of 640 x 480 over 100,000: about four seconds either way.
constexpr qint64 MaxScanWork = 100LL * 20000 * 20000;

// Whether a picture of size (the size its decoder works through), decoded in scans passes, may be
// decoded: false when it has more than MaxPixels pixels (counted as a refusal on this thread) or
// its scans times its pixels pass MaxScanWork (counted as a scan refusal on this thread).
bool admitsWork(const QSize &size, int scans = 1);
// Scan refusals on the calling thread since it started (see refusalsOnThisThread).
quint64 scanRefusalsOnThisThread();

struct Limits
{
    qint64 budget = 0; // bytes all decodes together may hold
    qint64 cap = 0;    // the largest single decode; above it a picture is refused
};

// The limits for a machine of physicalBytes of memory, with addressSpaceFree bytes of address
// space left under its limit (negative when there is no limit).
Limits chooseLimits(qint64 physicalBytes, qint64 addressSpaceFree);
// The limits in force: chosen from this machine on first use unless setLimits gave others.
Limits limits();
// Replaces the limits (benchmarks and tests); a budget of 0 chooses them from the machine again.
// Only while no reservation is held.
void setLimits(const Limits &l);

// A granted reservation; gives its bytes back when destroyed. A refused one holds nothing.
class Hold
{
public:
    Hold() = default;
    ~Hold() { release(); }
    Hold(Hold &&other) noexcept;
    Hold &operator=(Hold &&other) noexcept;
    Hold(const Hold &) = delete;
    Hold &operator=(const Hold &) = delete;

    bool granted() const { return m_granted; }
    qint64 bytes() const { return m_bytes; }
    // Gives back what is held, then asks for bytes (waiting as reserve does). False (nothing
    // held) when bytes is over the cap.
    bool resize(qint64 bytes);
    void release();

private:
    friend Hold reserve(qint64 bytes);
    bool m_granted = false;
    qint64 m_bytes = 0;
};

// Waits until bytes can be held and holds them; refused (and counted as a refusal on this
// thread) when bytes is over the cap. Negative bytes (an unknown cost) count as the whole budget.
Hold reserve(qint64 bytes);

// What is held now, over all threads, and how many reservations had to wait so far (benchmarks,
// tests).
qint64 heldNow();
quint64 waitsSoFar();

// Refusals on the calling thread since it started: a caller compares the count before and after
// a thumbnail to learn that it failed for want of memory.
quint64 refusalsOnThisThread();
// Counts one on the calling thread (a decode that met an allocation failure).
void noteRefusal();

} // namespace DecodeBudget
