// The pupil → the judgement whether it is a red pupil → the recolour plan → the new pixels.

#include <cmath>

#include "redeye/Correction.h"
#include "redeye/CorrectionTuning.h"
#include "redeye/Regions.h"

namespace Correction {

using namespace CorrectionTuning;
using Regions::kChamferStep;

namespace {

// The samples of a 3 x 3 neighbourhood's green and blue.
constexpr double kGrainSamples = 18.0;

// The colours of the pupil's red part (medians) and of the ring around it (the iris, mostly).
struct PupilColours {
  int n = 0;  // red pixels
  int cr = 0;
  int cg = 0;
  int cb = 0;
  Histogram low{};  // of their lower of green and blue
  int nIris = 0;
  Histogram ir{};
  Histogram ig{};
  Histogram ib{};
  int photoLuma = 0;  // median, of the photograph's own pixels (a turned window's are not)
};

PupilColours MeasureColours(const Window& window, const Pupil& pupil) {
  Histogram hr{};
  Histogram hg{};
  Histogram hb{};
  Histogram hl{};
  PupilColours c;
  const Box& box = pupil.box;
  const int boxW = box.Width();
  for (int y = box.y0; y < box.y1; ++y) {
    const uint8_t* fillRow = &pupil.fill[static_cast<size_t>(pupil.Local(box.x0, y))];
    const uchar* p = window.Src(box.x0, y);
    for (int i = 0; i < boxW; ++i, p += kPixelBytes) {
      if (fillRow[i] != static_cast<uint8_t>(FillClass::kRed)) continue;
      ++c.n;
      ++hb[p[0]];
      ++hg[p[1]];
      ++hr[p[2]];
      ++c.low[RedEyeColour::LowOfGreenBlue(p)];
      if (window.turn) ++hl[RedEyeColour::QuickLuma(window.Photo(box.x0 + i, y))];
    }
  }
  if (window.turn) c.photoLuma = Median(hl, c.n);
  c.cr = Median(hr, c.n);
  c.cg = Median(hg, c.n);
  c.cb = Median(hb, c.n);
  // The iris, from the same ring the pupil's contrast was measured on.
  for (int y = box.y0; y < box.y1; ++y) {
    const int32_t* distRow = &pupil.dist[static_cast<size_t>(pupil.Local(box.x0, y))];
    const uchar* p = window.Src(box.x0, y);
    for (int i = 0; i < boxW; ++i, p += kPixelBytes) {
      if (!pupil.InRing(distRow[i])) continue;
      ++c.ib[p[0]];
      ++c.ig[p[1]];
      ++c.ir[p[2]];
      ++c.nIris;
    }
  }
  return c;
}

// The judgement: whether the pupil is red enough, and lit like a pupil, to be taken out.
bool IsRedPupil(const Pupil& pupil, const PupilColours& c) {
  // A white eye-shine has no red to judge: it passed as a solid disc glowing above its iris. Nor
  // has a shine of another colour found the same way, by its brightness alone.
  if (pupil.neutral) return std::max({c.cr, c.cg, c.cb}) > kDarkLevel;
  // Weakly red and dull: a speck of noise in a dark iris, not a pupil (a pale pupil is bright, a
  // dim one deeply red).
  if (pupil.redness < kDullRedness && c.cr - std::min(c.cg, c.cb) < kDullChroma) return false;
  // Already as dark as a natural pupil (a pupil corrected by an earlier, overlapping area, or a
  // normal one whose near-black pixels only look red through noise): nothing to take out.
  if (c.cr <= kDarkLevel) return false;
  // Nearly so, and darker than its iris: the dark pupil of a normal eye, with a little red from
  // the noise or a JPEG's chroma; a dim red pupil is lit and not darker than the iris.
  if (c.cr < kNearlyDarkRed && c.nIris > 0 &&
      RedEyeColour::QuickLuma(c.cr, c.cg, c.cb) <
          RedEyeColour::QuickLuma(Median(c.ir, c.nIris), Median(c.ig, c.nIris), Median(c.ib, c.nIris)))
    return false;
  // A coloured light over the whole eye (a magenta patch of shading) lends a dark pupil as much red
  // above its green and blue as it lends the iris: a red pupil has far more of it than its iris.
  if (!pupil.bright && c.nIris > 0) {
    const int ringExcess = Median(c.ir, c.nIris) - std::max(Median(c.ig, c.nIris), Median(c.ib, c.nIris));
    if (c.cr - std::max(c.cg, c.cb) - std::max(0, ringExcess) < kMinExcessOverRing) return false;
  }
  // Weakly red and dark: a faint red is seen only on a pale pupil that the flash lights brightly,
  // and an orange one is bright as well; a dim orange-brown region is an iris or skin.
  if (pupil.redness < kDullRedness) {
    const int chroma = c.cr - std::min(c.cg, c.cb);
    if (c.cr < kDullMinRed || (c.cg - c.cb >= kBrownShare * chroma && c.cr < kBrownMinRed)) return false;
  }
  return true;
}

// How the pupil is recoloured: the level it goes to, its catch-light, its rim and its disc.
struct RecolourPlan {
  int cr = 0;  // the pupil's colour
  int cg = 0;
  int cb = 0;
  double coreChroma = 0.0;
  double coreNeutral = 0.0;
  double irisR = 0.0;
  double irisG = 0.0;
  double irisB = 0.0;
  double dark = 0.0;    // the level a natural pupil would have
  double darken = 0.0;  // how far the pupil's green-blue goes down to it (below zero: up)
  double glintLow = 0.0;
  double glintSpan = 0.0;
  double rimGlintLow = 0.0;  // the same beyond the pupil, from the iris's green-blue
  double softLow = 0.0;
  double softSpan = 0.0;
  double toPupilR = 0.0;  // the line from the iris colour to the pupil's
  double toPupilG = 0.0;
  double toPupilB = 0.0;
  double span2 = 0.0;
  double irisU = 0.0;  // the iris's red above green and above blue, and the pupil's beyond it
  double irisV = 0.0;
  double toPupilU = 0.0;
  double toPupilV = 0.0;
  double chromaSpan2 = 0.0;
  bool unmix = false;
  bool neutral = false;  // a white eye-shine: its part in a pixel is not held to its red
  int reach = 0;         // chamfer: how far the rim reaches
  Box write;             // what is written: the neighbourhood within the area
  double discX = 0.0;
  double discY = 0.0;
  double discR = 0.0;
  int lowMedian = 0;  // of the red part's green-blue: where a glow starts
  // A turned eye-shine's catch-light: inside the shine, the least red of its bright pixels.
  bool shineGlints = false;
  double shineRedness = 0.0;  // the shine's, turned
  int shineLuma = 0;          // the shine's, as the photograph has it

  // How much of a pixel is pupil, along the line from the iris colour to the pupil's, never more
  // than the pixel's own red above green and above blue can hold.
  // beyond: the pixel lies beyond the filled pupil, on the iris.
  double PupilPart(const uchar* p, bool beyond = false) const {
    const int b = p[0];
    const int g = p[1];
    const int r = p[2];
    double part = ((r - irisR) * toPupilR + (g - irisG) * toPupilG + (b - irisB) * toPupilB) / span2;
    if (!neutral && chromaSpan2 > 0.0) {
      // The iris next to the pupil is often darker than the ring's median (its inner edge, a
      // shadow): a blend with it lies below the line, and its brightness understates its pupil
      // part. Its colour does not: the part along the colour alone, red above green and above
      // blue, counts as well.
      // Only below the line: a pixel brighter than that blend (orange hair over the iris) is no
      // darker iris's blend.
      const double u = (r - g) - irisU;
      const double v = (r - b) - irisV;
      const double byColour = std::clamp((u * toPupilU + v * toPupilV) / chromaSpan2, 0.0, 1.0);
      const double blend = RedEyeColour::QuickLuma(irisR + byColour * toPupilR, irisG + byColour * toPupilG,
                                                   irisB + byColour * toPupilB);
      if (RedEyeColour::QuickLuma(r, g, b) <= blend) part = std::max(part, byColour);
    }
    if (neutral && beyond && chromaSpan2 > 0.0) {
      // Beyond a white shine, on a coloured iris: a blend with the shine has lost that much of the
      // iris's colour, and a light streak of the iris, brighter than the ring's median, has lost
      // none (inside the pupil's edge the iris part is often greyer than the ring, and is not held
      // to it).
      const double u = (r - g) - irisU;
      const double v = (r - b) - irisV;
      part = std::min(part, (u * toPupilU + v * toPupilV) / chromaSpan2);
    }
    if (!neutral) {
      part = std::min(part, static_cast<double>(r - g) / std::max(1, cr - cg));
      part = std::min(part, static_cast<double>(r - b) / std::max(1, cr - cb));
    }
    return std::clamp(part, 0.0, 1.0);
  }
};

// The level, catch-light and rim of the plan, from the pupil's and the iris's colours.
void PlanLevels(const Pupil& pupil, const PupilColours& c, int background, RecolourPlan& plan) {
  plan.cr = c.cr;
  plan.cg = c.cg;
  plan.cb = c.cb;
  plan.coreChroma = std::max(1, c.cr - std::min(c.cg, c.cb));
  plan.coreNeutral = (c.cg + c.cb) / 2.0;
  plan.irisR = c.nIris > 0 ? Median(c.ir, c.nIris) : c.cr;
  plan.irisG = c.nIris > 0 ? Median(c.ig, c.nIris) : c.cg;
  plan.irisB = c.nIris > 0 ? Median(c.ib, c.nIris) : c.cb;
  // The level a natural pupil would have: one for every picture, but a dim picture (where even the
  // flash's red is dim) keeps a dimmer pupil, and a pupil is never brighter than the iris around it.
  double dark = std::min(kDarkLevel, std::max(kDimRedShare * c.cr, kDarkFactor * plan.coreNeutral));
  if (c.nIris > 0)
    dark = std::max(kMinDark, std::min(dark, RedEyeColour::QuickLuma(plan.irisR, plan.irisG, plan.irisB)));
  plan.dark = dark;
  plan.darken = plan.coreNeutral - dark;
  // The catch-light: the flash's reflection on the cornea is far brighter in green and blue than
  // nearly all of the pupil (whose middle is often brighter than its edge). It keeps its luminance
  // and loses only its tint; the pixels of its soft edge, part pupil, go part of the way.
  const int coreLow = Percentile(c.low, c.n, kGlintAbove);
  plan.glintLow = coreLow + kGlintStart * (255 - coreLow);
  plan.glintSpan = std::max(1.0, kGlintRamp * (255 - coreLow));
  const double irisLow = std::min(plan.irisG, plan.irisB);
  plan.rimGlintLow = irisLow + kGlintStart * (255 - irisLow);
  // The rim: pixels partly pupil, partly iris, weighted by how far their redness goes from the
  // iris's towards the pupil's.
  plan.softLow = std::max<double>(pupil.ringRedness + kSoftAboveRing, background * kSoftBackgroundShare);
  plan.softSpan = std::max(1.0, pupil.threshold - plan.softLow);
  // A rim pixel next to the pupil is a blend of pupil and iris (blur, and the chroma that a JPEG
  // spreads): it keeps its iris part and swaps only its pupil part, pupil colour for dark. That
  // part is measured along the line from the iris colour to the pupil's, and is never more than
  // the pixel's own red above green and above blue can hold, so the iris part never turns green
  // or cyan (a dark lash or limbal ring lies on that line as well).
  plan.toPupilR = c.cr - plan.irisR;
  plan.toPupilG = c.cg - plan.irisG;
  plan.toPupilB = c.cb - plan.irisB;
  plan.span2 = plan.toPupilR * plan.toPupilR + plan.toPupilG * plan.toPupilG + plan.toPupilB * plan.toPupilB;
  plan.unmix = plan.span2 >= kMinUnmixSpan * kMinUnmixSpan;
  plan.irisU = plan.irisR - plan.irisG;
  plan.irisV = plan.irisR - plan.irisB;
  plan.toPupilU = (c.cr - c.cg) - plan.irisU;
  plan.toPupilV = (c.cr - c.cb) - plan.irisV;
  plan.chromaSpan2 = plan.toPupilU * plan.toPupilU + plan.toPupilV * plan.toPupilV;
  if (plan.chromaSpan2 < kMinUnmixSpan * kMinUnmixSpan) plan.chromaSpan2 = 0.0;
  plan.neutral = pupil.neutral;
  plan.lowMedian = Median(c.low, c.n);
  plan.shineGlints = c.photoLuma > 0 && pupil.redness > 0.0;
  plan.shineRedness = pupil.redness;
  plan.shineLuma = c.photoLuma;
}

// How far the rim reaches: the unmixed rim (two rings of it when a blurred edge spreads the
// pupil's colour over more than the first ring, which then still carries a good part of it), or
// two and a third pixels of redness-weighted feather.
int RimReach(const Window& window, const Pupil& pupil, const RecolourPlan& plan) {
  if (!plan.unmix) return kFeatherReach;
  double sum = 0.0;
  int cnt = 0;
  const Box& box = pupil.box;
  for (int y = box.y0; y < box.y1; ++y)
    for (int x = box.x0; x < box.x1; ++x) {
      const int d = pupil.dist[static_cast<size_t>(pupil.Local(x, y))];
      if (d > 0 && d <= kRimReach) {
        sum += plan.PupilPart(window.Src(x, y), true);
        ++cnt;
      }
    }
  const double ring1 = cnt > 0 ? sum / cnt : 0.0;
  return ring1 >= kBlurredRim ? kBlurredRimReach : kRimReach;
}

// The pupil's disc: the box of the filled pupil. A catch-light on the pupil's edge cuts a notch
// into the red region (it is not red, and not a hole either); inside the disc it is still the
// pupil's.
void PlanDisc(const Pupil& pupil, RecolourPlan& plan) {
  const Box& box = pupil.box;
  Box filled{box.x1, box.y1, box.x0, box.y0};
  for (int y = box.y0; y < box.y1; ++y)
    for (int x = box.x0; x < box.x1; ++x)
      if (pupil.FillAt(x, y) != FillClass::kOutside)
        filled = Box{std::min(filled.x0, x), std::min(filled.y0, y), std::max(filled.x1, x + 1),
                     std::max(filled.y1, y + 1)};
  plan.discX = (filled.x0 + filled.x1 - 1) / 2.0;
  plan.discY = (filled.y0 + filled.y1 - 1) / 2.0;
  plan.discR = std::max(filled.Width(), filled.Height()) / 2.0 - 1.0;
}

// The plan, or nothing when nothing of the pupil's neighbourhood lies in the area.
std::optional<RecolourPlan> PlanRecolour(const Window& window, const Pupil& pupil, const PupilColours& c,
                                         int background) {
  RecolourPlan plan;
  PlanLevels(pupil, c, background, plan);
  plan.reach = RimReach(window, pupil, plan);
  const Box& box = pupil.box;
  const Box& a = window.area;
  plan.write =
      Box{std::max(box.x0, a.x0), std::max(box.y0, a.y0), std::min(box.x1, a.x1), std::min(box.y1, a.y1)};
  if (plan.write.Empty()) return std::nullopt;
  PlanDisc(pupil, plan);
  return plan;
}

// Each written pixel's weight: how far it moves to its new colour. False when none moves.
bool Weigh(const Window& window, const Pupil& pupil, const RecolourPlan& plan, Buffer<double>& weights) {
  const Box& write = plan.write;
  const int ww = write.Width();
  weights.assign(static_cast<size_t>(ww) * write.Height(), 0.0);
  bool any = false;
  for (int y = write.y0; y < write.y1; ++y) {
    const int32_t* dist = &pupil.dist[static_cast<size_t>(pupil.Local(write.x0, y))];
    double* weight = &weights[static_cast<size_t>(y - write.y0) * ww];
    for (int x = 0; x < ww; ++x) {
      const int d = dist[x];
      double w = 0.0;
      if (d == 0) {
        w = 1.0;
      } else if (d <= plan.reach) {
        w = std::clamp((window.RednessAt(x + write.x0, y) - plan.softLow) / plan.softSpan, 0.0, 1.0);
        if (d <= kChamferStep) w = std::max(w, kMinNextWeight);
      }
      if (w < 1.0 && plan.discR > 0.0) {
        const double dx = x + write.x0 - plan.discX;
        const double dy = y - plan.discY;
        if (dx * dx + dy * dy <= plan.discR * plan.discR) {
          // Only a tinted one: a white or yellowish catch-light has nothing of the pupil's red.
          const uchar* p = window.Src(x + write.x0, y);
          const double tint = std::clamp((p[2] - std::max(p[0], p[1])) / kGlintTint, 0.0, 1.0);
          w = std::max(
              w, tint * std::min(1.0, (RedEyeColour::LowOfGreenBlue(p) - plan.glintLow) / plan.glintSpan));
        }
      }
      weight[x] = w;
      any = any || w > 0.0;
    }
  }
  return any;
}

// How deep a pixel lies in the filled pupil.
enum class Depth { kOutside = 0, kEdge = 1, kNextToEdge = 2, kDeep = 3 };

// Writes the pixels: the plan, applied to each pixel by its weight.
class Painter {
public:
  Painter(const Window& window, const Pupil& pupil, const RecolourPlan& plan, GreyCache& greys)
      : m_window(window), m_pupil(pupil), m_plan(plan), m_greys(greys) {}

  void Paint(const Buffer<double>& weights, const Buffer<uint8_t>& glows);

private:
  // Beyond the photograph's frame the pupil goes on: its pixels along the frame are not its edge.
  bool InPupil(int wx, int wy) const {
    const Window& w = m_window;
    if (wx < 0 || wy < 0 || wx >= w.w || wy >= w.h)
      return (wx < 0 && w.win.x0 == 0) || (wy < 0 && w.win.y0 == 0) || (wx >= w.w && w.win.x1 == w.imageW) ||
             (wy >= w.h && w.win.y1 == w.imageH);
    return m_pupil.box.Contains(wx, wy) && m_pupil.FillAt(wx, wy) != FillClass::kOutside;
  }
  Depth DepthAt(int wx, int y) const;
  // How much of a turned eye-shine's pixel is catch-light: a catch-light on a shine sits on a
  // bright pupil, so it hardly stands out by its brightness; it is what is bright there and not of
  // the shine's colour (the least red, turned), white or keeping the tint of a red pupil's rim.
  double ShineGlint(int wx, int y) const;
  // The fine grain deep in the pupil: the pixel's green-blue less its 3 x 3 neighbourhood's.
  int NeighbourhoodSum(int wx, int y) const;
  // at: the pixel's byte offset in the photograph; src: its colour as the window reads it.
  void Keep(ptrdiff_t at, const uchar* src, double b, double g, double r) const;

  const Window& m_window;
  const Pupil& m_pupil;
  const RecolourPlan& m_plan;
  GreyCache& m_greys;
};

Depth Painter::DepthAt(int wx, int y) const {
  const Box& box = m_pupil.box;
  const int fillW = box.Width();
  const int lx = wx - box.x0;
  const int ly = y - box.y0;
  if (lx >= 2 && ly >= 2 && lx + 2 < fillW && ly + 2 < box.Height()) {  // the common case, read directly
    const uint8_t* f = m_pupil.fill.data() + static_cast<ptrdiff_t>(ly) * fillW + lx;
    return !(f[-1] && f[1] && f[-fillW] && f[fillW])           ? Depth::kEdge
           : !(f[-2] && f[2] && f[-2 * fillW] && f[2 * fillW]) ? Depth::kNextToEdge
                                                               : Depth::kDeep;
  }
  auto filledAt = [&](int k) {
    return InPupil(wx - k, y) && InPupil(wx + k, y) && InPupil(wx, y - k) && InPupil(wx, y + k);
  };
  return !filledAt(1) ? Depth::kEdge : !filledAt(2) ? Depth::kNextToEdge : Depth::kDeep;
}

double Painter::ShineGlint(int wx, int y) const {
  const uchar* q = m_window.Photo(wx, y);
  if (RedEyeColour::QuickLuma(q) < kShineGlintLuma * m_plan.shineLuma) return 0.0;
  const double least = 1.0 - m_window.RednessAt(wx, y) / m_plan.shineRedness;
  return std::clamp((least - kShineGlintFrom) / (kShineGlintTo - kShineGlintFrom), 0.0, 1.0);
}

int Painter::NeighbourhoodSum(int wx, int y) const {
  const Window& w = m_window;
  int sum = 0;  // over the 3 x 3 around it, the frame's edge repeated beyond it
  if (wx > 0 && y > 0 && wx + 1 < w.w && y + 1 < w.h) {
    for (int dy = -1; dy <= 1; ++dy) {
      const uchar* q = w.Src(wx - 1, y + dy);
      constexpr int k1 = kPixelBytes;
      constexpr int k2 = 2 * kPixelBytes;
      sum += q[0] + q[1] + q[k1] + q[k1 + 1] + q[k2] + q[k2 + 1];
    }
  } else {
    for (int dy = -1; dy <= 1; ++dy)
      for (int dx = -1; dx <= 1; ++dx) {
        const uchar* q = w.Src(std::clamp(wx + dx, 0, w.w - 1), std::clamp(y + dy, 0, w.h - 1));
        sum += q[0] + q[1];
      }
  }
  return sum;
}

void Painter::Keep(ptrdiff_t at, const uchar* src, double b, double g, double r) const {
  // Every value is clamped to 0..255, so adding a half and truncating rounds.
  auto round = [](double v) { return static_cast<uint8_t>(std::clamp(v, 0.0, 255.0) + 0.5); };
  uint8_t nb = round(b);
  uint8_t ng = round(g);
  uint8_t nr = round(r);
  if (nb == src[0] && ng == src[1] && nr == src[2]) return;
  if (const HueTurn* turn = m_window.turn) {  // back to the photograph's hue
    const std::array<double, 9>& m = turn->back;
    nr = round(m[0] * r + m[1] * g + m[2] * b);
    ng = round(m[3] * r + m[4] * g + m[5] * b);
    nb = round(m[6] * r + m[7] * g + m[8] * b);
    const uchar* p = m_window.pixels + at;
    if (nb == p[0] && ng == p[1] && nr == p[2]) return;
  }
  m_window.scratch->pendingAt.push_back(at);
  m_window.scratch->pendingBgr.insert(m_window.scratch->pendingBgr.end(), {nb, ng, nr});
}

void Painter::Paint(const Buffer<double>& weights, const Buffer<uint8_t>& glows) {
  const RecolourPlan& plan = m_plan;
  const Box& write = plan.write;
  const int ww = write.Width();
  const ptrdiff_t stride = m_window.stride;
  for (int y = write.y0; y < write.y1; ++y) {
    const double* weight = &weights[static_cast<size_t>(y - write.y0) * ww];
    const uint8_t* glow = &glows[static_cast<size_t>(y - write.y0) * ww];
    const int32_t* dist = &m_pupil.dist[static_cast<size_t>(m_pupil.Local(write.x0, y))];
    const ptrdiff_t rowAt = static_cast<ptrdiff_t>(y + m_window.win.y0) * stride;
    for (int x = 0; x < ww; ++x) {
      const double w = weight[x];
      if (w <= 0.0) continue;
      const ptrdiff_t at = rowAt + kPixelBytes * static_cast<ptrdiff_t>(x + write.x0 + m_window.win.x0);
      const uchar* p = m_window.Src(x + write.x0, y);
      const int b = p[0];
      const int g = p[1];
      const int r = p[2];
      const int wx = x + write.x0;
      const bool shine = m_pupil.FillAt(wx, y) == FillClass::kShine;
      // Beyond the filled pupil a catch-light lies on the iris and is brighter than the iris too: a
      // light iris is brighter in green and blue than a shine's (or a red pupil's) catch-light
      // level, and its blend with the pupil is unmixed, not kept as a catch-light.
      const double glintLow = dist[x] > 0 ? std::max(plan.glintLow, plan.rimGlintLow) : plan.glintLow;
      double glint = glow[x] == kGlow ? 0.0 : (std::min(g, b) - glintLow) / plan.glintSpan;
      const Depth depth = dist[x] == 0 ? DepthAt(wx, y) : Depth::kOutside;
      if (plan.shineGlints && depth > Depth::kEdge && glow[x] != kGlow)
        glint = std::max(glint, ShineGlint(wx, y));
      // The pupil's outermost pixels are part iris, like the rim beyond them, and are unmixed alike;
      // so are those a step further in that a blurred edge has still mixed with the iris. What is
      // left of their red would read as a red ring around the pupil, so none is kept there.
      if (plan.unmix && glint <= 0.0 && depth <= Depth::kNextToEdge) {
        const double part = plan.PupilPart(p, dist[x] > 0);
        if (depth <= Depth::kEdge || part < kBlendPart) {
          if (dist[x] > kRimReach && part < kMinRimPart) continue;
          const double nb = b - part * (plan.cb - plan.dark);
          const double ng = g - part * (plan.cg - plan.dark);
          double nr = r - part * (plan.cr - plan.dark);
          // A white shine leaves no colour of its own; what red is left is the iris's (amber).
          if (depth > Depth::kOutside && !plan.neutral) nr = std::min(nr, std::max(ng, nb));
          Keep(at, p, nb, ng, nr);
          continue;
        }
      }
      const double n = (g + b) / 2.0;
      double v = 0.0;
      if (depth == Depth::kDeep) {
        // Deep in the pupil its brightness (a brighter middle, a hot desaturated centre) is the
        // flash's: it goes to the dark level, keeping only its fine grain. A pixel already darker
        // stays so, unless the whole pupil is darker than natural and is lifted. A catch-light's
        // soft edge rises from that level too (a little more steeply, since it starts darker), so
        // that no hard edge marks where it begins.
        v = plan.dark + std::clamp(n - NeighbourhoodSum(wx, y) / kGrainSamples, -kGrain, kGrain);
        if (plan.darken > 0.0) v = std::min(v, n);
      } else {
        // Towards its edge, darkening scales the pupil's texture, which fades into the iris there;
        // lifting a pupil darker than natural adds, so that its noise is not magnified.
        // A white shine has no colour to tell its part by: its part is its brightness above the
        // iris, along the line from the iris's colour to its own.
        const double chroma = std::max(0, r - std::min(g, b));
        const double carried =
            plan.neutral && plan.unmix ? plan.PupilPart(p) : std::min(1.0, chroma / plan.coreChroma);
        const double take = plan.darken > 0.0 ? plan.darken * n / plan.coreNeutral : plan.darken;
        // The shine's brightness is the flash's, not the pupil's texture.
        v = shine ? plan.dark : std::clamp(n - carried * take, 0.0, 255.0);
      }
      if (glint > 0.0) {
        const double share = std::min(1.0, (depth == Depth::kDeep ? kDeepGlintRise : 1.0) * glint);
        // As bright as the photograph's own pixel (a turned colour keeps its grey, not its
        // luminance).
        const uchar* q = m_window.Photo(wx, y);
        v += share * (std::max(v, m_greys.Of(q[2], q[1], q[0])) - v);
      }
      Keep(at, p, b + w * (v - b), g + w * (v - g), r + w * (v - r));
    }
  }
}

}  // namespace

double GreyCache::Of(int r, int g, int b) {
  const uint32_t rgb =
      static_cast<uint32_t>(r) << 16 | static_cast<uint32_t>(g) << 8 | static_cast<uint32_t>(b);
  Grey& grey = greys[(rgb ^ rgb >> 6 ^ rgb >> 12 ^ rgb >> 18) % greys.size()];
  if (grey.rgb != rgb) grey = Grey{rgb, RedEyeColour::GreyOfSameLuminance(r, g, b)};
  return grey.value;
}

// Takes the red out of the pupil: each pixel moves, by its weight, to a neutral dark level. Deep in
// the pupil that level keeps only the pixel's fine grain; towards the edge it is made from the
// pixel's own green and blue, darkened by as much of the pupil's colour as the pixel carries, and
// the outermost pixels keep their iris part. A catch-light keeps its brightness and loses its tint.
bool Recolour(Window& window, const Pupil& pupil, int background, GreyCache& greys) {
  const PupilColours colours = MeasureColours(window, pupil);
  if (!IsRedPupil(pupil, colours)) return false;
  const std::optional<RecolourPlan> plan = PlanRecolour(window, pupil, colours, background);
  if (!plan) return false;
  Scratch& scratch = *window.scratch;
  if (!Weigh(window, pupil, *plan, scratch.weight)) return false;
  // A pupil found by its brightness has no redness edge to measure its glows by.
  if (pupil.bright)
    scratch.glow.assign(scratch.weight.size(), kGlowUnseen);
  else
    FindGlows(window, pupil, plan->write, plan->glintLow, plan->lowMedian, scratch.glow);
  Painter(window, pupil, *plan, greys).Paint(scratch.weight, scratch.glow);
  return true;
}

}  // namespace Correction
