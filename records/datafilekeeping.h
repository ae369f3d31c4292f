#pragma once
// What lies under the data file's name and beside it, and what a save or the deletion of the data
// file may do with it: the one place that decides which file may be replaced, which is set aside
// under a name that says so (never over anything), and when the ".tmp" of an older save goes.
//
//   - The data file is replaced only when it is the one this window read whole or wrote last, or
//     a file the load could not read and the save sets aside; where the window saw none, only
//     while there is none. A file gone since is never a conflict.
//   - The ".tmp" goes only when the workspace it holds is held elsewhere: the data file was read
//     whole, or the ".tmp" itself was loaded. Any other ".tmp" the load found is set aside beside
//     the data file: "<name>.tmp.damaged", "<name>.tmp.unreadable", or "<name>.tmp.kept" for one
//     that was not loaded (the data file could not be read, or the copy's password was refused).
#include "records/workspacestate.h"

#include <QList>
#include <QString>

#include <optional>

namespace SaveSZModule::Keeping {

using Fate = WorkspaceState::NotedFile::Fate;

// PicFolder & DataFileName & ".tmp".
QString backupPath(const WorkspaceState &state);
// Notes the regular file at path with its fate for the next save (nothing when no regular file
// is there).
void note(WorkspaceState &state, const QString &path, Fate fate);
// Whether a file is noted at the data file's path or its ".tmp".
bool anyNoted(const WorkspaceState &state);
// Notes the data file the load read whole (its identity and MD5): the one a save may replace.
void noteSeen(WorkspaceState &state, const platform::FileIdentity &identity, const platform::LaterDigest &digest);

// The file a save may replace at the data file's path (nullopt: none may be there).
std::optional<platform::FileIdentity> replaceable(const WorkspaceState &state);
// Its MD5 where known (the data file this window read or wrote), else empty.
QByteArray replaceableDigest(const WorkspaceState &state);
// The same, perhaps still in the hashing (none: not valid()); waited for only where needed.
platform::LaterDigest replaceableDigestLater(const WorkspaceState &state);
// The MD5 reader the data file's contents are told apart by.
platform::ContentDigest contentDigest();
// Whether the entry now at the data file's path is what a save may replace, or none at all: the
// same identity, or where that cannot tell (platform::isKnownFile) the same content.
bool dataFileAsExpected(const WorkspaceState &state);
// Whether the file at path (the data file moved there) is the one a save may replace.
bool isReplaceableAt(const WorkspaceState &state, const QString &path);
// The refusal when it is not: the list stays changed.
void refuseChanged(WorkspaceState &state);

struct Moved
{
    QString from;
    QString to;
    Fate fate;
};
// Sets aside the noted files still there that are not to be removed. False when one of them
// cannot be moved: those moved are put back, failedName names it.
bool setAsideNoted(const WorkspaceState &state, QList<Moved> &moved, QString &failedName);
void putBack(const QList<Moved> &moved);
// The message naming each file set aside.
void informSetAside(const QList<Moved> &moved);
// What is left once the data file holds the list (placed) or is gone (nullopt): the noted ".tmp"
// that is superseded removed (while it is still the one noted), the leftovers of killed saves
// removed, the notes cleared, and the file placed (or none) seen as this window's.
void settled(WorkspaceState &state, std::optional<platform::FileIdentity> placed,
             const platform::LaterDigest &digest = {});

QString fileName(const QString &path);

} // namespace SaveSZModule::Keeping
