#include "redeye/DetectPairs.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <optional>

#include "redeye/DetectTrace.h"
#include "redeye/DetectTuning.h"

namespace RedEyeSearch {
namespace {

using namespace DetectTuning;

struct Pair {
  double cost;  // how unlike the two are: the logarithms of their size and redness ratios
  int a, b;
  // How many of the two are clear eyes on their own (IsLoneEye): pairs of two such eyes are made
  // first, then those of one, at any angle.
  int clear = 0;
};

// The ring around a pupil whose eye shows no white, as only an iris can be: darker than lit skin
// and far less red than the pupil.
bool IsBareIris(const Blob& b) {
  return b.eye.irisLuma <= kMaxBareIrisLuma && b.eye.irisRed <= kMaxBareIrisRedShare * b.meanRed;
}

// The pair of blobs a and b, or nullopt when they cannot be two eyes of one face. The line between
// two eyes is the face's own frame, so the rule is the same at any angle of that line: side by side
// (a face upright) or one above the other (a photograph turned without its orientation tag, a
// child lying down), two eyes look the same to each other. Their centres are at least `minDistance`
// of their radii apart.
std::optional<Pair> PairOf(const std::vector<Blob>& blobs, int i, int j, double minDistance = kMinPairDistance) {
  const Blob &a = blobs[i], &b = blobs[j];
  const double sizeRatio = std::max(a.radius, b.radius) / std::min(a.radius, b.radius);
  const double redRatio = std::max(a.meanRed, b.meanRed) / std::min(a.meanRed, b.meanRed);
  const double d = std::hypot(a.x - b.x, a.y - b.y) / (0.5 * (a.radius + b.radius));
  if (d < minDistance || d > kMaxPairDistance) return std::nullopt;
  auto fail = [&](const char* why) -> std::optional<Pair> {
    Trace("pair r %.1f %.1f %.1f %.1f %s", a.x, a.y, b.x, b.y, why);
    return std::nullopt;
  };
  // Two round discs of the same size and colour at the distance of two eyes are rarely chance,
  // so neither of them needs to stand out more than the pair's minimum.
  const bool twins = a.round && b.round && sizeRatio <= kMaxTwinRatio && redRatio <= kMaxTwinRatio;
  if (std::min(a.contrast, b.contrast) < kMinPairContrast ||
      (!twins && std::max(a.contrast, b.contrast) < kMinPairStrongerContrast))
    return fail("contrast");
  if (sizeRatio > kMaxPairSizeRatio || redRatio > kMaxPairRednessRatio || a.pattern || b.pattern)
    return fail("unlike-or-pattern");
  // Each must sit in an iris, which is not red.
  if (!HasIris(a) || !HasIris(b)) return fail("iris");
  // Neither shows any white of an eye (small, shaded or animal eyes; or an eye's pink corner and a
  // nostril, at the distance of two eyes at a slant): then each ring must be one that only an iris
  // can be, neither lit skin nor reddish skin.
  if (std::max(a.eye.opposite, b.eye.opposite) == 0 && !(IsBareIris(a) && IsBareIris(b))) return fail("bare");
  const int clear = int(IsLoneEye(a)) + int(IsLoneEye(b));
  Trace("pair r %.1f %.1f %.1f %.1f ok clear=%d", a.x, a.y, b.x, b.y, clear);
  return Pair{std::log(sizeRatio) + std::log(redRatio), i, j, clear};
}

// Each blob in one pair at most: the pairs taken in their order while both are free; then, while a
// free blob's possible partner is taken by a pair whose other blob has a free possible partner of
// its own, the two pairs are made instead of the one. Two faces cheek to cheek put the nearer eyes
// of the two faces at the distance of two eyes, and taking that pair first leaves each face's
// other eye alone. Each exchange pairs two more blobs, so there are at most count / 2 of them.
std::vector<int> Match(const std::vector<Pair>& pairs, size_t count) {
  std::vector<int> partner(count, -1);
  std::vector<std::vector<int>> possible(count);  // each blob's possible partners, in pair order
  for (const Pair& p : pairs) {
    possible[p.a].push_back(p.b);
    possible[p.b].push_back(p.a);
    if (partner[p.a] < 0 && partner[p.b] < 0) {
      partner[p.a] = p.b;
      partner[p.b] = p.a;
    }
  }
  for (bool changed = true; changed;) {
    changed = false;
    for (const Pair& p : pairs) {
      // p joins a free blob u to a blob v paired with w; w then needs a free partner x other than u.
      const int u = partner[p.a] < 0 ? p.a : p.b, v = u == p.a ? p.b : p.a;
      if (partner[u] >= 0 || partner[v] < 0) continue;
      const int w = partner[v];
      const auto x = std::find_if(possible[w].begin(), possible[w].end(),
                                  [&](int x) { return x != u && partner[x] < 0; });
      if (x == possible[w].end()) continue;
      partner[u] = v, partner[v] = u, partner[w] = *x, partner[*x] = w;
      changed = true;
      break;
    }
  }
  return partner;
}

}  // namespace

bool HasIris(const Blob& b) {
  // It ends on most rays, or the white of the eye shows on both sides of it (an iris as dark as
  // the lids it touches ends only there).
  return b.eye.irisRed <= kMaxIrisRedShare * b.meanRed && b.eye.irisLuma <= kMaxIrisLuma &&
         (b.eye.edgeRays >= kMinEdgeRays || b.eye.axisPairs >= kMinLoneAxisPairs);
}

bool IsEyeAlong(const EyeLook& e, double line) {
  if (e.scleraLuma - e.irisLuma < kMinIrisDepth) return false;
  // The line's direction in rays, folded to half a turn.
  const double half = std::numbers::pi;
  double t = std::fmod(line, half);
  if (t < 0) t += half;
  const double along = t / half * (kEyeRays / 2);
  int pairs = 0;
  for (int k = 0; k < kEyeRays / 2; ++k) {
    double d = std::abs(k - along);
    d = std::min(d, kEyeRays / 2 - d);
    const uint32_t both = (uint32_t{1} << k) | (uint32_t{1} << (k + kEyeRays / 2));
    if (d <= kMaxAxisTurn && (e.white & both) == both) ++pairs;
  }
  return pairs >= kMinAxisPairs;
}

bool IsLoneEye(const Blob& b) {
  return b.round && !b.pattern && HasIris(b) && b.contrast >= kMinLoneContrast && b.eye.axisPairs >= kMinLoneAxisPairs &&
         b.eye.offAxis <= kMaxOffAxis && b.eye.scleraLuma - b.eye.irisLuma >= kMinLoneIrisDepth;
}

bool IsOpenEye(const EyeLook& e) {
  return e.scleraRays >= kMinOpenEyeWhiteRays && e.scleraLuma - e.irisLuma >= kMinIrisDepth;
}

bool IsLitInIris(const Blob& b) {
  return b.luma >= kMinCloseUpLitShare * b.eye.irisLuma && b.eye.irisEnd <= kMaxCloseUpIrisEnd;
}

std::vector<Blob> LookAtEyes(const QImage& image, std::vector<Blob> blobs) {
  for (Blob& b : blobs) {
    b.eye = LookAtEye(image, b.x, b.y, 0.5 * b.diameter);
    // A glow stands out from its iris in glow (a colour) or in brightness (white).
    if (b.glow) b.contrast = std::max(b.meanRed - b.eye.irisGlow, b.luma - b.eye.irisLuma);
  }
  return blobs;
}

std::vector<Blob> GlowsToLookAt(std::vector<Blob> glows, const std::vector<Blob>& red) {
  std::erase_if(glows, [&](const Blob& g) {
    return !g.round || std::any_of(red.begin(), red.end(), [&](const Blob& r) {
             return std::hypot(r.x - g.x, r.y - g.y) < std::max(r.radius, g.radius);
           });
  });
  return glows;
}

bool IsShinePupil(const Blob& b) {
  const EyeLook& e = b.eye;
  return b.glow && b.round && !b.pattern && b.contrast >= kMinShineOverIris && e.irisLuma <= kMaxIrisLuma &&
         e.edgeRays >= kMinShineEdgeRays && e.irisEnd <= kMaxShineIrisEnd && e.pupilRed < kMinCentreRedness &&
         b.luma >= e.irisLuma - kMaxShineDarkerLuma && e.irisLuma >= kMinShineIrisLuma;
}

std::vector<int> PairUpShine(const std::vector<Blob>& blobs) {
  std::vector<Pair> pairs;
  for (size_t i = 0; i < blobs.size(); ++i) {
    const Blob& a = blobs[i];
    if (!IsShinePupil(a)) continue;
    for (size_t j = i + 1; j < blobs.size(); ++j) {
      const Blob& b = blobs[j];
      if (!IsShinePupil(b)) continue;
      const double sizeRatio = std::max(a.radius, b.radius) / std::min(a.radius, b.radius);
      const double glowRatio = std::max(a.meanRed, b.meanRed) / std::min(a.meanRed, b.meanRed);
      const double dx = std::abs(a.x - b.x), dy = std::abs(a.y - b.y);
      const double d = std::hypot(dx, dy) / (0.5 * (a.radius + b.radius));
      if (d < kMinPairDistance || d > kMaxPairDistance) continue;
      if (sizeRatio > kMaxShineSizeRatio || glowRatio > kMaxShineGlowRatio) {
        Trace("pair g %.1f %.1f %.1f %.1f unlike", a.x, a.y, b.x, b.y);
        continue;
      }
      // One above the other or on a slant: one of them shows as an eye along the line.
      if (dy > dx) {
        const double line = std::atan2(b.y - a.y, b.x - a.x);
        if (!IsEyeAlong(a.eye, line) && !IsEyeAlong(b.eye, line)) {
          Trace("pair g %.1f %.1f %.1f %.1f turned-no-white", a.x, a.y, b.x, b.y);
          continue;
        }
      }
      Trace("pair g %.1f %.1f %.1f %.1f ok", a.x, a.y, b.x, b.y);
      pairs.push_back(Pair{std::log(sizeRatio) + std::log(glowRatio), int(i), int(j)});
    }
  }
  std::stable_sort(pairs.begin(), pairs.end(), [](const Pair& p, const Pair& q) { return p.cost < q.cost; });
  return Match(pairs, blobs.size());
}

std::vector<Blob> MarkPatterns(std::vector<Blob> blobs) {
  auto alike = [](const Blob& a, const Blob& b) {
    return std::max(a.radius, b.radius) <= kMaxPatternRatio * std::min(a.radius, b.radius) &&
           std::max(a.meanRed, b.meanRed) <= kMaxPatternRatio * std::min(a.meanRed, b.meanRed);
  };
  // Groups of discs linked by alike neighbours closer than two eyes can be, as a union-find.
  std::vector<size_t> group(blobs.size());
  for (size_t i = 0; i < blobs.size(); ++i) group[i] = i;
  auto root = [&](size_t i) {
    while (group[i] != i) i = group[i] = group[group[i]];
    return i;
  };
  for (size_t i = 0; i < blobs.size(); ++i)
    for (size_t j = i + 1; j < blobs.size(); ++j)
      if (alike(blobs[i], blobs[j]) && std::hypot(blobs[i].x - blobs[j].x, blobs[i].y - blobs[j].y) <
                                           kMinPairDistance * std::max(blobs[i].radius, blobs[j].radius))
        group[root(i)] = root(j);
  std::vector<size_t> members(blobs.size(), 0);
  for (size_t i = 0; i < blobs.size(); ++i) ++members[root(i)];
  for (size_t i = 0; i < blobs.size(); ++i) blobs[i].pattern = members[root(i)] >= kMinPatternDiscs;
  return blobs;
}

std::vector<Blob> KeepClearest(std::vector<Blob> refined) {
  std::stable_sort(refined.begin(), refined.end(), [](const Blob& a, const Blob& b) {
    if (a.contrast != b.contrast) return a.contrast > b.contrast;
    if (a.y != b.y) return a.y < b.y;
    return a.x < b.x;
  });
  std::vector<Blob> blobs;
  for (const Blob& b : refined) {
    const bool seen = std::any_of(blobs.begin(), blobs.end(), [&](const Blob& o) {
      return std::hypot(o.x - b.x, o.y - b.y) < std::max(o.radius, b.radius);
    });
    if (!seen) blobs.push_back(b);
  }
  return blobs;
}

std::vector<Blob> DropBeside(const std::vector<Blob>& blobs) {
  std::vector<Blob> apart;
  for (const Blob& b : blobs) {
    const bool beside = std::any_of(blobs.begin(), blobs.end(), [&](const Blob& o) {
      return o.radius >= kBesideMinRadiusRatio * b.radius && o.radius <= kBesideMaxRadiusRatio * b.radius &&
             o.contrast > b.contrast && std::hypot(o.x - b.x, o.y - b.y) < kMinPairDistance * o.radius;
    });
    if (!beside) apart.push_back(b);
  }
  return apart;
}

std::vector<int> PairUp(const std::vector<Blob>& blobs) {
  std::vector<Pair> pairs;
  for (size_t i = 0; i < blobs.size(); ++i)
    for (size_t j = i + 1; j < blobs.size(); ++j)
      if (const std::optional<Pair> p = PairOf(blobs, int(i), int(j))) pairs.push_back(*p);
  std::stable_sort(pairs.begin(), pairs.end(), [](const Pair& p, const Pair& q) {
    return p.clear != q.clear ? p.clear > q.clear : p.cost < q.cost;
  });
  return Match(pairs, blobs.size());
}

bool IsCloseUp(const Blob& b, int width, int height) {
  if (b.pattern || !HasIris(b)) return false;
  return b.round && b.contrast >= kMinSingleContrast &&
         b.radius >= kMinSingleRadiusShare * std::min(width, height) && b.luma <= b.farLuma;
}

std::vector<int> PairCloseUps(const std::vector<Blob>& blobs, std::vector<int> partners, int width, int height) {
  std::vector<Pair> pairs;
  for (size_t i = 0; i < blobs.size(); ++i) {
    if (partners[i] >= 0 || !IsCloseUp(blobs[i], width, height)) continue;
    for (size_t j = 0; j < blobs.size(); ++j)
      if (j != i && partners[j] < 0 && blobs[j].contrast >= kMinSingleContrast)
        if (const std::optional<Pair> p = PairOf(blobs, int(i), int(j), kMinCloseUpPairDistance)) pairs.push_back(*p);
  }
  std::stable_sort(pairs.begin(), pairs.end(), [](const Pair& p, const Pair& q) {
    return p.clear != q.clear ? p.clear > q.clear : p.cost < q.cost;
  });
  for (const Pair& p : pairs)
    if (partners[p.a] < 0 && partners[p.b] < 0) {
      partners[p.a] = p.b;
      partners[p.b] = p.a;
    }
  return partners;
}

namespace {

bool IsProposed(const Blob& b, int partner, int width, int height, bool pointed) {
  if (partner >= 0) return true;
  if (b.glow) return false;
  return IsLoneEye(b) || (IsCloseUp(b, width, height) && (pointed || IsOpenEye(b.eye) || IsLitInIris(b)));
}

}  // namespace

std::vector<EyeRect> Proposals(const std::vector<Blob>& blobs, const std::vector<int>& partners, int width,
                               int height, bool pointed) {
  std::vector<EyeRect> found;
  for (size_t i = 0; i < blobs.size(); ++i) {
    const Blob& b = blobs[i];
    if (!IsProposed(b, partners[i], width, height, pointed)) continue;
    const int side = std::max(kMinRectSide, static_cast<int>(std::lround(kRectPerDiameter * b.diameter)));
    found.push_back(EyeRect{static_cast<int32_t>(std::lround(b.x - side / 2.0)),
                            static_cast<int32_t>(std::lround(b.y - side / 2.0)), side, side});
  }
  std::sort(found.begin(), found.end(),
            [](const EyeRect& a, const EyeRect& b) { return a.Y != b.Y ? a.Y < b.Y : a.X < b.X; });
  return found;
}

}  // namespace RedEyeSearch
