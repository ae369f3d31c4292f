#pragma once
// The hidden files that a save or a deletion of the data file killed in the middle leaves beside
// it, named ".<data file name>.<10 lower-case letters or digits>~": the file a save's exchange took
// out of the data file's name (another window's save may have landed there just before) or was
// about to put there, or the data file a deletion had moved aside. Any of them may be the only
// copy of a save, so none is passed over in silence:
//   - where no data file is visible, the newest leftover that reads whole as a picture-data file
//     is put back under the data file's name (never over anything) and named in a message;
//   - every other leftover (a data file is there, or it is not the newest) is kept: moved to a
//     name the operator sees and can open, "<stem>.kept.qbz" ("<stem>.kept-2.qbz", ... while taken;
//     never over anything), and named in a message with its record count and time beside the
//     data file's, so that the operator can choose. One that cannot be moved is named as it is.
// A leftover that a writer or deletion still at work holds locked is left alone.
#include "records/workspacestate.h"

#include <QString>

namespace SaveSZModule::Leftovers {

// Whether name (a file name inside the folder) is a leftover of the data file dataFileName.
bool isLeftoverName(const QString &name, const QString &dataFileName);
// Looks in PicFolder for leftovers of DataFileName and deals with each as above, with its message.
// Returns whether a data file was put back. Nothing happens while no folder is open.
bool recover(const WorkspaceState &state);

} // namespace SaveSZModule::Leftovers
