#include <gtest/gtest.h>

#include <QImage>
#include <vector>

#include "RedEyeFixtures.h"
#include "redeye/Correction.h"

using namespace redeyefixtures;
using namespace Correction;

namespace {

// A window over `image` for `area`, as the correction opens one.
struct Opened {
  Scratch scratch;
  Window window;
  Opened(const QImage& image, const EyeRect& area) {
    window.imageW = image.width();
    window.imageH = image.height();
    window.pixels = image.constBits();
    window.stride = image.bytesPerLine();
    window.scratch = &scratch;
    ok = OpenWindow(window, area);
  }
  bool ok = false;
};

// The red path up to the mapped pupil; nothing when a stage finds none.
std::optional<Pupil> RedPupil(Window& window, const EyeRect& area) {
  const Levels levels = FindLevels(window, area);
  if (!levels.Promising()) return std::nullopt;
  std::optional<Choice> choice = PickRegion(window, area, levels);
  if (!choice) return std::nullopt;
  RefineLevel(window, area, *choice);
  Pupil pupil = MergeFragments(window, *choice);
  if (!MapPupil(window, pupil)) return std::nullopt;
  return pupil;
}

// A red pupil of radius 10 at (40, 40) with a white catch-light, in a blue-grey iris, on skin.
QImage RedEyeWithCatchLight() {
  QImage image = MakeSkin(80, 80, QColor(225, 185, 165));
  DrawEye(image, Eye(40, 40, 10).Pupil(QColor(200, 40, 45)).Glint(QColor(255, 255, 255), 2.5));
  return image;
}

TEST(RedEyeStages, TheMappedPupilKnowsItsRedPartItsCatchLightAndItsRing) {
  const QImage image = RedEyeWithCatchLight();
  const EyeRect area{25, 25, 30, 30};
  Opened o(image, area);
  ASSERT_TRUE(o.ok);
  const std::optional<Pupil> pupil = RedPupil(o.window, area);
  ASSERT_TRUE(pupil.has_value());
  // Window coordinates of an image point.
  auto wx = [&](int x) { return x - o.window.win.x0; };
  auto wy = [&](int y) { return y - o.window.win.y0; };
  EXPECT_FALSE(pupil->bright);
  EXPECT_EQ(pupil->shineLabel, 0);
  // The catch-light (drawn a third of the radius up and left of the centre) is enclosed: a hole.
  EXPECT_EQ(pupil->FillAt(wx(37), wy(37)), FillClass::kHole);
  EXPECT_EQ(pupil->FillAt(wx(44), wy(44)), FillClass::kRed);
  EXPECT_EQ(pupil->FillAt(wx(40), wy(54)), FillClass::kOutside);  // the iris
  // The distance map is zero on the filled pupil and grows outwards, 3 per pixel.
  auto dist = [&](int x, int y) { return pupil->dist[static_cast<size_t>(pupil->Local(wx(x), wy(y)))]; };
  EXPECT_EQ(dist(37, 37), 0);
  EXPECT_EQ(dist(40, 40), 0);
  EXPECT_GT(dist(40, 55), dist(40, 53));
  EXPECT_EQ(dist(40, 55) - dist(40, 54), Regions::kChamferStep);
  // The region is about the drawn disc, less the catch-light.
  EXPECT_GT(pupil->region.count, 250);
  EXPECT_LT(pupil->region.count, 360);
  // It stands out from the ring around it, which is the iris.
  EXPECT_GT(pupil->redness, pupil->ringRedness + CorrectionTuning::kMinRingContrast);
}

TEST(RedEyeStages, AnExtensionThatDoesNotFitLeavesThePupilAsItWas) {
  const QImage image = RedEyeWithCatchLight();
  const EyeRect area{25, 25, 30, 30};
  Opened o(image, area);
  ASSERT_TRUE(o.ok);
  std::optional<Pupil> pupil = RedPupil(o.window, area);
  ASSERT_TRUE(pupil.has_value());
  const Region region = pupil->region;
  const std::vector<uint8_t> fill(pupil->fill.begin(), pupil->fill.end());
  const double redness = pupil->redness;
  // A round pupil has nothing cut off below a catch-light, and no salmon part to take in.
  const Pupil extended = ExtendPupil(o.window, std::move(*pupil));
  EXPECT_EQ(extended.region.label, region.label);
  EXPECT_EQ(extended.region.count, region.count);
  EXPECT_TRUE(extended.pieces.empty());
  EXPECT_EQ(extended.shineLabel, 0);
  EXPECT_EQ(std::vector<uint8_t>(extended.fill.begin(), extended.fill.end()), fill);
  EXPECT_EQ(extended.redness, redness);
}

TEST(RedEyeStages, ANormalEyeYieldsNoRedPupil) {
  QImage image = MakeSkin(80, 80, QColor(225, 185, 165));
  DrawEye(image, Eye(40, 40, 10).Pupil(QColor(20, 18, 18)).Iris(QColor(110, 75, 50)));
  const EyeRect area{25, 25, 30, 30};
  Opened o(image, area);
  ASSERT_TRUE(o.ok);
  EXPECT_FALSE(RedPupil(o.window, area).has_value());
}

TEST(RedEyeStages, ACandidateIsClosedLargeEnoughAndRoundish) {
  const QImage image = MakeSkin(200, 200, QColor(225, 185, 165));
  const EyeRect area{70, 70, 60, 60};
  Opened o(image, area);
  ASSERT_TRUE(o.ok);
  struct Case {
    const char* name;
    Box box;
    int count;
    bool open;
    bool round;
    bool candidate;
  };
  const Case cases[] = {
      {"a round disc", {40, 40, 60, 60}, 300, false, true, true},
      {"half again as wide, and the slack", {40, 40, 57, 50}, 150, false, true, true},
      {"a pixel more: not round", {40, 40, 58, 50}, 150, false, true, false},
      {"twice as wide: not round", {40, 40, 70, 55}, 300, false, true, false},
      {"but loosely round", {40, 40, 70, 55}, 300, false, false, true},
      {"three times as wide: not even loosely", {40, 40, 76, 52}, 300, false, false, false},
      {"too few pixels for the area", {40, 40, 44, 44}, 9, false, true, false},
      {"runs on past the window", {40, 40, 60, 60}, 300, true, true, false},
      {"wider than the area", {10, 40, 75, 100}, 2000, false, false, false},
  };
  for (const Case& c : cases) {
    Region r;
    r.box = c.box;
    r.count = c.count;
    r.open = c.open;
    EXPECT_EQ(IsCandidate(o.window, r, area, c.round), c.candidate) << c.name;
  }
}

}  // namespace
