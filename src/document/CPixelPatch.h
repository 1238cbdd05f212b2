#pragma once

#include <QImage>
#include <QRect>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "redeye/EyeRect.h"

// The pixels one edit changed, so that undo and redo put them back byte for byte without a
// copy of the whole image: for each area (clipped to the image) the box of the pixels that
// changed, before and after.
// Areas may overlap: undo restores the "before" pieces last to first, which leaves the
// earliest (the original) pixels; the "after" pieces are all taken once the edit is complete.
class CPixelPatch {
public:
  // The "before" pieces of `areas` on a Format_ARGB32 image. Null when memory runs out.
  static std::shared_ptr<CPixelPatch> Capture(const QImage& image, std::span<const EyeRect> areas);
  // Takes the "after" pieces, once the edit is done, keeping of each area only the box of the
  // pixels that changed. False when memory runs out.
  bool CaptureAfter(const QImage& image);

  void RestoreBefore(QImage& image) const;
  void RestoreAfter(QImage& image) const;

  // How many areas have changed pixels (after CaptureAfter).
  int ChangedAreas() const { return int(m_pieces.size()); }

  // The bytes held (both sides).
  size_t Bytes() const;
  // Appends, for each row of each area, the span from its first to its last changed pixel (a
  // JPEG save encodes again only the blocks that hold one).
  void AppendChangedRuns(std::vector<QRect>& out) const;

private:
  struct Piece {
    QRect rect;
    std::vector<uint8_t> before, after;  // rows of `rect`, 4 bytes a pixel
  };
  static void Read(const QImage& image, const QRect& rect, std::vector<uint8_t>& out);
  static QRect ChangedBox(const QImage& image, const Piece& piece);
  static std::vector<uint8_t> Crop(const Piece& piece, const QRect& box);
  static void Write(QImage& image, const QRect& rect, const std::vector<uint8_t>& in);

  std::vector<Piece> m_pieces;
};
