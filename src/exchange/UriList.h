#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

// The file list of other programs: text/uri-list (one URI a line, CR LF or LF, lines starting
// with '#' are comments). On Windows Qt turns the platform's drop-file list into this format.
namespace UriList {

// The URIs of the list, in order, without comments and empty lines.
QList<QByteArray> Uris(QByteArrayView block);

// The local path a file: URI names (host empty or localhost), or nothing for other schemes.
std::optional<QString> LocalPath(const QByteArray& uri);

// The path of the one local file the list names; nothing when it names none, more than one
// entry, or something that is not a local file.
std::optional<QString> SingleLocalFile(QByteArrayView block);

// The path of the first entry when it is a local file.
std::optional<QString> FirstLocalFile(QByteArrayView block);

// The URIs of a file-list offer: text/uri-list as it stands, or else GNOME's copied-files list
// without its first line ("copy" or "cut"). Empty when `formats` lists neither; `data` fetches
// a format's bytes.
QByteArray FileListBlock(const QStringList& formats,
                         const std::function<QByteArray(QLatin1StringView)>& data);

// text/uri-list naming one local file.
QByteArray ForFile(const QString& path);

// x-special/gnome-copied-files naming one local file for a copy, which Linux file managers
// paste as the file itself.
QByteArray GnomeCopiedFiles(const QString& path);

}  // namespace UriList
