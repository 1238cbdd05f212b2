/*
 * Draws the part of an image that a zoomed and scrolled view shows into a 32-bit target, with
 * background around it. RenderImageLayer chooses between two paths: from 100% up, per-axis lookup
 * tables repeat whole source pixels; below that, per-axis weight tables average a pyramid level
 * down, rows first and then columns. Both take pixels as premultiplied. Colour conversion is a
 * separate step: DisplayTransform chooses it, and ConvertShownImage applies it to pixels already
 * in the target.
 */
#include "view/ImageLayerRenderer.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "view/CImagePyramid.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// Premultiplied pixel over an opaque background.
inline uint32_t OverBackground(uint32_t p, uint32_t bg) {
  // The colour already carries its alpha, so only the background is scaled, and adding 127 rounds
  // to nearest. With alpha 128, component 64 and background 255, (255 * 127 + 127) / 255 = 127 and
  // the result is 191. A pixel of 0 gives exactly the background.
  const uint32_t a = p >> 24;
  if (a == 255) return p;
  const uint32_t inv = 255 - a;
  uint32_t out = 0xFF000000u;
  for (int shift = 0; shift < 24; shift += 8) {
    const uint32_t c = (p >> shift) & 0xFF;
    const uint32_t b = (bg >> shift) & 0xFF;
    const uint32_t v = c + (b * inv + 127) / 255;
    // The cap matters only for a component larger than its alpha; otherwise the sum cannot pass
    // 255. Without it such a sum would spill into the next channel.
    out |= std::min<uint32_t>(v, 255) << shift;
  }
  return out;
}

// Fills the half-open range [from, to); an empty range writes nothing, so callers need no check
// where the image meets the target's edge.
void FillRow(uint32_t* row, int from, int to, uint32_t value) {
  for (int x = from; x < to; ++x) row[x] = value;
}

// For 100% and above: the source pixel of each target pixel on one axis (-1 outside the image),
// using the same edges as ImageToClient, so pixel blocks and outlines line up.
std::vector<int32_t> NearestTable(int targetSize, int32_t imageSize, float scale, int32_t scroll) {
  std::vector<int32_t> table(static_cast<size_t>(targetSize), -1);
  const int64_t origin = static_cast<int64_t>(kMargin) - scroll;
  // First column whose block may reach the target; a little early is harmless.
  double first = std::floor(static_cast<double>(-origin) / scale) - 2.0;
  if (!(first > 0.0)) first = 0.0;
  // When the scroll is 1000 pixels past the margin at scale 4, the walk starts at 1000 / 4 - 2 =
  // 248 instead of 0. A start beyond the image is capped at its size, so the loop does not run and
  // the table stays at -1.
  int64_t v = static_cast<int64_t>(std::min(first, static_cast<double>(imageSize)));
  int64_t start = ImageToClient(v, scale, scroll);
  for (; v < imageSize && start < targetSize; ++v) {
    // Each block ends where the next one starts, by the same function, so rounding leaves neither
    // gaps nor overlaps at fractional zooms.
    const int64_t end = ImageToClient(v + 1, scale, scroll);
    for (int64_t p = std::max<int64_t>(start, 0); p < std::min<int64_t>(end, targetSize); ++p)
      table[static_cast<size_t>(p)] = static_cast<int32_t>(v);
    start = end;
  }
  return table;
}

// Trims the uncovered columns at both ends to get [xs, xe), then composes each distinct source row
// once. Rows are read and written as uint32_t, so both images must have 4-byte pixels.
void RenderNearest(QImage& target, const QImage& src, bool opaque, const ViewMapping& m, uint32_t bg) {
  const int tw = target.width(), th = target.height();
  const std::vector<int32_t> cols = NearestTable(tw, src.width(), m.scale, m.scrollX);
  const std::vector<int32_t> rows = NearestTable(th, src.height(), m.scale, m.scrollY);
  int xs = 0, xe = tw;
  while (xs < tw && cols[static_cast<size_t>(xs)] < 0) ++xs;
  while (xe > xs && cols[static_cast<size_t>(xe - 1)] < 0) --xe;
  // At 100% an opaque row is a plain copy.
  bool copyRows = opaque && xs < xe;
  // The first repeated column, as at 200%, ends the check and turns copying off.
  for (int x = xs + 1; x < xe && copyRows; ++x)
    copyRows = cols[static_cast<size_t>(x)] == cols[static_cast<size_t>(x) - 1] + 1;
  int32_t previousRow = -1;
  uint32_t* previousOut = nullptr;
  for (int y = 0; y < th; ++y) {
    auto* out = reinterpret_cast<uint32_t*>(target.scanLine(y));
    const int32_t sy = rows[static_cast<size_t>(y)];
    if (sy < 0 || xs >= xe) {
      FillRow(out, 0, tw, bg);
      continue;
    }
    // Neighbouring target rows often share a source row: at 400% one is composed and the next
    // three copy it, background ends included.
    if (sy == previousRow && previousOut) {
      std::memcpy(out, previousOut, static_cast<size_t>(tw) * 4);
      continue;
    }
    const auto* in = reinterpret_cast<const uint32_t*>(src.constScanLine(sy));
    FillRow(out, 0, xs, bg);
    if (copyRows)
      std::memcpy(out + xs, in + cols[static_cast<size_t>(xs)], static_cast<size_t>(xe - xs) * 4);
    else
      for (int x = xs; x < xe; ++x) out[x] = OverBackground(in[cols[static_cast<size_t>(x)]], bg);
    FillRow(out, xe, tw, bg);
    previousRow = sy;
    previousOut = out;
  }
}

// Area-average taps of one axis: target pixel p covers the source interval
// [(p - origin) * ratio, (p + 1 - origin) * ratio) of the level, clipped to the image. Weights
// are in 1/256 and sum to 256 where the pixel is wholly over the image; less at the image's
// edge, where the rest of the pixel shows the background.
struct Taps {
  std::vector<int32_t> first;   // first source index of each target pixel
  std::vector<int32_t> offset;  // into weights; offset[p + 1] - offset[p] taps
  std::vector<uint16_t> weights;
  int begin = 0, end = 0;     // target pixels with at least one tap
  int32_t low = 0, high = 0;  // source indices used: [low, high)
};

// The ratio is level pixels per target pixel, and extent is the image's size in level pixels,
// which need not be whole: 101 image pixels are 50.5 at level 1. Clipping to extent keeps the
// image's edge in its true place.
Taps MakeTaps(int targetSize, double extent, int32_t levelSize, double ratio, int32_t scroll) {
  Taps t;
  t.first.assign(static_cast<size_t>(targetSize), 0);
  t.offset.assign(static_cast<size_t>(targetSize) + 1, 0);
  const double origin = static_cast<double>(kMargin) - scroll;
  // Both start at their upper limits so that the minima below can lower them. If no pixel gets a
  // tap, begin never drops below end and the range is reset to empty.
  t.begin = targetSize;
  t.low = levelSize;
  // Pixels outside [begin, end) have no overlap; only those inside are examined closely.
  double a0 = std::floor(origin) - 1.0;
  double a1 = std::ceil(origin + extent / ratio) + 1.0;
  // Clamped while still double, because with a far scroll the values could lie outside int, where
  // the cast is undefined.
  const int pBegin = static_cast<int>(std::clamp(a0, 0.0, static_cast<double>(targetSize)));
  const int pEnd = static_cast<int>(std::clamp(a1, 0.0, static_cast<double>(targetSize)));
  for (int p = 0; p < targetSize; ++p) {
    // Recorded before the skips, so an uncovered pixel gets the same offset as its successor and
    // therefore zero taps.
    t.offset[static_cast<size_t>(p)] = static_cast<int32_t>(t.weights.size());
    if (p < pBegin || p >= pEnd) continue;
    const double a = (p - origin) * ratio, b = (p + 1 - origin) * ratio;
    const double ca = std::max(a, 0.0), cb = std::min(b, extent);
    if (!(cb > ca)) continue;
    const int32_t i0 = static_cast<int32_t>(std::floor(ca));
    const int32_t i1 = std::min(levelSize, static_cast<int32_t>(std::ceil(cb)));
    // Weights are differences of rounded running totals, so rounding errors cancel instead of
    // adding up. At ratio 1.5 the pixel covering [0, 1.5) gets 171 (from 170.67) and then 256 -
    // 171 = 85. The total starts at the share lying before the image, which is 0 for a pixel
    // wholly inside.
    int32_t previous = static_cast<int32_t>(std::lround((ca - a) / ratio * 256.0));
    bool any = false;
    for (int32_t i = i0; i < i1; ++i) {
      const double covered = std::min(cb, static_cast<double>(i + 1)) - a;
      const int32_t cumulative = static_cast<int32_t>(std::lround(covered / ratio * 256.0));
      const int32_t w = std::clamp(cumulative - previous, 0, 256);
      previous = cumulative;
      if (!any) {
        t.first[static_cast<size_t>(p)] = i;
        any = true;
      }
      // A tap is stored even if its weight rounds to 0: readers take the sources as first, first +
      // 1 and so on, and a hole would pair later weights with the wrong pixels.
      t.weights.push_back(static_cast<uint16_t>(w));
    }
    if (!any) continue;
    t.begin = std::min(t.begin, p);
    t.end = std::max(t.end, p + 1);
    // These bounds limit the row blending to the level columns in view.
    t.low = std::min(t.low, t.first[static_cast<size_t>(p)]);
    t.high = std::max(t.high, i1);
  }
  t.offset[static_cast<size_t>(targetSize)] = static_cast<int32_t>(t.weights.size());
  if (t.begin >= t.end) t.begin = t.end = 0;
  return t;
}

// out[c] = sum of weights[t] * rows[t][c] / 256 over the columns [low, high).
void BlendRows(const std::vector<const uint32_t*>& rows, const uint16_t* weights, int32_t low, int32_t high,
               uint32_t* out) {
  // The output is indexed by level column, like the input rows, and only [low, high) is written.
  // Alpha is averaged like the colours, which works because they are premultiplied: a transparent
  // pixel adds no colour.
  const size_t n = rows.size();
  int32_t c = low;
#if defined(__SSE2__)
  const __m128i zero = _mm_setzero_si128();
  // The sums must fit unsigned 16-bit lanes. Weights total at most 256, so the largest sum is 255
  // * 256 + 128 = 65408; a greater total would wrap silently. The 128 makes the shift by 8 round
  // to nearest.
  const __m128i half = _mm_set1_epi16(128);
  for (; c + 4 <= high; c += 4) {
    __m128i lo = half, hi = half;
    for (size_t t = 0; t < n; ++t) {
      const __m128i w = _mm_set1_epi16(static_cast<short>(weights[t]));
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rows[t] + c));
      lo = _mm_add_epi16(lo, _mm_mullo_epi16(_mm_unpacklo_epi8(v, zero), w));
      hi = _mm_add_epi16(hi, _mm_mullo_epi16(_mm_unpackhi_epi8(v, zero), w));
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + c),
                     _mm_packus_epi16(_mm_srli_epi16(lo, 8), _mm_srli_epi16(hi, 8)));
  }
#endif
  // Handles the columns left over from the groups of four, or all of them without SSE2, with the
  // same arithmetic, so both ways give equal pixels.
  for (; c < high; ++c) {
    uint32_t result = 0;
    for (int shift = 0; shift < 32; shift += 8) {
      uint32_t sum = 128;
      for (size_t t = 0; t < n; ++t) sum += weights[t] * ((rows[t][c] >> shift) & 0xFF);
      result |= std::min<uint32_t>(sum >> 8, 255) << shift;
    }
    out[c] = result;
  }
}

// Averages one target pixel along a row, under the same 16-bit limit as BlendRows. Weights
// totalling less than 256 lower the alpha too: a single opaque tap of weight 128 gives (255 * 128
// + 128) >> 8 = 128.
inline uint32_t BlendColumns(const uint32_t* in, const uint16_t* weights, int count) {
#if defined(__SSE2__)
  const __m128i zero = _mm_setzero_si128();
  __m128i acc = _mm_set1_epi16(128);
  for (int t = 0; t < count; ++t) {
    const __m128i v = _mm_unpacklo_epi8(_mm_cvtsi32_si128(static_cast<int>(in[t])), zero);
    acc = _mm_add_epi16(acc, _mm_mullo_epi16(v, _mm_set1_epi16(static_cast<short>(weights[t]))));
  }
  acc = _mm_srli_epi16(acc, 8);
  return static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_packus_epi16(acc, zero)));
#else
  uint32_t result = 0;
  for (int shift = 0; shift < 32; shift += 8) {
    uint32_t sum = 128;
    for (int t = 0; t < count; ++t) sum += weights[t] * ((in[t] >> shift) & 0xFF);
    result |= std::min<uint32_t>(sum >> 8, 255) << shift;
  }
  return result;
#endif
}

// Works one target row at a time: the level rows it covers are merged into one line, still at
// level width, and that line's columns are then averaged into the target.
void RenderAreaAverage(QImage& target, CImagePyramid& pyramid, const ViewMapping& m, uint32_t bg) {
  const int tw = target.width(), th = target.height();
  const CBitmapHolder* image = pyramid.Source();
  // The smallest level still at least as large as the target: 2^-k >= scale.
  int k = 0;
  // For scale 0.3 the search stops at level 1, since 0.5 is large enough and 0.25 is not. If the
  // pyramid runs out of levels, the last one is used.
  const int last = pyramid.LevelCount() - 1;
  while (k < last && std::ldexp(1.0, -(k + 1)) >= static_cast<double>(m.scale)) ++k;
  const QImage& level = pyramid.Level(k);
  if (level.isNull()) {
    target.fill(bg);
    return;
  }
  // At scale 0.3 and level 1 this is 1 / (0.3 * 2) = 1.67. It is at least 1, and below 2 unless
  // the levels ran out.
  const double ratio = 1.0 / (static_cast<double>(m.scale) * std::ldexp(1.0, k));
  const double extentX = std::ldexp(static_cast<double>(image->Width()), -k);
  const double extentY = std::ldexp(static_cast<double>(image->Height()), -k);
  const Taps cols = MakeTaps(tw, extentX, level.width(), ratio, m.scrollX);
  const Taps rows = MakeTaps(th, extentY, level.height(), ratio, m.scrollY);
  if (cols.begin >= cols.end || rows.begin >= rows.end) {
    target.fill(bg);
    return;
  }
  // Padded so that a three-tap read near the right end stays inside the buffer.
  std::vector<uint32_t> blended(static_cast<size_t>(level.width()) + 4, 0u);
#if defined(__SSE2__)
  // Below 2x reduction every target pixel has at most three taps: lay their weights out as
  // ready-to-load 4 x 16-bit words, zero for missing taps, so the inner loop has no branches.
  int maxTaps = 0;
  // At ratio 1.67 the second pixel covers [1.67, 3.33) and so touches level pixels 1, 2 and 3. If
  // any pixel has more taps, weights3 stays empty and the general loop at the end does the work.
  for (int x = cols.begin; x < cols.end; ++x)
    maxTaps =
        std::max(maxTaps, cols.offset[static_cast<size_t>(x) + 1] - cols.offset[static_cast<size_t>(x)]);
  std::vector<uint64_t> weights3;
  if (maxTaps <= 3) {
    weights3.assign(static_cast<size_t>(tw) * 3, 0u);
    // The multiplication copies a weight into all four 16-bit lanes, one per channel; at most 256,
    // it cannot carry into the next lane.
    for (int x = cols.begin; x < cols.end; ++x)
      for (int32_t o = cols.offset[static_cast<size_t>(x)], t = 0;
           o < cols.offset[static_cast<size_t>(x) + 1]; ++o, ++t)
        weights3[static_cast<size_t>(x) * 3 + static_cast<size_t>(t)] =
            0x0001000100010001ull * cols.weights[static_cast<size_t>(o)];
  }
#endif
  // At a power-of-two zoom each target pixel is one whole level pixel, in order: a row is a
  // plain copy (an opaque image needs no background either).
  bool wholeColumns = true;
  // A single column with partial weight, such as one cut by a fractional extent, is enough to rule
  // the copy out.
  for (int x = cols.begin; x < cols.end && wholeColumns; ++x) {
    const int32_t o = cols.offset[static_cast<size_t>(x)];
    wholeColumns =
        cols.offset[static_cast<size_t>(x) + 1] - o == 1 && cols.weights[static_cast<size_t>(o)] == 256 &&
        cols.first[static_cast<size_t>(x)] == cols.first[static_cast<size_t>(cols.begin)] + (x - cols.begin);
  }
  const bool copyRows = wholeColumns && pyramid.IsOpaque();
  std::vector<const uint32_t*> sourceRows;
  for (int y = 0; y < th; ++y) {
    auto* out = reinterpret_cast<uint32_t*>(target.scanLine(y));
    if (y < rows.begin || y >= rows.end) {
      FillRow(out, 0, tw, bg);
      continue;
    }
    const int32_t n = rows.offset[static_cast<size_t>(y) + 1] - rows.offset[static_cast<size_t>(y)];
    sourceRows.clear();
    for (int32_t t = 0; t < n; ++t)
      sourceRows.push_back(
          reinterpret_cast<const uint32_t*>(level.constScanLine(rows.first[static_cast<size_t>(y)] + t)));
    const uint16_t* rowWeights = rows.weights.data() + rows.offset[static_cast<size_t>(y)];
    if (copyRows && n == 1 && rowWeights[0] == 256) {
      // A whole level row in order (the first paint of a decoder's quarter): straight across.
      FillRow(out, 0, cols.begin, bg);
      std::memcpy(out + cols.begin, sourceRows[0] + cols.first[static_cast<size_t>(cols.begin)],
                  static_cast<size_t>(cols.end - cols.begin) * 4);
      FillRow(out, cols.end, tw, bg);
      continue;
    }
    // One level row at full weight needs no arithmetic, but still goes into blended because the
    // column pass reads from there.
    if (n == 1 && rowWeights[0] == 256)
      std::memcpy(blended.data() + cols.low, sourceRows[0] + cols.low,
                  static_cast<size_t>(cols.high - cols.low) * 4);
    else
      BlendRows(sourceRows, rowWeights, cols.low, cols.high, blended.data());
    FillRow(out, 0, cols.begin, bg);
    if (copyRows) {
      std::memcpy(out + cols.begin, blended.data() + cols.first[static_cast<size_t>(cols.begin)],
                  static_cast<size_t>(cols.end - cols.begin) * 4);
      FillRow(out, cols.end, tw, bg);
      continue;
    }
#if defined(__SSE2__)
    if (!weights3.empty()) {
      const __m128i zero = _mm_setzero_si128();
      const __m128i half = _mm_set1_epi16(128);
      int x = cols.begin;
      // Two target pixels at a time, one in each half of the register.
      for (; x + 1 < cols.end; x += 2) {
        const uint32_t* in0 = blended.data() + cols.first[static_cast<size_t>(x)];
        const uint32_t* in1 = blended.data() + cols.first[static_cast<size_t>(x) + 1];
        const uint64_t* w = weights3.data() + static_cast<size_t>(x) * 3;
        __m128i acc = half;
        // All three taps are loaded even where a pixel has fewer; the missing ones have weight 0,
        // so whatever they read adds nothing.
        for (int t = 0; t < 3; ++t) {
          const __m128i v = _mm_unpacklo_epi8(_mm_unpacklo_epi32(_mm_cvtsi32_si128(static_cast<int>(in0[t])),
                                                                 _mm_cvtsi32_si128(static_cast<int>(in1[t]))),
                                              zero);
          // The low four lanes hold the weight for x and the high four that for x + 1, whose entry
          // starts three words later, matching the order of the pixels in v.
          const __m128i wt = _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(w + t)),
                                                _mm_loadl_epi64(reinterpret_cast<const __m128i*>(w + 3 + t)));
          acc = _mm_add_epi16(acc, _mm_mullo_epi16(v, wt));
        }
        const __m128i packed = _mm_packus_epi16(_mm_srli_epi16(acc, 8), zero);
        uint64_t two;
        _mm_storel_epi64(reinterpret_cast<__m128i*>(&two), packed);
        // Tests both alpha bytes at once. If either pixel is not opaque, both go through
        // OverBackground, which returns an opaque one unchanged.
        if ((two & 0xFF000000FF000000ull) == 0xFF000000FF000000ull) {  // both opaque
          std::memcpy(out + x, &two, sizeof two);
        } else {
          out[x] = OverBackground(static_cast<uint32_t>(two), bg);
          out[x + 1] = OverBackground(static_cast<uint32_t>(two >> 32), bg);
        }
      }
      // Runs at most once, for the last pixel of an odd-sized range.
      for (; x < cols.end; ++x) {
        const uint32_t* in = blended.data() + cols.first[static_cast<size_t>(x)];
        const auto* w = reinterpret_cast<const __m128i*>(weights3.data() + static_cast<size_t>(x) * 3);
        __m128i acc = half;
        for (int t = 0; t < 3; ++t) {
          const __m128i v = _mm_unpacklo_epi8(_mm_cvtsi32_si128(static_cast<int>(in[t])), zero);
          acc = _mm_add_epi16(acc, _mm_mullo_epi16(v, _mm_loadl_epi64(reinterpret_cast<const __m128i*>(
                                                          reinterpret_cast<const uint64_t*>(w) + t))));
        }
        acc = _mm_srli_epi16(acc, 8);
        out[x] = OverBackground(static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_packus_epi16(acc, zero))), bg);
      }
      FillRow(out, cols.end, tw, bg);
      continue;
    }
#endif
    // Serves builds without SSE2 and runs longer than three taps, so the count is read for each
    // pixel. A pixel without taps becomes 0, which OverBackground turns into plain background.
    for (int x = cols.begin; x < cols.end; ++x) {
      const int32_t o = cols.offset[static_cast<size_t>(x)];
      const int count = cols.offset[static_cast<size_t>(x) + 1] - o;
      const uint32_t* in = blended.data() + cols.first[static_cast<size_t>(x)];
      // One whole source pixel (zoom at a power of two): no arithmetic.
      const uint32_t p = count == 1 && cols.weights[static_cast<size_t>(o)] == 256 ? in[0]
                         : count > 0 ? BlendColumns(in, cols.weights.data() + o, count)
                                     : 0u;
      out[x] = OverBackground(p, bg);
    }
    FillRow(out, cols.end, tw, bg);
  }
}

}  // namespace

void RenderImageLayer(QImage& target, CImagePyramid* pyramid, const ViewMapping& mapping, QRgb background) {
  // Alpha is forced to 255 because the fills store this value as it is and OverBackground assumes
  // an opaque background.
  const uint32_t bg = 0xFF000000u | (background & 0x00FFFFFFu);
  if (target.isNull()) return;
  // Written as a negated comparison so that NaN is turned away along with zero and negative
  // scales, before anything divides by the scale.
  if (!pyramid || !pyramid->Source() || pyramid->Source()->IsEmpty() || !(mapping.scale > 0.0f)) {
    target.fill(bg);
    return;
  }
  if (mapping.scale >= 1.0f) {
    const QImage& level0 = pyramid->Level(0);
    if (level0.isNull()) {
      target.fill(bg);
      return;
    }
    RenderNearest(target, level0, pyramid->IsOpaque(), mapping, bg);
  } else {
    RenderAreaAverage(target, *pyramid, mapping, bg);
  }
}

QColorTransform DisplayTransform(const QColorSpace& imageSpace) {
  const QColorSpace srgb(QColorSpace::SRgb);
  // A default QColorTransform is the identity, which ConvertShownImage takes as nothing to do, so
  // an image without a valid colour space keeps its values unchanged.
  if (!imageSpace.isValid() || imageSpace == srgb) return {};
  return imageSpace.transformationToColorSpace(srgb);
}

// Must follow the drawing and run once for each drawing: a second call would convert already
// converted colours again.
void ConvertShownImage(QImage& target, const QColorTransform& toDisplay, const ViewMapping& mapping,
                       QSize imageSize) {
  if (target.isNull() || toDisplay.isIdentity() || imageSize.isEmpty() || !(mapping.scale > 0.0f)) return;
  // QRect's two-point form includes the bottom-right pixel, hence the - 1: an image ending at
  // client x 500 has 499 as its last column. Clipping to the target also keeps the row pointer
  // below within its memory.
  const QRect covered = QRect(QPoint(ImageToClient(0, mapping.scale, mapping.scrollX),
                                     ImageToClient(0, mapping.scale, mapping.scrollY)),
                              QPoint(ImageToClient(imageSize.width(), mapping.scale, mapping.scrollX) - 1,
                                     ImageToClient(imageSize.height(), mapping.scale, mapping.scrollY) - 1))
                            .intersected(target.rect());
  if (covered.isEmpty()) return;
  // The covered rectangle in place: an image over the target's own rows, no copy.
  QImage part(target.scanLine(covered.top()) + 4 * qsizetype(covered.left()), covered.width(),
              covered.height(), target.bytesPerLine(), target.format());
  // This reaches the target because part wraps its rows through a writable pointer; over a const
  // buffer QImage would copy before writing. The target's bytesPerLine is passed because the rows
  // are spaced by its width, not by part's.
  part.applyColorTransform(toDisplay);
}
