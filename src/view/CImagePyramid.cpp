#include "view/CImagePyramid.h"

#include <algorithm>
#include <cstring>

#include "platform/ImageIO.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

inline uint32_t Average4(uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
  constexpr uint32_t kMask = 0x00FF00FFu;
  const uint32_t lo = ((a & kMask) + (b & kMask) + (c & kMask) + (d & kMask) + 0x00020002u) >> 2;
  const uint32_t hi =
      (((a >> 8) & kMask) + ((b >> 8) & kMask) + ((c >> 8) & kMask) + ((d >> 8) & kMask) + 0x00020002u) >> 2;
  return (lo & kMask) | ((hi & kMask) << 8);
}

// Halves two rows into one; ANDs every source pixel into `all`, so that the caller learns
// whether the rows were opaque without a second pass over them.
void HalveRow(const uint32_t* r0, const uint32_t* r1, uint32_t* out, int srcWidth, uint32_t& all) {
  const int outWidth = (srcWidth + 1) / 2;
  const int pairs = srcWidth / 2;  // output pixels with two source columns
  int x = 0;
#if defined(__SSE2__)
  __m128i allVector = _mm_set1_epi32(-1);
  const __m128i zero = _mm_setzero_si128();
  const __m128i two = _mm_set1_epi16(2);
  for (; x + 4 <= pairs; x += 4) {
    const __m128i a0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(r0 + 2 * x));
    const __m128i a1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(r0 + 2 * x + 4));
    const __m128i b0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(r1 + 2 * x));
    const __m128i b1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(r1 + 2 * x + 4));
    allVector = _mm_and_si128(allVector, _mm_and_si128(_mm_and_si128(a0, a1), _mm_and_si128(b0, b1)));
    // Vertical sums, two pixels per register in 16-bit lanes.
    const __m128i s01 = _mm_add_epi16(_mm_unpacklo_epi8(a0, zero), _mm_unpacklo_epi8(b0, zero));
    const __m128i s23 = _mm_add_epi16(_mm_unpackhi_epi8(a0, zero), _mm_unpackhi_epi8(b0, zero));
    const __m128i s45 = _mm_add_epi16(_mm_unpacklo_epi8(a1, zero), _mm_unpacklo_epi8(b1, zero));
    const __m128i s67 = _mm_add_epi16(_mm_unpackhi_epi8(a1, zero), _mm_unpackhi_epi8(b1, zero));
    // Horizontal pairs: the upper pixel of each register onto the lower one.
    const __m128i h0 = _mm_add_epi16(s01, _mm_srli_si128(s01, 8));
    const __m128i h1 = _mm_add_epi16(s23, _mm_srli_si128(s23, 8));
    const __m128i h2 = _mm_add_epi16(s45, _mm_srli_si128(s45, 8));
    const __m128i h3 = _mm_add_epi16(s67, _mm_srli_si128(s67, 8));
    __m128i q0 = _mm_unpacklo_epi64(h0, h1);
    __m128i q1 = _mm_unpacklo_epi64(h2, h3);
    q0 = _mm_srli_epi16(_mm_add_epi16(q0, two), 2);
    q1 = _mm_srli_epi16(_mm_add_epi16(q1, two), 2);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x), _mm_packus_epi16(q0, q1));
  }
  alignas(16) uint32_t lanes[4];
  _mm_store_si128(reinterpret_cast<__m128i*>(lanes), allVector);
  all &= lanes[0] & lanes[1] & lanes[2] & lanes[3];
#endif
  for (; x < pairs; ++x) {
    all &= r0[2 * x] & r0[2 * x + 1] & r1[2 * x] & r1[2 * x + 1];
    out[x] = Average4(r0[2 * x], r0[2 * x + 1], r1[2 * x], r1[2 * x + 1]);
  }
  if (outWidth > pairs) {
    const uint32_t a = r0[srcWidth - 1], b = r1[srcWidth - 1];
    all &= a & b;
    out[outWidth - 1] = Average4(a, a, b, b);
  }
}

QImage HalveMeasuringOpacity(const QImage& src, bool* opaque) {
  const int w = src.width(), h = src.height();
  QImage out((w + 1) / 2, (h + 1) / 2, QImage::Format_ARGB32_Premultiplied);
  if (out.isNull()) return out;
  uint32_t all = 0xFFFFFFFFu;
  for (int y = 0; y < out.height(); ++y) {
    const auto* r0 = reinterpret_cast<const uint32_t*>(src.constScanLine(2 * y));
    const auto* r1 = reinterpret_cast<const uint32_t*>(src.constScanLine(std::min(2 * y + 1, h - 1)));
    HalveRow(r0, r1, reinterpret_cast<uint32_t*>(out.scanLine(y)), w, all);
  }
  if (opaque) *opaque = (all >> 24) == 0xFFu;
  return out;
}

}  // namespace

bool CImagePyramid::SetSource(std::shared_ptr<const CBitmapHolder> image) {
  const uint64_t generation = image ? image->Generation() : 0;
  if (image == m_pSource && generation == m_nGeneration) return false;
  m_pSource = std::move(image);
  m_nGeneration = generation;
  m_levels.clear();
  m_bOpaque.reset();
  return true;
}

int CImagePyramid::LevelCount() const {
  if (!m_pSource || m_pSource->IsEmpty()) return 0;
  int w = m_pSource->Width(), h = m_pSource->Height(), count = 1;
  while (w > 1 || h > 1) {
    w = (w + 1) / 2;
    h = (h + 1) / 2;
    ++count;
  }
  return count;
}

bool CImagePyramid::IsOpaque() {
  if (!m_bOpaque) m_bOpaque = m_pSource && !m_pSource->IsEmpty() && !HasTransparentPixel(m_pSource->Bitmap());
  return *m_bOpaque;
}

QImage CImagePyramid::Halve(const QImage& src) { return HalveMeasuringOpacity(src, nullptr); }

const QImage& CImagePyramid::Level(int k) {
  static const QImage kEmpty;
  if (k < 0 || k >= LevelCount()) return kEmpty;
  if (m_levels.empty()) {
    const QImage& base = m_pSource->Bitmap();
    // Opaque non-premultiplied pixels are already premultiplied: level 0 is then a view of the
    // working image's bytes, without a copy (we keep a reference to the holder). Whether the
    // image is opaque is learnt while making level 1, when that is needed anyway, so that a
    // large photograph is read once on its way to the first paint.
    const QImage view(base.constBits(), base.width(), base.height(), base.bytesPerLine(),
                      QImage::Format_ARGB32_Premultiplied);
    QImage first;
    if (k >= 1 && !m_bOpaque) {
      bool opaque = false;
      first = HalveMeasuringOpacity(view, &opaque);
      if (first.isNull()) return kEmpty;
      m_bOpaque = opaque;
    }
    if (IsOpaque()) {
      m_levels.push_back(view);
      if (!first.isNull()) m_levels.push_back(std::move(first));
    } else {
      m_levels.push_back(base.convertToFormat(QImage::Format_ARGB32_Premultiplied));
    }
  }
  while (static_cast<int>(m_levels.size()) <= k) {
    QImage next = Halve(m_levels.back());
    if (next.isNull()) return kEmpty;  // out of memory: nothing is drawn at this zoom
    m_levels.push_back(std::move(next));
  }
  return m_levels[static_cast<size_t>(k)];
}
