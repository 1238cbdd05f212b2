// The red-eye search's stages one at a time, each held to its contract on values made by hand.
#include <gtest/gtest.h>

#include <QImage>
#include <algorithm>
#include <cmath>
#include <numbers>
#include <optional>
#include <vector>

#include "RedEyeFixtures.h"
#include "redeye/DetectCandidates.h"
#include "redeye/DetectPairs.h"
#include "redeye/DetectPlanes.h"
#include "redeye/DetectRefine.h"

using namespace RedEyeSearch;
using namespace redeyefixtures;

namespace {

// A round, clearly red pupil of radius `r` at (x, y), as the close look reports one.
// What the eye model reads around a pupil in an eye whose opening lies along ray `axis` (0: to
// the right, 6: down): a dark iris that ends on every ray, the white of the eye on the three
// rays either way about the axis and its opposite.
RedEyeSearch::EyeLook EyeOpening(int axis) {
  RedEyeSearch::EyeLook e;
  e.irisLuma = 80;
  e.irisRed = 5;
  e.scleraLuma = 200;
  e.rays = 24;
  e.edgeRays = 24;
  for (int d = -1; d <= 1; ++d)
    for (const int k : {axis + d, axis + d + 12}) e.white |= uint32_t{1} << ((k + 24) % 24);
  e.scleraRays = 6;
  e.opposite = 3;
  e.axis = axis % 12;
  e.axisPairs = 3;
  e.offAxis = 0;
  return e;
}

Blob Pupil(double x, double y, double r, double contrast = 60, double meanRed = 120) {
  Blob b;
  b.x = x;
  b.y = y;
  b.radius = r;
  b.diameter = 2 * r;
  b.contrast = contrast;
  b.meanRed = meanRed;
  b.luma = 60;
  b.farLuma = 180;
  b.round = true;
  b.eye = EyeOpening(0);
  return b;
}


TEST(RedEyeSearchPlanes, ALargePictureIsReducedAndHalvedWhileAPupilFits) {
  QImage image(6000, 4000, QImage::Format_ARGB32);
  image.fill(QColor(110, 110, 110));
  const SearchPlanes planes = MakeSearchPlanes(image);
  EXPECT_EQ(planes.base, 4);  // 1500 x 1000: the first reduction within 3 megapixels
  ASSERT_GE(planes.levels.size(), 2u);
  EXPECT_EQ(planes.levels[0].w, 1500);
  EXPECT_EQ(planes.levels[0].h, 1000);
  for (size_t i = 1; i < planes.levels.size(); ++i) {
    EXPECT_EQ(planes.levels[i].scale, 2 * planes.levels[i - 1].scale);
    EXPECT_EQ(planes.levels[i].w, planes.levels[i - 1].w / 2);
  }
  // Grey is not red at all.
  for (const Plane& p : planes.levels)
    EXPECT_TRUE(std::all_of(p.v.begin(), p.v.end(), [](uint8_t v) { return v == 0; }));
}

TEST(RedEyeSearchPlanes, RedIsRedderThanSkinAndOrange) {
  auto redness = [](QColor c) {
    QImage image(4, 4, QImage::Format_ARGB32);
    image.fill(c);
    return RednessPlane(image, 1, 0, 0, 4, 4).At(1, 1);
  };
  const int pupil = redness(QColor(205, 35, 45));
  EXPECT_GT(pupil, redness(QColor(235, 120, 80)));                           // an orange pupil: less
  EXPECT_GT(redness(QColor(235, 120, 80)), redness(QColor(226, 182, 152)));  // than skin, more
  EXPECT_EQ(redness(QColor(70, 70, 72)), 0);
  EXPECT_EQ(redness(QColor(40, 60, 200)), 0);
  // A dim maroon pupil counts about as well as a bright one.
  EXPECT_GT(redness(QColor(110, 20, 25)), pupil / 2);
}

TEST(RedEyeSearchCandidates, ARedDiscOnSkinIsTheStrongestCandidate) {
  QImage image = MakeSkin(200, 120, QColor(225, 185, 160));
  FillEllipse(image, 70, 60, 5, 5, QColor(205, 35, 45));
  const std::vector<Candidate> found = FindCandidates(image, MakeSearchPlanes(image));
  ASSERT_FALSE(found.empty());
  EXPECT_NEAR(found[0].x, 70, 3);
  EXPECT_NEAR(found[0].y, 60, 3);
  for (size_t i = 1; i < found.size(); ++i) EXPECT_FALSE(Stronger(found[i], found[i - 1]));

  // The close look finds the disc itself: its size, and far redder than the skin around it.
  const SearchPlanes planes = MakeSearchPlanes(image);
  const std::optional<Blob> blob = Refine(image, planes.levels, found[0]);
  ASSERT_TRUE(blob.has_value());
  EXPECT_NEAR(blob->x, 70, 1.0);
  EXPECT_NEAR(blob->y, 60, 1.0);
  EXPECT_NEAR(blob->radius, 5.0, 1.0);
  EXPECT_TRUE(blob->round);
  EXPECT_GT(blob->contrast, 50);
}

TEST(RedEyeSearchCandidates, AWholeRedAreaGivesNoBlob) {
  QImage image = MakeSkin(200, 120, QColor(225, 185, 160));
  FillEllipse(image, 100, 60, 70, 40, QColor(205, 35, 45));  // a red shirt, far larger than a pupil
  const SearchPlanes planes = MakeSearchPlanes(image);
  EXPECT_TRUE(LookClosely(image, planes.levels, FindCandidates(image, planes)).empty());
}

TEST(RedEyeSearchCandidates, ACatchLightInsideTheBlobIsFilledAsPartOfIt) {
  QImage solid = MakeSkin(200, 120, QColor(225, 185, 160));
  FillEllipse(solid, 70, 60, 8, 8, QColor(205, 35, 45));
  QImage lit = solid.copy();
  FillEllipse(lit, 70, 60, 2, 2, QColor(250, 250, 250));
  Candidate c;
  c.x = 70.5;
  c.y = 60.5;
  c.radius = 8;
  c.response = 100;
  const std::optional<Blob> plain = Refine(solid, MakeSearchPlanes(solid).levels, c);
  const std::optional<Blob> withLight = Refine(lit, MakeSearchPlanes(lit).levels, c);
  ASSERT_TRUE(plain.has_value());
  ASSERT_TRUE(withLight.has_value());
  // The hole counts as blob: the same filled disc, the same centre and size.
  EXPECT_DOUBLE_EQ(withLight->radius, plain->radius);
  EXPECT_DOUBLE_EQ(withLight->x, plain->x);
  EXPECT_DOUBLE_EQ(withLight->y, plain->y);
  EXPECT_NEAR(plain->radius, 8.0, 1.0);
  // Its own pixels are not: only the catch-light's blended rim, red enough to join the blob, adds
  // to the blob's brightness (its white middle, counted, would add some 18).
  EXPECT_NEAR(withLight->luma, plain->luma, 5.0);
}

TEST(RedEyeSearchPairs, TheSamePupilIsKeptOnceAsItsClearestBlob) {
  const std::vector<Blob> kept =
      KeepClearest({Pupil(100, 50, 5, 40), Pupil(101, 51, 4, 70), Pupil(200, 50, 5, 30)});
  ASSERT_EQ(kept.size(), 2u);
  EXPECT_EQ(kept[0].contrast, 70);
  EXPECT_EQ(kept[1].x, 200);
}

TEST(RedEyeSearchPairs, ASpotBesideALargerClearerPupilIsLeftOut) {
  const std::vector<Blob> apart = DropBeside({Pupil(100, 50, 8, 70), Pupil(130, 52, 3, 40)});
  ASSERT_EQ(apart.size(), 1u);
  EXPECT_EQ(apart[0].x, 100);
  // As large, or as far as another eye: kept.
  EXPECT_EQ(DropBeside({Pupil(100, 50, 8, 70), Pupil(130, 52, 7, 40)}).size(), 2u);
  EXPECT_EQ(DropBeside({Pupil(100, 50, 8, 70), Pupil(200, 52, 3, 40)}).size(), 2u);
}

TEST(RedEyeSearchPairs, EyesPairSideBySideAtTheDistanceOfTwoEyes) {
  EXPECT_EQ(PairUp({Pupil(100, 50, 5), Pupil(170, 55, 5)}), (std::vector<int>{1, 0}));
  // One above the other (a face turned by 90 degrees): a pair by the same rule, the most alike
  // partner first, whether or not the eyes show their white along the line between them.
  Blob upper = Pupil(100, 50, 5), lower = Pupil(105, 120, 5);
  const Blob beside = Pupil(170, 52, 5.6);  // side by side, but less alike than `lower`
  EXPECT_EQ(PairUp({upper, lower}), (std::vector<int>{1, 0}));
  EXPECT_EQ(PairUp({upper, lower, beside}), (std::vector<int>{1, 0, -1}));
  upper.eye = lower.eye = EyeOpening(6);
  EXPECT_EQ(PairUp({upper, lower, beside}), (std::vector<int>{1, 0, -1}));
  upper.eye.white = lower.eye.white = 0;
  upper.eye.opposite = lower.eye.opposite = upper.eye.axisPairs = lower.eye.axisPairs = 0;
  EXPECT_EQ(PairUp({upper, lower}), (std::vector<int>{1, 0}));
  // ... but with no white to show, a ring of lit skin (an eye's pink corner, a nostril) or of
  // reddish skin is no iris: no pair.
  for (auto bare : {+[](Blob& b) { b.eye.irisLuma = 200; }, +[](Blob& b) { b.eye.irisRed = 70; }}) {
    Blob spot = lower;
    bare(spot);
    EXPECT_EQ(PairUp({upper, spot}), (std::vector<int>{-1, -1}));
    spot.eye.opposite = 1;  // some white on opposite sides: an eye after all
    EXPECT_EQ(PairUp({upper, spot}), (std::vector<int>{1, 0}));
  }
  // An iris that is red (a patch of light), white (a print on a white shirt) or that never ends (a
  // red ball on a smooth ground): no pair.
  for (auto spoil : {+[](Blob& b) { b.eye.irisRed = 100; }, +[](Blob& b) { b.eye.irisLuma = 237; },
                     +[](Blob& b) { b.eye.edgeRays = 3, b.eye.axisPairs = 1; }}) {
    Blob left = Pupil(100, 50, 5), right = Pupil(170, 55, 5);
    spoil(right);
    EXPECT_EQ(PairUp({left, right}), (std::vector<int>{-1, -1}));
  }
  // Too close, too far, too unlike in size: no pair.
  EXPECT_EQ(PairUp({Pupil(100, 50, 5), Pupil(130, 50, 5)}), (std::vector<int>{-1, -1}));
  EXPECT_EQ(PairUp({Pupil(100, 50, 5), Pupil(320, 50, 5)}), (std::vector<int>{-1, -1}));
  EXPECT_EQ(PairUp({Pupil(100, 50, 3), Pupil(170, 50, 9)}), (std::vector<int>{-1, -1}));
  // Neither clearly red: no pair, unless they are round twins.
  Blob a = Pupil(100, 50, 5, 20), b = Pupil(170, 50, 5, 22);
  EXPECT_EQ(PairUp({a, b}), (std::vector<int>{1, 0}));
  a.round = false;
  EXPECT_EQ(PairUp({a, b}), (std::vector<int>{-1, -1}));
  // Three in a row: the two most alike pair, the third stays alone.
  EXPECT_EQ(PairUp({Pupil(100, 50, 5, 60, 120), Pupil(170, 50, 5, 60, 118), Pupil(240, 50, 5, 60, 60)}),
            (std::vector<int>{1, 0, -1}));
}

// The line between two eyes is the face's own frame: the same blobs turned by any angle about a
// point pair the same way, a lookalike among them included.
TEST(RedEyeSearchPairs, PairsAreTheSameAtAnyAngle) {
  // Two eyes with no white to show (small, shaded or an animal's), a third disc less alike.
  std::vector<Blob> blobs = {Pupil(100, 100, 5), Pupil(170, 104, 5.2), Pupil(150, 190, 6.5)};
  for (Blob& b : blobs) b.eye.white = 0, b.eye.opposite = b.eye.axisPairs = 0;
  for (const double degrees : {0.0, 20.0, 45.0, 70.0, 90.0, 135.0, 180.0, 225.0, 270.0, 315.0}) {
    const double a = degrees * std::numbers::pi / 180, c = std::cos(a), s = std::sin(a);
    std::vector<Blob> turned = blobs;
    for (Blob& b : turned) {
      const double x = b.x - 150, y = b.y - 150;
      b.x = 300 + c * x - s * y;
      b.y = 300 + s * x + c * y;
    }
    EXPECT_EQ(PairUp(turned), (std::vector<int>{1, 0, -1})) << degrees;
  }
}

// Two faces cheek to cheek in a turned photograph: four eyes in a column, the nearer eyes of the
// two faces the most alike. Taking that pair would leave each face's other eye alone; both faces'
// pairs are made instead.
TEST(RedEyeSearchPairs, CheekToCheekEachFaceKeepsItsPair) {
  const std::vector<Blob> column = {Pupil(200, 100, 3), Pupil(204, 170, 3.6), Pupil(206, 240, 3.63),
                                    Pupil(203, 310, 4.2)};
  EXPECT_EQ(PairUp(column), (std::vector<int>{1, 0, 3, 2}));
}

// A pair of two clear eyes (white on both sides of a slit, an iris darker than it) is made before a
// more alike pair of an eye and a red dot that shows no eye (a garment's print at the distance of
// two eyes), whichever way they lie.
TEST(RedEyeSearchPairs, TwoClearEyesPairBeforeAnEyeAndALookalike) {
  Blob dot = Pupil(175, 200, 5.05);
  dot.eye.white = 0, dot.eye.opposite = dot.eye.axisPairs = 0;
  EXPECT_FALSE(IsLoneEye(dot));
  EXPECT_EQ(PairUp({Pupil(100, 50, 5.6), Pupil(170, 50, 5), dot}), (std::vector<int>{1, 0, -1}));
}

TEST(RedEyeSearchPairs, RectanglesFramePairsAndCloseUpsTopToBottom) {
  const std::vector<Blob> blobs = {Pupil(170, 80, 5), Pupil(100, 80, 5), Pupil(60, 20, 5)};
  std::vector<Blob> withLone = blobs;
  withLone[2].eye.axisPairs = 1;  // its white does not show on both sides: no clear eye alone
  const std::vector<EyeRect> rects = Proposals(withLone, {1, 0, -1}, 300, 200);
  ASSERT_EQ(rects.size(), 2u);  // the lone small pupil is no close-up
  EXPECT_EQ(rects[0], (EyeRect{85, 65, 30, 30}));
  EXPECT_EQ(rects[1], (EyeRect{155, 65, 30, 30}));

  // Large in the frame, round, clear and no brighter than around it: a close-up.
  Blob big = Pupil(150, 100, 20, 80);
  EXPECT_TRUE(IsCloseUp(big, 300, 200));
  big.luma = 250;  // a red lamp
  EXPECT_FALSE(IsCloseUp(big, 300, 200));
  big.luma = 60;
  big.contrast = 30;
  EXPECT_FALSE(IsCloseUp(big, 300, 200));
}

// A close-up alone, with no white of an eye around it, is as often an open mouth or a patch of
// red light: the whole picture's search frames it only where its eye shows (a slit with white on
// both sides, or white all round the iris) or with a partner; a search where the user pointed at
// it frames it alone.
TEST(RedEyeSearchPairs, ACloseUpAloneNeedsItsEyeOrAPartner) {
  Blob big = Pupil(150, 100, 20, 80);
  big.eye.white = 0;
  big.eye.scleraRays = big.eye.opposite = big.eye.axisPairs = 0;
  big.eye.irisEnd = 1.8;
  big.luma = 30;  // a dark cavity in a ring far brighter: lips and teeth round an open mouth
  const std::vector<EyeRect> framed = {{90, 40, 120, 120}};
  EXPECT_TRUE(Proposals({big}, {-1}, 300, 200).empty());
  EXPECT_EQ(Proposals({big}, {-1}, 300, 200, /*pointed=*/true), framed);
  Blob lit = big;  // lit by the flash about as bright as the iris that closes round it
  lit.luma = 70;
  EXPECT_EQ(Proposals({lit}, {-1}, 300, 200), framed);
  lit.eye.irisEnd = 3;  // the ring runs on past any iris: lips, a patch of light
  EXPECT_TRUE(Proposals({lit}, {-1}, 300, 200).empty());
  Blob open = big;  // the white of the eye on every ray but the lids'
  open.eye.scleraRays = 22;
  EXPECT_EQ(Proposals({open}, {-1}, 300, 200), framed);
  open.eye.scleraLuma = open.eye.irisLuma + 5;  // no iris darker than that white
  EXPECT_TRUE(Proposals({open}, {-1}, 300, 200).empty());
  Blob slit = Pupil(150, 100, 20, 80);  // white on both sides of a slit
  EXPECT_EQ(Proposals({slit}, {-1}, 300, 200), framed);

  // Two close-ups of an animal's face: their large pupils are closer in their own radii than a
  // person's eyes can be, so PairUp leaves them; as close-ups they pair, beside a clearly red
  // partner, round or not.
  Blob left = big, right = big;
  left.x = 60;
  right.x = 180;  // 6 radii apart
  right.round = false;
  const std::vector<Blob> two = {left, right};
  EXPECT_EQ(PairUp(two), (std::vector<int>{-1, -1}));
  const std::vector<int> paired = PairCloseUps(two, PairUp(two), 300, 200);
  EXPECT_EQ(paired, (std::vector<int>{1, 0}));
  EXPECT_EQ(Proposals(two, paired, 300, 200).size(), 2u);
  right.contrast = 40;  // a dim red patch beside it: no partner for a close-up
  EXPECT_EQ(PairCloseUps({left, right}, {-1, -1}, 300, 200), (std::vector<int>{-1, -1}));
  right.contrast = 80;
  right.x = 90;  // closer than two irises side by side
  EXPECT_EQ(PairCloseUps({left, right}, {-1, -1}, 300, 200), (std::vector<int>{-1, -1}));
}

// A pupil alone is kept when its eye is clear: white on both sides of a slit-like opening, an
// iris darker than that white.
TEST(RedEyeSearchPairs, ALonePupilIsKeptInAClearEye) {
  const Blob lone = Pupil(60, 20, 5);
  EXPECT_TRUE(IsLoneEye(lone));
  EXPECT_EQ(Proposals({lone}, {-1}, 300, 200), (std::vector<EyeRect>{{45, 5, 30, 30}}));
  Blob b = lone;
  b.eye.offAxis = 8;  // white all round: cloth or pale skin, no opening
  EXPECT_FALSE(IsLoneEye(b));
  b = lone;
  b.eye.scleraLuma = b.eye.irisLuma + 5;  // no iris darker than the white
  EXPECT_FALSE(IsLoneEye(b));
  b.eye.scleraLuma = b.eye.irisLuma + 20;  // enough for one of a pair, not for an eye alone
  EXPECT_FALSE(IsLoneEye(b));
  EXPECT_TRUE(IsEyeAlong(b.eye, 0));
  b = lone;
  b.contrast = 30;
  EXPECT_FALSE(IsLoneEye(b));
  b = lone;
  b.round = false;
  EXPECT_FALSE(IsLoneEye(b));
}

// Polka dots: each dot has alike dots closer than two eyes can be, so none pairs; two eyes have
// no such neighbours, nor has a dot of another size beside them.
TEST(RedEyeSearchPairs, RepeatedDotsAreAPatternAndPairWithNothing) {
  std::vector<Blob> blobs = {Pupil(100, 50, 5), Pupil(170, 50, 5)};
  for (int k = 0; k < 6; ++k) blobs.push_back(Pupil(40 + 20 * k, 150, 5));
  blobs.push_back(Pupil(120, 70, 12));
  const std::vector<Blob> marked = MarkPatterns(blobs);
  EXPECT_FALSE(marked[0].pattern);
  EXPECT_FALSE(marked[1].pattern);
  for (int k = 2; k < 8; ++k) EXPECT_TRUE(marked[k].pattern) << k;
  EXPECT_FALSE(marked[8].pattern);
  const std::vector<int> partners = PairUp(marked);
  EXPECT_EQ(partners[0], 1);
  for (int k = 2; k < 8; ++k) EXPECT_EQ(partners[k], -1) << k;
}

}  // namespace
