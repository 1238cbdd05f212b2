#pragma once

// The red-eye correction's stages and the values they pass on (the model and the order of the
// stages are told at the top of RedEye.cpp). Internal to the redeye folder.

#include <QtGlobal>
#include <algorithm>
#include <array>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <optional>
#include <vector>

#include "redeye/Colour.h"
#include "redeye/CorrectionTuning.h"
#include "redeye/EyeRect.h"
#include "redeye/Regions.h"

namespace Correction {

// --- Memory -------------------------------------------------------------------------------------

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
  Buffer<int32_t> label;  // connected regions
  int32_t nLabels = 0;
  Buffer<uint8_t> ringMask;  // RingMean's band
  Buffer<int32_t> stack;     // the fills' stack, and a row of counts
  Buffer<double> weight;     // per written pixel
  Buffer<uint8_t> glow;      // per written pixel: GlowMark
  Buffer<int32_t> region;    // a bright region's pixels
  Buffer<uint8_t> turned;    // the window with its hue turned (an eye-shine's), B, G, R, A
  // The corrected pixels of every area, written once all areas have been seen: each area looks at
  // the photograph as it was given, so that a second area over the same eye finds the same pupil
  // (not a pupil already dark, with the iris as the reddest thing left).
  Buffer<ptrdiff_t> pendingAt;  // byte offset of the pixel
  Buffer<Bgr> pendingBgr;       // its new colour
};

// --- Geometry and histograms --------------------------------------------------------------------

inline constexpr int kPixelBytes = 4;  // B, G, R, A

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

inline Box ClipBox(int64_t x0, int64_t y0, int64_t x1, int64_t y1, int width, int height) {
  return Box{static_cast<int>(std::clamp<int64_t>(x0, 0, width)),
             static_cast<int>(std::clamp<int64_t>(y0, 0, height)),
             static_cast<int>(std::clamp<int64_t>(x1, 0, width)),
             static_cast<int>(std::clamp<int64_t>(y1, 0, height))};
}

using Histogram = std::array<int, 256>;

// The value below which `share` of the histogram's samples lie.
int Percentile(const Histogram& hist, int total, double share);
int Median(const Histogram& hist, int total);
// The highest value that at least `count` samples reach.
int TopValue(const Histogram& hist, int count);

// --- The window -------------------------------------------------------------------------------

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

  const uchar* Src(int x, int y) const {
    return pixels + y * stride + kPixelBytes * static_cast<ptrdiff_t>(x);
  }
  int RednessAt(int x, int y) const {
    const size_t i = static_cast<size_t>(y) * width + x;
    if (stamp[i] != now) {
      stamp[i] = now;
      redness[i] = RedEyeColour::Redness(Src(x, y));
    }
    return redness[i];
  }
};

// A turn of hue about the grey axis, and its inverse, as 3 x 3 matrices on (r, g, b): an
// eye-shine of any colour is looked at with its hue turned to red, and the new pixels are turned
// back. Greys stay grey both ways.
struct HueTurn {
  std::array<double, 9> to{};    // the photograph's colour to the turned one
  std::array<double, 9> back{};  // and back
  // The turn by `radians` (positive: red towards green).
  static HueTurn By(double radians);
};

// One area's window on the photograph: the area widened by a margin and clipped, read only, so
// that a pupil cut by the area's edge is still seen whole. Holds the window's planes of redness
// (computed on first use) and labels, which every stage shares: the labels are the one state the
// stages hand on besides their values.
struct Window {
  int imageW = 0;
  int imageH = 0;
  const uchar* pixels = nullptr;  // the photograph, never written until the end of the call
  ptrdiff_t stride = 0;
  Box win;                        // image coordinates
  const uchar* origin = nullptr;  // its first pixel, as read: the photograph's or a turned copy's
  ptrdiff_t srcStride = 0;        // the rows of what origin points into
  const HueTurn* turn = nullptr;  // set when origin points into the turned copy
  int w = 0;
  int h = 0;
  Box area;  // the area clipped to the image, window coordinates; the only part written
  Scratch* scratch = nullptr;

  const uchar* Src(int x, int y) const {
    return origin + y * srcStride + kPixelBytes * static_cast<ptrdiff_t>(x);
  }
  // The photograph's own pixel at a window position (Src, unless the window is turned).
  const uchar* Photo(int x, int y) const {
    return pixels + (y + win.y0) * stride + kPixelBytes * static_cast<ptrdiff_t>(x + win.x0);
  }
  int Index(int x, int y) const { return y * w + x; }
  WindowView View() const {
    return WindowView{origin, srcStride, w, scratch->redness.data(), scratch->stamp.data(), scratch->nStamp};
  }
  int RednessAt(int x, int y) const { return View().RednessAt(x, y); }
  int32_t* Labels() const { return scratch->label.data(); }
  int32_t LabelAt(int x, int y) const { return scratch->label[static_cast<size_t>(Index(x, y))]; }
  int32_t NewLabel() const { return ++scratch->nLabels; }
  // The lower of green and blue at a window pixel, the window's edge repeated beyond it.
  int LowAt(int x, int y) const {
    return RedEyeColour::LowOfGreenBlue(Src(std::clamp(x, 0, w - 1), std::clamp(y, 0, h - 1)));
  }
  // Whether a box in window coordinates touches the photograph's frame on a side.
  bool FramedLeft(int x) const { return x <= 0 && win.x0 == 0; }
  bool FramedTop(int y) const { return y <= 0 && win.y0 == 0; }
  bool FramedRight(int x) const { return x >= w && win.x1 == imageW; }
  bool FramedBottom(int y) const { return y >= h && win.y1 == imageH; }
};

// Sets the window up for `area`; false when nothing of the area is in the image.
bool OpenWindow(Window& window, const EyeRect& area);
// Starts the window's rednesses afresh (they are computed again on first use).
void NewStamp(Scratch& scratch);

// --- Stage values -----------------------------------------------------------------------------

// A connected region of the window's label plane and its sums.
struct Region {
  int32_t label = 0;
  int count = 0;
  int64_t mass = 0;  // each pixel's redness above the region's level, plus one
  int64_t redSum = 0;
  int64_t sumX = 0;
  int64_t sumY = 0;
  int seed = 0;       // window index of its reddest pixel
  Box box;            // window coordinates
  bool open = false;  // reaches the edge of the window where the image goes on
  double MeanRedness() const { return static_cast<double>(redSum) / count; }
};

// The area's redness levels, measured on a grid a pupil cannot slip through.
struct Levels {
  int peak = 0;        // what the area's reddest few samples reach
  int background = 0;  // the band along the area's edge
  Box grid;            // its corner is on the grid of measured pixels
  int step = 1;        // the grid's spacing
  bool Promising() const;
};

// The region chosen as the pupil at its level, and every closed region of that level (the pieces
// an eyelash may have cut off it).
struct Choice {
  Region region;
  int threshold = 0;
  std::vector<Region> closed;
};

// What each pixel of a pupil's neighbourhood is.
enum class FillClass : uint8_t {
  kOutside = 0,  // not the pupil
  kRed = 1,      // the red region (and the pieces joined to it)
  kHole = 2,     // enclosed by it: a catch-light, a dark centre
  kShine = 4,    // the bright salmon or yellow part of a shining pupil, joined by brightness
};

// The pupil: its region and what was joined to it, and once mapped, its neighbourhood: the filled
// pupil per pixel, the chamfer distance to it, and the redness of the ring around it (the iris).
struct Pupil {
  Region region;                // with the joined pieces' pixels counted in
  std::vector<int32_t> pieces;  // labels of the pieces joined to it
  int32_t shineLabel = 0;       // the bright shine joined to it, if any
  int threshold = 0;            // the redness level its edge was found at
  bool bright = false;          // found by its brightness, not its redness
  bool neutral = false;         // ... and of no colour: a white eye-shine

  Box box;  // the neighbourhood, window coordinates
  int localW = 0;
  int localOrigin = 0;   // box.y0 * localW + box.x0: Local in one step
  int ring = 0;          // the ring's width, px
  int ringFar = 0;       // its outer chamfer distance
  Buffer<uint8_t> fill;  // FillClass per neighbourhood pixel
  Buffer<int32_t> dist;  // chamfer distance to the filled pupil
  double redness = 0.0;  // mean redness of its red part
  double ringRedness = 0.0;

  bool Holds(int32_t label) const {
    return label == region.label || std::find(pieces.begin(), pieces.end(), label) != pieces.end();
  }
  // Index into the neighbourhood, window coordinates in.
  int Local(int wx, int wy) const { return wy * localW + wx - localOrigin; }
  FillClass FillAt(int wx, int wy) const {
    return static_cast<FillClass>(fill[static_cast<size_t>(Local(wx, wy))]);
  }
  // Whether a chamfer distance lies in the ring around the pupil, which stands for the iris: past
  // the blurred edge, about a third of the radius wide.
  bool InRing(int d) const { return d >= kRingNear && d <= ringFar; }
  // The chamfer distance at which the ring begins.
  static constexpr int kRingNear = Regions::kChamferStep * CorrectionTuning::kRingGap;
};

// --- Stages ---------------------------------------------------------------------------------------

// Candidates (CorrectionCandidates.cpp).
Levels FindLevels(Window& window, const EyeRect& area);
// centred: only a region about as centred as a careful rectangle puts a pupil; else one as far
// off as a loose rectangle's.
std::optional<Choice> PickRegion(Window& window, const EyeRect& area, const Levels& levels,
                                 bool centred = false);
void RefineLevel(Window& window, const EyeRect& area, Choice& choice);
Pupil MergeFragments(Window& window, const Choice& choice);
// The region of pixels at least `threshold` red that holds `seed` (8-connected), labelled anew.
// The seed must be that red.
Region Flood(Window& window, int seed, int threshold);
bool IsCandidate(const Window& window, const Region& r, const EyeRect& area, bool round);

// The pupil's map and its extensions (CorrectionPupil.cpp).
bool MapPupil(Window& window, Pupil& pupil);
Pupil ExtendPupil(Window& window, Pupil pupil);
// neutral: of any colour, white included (an uncoloured eye-shine); else tinted like a pupil the
// flash lit. `round`, if given, is set when a bright round region stood in the middle at all,
// however little brighter than what lies around it.
std::optional<Pupil> FindBrightPupil(Window& window, const EyeRect& area, bool neutral = false,
                                     bool* round = nullptr);
// The median luma of what lies beyond goes to beyondLuma, if given.
int LumaContrast(Window& window, const Pupil& pupil, const Box& box, int* beyondLuma = nullptr);

// Glows (CorrectionGlow.cpp): marks in glow (per pixel of `write`) the pupil's glows.
enum GlowMark : uint8_t { kGlowUnseen = 0, kGlowSeen = 1, kGlow = 2 };
void FindGlows(Window& window, const Pupil& pupil, const Box& write, double glintLow, int base,
               Buffer<uint8_t>& glow);

// The judgement and the recolouring (CorrectionRecolour.cpp): adds the pupil's new pixels to the
// scratch's pending ones, if it is a red pupil.
struct GreyCache;
// True when it did.
bool Recolour(Window& window, const Pupil& pupil, int background, GreyCache& greys);

// Eye-shine (CorrectionShine.cpp): the turns that bring the hues of the bright, coloured middle of
// the area to red, likeliest first; TurnWindow points the window at a copy turned so.
std::vector<HueTurn> ShineTurns(const Window& window);
void TurnWindow(Window& window, const HueTurn& turn);
// Whether the pupil found in a turned window is a solid glowing disc, as a shine is, and not a
// coloured iris around a dark pupil (which, turned to red, looks like a red ring).
bool SolidShine(const Window& window, const Pupil& pupil);

// GreyOfSameLuminance, remembered for the colours met in one call: a catch-light is often one
// flat colour, and the sRGB curve is slow.
struct GreyCache {
  struct Grey {
    uint32_t rgb = UINT32_MAX;  // no colour
    double value = 0.0;
  };
  std::array<Grey, 64> greys;
  double Of(int r, int g, int b);
};

}  // namespace Correction
