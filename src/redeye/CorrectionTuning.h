#pragma once

// Every tuning value of the red-eye correction, with its unit, the range it may sensibly take and
// why it has the value it has. "Redness" is RedEyeColour::Redness (0..254); "8-bit" is a channel
// value (0..255); "chamfer" is Regions' distance unit (3 per pixel step). The kinds named are those
// of bench/redeye_quality (README.md there) that exercise the value: where to look when it moves. A commit
// named is the one whose message (`git log`) tells why the rule the value belongs to is there.
//
// The output of the correction is held bit for bit by the red-eye guard: changing any value here
// is a change of the output, to be measured with the quality benchmark and recorded anew.

#include <cstdint>

namespace CorrectionTuning {

// An integer fraction, applied as v * num / den in integer arithmetic (truncating).
struct Fraction {
  int num;
  int den;
};
template <typename T>
constexpr T Of(T v, Fraction f) {
  return v * f.num / f.den;
}

// --- The window and the levels (FindLevels) ------------------------------------------------------

// The window reaches this part of the area's longer side past each edge (at least kMinMargin px),
// so that a pupil cut by the area's edge is seen whole and a region that runs on is seen to.
// Range 1/2..1. A user's rectangle is about three pupils wide (kind: typical).
inline constexpr Fraction kWindowMargin{3, 5};
inline constexpr int kMinMargin = 2;  // px
// The background band along the area's edge is this part of its shorter side wide (at least a
// pixel), inside and outside the edge. Range 1/8..1/4.
inline constexpr int kBandDivisor = 6;
// The levels are measured on a grid of every kGridDivisor-th of the area's shorter side, at most
// kMaxGridStep px apart: a pupil is at least an eighth of its area's side across, so none slips
// through (kind: small).
inline constexpr int kGridDivisor = 48;
inline constexpr int kMaxGridStep = 4;  // px
// The peak is the level that the reddest 1.5 % of the area's samples reach (at least two
// samples): a few red pixels of noise are not a pupil. Range 1/200..1/20.
inline constexpr Fraction kPeakShare{3, 200};
inline constexpr int kMinPeakSamples = 2;
// The background is this percentile of the band's redness: skin, lids and the sclera, not a red
// iris that reaches into the band. Range 0.25..0.5.
inline constexpr double kBackgroundPercentile = 0.35;
// Redness: the reddest part of a red pupil reaches at least this (kinds: dark_red, pink against
// normal_brown). Range 35..60.
inline constexpr int kMinPeak = 45;
// Redness: no pupil is found at a level below this (kind: shading, whose magenta light is paler).
inline constexpr int kMinLevel = 40;
// Redness: the peak stands this far above the background before levels between them are tried.
inline constexpr int kMinPeakContrast = 15;
// The levels tried, as shares of the way from the background to the peak, reddest first: a pupil
// redder than the skin is found at the first; a paler one once the skin has been refused.
inline constexpr double kLevelsAboveBackground[] = {0.75, 0.5, 0.3};
// Then, on red skin (sunburn), shares of the background itself, where the skin is one open
// region and a paler pupil in a darker iris stands alone.
inline constexpr double kLevelsBelowBackground[] = {0.8, 0.6};

// --- Candidates (IsCandidate, PickBlob) ----------------------------------------------------------

// Even a tiny pupil covers this many pixels (kind: small), and no pupil is smaller than the
// area's side squared over kMinPupilDivisor (a speck of noise in a large area is no pupil).
inline constexpr int kMinPupilPixels = 12;
inline constexpr int kMinPupilDivisor = 400;
// Round: at most half again as wide as high, with kRoundSlack px for small blobs (2 w <= 3 h +
// slack). A lid cuts off at most a third of a pupil; a shadow along a lid is longer. Commit
// 3426d26.
inline constexpr int kRoundWide = 3;  // 2 w <= kRoundWide h + kRoundSlack
inline constexpr int kRoundSlack = 4;
// The user's rectangle is about centred on the pupil: the benchmark's careful rectangles put its
// centre at most 0.2 of the side from theirs, the shared generated cases' loose and overlapping
// ones up to 0.34 and 2.3 of its radii. A red region whose centre lies further than kMaxOffCentre
// of the side and kOffCentreRadii of its own radius from the area's is no pupil; the radii keep a
// pupil that two areas side by side cut in two the same pupil to each.
inline constexpr double kMaxOffCentre = 0.35;
inline constexpr double kOffCentreRadii = 2.5;
// The first look, before an eye-shine is looked for, takes only a region within kCentredOffCentre
// of the side or kCentredRadii of its radius: a careful rectangle's pupil. A lid's crease or a
// corner of the eye, the reddest thing left when the pupil glows another colour, lies further
// off, and then the shine is found first (kinds: shine_green, animal; typical, orange keep their
// pupils at once, the shared cases' loose rectangles theirs on the last look).
inline constexpr double kCentredOffCentre = 0.3;
inline constexpr double kCentredRadii = 1.5;
// Loosely round, for a pupil that the frame cuts or for a refined blob: at most twice as wide
// as high, with kLooseSlack px (w <= 2 h + slack).
inline constexpr int kLooseSlack = 2;

// --- Refining the level (Refine, RingMean) ----------------------------------------------------

// At most this many steps of lowering the level half-way towards the ring; a step of less than
// kSettledLevels of redness means it has settled. Commit df70fee.
inline constexpr int kRefineSteps = 4;
inline constexpr int kSettledLevels = 2;
// Refining may add a blurred edge, not an iris: the blob grows at most by this factor (kinds:
// blur_noise, normal_hazel). Range 1.2..1.8.
inline constexpr double kMaxGrowth = 1.4;
// The ring whose redness Refine measures is this part of the blob's radius wide (at least 1 px).
inline constexpr double kRefineRingShare = 0.3;
// The blob's radius is told from its pixel count as sqrt(count / pi), with pi rounded as below
// when these values were measured; keeping it keeps the output (a radius on a whole pixel would
// otherwise round differently).
inline constexpr double kRoundedPi = 3.14159265;

// --- Fragments and extensions (MergeFragments, JoinBelowCatchLight, JoinBrightShine) -----------

// A piece beside the pupil (cut off by a lash or a frame) at least this part as red as the pupil,
// and no further from it than the two radii and kFragmentGap px, is the same pupil.
inline constexpr double kFragmentRedShare = 0.6;
inline constexpr double kFragmentGap = 2.0;  // px
// A blob flatter than this (its height + kCutFlatness below its width) and at least kMinCutWidth
// px wide may have lost its lower part to a catch-light (kind: glint_on). Commit 7e87446.
inline constexpr int kMinCutWidth = 5;  // px
inline constexpr int kCutFlatness = 2;  // px
// A shining pupil's salmon or yellow part joins down to this part of the red part's median luma
// (kind: orange; commit c71caee), and up to the catch-light (kGlintAbove, kGlintStart).
inline constexpr Fraction kShineLevel{3, 5};
// It is at most kShineGrowth times the red part, or a sixth of the area's side squared (a
// pupil drawn about three times as wide as its rectangle).
inline constexpr int kShineGrowth = 3;
inline constexpr int kShineAreaDivisor = 6;
// 8-bit luma: a shining pupil is this much brighter (median) than what lies beyond its blurred
// edge, so that it ends at a darker iris, not in a gradient of skin (kinds: orange, glow). Commit
// dab828a.
inline constexpr int kShineContrast = 40;
// 8-bit: red at least green, and this far above blue: tinted like the flash's reflection in a
// pupil (salmon, orange, yellow, pink), unlike a white, grey, blue or green part of an eye.
inline constexpr int kShineTint = 24;
// The luma contrast compares the blob with what lies kContrastMargin px around it, leaving out
// what is within kContrastGap px of it (its blurred edge).
inline constexpr int kContrastMargin = 4;  // px
inline constexpr int kContrastGap = 2;     // px

// --- A washed-out pupil found by brightness (FindBrightPupil) -----------------------------------

// Its seed is looked for in the middle half of the area (a quarter of each side in from each
// edge), among the tinted pixels at least as bright as kGlintAbove of them.
inline constexpr int kBrightMiddleDivisor = 4;
// It grows over tinted pixels down to the first of these parts of the seeds' luma, and at most to
// the area's side squared over kBrightAreaDivisor pixels (commit dab828a). An uncoloured one that
// runs out there is grown again down to the second: a white shine in a light blue or grey iris is
// only about 1.4 times as bright as the iris (seed 2: 156 and 205 against 113 and 122), and at
// three fifths of its brightest part the iris and the white beyond join it. On seeds 1 and 2 the
// second level takes shine_white's residual glow from 0.25 to 0.13 and 0.58 to 0.25, with no
// normal eye changed once the region must lie in the middle (kCentredOffCentre): without that, the
// white of the eye beside a violet or hazel iris was taken at it (single_02, scarf_03 of seed 1).
inline constexpr Fraction kBrightLevels[] = {{3, 5}, {3, 4}};
inline constexpr int kBrightAreaDivisor = 3;
// It has room for catch-lights, not for a dark centre: filled holes at most this share.
inline constexpr double kBrightHoleShare = 0.2;

// --- The pupil's neighbourhood and its ring (SetUp, ComputeDistance) --------------------------

// The ring that stands for the iris: from kRingGap px past the filled blob (past its blurred
// edge) to kRingGap + kRingShare of its radius (at least kMinRing px) further on.
inline constexpr double kRingShare = 0.4;
inline constexpr int kMinRing = 2;  // px
inline constexpr int kRingGap = 2;  // px
// The neighbourhood reaches the ring's width and kNeighbourhoodMargin px past the blob's box: the
// ring and the feathered rim.
inline constexpr int kNeighbourhoodMargin = 3;  // px
// Filled holes (glints, a dark centre) at most this share of the filled blob (kind: ring), or
// kWeakHoleShare of a blob duller than kDullRedness, which is a solid disc (else an iris).
// Commit 7cce8a4.
inline constexpr double kMaxHoleShare = 0.75;
inline constexpr double kWeakHoleShare = 0.1;
// Redness: the blob is this much redder than its ring, or kRingContrastShare of its own
// redness if that is more (a red patch that fades into more red is skin; kind: shading).
inline constexpr int kMinRingContrast = 15;
inline constexpr double kRingContrastShare = 0.25;

// --- Is it a red pupil (the judgement) ---------------------------------------------------------

// A blob less red than kDullRedness (a brown iris is) must have at least kDullChroma of colour
// (8-bit, red over the lower of green and blue), and be lit: its median red at least kDullMinRed
// (kinds: normal_brown, normal_hazel). Commit 7cce8a4.
inline constexpr int kDullRedness = 80;
inline constexpr int kDullChroma = 40;
inline constexpr int kDullMinRed = 100;
// 8-bit: a red pupil's red stands this much further above its green and blue (medians) than the
// iris ring's does: a coloured light over a normal eye lends both the same. On seed 1 every normal
// eye of shading stays from 8 up (at 4 one is still painted); glint_cover loses one pupil, whose
// catch-light covers it, at any value (kinds: shading, glint_cover, pink, dark_red, small).
inline constexpr int kMinExcessOverRing = 10;
// ... and if its blue lags green by kBrownShare of its colour (orange-brown), its red at least
// kBrownMinRed (kind: normal_hazel against orange). Commit 7cce8a4.
inline constexpr double kBrownShare = 0.2;
inline constexpr int kBrownMinRed = 150;

// --- The recolour plan --------------------------------------------------------------------------

// 8-bit: a natural pupil's level under a flash, dark but not black; a pupil already this dark is
// left alone. Commit ce2959d.
inline constexpr double kDarkLevel = 32.0;
// 8-bit: a pupil whose red (median) is below this and that is darker than its iris is a normal
// dark pupil, reddened by noise: dark_red's dimmest pupils keep their correction, two normal eyes
// of shadow_patch under --auto (seed 1) no longer change.
inline constexpr int kNearlyDarkRed = 56;
// In a dim picture the pupil goes to kDimRedShare of its red, or kDarkFactor of its green-blue,
// if either is below kDarkLevel (kind: dark_red); never darker than kMinDark. Commit 9904571.
inline constexpr double kDimRedShare = 0.4;
inline constexpr double kDarkFactor = 0.75;
inline constexpr double kMinDark = 12.0;
// A catch-light is brighter in green-blue than this share of the pupil's pixels (commit 9622094),
// starts kGlintStart of the way from there to white and is whole kGlintRamp further on (kinds:
// glint_on, glint_off).
// The start is no cure for a soft edge gone dark: on seed 1 0.10 (0.05) moves the halo's L*
// against the natural photograph (halodL) from -0.6 to +3.3 (+6.7) overall, lifting the dark ones
// (typical -4.7 to +0.4) but brightening those already too bright (glow +17.7 to +19.8, pink +8.7
// to +12.9, shine_cyan +9.8 to +15.8) and the worst eye of typical from -15.5 to +15.3: the ramp
// keeps the pixel's own luminance, the pupil's light in it included.
inline constexpr double kGlintAbove = 0.9;
inline constexpr double kGlintStart = 0.15;
inline constexpr double kGlintRamp = 0.35;
// 8-bit: red above green and blue that is wholly the pupil's tint, for a catch-light on the
// pupil's edge (commit 403962f).
inline constexpr double kGlintTint = 20.0;
// Deep in the pupil a catch-light's soft edge rises this much faster, from the dark level, so
// that a hot centre leaves no hard-edged patch (kind: glow; commit 6205e82).
inline constexpr double kDeepGlintRise = 1.3;
// The feather: a rim pixel's weight rises from kSoftAboveRing redness over the ring's (or
// kSoftBackgroundShare of the background, if more) to the pupil's level.
inline constexpr double kSoftAboveRing = 4.0;
inline constexpr double kSoftBackgroundShare = 0.5;
// Chamfer: without unmixing the feather reaches two and a third pixels.
inline constexpr int kFeatherReach = 7;
// The pixels next to the pupil (one chamfer step) weigh at least this much.
inline constexpr double kMinNextWeight = 0.4;
// Unmixing the rim: pupil and iris colours this far apart (8-bit, Euclidean) can be told apart.
// Commit 730aab7.
inline constexpr double kMinUnmixSpan = 20.0;
// Chamfer: the unmixed rim reaches a neighbour (diagonal included), or two pixels when the
// pupil's edge is blurred: when the first ring carries kBlurredRim of the pupil's colour (kind:
// blur_noise; commit 70ebb4f) ...
inline constexpr int kRimReach = 4;
inline constexpr int kBlurredRimReach = 7;
inline constexpr double kBlurredRim = 0.5;
// ... and the second ring's pixel carries at least kMinRimPart of it.
inline constexpr double kMinRimPart = 0.3;
// A pixel a step inside the edge that is less pupil than this is a blend, and is unmixed like
// the rim (commit 9904571).
inline constexpr double kBlendPart = 0.85;
// 8-bit: the fine grain kept deep in a darkened pupil (commit 600dbd6).
inline constexpr double kGrain = 8.0;
// A turned eye-shine's catch-light: a pixel inside it (not on its outermost ring) at least
// kShineGlintLuma of the shine's luma (median, photograph's) whose turned redness falls short of
// the shine's by kShineGlintFrom of it is partly catch-light, wholly at kShineGlintTo. Its white
// core is found by its green-blue already; this is for its soft edge, and for a catch-light that
// kept a red pupil's orange or pink, which turned is violet or blue (tests: a green shine with an
// orange catch-light). On seeds 1 and 2 the shine_* and animal cases, whose catch-lights are white,
// hardly change with it (animal's halodL by -0.06 on seed 2).
inline constexpr double kShineGlintLuma = 0.8;
inline constexpr double kShineGlintFrom = 0.3;
inline constexpr double kShineGlintTo = 0.8;

// --- Glows (FindGlows, MarkGlows) ---------------------------------------------------------------

// A bright region rising over at least kGlowRamp px, and kGlowRampEdges times as many as the
// pupil's own redness edge, is a glow (kind: glow; a blurred photograph's catch-lights are not:
// blur_noise). Commit f7ed1ed.
inline constexpr double kGlowRamp = 5.0;
inline constexpr double kGlowRampEdges = 2.0;
// The pupil's edge is told from at least kMinOutline pixels of its outline, by the steep part of
// it: the kEdgePercentile of their gradients.
inline constexpr int kMinOutline = 8;
inline constexpr double kEdgePercentile = 0.75;
// A region smaller than this many pixels holds no glow around a catch-light (kGlowRamp px of
// rise on a side). Commit c81370b.
inline constexpr int kMinSplitPixels = 25;
// The gradients of a bright region are taken over its box and this many pixels around it (its
// edge, and the 3 x 3 neighbourhood of each of its pixels).
inline constexpr int kGlowBoxMargin = 2;  // px
// Sharp: rising at least half as steeply as the steepest edge (the gradient squared: a quarter).
inline constexpr int kSharpSquaredFactor = 4;

// --- Eye-shine of another colour (ShineTurn, CorrectArea) ---------------------------------------

// The hues tried are those of the area's middle's coloured pixels (8-bit spread between the
// channels of at least kShineTint), in twelve bins weighted by luma squared; the kShineHues
// heaviest: a shine is brighter than fur, skin or iris of a like hue, and those are the other
// hues there (kinds: the eye-shine ones).
inline constexpr int kShineHues = 2;
// Radians: a hue nearer red than this (10 degrees) is not turned; the red pupil's stages have
// seen it as it is, and the turn would change its redness by little.
inline constexpr double kShineMinTurn = 0.1745;
// The shine found in the turned area is a solid disc: the holes in it darker than its median luma
// are at most this share of it (a lash across it), and its middle is in it. A coloured iris
// around a dark pupil, turned to red, is a ring whose hole, the pupil, is a tenth to half of it
// (kinds: normal_*).
inline constexpr double kShineDarkHoleShare = 0.05;
// ... and it fills at least this share of the area: a careful rectangle is at most 3.3 pupil
// diameters across, where the pupil fills 0.07 of it; a fleck of a hazel iris or a patch of a lid
// that turned red fills much less (kinds: normal_hazel, baby_nostril against shine_*).
inline constexpr double kShineMinArea = 0.04;
// 8-bit luma: and it is brighter (median) than what lies beyond its blurred edge by more than
// this: a shine is the flash's light. On seed 1 the shine_* pupils stand 16 to 135 above (all but
// 2 of 48 areas), while a brown or hazel iris turned to red, solid where the lid hides the pupil,
// stood 6 and 11 above its sclera and skin and was painted black (kinds: lone, normal_hazel).
inline constexpr int kShineGlow = 15;
// A turned shine less bright than that passes all the same when its ring (the iris) reads less
// than kShineRingShare of the shine's own redness in the turned area (the shine is far more of its
// hue than the iris around it), it is no more than kShineDimGlow darker than what lies beyond it,
// and it fills at most kShineMaxArea of the area: a pupil that glows green as brightly as it glowed
// red can be no brighter than a light iris. On seeds 1 and 2 the shines that come this far read a
// ring of 0 to 0.33 of their redness (a cyan shine in a blue iris the most), their contrast 12 to
// -28 (a cat's shine in a narrow amber iris, measured against the pale fur beyond it, the lowest:
// animal_03 of seed 2, left green at -20), their share 0.13 to 0.27 (a careful rectangle of 1.6
// pupil diameters gives 0.31); the normal eyes that pass the other checks here (hazel, grey, blue,
// violet irises turned to red, and solid where the lid hides the pupil) read 0.46 to 0.75, and a
// garment's blue stripes between red ones (scarf, under --auto) 0 to 1, -10 to -12, and 0.35 to
// 0.42 (kinds: shine_*, animal against lone, normal_*, scarf).
inline constexpr double kShineRingShare = 0.4;
// ... and it holds the middle of the area, where the user framed the pupil: at most this share of
// the middle's 3 by 3 pixels lies outside it and its catch-lights. A coloured patch of an iris
// beside a normal dark pupil (an amber ring round the pupil of a hazel eye) leaves the middle to
// that pupil. The shines that pass here on seeds 1 and 2 (27 of shine_*, shine_party and animal)
// leave none of the middle outside; such a patch leaves all of it.
inline constexpr double kShineDimMiddleOutside = 0.5;
// ... and, turned, it is at least this red (mean redness): the flash's light comes back strongly
// coloured however dim it is beside its iris. On seeds 1 and 2 such shines read 123 to 187, while a
// patch of a blue or violet iris beside a dark pupil, turned to red, read 48 to 64 and was painted
// black (clothing_03 of seed 2, normal_violet_00, normal_violet_03).
inline constexpr double kShineDimRedness = 90.0;
// The normal eyes and stripes that pass the other checks read -12 to 11; from -20 to -35 no case
// but animal_03 changes on seeds 1 and 2.
inline constexpr int kShineDimGlow = -35;
inline constexpr double kShineMaxArea = 0.3;
// ... and at least kShineDimMinArea, as a careful rectangle of 3.3 pupil diameters gives: a tinted
// part of a normal pupil is smaller.
inline constexpr double kShineDimMinArea = 0.07;
// 8-bit luma (median): and it is lit at least this brightly, twice a natural pupil's level: such
// shines read 111 and more on seed 1, the stripes 44, the dark pupil of a normal eye less.
inline constexpr int kShineLit = 70;

// A red region filling at most kRingGlowMaxArea of the area, whose ring (what should be its iris)
// has a median luma of at least kRingGlowLuma and is coloured by at least kRingGlowChroma (8-bit,
// highest less lowest channel) in a hue that is neither red nor orange, is a catch-light, pink from
// a red pupil's light, on an eye-shine: the red pass leaves it to the shine's. A careful
// rectangle's pupil fills 0.07 of it or more (kinds: small, glint_cover), a catch-light of a third
// of the pupil's diameter about 0.01; a light iris is duller than a shine.
inline constexpr double kRingGlowMaxArea = 0.035;
inline constexpr int kRingGlowLuma = 110;
inline constexpr int kRingGlowChroma = 100;
// Its green at least this share of its red is yellow, not orange (an amber iris has 0.7 or less).
inline constexpr double kRingGlowYellow = 0.85;

// Redness: a white eye-shine, found by its brightness alone, is less red than this (mean): its
// hint of a tint reads at most 25 on seed 1, while a catch-light that covers a red pupil, tinted
// pink by it, reads 50 and more and stays (kinds: shine_white, glint_cover). So is a shine found
// by its brightness in a turned area, as the photograph has it (kind: glint_cover, whose
// catch-light lost all its light, against shine_green).
inline constexpr int kWhiteShineRedness = 40;
// 8-bit luma: and what lies beyond its blurred edge (median) is at least this bright: the iris
// around a white eye-shine reads 53 and more on seed 1, the dark pupil around a catch-light of a
// normal eye 16 to 29 in the tests' eyes (kDarkLevel is a natural pupil's level; kinds:
// shine_white, animal against normal_*).
inline constexpr int kWhiteShineSurround = 45;
// ... and it fills at least this share of the area: a careful rectangle's pupil fills 0.07 of it
// or more, shine_white's shines 0.08 to 0.30 on seed 1; a catch-light on a normal pupil in the
// tests' tightest rectangle 0.045.
inline constexpr double kWhiteShineMinArea = 0.06;

}  // namespace CorrectionTuning
