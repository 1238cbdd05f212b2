#pragma once

#include <cstddef>
#include <cstdint>

// Every tuning value of the red-eye search, in the order of the stages that use them. Each one
// says its unit, the range its meaning allows and why it has the value it has. They were set on
// drawn faces (tests/unit/test_redeye_detect.cpp) and are judged by the quality benchmark
// (bench/redeye_quality/; the case kinds it measures are named in brackets). A changed value
// changes what the red-eye guard holds fixed: record the guard anew and review its diff.
//
// "Measured" gives what the quality benchmark showed with that one value changed (run.sh with
// seed 1, 8 cases of each kind); "flat" means no figure moved. The figures of the values before
// the eye model (DetectEye) were taken without it (recall 0.82, 0.13 false rectangles per case,
// most on red polka dots [clothing: 3.25]); with it the values as here give, on those first 26
// kinds, recall 0.98 and 0.00 false rectangles per case (seed 2: 0.98 and 0.01), and on all the
// kinds recall 0.80 and 0.02 (seed 2: 0.81 and 0.03; the eye-shine kinds were 0); with the glow
// pipeline 0.93 and 0.02 (seed 2: 0.91 and 0.03).
//
// Redness is on the 0..255 scale of the redness plane (RedEyeColour::SearchRedness, Colour.h). A radius is a
// candidate's or a blob's estimated pupil radius, in pixels of the plane it is looked at on.
namespace DetectTuning {

// A distance that grows with a radius: perRadius * radius + plus, in pixels.
struct Reach {
  double perRadius;
  double plus;
  constexpr double Of(double radius) const { return perRadius * radius + plus; }
};

// --- The redness plane

// Redness = excess * kRednessGain / (r + g + b + kRednessDarkFloor), clamped to 0..255
// (RedEyeColour::SearchRedness). With this gain a saturated pupil (205, 35, 45) reads 156 and a
// washed-out pink one (224, 152, 160) 41, above kMinCentreRedness; a much larger gain clamps
// bright pupils together at 255. The floor (added to the channel sum, which is 0..765) keeps the
// colour noise of dark shadows from looking red: without it a pixel of (6, 2, 2) would read 160,
// as red as a pupil; with it, 10.
// Measured: a gain of 300 loses an orange pupil and a bead case's [orange, bead: recall 0.88]; 500
// frames brown eyes [normal_brown: 0.50 false rectangles per case]. A floor of 100 frames brown
// eyes too [normal_brown: 0.50]; 200 frames fewer polka dots [clothing: 2.75].
constexpr int kRednessGain = 400;
constexpr int kRednessDarkFloor = 150;
// Of any green above blue, 1 / kOrangeDivisor is taken off the excess: orange (skin, tungsten
// light, hair) is not red-eye, an orange pupil is [orange]. 1 would take off all of it, and
// orange pupils with it; a larger divisor lets skin and hair read redder.
// Measured: 1 loses orange pupils [orange: recall 0.75] and finds the last pink one [pink: 1.00]; 4
// frames brown eyes [normal_brown: 0.75].
constexpr int kOrangeDivisor = 2;

// --- The search planes

// The search runs on a copy reduced by a power of two to at most this many pixels: a
// 24-megapixel photograph is searched at a quarter of its width, where the pupils of a group
// photograph at that resolution (radius 7 pixels and more) are still two pixels across. Pixels;
// the time of the whole search grows with it (BM_DetectRedEyes).
// Measured: flat from 1.5 to 6 megapixels (the cases are smaller than 3).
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
// A candidate's centre is at least this red (redness, 0..255; a washed-out pink pupil reads 41) ...
// Measured: flat from 20 to 36.
constexpr int kMinCentreRedness = 28;
// ... and this much redder than its ring (redness): lower, more skin reaches the close look,
// whose cap then leaves room for fewer pupils.
// Measured: flat from 10 to 18 (10 drops the bead cases' false rectangles).
constexpr int kMinResponse = 14;
// A centre of side s redder than its ring holds a disc of radius about this times s (the disc
// of the square's area has 0.56 s). Pupil radius per centre side, 0.5..0.7.
constexpr double kCandidateRadiusPerSide = 0.6;
// At most this many candidates of the whole search are looked at closely, the strongest first:
// the bound of the close look's work, whatever the picture.
// Measured: 120 halves the false rectangles on polka dots [clothing: 1.25] at the same recall; 500
// is about flat. The cap is kept for larger photographs than the cases.
constexpr size_t kMaxCandidates = 250;

// A reduced copy blurs a pupil smaller than its pixels into one slightly red pixel. Such compact
// spots (at least kMinSpotRedness red, and kMinSpotContrast redder than every pixel of the ring
// kSpotRingDistance pixels out) are searched again at up to kMaxSpotRefinement times the
// resolution, in tiles of kSpotTile reduced pixels and kSpotMargin around them: the pupils of a
// group photograph, a few pixels across, are found without searching the whole image finely
// [small]. At most kMaxSpotTiles tiles (the clearest spots first) keep the time bounded, and
// their candidates have their own cap so that they never crowd out those of the whole search.
// Measured: flat for redness 10 to 20 and contrast 10 to 18; the cases are too small for the spot
// search, which test_redeye_detect's group photograph exercises.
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
// Measured: flat from 8 to 16.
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
// Measured: a fifth loses a pink pupil [pink: recall 0.75]; three fifths loses small and catch-lit
// pupils [small: 0.75, glint_on: 0.88] and frames a nostril.
constexpr int kGrowNumerator = 2;
constexpr int kGrowDenominator = 5;
// A blob of more than 1 / kMaxBlobShareDivisor of its window runs on (skin, lips, cloth).
// Measured: a quarter frames more polka dots [clothing: 4.25]; a ninth fewer [clothing: 1.50] at
// the same recall.
constexpr int kMaxBlobShareDivisor = 6;
// The blob's shape: its box at most kMaxAspect times as long as wide (a pupil seen from the side
// is an oval), filling at least kMinFill of its box, holes (catch-lights [glint_on]) at most
// kMaxHoleShare of it ...
// Measured: an aspect of 1.7 frames fewer polka dots [clothing: 3.00], 2.5 is flat; the fill and
// the holes are flat from 0.4 to 0.6.
constexpr double kMaxAspect = 2.0;
constexpr double kMinFill = 0.5;
constexpr double kMaxHoleShare = 0.5;
// ... and a radius, image pixels, of at least this: a red dot smaller than that is noise or a
// pattern [small has 2.5 and more].
// Measured: flat from 1.5 to 2.5.
constexpr double kMinPupilRadius = 2.0;
// Red-eye comes from a flash, which lights the face: kFaceRadii blob radii away (lids, brow,
// cheek) the median brightness (0..255) of kFaceSamples points on a circle is at least
// kMinFaceLuma, when at least kMinFaceSamples of them lie in the picture. A red lamp in a night
// sky has a dark ring; 40 is far below lit skin (the drawn faces' skin reads about 190).
// Measured: flat for 6 to 10 radii; a brightness of 20 is flat, 60 loses small and orange pupils
// [small: recall 0.75, orange: 0.88].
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
// Measured: flat from 0.15 to 0.35.
constexpr double kMaxRingRedShare = 0.25;
// The blob's contrast is its mean redness less these quantiles of the ring and of the wider
// neighbourhood: nearly all of what is around it, so that a few red pixels (a lid's rim) do not
// hide a pupil and a red area with a few pale pixels does not pass.
// Measured: the ring's quantile moves only the polka dots [clothing: 3.00 at 0.8, 2.75 at 0.95];
// the neighbourhood's at 0.9 frames more of them [clothing: 3.75], at 0.98 fewer [clothing: 1.25]
// at the same recall.
constexpr double kRingQuantile = 0.9;
constexpr double kNeighbourhoodQuantile = 0.95;
// A round blob: box at most this long for its width, filling at least this of its box (a disc
// fills 0.785). Roundness lets twins pair more easily and a close-up stand alone.
// Measured: flat from 1.2 to 1.6 and from 0.5 to 0.7 (1.6 frames magenta shading once).
constexpr double kRoundAspect = 1.4;
constexpr double kRoundFill = 0.6;
// The brightness of the wider neighbourhood a close-up is compared with: its median.
constexpr double kFarLumaQuantile = 0.5;


// --- The eye around a pupil (DetectEye, and the pairs and lone pupils that use it)

// The eye is read on kEyeRays rays from the pupil's centre (every 15 degrees, so that a face at
// any angle has rays along its eyes' long axis), in boxes of a third of the pupil's radius.
constexpr int kEyeRays = 24;
// The iris ring: kIrisFrom.Of(r) + t * r for each t of kIrisAt, r the pupil's radius. The drawn
// irises are 1.6 to 2.5 pupil radii [every kind]; the ring stays inside the narrowest, past the
// pupil's blurred edge.
constexpr Reach kIrisFrom{1.0, 0.8};
constexpr double kIrisAt[] = {0.2, 0.45};
// Each ray runs from kScleraFrom to kScleraTo pupil radii (plus kScleraPlus pixels) in steps of
// kScleraStep: past the widest iris, short of the next eye or a bead beside it [bead: a reach of
// 6.5 radii took the real eye's white for a bead's]. The white of the eye starts where the ray turns
// white (at least kMinScleraLuma, chroma at most kMaxScleraChroma per cent of the brightest
// channel and kScleraBelowSkinChroma below the skin's, read kSkinRadii radii out) and at least
// kScleraOverIris brighter than the darkest of what it crossed (the iris). The skin rule keeps
// very light skin from reading as white all round the eye [rot270, single: 3 pupils found once it
// was added, seed 1].
constexpr double kScleraFrom = 1.2;
constexpr double kScleraTo = 4.0;
constexpr double kScleraStep = 0.2;
constexpr double kScleraPlus = 1.0;
constexpr int kMinScleraLuma = 70;
constexpr int kMaxScleraChroma = 20;
constexpr double kSkinRadii = 8.0;
constexpr int kScleraBelowSkinChroma = 6;
constexpr int kScleraOverIris = 20;
// The eye's long axis: opposite pairs of white rays within kAxisSpread rays of it (45 degrees).
constexpr int kAxisSpread = 3;
// The iris ends where a ray's colour, past it, departs by kMinEyeEdge (the sum of the three
// channels' differences, 0..765) from the iris ring's on that ray.
// Measured: 60 loses an orange pair [orange: 0.62, seed 2]; 40 frames an earring pair and
// shading [earring: 0.25, no_face: 0.25, seed 2].
constexpr int kMinEyeEdge = 50;
// An eye whose opening lies along a line (IsEyeAlong: a shine pair one above the other or on a
// slant, the opening of a lone eye): kMinAxisPairs opposite pairs of white rays within
// kMaxAxisTurn rays (30 degrees) of the line, and the white at least kMinIrisDepth brighter than
// the iris. Measured (seed 1), when red pairs one above the other asked it of one of their eyes:
// rot90 1.00, rot270 0.88, rot_odd 1.00 (before: 0, 0, 0.50), no false rectangle; a depth of 25
// lost a hazel pair [rot90: 0.94]. Red pairs no longer ask it (PairOf): under warm room light the
// white of the eye reads as yellow as the light, and a narrowed pupil's large iris reaches past
// the rays [warm_turned: 0.25 and 0.25 with it, 1.00 and 1.00 without; cheek_turned 0.56 and 0.53
// before, 1.00 and 1.00 with the matching of Match, seeds 1 and 2].
constexpr int kMinAxisPairs = 2;
constexpr double kMaxAxisTurn = 2;
constexpr int kMinIrisDepth = 15;
// Every paired or lone pupil sits in an iris: the ring's median redness at most kMaxIrisRedShare
// of the pupil's mean (the red pupils' irises read at most 0.58 of it in seeds 1 and 2, patches
// of magenta light 0.59 and more), and its median brightness at most kMaxIrisLuma (the red
// pupils' irises at most 166, a glowing pupil's halo lifts it to 209 [the guard's face.glow]; a
// red print on a white shirt reads 237). Measured: with them,
// photo-like pictures of smooth colour shading get no rectangle (the guard's photo.plain), and
// recall is unchanged [shading: 1.00].
constexpr double kMaxIrisRedShare = 0.6;
constexpr int kMaxIrisLuma = 224;
// ... and the iris ends on at least kMinEdgeRays of the kEyeRays rays, or the white of the eye shows
// on both sides of it (kMinLoneAxisPairs: an iris as dark as the lids it touches ends only there;
// it recovers a small pair of seed 2 [small: 1.00] and a pupil of the shared cases). Measured (seeds 1 and 2,
// the later kinds included, with a kMinEyeEdge of 60): the red pupils' eyes end on 14 rays or more in 98 of 100 (median 24),
// red balls on a plain ground on 3 (median; 10.5 at the 90th percentile), earrings and nostrils on
// at most 12; with it the pictures without a face get 0.12 false rectangles per case instead of
// 1.75 [no_face], earrings 0 instead of 0.25 and 1.00 [earring], at the cost of one small pupil
// of seed 2 [small: 0.94].
constexpr int kMinEdgeRays = 12;
// A pair neither of whose eyes shows any white on opposite sides: each iris ring at most
// kMaxBareIrisLuma bright (lit skin around an eye's pink corner or a nostril reads 183 to 212; an
// iris under the flash 166 at most) and its redness at most kMaxBareIrisRedShare of the pupil's.
// Measured (seeds 1 and 2): a brightness of 160 to 205 is flat on every kind and keeps the corner
// and nostril pairs out [corner_nostril: 0.25 false rectangles per case on seed 2 without it, 0
// with it], 140 loses an animal pupil [animal: 0.56, seed 1], 215 lets them through. The redness
// share was prompted by a public photograph (an eye's corner in shadow paired with a nostril,
// rings 0.44 and 0.6 as red as the spots), which no kind reproduces yet: 0.5 is flat on every kind,
// 0.4 costs recall [warm_turned: 0.88, seed 1; shading: 0.75, seed 2].
constexpr int kMaxBareIrisLuma = 185;
constexpr double kMaxBareIrisRedShare = 0.5;
// A pupil alone (its partner normal, corrected or out of the picture) is kept in its eye: round,
// at least kMinLoneContrast, at least kMinLoneAxisPairs opposite pairs of white about one axis,
// at most kMaxOffAxis white rays off it (an eye's opening is a slit; white all round is cloth or
// pale skin), and an iris kMinLoneIrisDepth darker than the white. Measured: single 0.88 (seed 1) and
// 1.00 (seed 2), from 0, no false rectangle on any kind.
// The iris of an eye alone is at least kMinLoneIrisDepth darker than its white, where one of a
// pair, confirmed by its partner, may be shaded nearly to its white's level (kMinIrisDepth).
// Measured (seeds 1 and 2, 24 cases of each kind): the red pupils kept alone are 40 or more below
// their white (95 in the median), a patch of magenta light between pale ground 17 [no_face].
constexpr int kMinLoneIrisDepth = 30;
constexpr double kMinLoneContrast = 50;
constexpr int kMinLoneAxisPairs = 3;
constexpr int kMaxOffAxis = 2;
// Repeated patterns: kMinPatternDiscs or more discs alike in radius and redness (within
// kMaxPatternRatio), each closer than kMinPairDistance radii to the next, pair with nothing.
// Measured: polka dots [clothing: 3.25 -> 0.25 false rectangles per case, seed 1], recall
// unchanged.
constexpr double kMaxPatternRatio = 1.25;
constexpr size_t kMinPatternDiscs = 3;

// --- Pupils beside a larger one

// A red spot kBesideMinRadiusRatio to kBesideMaxRadiusRatio times smaller than a clearer red
// pupil and closer to it than kMinPairDistance of its radii is the same eye's pink inner corner
// or a lid lit red, not a pupil of another eye.
// Measured: 1.2 loses a bead case's pupils [bead: recall 0.75]; 2.0 is flat.
constexpr double kBesideMinRadiusRatio = 1.5;
constexpr double kBesideMaxRadiusRatio = 4;

// --- Pairs

// A pair of red pupils: both at least kMinPairContrast redder than their surroundings, one of
// them at least kMinPairStrongerContrast (the two eyes of a face catch the flash differently) ...
// Measured: the pair's minimum is flat at 12, and at 24 loses an orange pupil [orange: recall
// 0.88]; the stronger one's is flat from 24 to 36.
constexpr double kMinPairContrast = 18;
constexpr double kMinPairStrongerContrast = 30;
// ... radii and mean rednesses within these ratios, ...
// Measured: the size ratio is flat from 2 to 3; a redness ratio of 2 loses pupils [nostril: recall
// 0.75], 4 is flat.
constexpr double kMaxPairSizeRatio = 2.5;
constexpr double kMaxPairRednessRatio = 3.0;
// ... centres this many pupil radii apart (eyes are about 2.5 iris diameters apart; a dilated
// pupil is a third to a half of the iris).
// Measured: 6 radii frames nostrils [nostril: 2.00 false per case]; 10 is flat; an upper bound of
// 30 or 50 moves only the polka dots [clothing: 3.00].
constexpr double kMinPairDistance = 8;
constexpr double kMaxPairDistance = 40;
// Twins, both round with radii and mean rednesses within this ratio, need only the pair's
// minimum contrast: pale pink and washed-out pupils never stand out more [pink].
// Measured: flat from 1.1 to 1.4.
constexpr double kMaxTwinRatio = 1.25;

// --- Eye-shine of any colour (the glow planes: GlowOf, DetectPlanes.h)

// An eye-shine pupil glows far brighter than its iris in any hue, or white, but the white of the
// eye and lit skin are as bright, so the red pipeline's contrast against the wider
// neighbourhood says nothing: a glow is held against its iris only, and told from a catch-light
// by how close round it the iris ends. Measured with the values as here (seeds 1 and 2, 8 cases
// of each kind): shine_green 1.00 and 0.75, shine_yellow 1.00 and 0.88, shine_cyan 1.00 and
// 0.88, shine_white 0.88 and 0.75, animal 0.62 and 0.44 (from 0, 0, 0, 0, 0.38 and 0.31), and no
// false rectangle on any kind that the red search alone did not give.
//
// A glow candidate's centre is at least kMinCentreGlow (glow, 0..255; the dimmest drawn shine,
// a value of 0.62, reads about 110) and kMinGlowResponse brighter than its ring. Measured: flat
// for 50 to 90; a response of 20 is flat, 40 loses pupils [shine_white: 0.75, animal: 0.50]. At
// most kMaxGlowCandidates are looked at closely, the strongest first: the bound of the glow's
// work, and what keeps the search within the time of decoding the picture (BM_DetectRedEyes,
// 24 megapixels: 150 candidates took 1.2 times BM_DecodeOnly before the glow's close look
// stopped reading the wider neighbourhood; 100 take 0.88 times). Measured: flat from 60 to 150
// on the benchmark, whose pictures are small.
constexpr int kMinCentreGlow = 70;
constexpr int kMinGlowResponse = 30;
constexpr size_t kMaxGlowCandidates = 100;
// A glow grows against a low quantile (kGlowBackgroundQuantile) of the ring from
// kGlowBackgroundFrom to kBackgroundTo radii: the iris, darker than the white of the eye, the
// lids and the skin around it, which the red pipeline's median would take instead. The peak it
// grows towards is the median of the candidate's disc, not its brightest pixel: a catch-light on
// a glowing pupil is brighter still.
constexpr Reach kGlowBackgroundFrom{1.2, 1};
constexpr double kGlowBackgroundQuantile = 0.2;
// ... and takes in what is at least kGlowGrowNumerator / kGlowGrowDenominator of the way from
// there up to the peak: higher than the red's two fifths, since where a lid covers the iris the
// skin beyond it is nearly as bright as a dim glow and the blob would run on into it.
// Measured: a half loses a quarter of the shine pupils of seed 2 [shine_green: 0.75 -> 1.00 at
// three fifths]; three fifths and seven tenths find as many, seven tenths more animals [animal:
// 0.62 against 0.50, seed 1].
constexpr int kGlowGrowNumerator = 7;
constexpr int kGlowGrowDenominator = 10;
// A shine pupil is at least kMinShineOverIris above its iris ring (IrisLook's ring, just outside
// the pupil), in glow or in brightness (white shows in brightness, a colour in glow); the drawn
// shine pupils are 55 to 160 above theirs, the dimmer ones of shine_party (a green pupil in a
// green iris) 34 to 37. Measured (seeds 1 and 2): 20 to 35 find those [shine_party: 0.62 -> 0.75
// seed 1; shine_green: 0.75 -> 0.88 seed 2] with no false rectangle on any kind; 40 loses them,
// 60 loses a white pupil in a light iris [shine_white: 0.75].
constexpr double kMinShineOverIris = 30;
// Its iris ends (the colour changes by kMinEyeEdge) on at least kMinShineEdgeRays of the rays and,
// in the median, at most kMaxShineIrisEnd of its radii out: a glow fills its pupil, and the
// drawn irises are 1.6 to 2.5 pupil radii, where the shine pupils' irises end at 1.3 to 2.2 radii
// (seed 1). A catch-light is a fifth of its pupil or less, so its dark disc and then the iris
// reach 2.8 radii and more; a stripe of a scarf ends unevenly (13 to 20 rays).
// Measured: an end at 2.2 radii loses pupils [shine_cyan: 0.75, shine_green, shine_yellow,
// shine_white: 0.88 and 0.75]; at 3.2 it is flat, but the catch-lights of normal eyes (2.8 to 3.2
// radii, seed 1) then pass alone and only the pairing keeps them out. 20 rays were measured to
// lose a cyan and a yellow pupil before the grow share was raised, and are flat now; 12 rays
// framed scarf stripes [scarf: 1.25 false rectangles per case] until the pupil's own redness
// (kMinCentreRedness below) left them out, and are flat since: kept as a second bound.
constexpr double kMaxShineIrisEnd = 2.6;
constexpr int kMinShineEdgeRays = 18;
// A glowing pupil is not much darker than its iris (brightness, 0..255): a saturated stripe on a
// pale ground glows more in colour but is darker [scarf: 0.25 false rectangles per case without
// it, measured before the redness bound; flat since]; the dimmest drawn green shine in a grey
// iris is 21 darker. A red middle (search redness at least kMinCentreRedness) is the red search's
// to judge, never a shine pupil: a red stripe, print or patch it left out is none.
constexpr double kMaxShineDarkerLuma = 40;
// The flash that makes a pupil glow lights its iris too: a shine's iris is at least this bright
// (0..255). A lamp or a patch of sky in a black fitting or among dark branches is a bright disc
// in a black ring. Measured: 30 is flat on every shine and animal kind (seeds 1 and 2), 50 costs
// shine recall (0.12 to 0.13 of each colour), 20 still lets the lamps of a turned night photograph
// through.
constexpr double kMinShineIrisLuma = 30;
// The two glows of a pair are within these ratios of glow and of radius: the two eyes of a face
// shine alike, and a glow holds its size better than a red pupil (whose pale rim the red blob may
// leave out, hence kMaxPairSizeRatio's 2.5); two catch-lights of one eye, one on the pupil and a
// smaller one on the iris, are further apart in size.
// Measured: a glow ratio of 1.3 loses a yellow pupil [shine_yellow: 0.88], 2 is flat; a size
// ratio of 1.5 is flat against 2.5 on seeds 1 and 2.
constexpr double kMaxShineGlowRatio = 1.5;
constexpr double kMaxShineSizeRatio = 1.5;

// --- Pupils alone, and the rectangles

// A pupil without a partner (a close-up of one eye or two, one of them not red, or the other out
// of the picture): at least this contrast, and this radius as a share of the shorter side of the
// picture [large]. Further away, a lone red disc is as likely a button, a print or a lamp [bead].
// Measured: a contrast of 40 frames magenta shading once [shading: 0.12], 60 is flat; the radius
// share is flat from 0.03 to 0.05.
constexpr double kMinSingleContrast = 50;
constexpr double kMinSingleRadiusShare = 0.04;
// Two close-up pupils pair from this many of their radii apart: two irises side by side (an
// animal's iris is 1.3 to 1.5 of its dilated pupil's radius) do not overlap.
constexpr double kMinCloseUpPairDistance = 4;
// A close-up pupil alone is kept in an eye whose white shows on at least this many of the
// kEyeRays rays (IsOpenEye). Measured (seeds 1 and 2, 24 cases of each kind): no close-up blob
// other than a red pupil reaches 20, though an open mouth with teeth, the ground beyond its face
// white too, reaches 19 [mouth_open]; the red pupils of the pictures of one wide-open eye in the
// unit guard's cases reach 24, and without this rule four of them (pupils in blue, grey and
// green irises, lit less than their iris) go unframed.
constexpr int kMinOpenEyeWhiteRays = 20;
// ... or in an iris, lit (IsLitInIris): at least kMinCloseUpLitShare of the iris ring's
// brightness, the iris ending within kMaxCloseUpIrisEnd radii. Measured (seeds 1 and 2, 24 cases
// of each kind, every blob that passes IsCloseUp without a partner or a clear eye): the red
// pupils at 0.46 and more of their iris's brightness, their irises ending at 1.2 to 2.0 radii (one
// at 2.2); open mouths ending at 2.2 radii and more, or at 1.2 to 2.0 radii but at 0.21 to 0.26 of
// the lips' brightness; patches of light and red in shadow ending at 2.2 to 3.9 radii
// [closeup_single, mouth_open, no_face, shadow_patch]. A share of 0.7 loses 5 of the 48 red
// pupils of closeup_single (0.83 against 0.92), an end of 2.5 frames open mouths.
constexpr double kMinCloseUpLitShare = 0.4;
constexpr double kMaxCloseUpIrisEnd = 2.1;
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
