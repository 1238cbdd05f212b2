#pragma once

#include <QImage>
#include <memory>
#include <optional>
#include <vector>

#include "document/CBitmapHolder.h"

// The working image and its reduced copies for drawing below 100%: level k is the image halved
// k times (2 x 2 box average, premultiplied alpha), down to one pixel. Levels are made on first
// use and kept as long as the image stays the same; working images never change once shown, so
// the holder's identity is the cache key.
class CImagePyramid {
public:
  // Keeps the cache when `image` is the one already held, drops it otherwise.
  void SetSource(std::shared_ptr<const CBitmapHolder> image);
  const CBitmapHolder* Source() const { return m_pSource.get(); }

  // Number of levels: level 0 is the image itself, the last one is 1 x 1.
  int LevelCount() const;
  // Level k in Format_ARGB32_Premultiplied. Level 0 shares the working image's pixels when the
  // image is opaque (then both forms are the same bytes).
  const QImage& Level(int k);
  bool IsOpaque();

  // The 2 x 2 box reduction of a premultiplied image; an odd last column or row is averaged with
  // itself. Exposed for tests and benchmarks.
  static QImage Halve(const QImage& premultiplied);

private:
  std::shared_ptr<const CBitmapHolder> m_pSource;
  std::vector<QImage> m_levels;
  std::optional<bool> m_bOpaque;
};
