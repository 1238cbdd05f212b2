#include "exchange/UriList.h"

#include <QUrl>

#include "exchange/ExchangeFormats.h"
#include "platform/NativePath.h"

namespace UriList {

QList<QByteArray> Uris(QByteArrayView block) {
  QList<QByteArray> uris;
  for (QByteArrayView line : QByteArray(block.data(), block.size()).split('\n')) {
    line = line.trimmed();
    // Some sources end the list with a NUL, as C strings do.
    while (!line.isEmpty() && line.back() == '\0') line.chop(1);
    if (line.isEmpty() || line.front() == '#') continue;
    uris.append(line.toByteArray());
  }
  return uris;
}

std::optional<QString> LocalPath(const QByteArray& uri) {
#if !defined(_WIN32)
  // A bare absolute path, as some programs write instead of a URI.
  if (uri.startsWith('/')) {
    if (uri.contains('\0')) return std::nullopt;
    return PathFromNative(uri);
  }
#endif
  // Tolerant: file managers and browsers write spaces and other characters unencoded.
  QUrl url = QUrl::fromEncoded(uri, QUrl::TolerantMode);
  if (!url.isValid() || url.scheme().compare(u"file", Qt::CaseInsensitive) != 0) return std::nullopt;
  if (url.host().compare(u"localhost", Qt::CaseInsensitive) == 0) url.setHost(QString());
  if (!url.host().isEmpty()) return std::nullopt;  // a file on another machine
#if defined(_WIN32)
  const QString path = url.toLocalFile();
  if (path.isEmpty() || path.contains(QChar(0))) return std::nullopt;
  return path;
#else
  // The name's own bytes, so that one that is not UTF-8 still opens.
  const QByteArray bytes = QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1());
  if (bytes.isEmpty() || bytes.contains('\0')) return std::nullopt;
  return PathFromNative(bytes);
#endif
}

std::optional<QString> SingleLocalFile(QByteArrayView block) {
  const QList<QByteArray> uris = Uris(block);
  if (uris.size() != 1) return std::nullopt;
  return LocalPath(uris.front());
}

std::optional<QString> FirstLocalFile(QByteArrayView block) {
  const QList<QByteArray> uris = Uris(block);
  if (uris.isEmpty()) return std::nullopt;
  return LocalPath(uris.front());
}

QByteArray FileListBlock(const QStringList& formats,
                         const std::function<QByteArray(QLatin1StringView)>& data) {
  if (formats.contains(ExchangeFormats::kUriList)) return data(ExchangeFormats::kUriList);
  if (!formats.contains(ExchangeFormats::kGnomeCopiedFiles)) return {};
  const QByteArray block = data(ExchangeFormats::kGnomeCopiedFiles);
  const qsizetype firstBreak = block.indexOf('\n');
  return firstBreak < 0 ? QByteArray() : block.sliced(firstBreak + 1);
}

QByteArray ForFile(const QString& path) { return QUrl::fromLocalFile(path).toEncoded() + "\r\n"; }

QByteArray GnomeCopiedFiles(const QString& path) { return "copy\n" + QUrl::fromLocalFile(path).toEncoded(); }

}  // namespace UriList
