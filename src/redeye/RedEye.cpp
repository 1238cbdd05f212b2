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
//    its brightness alone, a tinted round region far brighter than the iris all around it;
//  - an eye-shine of another colour: the flash come back green, yellow or cyan-blue (an animal's
//    reflecting eye, or a person's at an angle). When no red pupil passes, the area is looked at
//    again with its hue turned about the grey axis so that its bright middle's colour is red, and
//    the same stages run on the turned copy; what they paint is turned back (the neutral dark
//    pupil is the same either way, a catch-light keeps the photograph's own luminance). Only a
//    solid disc with small catch-lights that fills a good part of the area counts, and it must be
//    brighter than what lies beyond it or, lit, have an iris with far less of its hue: a coloured
//    iris around a dark pupil, turned to red, is a ring around a dark hole. A catch-light on a
//    shine sits on a bright pupil and hardly stands out by its brightness: it is what is bright
//    there and not of the shine's colour (turned, the least red), kept with its soft edge. Its
//    pink, when it kept a red pupil's light, does not make it a red pupil: a red region far
//    smaller than a pupil whose ring glows, bright and green, yellow or blue, is left to the
//    shine's pass.
//    An eye-shine with no colour, white or pale grey, is found by its brightness alone, last: a
//    solid, hardly red disc filling a good part of the area, far brighter than what lies beyond
//    it, and that not as dark as a natural pupil (a catch-light sits on a dark pupil, and one
//    that covers a red pupil is pink from it).
// The pupil lies about in the middle of the area (the user framed it): a red region whose centre
// is far off it, further than its own size, is a lid's crease or a corner of the eye. A red
// region as far off as a loose rectangle puts a pupil is taken only once no eye-shine was found,
// and not when a bright round region stands in the middle: then it is skin or fur beside a
// glowing pupil. A red pupil
// has far more red above its green and blue than its iris: a coloured light over a normal eye
// lends both the same. A dark pupil, darker than its iris and nearly at a natural pupil's level,
// is a normal one that noise or a JPEG's chroma made a little red.
// A corrected pupil goes to one neutral dark level, that of a natural pupil under a flash (dimmer
// in a dim picture, never brighter than the iris), keeping its fine grain deep inside and its own
// texture towards the edge.
//
// Known failure modes: a pupil no redder than the skin around it and not bright either (nothing
// sets it apart); a catch-light that cuts a pupil in two halves of which neither is round enough
// alone; an iris as red as the pupil (the pupil then runs into it and is refused as too large);
// a glow with a sharp edge, kept as a catch-light; a pupil mostly hidden by a lid; an eye-shine
// no brighter than its iris; an eye-shine whose turned hue makes the skin or fur beside it red
// too; a white eye-shine in an iris as dark as a natural pupil; a coloured shine with a white
// core, whose core is kept as a catch-light; a white eye-shine's own catch-light, white on white,
// which goes dark with it; a catch-light's soft edge on a pupil lit brightly (pink, glow), kept
// too bright, and on a dim or small one, too dark.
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
//   CorrectionShine.cpp       ShineTurns, TurnWindow, SolidShine: another colour's eye-shine
// The new pixels of every area are written once all areas have been seen (Flush).

#include "redeye/RedEye.h"

#include <algorithm>
#include <memory>
#include <mutex>
#include <numbers>
#include <new>
#include <vector>

#include "cpu/VectorState.h"
#include "redeye/Correction.h"
#include "redeye/CorrectionTuning.h"
#include "redeye/DetectTuning.h"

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
  window.srcStride = window.stride;
  window.turn = nullptr;
  window.w = win.Width();
  window.h = win.Height();
  Scratch& scratch = *window.scratch;
  const size_t pixels = static_cast<size_t>(window.w) * window.h;
  if (scratch.redness.size() < pixels) {
    scratch.redness.resize(pixels);
    scratch.stamp.resize(pixels);
    scratch.label.resize(pixels);
  }
  NewStamp(scratch);
  return true;
}

void NewStamp(Scratch& scratch) {
  constexpr int32_t kMostLabels = int32_t{1} << 30;
  if (++scratch.nStamp == 0 || scratch.nLabels > kMostLabels) {  // wrapped: start afresh
    std::fill(scratch.stamp.begin(), scratch.stamp.end(), 0);
    std::fill(scratch.label.begin(), scratch.label.end(), 0);
    scratch.nStamp = 1;
    scratch.nLabels = 0;
  }
}

}  // namespace Correction

namespace {

using namespace Correction;

// Windows larger than this many pixels do not keep their memory after the call.
constexpr size_t kKeptScratchPixels = size_t{1} << 21;

// An eye-shine is corrected only where it is a solid disc brighter than what lies around it, or,
// turned, one whose ring has far less of its hue, lit, not much darker than what lies around it and
// as large as a pupil in a careful rectangle: a coloured iris around a dark pupil, turned to red,
// would look like a red ring, a coloured patch between hairs like a pupil, and a stripe of a
// garment between stripes of another colour, or the tinted dark pupil of a normal eye, like a
// pupil in its iris. "Far less of its hue" is measured against the shine's own: a cyan shine in a
// blue iris, turned, leaves the iris a third as red as the shine, a normal iris turned to red is
// at least half as red as the solid part that stood for the shine. Such a dim shine must also hold
// the middle of the area: a coloured patch of the iris beside a dark pupil leaves it to the pupil.
// The share of the area's middle (3 by 3 pixels) that lies outside the pupil, neither in it nor in
// a catch-light it encloses.
double MiddleOutside(const Window& window, const Pupil& pupil) {
  const Box& a = window.area;
  const int cx = (a.x0 + a.x1) / 2, cy = (a.y0 + a.y1) / 2;
  int outside = 0;
  for (int y = cy - 1; y <= cy + 1; ++y)
    for (int x = cx - 1; x <= cx + 1; ++x)
      outside += !pupil.box.Contains(x, y) || pupil.FillAt(x, y) == FillClass::kOutside;
  return outside / 9.0;
}

bool Glows(Window& window, const Pupil& pupil, bool shine) {
  if (!shine) return true;
  if (!SolidShine(window, pupil)) return false;
  int around = 0;
  const int contrast = LumaContrast(window, pupil, pupil.region.box, &around);
  const Box& a = window.area;
  return contrast > CorrectionTuning::kShineGlow ||
         (window.turn && pupil.redness >= CorrectionTuning::kShineDimRedness &&
          pupil.ringRedness < CorrectionTuning::kShineRingShare * pupil.redness &&
          contrast > CorrectionTuning::kShineDimGlow && around + contrast >= CorrectionTuning::kShineLit &&
          pupil.region.count >= CorrectionTuning::kShineDimMinArea * a.Width() * a.Height() &&
          pupil.region.count <= CorrectionTuning::kShineMaxArea * a.Width() * a.Height() &&
          MiddleOutside(window, pupil) <= CorrectionTuning::kShineDimMiddleOutside);
}

// Whether the pupil's pixels are, as the photograph has them, as red as a catch-light that covers
// a red pupil and is pink from it: the turned area's bright region is then that catch-light.
bool PinkInPhoto(const Window& window, const Pupil& pupil) {
  const Region& r = pupil.region;
  int64_t sum = 0;
  for (int y = r.box.y0; y < r.box.y1; ++y)
    for (int x = r.box.x0; x < r.box.x1; ++x)
      if (pupil.Holds(window.LabelAt(x, y))) sum += RedEyeColour::Redness(window.Photo(x, y));
  return r.count > 0 && sum >= static_cast<int64_t>(CorrectionTuning::kWhiteShineRedness) * r.count;
}

// Whether the pupil is too small for one and what lies around it, the ring that should be its iris,
// glows itself: bright and strongly coloured in another hue than red. The red region is then a
// catch-light that kept the pink of a red pupil's light, on an eye-shine of another colour.
bool RingGlows(const Window& window, const Pupil& pupil) {
  const Box& a = window.area;
  if (pupil.region.count > CorrectionTuning::kRingGlowMaxArea * a.Width() * a.Height()) return false;
  Histogram hr{};
  Histogram hg{};
  Histogram hb{};
  int n = 0;
  const Box& box = pupil.box;
  for (int y = box.y0; y < box.y1; ++y)
    for (int x = box.x0; x < box.x1; ++x) {
      if (!pupil.InRing(pupil.dist[static_cast<size_t>(pupil.Local(x, y))])) continue;
      const uchar* p = window.Photo(x, y);
      ++hb[p[0]];
      ++hg[p[1]];
      ++hr[p[2]];
      ++n;
    }
  if (n == 0) return false;
  const int r = Median(hr, n);
  const int g = Median(hg, n);
  const int b = Median(hb, n);
  using namespace CorrectionTuning;
  if (RedEyeColour::QuickLuma(r, g, b) < kRingGlowLuma) return false;
  const int chroma = std::max({r, g, b}) - std::min({r, g, b});
  // Not red nor orange: red below green or blue, or green nearly as high (yellow).
  return chroma >= kRingGlowChroma && (r < std::max(g, b) || g >= kRingGlowYellow * r);
}

// Whether the pupil's pixels, as the photograph has them, are yellow rather than salmon or orange:
// green nearly as high as red. A washed-out red pupil is pale pink or salmon; a yellow one is an
// eye-shine, whose part of a pixel red above green cannot tell, and is left to the shine's pass.
bool YellowInPhoto(const Window& window, const Pupil& pupil) {
  const Region& r = pupil.region;
  int64_t red = 0;
  int64_t green = 0;
  for (int y = r.box.y0; y < r.box.y1; ++y)
    for (int x = r.box.x0; x < r.box.x1; ++x)
      if (pupil.Holds(window.LabelAt(x, y))) {
        const uchar* p = window.Photo(x, y);
        red += p[2];
        green += p[1];
      }
  return green >= CorrectionTuning::kRingGlowYellow * static_cast<double>(red);
}

// The red pupil if there is one that passes, else a washed-out one; true when one was recoloured.
// centred: only a red region as centred as a careful rectangle puts a pupil.
bool CorrectRed(Window& window, const EyeRect& area, GreyCache& greys, bool shine, bool centred) {
  const Levels levels = FindLevels(window, area);
  if (levels.Promising()) {
    if (std::optional<Choice> choice = PickRegion(window, area, levels, centred)) {
      RefineLevel(window, area, *choice);
      Pupil pupil = MergeFragments(window, *choice);
      if (MapPupil(window, pupil)) {
        pupil = ExtendPupil(window, std::move(pupil));
        if (!shine && RingGlows(window, pupil)) return false;
        // A turned region that is no shine (a patch of fur or iris of the shine's hue) leaves the
        // shine itself to be found by its brightness.
        if (Glows(window, pupil, shine)) return Recolour(window, pupil, levels.background, greys);
        if (!shine) return false;
      }
    }
  }
  if (std::optional<Pupil> bright = FindBrightPupil(window, area);
      bright && MapPupil(window, *bright) && Glows(window, *bright, shine) &&
      (!shine || !PinkInPhoto(window, *bright)) &&
      (shine || (!RingGlows(window, *bright) && !YellowInPhoto(window, *bright))))
    return Recolour(window, *bright, levels.background, greys);
  return false;
}

// An uncoloured eye-shine, white or pale grey, found by its brightness alone. `bright`: whether a
// bright, round region stood in the middle of the area at all, passing or not.
bool CorrectWhite(Window& window, const EyeRect& area, GreyCache& greys, bool& bright);

// One area: a red pupil in its middle; failing that, an eye-shine of another colour, looked at
// turned to red; failing that, a white one; failing that, a red pupil further off the middle.
void CorrectArea(Window& window, const EyeRect& area, GreyCache& greys) {
  if (!OpenWindow(window, area)) return;
  if (CorrectRed(window, area, greys, false, true)) return;
  for (const HueTurn& turn : ShineTurns(window)) {
    TurnWindow(window, turn);
    if (CorrectRed(window, area, greys, true, false)) return;
  }
  bool bright = false;
  if (!OpenWindow(window, area) || CorrectWhite(window, area, greys, bright)) return;
  // A pupil glowing in the middle makes a red patch off it skin or fur beside the eye.
  if (!bright && OpenWindow(window, area)) CorrectRed(window, area, greys, false, false);
}

bool CorrectWhite(Window& window, const EyeRect& area, GreyCache& greys, bool& bright) {
  // A dark pupil around it makes it a catch-light, and pink from a red pupil one that covers the
  // pupil: both stay.
  std::optional<Pupil> white = FindBrightPupil(window, area, true, &bright);
  if (!white || !MapPupil(window, *white)) return false;
  if (white->redness >= CorrectionTuning::kWhiteShineRedness || !Glows(window, *white, true)) return false;
  // It fills the pupil, where a catch-light, however large, fills a part of it.
  const Box& a = window.area;
  if (white->region.count < CorrectionTuning::kWhiteShineMinArea * a.Width() * a.Height()) return false;
  int around = 0;
  LumaContrast(window, *white, white->region.box, &around);
  return around >= CorrectionTuning::kWhiteShineSurround && Recolour(window, *white, 0, greys);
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

// How many of the pixels one area recorded since `before` differ from the photograph's.
size_t ChangedSince(const Window& window, const Scratch& scratch, size_t before) {
  size_t changed = 0;
  for (size_t i = before; i < scratch.pendingAt.size(); ++i) {
    const uchar* p = window.pixels + scratch.pendingAt[i];
    const Bgr& n = scratch.pendingBgr[i];
    if (p[0] != n.b || p[1] != n.g || p[2] != n.r) ++changed;
  }
  return changed;
}

// The radius of the pupil the search saw in a rectangle it proposed: the rectangle's middle third.
double ProposedPupilRadius(const EyeRect& proposed) {
  return std::max(proposed.Width, proposed.Height) / (2.0 * DetectTuning::kRectPerDiameter);
}

// The most pixels a proposed rectangle's correction may change: kMaxProposedChange times the
// disc of the pupil the search saw.
double MaxProposedChange(const EyeRect& proposed) {
  const double radius = ProposedPupilRadius(proposed);
  return kMaxProposedChange * std::numbers::pi * radius * radius;
}

// Drops what one area recorded since `before` beyond the iris of the pupil the search saw
// (kProposedIrisRadii of its radius from the rectangle's middle): nothing of an eye's pupil lies
// there, while red hair over the lid or red skin at the rectangle's corners may be taken with it.
void KeepWithinProposedIris(const Window& window, Scratch& scratch, size_t before, const EyeRect& proposed) {
  const double reach = kProposedIrisRadii * ProposedPupilRadius(proposed);
  const double cx = proposed.X + 0.5 * proposed.Width - 0.5, cy = proposed.Y + 0.5 * proposed.Height - 0.5;
  const ptrdiff_t stride = window.stride;
  size_t kept = before;
  for (size_t i = before; i < scratch.pendingAt.size(); ++i) {
    const ptrdiff_t at = scratch.pendingAt[i];
    const double y = static_cast<double>(at / stride), x = static_cast<double>((at % stride) / kPixelBytes);
    if (std::hypot(x - cx, y - cy) > reach) continue;
    scratch.pendingAt[kept] = at;
    scratch.pendingBgr[kept] = scratch.pendingBgr[i];
    ++kept;
  }
  scratch.pendingAt.resize(kept);
  scratch.pendingBgr.resize(kept);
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
    if (scratch->redness.size() > kKeptScratchPixels || scratch->pendingAt.capacity() > kKeptScratchPixels ||
        scratch->turned.size() > kPixelBytes * kKeptScratchPixels)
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

bool ApplyRedEyeCorrection(QImage& argb32, std::span<const EyeRect> areas, std::span<const EyeRect> proposed) {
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
    for (const EyeRect& area : areas) {
      const size_t before = scratch.pendingAt.size();
      CorrectArea(window, area, greys);
      if (std::find(proposed.begin(), proposed.end(), area) == proposed.end()) continue;
      // Refused whole before anything is cut: a pupil larger than the search saw is left as it
      // was, never corrected up to a circle.
      if (ChangedSince(window, scratch, before) > MaxProposedChange(area)) {
        scratch.pendingAt.resize(before);
        scratch.pendingBgr.resize(before);
      } else {
        KeepWithinProposedIris(window, scratch, before, area);
      }
    }
    Flush(argb32, scratch);
  } catch (const std::bad_alloc&) {
    return false;  // the buffers that could not grow are dropped with `owned`
  }
  ScratchPool().Give(std::move(owned));
  return true;
}
