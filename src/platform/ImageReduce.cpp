#include "platform/ImageReduce.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/ImageBuffer.h"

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

}  // namespace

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

QImage HalveImage(const QImage& src, bool* opaque) {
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

CQuarterBuilder::CQuarterBuilder(int width, int height)
    : m_nWidth(width), m_nHeight(height), m_nHalfWidth((width + 1) / 2), m_nHalfHeight((height + 1) / 2) {
  if (width <= 0 || height <= 0) return;
  // Ordinary memory: a turned picture's quarter is turned into a copy, and this one goes back to
  // the system instead of staying in the pool.
  m_quarter = QImage((m_nHalfWidth + 1) / 2, (m_nHalfHeight + 1) / 2, QImage::Format_ARGB32_Premultiplied);
  m_half.resize(2 * size_t(m_nHalfWidth));
}

void CQuarterBuilder::AddRows(const uchar* rows, qsizetype stride, int y0, int count) {
  if (m_quarter.isNull() || y0 != m_nRowsSeen || count <= 0) {
    m_quarter = QImage();  // out of order: no quarter
    return;
  }
  const int w = m_nWidth, h = m_nHeight, w1 = m_nHalfWidth, h1 = m_nHalfHeight;
  const int base = 4 * m_nNextRow;  // rows [base, y0) are in m_carry
  auto row = [&](int y) {
    return y >= y0 ? reinterpret_cast<const uint32_t*>(rows + qsizetype(y - y0) * stride)
                   : m_carry.data() + size_t(y - base) * size_t(w);
  };
  const int have = y0 + count;
  for (; m_nNextRow < m_quarter.height(); ++m_nNextRow) {
    const int a = 2 * m_nNextRow, b = std::min(2 * m_nNextRow + 1, h1 - 1);
    if (std::min(2 * b + 1, h - 1) >= have) break;
    HalveRow(row(2 * a), row(std::min(2 * a + 1, h - 1)), m_half.data(), w, m_all);
    HalveRow(row(2 * b), row(std::min(2 * b + 1, h - 1)), m_half.data() + w1, w, m_all);
    HalveRow(m_half.data(), m_half.data() + w1, reinterpret_cast<uint32_t*>(m_quarter.scanLine(m_nNextRow)), w1,
             m_all);
  }
  const int keepFrom = std::min(4 * m_nNextRow, have);
  std::vector<uint32_t> kept(size_t(have - keepFrom) * size_t(w));
  for (int y = keepFrom; y < have; ++y)
    std::memcpy(kept.data() + size_t(y - keepFrom) * size_t(w), row(y), size_t(w) * 4);
  m_carry = std::move(kept);
  m_nRowsSeen = have;
}

QImage CQuarterBuilder::Take() {
  return m_nRowsSeen >= m_nHeight && m_nNextRow >= m_quarter.height() ? std::move(m_quarter) : QImage();
}

CFollowingQuarter::CFollowingQuarter(const QImage& source) : m_source(source) {
  const int w1 = (source.width() + 1) / 2, h1 = (source.height() + 1) / 2;
  m_quarter = AllocateImage((w1 + 1) / 2, (h1 + 1) / 2, QImage::Format_ARGB32_Premultiplied);
  if (!m_quarter.isNull() && !source.isNull()) m_thread = std::thread([this] { Run(); });
}

CFollowingQuarter::~CFollowingQuarter() {
  {
    std::lock_guard lock(m_mutex);
    m_bStop = m_bAbandon = true;
  }
  m_wake.notify_one();
  if (m_thread.joinable()) m_thread.join();
}

void CFollowingQuarter::RowsReady(int rows) {
  // The JPEG decoder hands over two rows at a time: waking the thread for each (1,750 times a
  // photograph) cost the decoder 2 ms. The thread is woken every kWakeRows rows, and by Finish
  // for the last ones; the rows between are taken when it finds them there.
  m_nReady.store(rows, std::memory_order_release);
  if (rows - m_nWoken < kWakeRows) return;
  m_nWoken = rows;
  { std::lock_guard lock(m_mutex); }  // a waiter is either asleep or sees the rows
  m_wake.notify_one();
}

QImage CFollowingQuarter::Finish() {
  if (!m_thread.joinable()) return {};
  {
    std::lock_guard lock(m_mutex);
    m_bStop = true;  // no more rows will come
  }
  m_wake.notify_one();
  m_thread.join();
  return m_bComplete ? std::move(m_quarter) : QImage();
}

void CFollowingQuarter::Run() {
  const int w = m_source.width(), h = m_source.height();
  const int w1 = (w + 1) / 2, h1 = (h + 1) / 2;
  // Two rows of level 1 at a time: the pair one row of the quarter is made of.
  std::vector<uint32_t> half(2 * size_t(w1));
  uint32_t all = 0xFFFFFFFFu;
  auto sourceRow = [&](int y) { return reinterpret_cast<const uint32_t*>(m_source.constScanLine(y)); };
  for (int y2 = 0; y2 < m_quarter.height(); ++y2) {
    // The level-1 rows of this row, and the last source row they need.
    const int a = 2 * y2, b = std::min(2 * y2 + 1, h1 - 1);
    const int needed = std::min(2 * b + 1, h - 1) + 1;
    {
      std::unique_lock lock(m_mutex);
      m_wake.wait(lock, [&] { return m_bStop || m_nReady.load(std::memory_order_acquire) >= needed; });
      if (m_bAbandon || m_nReady.load(std::memory_order_acquire) < needed) return;  // given up, or the rows never came
    }
    HalveRow(sourceRow(2 * a), sourceRow(std::min(2 * a + 1, h - 1)), half.data(), w, all);
    HalveRow(sourceRow(2 * b), sourceRow(std::min(2 * b + 1, h - 1)), half.data() + w1, w, all);
    HalveRow(half.data(), half.data() + w1, reinterpret_cast<uint32_t*>(m_quarter.scanLine(y2)), w1, all);
  }
  m_bComplete = true;  // read by Finish after the join
}
