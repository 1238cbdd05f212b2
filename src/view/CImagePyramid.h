#pragma once

#include <QImage>
#include <memory>
#include <optional>
#include <vector>

#include "document/CBitmapHolder.h"

// The working image and its reduced copies for drawing below 100%: level k is the image halved
// k times (2 x 2 box average, premultiplied alpha), down to one pixel. Levels are made on first
// use and kept as long as the image and its pixels stay the same: the holder and its generation
// are the cache key.
class CImagePyramid {
public:
  // Keeps the cache when `image` is the one already held with the same pixels, drops it
  // otherwise (and answers true).
  bool SetSource(std::shared_ptr<const CBitmapHolder> image);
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
  uint64_t m_nGeneration = 0;
  std::vector<QImage> m_levels;
  std::optional<bool> m_bOpaque;
};
