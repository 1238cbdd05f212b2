#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include <QPainter>
#include <QPen>

#include "RedEyeFixtures.h"
#include "redeye/RedEye.h"

using namespace redeyefixtures;

namespace {

bool InsideAny(int x, int y, const std::vector<EyeRect>& areas) {
  for (const EyeRect& a : areas) {
    const int64_t x1 = static_cast<int64_t>(a.X) + a.Width;
    const int64_t y1 = static_cast<int64_t>(a.Y) + a.Height;
    if (x >= a.X && x < x1 && y >= a.Y && y < y1) return true;
  }
  return false;
}

// Two red eyes on light skin, with a varying alpha so that any change of alpha shows.
QImage TwoRedEyes() {
  QImage image = MakeSkin(120, 60, QColor(230, 190, 170));
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) {
      const QRgb p = image.pixel(x, y);
      image.setPixel(x, y, qRgba(qRed(p), qGreen(p), qBlue(p), 100 + (x * 3 + y) % 156));
    }
  DrawEye(image, Eye(30, 30, 7).Glint(QColor(255, 255, 255)));
  DrawEye(image, Eye(90, 30, 7).Pupil(QColor(220, 60, 70)));
  return image;
}

struct AreasCase {
  const char* name;
  std::vector<EyeRect> areas;
  friend void PrintTo(const AreasCase& c, std::ostream* os) { *os << c.name; }
};

class RedEyeAreas : public ::testing::TestWithParam<AreasCase> {};

// Whatever the areas, nothing outside them changes and alpha never changes.
TEST_P(RedEyeAreas, OnlyPixelsInsideTheAreasChangeAndAlphaNever) {
  const QImage before = TwoRedEyes();
  QImage after = before.copy();
  ApplyRedEyeCorrection(after, GetParam().areas);
  ASSERT_EQ(after.format(), QImage::Format_ARGB32);
  ASSERT_EQ(after.size(), before.size());
  for (int y = 0; y < before.height(); ++y)
    for (int x = 0; x < before.width(); ++x) {
      const QRgb a = before.pixel(x, y);
      const QRgb b = after.pixel(x, y);
      ASSERT_EQ(qAlpha(a), qAlpha(b)) << x << "," << y;
      if (!InsideAny(x, y, GetParam().areas)) {
        ASSERT_EQ(a, b) << "changed outside at " << x << "," << y;
      }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Areas, RedEyeAreas,
    ::testing::Values(
        AreasCase{"Tight", {{20, 20, 21, 21}}}, AreasCase{"PartlyLeftAndAbove", {{-12, -5, 50, 50}}},
        AreasCase{"PartlyRightAndBelow", {{75, 15, 80, 80}}},
        AreasCase{"WhollyOutside", {{-50, -50, 20, 20}, {200, 10, 30, 30}}},
        AreasCase{"Empty", {{25, 25, 0, 10}, {25, 25, 10, 0}, {80, 20, -5, 20}}},
        AreasCase{"OverlappingCutThePupil", {{18, 18, 14, 24}, {27, 19, 16, 24}}},
        AreasCase{"SameTwice", {{20, 20, 21, 21}, {20, 20, 21, 21}}},
        AreasCase{
            "HugeWithoutOverflow",
            {{INT_MIN, INT_MIN, INT_MAX, INT_MAX}, {INT_MAX - 3, 0, INT_MAX, 40}, {-5, 10, INT_MAX, 30}}},
        AreasCase{"CoversWholeImage", {{-1000, -1000, 3000, 3000}}}),
    [](const auto& info) { return std::string(info.param.name); });

struct PupilCase {
  const char* name;
  QColor pupil;
  QColor iris;
  QColor skin;
  double radius;
  int looseness;  // the rectangle's half side in pupil radii
  friend void PrintTo(const PupilCase& c, std::ostream* os) { *os << c.name; }
};

class RedEyePupils : public ::testing::TestWithParam<PupilCase> {};

// Red, pink, orange and dim pupils, tiny to large, in tight and loose rectangles: the pupil turns
// dark and neutral, and the iris and skin around it keep their colour.
TEST_P(RedEyePupils, RedPupilBecomesDarkNeutralAndSurroundingsStay) {
  const PupilCase& c = GetParam();
  const int half = static_cast<int>(c.radius * c.looseness) + 2;
  const int size = 2 * half + 40;
  QImage before = MakeSkin(size, size, c.skin);
  const int centre = size / 2;
  DrawEye(before,
          Eye(centre, centre, c.radius).Pupil(c.pupil).Iris(c.iris, std::max(2.0 * c.radius, c.radius + 3)));
  QImage after = before.copy();
  const EyeRect area{centre - half, centre - half, 2 * half + 1, 2 * half + 1};
  ApplyRedEyeCorrection(after, std::vector<EyeRect>{area});

  const double inner = std::max(1.0, c.radius - 1.0);
  const Mean was = MeanOver(before, centre, centre, inner);
  const Mean now = MeanOver(after, centre, centre, inner);
  EXPECT_LT(now.Redness(), 0.1 * was.Redness()) << "red left in the pupil";
  // A dim pupil, already nearly as dark as a natural one, goes to that level and no darker.
  EXPECT_LT(now.Luma(), std::max(0.6 * was.Luma(), 34.0)) << "pupil not darkened";
  EXPECT_LT(now.Luma(), 60.0);
  // Iris (beyond the pupil's soft edge) and skin keep their colour.
  const double irisR = std::max(2.0 * c.radius, c.radius + 3);
  for (int y = 0; y < before.height(); ++y)
    for (int x = 0; x < before.width(); ++x) {
      const double d = std::hypot(x - centre, y - centre);
      if (d < c.radius + 2.5) continue;
      const QRgb a = before.pixel(x, y);
      const QRgb b = after.pixel(x, y);
      const int diff = std::max(
          {std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)), std::abs(qBlue(a) - qBlue(b))});
      ASSERT_LE(diff, d < irisR ? 6 : 0) << "changed at distance " << d << " (" << x << "," << y << ")";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Pupils, RedEyePupils,
    ::testing::Values(
        PupilCase{"DeepInBlue", QColor(150, 20, 28), QColor(80, 110, 150), QColor(225, 185, 160), 10, 3},
        PupilCase{"BrightTiny", QColor(235, 50, 45), QColor(110, 115, 120), QColor(225, 185, 160), 3, 3},
        PupilCase{"PinkInGreen", QColor(235, 120, 170), QColor(90, 120, 70), QColor(240, 220, 205), 12, 2},
        PupilCase{"OrangeInGrey", QColor(235, 105, 35), QColor(120, 125, 130), QColor(200, 150, 115), 9, 3},
        PupilCase{"DimInBrown", QColor(95, 18, 22), QColor(96, 58, 32), QColor(172, 122, 86), 8, 3},
        PupilCase{"LargeOnSunburntSkinLoose", QColor(210, 25, 30), QColor(80, 110, 150), QColor(208, 102, 84),
                  30, 4},
        PupilCase{"SmallOnSunburntSkinLoose", QColor(220, 30, 40), QColor(110, 115, 120),
                  QColor(208, 102, 84), 5, 4}),
    [](const auto& info) { return std::string(info.param.name); });

struct NotRedCase {
  const char* name;
  QColor pupil;
  QColor iris;
  QColor skin;
  friend void PrintTo(const NotRedCase& c, std::ostream* os) { *os << c.name; }
};

class RedEyeNotRed : public ::testing::TestWithParam<NotRedCase> {};

// An eye that is not red inside its rectangle stays exactly as it is, also with reddish skin, a
// brown iris or a flushed face filling a loose rectangle, an iris of any colour, or a coloured
// light over the whole eye.
TEST_P(RedEyeNotRed, EyeThatIsNotRedStaysUnchanged) {
  const NotRedCase& c = GetParam();
  const QImage before = [&] {
    QImage image = MakeSkin(100, 100, c.skin);
    DrawEye(image, Eye(50, 50, 8).Pupil(c.pupil).Iris(c.iris).Glint(QColor(250, 250, 250)));
    return image;
  }();
  QImage after = before.copy();
  ApplyRedEyeCorrection(after, std::vector<EyeRect>{{18, 18, 65, 65}, {42, 42, 17, 17}});
  EXPECT_EQ(after, before);
}

INSTANTIATE_TEST_SUITE_P(NotRed, RedEyeNotRed,
                         ::testing::Values(NotRedCase{"DarkPupilBrownIrisTanSkin", QColor(30, 26, 24),
                                                      QColor(96, 58, 32), QColor(172, 122, 86)},
                                           NotRedCase{"DarkPupilBlueIrisSunburnt", QColor(25, 25, 28),
                                                      QColor(84, 120, 166), QColor(208, 102, 84)},
                                           NotRedCase{"DarkPupilHazelIrisFlushed", QColor(35, 28, 26),
                                                      QColor(142, 96, 46), QColor(200, 112, 98)},
                                           NotRedCase{"DarkPupilDarkBrownIrisPinkish", QColor(20, 16, 14),
                                                      QColor(56, 36, 22), QColor(238, 182, 172)},
                                           NotRedCase{"DarkPupilVioletIris", QColor(30, 24, 34),
                                                      QColor(130, 96, 160), QColor(225, 185, 160)},
                                           NotRedCase{"DarkPupilGreenIris", QColor(24, 28, 24),
                                                      QColor(70, 140, 70), QColor(225, 185, 160)},
                                           NotRedCase{"DarkPupilBlueIrisOrangeHair", QColor(25, 25, 28),
                                                      QColor(84, 120, 166), QColor(200, 110, 40)},
                                           // A patch of magenta light over the whole eye.
                                           NotRedCase{"DarkPupilUnderMagentaLight", QColor(112, 30, 62),
                                                      QColor(170, 92, 128), QColor(240, 160, 190)},
                                           // A dark pupil a little red from noise, in a lit iris.
                                           NotRedCase{"NearlyDarkReddishPupil", QColor(50, 22, 18),
                                                      QColor(120, 100, 70), QColor(225, 185, 160)}),
                         [](const auto& info) { return std::string(info.param.name); });

// A brown or hazel iris often has an amber patch beside a dark pupil: faintly red, dull and
// orange-brown, where a pupil faintly red is pale and bright. Nothing changes.
TEST(RedEyeEffect, AmberPatchInABrownOrHazelIrisStaysUnchanged) {
  for (const QColor& patch : {QColor(130, 80, 45), QColor(100, 65, 38), QColor(66, 38, 20)}) {
    QImage before = MakeSkin(100, 100, QColor(222, 176, 140));
    DrawEye(before, Eye(50, 50, 4).Pupil(QColor(28, 24, 22)).Iris(QColor(142, 96, 46), 13).Glint(QColor(250, 250, 250)));
    DrawEye(before, Eye(50, 57, 4).Pupil(patch).Iris(QColor(142, 96, 46), 4));
    QImage after = before.copy();
    ApplyRedEyeCorrection(after, std::vector<EyeRect>{{30, 30, 41, 41}, {38, 38, 25, 25}});
    EXPECT_EQ(after, before) << patch.name().toStdString();
  }
}

// A deep red pupil has almost no green or blue; made from those alone it would be painted black.
// It ends dark and neutral, at the level of a natural pupil.
TEST(RedEyeEffect, DeepRedPupilIsNotPaintedBlack) {
  QImage before = MakeSkin(80, 80, QColor(225, 185, 160));
  DrawEye(before, Eye(40, 40, 9).Pupil(QColor(140, 6, 10)).Iris(QColor(80, 110, 150), 18));
  QImage after = before.copy();
  ApplyRedEyeCorrection(after, std::vector<EyeRect>{{25, 25, 31, 31}});
  const Mean now = MeanOver(after, 40, 40, 7);
  EXPECT_LT(now.Redness(), 5.0);
  EXPECT_GT(now.Luma(), 16.0);
  EXPECT_LT(now.Luma(), 40.0);
}

// Two areas drawn over one eye, nested or side by side: the second sees a pupil already corrected
// and has nothing to do, so the iris around it keeps its colour and a large tinted catch-light on
// the pupil's edge keeps its brightness.
TEST(RedEyeEffect, OverlappingAreasOnOneEyeLeaveTheIrisAlone) {
  const std::vector<std::vector<EyeRect>> layouts{{{26, 26, 49, 49}, {38, 38, 25, 25}},
                                                  {{38, 38, 25, 25}, {20, 20, 61, 61}},
                                                  {{26, 26, 28, 49}, {46, 28, 29, 49}}};
  for (const QColor& pupil : {QColor(210, 30, 40), QColor(235, 120, 170), QColor(235, 105, 35)})
    for (const QColor& iris : {QColor(96, 58, 32), QColor(142, 96, 46), QColor(80, 110, 150)})
      for (size_t k = 0; k < layouts.size(); ++k) {
        QImage before = MakeSkin(100, 100, QColor(222, 176, 140));
        DrawEye(before, Eye(50, 50, 10).Pupil(pupil).Iris(iris, 22).Glint(QColor(255, 200, 205), 3.5));
        QImage after = before.copy();
        ApplyRedEyeCorrection(after, layouts[k]);
        const std::string name = pupil.name().toStdString() + " in " + iris.name().toStdString() + " " +
                                 std::to_string(k);
        EXPECT_LT(MeanOver(after, 54, 54, 3).Redness(), 10.0) << name;
        const double g = 50 - 10 / 3.0;
        EXPECT_GT(MeanOver(after, g, g, 1.5).Luma(), 0.93 * MeanOver(before, g, g, 1.5).Luma()) << name;
        int changed = 0;
        for (int y = 0; y < 100; ++y)
          for (int x = 0; x < 100; ++x) {
            const double d = std::hypot(x - 50, y - 50);
            if (d >= 12.5 && after.pixel(x, y) != before.pixel(x, y)) ++changed;
          }
        EXPECT_EQ(changed, 0) << name;
      }
}

// A partial red-eye: a red ring around a dark centre, the centre up to four fifths of the pupil
// across. The ring loses its red, whether deeply red or pale; the iris stays.
TEST(RedEyeEffect, RedRingAroundADarkCentreIsCorrected) {
  for (const QColor& ring : {QColor(210, 30, 40), QColor(150, 90, 90)})
    for (const double centre : {0.5, 0.8}) {
      QImage before = MakeSkin(100, 100, QColor(225, 185, 160));
      DrawEye(before, Eye(50, 50, 12).Pupil(ring).Iris(QColor(90, 120, 70), 24));
      DrawEye(before, Eye(50, 50, 12 * centre).Pupil(QColor(30, 26, 26)).Iris(ring, 12));
      QImage after = before.copy();
      ApplyRedEyeCorrection(after, std::vector<EyeRect>{{26, 26, 49, 49}});
      const std::string name = ring.name().toStdString() + " " + std::to_string(centre);
      // The ring's middle, at every quarter turn.
      const double r = 12 * (1 + centre) / 2;
      for (const auto& [dx, dy] : {std::pair{1, 0}, std::pair{0, 1}, std::pair{-1, 0}, std::pair{0, -1}}) {
        EXPECT_LT(MeanOver(after, 50 + dx * r, 50 + dy * r, 0.8).Redness(),
                  0.2 * MeanOver(before, 50 + dx * r, 50 + dy * r, 0.8).Redness())
            << name;
      }
      EXPECT_LT(MeanOver(after, 50, 50, 12 * centre - 1).Luma(), 40.0) << name;
      EXPECT_EQ(after.pixel(50, 50 + 16), before.pixel(50, 50 + 16)) << name;
    }
}

// Sensor noise on a dark brown iris makes specks of "red" among dark pixels; none is a pupil.
TEST(RedEyeEffect, NoisyDarkIrisThatIsNotRedStaysUnchanged) {
  QImage before = MakeSkin(100, 100, QColor(238, 182, 172));
  DrawEye(before, Eye(50, 50, 5).Pupil(QColor(22, 18, 16)).Iris(QColor(56, 36, 22), 12));
  for (int y = 0; y < 100; ++y)
    for (int x = 0; x < 100; ++x) {
      const QRgb p = before.pixel(x, y);
      const unsigned h = static_cast<unsigned>(x) * 73856093u ^ static_cast<unsigned>(y) * 19349663u;
      const int n[3] = {static_cast<int>(h % 13) - 6, static_cast<int>((h >> 8) % 13) - 6,
                        static_cast<int>((h >> 16) % 13) - 6};
      before.setPixel(x, y,
                      qRgb(std::clamp(qRed(p) + n[0], 0, 255), std::clamp(qGreen(p) + n[1], 0, 255),
                           std::clamp(qBlue(p) + n[2], 0, 255)));
    }
  for (const EyeRect& area : {EyeRect{30, 30, 41, 41}, EyeRect{38, 38, 25, 25}, EyeRect{10, 10, 81, 81}}) {
    QImage after = before.copy();
    ApplyRedEyeCorrection(after, std::vector<EyeRect>{area});
    EXPECT_EQ(after, before) << area.X << "," << area.Y << " " << area.Width;
  }
}

// Warm indoor light turns the shadow under the lower lid into a dark red band along the iris's
// edge: as red as a dim pupil, but long and low where a pupil, even one a lid cuts, is round.
TEST(RedEyeEffect, DarkRedShadowAlongALidStaysUnchanged) {
  for (const auto& [bandWidth, bandHeight] : {std::pair{10, 5}, std::pair{9, 4}, std::pair{12, 6}}) {
    QImage before(100, 100, QImage::Format_ARGB32);
    for (int y = 0; y < 100; ++y)
      for (int x = 0; x < 100; ++x) {
        const double d = std::hypot(x - 50, y - 46);
        QRgb c = d <= 4 ? qRgb(28, 14, 12) : d <= 12 ? qRgb(48, 34, 18) : qRgb(200, 130, 70);
        if (y >= 58 - bandHeight && y < 58 && x >= 50 - bandWidth / 2 && x < 50 - bandWidth / 2 + bandWidth)
          c = qRgb(72, 20, 16);
        before.setPixel(x, y, c);
      }
    QImage after = before.copy();
    ApplyRedEyeCorrection(after, std::vector<EyeRect>{{38, 34, 24, 26}});
    EXPECT_EQ(after, before) << bandWidth << "x" << bandHeight;
  }
}

TEST(RedEyeEffect, UniformReddishSkinInALooseRectangleStaysUnchanged) {
  for (const QColor& skin : {QColor(208, 102, 84), QColor(200, 112, 98), QColor(216, 140, 124)}) {
    const QImage before = MakeSkin(80, 80, skin);
    QImage after = before.copy();
    ApplyRedEyeCorrection(after, std::vector<EyeRect>{{10, 10, 60, 60}});
    EXPECT_EQ(after, before) << skin.name().toStdString();
  }
}

// A white catch-light stays white; one tinted pink by the pupil, faintly or strongly, keeps its
// brightness and loses its tint.
TEST(RedEyeEffect, GlintStaysBrightAndBecomesNeutral) {
  for (const QColor& glint : {QColor(255, 255, 255), QColor(255, 215, 225), QColor(255, 150, 155)}) {
    QImage before = MakeSkin(80, 80, QColor(225, 185, 160));
    DrawEye(before, Eye(40, 40, 12).Pupil(QColor(200, 25, 35)).Glint(glint, 3));
    QImage after = before.copy();
    ApplyRedEyeCorrection(after, std::vector<EyeRect>{{20, 20, 41, 41}});
    const double g = 40 - 12 / 3.0;
    const Mean was = MeanOver(before, g, g, 1.5);
    const Mean now = MeanOver(after, g, g, 1.5);
    EXPECT_GT(now.Luma(), 0.93 * was.Luma()) << glint.name().toStdString();
    EXPECT_GT(now.Luma(), 165.0);
    EXPECT_LT(now.Redness(), 8.0) << glint.name().toStdString();
    EXPECT_LT(MeanOver(after, 46, 46, 3).Luma(), 60.0) << "the pupil beside the glint is dark";
  }
}

// The frame of a pair of glasses (or an eyelash) crossing the pupil cuts it in two: both pieces
// are the pupil, and the frame itself stays.
TEST(RedEyeEffect, PupilCutByAFrameIsCorrectedOnBothSides) {
  QImage before = MakeSkin(90, 90, QColor(225, 185, 160));
  DrawEye(before, Eye(45, 45, 12).Pupil(QColor(210, 30, 40)));
  for (int x = 0; x < 90; ++x)
    for (int y = 40; y < 42; ++y) before.setPixel(x, y, qRgb(40, 30, 25));
  QImage after = before.copy();
  ApplyRedEyeCorrection(after, std::vector<EyeRect>{{20, 20, 51, 51}});
  EXPECT_LT(MeanOver(after, 45, 35, 3).Redness(), 10.0) << "piece above the frame";
  EXPECT_LT(MeanOver(after, 45, 50, 3).Redness(), 10.0) << "piece below the frame";
  for (int x = 0; x < 90; ++x) {
    if (std::abs(x - 45) < 13) continue;
    EXPECT_EQ(after.pixel(x, 40), before.pixel(x, 40)) << x;
  }
}

TEST(RedEyeEffect, DeterministicAndLeavesOtherFormatsAndSharedCopiesAlone) {
  const QImage source = TwoRedEyes();
  const std::vector<EyeRect> areas{{15, 15, 31, 31}, {75, 15, 31, 31}};
  QImage first = source.copy();
  QImage second = source.copy();
  ApplyRedEyeCorrection(first, areas);
  ApplyRedEyeCorrection(second, areas);
  EXPECT_EQ(first, second);
  EXPECT_NE(first, source);

  // A copy that shares the source's pixels is detached before it is written.
  QImage shared = source;
  ApplyRedEyeCorrection(shared, areas);
  EXPECT_EQ(shared, first);
  EXPECT_EQ(source, TwoRedEyes());

  QImage premultiplied = source.convertToFormat(QImage::Format_ARGB32_Premultiplied);
  const QImage premultipliedBefore = premultiplied.copy();
  ApplyRedEyeCorrection(premultiplied, areas);
  EXPECT_EQ(premultiplied, premultipliedBefore);

  QImage null;
  ApplyRedEyeCorrection(null, areas);
  EXPECT_TRUE(null.isNull());
}

}  // namespace

// A catch-light low in the pupil cuts off its lower edge, a darker red sliver that is about as
// red as the pupil's edge but less than its middle: the sliver is the pupil too. Nothing beyond
// the pupil's edge changes.
TEST(RedEyeEffect, SliverBelowALowCatchLightIsCorrected) {
  for (const int radius : {7, 9}) {
    constexpr int kSize = 60;
    constexpr int kCentre = 30;
    QImage before = MakeSkin(kSize, kSize, QColor(225, 185, 160));
    for (int y = 0; y < kSize; ++y)
      for (int x = 0; x < kSize; ++x) {
        const double d = std::hypot(x + 0.5 - kCentre, y + 0.5 - kCentre);
        if (d > 14) continue;
        QRgb c = qRgb(80, 110, 150);  // iris
        if (d <= radius) {
          if (y < kCentre + 2)
            c = qRgb(200, 30, 45);
          else if (y <= kCentre + 4)
            c = qRgb(250, 250, 245);  // the catch-light, across the pupil
          else
            c = qRgb(95, 26, 55);
        }
        before.setPixel(x, y, c);
      }
    QImage after = before.copy();
    ApplyRedEyeCorrection(after, std::vector<EyeRect>{{15, 15, 31, 31}});
    double sliver = 0.0;
    int count = 0;
    for (int y = kCentre + 5; y < kSize; ++y)
      for (int x = 0; x < kSize; ++x)
        if (std::hypot(x + 0.5 - kCentre, y + 0.5 - kCentre) <= radius) {
          const QRgb p = after.pixel(x, y);
          sliver += std::max(0, qRed(p) - std::max(qGreen(p), qBlue(p)));
          ++count;
        }
    ASSERT_GT(count, 0);
    EXPECT_LT(sliver / count, 8.0) << "red left under the catch-light, radius " << radius;
    EXPECT_LT(MeanOver(after, kCentre, kCentre - radius / 2.0, 2).Redness(), 8.0) << radius;
    for (int y = 0; y < kSize; ++y)
      for (int x = 0; x < kSize; ++x) {
        const double d = std::hypot(x + 0.5 - kCentre, y + 0.5 - kCentre);
        if (d < radius + 2.5) continue;
        const QRgb a = before.pixel(x, y);
        const QRgb b = after.pixel(x, y);
        const int diff = std::max(
            {std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)), std::abs(qBlue(a) - qBlue(b))});
        ASSERT_LE(diff, d < 14 ? 6 : 0) << "changed at distance " << d << ", radius " << radius;
      }
  }
}

// A lens or a JPEG spreads the pupil's red over a pixel or two of the iris around it. What is
// left there must be the iris darkened by the pupil's share, as a dark pupil blurred the same way
// would leave it: not a red or pink rim, and not an iris stripped of its own colour, nor turned
// green or cyan.
TEST(RedEyeEffect, BlurredRimKeepsTheIrisColourWithoutTheRed) {
  constexpr int kSize = 64;
  constexpr int kCentre = 32;
  // `edge`, when valid: a dark ring a pixel and a half wide between the pupil and the iris.
  auto draw = [&](const QColor& pupil, const QColor& iris, const QColor& edge, double radius) {
    QImage image = MakeSkin(kSize, kSize, QColor(215, 170, 140));
    if (edge.isValid()) DrawEye(image, Eye(kCentre, kCentre, radius + 1.5).Pupil(edge).Iris(iris, 2.2 * radius));
    DrawEye(image, Eye(kCentre, kCentre, radius).Pupil(pupil).Iris(edge.isValid() ? edge : iris,
                                                                  edge.isValid() ? radius + 1.5 : 2.2 * radius));
    // Two passes of a 3 x 3 box: a blur about a pixel and a half wide.
    for (int pass = 0; pass < 2; ++pass) {
      const QImage src = image.copy();
      for (int y = 1; y < kSize - 1; ++y)
        for (int x = 1; x < kSize - 1; ++x) {
          int r = 0, g = 0, b = 0;
          for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx) {
              const QRgb p = src.pixel(x + dx, y + dy);
              r += qRed(p);
              g += qGreen(p);
              b += qBlue(p);
            }
          image.setPixel(x, y, qRgb((r + 4) / 9, (g + 4) / 9, (b + 4) / 9));
        }
    }
    return image;
  };
  struct Case {
    const char* name;
    QColor pupil;
    QColor iris;
    QColor edge;
    double radius;
  };
  for (const Case& c : {Case{"RedInBrown", QColor(215, 45, 40), QColor(105, 68, 42), QColor(), 6.0},
                        Case{"PinkInHazel", QColor(225, 95, 110), QColor(120, 100, 55), QColor(), 7.0},
                        Case{"RedInDarkBrown", QColor(190, 30, 30), QColor(70, 45, 30), QColor(), 5.0},
                        Case{"RedInPaleGreyWithDarkEdge", QColor(235, 60, 50), QColor(165, 160, 155),
                             QColor(45, 40, 38), 8.0}}) {
    SCOPED_TRACE(c.name);
    QImage after = draw(c.pupil, c.iris, c.edge, c.radius);
    const QImage dark = draw(QColor(32, 32, 32), c.iris, c.edge, c.radius);
    ApplyRedEyeCorrection(after, std::vector<EyeRect>{{kCentre - 15, kCentre - 15, 31, 31}});
    double offBy = 0.0;
    int count = 0;
    for (int y = 0; y < kSize; ++y)
      for (int x = 0; x < kSize; ++x) {
        const double d = std::hypot(x - kCentre, y - kCentre);
        if (d < c.radius || d > c.radius + 2.0) continue;
        const QRgb p = after.pixel(x, y);
        const QRgb q = dark.pixel(x, y);
        offBy += std::abs(qRed(p) - qRed(q)) + std::abs(qGreen(p) - qGreen(q)) + std::abs(qBlue(p) - qBlue(q));
        ++count;
        EXPECT_GE(qRed(p) + 3, std::max(qGreen(p), qBlue(p))) << "green or cyan at (" << x << "," << y << ")";
      }
    ASSERT_GT(count, 0);
    EXPECT_LT(offBy / count, 30.0) << "the rim is not the iris blurred with a dark pupil";
  }
}

// A pupil lit brightly by the flash shades from red into salmon in a dark iris: the whole disc
// goes dark, not only its red part. A pink corner of the eye next to the white of the eye takes
// nothing of the white in.
TEST(RedEyeEffect, ShiningPupilGoesDarkAsAWholeAndTheWhiteOfTheEyeStays) {
  constexpr int kSize = 70;
  constexpr int kCentre = 35;
  constexpr double kRadius = 10.0;
  QImage before = MakeSkin(kSize, kSize, QColor(205, 160, 135));
  DrawEye(before, Eye(kCentre, kCentre, kRadius).Pupil(QColor(215, 115, 100)).Iris(QColor(40, 55, 72)));
  // The right three quarters of the pupil shine salmon.
  for (int y = 0; y < kSize; ++y)
    for (int x = kCentre - 5; x < kSize; ++x) {
      const double cover = Cover(std::hypot(x - kCentre, y - kCentre), kRadius - 0.5);
      if (cover <= 0.0) continue;
      const QColor was = QColor::fromRgb(before.pixel(x, y));
      before.setPixel(x, y, Mix(was, QColor(232, 155, 120), cover).rgb());
    }
  QImage after = before.copy();
  ApplyRedEyeCorrection(after, std::vector<EyeRect>{{kCentre - 16, kCentre - 16, 33, 33}});
  const Mean shine = MeanOver(after, kCentre + 4, kCentre, 3.0);
  EXPECT_LT(shine.Redness(), 8.0) << "the salmon part keeps its colour";
  EXPECT_LT(shine.Luma(), 60.0) << "the salmon part is not dark";
  EXPECT_LT(MeanOver(after, kCentre - 7, kCentre, 1.5).Luma(), 60.0) << "the red part is not dark";
  for (int y = 0; y < kSize; ++y)
    for (int x = 0; x < kSize; ++x) {
      const double d = std::hypot(x - kCentre, y - kCentre);
      if (d < kRadius + 2.5) continue;
      const QRgb a = before.pixel(x, y);
      const QRgb b = after.pixel(x, y);
      const int diff = std::max(
          {std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)), std::abs(qBlue(a) - qBlue(b))});
      ASSERT_LE(diff, 6) << "changed at distance " << d << " (" << x << "," << y << ")";
    }

  // The inner corner of an eye: a pink patch against the white, in a rectangle drawn over it.
  QImage corner = MakeSkin(kSize, kSize, QColor(120, 80, 60));
  for (int y = 20; y < 50; ++y)
    for (int x = 10; x < 64; ++x) corner.setPixel(x, y, qRgb(225, 222, 218));  // the white
  DrawEye(corner, Eye(18, 35, 5.0).Pupil(QColor(235, 120, 125)).Iris(QColor(225, 222, 218), 5.5));
  QImage cornerAfter = corner.copy();
  ApplyRedEyeCorrection(cornerAfter, std::vector<EyeRect>{{8, 25, 21, 21}});
  for (int y = 0; y < kSize; ++y)
    for (int x = 0; x < kSize; ++x)
      if (std::hypot(x - 18, y - 35) > 7.5) {
        ASSERT_EQ(corner.pixel(x, y), cornerAfter.pixel(x, y)) << "the white changed at (" << x << "," << y << ")";
      }
}

// A washed-out pale pupil is no redder than the brown iris around it, nor than flushed skin, but it
// is far brighter than the iris: it goes dark, and its catch-light stays. A normal dark pupil in the
// same eye, and a brown iris around one, have nothing bright to find.
TEST(RedEyeEffect, WashedOutPupilInABrownIrisGoesDark) {
  constexpr int kSize = 50;
  constexpr int kCentre = 25;
  struct Case {
    const char* name;
    double radius;
    QColor pupil;
  };
  for (const Case& c : {Case{"Small", 4.5, QColor(185, 128, 118)}, Case{"Large", 9.0, QColor(200, 140, 135)}}) {
    SCOPED_TRACE(c.name);
    QImage before = MakeSkin(kSize, kSize, QColor(215, 140, 120));  // flushed
    DrawEye(before, Eye(kCentre, kCentre, c.radius).Pupil(c.pupil).Iris(QColor(95, 58, 34)).Glint(QColor(245, 245, 240)));
    QImage after = before.copy();
    const int half = static_cast<int>(2 * c.radius) + 1;
    ApplyRedEyeCorrection(after, std::vector<EyeRect>{{kCentre - half, kCentre - half, 2 * half + 1, 2 * half + 1}});
    const Mean was = MeanOver(before, kCentre + c.radius / 4, kCentre + c.radius / 4, c.radius / 3);
    const Mean now = MeanOver(after, kCentre + c.radius / 4, kCentre + c.radius / 4, c.radius / 3);
    EXPECT_LT(now.Luma(), 0.5 * was.Luma()) << "the pale pupil is not dark";
    EXPECT_LT(now.Redness(), 8.0);
    const double glintX = kCentre - c.radius / 3.0;
    const double glintY = kCentre - c.radius / 3.0;
    EXPECT_GT(qGray(after.pixel(static_cast<int>(std::lround(glintX)), static_cast<int>(std::lround(glintY)))), 170)
        << "the catch-light lost its brightness";
    for (int y = 0; y < kSize; ++y)
      for (int x = 0; x < kSize; ++x)
        if (std::hypot(x - kCentre, y - kCentre) > c.radius + 2.5) {
          ASSERT_EQ(before.pixel(x, y), after.pixel(x, y)) << "changed at (" << x << "," << y << ")";
        }

    QImage normal = MakeSkin(kSize, kSize, QColor(215, 140, 120));
    DrawEye(normal, Eye(kCentre, kCentre, c.radius).Pupil(QColor(28, 22, 20)).Iris(QColor(95, 58, 34)).Glint(QColor(245, 245, 240)));
    QImage normalAfter = normal.copy();
    ApplyRedEyeCorrection(normalAfter, std::vector<EyeRect>{{kCentre - half, kCentre - half, 2 * half + 1, 2 * half + 1}});
    EXPECT_TRUE(normal == normalAfter) << "a normal eye changed";
  }
}

// The flash lights a red pupil most brightly in its middle, and the lens blurs its edge into the
// iris: the whole pupil goes evenly dark, its middle no brighter than its body.
TEST(RedEyeEffect, BrightMiddleGoesEvenlyDark) {
  constexpr int kSize = 80;
  constexpr int kCentre = 40;
  struct Case {
    const char* name;
    double radius;
    QColor iris;
  };
  for (const Case& c : {Case{"SmallBrown", 7.0, QColor(105, 72, 45)}, Case{"LargeBrown", 13.0, QColor(105, 72, 45)},
                        Case{"LargeBlue", 13.0, QColor(80, 110, 140)}}) {
    SCOPED_TRACE(c.name);
    QImage before = MakeSkin(kSize, kSize, QColor(200, 150, 125));
    for (int y = 0; y < kSize; ++y)
      for (int x = 0; x < kSize; ++x) {
        const double d = std::hypot(x - kCentre, y - kCentre);
        QColor colour = Mix(QColor::fromRgb(before.pixel(x, y)), c.iris, Cover(d, 2.0 * c.radius));
        // Brightest in the middle, half as bright at the edge; the edge blurred over three pixels.
        const double rho = std::min(1.0, d / c.radius);
        const QColor red = Mix(QColor(235, 45, 50), QColor(95, 15, 17), rho * rho);
        colour = Mix(colour, red, std::clamp((c.radius + 1.5 - d) / 3.0, 0.0, 1.0));
        before.setPixel(x, y, colour.rgb());
      }
    QImage after = before.copy();
    const int half = static_cast<int>(2 * c.radius);
    ApplyRedEyeCorrection(after, std::vector<EyeRect>{{kCentre - half, kCentre - half, 2 * half + 1, 2 * half + 1}});

    const double middle = MeanOver(after, kCentre, kCentre, c.radius / 5.0).Luma();
    const double body = MeanOver(after, kCentre - 0.65 * c.radius, kCentre, c.radius / 6.0).Luma();
    EXPECT_LT(middle, 45.0);
    EXPECT_LT(std::abs(middle - body), 5.0) << "middle " << middle << ", body " << body;
  }
}

// A pupil the flash overexposes is pale pink in its middle, brightest at the centre and fading
// smoothly into the red. The glow loses much of its brightness and leaves no hard-edged grey patch
// in the dark pupil (a catch-light's soft edge rises from the dark level); a small, sharp
// catch-light on the pupil keeps its brightness.
TEST(RedEyeEffect, HotCentreLeavesNoHardEdgeAndTheCatchLightStays) {
  constexpr int kSize = 80;
  constexpr int kCentre = 40;
  for (const double radius : {9.0, 14.0}) {
    SCOPED_TRACE(radius);
    QImage before = MakeSkin(kSize, kSize, QColor(200, 150, 125));
    DrawEye(before, Eye(kCentre, kCentre, radius).Pupil(QColor(215, 40, 45)).Iris(QColor(105, 80, 45)));
    for (int y = 0; y < kSize; ++y)
      for (int x = 0; x < kSize; ++x) {
        const double rho = std::hypot(x - kCentre, y - kCentre) / radius;
        if (rho > 1.0) continue;
        const QColor was = QColor::fromRgb(before.pixel(x, y));
        before.setPixel(x, y, Mix(was, QColor(235, 205, 200), 0.7 * std::exp(-rho * rho / 0.15)).rgb());
      }
    const double gx = kCentre - radius / 2.0;
    const double gy = kCentre - radius / 2.0;
    for (int y = 0; y < kSize; ++y)
      for (int x = 0; x < kSize; ++x) {
        const double cover = Cover(std::hypot(x - gx, y - gy), radius / 6.0);
        if (cover > 0.0) before.setPixel(x, y, Mix(QColor::fromRgb(before.pixel(x, y)), QColor(250, 250, 248), cover).rgb());
      }
    QImage after = before.copy();
    const int half = static_cast<int>(2 * radius);
    ApplyRedEyeCorrection(after, std::vector<EyeRect>{{kCentre - half, kCentre - half, 2 * half + 1, 2 * half + 1}});

    const double was = MeanOver(before, kCentre, kCentre, radius / 5.0).Luma();
    const double now = MeanOver(after, kCentre, kCentre, radius / 5.0).Luma();
    EXPECT_LT(now, 0.75 * was) << "the glow stayed bright";
    EXPECT_GT(qGray(after.pixel(static_cast<int>(std::lround(gx)), static_cast<int>(std::lround(gy)))), 170)
        << "the catch-light lost its brightness";
    // Away from the catch-light, no two neighbours in the pupil differ by a hard step.
    int steepest = 0;
    for (int y = 0; y < kSize; ++y)
      for (int x = 0; x + 1 < kSize; ++x) {
        if (std::hypot(x - kCentre, y - kCentre) > 0.7 * radius || std::hypot(x - gx, y - gy) < radius / 6.0 + 3.0) continue;
        steepest = std::max(steepest, std::abs(qGray(after.pixel(x, y)) - qGray(after.pixel(x + 1, y))));
      }
    EXPECT_LT(steepest, 75) << "a hard edge in the pupil";
  }
}

// A large pupil whose middle the flash has turned nearly white, fading over half its radius into
// the red, and a small catch-light of the same whiteness beside it. The glow is the pupil's own
// light and goes as dark as the rest of the pupil; the catch-light stays as bright. In a blurred
// photograph the catch-light fades in over as many pixels as a glow does in a sharp one: it is
// still a catch-light, since it is no softer than the pupil's own edge.
TEST(RedEyeEffect, GlowGoesDarkAndACatchLightStaysEvenWhenBlurred) {
  constexpr int kSize = 100;
  constexpr int kCentre = 50;
  constexpr double kRadius = 20.0;
  // Separable Gaussian blur of the whole picture, as an out-of-focus lens gives.
  auto blurred = [](const QImage& in, double sigma) {
    const int reach = static_cast<int>(std::ceil(3 * sigma));
    std::vector<double> k(2 * reach + 1);
    double sum = 0.0;
    for (int i = -reach; i <= reach; ++i) sum += k[i + reach] = std::exp(-i * i / (2 * sigma * sigma));
    for (double& v : k) v /= sum;
    QImage out = in.copy();
    for (const bool across : {true, false}) {
      const QImage src = out.copy();
      for (int y = 0; y < src.height(); ++y)
        for (int x = 0; x < src.width(); ++x) {
          double r = 0, g = 0, b = 0;
          for (int i = -reach; i <= reach; ++i) {
            const int sx = across ? std::clamp(x + i, 0, src.width() - 1) : x;
            const int sy = across ? y : std::clamp(y + i, 0, src.height() - 1);
            const QRgb p = src.pixel(sx, sy);
            r += k[i + reach] * qRed(p);
            g += k[i + reach] * qGreen(p);
            b += k[i + reach] * qBlue(p);
          }
          out.setPixel(x, y, qRgb(static_cast<int>(r + 0.5), static_cast<int>(g + 0.5), static_cast<int>(b + 0.5)));
        }
    }
    return out;
  };
  struct Case {
    const char* name;
    bool glow;
    double blur;  // sigma in pixels, 0 for none
    double gx;    // the catch-light's place, in pupil radii from the centre
    double gy;
  };
  for (const Case& c : {Case{"GlowAndCatchLight", true, 0.0, -0.5, 0.5}, Case{"BlurredCatchLight", false, 2.5, -0.5, 0.5},
                        Case{"CatchLightOnTheGlow", true, 0.0, 0.35, 0.2}}) {
    SCOPED_TRACE(c.name);
    QImage before = MakeSkin(kSize, kSize, QColor(200, 150, 125));
    DrawEye(before, Eye(kCentre, kCentre, kRadius).Pupil(QColor(220, 45, 50)).Iris(QColor(85, 110, 75)));
    const double gx = kCentre + c.gx * kRadius;
    const double gy = kCentre + c.gy * kRadius;
    for (int y = 0; y < kSize; ++y)
      for (int x = 0; x < kSize; ++x) {
        const double rho = std::hypot(x - kCentre, y - kCentre) / kRadius;
        QColor colour = QColor::fromRgb(before.pixel(x, y));
        if (c.glow && rho < 1.0) colour = Mix(colour, QColor(245, 238, 236), 0.92 * std::exp(-rho * rho / 0.15));
        colour = Mix(colour, QColor(250, 250, 248), Cover(std::hypot(x - gx, y - gy), 3.0));
        before.setPixel(x, y, colour.rgb());
      }
    if (c.blur > 0.0) before = blurred(before, c.blur);
    QImage after = before.copy();
    const int half = static_cast<int>(2 * kRadius);
    ApplyRedEyeCorrection(after, std::vector<EyeRect>{{kCentre - half, kCentre - half, 2 * half + 1, 2 * half + 1}});

    const double catchBefore = MeanOver(before, gx, gy, 1.5).Luma();
    const double catchAfter = MeanOver(after, gx, gy, 1.5).Luma();
    EXPECT_GT(catchAfter, 0.9 * catchBefore) << "the catch-light lost its brightness";
    if (c.glow) {
      const double middle = MeanOver(after, kCentre, kCentre, kRadius / 5.0).Luma();
      const double body = MeanOver(after, kCentre + 0.6 * kRadius, kCentre - 0.3 * kRadius, kRadius / 8.0).Luma();
      EXPECT_LT(middle, body + 12.0) << "the glow stayed: middle " << middle << ", body " << body;
    }
  }
}

// Two faults of a pupil's surroundings: an orange pupil in a very dark brown iris came out as a
// grey disc brighter than the iris around it, and a pink pupil cut by the photograph's frame kept a
// magenta column along the frame (taken for the pupil's edge, where its red is clipped away and
// its blue kept). A pupil is never brighter than its iris, and goes on past the frame.
TEST(RedEyeEffect, PupilIsNoBrighterThanItsIrisAndGoesOnPastTheFrame) {
  struct Case {
    const char* name;
    QColor pupil;
    QColor iris;
    int cx;  // 0: the frame cuts the pupil in half
  };
  for (const Case& c : {Case{"OrangeInDarkBrown", QColor(230, 100, 40), QColor(40, 27, 17), 40},
                        Case{"PinkAtTheFrame", QColor(225, 110, 150), QColor(90, 110, 70), 0}}) {
    SCOPED_TRACE(c.name);
    constexpr double kRadius = 9.0;
    QImage before = MakeSkin(80, 80, QColor(215, 165, 140));
    DrawEye(before, Eye(c.cx, 40, kRadius).Pupil(c.pupil).Iris(c.iris, 2.2 * kRadius));
    // The pupil's hue drifts across it, bluer on the left, as a flash lights it unevenly.
    for (int y = 0; y < 80; ++y)
      for (int x = 0; x < 80; ++x) {
        const double d = std::hypot(x - c.cx, y - 40);
        if (d > kRadius - 0.5) continue;
        const double t = std::clamp(0.5 - (x - c.cx) / (2.0 * kRadius), 0.0, 1.0);
        const QColor was = QColor::fromRgb(before.pixel(x, y));
        before.setPixel(x, y, qRgb(was.red(), std::clamp(was.green() - static_cast<int>(16 * t), 0, 255),
                                   std::clamp(was.blue() + static_cast<int>(24 * t), 0, 255)));
      }
    QImage after = before.copy();
    ApplyRedEyeCorrection(after, std::vector<EyeRect>{{c.cx - 20, 20, 41, 41}});

    const Mean pupil = MeanOver(after, c.cx, 40, kRadius - 1.5);
    EXPECT_LT(pupil.Redness(), 10.0) << "red left in the pupil";
    const double irisLuma = 0.299 * c.iris.red() + 0.587 * c.iris.green() + 0.114 * c.iris.blue();
    EXPECT_LE(pupil.Luma(), irisLuma + 2.0) << "the pupil is brighter than its iris";
    // Along the frame (or the pupil's middle column), every pixel is dark and neutral.
    for (int y = 40 - 6; y <= 40 + 6; ++y) {
      const QRgb p = after.pixel(c.cx, y);
      const int spread = std::max({qRed(p), qGreen(p), qBlue(p)}) - std::min({qRed(p), qGreen(p), qBlue(p)});
      EXPECT_LE(spread, 8) << "tinted at (" << c.cx << "," << y << ")";
    }
  }
}

struct ShineCase {
  const char* name;
  QColor pupil;
  QColor iris;
  QColor skin;
  double radius;
  // The catch-light: white, or keeping the pink a red pupil's light lends it (a red eye's pupil
  // that glows another colour in this photograph), and a third of the radius or a quarter.
  QColor glint = QColor(250, 250, 250);
  double glintShare = 0.25;
  double halfRadii = 3.0;  // the rectangle reaches this many pupil radii (and 2 px) each way
  friend void PrintTo(const ShineCase& c, std::ostream* os) { *os << c.name; }
};

class RedEyeShine : public ::testing::TestWithParam<ShineCase> {};

// Eye-shine of another colour than red, a pupil glowing green, yellow, cyan-blue or white far
// brighter than its iris, turns into a dark neutral pupil as a red one does: its catch-light, white
// or pink, stays as bright, its soft edge too, and the iris and skin (orange hair at the lid, too)
// keep their colour.
TEST_P(RedEyeShine, ShineOfAnyColourBecomesADarkPupilWithItsCatchLight) {
  const ShineCase& c = GetParam();
  const int half = static_cast<int>(c.radius * c.halfRadii) + 2;
  const int size = 2 * half + 40;
  const int centre = size / 2;
  QImage before = MakeSkin(size, size, c.skin);
  DrawEye(before, Eye(centre, centre, c.radius)
                      .Pupil(c.pupil)
                      .Iris(c.iris, 2.0 * c.radius)
                      .Glint(c.glint, c.glintShare * c.radius));
  QImage after = before.copy();
  ApplyRedEyeCorrection(after, std::vector<EyeRect>{{centre - half, centre - half, 2 * half + 1, 2 * half + 1}});

  // The pupil's lower half, clear of the catch-light: dark and neutral.
  const Mean now = MeanOver(after, centre + c.radius / 3.0, centre + c.radius / 3.0, c.radius / 3.0);
  EXPECT_LT(now.Luma(), 45.0) << "the shine is still bright";
  EXPECT_LT(std::max({now.r, now.g, now.b}) - std::min({now.r, now.g, now.b}), 10.0) << "the pupil is tinted";
  const double g = centre - c.radius / 3.0;
  EXPECT_GT(MeanOver(after, g, g, 1.0).Luma(), 0.9 * MeanOver(before, g, g, 1.0).Luma()) << "catch-light lost";
  // Its soft edge, a pixel part catch-light, part shine: it keeps at least half of the catch-light's
  // part of the light.
  const int gy = static_cast<int>(std::lround(g));
  for (int x = gy; x < centre; ++x) {
    const double cover = Cover(std::hypot(x - g, gy - g), c.glintShare * c.radius);
    if (cover > 0.75 || cover < 0.25) continue;
    const double luma = MeanOver(after, x, gy, 0.0).Luma();
    const Mean glint{static_cast<double>(c.glint.red()), static_cast<double>(c.glint.green()), static_cast<double>(c.glint.blue())};
    EXPECT_GT(luma, now.Luma() + 0.5 * cover * (glint.Luma() - now.Luma())) << "soft edge lost at " << x;
    break;
  }
  for (int y = 0; y < size; ++y)
    for (int x = 0; x < size; ++x) {
      const double d = std::hypot(x - centre, y - centre);
      if (d < c.radius + 2.5) continue;
      const QRgb a = before.pixel(x, y);
      const QRgb b = after.pixel(x, y);
      const int diff = std::max(
          {std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)), std::abs(qBlue(a) - qBlue(b))});
      ASSERT_LE(diff, d < 2.0 * c.radius ? 6 : 0) << "changed at distance " << d << " (" << x << "," << y << ")";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Shine, RedEyeShine,
    ::testing::Values(ShineCase{"GreenInBrown", QColor(60, 215, 70), QColor(96, 58, 32), QColor(225, 185, 160), 10},
                      ShineCase{"YellowInBrown", QColor(225, 215, 60), QColor(70, 45, 30), QColor(225, 185, 160), 9},
                      ShineCase{"CyanInGreyUnderOrangeHair", QColor(60, 200, 225), QColor(90, 95, 100),
                                QColor(200, 110, 40), 8},
                      ShineCase{"GreenSmall", QColor(80, 220, 60), QColor(60, 50, 40), QColor(210, 170, 140), 4},
                      ShineCase{"WhiteInBrown", QColor(215, 212, 205), QColor(96, 58, 32), QColor(225, 185, 160), 10},
                      ShineCase{"PaleGreyInBlue", QColor(190, 196, 200), QColor(70, 100, 150), QColor(225, 185, 160), 9},
                      // Hardly brighter than a light iris: the cyan about as bright as it, the white
                      // about 1.4 times, with skin brighter still beyond.
                      ShineCase{"CyanInLightBlue", QColor(45, 150, 160), QColor(94, 117, 143),
                                QColor(225, 185, 160), 8, QColor(250, 250, 250), 0.25, 2.5},
                      ShineCase{"WhiteInLightBlue", QColor(160, 162, 160), QColor(94, 117, 143),
                                QColor(225, 185, 160), 8},
                      ShineCase{"GreenWithPinkCatchLight", QColor(60, 215, 70), QColor(96, 58, 32),
                                QColor(225, 185, 160), 10, QColor(255, 190, 185), 0.34},
                      ShineCase{"GreenWithOrangeCatchLight", QColor(60, 215, 70), QColor(96, 58, 32),
                                QColor(225, 185, 160), 10, QColor(255, 170, 90), 0.34}),
    [](const auto& info) { return std::string(info.param.name); });

// A normal eye whose catch-light is large and white, even a third of the pupil across, has no
// glow to take out: a rectangle on it changes nothing, whatever the colour of the iris.
TEST(RedEyeEffect, NormalEyeWithALargeWhiteCatchLightStaysUnchanged) {
  for (const QColor& iris : {QColor(96, 58, 32), QColor(84, 120, 166), QColor(130, 96, 160), QColor(70, 140, 70)}) {
    QImage before = MakeSkin(100, 100, QColor(225, 185, 160));
    DrawEye(before, Eye(50, 50, 10).Pupil(QColor(22, 20, 22)).Iris(iris, 22).Glint(QColor(252, 252, 250), 3.5));
    QImage after = before.copy();
    ApplyRedEyeCorrection(after, std::vector<EyeRect>{{26, 26, 49, 49}, {35, 35, 31, 31}});
    EXPECT_EQ(after, before) << iris.name().toStdString();
  }
}

// A catch-light can cover most of a small red pupil, pale and pink from it. It is the flash's
// reflection, not a glowing pupil of another colour: it keeps its light, whatever is done to the
// red ring around it.
TEST(RedEyeEffect, CatchLightThatCoversASmallRedPupilKeepsItsLight) {
  for (const QColor& iris : {QColor(96, 58, 32), QColor(110, 50, 40), QColor(84, 120, 166)})
    for (const double glint : {2.0, 2.6}) {
      QImage before = MakeSkin(40, 40, QColor(200, 140, 110));
      DrawEye(before,
              Eye(20, 20, 3.5).Pupil(QColor(205, 45, 55)).Iris(iris, 8).Glint(QColor(255, 222, 226), glint));
      QImage after = before.copy();
      ApplyRedEyeCorrection(after, std::vector<EyeRect>{{13, 13, 15, 15}});
      const double g = 20 - 3.5 / 3.0;
      EXPECT_GT(MeanOver(after, g, g, 1.0).Luma(), 0.85 * MeanOver(before, g, g, 1.0).Luma())
          << iris.name().toStdString() << " " << glint;
    }
}

// A white eye-shine leaves no colour of its own: the pixels of its edge, part shine, part iris,
// keep the iris's colour when the shine's share goes dark. An amber iris's edge stays amber, not
// olive (its red held down to its green).
TEST(RedEyeEffect, WhiteShineInAnAmberIrisLeavesTheIrisEdgeAmber) {
  const QColor iris(171, 120, 41);
  for (const double radius : {7.0, 10.0}) {
    QImage before = MakeSkin(100, 100, QColor(150, 120, 100));
    DrawEye(before, Eye(50, 50, radius)
                        .Pupil(QColor(224, 225, 217))
                        .Iris(iris, 2.0 * radius)
                        .Glint(QColor(252, 252, 252), 2.0));
    QImage after = before.copy();
    const int half = static_cast<int>(2.6 * radius);
    ApplyRedEyeCorrection(after, std::vector<EyeRect>{{50 - half, 50 - half, 2 * half + 1, 2 * half + 1}});
    EXPECT_LT(MeanOver(after, 50 + radius / 2, 50 + radius / 2, radius / 4).Luma(), 60.0)
        << "the shine is still bright";
    int edge = 0;
    for (int y = 0; y < 100; ++y)
      for (int x = 0; x < 100; ++x) {
        const double d = std::hypot(x - 50, y - 50);
        if (d < radius - 0.5 || d > radius + 0.5 || after.pixel(x, y) == before.pixel(x, y)) continue;
        ++edge;
        const QRgb p = after.pixel(x, y);
        const double irisShare = 1.0 - Cover(d, radius);
        EXPECT_GE(qRed(p) - qGreen(p), 0.5 * irisShare * (iris.red() - iris.green()))
            << "olive at (" << x << "," << y << ") radius " << radius;
      }
    EXPECT_GT(edge, 0) << "the edge is untouched";
  }
}

// A rectangle the search proposed holds its pupil in its middle third: a correction that would
// change more than an eye there (kMaxProposedChange pupil discs of that third) is refused, since
// what the search saw is then no pupil of that size (a mouth, a patch of light, a pupil whose
// correction runs on into hair). The same rectangle drawn by the user is corrected, and a
// proposal whose pupil is as large as it says is corrected too.
TEST(RedEyeEffect, AProposalWhoseCorrectionIsLargerThanAnEyeIsRefused) {
  QImage before = MakeSkin(160, 120, QColor(225, 185, 160));
  DrawEye(before, Eye(80, 60, 12).Pupil(QColor(220, 50, 50)).Iris(QColor(90, 70, 50), 22));
  const EyeRect small{68, 48, 24, 24};  // a pupil of radius 4 in its middle third
  const EyeRect fitting{44, 24, 72, 72};  // radius 12
  const struct {
    const char* name;
    EyeRect area;
    std::vector<EyeRect> proposed;
    bool changes;
  } cases[] = {
      {"drawn by the user", small, {}, true},
      {"proposed, far larger than its pupil", small, {small}, false},
      {"another area proposed", small, {fitting}, true},
      {"proposed, as large as its pupil", fitting, {fitting}, true},
  };
  for (const auto& c : cases) {
    QImage after = before.copy();
    ASSERT_TRUE(ApplyRedEyeCorrection(after, std::vector<EyeRect>{c.area}, c.proposed)) << c.name;
    EXPECT_EQ(after != before, c.changes) << c.name;
    if (c.changes) EXPECT_LT(MeanOver(after, 80, 60, 8).Redness(), 0.1 * MeanOver(before, 80, 60, 8).Redness()) << c.name;
  }
}

// Red running on from a proposed pupil past its iris (a red strand of hair over the lid, reddish
// skin in a corner) is never painted: the proposal's pupil is its middle third, and nothing of an
// eye lies beyond kProposedIrisRadii of that. The same rectangle drawn by the user may take it.
TEST(RedEyeEffect, AProposalChangesNothingBeyondItsPupilsIris) {
  QImage before = MakeSkin(160, 120, QColor(225, 185, 160));
  DrawEye(before, Eye(80, 60, 8).Pupil(QColor(220, 50, 50)).Iris(QColor(90, 70, 50), 16));
  QPainter painter(&before);
  painter.setPen(QPen(QColor(215, 60, 45), 3));
  painter.drawLine(QPointF(80, 60), QPointF(104, 84));  // from the pupil out to the corner
  painter.end();
  const EyeRect area{56, 36, 48, 48};
  const double reach = kProposedIrisRadii * 8.0;
  QImage proposedAfter = before.copy();
  ASSERT_TRUE(ApplyRedEyeCorrection(proposedAfter, std::vector<EyeRect>{area}, std::vector<EyeRect>{area}));
  int beyond = 0;
  for (int y = 0; y < 120; ++y)
    for (int x = 0; x < 160; ++x)
      if (std::hypot(x + 0.5 - 80, y + 0.5 - 60) > reach + 1 && proposedAfter.pixel(x, y) != before.pixel(x, y))
        ++beyond;
  EXPECT_EQ(beyond, 0) << "pixels changed beyond the proposed pupil's iris";
  EXPECT_LT(MeanOver(proposedAfter, 80, 60, 5).Redness(), 0.1 * MeanOver(before, 80, 60, 5).Redness())
      << "the pupil is still red";
  QImage drawnAfter = before.copy();
  ASSERT_TRUE(ApplyRedEyeCorrection(drawnAfter, std::vector<EyeRect>{area}));
  EXPECT_NE(drawnAfter.copy(88, 68, 16, 16), before.copy(88, 68, 16, 16))
      << "the fixture no longer shows the strand taken with the pupil";
}

// A normal eye whose iris is amber on one side of its small dark pupil (the ring round the pupil
// of a hazel eye) stays as it was: turned, the amber patch reads as a dim eye-shine, but it leaves
// the middle of the rectangle, where the user framed the pupil, to the dark pupil.
TEST(RedEyeEffect, AnAmberPatchBesideADarkPupilIsNoEyeShine) {
  const QColor skin(205, 160, 140), amber(120, 80, 40);
  for (const double radius : {3.0, 4.0, 6.0}) {
    QImage before = MakeSkin(80, 80, skin);
    DrawEye(before, Eye(40, 40, radius)
                        .Pupil(QColor(14, 22, 36))
                        .Iris(QColor(110, 101, 63), 3.2 * radius)
                        .Glint(QColor(245, 245, 240), 1.2));
    // the amber crescent: from the pupil's edge to 2.2 times its radius, on its upper left
    for (int y = 0; y < 80; ++y)
      for (int x = 0; x < 80; ++x) {
        const double d = std::hypot(x - 40, y - 40);
        if (d > radius + 0.5 && d < 2.2 * radius && x + y < 80) before.setPixel(x, y, amber.rgb());
      }
    for (const int half : {static_cast<int>(2.2 * radius + 1), static_cast<int>(3 * radius)}) {
      QImage after = before.copy();
      ASSERT_TRUE(ApplyRedEyeCorrection(after, std::vector<EyeRect>{{40 - half, 40 - half, 2 * half + 1, 2 * half + 1}}));
      EXPECT_EQ(after, before) << "radius " << radius << ", rectangle " << 2 * half + 1;
    }
  }
}
