#pragma once
// Importing pictures: turns picture files into picture records in NewPics (never touching Pics:
// the opening commands decide whether NewPics replaces Pics or is merged into it).
//
// A record of the import: SeqNo = the name's position in the name list (names that got no record
// counted too), FileName = the name as listed, Thumb = the thumbnail bytes, Valid "1",
// Folder = PicFolder at the start of the import, FileMD5 = the file's MD5 (32 upper-case hex
// digits, "" when unreadable); every other field empty, Index 0. A file whose thumbnail cannot be
// built gets no record. NewPics holds the records in name order; with none it is the empty list.
//
// Progress, as the operator sees it: for each name i of n, events are handled once, then
// ShowJDT(n, i + 1) and the caption "Tavrinshel  总 <n> 第 <i + 1>"; for each non-empty name the
// status line shows "读取缩略图成功" or "读取缩略图失败" and events are handled once more.
//
// The digests and thumbnails are built on a pool of workers (parallelthumbs.h) while the window
// thread shows that progress in name order and keeps handling events; the result is the one a
// single thread working file by file would give.
//
// Re-entry: an import holds the workspace's run guard (it takes it when its caller has not), and
// an import asked for while one runs, from a handler the progress let in, is refused: NewPics is
// left to the import that is running.
#include "records/picdatafile.h"
#include "workspace/workspacecontext.h"

#include <QStringList>

namespace PicSModule {

// Imports every picture file of folder (".jpg;.jpeg;.tif;.tiff;.psd", any case), which ends in
// "/" (callers pass PicFolder). A missing folder gives the empty list and shows nothing.
// Picture files whose names are not UTF-8 (written in GBK by a Windows copy, say) cannot be
// opened by name here, and names holding characters outside code page 936 (crème_brûlée.jpg,
// 라면.jpg) cannot be stored in the data file, which would give them back as another name
// ("crème_br?lée.jpg") that no file has. Both are left out, and named (escaped as
// FileSZModule::escapedFileName does) after the import: in one message, or on the status line when
// the import runs unasked (the auto-read). SeqNo counts the names imported.
// When streamed is given, each record also goes to it as it is made (the folder's first import
// writes its data file meanwhile).
// When leftOut is given, the names are put there instead, for the caller to show once the result
// of the import is in place (its data file written, the grid shown): an operator who leaves the
// message unanswered has the workspace saved all the same.
enum class UnreadableNames { InMessage, OnStatusLine };
// The pictures an import left out, by why, and where they are named.
struct LeftOut
{
    QStringList unreadable;  // names not UTF-8 (escaped)
    QStringList unstorable;  // names outside code page 936 (escaped)
    QStringList tooLarge;     // no thumbnail: too many pixels or too much memory
    QStringList undecodable;  // there, but not decodable
    QStringList notSupported; // of a format not read by design
    QStringList tooManyScans; // no thumbnail: a JPEG of too many scans for its size
    UnreadableNames report = UnreadableNames::InMessage;
    // Names them in the messages (or on the status line) described here; nothing when none.
    void show(WorkspaceContext &ctx) const;
};
void ReadFolderPics(WorkspaceContext &ctx, const QString &folder,
                    UnreadableNames report = UnreadableNames::InMessage,
                    SaveSZModule::StreamedSave *streamed = nullptr, LeftOut *leftOut = nullptr);
// Those messages, naming at most 20 files each.
QString unreadableNamesMessage(const QStringList &escapedNames);
QString unstorableNamesMessage(const QStringList &escapedNames);
// Pictures whose decode would cost more work than one picture may (more pixels than any studio
// picture has) or hold more memory (the decode budget's hard cap; both in
// imaging/decodebudget.h), or that ran out of memory all the same, get no record either; they are
// named after the import the same way: this message (at most 20 names), or "图片太大: <first> (共
// <n> 个)" on the status line.
QString tooLargeMessage(const QStringList &names);
// JPEGs of so many scans that their scans times their pixels are more work than one picture may
// cost (DecodeBudget::MaxScanWork), small as they may be, get no record and are named: this
// message (at most 20 names), or "图片扫描次数太多: <first> (共 <n> 个)" on the status line.
QString tooManyScansMessage(const QStringList &names);
// Files that are there but do not decode at all (zero bytes, a header only, a broken file, a TIFF
// whose strips or tiles are missing) get no record and are named too: this message (at most 20
// names), or "图片无法解码: <first> (共 <n> 个)" on the status line. A name that is no longer a
// file when its turn comes is not named (it has no original left).
QString undecodableMessage(const QStringList &names);
// Pictures of a format this program does not read by design (ICNS, MNG: their pictures' sizes
// cannot be read before decoding) get no record and are named too: this message (at most 20
// names), or "图片格式不受支持: <first> (共 <n> 个)" on the status line.
QString notSupportedMessage(const QStringList &names);
// The one message after an import that names every file there that got no record, and why: the
// too-large ones, the undecodable ones, those of a format not supported, then those of too many
// scans, each list only when it has names.
QString noRecordMessage(const QStringList &tooLarge, const QStringList &undecodable,
                        const QStringList &notSupported = {}, const QStringList &tooManyScans = {});
// Imports the given names, relative to PicFolder (which the caller sets first), in that order;
// names the data file cannot store are left out, and they and the pictures that got no record are
// named in messages after it (or put into leftOut, as ReadFolderPics does).
void ReadListPics(WorkspaceContext &ctx, const QStringList &names, LeftOut *leftOut = nullptr);
// A record carrying only a fresh thumbnail of the file at path (Thumb and Valid "1", every other
// field empty), with the status texts above; the all-empty record when no thumbnail can be built.
PicRecord MakeThumbRecord(WorkspaceContext &ctx, const QString &path);

// The caption shown while name i (1-based) of n is worked on.
QString importCaption(qint32 n, qint32 i);
// The progress of an import of `files` names moves at least on every this many files (and on the
// last): 1 up to 1,000 files, so that a larger folder moves it at most 1,000 times on that count.
qint32 progressEvery(qint32 files);

} // namespace PicSModule
