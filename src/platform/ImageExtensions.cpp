/*
 * Tests file names against one fixed extension list and builds the Open dialog's filter from the
 * same list.
 */
#include "platform/ImageExtensions.h"

#include "texts/AppTexts.h"

namespace {
using AppTexts::kOpenFilterTemplate;
const QString kPlaceholder = QStringLiteral("#IMGFILEEXTS");
}  // namespace

const QStringList& ImageExtensions() {
  static const QStringList list = {QStringLiteral("png"),  QStringLiteral("jpg"), QStringLiteral("jpeg"),
                                   QStringLiteral("gif"),  QStringLiteral("bmp"), QStringLiteral("tif"),
                                   QStringLiteral("tiff"), QStringLiteral("exif")};
  return list;
}

bool HasExtension(QStringView name, QLatin1StringView extension) {
  // The size test must run first: ".png" gives index 4 - 3 - 1 = 0, while "png" would give -1.
  return name.size() > extension.size() && name[name.size() - extension.size() - 1] == QLatin1Char('.') &&
         name.endsWith(extension, Qt::CaseInsensitive);
}

bool HasImageExtension(const QString& name) {
  // The toLatin1() temporary lives until the condition is evaluated, so the view into it stays
  // valid.
  for (const QString& candidate : ImageExtensions())
    if (HasExtension(name, QLatin1StringView(candidate.toLatin1()))) return true;
  return false;
}

QString BuildOpenFilter() {
  QString patterns;
  for (const QString& ext : ImageExtensions()) {
    // Goes before each pattern but the first, so none trails.
    if (!patterns.isEmpty()) patterns += QLatin1Char(';');
    patterns += QStringLiteral("*.") + ext;
  }
  QString filter = kOpenFilterTemplate;
  filter.replace(kPlaceholder, patterns);
  return filter;
}
