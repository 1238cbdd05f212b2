/*
 * Measures the surroundings of one suspected pupil by averaging small boxes along kEyeRays
 * directions from its centre. LookAtEye first gathers iris, outer ray and skin samples, because
 * the chroma limit for white depends on the skin. It then walks the stored rays twice, once for
 * white and once for the end of the iris. The per-ray white flags finally yield the opposite
 * pairs, the bit mask and the long axis. The result is measurements only, with no verdict.
 */
#include "redeye/DetectEye.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

#include "redeye/Colour.h"
#include "redeye/DetectPlanes.h"
#include "redeye/DetectTuning.h"

namespace RedEyeSearch {
namespace {

using namespace DetectTuning;

struct Sample {
  int r = 0, g = 0, b = 0;
  bool inside = false;
  int Luma() const { return RedEyeColour::SearchLuma(r, g, b); }
  int Max() const { return std::max({r, g, b}); }
  int Min() const { return std::min({r, g, b}); }
};

// The mean colour of the side x side box around (x, y), clipped to the picture.
Sample BoxAt(const QImage& image, double x, double y, int side) {
  // Pixel centres lie at .5: x = 10.5 with side 3 gives floor(9.5) = 9, so columns 9 to 11.
  const int x0 = static_cast<int>(std::floor(x - side / 2.0 + 0.5)),
            y0 = static_cast<int>(std::floor(y - side / 2.0 + 0.5));
  int r = 0, g = 0, b = 0, n = 0;
  for (int yy = std::max(0, y0); yy < std::min(image.height(), y0 + side); ++yy) {
    // Reading the line as QRgb requires an image of 32 bits per pixel.
    const QRgb* line = reinterpret_cast<const QRgb*>(image.constScanLine(yy));
    for (int xx = std::max(0, x0); xx < std::min(image.width(), x0 + side); ++xx) {
      r += qRed(line[xx]);
      g += qGreen(line[xx]);
      b += qBlue(line[xx]);
      ++n;
    }
  }
  Sample s;
  // A box wholly outside stays black with `inside` false, so callers test that flag before using
  // the colour.
  if (n == 0) return s;
  // Adding n / 2 rounds to nearest: a sum of 10 over 4 pixels gives 3, not 2.
  s.r = (r + n / 2) / n;
  s.g = (g + n / 2) / n;
  s.b = (b + n / 2) / n;
  s.inside = true;
  return s;
}

// Chroma as a percentage of the brightest channel: 0 for grey, 100 for a pure hue.
int ChromaPercent(const Sample& s) { return s.Max() > 0 ? 100 * (s.Max() - s.Min()) / s.Max() : 0; }

// The white of an eye: bright, nearly grey, and greyer than the skin around the eye.
bool LooksWhite(const Sample& s, int maxChroma) {
  return s.Luma() >= kMinScleraLuma && ChromaPercent(s) <= maxChroma;
}

// The rays' directions, computed once: the same values as computing them per pupil.
struct RayDirections {
  double c[kEyeRays], s[kEyeRays];
  RayDirections() {
    for (int k = 0; k < kEyeRays; ++k) {
      const double a = k * (2 * std::numbers::pi / kEyeRays);
      c[k] = std::cos(a);
      s[k] = std::sin(a);
    }
  }
};
const RayDirections& Rays() {
  static const RayDirections rays;
  return rays;
}

// Takes a copy because nth_element reorders it. An even count yields the upper middle value: 30
// for 10, 20, 30, 40.
double Median(std::vector<int> v) {
  if (v.empty()) return 0;
  std::nth_element(v.begin(), v.begin() + v.size() / 2, v.end());
  return v[v.size() / 2];
}

}  // namespace

EyeLook LookAtEye(const QImage& image, double cx, double cy, double radius) {
  // The box grows with the pupil: radius 10 gives side 3, below 6 gives 1, and from 24 on it stays
  // 8.
  const int side = std::clamp(static_cast<int>(radius / 3), 1, 8);
  EyeLook out;
  std::vector<int> irisLuma, irisRed, irisGlow;
  int irisWhite = 0, irisCount = 0;
  std::vector<Sample> ray[kEyeRays];
  Sample irisOn[kEyeRays];
  for (int k = 0; k < kEyeRays; ++k) {
    const double ca = Rays().c[k], sa = Rays().s[k];
    for (const double t : kIrisAt) {
      const double d = kIrisFrom.Of(radius) + t * radius;
      const Sample s = BoxAt(image, cx + d * ca, cy + d * sa, side);
      if (!s.inside) continue;
      ++irisCount;
      irisLuma.push_back(s.Luma());
      irisRed.push_back(RedEyeColour::SearchRedness(s.r, s.g, s.b));
      irisGlow.push_back(GlowOf(s.r, s.g, s.b));
      if (LooksWhite(s, kMaxScleraChroma)) ++irisWhite;
      // The last sample inside the picture wins; the edge test below compares this ray with it.
      irisOn[k] = s;
    }
    for (double t = kScleraFrom; t <= kScleraTo; t += kScleraStep) {
      const double d = t * radius + kScleraPlus;
      // Samples outside the picture are stored too, so that an index still maps to a distance.
      ray[k].push_back(BoxAt(image, cx + d * ca, cy + d * sa, side));
    }
  }
  std::vector<int> skinChroma;
  for (int k = 0; k < kEyeRays; ++k) {
    const double d = kSkinRadii * radius;
    const Sample s = BoxAt(image, cx + d * Rays().c[k], cy + d * Rays().s[k], side);
    if (s.inside) skinChroma.push_back(ChromaPercent(s));
  }
  // On nearly grey skin the limit can fall below 0, and then no sample counts as white.
  const int maxChroma = std::min<int>(kMaxScleraChroma, skinChroma.empty() ? kMaxScleraChroma
                                                                            : Median(skinChroma) - kScleraBelowSkinChroma);
  out.irisLuma = Median(irisLuma);
  out.irisRed = Median(irisRed);
  out.irisGlow = Median(irisGlow);
  {
    const Sample p = BoxAt(image, cx, cy, std::max(1, static_cast<int>(radius)));
    out.pupilRed = RedEyeColour::SearchRedness(p.r, p.g, p.b);
  }
  out.irisWhite = irisCount ? double(irisWhite) / irisCount : 0;
  bool white[kEyeRays] = {};
  std::vector<int> scleraLuma;
  for (int k = 0; k < kEyeRays; ++k) {
    bool any = false;
    int darkest = 256, brightest = -1;
    // The white begins where the ray, past the iris, turns white and brighter than the iris it
    // crossed; its brightness is that of the brightest sample before it ends.
    for (const Sample& s : ray[k]) {
      if (!s.inside) break;
      any = true;
      const bool isWhite = LooksWhite(s, maxChroma);
      if (white[k]) {
        if (!isWhite) break;
        // 256 means nothing crossed yet, so a ray's first sample can't start the white.
        brightest = std::max(brightest, s.Luma());
      } else if (darkest < 256 && isWhite && s.Luma() >= darkest + kScleraOverIris) {
        white[k] = true;
        brightest = s.Luma();
      }
      darkest = std::min(darkest, s.Luma());
    }
    if (white[k]) scleraLuma.push_back(brightest);
    if (any) ++out.rays;
    if (white[k]) ++out.scleraRays;
  }
  std::vector<double> ends;
  for (int k = 0; k < kEyeRays; ++k) {
    if (!irisOn[k].inside) continue;
    const Sample& i = irisOn[k];
    double end = kNoIrisEnd;
    double t = kScleraFrom;
    for (const Sample& s : ray[k]) {
      if (!s.inside) break;
      const int d = std::abs(s.r - i.r) + std::abs(s.g - i.g) + std::abs(s.b - i.b);
      if (d >= kMinEyeEdge) {
        ++out.edgeRays;
        // The sampled distance t * radius + kScleraPlus, divided by the radius.
        end = t + kScleraPlus / radius;
        break;
      }
      t += kScleraStep;
    }
    ends.push_back(end);
  }
  if (!ends.empty()) {
    std::nth_element(ends.begin(), ends.begin() + ends.size() / 2, ends.end());
    // If at least half of these rays show no edge, this is kNoIrisEnd.
    out.irisEnd = ends[ends.size() / 2];
  }
  for (int k = 0; k < kEyeRays / 2; ++k) {
    const int o = k + kEyeRays / 2;
    // A neighbour of the exact opposite will do, since an eye's corners needn't line up through
    // the pupil; the modulo wraps past the last ray.
    const bool near = white[o] || white[(o + 1) % kEyeRays] || white[(o + kEyeRays - 1) % kEyeRays];
    if (white[k] && near) ++out.opposite;
  }
  out.scleraLuma = Median(scleraLuma);
  for (int k = 0; k < kEyeRays; ++k)
    if (white[k]) out.white |= uint32_t{1} << k;
  auto fromAxis = [](int k, int a) {
    // Distance modulo a half turn; the second modulo mends negative remainders. With 16 rays, k =
    // 1 and a = 7 give -6, then 2.
    const int d = ((k - a) % (kEyeRays / 2) + kEyeRays / 2) % (kEyeRays / 2);
    return std::min(d, kEyeRays / 2 - d);
  };
  for (int a = 0; a < kEyeRays / 2; ++a) {
    int pairs = 0, off = 0;
    for (int k = 0; k < kEyeRays; ++k) {
      if (!white[k]) continue;
      if (fromAxis(k, a) > kAxisSpread) {
        // Both rays of a pair are equally far from the axis, so counting from the first half
        // counts each pair once.
        ++off;
      } else if (k < kEyeRays / 2 && white[k + kEyeRays / 2]) {
        ++pairs;
      }
    }
    // More pairs win, then fewer stray rays, then the lower index. Without an exact pair the axis
    // stays -1.
    if (pairs > out.axisPairs || (pairs == out.axisPairs && pairs > 0 && off < out.offAxis)) {
      out.axis = a;
      out.axisPairs = pairs;
      out.offAxis = off;
    }
  }
  return out;
}

}  // namespace RedEyeSearch
