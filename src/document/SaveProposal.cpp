/*
 * Picks the name, extension and filter entry a save dialog starts with, testing the path's
 * extension against a fixed list, with PNG as the fallback.
 */
#include "document/SaveProposal.h"

#include "platform/ImageExtensions.h"
#include "texts/AppTexts.h"

namespace {
bool EndsWith(const QString& path, const char* ext) { return HasExtension(path, QLatin1StringView(ext)); }
}  // namespace

SaveProposal ProposeSaveAs(const QString& path, bool transparent) {
  const QString png = QStringLiteral("png");
  if (transparent) {
    // Four characters are the dot and three letters: "photo.jpg" becomes "photo.png".
    if (EndsWith(path, "jpg") || EndsWith(path, "png") || EndsWith(path, "bmp"))
      return {path.chopped(4) + QStringLiteral(".png"), png, 1};
    if (EndsWith(path, "jpeg")) return {path.chopped(5) + QStringLiteral(".png"), png, 1};
    // An unlisted extension stays in the name: "photo.gif" becomes "photo.gif.png".
    return {path + QStringLiteral(".png"), png, 1};
  }
  if (EndsWith(path, "jpg")) return {path, QStringLiteral("jpg"), 2};
  if (EndsWith(path, "jpeg")) return {path, QStringLiteral("jpeg"), 2};
  if (EndsWith(path, "bmp")) return {path, QStringLiteral("bmp"), 3};
  if (EndsWith(path, "png")) return {path, png, 1};
  return {path + QStringLiteral(".png"), png, 1};
}

QString SaveAsFilter() { return AppTexts::kSaveAsFilter; }
