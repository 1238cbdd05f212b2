// The red-eye search: what it frames and what it leaves alone, on small drawn scenes.
#include <gtest/gtest.h>

#include <QImage>
#include <QTransform>
#include <algorithm>
#include <cmath>
#include <vector>

#include "DocumentFakes.h"
#include "RedEyeFixtures.h"
#include "document/CBitmapHolder.h"
#include "document/CKestrinDoc.h"
#include "redeye/RedEyeDetect.h"

using namespace redeyefixtures;

namespace {

std::vector<EyeRect> Detect(const QImage& image) {
  const std::optional<std::vector<EyeRect>> found = DetectRedEyes(image);
  EXPECT_TRUE(found.has_value());
  return found.value_or(std::vector<EyeRect>{});
}

// The rectangle holds the whole pupil, is centred on it and about three times its diameter.
void ExpectFramesPupil(const EyeRect& r, QPointF centre, double radius) {
  const double diameter = 2 * radius;
  EXPECT_LE(r.X, centre.x() - radius) << r.X;
  EXPECT_LE(r.Y, centre.y() - radius) << r.Y;
  EXPECT_GE(r.X + r.Width, centre.x() + radius) << r.Width;
  EXPECT_GE(r.Y + r.Height, centre.y() + radius) << r.Height;
  EXPECT_NEAR(r.X + r.Width / 2.0, centre.x(), 2.0);
  EXPECT_NEAR(r.Y + r.Height / 2.0, centre.y(), 2.0);
  EXPECT_GE(r.Width, 2.2 * diameter);
  EXPECT_LE(r.Width, 4.0 * diameter);
  EXPECT_EQ(r.Width, r.Height);
}

struct PupilCase {
  const char* name;
  FaceLook face;
};

class RedPupils : public ::testing::TestWithParam<PupilCase> {};

// Both pupils are framed, left then right, and nothing else: not the red lips, not the red print
// on the shirt.
TEST_P(RedPupils, BothAreFramedAndNothingElse) {
  const FaceScene scene = MakeFace(GetParam().face);
  const std::vector<EyeRect> found = Detect(scene.image);
  ASSERT_EQ(found.size(), 2u);
  for (int i = 0; i < 2; ++i) ExpectFramesPupil(found[i], scene.pupils[i], scene.pupilRadius);
}

FaceLook Face(double scale, QColor pupil, double radius = 4.5) {
  FaceLook f;
  f.scale = scale;
  f.pupil = pupil;
  f.pupilRadius = radius;
  return f;
}

INSTANTIATE_TEST_SUITE_P(Faces, RedPupils,
                         ::testing::Values(PupilCase{"Saturated", Face(1.0, QColor(205, 35, 45))},
                                           PupilCase{"LargeCloseUp", Face(4.0, QColor(215, 40, 40))},
                                           PupilCase{"DimMagenta", Face(1.0, QColor(120, 40, 80))},
                                           PupilCase{"Pink", Face(1.0, QColor(225, 120, 140))},
                                           PupilCase{"PaleOrange", Face(1.0, QColor(235, 120, 80))},
                                           PupilCase{"WashedOutPink", Face(1.0, QColor(224, 152, 160))},
                                           // A face in a group photograph: pupils of radius 2.5.
                                           PupilCase{"SmallInAGroup", Face(0.55, QColor(190, 40, 50))},
                                           // Eye-shine: pupils glowing far brighter than the iris,
                                           // in another colour than red or none.
                                           PupilCase{"GreenShine", Face(1.0, QColor(70, 215, 95))},
                                           PupilCase{"WhiteShine", Face(1.0, QColor(238, 240, 236))}),
                         [](const auto& info) { return std::string(info.param.name); });

struct NothingCase {
  const char* name;
  QImage image;
};

class NothingRed : public ::testing::TestWithParam<NothingCase> {};

TEST_P(NothingRed, NothingIsFramed) { EXPECT_TRUE(Detect(GetParam().image).empty()); }

QImage Filled(int w, int h, QColor c) {
  QImage image(w, h, QImage::Format_ARGB32);
  image.fill(c);
  return image;
}

// Two red discs on a black shirt side by side, at the distance of two eyes: no lit face around.
QImage RedDotsOnABlackShirt() {
  QImage image = MakeSkin(200, 120, QColor(20, 20, 24));
  FillEllipse(image, 70, 60, 5, 5, QColor(210, 30, 40));
  FillEllipse(image, 140, 60, 5, 5, QColor(210, 30, 40));
  return image;
}

// A face with normal eyes and, below it, a band of white cloth with red dots of a pupil's size in
// rows: dots side by side at the distance of two eyes, but no iris or eye around any of them.
QImage PolkaDotsBelowNormalEyes() {
  QImage image = MakeFace(Face(1.3, QColor(28, 24, 24))).image;
  for (int y = 280; y < 330; ++y)
    for (int x = 0; x < image.width(); ++x) image.setPixel(x, y, qRgb(236, 230, 222));
  for (int row = 0; row < 2; ++row)
    for (int x = 20; x < image.width() - 10; x += 22) FillEllipse(image, x + 11 * row, 292 + 24 * row, 6, 6, QColor(196, 24, 34));
  return image;
}

// A face with normal eyes lit by smooth magenta light in soft patches, two of them side by side
// at the distance of two eyes.
QImage MagentaLightOnNormalEyes() {
  QImage image = MakeFace(Face(1.3, QColor(28, 24, 24))).image;
  const QPointF patches[] = {{150, 190}, {270, 190}, {210, 60}};
  for (const QPointF& c : patches)
    for (int y = 0; y < image.height(); ++y)
      for (int x = 0; x < image.width(); ++x) {
        const double d2 = (x - c.x()) * (x - c.x()) + (y - c.y()) * (y - c.y());
        const double a = 0.6 * std::exp(-d2 / (2 * 14.0 * 14.0));
        if (a > 0.01) image.setPixel(x, y, Mix(QColor::fromRgb(image.pixel(x, y)), QColor(205, 40, 150), a).rgb());
      }
  return image;
}

// A face with normal eyes and dark red nostrils, as a flash shows them.
QImage RedNostrils() {
  QImage image = MakeFace(Face(1.3, QColor(28, 24, 24))).image;
  FillEllipse(image, 196, 178, 7, 4.5, QColor(92, 30, 26));
  FillEllipse(image, 220, 178, 7, 4.5, QColor(92, 30, 26));
  return image;
}

// No face at all: shiny red balls on a smoothly lit grey ground, two of them side by side at the
// distance of two eyes, one large enough for a close-up.
QImage RedBallsOnAPlainGround() {
  QImage image(320, 240, QImage::Format_ARGB32);
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) {
      const int v = 120 + (x + y) / 16;
      image.setPixel(x, y, qRgb(v, v + 2, v + 6));
    }
  FillEllipse(image, 80, 80, 7, 7, QColor(200, 36, 44));
  FillEllipse(image, 160, 84, 7, 7, QColor(196, 34, 46));
  FillEllipse(image, 240, 170, 22, 21, QColor(190, 30, 60));
  for (const QPointF c : {QPointF(78, 78), QPointF(158, 82), QPointF(234, 164)})
    FillEllipse(image, c.x(), c.y(), 1.5, 1.5, QColor(250, 250, 250));
  return image;
}

// Normal dark eyes close up, each with a large white catch-light (three tenths of the pupil's
// radius, off its centre): bright round discs with a dark ring, but the ring is the pupil's.
QImage LargeCatchLightsOnNormalEyes() {
  FaceScene scene = MakeFace(Face(2.0, QColor(26, 22, 22), 6.0));
  const double r = scene.pupilRadius;
  for (const QPointF& c : scene.pupils)
    FillEllipse(scene.image, c.x() - 0.35 * r, c.y() - 0.35 * r, 0.3 * r, 0.3 * r, QColor(252, 252, 250));
  return scene.image;
}

// A face with normal eyes over a dark shirt with two white beads side by side at the distance of
// two eyes, each with a specular highlight, and two white lamps on the lit wall beside the head.
QImage WhiteBeadsAndLamps() {
  QImage image = MakeFace(Face(1.3, QColor(28, 24, 24))).image;
  for (int y = 275; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) image.setPixel(x, y, qRgb(34, 36, 52));
  for (const double x : {150.0, 240.0}) {
    FillEllipse(image, x, 300, 7, 7, QColor(236, 236, 230));
    FillEllipse(image, x - 2.5, 297.5, 1.5, 1.5, QColor(255, 255, 255));
  }
  for (int y = 20; y < 120; ++y)
    for (int x = 330; x < image.width(); ++x) image.setPixel(x, y, qRgb(150, 140, 128));
  FillEllipse(image, 342, 60, 6, 6, QColor(255, 252, 240));
  FillEllipse(image, 404, 62, 6, 6, QColor(255, 252, 240));
  return image;
}

// Two warm lamps side by side in black fittings on a lit wall at night: each is a bright disc in a
// dark ring, as a shine pupil in its iris, but a flash-lit iris is never that black.
QImage LampsInBlackFittings() {
  QImage image = Filled(480, 320, QColor(96, 88, 78));
  for (const double x : {150.0, 330.0}) {
    FillEllipse(image, x, 160, 20, 20, QColor(10, 10, 12));
    FillEllipse(image, x, 160, 9, 9, QColor(255, 236, 196));
  }
  return image;
}

INSTANTIATE_TEST_SUITE_P(
    Scenes, NothingRed,
    ::testing::Values(NothingCase{"NormalDarkEyes", MakeFace(Face(1.0, QColor(28, 24, 24))).image},
                      NothingCase{"GreyEyes", MakeFace(Face(1.0, QColor(70, 70, 72))).image},
                      NothingCase{"AllRed", Filled(300, 200, QColor(220, 20, 30))},
                      NothingCase{"RedDotsOnABlackShirt", RedDotsOnABlackShirt()},
                      NothingCase{"PolkaDotsBelowNormalEyes", PolkaDotsBelowNormalEyes()},
                      NothingCase{"MagentaLightOnNormalEyes", MagentaLightOnNormalEyes()},
                      NothingCase{"RedNostrils", RedNostrils()},
                      NothingCase{"RedBallsOnAPlainGround", RedBallsOnAPlainGround()},
                      NothingCase{"LargeCatchLightsOnNormalEyes", LargeCatchLightsOnNormalEyes()},
                      NothingCase{"WhiteBeadsAndLamps", WhiteBeadsAndLamps()},
                      NothingCase{"LampsInBlackFittings", LampsInBlackFittings()},
                      NothingCase{"Tiny", Filled(5, 5, QColor(220, 20, 30))}),
    [](const auto& info) { return std::string(info.param.name); });

// Scenes built on the drawn face for the eye model: the face turned, one eye alone, and red things
// that have no eye around them.
struct Scene {
  QImage image;
  std::vector<QPointF> pupils;  // the red ones
  double radius = 0;
};

// The face turned by `quarters` right angles, with its pupils where the turn takes them.
Scene Turned(const Scene& face, int quarters) {
  QTransform turn;
  turn.rotate(90.0 * quarters);
  Scene out;
  out.image = face.image.transformed(turn);
  out.radius = face.radius;
  // QImage::transformed moves the turned picture to the origin: the same shift for the pupils.
  const QRectF box = turn.mapRect(QRectF(0, 0, face.image.width(), face.image.height()));
  for (const QPointF& p : face.pupils) {
    // Pixel centres: a pupil drawn at pixel (x, y) has its centre at (x + 0.5, y + 0.5).
    const QPointF q = turn.map(p + QPointF(0.5, 0.5)) - box.topLeft();
    out.pupils.push_back(q - QPointF(0.5, 0.5));
  }
  return out;
}

Scene RedFace(double scale) {
  const FaceScene face = MakeFace(Face(scale, QColor(205, 35, 45)));
  return Scene{face.image, {face.pupils[0], face.pupils[1]}, face.pupilRadius};
}

// A face whose right eye is normal (dark pupil): only the left one is red.
Scene OneRedEye(double scale) {
  const FaceScene face = MakeFace(Face(scale, QColor(205, 35, 45)));
  Scene out{face.image, {face.pupils[0]}, face.pupilRadius};
  EyeLook normal = Eye(int(face.pupils[1].x()), int(face.pupils[1].y()), face.pupilRadius);
  normal.Pupil(QColor(28, 24, 24)).Iris(QColor(92, 70, 52), 8.5 * scale).Glint(QColor(250, 250, 250));
  DrawEye(out.image, normal);
  return out;
}

struct EyeCase {
  const char* name;
  Scene scene;
};

class RedEyesAnyWay : public ::testing::TestWithParam<EyeCase> {};

// Each red pupil is framed, whatever the face's turn, and nothing else is.
TEST_P(RedEyesAnyWay, EachRedPupilIsFramed) {
  const Scene& scene = GetParam().scene;
  const std::vector<EyeRect> found = Detect(scene.image);
  ASSERT_EQ(found.size(), scene.pupils.size());
  for (const QPointF& p : scene.pupils) {
    const auto nearest = std::min_element(found.begin(), found.end(), [&](const EyeRect& a, const EyeRect& b) {
      auto d = [&](const EyeRect& r) { return std::hypot(r.X + r.Width / 2.0 - p.x(), r.Y + r.Height / 2.0 - p.y()); };
      return d(a) < d(b);
    });
    ExpectFramesPupil(*nearest, p, scene.radius);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Faces, RedEyesAnyWay,
    ::testing::Values(EyeCase{"TurnedAQuarter", Turned(RedFace(1.3), 1)},
                      EyeCase{"TurnedThreeQuarters", Turned(RedFace(1.3), 3)},
                      EyeCase{"UpsideDown", Turned(RedFace(1.3), 2)},
                      // The partner is normal, or corrected already: not only in a close-up.
                      EyeCase{"OneRedEyeBesideANormalOne", OneRedEye(1.3)},
                      EyeCase{"OneRedEyeTurned", Turned(OneRedEye(1.3), 1)}),
    [](const auto& info) { return std::string(info.param.name); });

// A group photograph of 24 megapixels: small faces whose pupils (radius 2.25 to 3.8 pixels) are
// about a pixel across on the reduced copy the search starts from. Each pupil is framed, and nothing
// else.
TEST(RedEyeSearch, SmallPupilsInALargeGroupPhotograph) {
  QImage image(6000, 4000, QImage::Format_ARGB32);
  image.fill(QColor(55, 62, 80));
  struct Placed {
    int x, y;
    double scale;
  };
  const Placed faces[] = {{300, 500, 0.5}, {2100, 1700, 0.6}, {4300, 900, 0.7}, {5200, 3300, 0.85}};
  std::vector<QPointF> pupils;
  std::vector<double> radii;
  for (const Placed& f : faces) {
    FaceLook face = Face(f.scale, QColor(200, 38, 48));
    // Only the eyes: lips and a shirt print this small are left to the scenes above.
    face.lips = face.shirtDisc = false;
    const FaceScene scene = MakeFace(face);
    for (int y = 0; y < scene.image.height(); ++y)
      std::copy_n(reinterpret_cast<const QRgb*>(scene.image.constScanLine(y)), scene.image.width(),
                  reinterpret_cast<QRgb*>(image.scanLine(f.y + y)) + f.x);
    for (const QPointF& p : scene.pupils) {
      pupils.push_back(p + QPointF(f.x, f.y));
      radii.push_back(scene.pupilRadius);
    }
  }
  const std::vector<EyeRect> found = Detect(image);
  ASSERT_EQ(found.size(), pupils.size());
  for (size_t k = 0; k < pupils.size(); ++k) {
    const auto nearest =
        std::min_element(found.begin(), found.end(), [&](const EyeRect& a, const EyeRect& b) {
          auto d = [&](const EyeRect& r) {
            return std::hypot(r.X + r.Width / 2.0 - pupils[k].x(), r.Y + r.Height / 2.0 - pupils[k].y());
          };
          return d(a) < d(b);
        });
    ExpectFramesPupil(*nearest, pupils[k], radii[k]);
  }
}

// One red print on the shirt of a face with normal eyes stays unframed: nothing pairs with it.
TEST(RedEyeSearch, ALoneRedDiscIsNoEye) {
  FaceLook face = Face(1.0, QColor(28, 24, 24));
  face.shirtDisc = true;
  const FaceScene scene = MakeFace(face);
  EXPECT_TRUE(Detect(scene.image).empty());
}

// The same answer every time, whatever 32-bit layout the pixels come in.
TEST(RedEyeSearch, SameResultEveryTime) {
  const QImage image = MakeFace(Face(1.3, QColor(200, 40, 60))).image;
  const std::vector<EyeRect> first = Detect(image);
  ASSERT_EQ(first.size(), 2u);
  EXPECT_EQ(Detect(image), first);
  EXPECT_EQ(Detect(image.convertToFormat(QImage::Format_RGB32)), first);
  EXPECT_EQ(Detect(image.convertToFormat(QImage::Format_RGB888)), first);
}

struct CoverCase {
  const char* name;
  EyeRect area;
  bool covers;
};

class CoversPupilTable : public ::testing::TestWithParam<CoverCase> {};

// The proposal is a 30 x 30 rectangle, so its pupil is the box 10..20 x 10..20.
TEST_P(CoversPupilTable, FollowsTheTable) {
  EXPECT_EQ(CoversPupil(GetParam().area, EyeRect{100, 100, 30, 30}), GetParam().covers);
}

INSTANTIATE_TEST_SUITE_P(Areas, CoversPupilTable,
                         ::testing::Values(CoverCase{"Same", {100, 100, 30, 30}, true},
                                           CoverCase{"TightAroundThePupil", {109, 109, 12, 12}, true},
                                           CoverCase{"OffCentreButHoldingIt", {95, 105, 40, 20}, true},
                                           CoverCase{"HalfThePupil", {100, 100, 15, 30}, false},
                                           CoverCase{"Elsewhere", {200, 100, 30, 30}, false},
                                           CoverCase{"SoLargeItHoldsAFace", {0, 0, 400, 400}, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// The document takes the proposals as one step, leaving out a pupil already framed.
TEST(RedEyeSearch, ProposalsAreOneHistoryStepWithoutDuplicates) {
  docfakes::FakePrompt prompt;
  CKestrinDoc doc(&prompt);
  const FaceScene scene = MakeFace();
  ASSERT_TRUE(doc.ReplaceImage(std::make_shared<CBitmapHolder>(scene.image)));
  const EyeRect mine{int(scene.pupils[0].x()) - 12, int(scene.pupils[0].y()) - 10, 25, 22};
  doc.AddRect(mine);
  const std::vector<EyeRect> found = Detect(scene.image);
  ASSERT_EQ(found.size(), 2u);
  EXPECT_EQ(doc.AddProposedRects(found), 1);
  ASSERT_EQ(doc.Rects().size(), 2u);
  EXPECT_EQ(doc.Rects()[0], mine);
  EXPECT_EQ(doc.Rects()[1], found[1]);
  // Everything is framed now: nothing more is added and nothing recorded.
  EXPECT_EQ(doc.AddProposedRects(found), 0);
  ASSERT_EQ(doc.Rects().size(), 2u);
  doc.OnEditUndo();
  EXPECT_EQ(doc.Rects(), std::vector<EyeRect>{mine});
  doc.OnEditRedo();
  EXPECT_EQ(doc.Rects().size(), 2u);
}

// The document's verb runs the search and takes its proposals as one step, saying what it found;
// without an image it does nothing.
TEST(RedEyeSearch, TheDocumentsVerbFramesThemInOneStep) {
  docfakes::FakePrompt prompt;
  CKestrinDoc doc(&prompt);
  EXPECT_FALSE(doc.FindRedEyes().has_value());
  EXPECT_EQ(doc.History().EntryCount(), 0);

  const FaceScene scene = MakeFace();
  ASSERT_TRUE(doc.ReplaceImage(std::make_shared<CBitmapHolder>(scene.image)));
  const int entries = doc.History().EntryCount();
  const std::optional<FoundRedEyes> first = doc.FindRedEyes();
  ASSERT_TRUE(first.has_value());
  EXPECT_EQ(first->proposed, 2);
  EXPECT_EQ(first->added, 2);
  EXPECT_EQ(doc.Rects(), Detect(scene.image));
  EXPECT_EQ(doc.History().EntryCount(), entries + 1);
  EXPECT_EQ(first->StatusText(), QStringLiteral("赤目を 2 か所見つけて枠で囲みました。"));

  // Again: both are framed already, nothing is recorded.
  const std::optional<FoundRedEyes> again = doc.FindRedEyes();
  ASSERT_TRUE(again.has_value());
  EXPECT_EQ(again->proposed, 2);
  EXPECT_EQ(again->added, 0);
  EXPECT_EQ(doc.History().EntryCount(), entries + 1);
  EXPECT_EQ(again->StatusText(), QStringLiteral("見つかった赤目は、どれもすでに枠で囲まれています。"));
  doc.OnEditUndo();
  EXPECT_TRUE(doc.Rects().empty());

  ASSERT_TRUE(doc.ReplaceImage(std::make_shared<CBitmapHolder>(MakeFace(Face(1.0, QColor(28, 24, 24))).image)));
  const std::optional<FoundRedEyes> none = doc.FindRedEyes();
  ASSERT_TRUE(none.has_value());
  EXPECT_EQ(none->proposed, 0);
  EXPECT_EQ(none->added, 0);
  EXPECT_TRUE(doc.Rects().empty());
  EXPECT_EQ(none->StatusText(), QStringLiteral("赤目は見つかりませんでした。"));
  EXPECT_TRUE(prompt.messages.isEmpty());
}

}  // namespace
