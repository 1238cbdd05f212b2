#pragma once

#include <cstddef>
#include <cstdint>

// Every tuning value of the red-eye search, in the order of the stages that use them. Each one
// says its unit, the range its meaning allows and why it has the value it has. They were set on
// drawn faces (tests/unit/test_redeye_detect.cpp) and are judged by the quality benchmark
// (bench/redeye_quality/; the case kinds it measures are named in brackets). A changed value
// changes what the red-eye guard holds fixed: record the guard anew and review its diff.
//
// Redness is on the 0..255 scale of the redness plane (DetectPlanes.cpp). A radius is a
// candidate's or a blob's estimated pupil radius, in pixels of the plane it is looked at on.
namespace DetectTuning {

// A distance that grows with a radius: perRadius * radius + plus, in pixels.
struct Reach {
  double perRadius;
  double plus;
  constexpr double Of(double radius) const { return perRadius * radius + plus; }
};

// --- The redness plane

// Redness = excess * kRednessGain / (r + g + b + kRednessDarkFloor), clamped to 0..255. With this
// gain a saturated pupil (205, 35, 45) reads 156 and a washed-out pink one (224, 152, 160) 42,
// above kMinCentreRedness; a much larger gain clamps bright pupils together at 255. The floor
// (added to the channel sum, which is 0..765) keeps the colour noise of dark shadows from looking
// red: without it a pixel of (6, 2, 2) would read 160, as red as a pupil; with it, 10. A larger
// floor dims the dim maroon pupils too [dark_red].
constexpr int kRednessGain = 400;
constexpr int kRednessDarkFloor = 150;
// Of any green above blue, 1 / kOrangeDivisor is taken off the excess: orange (skin, tungsten
// light, hair) is not red-eye, an orange pupil is [orange]. 1 would take off all of it, and
// orange pupils with it; a larger divisor lets skin and hair read redder.
constexpr int kOrangeDivisor = 2;

// --- The search planes

// The search runs on a copy reduced by a power of two to at most this many pixels: a
// 24-megapixel photograph is searched at a quarter of its width, where the pupils of a group
// photograph at that resolution (radius 7 pixels and more) are still two pixels across. Pixels;
// the time of the whole search grows with it (BM_DetectRedEyes).
constexpr int64_t kMaxSearchPixels = 3'000'000;
// A plane is halved again only while both its sides are at least this (pixels), since the blob
// search needs kMinPlaneSide of the halved one ...
constexpr int kMinHalvingSide = 32;
// ... and while a pupil kLevelRadiusPerScale pixels of the halved plane in radius is still
// smaller than the shorter side of the picture divided by kLargestPupilDivisor (a pupil a
// quarter of that side across [large]).
constexpr double kLevelRadiusPerScale = 1.5;
constexpr double kLargestPupilDivisor = 8.0;

// --- Candidates

// A plane smaller than this on either side (pixels) holds no candidate: the ring of the larger
// centre would not fit.
constexpr int kMinPlaneSide = 16;
// The blob search's square centres, pixels of the plane: two sizes per plane, and the planes
// halve, so a pupil of every size meets one of them.
constexpr int kCentreSides[] = {3, 5};
// The ring around a centre of side s: the square of side kRingSidePerCentre * s less the square
// of side s + kRingGap (one pixel of gap on each side, where a soft pupil edge lies).
constexpr int kRingSidePerCentre = 3;
constexpr int kRingGap = 2;
// A candidate's centre is at least this red (redness, 0..255; a pale pink pupil is about 50) ...
constexpr int kMinCentreRedness = 28;
// ... and this much redder than its ring (redness): lower, more skin reaches the close look,
// whose cap then leaves room for fewer pupils.
constexpr int kMinResponse = 14;
// A centre of side s redder than its ring holds a disc of radius about this times s (the disc
// of the square's area has 0.56 s). Pupil radius per centre side, 0.5..0.7.
constexpr double kCandidateRadiusPerSide = 0.6;
// At most this many candidates of the whole search are looked at closely, the strongest first:
// the bound of the close look's work, whatever the picture.
constexpr size_t kMaxCandidates = 250;

// A reduced copy blurs a pupil smaller than its pixels into one slightly red pixel. Such compact
// spots (at least kMinSpotRedness red, and kMinSpotContrast redder than every pixel of the ring
// kSpotRingDistance pixels out) are searched again at up to kMaxSpotRefinement times the
// resolution, in tiles of kSpotTile reduced pixels and kSpotMargin around them: the pupils of a
// group photograph, a few pixels across, are found without searching the whole image finely
// [small]. At most kMaxSpotTiles tiles (the clearest spots first) keep the time bounded, and
// their candidates have their own cap so that they never crowd out those of the whole search.
constexpr int kMinSpotRedness = 14;
constexpr int kMinSpotContrast = 14;  // as kMinResponse: a pupil covers most of its reduced pixel
constexpr int kSpotRingDistance = 2;
constexpr int kMaxSpotRefinement = 4;
constexpr int kSpotTile = 16;
constexpr int kSpotMargin = 8;
constexpr size_t kMaxSpotTiles = 64;
constexpr size_t kMaxSpotCandidates = 100;

// --- The close look

// The close look works on a copy where the candidate's radius is at most this many pixels: the
// blob keeps enough pixels for its shape, and the work per candidate is bounded [large].
constexpr double kMaxRefineRadius = 12.0;
// Its window reaches kWindowRadii radii and kWindowMargin pixels from the candidate's centre:
// past the neighbourhood (kNeighbourhood) that the blob's contrast is measured on.
constexpr int kWindowRadii = 6;
constexpr int kWindowMargin = 4;
// A window (cut by the picture's edge) narrower than this, pixels, is no place for a pupil.
constexpr int kMinWindowSide = 5;
// The blob grows from the reddest pixel within the candidate's radius, or at least this many
// pixels, so that a candidate of the smallest centre still finds its peak.
constexpr double kMinSeekRadius = 1.5;
// The redness of the surroundings the blob grows against: the median of this ring, well outside
// the candidate (iris, white of the eye), with at least kMinBackgroundSamples pixels.
constexpr Reach kBackgroundFrom{2.5, 1};
constexpr Reach kBackgroundTo{3.5, 2};
constexpr size_t kMinBackgroundSamples = 8;
// The blob is what is at least kGrowNumerator / kGrowDenominator of the way from the background
// up to the peak (a share, 0..1): two fifths takes in a pupil's soft edge; a larger share leaves
// pale rims out [pink, ring], a smaller one lets the blob run into a red lid.
constexpr int kGrowNumerator = 2;
constexpr int kGrowDenominator = 5;
// A blob of more than 1 / kMaxBlobShareDivisor of its window runs on (skin, lips, cloth).
constexpr int kMaxBlobShareDivisor = 6;
// The blob's shape: its box at most kMaxAspect times as long as wide (a pupil seen from the side
// is an oval), filling at least kMinFill of its box, holes (catch-lights [glint_on]) at most
// kMaxHoleShare of it ...
constexpr double kMaxAspect = 2.0;
constexpr double kMinFill = 0.5;
constexpr double kMaxHoleShare = 0.5;
// ... and a radius, image pixels, of at least this: a red dot smaller than that is noise or a
// pattern [small has 2.5 and more].
constexpr double kMinPupilRadius = 2.0;
// Red-eye comes from a flash, which lights the face: kFaceRadii blob radii away (lids, brow,
// cheek) the median brightness (0..255) of kFaceSamples points on a circle is at least
// kMinFaceLuma, when at least kMinFaceSamples of them lie in the picture. A red lamp in a night
// sky has a dark ring; 40 is far below lit skin (the drawn faces' skin reads about 190).
constexpr double kFaceRadii = 8.0;
constexpr int kFaceSamples = 32;
constexpr size_t kMinFaceSamples = 8;
constexpr double kFaceLumaQuantile = 0.5;
constexpr int kMinFaceLuma = 40;
// The ring around the filled blob (iris and white of the eye around a pupil, more of the same
// around a patch of skin or cloth) and the wider neighbourhood out to kNeighbourhood. Colour
// edges are soft (lens, JPEG's halved colour resolution): the ring keeps two pixels away.
constexpr Reach kRingFrom{1.5, 2};
constexpr Reach kRingTo{2.5, 3};
constexpr Reach kNeighbourhood{5.0, 4};
constexpr size_t kMinRingSamples = 8;
// More than this share of the ring as red as the blob: the blob is part of something larger
// [clothing, mouth].
constexpr double kMaxRingRedShare = 0.25;
// The blob's contrast is its mean redness less these quantiles of the ring and of the wider
// neighbourhood: nearly all of what is around it, so that a few red pixels (a lid's rim) do not
// hide a pupil and a red area with a few pale pixels does not pass.
constexpr double kRingQuantile = 0.9;
constexpr double kNeighbourhoodQuantile = 0.95;
// A round blob: box at most this long for its width, filling at least this of its box (a disc
// fills 0.785). Roundness lets twins pair more easily and a close-up stand alone.
constexpr double kRoundAspect = 1.4;
constexpr double kRoundFill = 0.6;
// The brightness of the wider neighbourhood a close-up is compared with: its median.
constexpr double kFarLumaQuantile = 0.5;

// --- Pupils beside a larger one

// A red spot kBesideMinRadiusRatio to kBesideMaxRadiusRatio times smaller than a clearer red
// pupil and closer to it than kMinPairDistance of its radii is the same eye's pink inner corner
// or a lid lit red, not a pupil of another eye.
constexpr double kBesideMinRadiusRatio = 1.5;
constexpr double kBesideMaxRadiusRatio = 4;

// --- Pairs

// A pair of red pupils: both at least kMinPairContrast redder than their surroundings, one of
// them at least kMinPairStrongerContrast (the two eyes of a face catch the flash differently) ...
constexpr double kMinPairContrast = 18;
constexpr double kMinPairStrongerContrast = 30;
// ... radii and mean rednesses within these ratios, ...
constexpr double kMaxPairSizeRatio = 2.5;
constexpr double kMaxPairRednessRatio = 3.0;
// ... centres this many pupil radii apart (eyes are about 2.5 iris diameters apart; a dilated
// pupil is a third to a half of the iris).
constexpr double kMinPairDistance = 8;
constexpr double kMaxPairDistance = 40;
// Twins, both round with radii and mean rednesses within this ratio, need only the pair's
// minimum contrast: pale pink and washed-out pupils never stand out more [pink].
constexpr double kMaxTwinRatio = 1.25;

// --- Pupils alone, and the rectangles

// A pupil without a partner (a close-up of one eye or two, one of them not red, or the other out
// of the picture): at least this contrast, and this radius as a share of the shorter side of the
// picture [large]. Further away, a lone red disc is as likely a button, a print or a lamp [bead].
constexpr double kMinSingleContrast = 50;
constexpr double kMinSingleRadiusShare = 0.04;
// The rectangle a careful user drags: this many pupil diameters on a side, at least
// kMinRectSide pixels, centred on the pupil (what the correction expects around a pupil).
constexpr int kRectPerDiameter = 3;
constexpr int kMinRectSide = 3;
// A picture narrower or lower than this, pixels, holds no eye to find.
constexpr int kMinImageSide = 8;

// --- A pupil framed already (CoversPupil)

// A rectangle takes care of a proposal's pupil (its middle third, kRectPerDiameter) when it holds
// that box, give or take kCoverSlack pixels of rounding, and its longer side is at most
// kMaxCoveringSide of the pupil's diameter: a larger one makes the correction look for the
// largest red region in it, which may be another eye.
constexpr int kCoverSlack = 1;
constexpr Reach kMaxCoveringSide{8, 8};

}  // namespace DetectTuning
