#include "platform/ImageExtensions.h"

namespace {
const QString kOpenFilterTemplate =
    QStringLiteral("画像ファイル(#IMGFILEEXTS)|#IMGFILEEXTS|すべてのファイル(*.*)|*||");
const QString kPlaceholder = QStringLiteral("#IMGFILEEXTS");
}  // namespace

const QStringList& ImageExtensions() {
  static const QStringList list = {QStringLiteral("png"),  QStringLiteral("jpg"), QStringLiteral("jpeg"),
                                   QStringLiteral("gif"),  QStringLiteral("bmp"), QStringLiteral("tif"),
                                   QStringLiteral("tiff"), QStringLiteral("exif")};
  return list;
}

bool HasImageExtension(const QString& name) {
  const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
  if (dot < 0) return false;
  const QStringView ext = QStringView(name).mid(dot + 1);
  for (const QString& candidate : ImageExtensions())
    if (ext.compare(candidate, Qt::CaseInsensitive) == 0) return true;
  return false;
}

QString BuildOpenFilter() {
  QString patterns;
  for (const QString& ext : ImageExtensions()) {
    if (!patterns.isEmpty()) patterns += QLatin1Char(';');
    patterns += QStringLiteral("*.") + ext;
  }
  QString filter = kOpenFilterTemplate;
  filter.replace(kPlaceholder, patterns);
  return filter;
}
