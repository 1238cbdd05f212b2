#pragma once

#include <QImage>
#include <cstdint>
#include <string>
#include <vector>

#include "redeye/EyeRect.h"

// A fixed corpus of small drawn pictures for the red-eye guard: eyes of many kinds on skin
// patches, whole faces at several turns, and photograph-like scenes. Every picture is drawn with
// integer arithmetic and an explicitly seeded generator of our own, so that it is the same bit
// for bit with any compiler, standard library or optimisation level; only then does a changed
// hash of the red-eye output mean that the module changed.
namespace redeyecorpus {

struct CorpusCase {
  std::string name;
  QImage image;                // Format_ARGB32
  std::vector<EyeRect> areas;  // what a user would have framed, in this order
};

// The names of the cases, in the order of the recorded table.
const std::vector<std::string>& CorpusNames();

// Draws one case (an empty image when `name` is not one of CorpusNames()).
CorpusCase MakeCorpusCase(const std::string& name);

// FNV-1a 64 over the size and every pixel's A, R, G, B bytes, independent of byte order.
uint64_t HashImage(const QImage& argb32);

}  // namespace redeyecorpus
