#include "redeye/RedEye.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <vector>

#include "platform/VectorState.h"
#include "redeye/Colour.h"
#include "redeye/CorrectionTuning.h"
#include "redeye/Regions.h"

namespace {

// The working buffers get their memory from malloc and turn a refusal into std::bad_alloc, which
// the entry point catches: a large area under memory pressure fails the correction instead of
// ending the program (some allocators abort in operator new rather than throw).
template <typename T>
struct CheckedAllocator {
  using value_type = T;
  CheckedAllocator() = default;
  template <typename U>
  CheckedAllocator(const CheckedAllocator<U>&) noexcept {}
  T* allocate(size_t n) {
    if (n > SIZE_MAX / sizeof(T)) throw std::bad_alloc();
    void* p = std::malloc(n * sizeof(T));
    if (!p) throw std::bad_alloc();
    return static_cast<T*>(p);
  }
  void deallocate(T* p, size_t) noexcept { std::free(p); }
  template <typename U>
  bool operator==(const CheckedAllocator<U>&) const noexcept {
    return true;
  }
};
template <typename T>
using Buffer = std::vector<T, CheckedAllocator<T>>;

using namespace CorrectionTuning;
using Regions::kChamferStep;

// The chamfer distance at which the ring around a pupil begins.
constexpr int kRingNear = kChamferStep * kRingGap;
// A Sobel gradient is 8 times the rise per pixel.
constexpr double kSobelScale = 8.0;
// The samples of a 3 x 3 neighbourhood's green and blue.
constexpr double kGrainSamples = 18.0;

// A half-open pixel box.
struct Box {
  int x0 = 0;
  int y0 = 0;
  int x1 = 0;
  int y1 = 0;
  int Width() const { return x1 - x0; }
  int Height() const { return y1 - y0; }
  bool Empty() const { return x0 >= x1 || y0 >= y1; }
  bool Contains(int x, int y) const { return x >= x0 && x < x1 && y >= y0 && y < y1; }
};

Box ClipBox(int64_t x0, int64_t y0, int64_t x1, int64_t y1, int width, int height) {
  return Box{static_cast<int>(std::clamp<int64_t>(x0, 0, width)),
             static_cast<int>(std::clamp<int64_t>(y0, 0, height)),
             static_cast<int>(std::clamp<int64_t>(x1, 0, width)),
             static_cast<int>(std::clamp<int64_t>(y1, 0, height))};
}

using RedEyeColour::GreyOfSameLuminance;
using RedEyeColour::LowOfGreenBlue;
using RedEyeColour::QuickLuma;
using RedEyeColour::Redness;
using Regions::Connectivity;
using Regions::Step;

// Tinted like the flash's reflection in a pupil (salmon, orange, yellow, pink): a white, grey,
// blue or green part of an eye is not.
inline bool Tinted(const uchar* bgra) { return bgra[2] >= bgra[1] && bgra[2] >= bgra[0] + kShineTint; }

// The value below which `share` of the histogram's samples lie.
int Percentile(const std::array<int, 256>& hist, int total, double share) {
  const int64_t want = static_cast<int64_t>(share * total);
  int64_t seen = 0;
  for (int v = 0; v < 256; ++v) {
    seen += hist[v];
    if (seen > want) return v;
  }
  return 255;
}

int Median(const std::array<int, 256>& hist, int total) { return Percentile(hist, total, 0.5); }

// The highest value that at least `count` samples reach.
int TopValue(const std::array<int, 256>& hist, int count) {
  int seen = 0;
  for (int v = 255; v > 0; --v) {
    seen += hist[v];
    if (seen >= count) return v;
  }
  return 0;
}

// A corrected pixel's new blue, green and red.
struct Bgr {
  uint8_t b;
  uint8_t g;
  uint8_t r;
};

// Working memory, kept by each thread between calls so that a call's cost follows its areas and
// not the size of the windows around them: nothing per window pixel is ever cleared. A redness
// is valid when its stamp is the current area's; labels grow across areas, so old ones never
// match.
struct Scratch {
  Buffer<uint8_t> redness;  // per window pixel
  Buffer<uint32_t> stamp;
  uint32_t nStamp = 0;
  Buffer<int32_t> label;  // connected red regions
  int32_t nLabels = 0;
  // Per pixel of the blob's neighbourhood (m_distBox).
  Buffer<uint8_t> fill;  // 1 blob, 2 filled hole, 3 reached from outside
  Buffer<int32_t> dist;  // chamfer distance to the filled blob
  Buffer<uint8_t> ringMask;
  Buffer<int32_t> stack;
  Buffer<double> weight;  // per written pixel
  Buffer<uint8_t> glow;   // per written pixel: 1 looked at, 2 in a glow
  Buffer<int32_t> region;
  // The corrected pixels of every area, written once all areas have been seen: each area looks at
  // the photograph as it was given, so that a second area over the same eye finds the same pupil
  // (not a pupil already dark, with the iris as the reddest thing left).
  Buffer<ptrdiff_t> pendingAt;  // byte offset of the pixel
  Buffer<Bgr> pendingBgr;       // its new colour
};

// Windows larger than this many pixels do not keep their memory after the call.
constexpr size_t kKeptScratchPixels = size_t{1} << 21;

// The window's pixels and their redness, computed on first use. Hot loops hold a copy as a local:
// a byte they store (a redness, a mark) could be any member as far as the compiler knows, and
// would make it read every member anew.
struct WindowView {
  const uchar* pixels;  // the window's first pixel
  ptrdiff_t stride;
  int width;
  uint8_t* redness;
  uint32_t* stamp;
  uint32_t now;  // the stamp of a redness computed for the current area

  const uchar* Src(int x, int y) const { return pixels + y * stride + 4 * static_cast<ptrdiff_t>(x); }
  int RednessAt(int x, int y) const {
    const size_t i = static_cast<size_t>(y) * width + x;
    if (stamp[i] != now) {
      stamp[i] = now;
      redness[i] = Redness(Src(x, y));
    }
    return redness[i];
  }
};

class RedEyeCorrector {
public:
  RedEyeCorrector(QImage& image, Scratch& scratch)
      : m_image(image),
        m_nWidth(image.width()),
        m_nHeight(image.height()),
        m_pPixels(image.constBits()),
        m_nStride(image.bytesPerLine()),
        m_redness(scratch.redness),
        m_stamp(scratch.stamp),
        m_nStamp(scratch.nStamp),
        m_label(scratch.label),
        m_nLabels(scratch.nLabels),
        m_fill(scratch.fill),
        m_dist(scratch.dist),
        m_ringMask(scratch.ringMask),
        m_stack(scratch.stack),
        m_weight(scratch.weight),
        m_glow(scratch.glow),
        m_region(scratch.region),
        m_pendingAt(scratch.pendingAt),
        m_pendingBgr(scratch.pendingBgr) {
    m_pendingAt.clear();
    m_pendingBgr.clear();
  }

  void Correct(const EyeRect& area);
  // Writes the corrections of all areas, in their order (a later area's pixel wins).
  void Flush();

private:
  struct Blob {
    int label = 0;
    int count = 0;
    int64_t mass = 0;
    int64_t redSum = 0;
    int64_t sumX = 0;
    int64_t sumY = 0;
    int seed = 0;       // window index of its reddest pixel
    Box box;            // window coordinates
    bool open = false;  // reaches the edge of the window where the image goes on
  };

  const uchar* Src(int wx, int wy) const { return m_pWin + wy * m_nStride + 4 * static_cast<ptrdiff_t>(wx); }
  int Index(int wx, int wy) const { return wy * m_nWinW + wx; }
  // Redness of a window pixel, computed on first use: the window reaches far beyond the area so
  // that a pupil cut by the area's edge is still seen whole, but little of it is ever looked at.
  int RednessAt(int wx, int wy) { return View().RednessAt(wx, wy); }
  WindowView View() const {
    return WindowView{m_pWin, m_nStride, m_nWinW, m_redness.data(), m_stamp.data(), m_nStamp};
  }
  // Index into the blob's neighbourhood (m_distBox), window coordinates in.
  int Local(int wx, int wy) const { return wy * m_nLocalW + wx - m_nLocalOrigin; }
  // Whether a chamfer distance to the filled blob lies in the ring around it, which stands for the
  // iris: past the blurred edge, about a third of the radius wide.
  bool InRing(int d) const { return d >= kRingNear && d <= m_nRingFar; }

  bool FindLevels(const EyeRect& area);
  Blob Flood(int seed, int threshold);
  bool IsCandidate(const Blob& b, const EyeRect& area, bool round) const;
  bool PickBlob(const EyeRect& area, Blob& best);
  double RingMean(const Blob& b);
  void Refine(const EyeRect& area, Blob& blob);
  void MergeFragments(Blob& blob);
  bool JoinBelowCatchLight(Blob& blob);
  bool JoinBrightShine(Blob& blob);
  int SetUp(const Blob& b);
  bool FindBrightPupil(const EyeRect& area, Blob& blob);
  int LumaContrast(const Blob& blob);
  // Adds a window pixel to `region`: labels and counts it. False when the pixel lies on the
  // window's edge (the region runs out of the eye) or the region grows past `most` pixels.
  bool Take(Blob& region, int x, int y, int64_t most);
  // Grows `region` from the pixels on m_stack (pairs x, y) over the 4-neighbours for which
  // `joins(x, y)` holds; false as soon as Take is.
  template <typename Joins>
  bool Grow(Blob& region, Joins joins, int64_t most);
  bool Prepare(const Blob& blob);
  bool InBlob(const Blob& blob, int label) const {
    return label == blob.label || std::find(m_merged.begin(), m_merged.end(), label) != m_merged.end();
  }
  int FillHoles(const Blob& blob);
  bool ComputeDistance(const Blob& blob, int holes, bool bright = false);
  double EdgeWidth();
  void FindGlows(const Box& write, double glintLow, int base);
  void MarkGlows(const Box& write, int base, double edge);
  // The lower of green and blue at a window pixel, the window's edge repeated beyond it.
  int LowAt(int x, int y) const {
    const uchar* p = Src(std::clamp(x, 0, m_nWinW - 1), std::clamp(y, 0, m_win.Height() - 1));
    return LowOfGreenBlue(p);
  }
  // GradientSquared of LowAt.
  int LowGradientSquared(int x, int y) const;
  void Recolour(bool bright);
  // GreyOfSameLuminance, remembered for the colours met in this call: a catch-light is often one
  // flat colour, and the sRGB curve is slow.
  double CachedGrey(int r, int g, int b);

  QImage& m_image;
  int m_nWidth;
  int m_nHeight;
  const uchar* m_pPixels;  // read without detaching; never written until Flush
  ptrdiff_t m_nStride;

  Box m_win;   // the area widened by a margin and clipped (image coordinates); read only
  const uchar* m_pWin = nullptr;  // its first pixel
  int m_nWinW = 0;
  Box m_area;  // the area clipped to the image, window coordinates; the only part written
  int m_nPeak = 0;
  int m_nBackground = 0;
  int m_nThreshold = 0;
  int m_nRing = 0;  // ring width in pixels
  int m_nRingFar = 0;  // the ring's outer chamfer distance
  double m_fBlobMean = 0.0;
  double m_fRingMean = 0.0;        // redness of the iris (or whatever) around the blob
  Box m_distBox;                   // window coordinates
  int m_nLocalW = 0;               // its width, and y0 * width + x0: Local in one step
  int m_nLocalOrigin = 0;
  Box m_seedGrid;                  // its corner is on the grid of pixels whose redness FindLevels measured
  int m_nStep = 1;                 // the spacing of that grid
  std::vector<Blob> m_candidates;  // the closed red regions of the chosen level
  std::vector<int32_t> m_merged;   // labels of pieces of the same pupil
  int32_t m_nShineLabel = 0;       // the bright shine taken in, one of them

  Buffer<uint8_t>& m_redness;
  Buffer<uint32_t>& m_stamp;
  uint32_t& m_nStamp;
  Buffer<int32_t>& m_label;
  int32_t& m_nLabels;
  Buffer<uint8_t>& m_fill;
  Buffer<int32_t>& m_dist;
  Buffer<uint8_t>& m_ringMask;
  Buffer<int32_t>& m_stack;
  Buffer<double>& m_weight;
  Buffer<uint8_t>& m_glow;
  Buffer<int32_t>& m_region;
  Buffer<ptrdiff_t>& m_pendingAt;
  Buffer<Bgr>& m_pendingBgr;
  struct Grey {
    uint32_t rgb = UINT32_MAX;  // no colour
    double value = 0.0;
  };
  std::array<Grey, 64> m_greys;
};

void RedEyeCorrector::Correct(const EyeRect& area) {
  if (area.Width <= 0 || area.Height <= 0 || m_nWidth <= 0 || m_nHeight <= 0) return;
  const int64_t x0 = area.X;
  const int64_t y0 = area.Y;
  const int64_t x1 = x0 + area.Width;
  const int64_t y1 = y0 + area.Height;
  const Box clipped = ClipBox(x0, y0, x1, y1, m_nWidth, m_nHeight);
  if (clipped.Empty()) return;
  // Look beyond the area (read only) to tell whether a red region goes on past it, and to see all
  // of a pupil that the area cuts.
  const int64_t margin = std::max<int64_t>(kMinMargin, Of<int64_t>(std::max<int64_t>(area.Width, area.Height), kWindowMargin));
  m_win = ClipBox(x0 - margin, y0 - margin, x1 + margin, y1 + margin, m_nWidth, m_nHeight);
  m_area = Box{clipped.x0 - m_win.x0, clipped.y0 - m_win.y0, clipped.x1 - m_win.x0, clipped.y1 - m_win.y0};
  m_pWin = m_pPixels + static_cast<ptrdiff_t>(m_win.y0) * m_nStride + 4 * static_cast<ptrdiff_t>(m_win.x0);
  m_nWinW = m_win.Width();
  const size_t pixels = static_cast<size_t>(m_win.Width()) * m_win.Height();
  if (m_redness.size() < pixels) {
    m_redness.resize(pixels);
    m_stamp.resize(pixels);
    m_label.resize(pixels);
  }
  if (++m_nStamp == 0 || m_nLabels > (1 << 30)) {  // wrapped: start afresh
    std::fill(m_stamp.begin(), m_stamp.end(), 0);
    std::fill(m_label.begin(), m_label.end(), 0);
    m_nStamp = 1;
    m_nLabels = 0;
  }

  m_nShineLabel = 0;
  Blob blob;
  if (FindLevels(area) && PickBlob(area, blob)) {
    Refine(area, blob);
    MergeFragments(blob);
    if (Prepare(blob)) {
      Recolour(false);
      return;
    }
  }
  m_nShineLabel = 0;
  if (FindBrightPupil(area, blob) && ComputeDistance(blob, SetUp(blob), true)) Recolour(true);
}

// The blob's neighbourhood: the blob, the ring around it and the feathered edge. Returns the number
// of hole pixels.
int RedEyeCorrector::SetUp(const Blob& b) {
  const double radius = std::max(b.box.Width(), b.box.Height()) / 2.0;
  m_nRing = std::max(kMinRing, static_cast<int>(std::lround(kRingShare * radius)));
  m_nRingFar = kChamferStep * (m_nRing + kRingGap);
  const int reach = m_nRing + kNeighbourhoodMargin;
  m_distBox = Box{std::max(0, b.box.x0 - reach), std::max(0, b.box.y0 - reach),
                  std::min(m_win.Width(), b.box.x1 + reach), std::min(m_win.Height(), b.box.y1 + reach)};
  m_nLocalW = m_distBox.Width();
  m_nLocalOrigin = m_distBox.y0 * m_nLocalW + m_distBox.x0;
  return FillHoles(b);
}

// A washed-out pupil, pale pink or salmon, can be no redder than a brown iris or flushed skin
// around it: no level of redness sets it apart. It still stands out as a bright, tinted, round
// region with a much darker iris all around it, and that is how it is found when nothing red was.
bool RedEyeCorrector::FindBrightPupil(const EyeRect& area, Blob& blob) {
  m_merged.clear();
  const int qw = m_area.Width() / kBrightMiddleDivisor;
  const int qh = m_area.Height() / kBrightMiddleDivisor;
  const Box mid{m_area.x0 + qw, m_area.y0 + qh, m_area.x1 - qw, m_area.y1 - qh};
  if (mid.Empty()) return false;
  std::array<int, 256> hist{};
  int n = 0;
  for (int y = mid.y0; y < mid.y1; ++y)
    for (int x = mid.x0; x < mid.x1; ++x)
      if (const uchar* p = Src(x, y); Tinted(p)) {
        ++hist[QuickLuma(p)];
        ++n;
      }
  if (n == 0) return false;
  const int peak = Percentile(hist, n, kGlintAbove);
  // The seed: of the brightest tinted pixels, the one nearest the middle of the area.
  const double cx = (m_area.x0 + m_area.x1 - 1) / 2.0;
  const double cy = (m_area.y0 + m_area.y1 - 1) / 2.0;
  int seed = -1;
  double nearest = 0.0;
  for (int y = mid.y0; y < mid.y1; ++y)
    for (int x = mid.x0; x < mid.x1; ++x)
      if (const uchar* p = Src(x, y); Tinted(p) && QuickLuma(p) >= peak) {
        const double d = (x - cx) * (x - cx) + (y - cy) * (y - cy);
        if (seed < 0 || d < nearest) {
          seed = Index(x, y);
          nearest = d;
        }
      }
  if (seed < 0) return false;
  const int level = Of(peak, kBrightLevel);
  const int ww = m_win.Width();
  const int64_t side = std::max(area.Width, area.Height);
  // Running to the window's edge, or past any pupil's size, means running out of the eye.
  const int64_t most = side * side / kBrightAreaDivisor;
  Blob b;
  b.label = ++m_nLabels;
  b.seed = seed;
  b.box = Box{ww, m_win.Height(), 0, 0};
  m_stack.clear();
  if (!Take(b, seed % ww, seed / ww, most)) return false;
  m_stack.assign({seed % ww, seed / ww});
  auto joins = [&](int x, int y) {
    const uchar* p = Src(x, y);
    return Tinted(p) && QuickLuma(p) >= level;
  };
  if (!Grow(b, joins, most)) return false;
  b.mass = b.count;
  if (!IsCandidate(b, area, true)) return false;
  if (LumaContrast(b) < kShineContrast) return false;
  blob = b;
  m_nThreshold = static_cast<int>(b.redSum / b.count);
  return true;
}

bool RedEyeCorrector::Take(Blob& region, int x, int y, int64_t most) {
  m_label[static_cast<size_t>(Index(x, y))] = region.label;
  ++region.count;
  region.redSum += RednessAt(x, y);
  region.sumX += x;
  region.sumY += y;
  region.box = Box{std::min(region.box.x0, x), std::min(region.box.y0, y), std::max(region.box.x1, x + 1),
                   std::max(region.box.y1, y + 1)};
  return x != 0 && y != 0 && x != m_nWinW - 1 && y != m_win.Height() - 1 && region.count <= most;
}

template <typename Joins>
bool RedEyeCorrector::Grow(Blob& region, Joins joins, int64_t most) {
  const int ww = m_nWinW;
  const int32_t* const labels = m_label.data();
  return Regions::GrowPixels(ww, m_win.Height(), Connectivity::Four, m_stack, [&](int x, int y) {
    if (labels[static_cast<size_t>(y) * ww + x] == region.label || !joins(x, y)) return Step::kSkip;
    return Take(region, x, y, most) ? Step::kEnter : Step::kStop;
  });
}

// How much brighter (median luma) the blob is than what lies beyond its blurred edge.
int RedEyeCorrector::LumaContrast(const Blob& blob) {
  std::array<int, 256> inside{};
  std::array<int, 256> beyond{};
  int nInside = 0;
  int nBeyond = 0;
  const int ww = m_win.Width();
  const Box around = ClipBox(blob.box.x0 - kContrastMargin, blob.box.y0 - kContrastMargin, blob.box.x1 + kContrastMargin,
                             blob.box.y1 + kContrastMargin, ww, m_win.Height());
  auto ours = [&](int x, int y) { return InBlob(blob, m_label[static_cast<size_t>(y) * ww + x]); };
  for (int y = around.y0; y < around.y1; ++y)
    for (int x = around.x0; x < around.x1; ++x) {
      const int v = QuickLuma(Src(x, y));
      if (ours(x, y)) {
        ++inside[v];
        ++nInside;
        continue;
      }
      bool near = false;
      for (int dy = -kContrastGap; dy <= kContrastGap && !near; ++dy)
        for (int dx = -kContrastGap; dx <= kContrastGap && !near; ++dx)
          near = around.Contains(x + dx, y + dy) && ours(x + dx, y + dy);
      if (near) continue;
      ++beyond[v];
      ++nBeyond;
    }
  if (nInside == 0 || nBeyond == 0) return 0;
  return Median(inside, nInside) - Median(beyond, nBeyond);
}

// The blob's distance map and the checks that it is a pupil; a pupil that passes may take back the
// pieces a catch-light cut off its lower part, and the rest of a pupil that shines.
bool RedEyeCorrector::Prepare(const Blob& blob) {
  if (!ComputeDistance(blob, SetUp(blob))) return false;
  // Each extension is kept only if the pupil still passes its checks with it.
  Blob current = blob;
  auto extend = [&](auto&& how) {
    Blob grown = current;
    const size_t mergedBefore = m_merged.size();
    const int32_t shineBefore = m_nShineLabel;
    if (!how(grown)) return;
    const double ringMean = m_fRingMean;
    const double blobMean = m_fBlobMean;
    if (ComputeDistance(grown, SetUp(grown))) {
      current = grown;
      m_fBlobMean = blobMean;  // how red the pupil is was judged on its red part
      return;
    }
    m_merged.resize(mergedBefore);
    m_nShineLabel = shineBefore;
    ComputeDistance(current, SetUp(current));
    m_fRingMean = ringMean;
    m_fBlobMean = blobMean;
  };
  extend([&](Blob& b) { return JoinBelowCatchLight(b); });
  extend([&](Blob& b) { return JoinBrightShine(b); });
  return true;
}

// A pupil lit brightly by the flash can shade from red into salmon, orange or yellow, while the
// iris around it stays dark: only its red part was found. The rest is as bright as that part and
// far brighter than the iris, so it is taken in by brightness, up to the iris; only when the whole
// is still a closed, roundish region at most a few times the red part.
bool RedEyeCorrector::JoinBrightShine(Blob& blob) {
  std::array<int, 256> inBlob{};
  std::array<int, 256> blobLow{};  // the lower of green and blue
  int nBlob = 0;
  // The blob's pixels are measured, and those beside one outside it queued for growing at once.
  m_stack.clear();
  const int ww = m_nWinW;
  const int wh = m_win.Height();
  auto ours = [&](const int32_t* label) { return InBlob(blob, *label); };
  for (int y = blob.box.y0; y < blob.box.y1; ++y) {
    const int32_t* label = &m_label[static_cast<size_t>(Index(blob.box.x0, y))];
    const uchar* p = Src(blob.box.x0, y);
    for (int x = blob.box.x0; x < blob.box.x1; ++x, ++label, p += 4) {
      if (!ours(label)) continue;
      ++inBlob[QuickLuma(p)];
      ++blobLow[LowOfGreenBlue(p)];
      ++nBlob;
      if ((x > 0 && !ours(label - 1)) || (x + 1 < ww && !ours(label + 1)) || (y > 0 && !ours(label - ww)) ||
          (y + 1 < wh && !ours(label + ww))) {
        m_stack.push_back(x);
        m_stack.push_back(y);
      }
    }
  }
  if (nBlob == 0) return false;
  const int blobLuma = Median(inBlob, nBlob);
  const int level = Of(blobLuma, kShineLevel);
  // The highlight in the shine is a catch-light, as bright as one on a red pupil: it stays out.
  const int top = Percentile(blobLow, nBlob, kGlintAbove);
  const double highlight = top + kGlintStart * (255 - top);
  auto joins = [&](int x, int y) {
    if (InBlob(blob, m_label[static_cast<size_t>(Index(x, y))])) return false;
    const uchar* p = Src(x, y);
    // Tinted like the flash's reflection (salmon, orange, yellow): a white, grey, blue or green
    // part of the eye never joins.
    return QuickLuma(p) >= level && Tinted(p) && LowOfGreenBlue(p) < highlight;
  };
  Blob shine;
  shine.label = ++m_nLabels;
  shine.box = blob.box;
  // No pupil fills more than a sixth of its area (drawn about three times as wide as the pupil).
  const int64_t side = std::max(m_area.Width(), m_area.Height());
  if (!Grow(shine, joins, std::max<int64_t>(kShineGrowth * blob.count, side * side / kShineAreaDivisor))) return false;
  // The red part is the lesser part of a shining pupil (a ring of its blurred edge is no shine).
  if (shine.count < blob.count) return false;
  const int bw = shine.box.Width();
  const int bh = shine.box.Height();
  if (2 * bw > kRoundWide * bh + kRoundSlack || 2 * bh > kRoundWide * bw + kRoundSlack) return false;
  // It ends where a darker iris begins, not somewhere in a gradient of skin or a lighter iris: what
  // lies beyond its blurred edge is much darker than it.
  m_merged.push_back(shine.label);
  Blob whole = blob;
  whole.box = shine.box;
  if (LumaContrast(whole) < kShineContrast) {
    m_merged.pop_back();
    return false;
  }
  m_nShineLabel = shine.label;
  blob.count += shine.count;
  blob.redSum += shine.redSum;
  blob.box = shine.box;
  return true;
}

// The peak redness inside the area and the background level around it decide the threshold. Both
// are estimated on a grid that a pupil cannot slip through: every pixel of a small area, every
// few pixels of a large one (a pupil is at least an eighth or so of its area's side across).
bool RedEyeCorrector::FindLevels(const EyeRect& area) {
  std::array<int, 256> inside{};
  std::array<int, 256> ring{};
  int nInside = 0;
  int nRing = 0;
  // The background: a band along both sides of the area's edge.
  const int band = std::max(1, static_cast<int>(std::min(area.Width, area.Height) / kBandDivisor));
  const Box inner{m_area.x0 + band, m_area.y0 + band, m_area.x1 - band, m_area.y1 - band};
  const Box outer{std::max(0, m_area.x0 - band), std::max(0, m_area.y0 - band),
                  std::min(m_win.Width(), m_area.x1 + band), std::min(m_win.Height(), m_area.y1 + band)};
  m_nStep = static_cast<int>(std::clamp<int64_t>(std::min(area.Width, area.Height) / kGridDivisor, 1, kMaxGridStep));
  const WindowView view = View();
  const int step = m_nStep;
  // The first column of the grid at or after x.
  auto gridFrom = [&](int x) { return x <= outer.x0 ? outer.x0 : outer.x0 + (x - outer.x0 + step - 1) / step * step; };
  auto count = [&](std::array<int, 256>& hist, int& total, const uint8_t* redness, int from, int to) {
    for (int x = gridFrom(from); x < to; x += step) {
      ++hist[redness[x]];
      ++total;
    }
  };
  const bool innerEmpty = inner.x0 >= inner.x1;
  for (int y = outer.y0; y < outer.y1; y += step) {
    uint8_t* const redness = view.redness + static_cast<size_t>(y) * view.width;
    uint32_t* const stamp = view.stamp + static_cast<size_t>(y) * view.width;
    const uchar* p = view.Src(outer.x0, y);
    for (int x = outer.x0; x < outer.x1; x += step, p += 4 * step) {
      redness[x] = Redness(p);
      stamp[x] = view.now;
    }
    if (y >= m_area.y0 && y < m_area.y1) count(inside, nInside, redness, m_area.x0, m_area.x1);
    if (y >= inner.y0 && y < inner.y1 && !innerEmpty) {
      count(ring, nRing, redness, outer.x0, inner.x0);
      count(ring, nRing, redness, inner.x1, outer.x1);
    } else {
      count(ring, nRing, redness, outer.x0, outer.x1);
    }
  }
  m_nPeak = TopValue(inside, std::max(kMinPeakSamples, Of(nInside, kPeakShare)));
  m_nBackground = nRing > 0 ? Percentile(ring, nRing, kBackgroundPercentile) : 0;
  m_seedGrid = outer;
  return m_nPeak >= kMinPeak;
}

// The region of pixels at least `threshold` red that holds `seed` (8-connected), labelled anew.
// The seed must be that red.
RedEyeCorrector::Blob RedEyeCorrector::Flood(int seed, int threshold) {
  const int ww = m_nWinW;
  const int wh = m_win.Height();
  const bool openLeft = m_win.x0 > 0;
  const bool openTop = m_win.y0 > 0;
  const bool openRight = m_win.x1 < m_nWidth;
  const bool openBottom = m_win.y1 < m_nHeight;
  const WindowView view = View();
  int32_t* const labels = m_label.data();
  const int32_t label = ++m_nLabels;
  auto joins = [&](int x, int y) {
    return labels[static_cast<size_t>(y) * ww + x] != label && view.RednessAt(x, y) >= threshold;
  };
  // The sums are kept in locals and given to the blob at the end.
  int count = 0;
  int64_t redSum = 0;
  int64_t sumX = 0;
  int64_t sumY = 0;
  Box box{ww, wh, 0, 0};
  bool open = false;
  // The reddest pixel; among equals the seed itself, else the first in raster order, so that the
  // choice does not depend on the order of the fill.
  int best = seed;
  int bestRed = view.RednessAt(seed % ww, seed / ww);
  auto fill = [&](int y, int x0, int x1) {
    const size_t row = static_cast<size_t>(y) * ww;
    std::fill(labels + row + x0, labels + row + x1 + 1, label);
    const uint8_t* const red = view.redness + row;
    int runSum = 0;
    int runMax = 0;
    for (const uint8_t* r = red + x0; r != red + x1 + 1; ++r) {
      runSum += *r;
      runMax = std::max(runMax, static_cast<int>(*r));
    }
    redSum += runSum;
    if (runMax > bestRed || (runMax == bestRed && best != seed)) {
      const int i = static_cast<int>(row) + static_cast<int>(std::find(red + x0, red + x1 + 1, runMax) - red);
      if (runMax > bestRed || i < best) {
        bestRed = runMax;
        best = i;
      }
    }
    const int n = x1 - x0 + 1;
    count += n;
    sumX += static_cast<int64_t>(x0 + x1) * n / 2;
    sumY += static_cast<int64_t>(y) * n;
    box = Box{std::min(box.x0, x0), std::min(box.y0, y), std::max(box.x1, x1 + 1), std::max(box.y1, y + 1)};
    if ((x0 == 0 && openLeft) || (y == 0 && openTop) || (x1 == ww - 1 && openRight) || (y == wh - 1 && openBottom))
      open = true;
  };
  Regions::FloodRuns(ww, wh, seed % ww, seed / ww, Connectivity::Eight, m_stack, joins, fill);
  Blob b;
  b.label = label;
  b.count = count;
  b.mass = redSum - static_cast<int64_t>(count) * (threshold - 1);  // each pixel's redness above the level, plus one
  b.redSum = redSum;
  b.sumX = sumX;
  b.sumY = sumY;
  b.seed = best;
  b.box = box;
  b.open = open;
  return b;
}

// Closed (it does not run on past the window), no larger than the area, and roundish. The pupil is
// chosen `round`: a lid cuts off at most about a third of it, so it is at most half again as wide
// as high (a dark band of shadow along a lid is longer than that); refining only moves the edge of
// the chosen one, which may then take in a blurred rim a lid made flatter.
bool RedEyeCorrector::IsCandidate(const Blob& b, const EyeRect& area, bool round) const {
  const int64_t side = std::max(area.Width, area.Height);
  const int bw = b.box.Width();
  const int bh = b.box.Height();
  // Even a tiny pupil covers a dozen pixels, and no pupil is a speck in a large area.
  const int64_t minCount = std::max<int64_t>(kMinPupilPixels, side * side / kMinPupilDivisor);
  if (b.open || b.count < minCount || bw > side || bh > side) return false;
  // The frame of the photograph may cut off any part of a pupil.
  const bool framed = (b.box.x0 == 0 && m_win.x0 == 0) || (b.box.y0 == 0 && m_win.y0 == 0) ||
                      (b.box.x1 == m_win.Width() && m_win.x1 == m_nWidth) ||
                      (b.box.y1 == m_win.Height() && m_win.y1 == m_nHeight);
  if (framed || !round) return bw <= 2 * bh + kLooseSlack && bh <= 2 * bw + kLooseSlack;
  return 2 * bw <= kRoundWide * bh + kRoundSlack && 2 * bh <= kRoundWide * bw + kRoundSlack;
}

// Looks for the pupil among the red regions that start inside the area, from the reddest level
// down, and keeps the largest, most central candidate of the first level that has one: a pupil
// redder than sunburnt skin is found at once, a paler one once the skin has been refused.
bool RedEyeCorrector::PickBlob(const EyeRect& area, Blob& best) {
  const double cx = static_cast<double>(area.X) + area.Width / 2.0 - m_win.x0;
  const double cy = static_cast<double>(area.Y) + area.Height / 2.0 - m_win.y0;
  // Levels between the background and the peak; then, when the surroundings are red themselves
  // (sunburnt skin), levels below the background, where the skin is one open region and a paler
  // pupil inside its darker iris stands alone.
  std::vector<int> levels;
  if (m_nPeak - m_nBackground >= kMinPeakContrast)
    for (const double f : kLevelsAboveBackground)
      levels.push_back(m_nBackground + static_cast<int>(f * (m_nPeak - m_nBackground)));
  for (const double f : kLevelsBelowBackground)
    if (f * m_nBackground >= kMinLevel) levels.push_back(static_cast<int>(f * m_nBackground));
  m_candidates.clear();
  for (const int threshold : levels) {
    const int firstLabel = m_nLabels + 1;
    double bestScore = 0.0;
    // Seeds on the grid the levels were measured on, inside the area.
    const int gx0 = m_area.x0 + (m_nStep - (m_area.x0 - m_seedGrid.x0) % m_nStep) % m_nStep;
    const int gy0 = m_area.y0 + (m_nStep - (m_area.y0 - m_seedGrid.y0) % m_nStep) % m_nStep;
    for (int sy = gy0; sy < m_area.y1; sy += m_nStep)
      for (int sx = gx0; sx < m_area.x1; sx += m_nStep) {
        const int start = Index(sx, sy);
        if (m_redness[start] < threshold || m_label[start] >= firstLabel) continue;
        const Blob b = Flood(start, threshold);
        // A closed piece of any shape may be part of a pupil cut by a frame or an eyelash.
        if (!b.open) m_candidates.push_back(b);
        if (!IsCandidate(b, area, true)) continue;
        const double dx = (static_cast<double>(b.sumX) / b.count + 0.5 - cx) / (area.Width / 2.0);
        const double dy = (static_cast<double>(b.sumY) / b.count + 0.5 - cy) / (area.Height / 2.0);
        const double score = static_cast<double>(b.mass) / (1.0 + dx * dx + dy * dy);
        if (score > bestScore) {
          bestScore = score;
          best = b;
          m_nThreshold = threshold;
        }
      }
    if (bestScore > 0.0) return true;
    m_candidates.clear();
  }
  return false;
}

// Mean redness of the band just around a blob, about a third of its radius wide: the pixels
// within that many steps of it (a square neighbourhood, found row by row, then column by column).
double RedEyeCorrector::RingMean(const Blob& b) {
  const int ring = std::max(1, static_cast<int>(kRefineRingShare * std::sqrt(b.count / kRoundedPi)));
  const Box box{std::max(0, b.box.x0 - ring), std::max(0, b.box.y0 - ring),
                std::min(m_win.Width(), b.box.x1 + ring), std::min(m_win.Height(), b.box.y1 + ring)};
  const int w = box.Width();
  const int h = box.Height();
  const int32_t label = b.label;
  // m_ringMask: 1 where a blob pixel lies within `ring` columns: each run of the blob in a row,
  // widened by `ring` on both sides.
  m_ringMask.assign(static_cast<size_t>(w) * h, 0);
  uint8_t* const mask = m_ringMask.data();
  for (int y = b.box.y0; y < b.box.y1; ++y) {
    uint8_t* row = mask + static_cast<size_t>(y - box.y0) * w;
    const int32_t* labels = &m_label[static_cast<size_t>(Index(box.x0, y))];
    for (int x = b.box.x0 - box.x0; x < b.box.x1 - box.x0; ++x) {
      if (labels[x] != label) continue;
      int end = x + 1;
      while (end < w && labels[end] == label) ++end;
      std::fill(row + std::max(0, x - ring), row + std::min(w, end + ring), uint8_t{1});
      x = end;
    }
  }
  // Then within `ring` rows of a marked pixel: per column, how many of the rows within `ring` of
  // the current one are marked (only the blob's rows are).
  m_stack.assign(static_cast<size_t>(w), 0);
  int32_t* const marked = m_stack.data();
  const int firstMarked = b.box.y0 - box.y0;
  const int endMarked = b.box.y1 - box.y0;
  auto add = [&](int y, int sign) {
    if (y < firstMarked || y >= endMarked) return;
    const uint8_t* row = mask + static_cast<size_t>(y) * w;
    for (int x = 0; x < w; ++x) marked[x] += sign * row[x];
  };
  for (int y = 0; y < ring; ++y) add(y, 1);
  const WindowView view = View();
  int64_t sum = 0;
  int count = 0;
  for (int y = 0; y < h; ++y) {
    add(y + ring, 1);
    add(y - ring - 1, -1);
    const int32_t* labels = &m_label[static_cast<size_t>(Index(box.x0, y + box.y0))];
    for (int x = 0; x < w; ++x)
      if (marked[x] > 0 && labels[x] != label) {
        sum += view.RednessAt(x + box.x0, y + box.y0);
        ++count;
      }
  }
  return count > 0 ? static_cast<double>(sum) / count : 0.0;
}

// Moves the threshold down, half-way between the blob and the ring around it, until it settles, so
// that the blob ends where the pupil meets the iris, whatever the colour of either. Never up: the
// pupil was picked at the first level where it stood alone, and a higher one would only peel off
// the paler part of a pupil whose red fades (a pink half lit brightly by the flash).
void RedEyeCorrector::Refine(const EyeRect& area, Blob& blob) {
  for (int step = 0; step < kRefineSteps; ++step) {
    const double blobMean = static_cast<double>(blob.redSum) / blob.count;
    const int next = static_cast<int>(std::lround((blobMean + RingMean(blob)) / 2.0));
    if (next >= m_nThreshold - kSettledLevels) return;
    const Blob b = Flood(blob.seed, next);
    // Growing by more than a blurred edge means running into a reddish iris or skin.
    if (!IsCandidate(b, area, false) || b.count > kMaxGrowth * blob.count) {
      blob = Flood(blob.seed, m_nThreshold);  // label the kept blob again
      return;
    }
    // The same pixels (one flood holds the other): the next step would settle here.
    const bool same = b.count == blob.count;
    blob = b;
    m_nThreshold = next;
    if (same) return;
  }
}

// A pupil cut in two by an eyelash or the frame of a pair of glasses: the pieces next to the chosen
// blob and about as red are the same pupil.
void RedEyeCorrector::MergeFragments(Blob& blob) {
  m_merged.clear();
  const double mean = static_cast<double>(blob.redSum) / blob.count;
  const Blob main = blob;
  for (const Blob& c : m_candidates) {
    // A piece whose seed carries a later label was flooded again by Refine: it is the blob itself
    // at the level before refining (its extra pixels are the rim Refine took off) or a piece the
    // refined blob took in. Neither is a separate fragment.
    if (c.label == main.label || m_label[c.seed] != c.label || c.redSum < kFragmentRedShare * mean * c.count) continue;
    const double dx = static_cast<double>(c.sumX) / c.count - static_cast<double>(main.sumX) / main.count;
    const double dy = static_cast<double>(c.sumY) / c.count - static_cast<double>(main.sumY) / main.count;
    const double reach = std::sqrt(main.count / kRoundedPi) + std::sqrt(c.count / kRoundedPi) + kFragmentGap;
    if (dx * dx + dy * dy > reach * reach) continue;
    m_merged.push_back(c.label);
    blob.count += c.count;
    blob.redSum += c.redSum;
    blob.box = Box{std::min(blob.box.x0, c.box.x0), std::min(blob.box.y0, c.box.y0),
                   std::max(blob.box.x1, c.box.x1), std::max(blob.box.y1, c.box.y1)};
  }
}

// A catch-light low in a pupil can cut off its lower edge: the chosen blob is then flatter than the
// pupil, and the red under the catch-light breaks into small pieces. The pupil's circle follows
// from the blob's width (the catch-light is inside it, the top edge is whole); only pieces wholly
// inside that circle and below the blob's centre join, so that a speck outside a pupil never does.
// Called only once the blob has passed every check on its own.
bool RedEyeCorrector::JoinBelowCatchLight(Blob& blob) {
  const int bw = blob.box.Width();
  const int bh = blob.box.Height();
  if (bw < kMinCutWidth || bh + kCutFlatness > bw) return false;  // round already: nothing cut off
  // A flood could run through a piece joined before and take it away from the pupil.
  if (!m_merged.empty()) return false;
  const double r = bw / 2.0;
  const double cx = blob.box.x0 + r;
  const double cy = blob.box.y0 + r;
  // The circle lies in the area: a blob on the area's edge is seen only in part.
  if (cx - r < m_area.x0 || cx + r > m_area.x1 || blob.box.y0 < m_area.y0 || cy + r > m_area.y1) return false;
  const double filledY = static_cast<double>(blob.sumY) / blob.count;
  // About as red as the pupil: half-way from the blob's edge level to its mean.
  const int threshold = static_cast<int>(std::lround((m_nThreshold + m_fBlobMean) / 2.0));
  const int firstLabel = m_nLabels + 1;
  bool any = false;
  const int y0 = std::max(0, static_cast<int>(filledY));
  const int y1 = std::min(m_win.Height(), static_cast<int>(std::ceil(cy + r)));
  const int x0 = std::max(0, blob.box.x0);
  const int x1 = std::min(m_win.Width(), blob.box.x1);
  const double r2 = (r + 0.5) * (r + 0.5);
  auto inside = [&](int x, int y) {
    const double dx = x + 0.5 - cx;
    const double dy = y + 0.5 - cy;
    return dx * dx + dy * dy <= r2;
  };
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x) {
      if (!inside(x, y)) continue;
      const int i = Index(x, y);
      if (InBlob(blob, m_label[i]) || RednessAt(x, y) < threshold) continue;
      if (m_label[i] >= firstLabel) continue;  // a piece looked at already
      const Blob c = Flood(i, threshold);
      if (c.open || static_cast<double>(c.sumY) / c.count <= filledY) continue;
      bool within = true;
      for (int py = c.box.y0; py < c.box.y1 && within; ++py)
        for (int px = c.box.x0; px < c.box.x1 && within; ++px)
          within = m_label[Index(px, py)] != c.label || inside(px, py);
      if (!within) continue;
      m_merged.push_back(c.label);
      blob.count += c.count;
      blob.redSum += c.redSum;
      blob.box = Box{std::min(blob.box.x0, c.box.x0), std::min(blob.box.y0, c.box.y0),
                     std::max(blob.box.x1, c.box.x1), std::max(blob.box.y1, c.box.y1)};
      any = true;
    }
  return any;
}

// Marks the blob (1) and its holes (2) in m_fill; returns the number of hole pixels.
int RedEyeCorrector::FillHoles(const Blob& blob) {
  const int lw = m_distBox.Width();
  m_fill.assign(static_cast<size_t>(lw) * m_distBox.Height(), 0);
  uint8_t* const fill = m_fill.data();
  const int32_t shine = m_nShineLabel;
  const Box f{std::max(m_distBox.x0, blob.box.x0 - 1), std::max(m_distBox.y0, blob.box.y0 - 1),
              std::min(m_distBox.x1, blob.box.x1 + 1), std::min(m_distBox.y1, blob.box.y1 + 1)};
  for (int y = f.y0; y < f.y1; ++y) {
    const int32_t* labels = &m_label[static_cast<size_t>(Index(f.x0, y))];
    uint8_t* row = fill + Local(f.x0, y);
    for (int x = 0; x < f.Width(); ++x)
      if (const int32_t l = labels[x]; InBlob(blob, l)) row[x] = l == shine ? 4 : 1;
  }
  // What the box's edge reaches (4-connected) without crossing the blob is outside it; the rest is
  // a hole (2).
  const int holes =
      Regions::FillHoles(fill + Local(f.x0, f.y0), f.Width(), f.Height(), lw, Connectivity::Four, 2, m_stack);
  return holes;
}

// Chamfer distance to the filled blob around it, and the checks that the blob is a pupil: it
// stands out from the ring around it (a red patch that fades into more red is skin), and only a
// blob redder than an iris may surround a large dark centre (a partial red-eye: a red ring around
// a dark centre; a dull ring around one is an iris).
bool RedEyeCorrector::ComputeDistance(const Blob& blob, int holes, bool bright) {
  const double blobMean = static_cast<double>(blob.redSum) / blob.count;
  const double holeShare = static_cast<double>(holes) / (holes + blob.count);
  // A bright pupil found by its brightness has room for its catch-lights, not for a dark centre
  // (a ring of iris around a dark pupil is no pupil).
  const double holesAllowed = bright ? kBrightHoleShare : blobMean >= kDullRedness ? kMaxHoleShare : kWeakHoleShare;
  if (holeShare > holesAllowed) return false;
  const Box box = m_distBox;
  m_dist.resize(m_fill.size());
  Regions::ChamferDistance(box.Width(), box.Height(), m_fill.data(), m_dist.data());
  const WindowView view = View();
  // InRing, as one unsigned comparison: kRingNear <= d <= m_nRingFar.
  const uint32_t span = static_cast<uint32_t>(m_nRingFar - kRingNear);
  int64_t ringSum = 0;
  int ringCount = 0;
  for (int y = box.y0; y < box.y1; ++y) {
    const int32_t* dist = &m_dist[static_cast<size_t>(Local(box.x0, y))];
    for (int x = box.x0; x < box.x1; ++x, ++dist) {
      if (static_cast<uint32_t>(*dist - kRingNear) <= span) {
        ringSum += view.RednessAt(x, y);
        ++ringCount;
      }
    }
  }
  const double ringMean = ringCount > 0 ? static_cast<double>(ringSum) / ringCount : 0.0;
  m_fRingMean = ringMean;
  m_fBlobMean = blobMean;
  return bright || blobMean - ringMean >= std::max<double>(kMinRingContrast, kRingContrastShare * blobMean);
}

// Takes the red out of the blob: each pixel moves, by its weight, to a neutral dark level. Deep in
// the pupil that level keeps only the pixel's fine grain; towards the edge it is made from the
// pixel's own green and blue, darkened by as much of the pupil's colour as the pixel carries, and
// the outermost pixels keep their iris part. A catch-light keeps its brightness and loses its tint.
// The Sobel gradient of f at a window pixel, squared: 64 times the square of its rise per pixel.
template <typename F>
int GradientSquared(F f, int x, int y) {
  const int gx = f(x + 1, y - 1) + 2 * f(x + 1, y) + f(x + 1, y + 1) - f(x - 1, y - 1) - 2 * f(x - 1, y) - f(x - 1, y + 1);
  const int gy = f(x - 1, y + 1) + 2 * f(x, y + 1) + f(x + 1, y + 1) - f(x - 1, y - 1) - 2 * f(x, y - 1) - f(x + 1, y - 1);
  return gx * gx + gy * gy;
}

int RedEyeCorrector::LowGradientSquared(int x, int y) const {
  const int winW = m_win.Width();
  const int winH = m_win.Height();
  if (x > 0 && y > 0 && x + 1 < winW && y + 1 < winH) {
    const uchar* up = Src(x - 1, y - 1);
    const uchar* mid = up + m_nStride;
    const uchar* down = mid + m_nStride;
    auto low = [](const uchar* p) { return static_cast<int>(LowOfGreenBlue(p)); };
    const int gx = low(up + 8) + 2 * low(mid + 8) + low(down + 8) - low(up) - 2 * low(mid) - low(down);
    const int gy = low(down) + 2 * low(down + 4) + low(down + 8) - low(up) - 2 * low(up + 4) - low(up + 8);
    return gx * gx + gy * gy;
  }
  return GradientSquared([&](int px, int py) { return LowAt(px, py); }, x, y);
}

// Over how many pixels the pupil's redness rises from the iris's: its contrast over the steep part
// of its edge (the upper quartile of the gradient along the blob's outline, catch-lights left out).
// Zero when the outline is too short to tell.
double RedEyeCorrector::EdgeWidth() {
  const int ww = m_win.Width();
  const int wh = m_win.Height();
  auto red = [&](int x, int y) { return RednessAt(std::clamp(x, 0, ww - 1), std::clamp(y, 0, wh - 1)); };
  const int lw = m_distBox.Width();
  const int lh = m_distBox.Height();
  std::array<int, 256> hist{};
  int n = 0;
  for (int ly = 0; ly < lh; ++ly) {
    const uint8_t* row = &m_fill[static_cast<size_t>(ly) * lw];
    for (int lx = 0; lx < lw; ++lx) {
      if (row[lx] != 1) continue;
      const uint8_t left = lx > 0 ? row[lx - 1] : uint8_t{0};
      const uint8_t right = lx + 1 < lw ? row[lx + 1] : uint8_t{0};
      const uint8_t up = ly > 0 ? row[lx - lw] : uint8_t{0};
      const uint8_t down = ly + 1 < lh ? row[lx + lw] : uint8_t{0};
      const bool outline = left == 0 || right == 0 || up == 0 || down == 0;
      const bool hole = left == 2 || right == 2 || up == 2 || down == 2;
      if (!outline || hole) continue;  // inside the blob, or beside a catch-light
      const int g = static_cast<int>(std::sqrt(GradientSquared(red, lx + m_distBox.x0, ly + m_distBox.y0)) / kSobelScale + 0.5);
      ++hist[std::min(255, g)];
      ++n;
    }
  }
  if (n < kMinOutline) return 0.0;
  return (m_fBlobMean - m_fRingMean) / std::max(1, Percentile(hist, n, kEdgePercentile));
}

// A red pupil may glow: its middle, lit hardest by the flash, turns pale pink, nearly white. That
// glow is the flash's light in the pupil, not a reflection on the cornea, and goes dark with the
// rest. Its colour is that of a catch-light's soft edge; its shape is not. A catch-light is a
// sharp spot, blurred only as much as everything else, while a glow fades in slowly over a good
// part of the pupil. So a bright region (green and blue past the catch-light threshold) that takes
// many pixels, and many times as many as the pupil's own edge, to rise to its peak is a glow.
void RedEyeCorrector::FindGlows(const Box& write, double glintLow, int base) {
  const int ww = write.Width();
  m_glow.assign(static_cast<size_t>(ww) * write.Height(), 0);
  const double edge = EdgeWidth();
  if (edge <= 0.0) return;
  const int above = static_cast<int>(std::floor(glintLow));  // a value above glintLow is above this
  auto at = [&](int x, int y) { return static_cast<size_t>(y - write.y0) * ww + (x - write.x0); };
  for (int sy = write.y0; sy < write.y1; ++sy) {
    const uint8_t* fill = &m_fill[static_cast<size_t>(Local(write.x0, sy))];
    const uint8_t* seen = &m_glow[at(write.x0, sy)];
    const uchar* p = Src(write.x0, sy);
    for (int sx = write.x0; sx < write.x1; ++sx, ++fill, ++seen, p += 4) {
      if (*fill == 0 || *seen != 0 || LowOfGreenBlue(p) <= above) continue;
      // The bright region (8-connected, in the filled pupil and the written box), into m_region.
      m_region.assign({static_cast<int32_t>(at(sx, sy))});
      m_stack.assign({sx - write.x0, sy - write.y0});
      m_glow[at(sx, sy)] = 1;
      Regions::GrowPixels(ww, write.Height(), Connectivity::Eight, m_stack, [&](int lx, int ly) {
        const int x = lx + write.x0;
        const int y = ly + write.y0;
        if (m_glow[at(x, y)] != 0 || m_fill[static_cast<size_t>(Local(x, y))] == 0 || LowAt(x, y) <= above)
          return Step::kSkip;
        m_glow[at(x, y)] = 1;
        m_region.push_back(static_cast<int32_t>(at(x, y)));
        return Step::kEnter;
      });
      MarkGlows(write, base, edge);
    }
  }
}

// Marks the region in m_region (indices into the written box) as a glow if it is one. If it is not,
// a catch-light may sit on a glow, or touch it: the bright region they make is then sharp, but only
// around the catch-light. Its plateau is what stands above half-way from its sharp edge to the
// region's peak and touches that edge (a second catch-light inside the glow has an edge of its
// own); the catch-light is that and its sharp edge, with a pixel around them. What is left of the
// region, piece by piece, is a glow if it rises slowly, by the same measure as a whole region.
void RedEyeCorrector::MarkGlows(const Box& write, int base, double edge) {
  const int ww = write.Width();
  auto isGlow = [&](int peak, int steepest) {
    const double ramp = (peak - base) / std::max(1.0, std::sqrt(steepest) / kSobelScale);
    return ramp >= kGlowRamp && ramp >= kGlowRampEdges * edge;
  };
  // The region's box with a margin for its edge, and per pixel of it: the squared gradient, the
  // value, and flags.
  Box box{INT_MAX, INT_MAX, INT_MIN, INT_MIN};
  for (const int32_t i : m_region) {
    const int x = i % ww + write.x0;
    const int y = i / ww + write.y0;
    box = Box{std::min(box.x0, x - kGlowBoxMargin), std::min(box.y0, y - kGlowBoxMargin),
              std::max(box.x1, x + 1 + kGlowBoxMargin), std::max(box.y1, y + 1 + kGlowBoxMargin)};
  }
  const int bw = box.Width();
  const int bh = box.Height();
  enum : uint8_t { kInRegion = 1, kSharp = 2, kHigh = 4, kCatch = 8, kSeen = 16, kNear = 32 };
  std::vector<int> grad(static_cast<size_t>(bw) * bh);
  std::vector<int> value(grad.size());
  std::vector<uint8_t> flags(grad.size(), 0);
  for (int y = box.y0; y < box.y1; ++y)
    for (int x = box.x0; x < box.x1; ++x) {
      const size_t k = static_cast<size_t>(y - box.y0) * bw + (x - box.x0);
      grad[k] = LowGradientSquared(x, y);
      value[k] = LowAt(x, y);
    }
  auto boxed = [&](int32_t i) { return (i / ww + write.y0 - box.y0) * bw + (i % ww + write.x0 - box.x0); };
  // The whole region: its peak, and its steepest rise over it and the pixels around it.
  int peak = 0;
  int steepest = 0;
  for (const int32_t i : m_region) {
    const int k = boxed(i);
    flags[static_cast<size_t>(k)] |= kInRegion;
    peak = std::max(peak, value[static_cast<size_t>(k)]);
    for (int dy = -1; dy <= 1; ++dy)
      for (int dx = -1; dx <= 1; ++dx) steepest = std::max(steepest, grad[static_cast<size_t>(k + dy * bw + dx)]);
  }
  if (isGlow(peak, steepest)) {
    for (const int32_t i : m_region) m_glow[static_cast<size_t>(i)] = 2;
    return;
  }
  // Too small to hold a glow that rises over kGlowRamp pixels around a catch-light.
  if (m_region.size() < kMinSplitPixels) return;
  // Sharp: rising at least half as steeply as the steepest edge.
  double edgeSum = 0.0;
  int edgeCount = 0;
  for (size_t k = 0; k < grad.size(); ++k)
    if (kSharpSquaredFactor * grad[k] >= steepest) {
      flags[k] |= kSharp | kCatch;
      edgeSum += value[k];
      ++edgeCount;
    }
  if (edgeCount == 0) return;
  const double level = (edgeSum / edgeCount + peak) / 2.0;
  for (size_t k = 0; k < grad.size(); ++k)
    if ((flags[k] & kInRegion) && value[k] >= level) flags[k] |= kHigh;
  auto neighbours = [&](int k, auto&& visit) {
    const int x = k % bw;
    const int y = k / bw;
    for (int dy = -1; dy <= 1; ++dy)
      for (int dx = -1; dx <= 1; ++dx)
        if ((dx != 0 || dy != 0) && x + dx >= 0 && y + dy >= 0 && x + dx < bw && y + dy < bh) visit((y + dy) * bw + x + dx);
  };
  // Gathers the 8-connected piece of `k` whose pixels pass `joins` into piece, marking them seen.
  std::vector<int> piece;
  std::vector<int> stack;
  auto gather = [&](int k0, auto joins) {
    piece.assign({k0});
    stack.assign({k0 % bw, k0 / bw});
    flags[static_cast<size_t>(k0)] |= kSeen;
    Regions::GrowPixels(bw, bh, Connectivity::Eight, stack, [&](int x, int y) {
      const int j = y * bw + x;
      if ((flags[static_cast<size_t>(j)] & kSeen) || !joins(j)) return Step::kSkip;
      flags[static_cast<size_t>(j)] |= kSeen;
      piece.push_back(j);
      return Step::kEnter;
    });
  };
  for (int k0 = 0; k0 < static_cast<int>(grad.size()); ++k0) {
    if (!(flags[static_cast<size_t>(k0)] & kHigh) || (flags[static_cast<size_t>(k0)] & kSeen)) continue;
    gather(k0, [&](int j) { return (flags[static_cast<size_t>(j)] & kHigh) != 0; });
    bool sharp = false;
    for (const int k : piece) {
      sharp = sharp || (flags[static_cast<size_t>(k)] & kSharp);
      neighbours(k, [&](int j) { sharp = sharp || (flags[static_cast<size_t>(j)] & kSharp); });
    }
    if (sharp)
      for (const int k : piece) flags[static_cast<size_t>(k)] |= kCatch;
  }
  for (int k = 0; k < static_cast<int>(grad.size()); ++k) {
    flags[static_cast<size_t>(k)] &= static_cast<uint8_t>(~kSeen);
    if (flags[static_cast<size_t>(k)] & kCatch) {
      flags[static_cast<size_t>(k)] |= kNear;
      neighbours(k, [&](int j) { flags[static_cast<size_t>(j)] |= kNear; });
    }
  }
  auto rest = [&](int j) { return (flags[static_cast<size_t>(j)] & (kInRegion | kNear)) == kInRegion; };
  for (int k0 = 0; k0 < static_cast<int>(grad.size()); ++k0) {
    if (!rest(k0) || (flags[static_cast<size_t>(k0)] & kSeen)) continue;
    gather(k0, rest);
    int top = 0;
    int steep = 0;
    for (const int k : piece) {
      top = std::max(top, value[static_cast<size_t>(k)]);
      steep = std::max(steep, grad[static_cast<size_t>(k)]);
    }
    if (!isGlow(top, steep)) continue;
    for (const int k : piece)
      m_glow[static_cast<size_t>(k / bw + box.y0 - write.y0) * ww + (k % bw + box.x0 - write.x0)] = 2;
  }
}

void RedEyeCorrector::Recolour(bool bright) {
  std::array<int, 256> hr{};
  std::array<int, 256> hg{};
  std::array<int, 256> hb{};
  std::array<int, 256> hlow{};  // the lower of green and blue
  int n = 0;
  const int boxW = m_distBox.Width();
  for (int y = m_distBox.y0; y < m_distBox.y1; ++y) {
    const uint8_t* fillRow = &m_fill[static_cast<size_t>(Local(m_distBox.x0, y))];
    const uchar* p = Src(m_distBox.x0, y);
    for (int i = 0; i < boxW; ++i, p += 4) {
      if (fillRow[i] != 1) continue;
      ++n;
      ++hb[p[0]];
      ++hg[p[1]];
      ++hr[p[2]];
      ++hlow[LowOfGreenBlue(p)];
    }
  }
  const int cr = Median(hr, n);
  const int cg = Median(hg, n);
  const int cb = Median(hb, n);
  // The colour just around the pupil (the iris, mostly), from the same ring its contrast was
  // measured on.
  std::array<int, 256> ir{};
  std::array<int, 256> ig{};
  std::array<int, 256> ib{};
  int nIris = 0;
  for (int y = m_distBox.y0; y < m_distBox.y1; ++y) {
    const int32_t* distRow = &m_dist[static_cast<size_t>(Local(m_distBox.x0, y))];
    const uchar* p = Src(m_distBox.x0, y);
    for (int i = 0; i < boxW; ++i, p += 4) {
      if (!InRing(distRow[i])) continue;
      ++ib[p[0]];
      ++ig[p[1]];
      ++ir[p[2]];
      ++nIris;
    }
  }
  // Weakly red and dull: a speck of noise in a dark iris, not a pupil (a pale pupil is bright, a
  // dim one deeply red).
  if (m_fBlobMean < kDullRedness && cr - std::min(cg, cb) < kDullChroma) return;
  // Already as dark as a natural pupil (a pupil corrected by an earlier, overlapping area, or a
  // normal one whose near-black pixels only look red through noise): nothing to take out.
  if (cr <= kDarkLevel) return;
  // Weakly red and dark: a faint red is seen only on a pale pupil that the flash lights brightly,
  // and an orange one is bright as well; a dim orange-brown region is an iris or skin.
  if (m_fBlobMean < kDullRedness) {
    const int chroma = cr - std::min(cg, cb);
    if (cr < kDullMinRed || (cg - cb >= kBrownShare * chroma && cr < kBrownMinRed)) return;
  }
  const double coreChroma = std::max(1, cr - std::min(cg, cb));
  const double coreNeutral = (cg + cb) / 2.0;
  const double irisR = nIris > 0 ? Median(ir, nIris) : cr;
  const double irisG = nIris > 0 ? Median(ig, nIris) : cg;
  const double irisB = nIris > 0 ? Median(ib, nIris) : cb;
  // The level a natural pupil would have: one for every picture, but a dim picture (where even the
  // flash's red is dim) keeps a dimmer pupil, and a pupil is never brighter than the iris around it.
  double dark = std::min(kDarkLevel, std::max(kDimRedShare * cr, kDarkFactor * coreNeutral));
  if (nIris > 0) dark = std::max(kMinDark, std::min(dark, QuickLuma(irisR, irisG, irisB)));
  const double darken = coreNeutral - dark;  // below zero lifts a pupil darker than natural
  // The catch-light: the flash's reflection on the cornea is far brighter in green and blue than
  // nearly all of the pupil (whose middle is often brighter than its edge). It keeps its luminance
  // and loses only its tint; the pixels of its soft edge, part pupil, go part of the way.
  const int coreLow = Percentile(hlow, n, kGlintAbove);
  const double glintLow = coreLow + kGlintStart * (255 - coreLow);
  const double glintSpan = std::max(1.0, kGlintRamp * (255 - coreLow));
  // The rim: pixels partly pupil, partly iris, weighted by how far their redness goes from the
  // iris's towards the blob's.
  const double softLow = std::max<double>(m_fRingMean + kSoftAboveRing, m_nBackground * kSoftBackgroundShare);
  const double softSpan = std::max(1.0, m_nThreshold - softLow);
  // A rim pixel next to the pupil is a blend of pupil and iris (blur, and the chroma that a JPEG
  // spreads): it keeps its iris part and swaps only its pupil part, pupil colour for dark. That
  // part is measured along the line from the iris colour to the pupil's, and is never more than
  // the pixel's own red above green and above blue can hold, so the iris part never turns green
  // or cyan (a dark lash or limbal ring lies on that line as well).
  const double toPupilR = cr - irisR;
  const double toPupilG = cg - irisG;
  const double toPupilB = cb - irisB;
  const double span2 = toPupilR * toPupilR + toPupilG * toPupilG + toPupilB * toPupilB;
  const bool unmix = span2 >= kMinUnmixSpan * kMinUnmixSpan;

  // How much of a pixel is pupil, along the line from the iris colour to the pupil's.
  auto pupilPart = [&](const uchar* p) {
    const int b = p[0];
    const int g = p[1];
    const int r = p[2];
    double part = ((r - irisR) * toPupilR + (g - irisG) * toPupilG + (b - irisB) * toPupilB) / span2;
    part = std::min(part, static_cast<double>(r - g) / std::max(1, cr - cg));
    part = std::min(part, static_cast<double>(r - b) / std::max(1, cr - cb));
    return std::clamp(part, 0.0, 1.0);
  };
  // A blurred edge spreads the pupil's colour over more than the first ring of pixels around it;
  // then the second ring is unmixed too, where it still carries a good part of the pupil's colour.
  double ring1 = 0.0;
  if (unmix) {
    double sum = 0.0;
    int cnt = 0;
    for (int y = m_distBox.y0; y < m_distBox.y1; ++y)
      for (int x = m_distBox.x0; x < m_distBox.x1; ++x) {
        const int d = m_dist[Local(x, y)];
        if (d > 0 && d <= kRimReach) {
          sum += pupilPart(Src(x, y));
          ++cnt;
        }
      }
    ring1 = cnt > 0 ? sum / cnt : 0.0;
  }
  // How far the rim reaches: the unmixed rim, or two and a half pixels of redness-weighted feather.
  const int reach = !unmix ? kFeatherReach : ring1 >= kBlurredRim ? kBlurredRimReach : kRimReach;
  const Box write{std::max(m_distBox.x0, m_area.x0), std::max(m_distBox.y0, m_area.y0),
                  std::min(m_distBox.x1, m_area.x1), std::min(m_distBox.y1, m_area.y1)};
  if (write.Empty()) return;
  // The weights first; then the new pixels, kept for Flush.
  // The pupil's disc: the box of the filled blob. A catch-light on the pupil's edge cuts a notch
  // into the blob (it is not red, and not a hole either); inside the disc it is still the pupil's.
  Box filled{m_distBox.x1, m_distBox.y1, m_distBox.x0, m_distBox.y0};
  for (int y = m_distBox.y0; y < m_distBox.y1; ++y)
    for (int x = m_distBox.x0; x < m_distBox.x1; ++x)
      if (m_fill[Local(x, y)] != 0)
        filled = Box{std::min(filled.x0, x), std::min(filled.y0, y), std::max(filled.x1, x + 1),
                     std::max(filled.y1, y + 1)};
  const double discX = (filled.x0 + filled.x1 - 1) / 2.0;
  const double discY = (filled.y0 + filled.y1 - 1) / 2.0;
  const double discR = std::max(filled.Width(), filled.Height()) / 2.0 - 1.0;
  const int ww = write.Width();
  m_weight.assign(static_cast<size_t>(ww) * write.Height(), 0.0);
  bool any = false;
  for (int y = write.y0; y < write.y1; ++y) {
    const int32_t* dist = &m_dist[static_cast<size_t>(Local(write.x0, y))];
    double* weight = &m_weight[static_cast<size_t>(y - write.y0) * ww];
    for (int x = 0; x < ww; ++x) {
      const int d = dist[x];  // three per pixel step
      double w = 0.0;
      if (d == 0) {
        w = 1.0;
      } else if (d <= reach) {
        w = std::clamp((RednessAt(x + write.x0, y) - softLow) / softSpan, 0.0, 1.0);
        if (d <= kChamferStep) w = std::max(w, kMinNextWeight);
      }
      if (w < 1.0 && discR > 0.0) {
        const double dx = x + write.x0 - discX;
        const double dy = y - discY;
        if (dx * dx + dy * dy <= discR * discR) {
          // Only a tinted one: a white or yellowish catch-light has nothing of the pupil's red.
          const uchar* p = Src(x + write.x0, y);
          const double tint = std::clamp((p[2] - std::max(p[0], p[1])) / kGlintTint, 0.0, 1.0);
          w = std::max(w, tint * std::min(1.0, (LowOfGreenBlue(p) - glintLow) / glintSpan));
        }
      }
      weight[x] = w;
      any = any || w > 0.0;
    }
  }
  if (!any) return;
  // A pupil found by its brightness has no redness edge to measure its glows by.
  if (bright)
    m_glow.assign(m_weight.size(), 0);
  else
    FindGlows(write, glintLow, Median(hlow, n));
  const ptrdiff_t stride = m_nStride;
  auto keep = [&](ptrdiff_t at, double b, double g, double r) {
    // Every value is in 0..255, so adding a half and truncating rounds.
    const auto nb = static_cast<uint8_t>(std::clamp(b, 0.0, 255.0) + 0.5);
    const auto ng = static_cast<uint8_t>(std::clamp(g, 0.0, 255.0) + 0.5);
    const auto nr = static_cast<uint8_t>(std::clamp(r, 0.0, 255.0) + 0.5);
    const uchar* p = m_pPixels + at;
    if (nb == p[0] && ng == p[1] && nr == p[2]) return;
    m_pendingAt.push_back(at);
    m_pendingBgr.insert(m_pendingBgr.end(), {nb, ng, nr});
  };
  // Within the blob's neighbourhood and in the filled pupil (blob, hole or shine).
  // Beyond the photograph's frame the pupil goes on: its pixels along the frame are not its edge.
  const int winW = m_win.Width();
  const int winH = m_win.Height();
  const uint8_t* fill = m_fill.data();
  const int fillW = m_distBox.Width();
  const int fillH = m_distBox.Height();
  auto inPupil = [&](int wx, int wy) {
    if (wx < 0 || wy < 0 || wx >= winW || wy >= winH)
      return (wx < 0 && m_win.x0 == 0) || (wy < 0 && m_win.y0 == 0) || (wx >= winW && m_win.x1 == m_nWidth) ||
             (wy >= winH && m_win.y1 == m_nHeight);
    return m_distBox.Contains(wx, wy) && m_fill[static_cast<size_t>(Local(wx, wy))] != 0;
  };
  for (int y = write.y0; y < write.y1; ++y) {
    const double* weight = &m_weight[static_cast<size_t>(y - write.y0) * ww];
    const uint8_t* glow = &m_glow[static_cast<size_t>(y - write.y0) * ww];
    const int32_t* dist = &m_dist[static_cast<size_t>(Local(write.x0, y))];
    const ptrdiff_t rowAt = static_cast<ptrdiff_t>(y + m_win.y0) * stride;
    for (int x = 0; x < ww; ++x) {
      const double w = weight[x];
      if (w <= 0.0) continue;
      const ptrdiff_t at = rowAt + 4 * static_cast<ptrdiff_t>(x + write.x0 + m_win.x0);
      const uchar* p = m_pPixels + at;
      const int b = p[0];
      const int g = p[1];
      const int r = p[2];
      const int wx = x + write.x0;
      const bool shine = m_fill[static_cast<size_t>(Local(wx, y))] == 4;
      const double glint = glow[x] == 2 ? 0.0 : (std::min(g, b) - glintLow) / glintSpan;
      // How deep in the filled pupil: 0 outside it, 1 on its edge, 2 a pixel further in, 3 deeper.
      auto filledAt = [&](int k) {
        return inPupil(wx - k, y) && inPupil(wx + k, y) && inPupil(wx, y - k) && inPupil(wx, y + k);
      };
      int depth = 0;
      if (dist[x] == 0) {
        const int lx = wx - m_distBox.x0;
        const int ly = y - m_distBox.y0;
        if (lx >= 2 && ly >= 2 && lx + 2 < fillW && ly + 2 < fillH) {  // the common case, read directly
          const uint8_t* f = fill + static_cast<ptrdiff_t>(ly) * fillW + lx;
          depth = !(f[-1] && f[1] && f[-fillW] && f[fillW])                   ? 1
                  : !(f[-2] && f[2] && f[-2 * fillW] && f[2 * fillW]) ? 2
                                                                      : 3;
        } else {
          depth = !filledAt(1) ? 1 : !filledAt(2) ? 2 : 3;
        }
      }
      // The pupil's outermost pixels are part iris, like the rim beyond them, and are unmixed alike;
      // so are those a step further in that a blurred edge has still mixed with the iris. What is
      // left of their red would read as a red ring around the pupil, so none is kept there.
      if (unmix && glint <= 0.0 && depth <= 2) {
        const double part = pupilPart(p);
        if (depth <= 1 || part < kBlendPart) {
          if (dist[x] > kRimReach && part < kMinRimPart) continue;
          const double nb = b - part * (cb - dark);
          const double ng = g - part * (cg - dark);
          double nr = r - part * (cr - dark);
          if (depth > 0) nr = std::min(nr, std::max(ng, nb));
          keep(at, nb, ng, nr);
          continue;
        }
      }
      const double n = (g + b) / 2.0;
      double v = 0.0;
      if (depth == 3) {
        // Deep in the pupil its brightness (a brighter middle, a hot desaturated centre) is the
        // flash's: it goes to the dark level, keeping only its fine grain. A pixel already darker
        // stays so, unless the whole pupil is darker than natural and is lifted. A catch-light's
        // soft edge rises from that level too (a little more steeply, since it starts darker), so
        // that no hard edge marks where it begins.
        int sum = 0;  // over the 3 x 3 around it, the frame's edge repeated beyond it
        if (wx > 0 && y > 0 && wx + 1 < winW && y + 1 < winH) {
          for (int dy = -1; dy <= 1; ++dy) {
            const uchar* q = Src(wx - 1, y + dy);
            sum += q[0] + q[1] + q[4] + q[5] + q[8] + q[9];
          }
        } else {
          for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx) {
              const uchar* q = Src(std::clamp(wx + dx, 0, winW - 1), std::clamp(y + dy, 0, winH - 1));
              sum += q[0] + q[1];
            }
        }
        v = dark + std::clamp(n - sum / kGrainSamples, -kGrain, kGrain);
        if (darken > 0.0) v = std::min(v, n);
      } else {
        // Towards its edge, darkening scales the pupil's texture, which fades into the iris there;
        // lifting a pupil darker than natural adds, so that its noise is not magnified.
        const double chroma = std::max(0, r - std::min(g, b));
        const double carried = std::min(1.0, chroma / coreChroma);
        const double take = darken > 0.0 ? darken * n / coreNeutral : darken;
        // The shine's brightness is the flash's, not the pupil's texture.
        v = shine ? dark : std::clamp(n - carried * take, 0.0, 255.0);
      }
      if (glint > 0.0) {
        const double share = std::min(1.0, (depth == 3 ? kDeepGlintRise : 1.0) * glint);
        v += share * (std::max(v, CachedGrey(r, g, b)) - v);
      }
      keep(at, b + w * (v - b), g + w * (v - g), r + w * (v - r));
    }
  }
}

double RedEyeCorrector::CachedGrey(int r, int g, int b) {
  const uint32_t rgb = static_cast<uint32_t>(r) << 16 | static_cast<uint32_t>(g) << 8 | static_cast<uint32_t>(b);
  Grey& grey = m_greys[(rgb ^ rgb >> 6 ^ rgb >> 12 ^ rgb >> 18) % m_greys.size()];
  if (grey.rgb != rgb) grey = Grey{rgb, GreyOfSameLuminance(r, g, b)};
  return grey.value;
}

void RedEyeCorrector::Flush() {
  if (m_pendingAt.empty()) return;
  uchar* const bits = m_image.bits();  // detaches only an image that is shared
  const Bgr* bgr = m_pendingBgr.data();
  for (const ptrdiff_t at : m_pendingAt) {
    uchar* p = bits + at;
    p[0] = bgr->b;
    p[1] = bgr->g;
    p[2] = bgr->r;
    ++bgr;
  }
  m_pPixels = bits;
  m_pendingAt.clear();
  m_pendingBgr.clear();
}

}  // namespace

bool ApplyRedEyeCorrection(QImage& argb32, std::span<const EyeRect> areas) {
  if (argb32.isNull() || argb32.format() != QImage::Format_ARGB32) return true;
  VectorState::ClearUpper();
  thread_local Scratch scratch;
  try {
    RedEyeCorrector corrector(argb32, scratch);
    for (const EyeRect& area : areas) corrector.Correct(area);
    corrector.Flush();
  } catch (const std::bad_alloc&) {
    scratch = Scratch();
    return false;
  }
  if (scratch.redness.size() > kKeptScratchPixels || scratch.pendingAt.capacity() > kKeptScratchPixels)
    scratch = Scratch();
  return true;
}
