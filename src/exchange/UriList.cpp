#include "exchange/UriList.h"

#include <QUrl>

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
  QUrl url = QUrl::fromEncoded(uri, QUrl::StrictMode);
  if (!url.isValid() || url.scheme().compare(u"file", Qt::CaseInsensitive) != 0) return std::nullopt;
  if (url.host().compare(u"localhost", Qt::CaseInsensitive) == 0) url.setHost(QString());
  if (!url.host().isEmpty()) return std::nullopt;  // a file on another machine
  const QString path = url.toLocalFile();
  if (path.isEmpty() || path.contains(QChar(0))) return std::nullopt;
  return path;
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

QByteArray ForFile(const QString& path) { return QUrl::fromLocalFile(path).toEncoded() + "\r\n"; }

QByteArray GnomeCopiedFiles(const QString& path) { return "copy\n" + QUrl::fromLocalFile(path).toEncoded(); }

}  // namespace UriList
