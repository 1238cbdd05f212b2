#pragma once

#include <QByteArray>
#include <QLatin1StringView>
#include <QString>

class QMimeData;

// The PNG file that Copy names on the clipboard. Other programs read it after we return, maybe
// after we exit, so it outlives the command; the main window deletes it when it is created and
// when it is destroyed, unless the clipboard still names it.
//
// The file name is fixed, which is only safe in a folder nobody else can write to. Where the
// temporary folder is shared between users (Unix), the file lives in our own sub-folder,
// created owner-only and refused when it is someone else's or a link; the file itself is
// written and deleted without following links, so a planted link can neither redirect the
// write nor make the clean-up delete another file.
namespace ClipboardTempFile {

inline constexpr QLatin1StringView kFileName("{5DE6EE95-B841-4C36-B9F3-13B78CE73A5E}.tmp.png");

// The private folder (not created here); empty when the temporary folder is unknown.
QString FolderPath();
// The file's full path; empty when the temporary folder is unknown.
QString GetClipboardTempFilePath();

// Replaces the file with `bytes`, creating the private folder when needed. Other programs that
// read the file meanwhile see the old or the new content, never a part. False when the folder
// is refused or anything cannot be written.
bool Write(const QByteArray& bytes);
// Deletes the file; a link in its place is deleted, never followed. Missing files are fine.
void Remove();

// True when the first file of the offer's file list is `path`, compared without regard to case.
bool NamesFile(const QMimeData* data, const QString& path);
// The clean-up step of the main window's creation and destruction.
void CleanUpClipboardTempFile();

}  // namespace ClipboardTempFile
