// The red-eye search: a pipeline of stages, each a function from value to value.
//
// The model. A red-eye is a pupil the flash lit red: a compact, roundish region clearly redder
// than the iris and the white of the eye around it, in a face the flash lit, at any angle. Eyes
// come in pairs; one alone is kept where its eye is clear on its own.
//
//   1. The redness plane (DetectPlanes): redness is the red that stands above green, less part
//      of the orange (green above blue) and violet (blue above red), relative to brightness. The
//      picture is reduced by a power of two to at most kMaxSearchPixels, then halved again and
//      again while a pupil could still fit.
//   2. Candidates (DetectCandidates): on every plane, squares of two sizes clearly redder than
//      the ring around them, at a local maximum; compact red spots of the reduced plane are
//      searched again at two and four times its resolution (the small pupils of a group
//      photograph). A candidate is a centre, an estimated radius and that response. At most
//      kMaxCandidates (plus kMaxSpotCandidates) go on, the strongest first.
//   3. The close look (DetectRefine): around each candidate, on a plane where it is at most
//      kMaxRefineRadius pixels in radius, the blob grown from the reddest point must end inside
//      its window, be compact and roundish, lie in a lit face (the median brightness eight radii
//      out) and have little red in the ring around it. Its contrast is its redness less nearly
//      all of its surroundings.
//   4. The eye around each blob (DetectEye): on 24 rays from the pupil's centre, the iris ring
//      just outside it (not red, not white), where the iris ends (the colour changes past it: the
//      white of the eye, a lid, lashes, skin or fur; a red ball or bead on a smooth ground has no
//      such end) and where each ray meets the white of the eye (nearly grey, greyer than the
//      skin, brighter than the iris it crossed). The eye's long axis is where white lies on
//      opposite rays; a slit, not white all round.
//   5. The later stages (DetectPairs): the same pupil found several times is kept once, as its
//      clearest blob; a small red spot beside a larger, clearer pupil is part of the same eye; a
//      disc with two or more alike discs closer than two eyes can be is a pattern (polka dots).
//      A pair is two blobs alike in size and colour at the distance of two eyes (kMinPairDistance
//      to kMaxPairDistance radii), both clearly red, one of them more so unless they are round
//      twins, each in an iris that ends. The line between them is the face's own frame, so that
//      is the rule at any angle: side by side, one above the other (a photograph turned without
//      its orientation tag, a child lying down) or on a slant. Pairs of two clear eyes go first,
//      and a pair is given up for two when that pairs a blob left alone (two faces cheek to
//      cheek). A blob without a partner is kept when its eye is clear on its own (round, clearly
//      red, white on opposite sides of a slit-like opening, an iris darker than that white). A
//      close-up pupil (round, very clearly red, large in the picture: a share
//      kMinSingleRadiusShare of its shorter side, in an iris and no brighter than its
//      surroundings) is as often an open mouth, a patch of red light or red in a shadow, so it
//      needs more: a clearly red partner at least kMinCloseUpPairDistance radii away (an
//      animal's large pupils are closer in their radii than a person's eyes), or the white of
//      its eye on nearly every ray, or a pupil the flash lit about as bright as its iris, in an
//      iris that closes round it (a mouth or a shadow is a dark cavity, lips and light run on).
//      A search at a point the user showed (DetectRedEyes' `pointed`) keeps a close-up alone.
//   6. Eye-shine of any colour (green, yellow, cyan, white; cats' and dogs' eyes): the same
//      stages on a glow plane (the brightest channel less a third of the darkest), made in the
//      same read of the picture. The white of the eye and lit skin are as bright as a glowing
//      pupil, so a glow is held against its iris only: it grows against a low quantile of the
//      ring around it, its contrast is against the eye's iris ring, in glow or in brightness. A
//      shine pupil fills its pupil, so its iris ends close round it (kMaxShineIrisEnd radii, on
//      most rays); a catch-light is a small part of a dark pupil, whose disc and then the iris
//      reach many of its radii. A glow where the red search found a blob, or with a red middle,
//      is left to the red search. Shine pupils are proposed in pairs only, alike in size and
//      glow, at the distance of two eyes; one above the other, one shows its eye along the line.
//   7. The rectangles: kRectPerDiameter pupil diameters on a side, centred on the pupil, the
//      rectangle a careful user would drag for the correction.
//
// The work is bounded by the reduced plane and the candidate caps, whatever the picture, and
// the result is deterministic. Every tuning value is in DetectTuning.h.
//
// Known failure modes, with the recall and false rectangles per case that the quality benchmark
// (bench/redeye_quality/, 8 cases of each kind, seeds 1 and 2) measured for them, its kinds in
// brackets: two red discs side by side at the distance of two eyes, each ringed by something that
// ends (a dot in a shadowed patch, a bead in its setting), are taken for an upright pair, since an
// upright pair asks for no white of an eye, so that eyes under magenta light (whose white reads
// magenta) are still found [shadow_patch: 0.62 and 0.75; bead: 0 and 0.25]; an open mouth large
// in the frame whose inside is lit nearly as bright as its lips, in a ring that ends as close as
// an iris, would pass for a close-up; the same two discs one above the other or on a slant are
// taken too, since a turned pair asks no more than an upright one [shadow_patch: 0.25 more false
// rectangles per case on seed 2, no_face 0.25]; a lone red eye whose
// white is hidden or lit magenta is missed [single: 0.88 seed 1]; an animal's eye, which shows no
// white, is found only in pairs side by side [animal: 0.62 and 0.44, red and shining eyes
// together]; an eye-shine pupil is missed where its iris is nearly as bright as its glow (a white
// or dim pupil in a light iris), where the lid covers enough of the iris that the glow runs into
// the skin, and alone (its partner not glowing) [shine_green 1.00 and 0.75, shine_yellow 1.00 and
// 0.88, shine_cyan 1.00 and 0.88, shine_white 0.88 and 0.75]; on the public photographs turned to
// eye-shine, where glows are larger and softer than drawn, fewer than half are found.
#include "redeye/RedEyeDetect.h"

#include <algorithm>
#include <new>
#include <utility>

#include "redeye/DetectCandidates.h"
#include "redeye/DetectPairs.h"
#include "redeye/DetectPlanes.h"
#include "redeye/DetectRefine.h"
#include "redeye/DetectTrace.h"
#include "redeye/DetectTuning.h"

namespace {

// The trace of a stage's blobs (KESTRIN_DETECT_TRACE): one line each, the eye's figures once
// LookAtEyes has read them.
void TraceBlobs(const char* stage, const std::vector<RedEyeSearch::Blob>& blobs, int width = 0, int height = 0) {
  using namespace RedEyeSearch;
  if (!TraceOn()) return;
  for (const Blob& b : blobs) {
    const EyeLook& e = b.eye;
    Trace("blob %s %c %.1f %.1f %.1f contrast=%.1f red=%.1f luma=%.1f far=%.1f round=%d pattern=%d "
          "irisLuma=%.0f irisRed=%.0f irisGlow=%.0f edge=%d axisPairs=%d opp=%d off=%d sclera=%d scleraLuma=%.0f "
          "irisEnd=%.2f pupilRed=%d iris=%d lone=%d close=%d shine=%d white=%06x",
          stage, b.glow ? 'g' : 'r', b.x, b.y, b.radius, b.contrast, b.meanRed, b.luma, b.farLuma, b.round,
          b.pattern, e.irisLuma, e.irisRed, e.irisGlow, e.edgeRays, e.axisPairs, e.opposite, e.offAxis,
          e.scleraRays, e.scleraLuma, e.irisEnd, e.pupilRed, HasIris(b), IsLoneEye(b),
          width > 0 && IsCloseUp(b, width, height), IsShinePupil(b), e.white);
  }
}

void TraceCandidates(const char* kind, const std::vector<RedEyeSearch::Candidate>& candidates) {
  if (!RedEyeSearch::TraceOn()) return;
  for (const RedEyeSearch::Candidate& c : candidates)
    RedEyeSearch::Trace("cand %s %.1f %.1f %.1f %d", kind, c.x, c.y, c.radius, c.response);
}

}  // namespace

bool CoversPupil(const EyeRect& area, const EyeRect& proposed) {
  using namespace DetectTuning;
  constexpr double kDiameters = kRectPerDiameter;  // the proposal's side, in pupil diameters
  // The pupil's box, in doubles: rectangles may reach far past the image.
  const double px0 = proposed.X + proposed.Width / kDiameters,
               px1 = proposed.X + 2.0 * proposed.Width / kDiameters;
  const double py0 = proposed.Y + proposed.Height / kDiameters,
               py1 = proposed.Y + 2.0 * proposed.Height / kDiameters;
  const double diameter = std::max(proposed.Width, proposed.Height) / kDiameters;
  const double ax1 = double(area.X) + area.Width, ay1 = double(area.Y) + area.Height;
  if (px0 < area.X - kCoverSlack || py0 < area.Y - kCoverSlack || px1 > ax1 + kCoverSlack ||
      py1 > ay1 + kCoverSlack)
    return false;
  return std::max(area.Width, area.Height) <= kMaxCoveringSide.Of(diameter);
}

std::optional<std::vector<EyeRect>> DetectRedEyes(const QImage& source, bool pointed) {
  using namespace RedEyeSearch;
  try {
    QImage converted;
    const QImage* image = &source;
    if (source.format() != QImage::Format_ARGB32 && source.format() != QImage::Format_RGB32 &&
        source.format() != QImage::Format_ARGB32_Premultiplied) {
      converted = source.convertToFormat(QImage::Format_ARGB32);
      if (converted.isNull()) return std::nullopt;
      image = &converted;
    }
    const int width = image->width(), height = image->height();
    if (width < DetectTuning::kMinImageSide || height < DetectTuning::kMinImageSide)
      return std::vector<EyeRect>{};
    const SearchPlanePair both = MakeSearchPlanePair(*image);
    const SearchPlanes& planes = both.red;
    const std::vector<Candidate> candidates = FindCandidates(*image, planes);
    TraceCandidates("r", candidates);
    std::vector<Blob> clearest = KeepClearest(LookClosely(*image, planes.levels, candidates));
    TraceBlobs("clearest", clearest);
    std::vector<Blob> apart = DropBeside(clearest);
    TraceBlobs("apart", apart);
    const std::vector<Blob> blobs = MarkPatterns(LookAtEyes(*image, std::move(apart)));
    TraceBlobs("eye", blobs, width, height);
    const std::vector<int> partners = PairCloseUps(blobs, PairUp(blobs), width, height);
    std::vector<EyeRect> found = Proposals(blobs, partners, width, height, pointed);
    // Eye-shine of any colour: the same pipeline on the glow, its own pairs.
    const SearchPlanes& glowPlanes = both.glow;
    const std::vector<Candidate> glowCandidates = FindGlowCandidates(glowPlanes);
    TraceCandidates("g", glowCandidates);
    std::vector<Blob> glowClearest = KeepClearest(LookClosely(*image, glowPlanes.levels, glowCandidates));
    TraceBlobs("clearest", glowClearest);
    std::vector<Blob> glowApart = DropBeside(glowClearest);
    TraceBlobs("apart", glowApart);
    std::vector<Blob> looked = GlowsToLookAt(std::move(glowApart), blobs);
    TraceBlobs("tolook", looked);
    const std::vector<Blob> glows = MarkPatterns(LookAtEyes(*image, std::move(looked)));
    TraceBlobs("eye", glows, width, height);
    const std::vector<EyeRect> shine = Proposals(glows, PairUpShine(glows), width, height);
    if (!shine.empty()) {
      found.insert(found.end(), shine.begin(), shine.end());
      std::sort(found.begin(), found.end(),
                [](const EyeRect& a, const EyeRect& b) { return a.Y != b.Y ? a.Y < b.Y : a.X < b.X; });
    }
    return found;
  } catch (const std::bad_alloc&) {
    return std::nullopt;
  }
}
