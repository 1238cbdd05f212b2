// The red-eye correction.
//
// The pupil model. A red pupil is the flash's light come back from the retina: a compact, roundish
// region near the middle of the user's rectangle, redder than everything around it, that ends
// inside the rectangle's window (lips, skin and clothes run on). Its edge is where its redness
// falls half-way to that of the ring around it, the iris; the pupil is not always red all over:
//  - its rim: the pixels of the blurred edge, partly pupil, partly iris (and the chroma a JPEG
//    spreads). They keep their iris part and lose only the pupil's colour, measured along the line
//    from the iris colour to the pupil's;
//  - a catch-light: the flash's reflection on the cornea, a sharp spot far brighter in green and
//    blue than nearly all of the pupil, inside it, on its edge or beside it. It keeps its
//    luminance and loses its tint;
//  - a glow: the pale, nearly white middle of a pupil the flash lit hardest. Coloured like a
//    catch-light's soft edge, but it rises slowly, over many pixels and many times the pupil's own
//    edge; it is the pupil's own light and goes dark with it;
//  - a shine: a pupil lit so brightly that it shades from red into salmon, orange or yellow; the
//    rest joins the red part by brightness, up to a much darker iris;
//  - a washed-out pupil, pale pink or salmon, no redder than a brown iris or flushed skin: found by
//    its brightness alone, a tinted round region far brighter than the iris all around it.
// A corrected pupil goes to one neutral dark level, that of a natural pupil under a flash (dimmer
// in a dim picture, never brighter than the iris), keeping its fine grain deep inside and its own
// texture towards the edge.
//
// Known failure modes: a pupil no redder than the skin around it and not bright either (nothing
// sets it apart); a catch-light that cuts a pupil in two halves of which neither is round enough
// alone; an iris as red as the pupil (the pupil then runs into it and is refused as too large);
// a glow with a sharp edge, kept as a catch-light; a pupil mostly hidden by a lid.
//
// The stages, one area at a time (Correction.h declares them and the values they pass on):
//   RedEye.cpp                OpenWindow: the window around the area, read only
//   CorrectionCandidates.cpp  FindLevels → Levels: the area's peak redness and its background
//                             PickRegion → Choice: the pupil's region, at the first level with one
//                             RefineLevel: its edge level lowered half-way towards the iris
//                             MergeFragments → Pupil: with the pieces a lash cut off it
//   CorrectionPupil.cpp       MapPupil: the filled pupil, its distance map and ring; it must stand out
//                             ExtendPupil: the red below a low catch-light, then the shine
//                             FindBrightPupil → Pupil: when no red region passed, a washed-out one
//   CorrectionRecolour.cpp    Recolour: IsRedPupil (the judgement) → RecolourPlan → weights → pixels
//   CorrectionGlow.cpp        FindGlows: which bright parts of the pupil are glows
// The new pixels of every area are written once all areas have been seen (Flush).

#include "redeye/RedEye.h"

#include <memory>
#include <mutex>
#include <new>
#include <vector>

#include "cpu/VectorState.h"
#include "redeye/Correction.h"
#include "redeye/CorrectionTuning.h"

namespace Correction {

int Percentile(const Histogram& hist, int total, double share) {
  const int64_t want = static_cast<int64_t>(share * total);
  int64_t seen = 0;
  for (int v = 0; v < static_cast<int>(hist.size()); ++v) {
    seen += hist[v];
    if (seen > want) return v;
  }
  return 255;
}

int Median(const Histogram& hist, int total) { return Percentile(hist, total, 0.5); }

int TopValue(const Histogram& hist, int count) {
  int seen = 0;
  for (int v = 255; v > 0; --v) {
    seen += hist[v];
    if (seen >= count) return v;
  }
  return 0;
}

bool OpenWindow(Window& window, const EyeRect& area) {
  if (area.Width <= 0 || area.Height <= 0 || window.imageW <= 0 || window.imageH <= 0) return false;
  const int64_t x0 = area.X;
  const int64_t y0 = area.Y;
  const int64_t x1 = x0 + area.Width;
  const int64_t y1 = y0 + area.Height;
  const Box clipped = ClipBox(x0, y0, x1, y1, window.imageW, window.imageH);
  if (clipped.Empty()) return false;
  // Look beyond the area (read only) to tell whether a red region goes on past it, and to see all
  // of a pupil that the area cuts.
  using CorrectionTuning::kMinMargin;
  using CorrectionTuning::kWindowMargin;
  const int64_t margin = std::max<int64_t>(
      kMinMargin, CorrectionTuning::Of<int64_t>(std::max<int64_t>(area.Width, area.Height), kWindowMargin));
  const Box win = ClipBox(x0 - margin, y0 - margin, x1 + margin, y1 + margin, window.imageW, window.imageH);
  window.win = win;
  window.area = Box{clipped.x0 - win.x0, clipped.y0 - win.y0, clipped.x1 - win.x0, clipped.y1 - win.y0};
  window.origin = window.pixels + static_cast<ptrdiff_t>(win.y0) * window.stride +
                  kPixelBytes * static_cast<ptrdiff_t>(win.x0);
  window.w = win.Width();
  window.h = win.Height();
  Scratch& scratch = *window.scratch;
  const size_t pixels = static_cast<size_t>(window.w) * window.h;
  if (scratch.redness.size() < pixels) {
    scratch.redness.resize(pixels);
    scratch.stamp.resize(pixels);
    scratch.label.resize(pixels);
  }
  constexpr int32_t kMostLabels = int32_t{1} << 30;
  if (++scratch.nStamp == 0 || scratch.nLabels > kMostLabels) {  // wrapped: start afresh
    std::fill(scratch.stamp.begin(), scratch.stamp.end(), 0);
    std::fill(scratch.label.begin(), scratch.label.end(), 0);
    scratch.nStamp = 1;
    scratch.nLabels = 0;
  }
  return true;
}

}  // namespace Correction

namespace {

using namespace Correction;

// Windows larger than this many pixels do not keep their memory after the call.
constexpr size_t kKeptScratchPixels = size_t{1} << 21;

// One area: the red pupil if there is one that passes, else a washed-out one.
void CorrectArea(Window& window, const EyeRect& area, GreyCache& greys) {
  if (!OpenWindow(window, area)) return;
  const Levels levels = FindLevels(window, area);
  if (levels.Promising()) {
    if (std::optional<Choice> choice = PickRegion(window, area, levels)) {
      RefineLevel(window, area, *choice);
      Pupil pupil = MergeFragments(window, *choice);
      if (MapPupil(window, pupil)) {
        pupil = ExtendPupil(window, std::move(pupil));
        Recolour(window, pupil, levels.background, greys);
        return;
      }
    }
  }
  if (std::optional<Pupil> bright = FindBrightPupil(window, area); bright && MapPupil(window, *bright))
    Recolour(window, *bright, levels.background, greys);
}

// Writes the corrections of all areas, in their order (a later area's pixel wins).
void Flush(QImage& image, Scratch& scratch) {
  if (scratch.pendingAt.empty()) return;
  uchar* const bits = image.bits();  // detaches only an image that is shared
  const Bgr* bgr = scratch.pendingBgr.data();
  for (const ptrdiff_t at : scratch.pendingAt) {
    uchar* p = bits + at;
    p[0] = bgr->b;
    p[1] = bgr->g;
    p[2] = bgr->r;
    ++bgr;
  }
  scratch.pendingAt.clear();
  scratch.pendingBgr.clear();
}

// The working buffers, kept between calls so that correcting area after area does not allocate
// each time. In a pool rather than per thread: a thread-local object with a destructor is not
// safe where thread-local storage is emulated (mingw-w64's GCC frees its memory before running
// its destructor when a thread ends, and the heap is corrupted), and a pool serves a batch's
// workers as well.
class CScratchPool {
public:
  std::unique_ptr<Scratch> Take() {
    {
      const std::lock_guard lock(m_mutex);
      if (!m_free.empty()) {
        std::unique_ptr<Scratch> scratch = std::move(m_free.back());
        m_free.pop_back();
        return scratch;
      }
    }
    return std::make_unique<Scratch>();
  }
  // Kept unless it grew past what is worth keeping; at most a few (one per busy thread).
  void Give(std::unique_ptr<Scratch> scratch) {
    if (scratch->redness.size() > kKeptScratchPixels || scratch->pendingAt.capacity() > kKeptScratchPixels)
      return;
    const std::lock_guard lock(m_mutex);
    if (m_free.size() < kKeptScratches) m_free.push_back(std::move(scratch));
  }

private:
  static constexpr size_t kKeptScratches = 64;
  std::mutex m_mutex;
  std::vector<std::unique_ptr<Scratch>> m_free;
};

CScratchPool& ScratchPool() {
  static CScratchPool pool;
  return pool;
}

}  // namespace

bool ApplyRedEyeCorrection(QImage& argb32, std::span<const EyeRect> areas) {
  if (argb32.isNull() || argb32.format() != QImage::Format_ARGB32) return true;
  VectorState::ClearUpper();
  std::unique_ptr<Scratch> owned;
  try {
    owned = ScratchPool().Take();
    Scratch& scratch = *owned;
    scratch.pendingAt.clear();
    scratch.pendingBgr.clear();
    Window window;
    window.imageW = argb32.width();
    window.imageH = argb32.height();
    window.pixels = argb32.constBits();  // read without detaching; never written until Flush
    window.stride = argb32.bytesPerLine();
    window.scratch = &scratch;
    GreyCache greys;
    for (const EyeRect& area : areas) CorrectArea(window, area, greys);
    Flush(argb32, scratch);
  } catch (const std::bad_alloc&) {
    return false;  // the buffers that could not grow are dropped with `owned`
  }
  ScratchPool().Give(std::move(owned));
  return true;
}
