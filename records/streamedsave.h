#pragma once
#include "records/workspacestate.h"

#include <memory>

namespace SaveSZModule {

// The data file of a folder's first import written while the import makes its records, so that
// the disk writes it while the pictures are still decoded instead of after them. The records go,
// scrambled and encoded as SavePicData writes them, to a thread of its own that writes them into
// the same kind of hidden file of our own (platform::AtomicFile). finish() puts the file in place
// only when it holds state.Pics exactly as SavePicData would write it; in every other case
// (anything changed, a write failed, nothing was started) it is removed and the caller saves as
// usual, with SavePicData's checks and messages.
class StreamedSave
{
public:
    StreamedSave();
    ~StreamedSave(); // a save that was not finished is discarded
    StreamedSave(const StreamedSave &) = delete;
    StreamedSave &operator=(const StreamedSave &) = delete;

    // Starts the file where SavePicData would write a new data file with nothing to set aside
    // (a folder open, no file noted beside the data file, no entry at its name that this window
    // may not replace); false, nothing started, otherwise.
    bool begin(const WorkspaceState &state);
    bool started() const { return bool(m_writer); }
    // The next record of the list, records 0, 1, ... in order (shared: nothing is copied).
    void add(const PicRecord &record);
    // Ends the writing and puts the file in place when it holds state.Pics as SavePicData
    // writes it (record 0's Index set as SavePicData sets it), with SavePicData's outcome:
    // DataChanged cleared, the file placed noted as this window's. False when nothing was put in
    // place (also when another window or program put a data file there meanwhile: the usual
    // save then says so).
    bool finish(WorkspaceState &state);

private:
    struct Writer;
    std::unique_ptr<Writer> m_writer;
};

} // namespace SaveSZModule
