#pragma once

#include <QColor>
#include <QImage>
#include <QPointF>
#include <algorithm>
#include <cmath>

// Tiny eye photographs drawn in the tests: skin, an iris disc, a pupil disc of any colour and an
// optional catch-light, with soft (anti-aliased) edges like a real picture.
namespace redeyefixtures {

struct EyeLook {
  int cx = 40;
  int cy = 40;
  double pupilRadius = 8.0;
  QColor pupil{200, 30, 40};
  QColor iris{90, 120, 160};
  double irisRadius = 0.0;   // 0: twice the pupil radius
  QColor glint;              // invalid: none; drawn at a third of the pupil radius up and left
  double glintRadius = 0.0;  // 0: a fifth of the pupil radius, at least 1.2 pixels

  EyeLook& Pupil(const QColor& c) { return pupil = c, *this; }
  EyeLook& Iris(const QColor& c, double radius = 0.0) { return iris = c, irisRadius = radius, *this; }
  EyeLook& Glint(const QColor& c, double radius = 0.0) { return glint = c, glintRadius = radius, *this; }
};

inline EyeLook Eye(int cx, int cy, double pupilRadius) {
  EyeLook e;
  e.cx = cx;
  e.cy = cy;
  e.pupilRadius = pupilRadius;
  return e;
}

inline QColor Mix(const QColor& a, const QColor& b, double t) {
  return QColor::fromRgbF(static_cast<float>(a.redF() + (b.redF() - a.redF()) * t),
                          static_cast<float>(a.greenF() + (b.greenF() - a.greenF()) * t),
                          static_cast<float>(a.blueF() + (b.blueF() - a.blueF()) * t));
}

// Coverage of a disc of radius r at distance d from its centre, with a one-pixel soft edge.
inline double Cover(double d, double r) { return std::clamp(r + 0.5 - d, 0.0, 1.0); }

inline QImage MakeSkin(int width, int height, const QColor& skin) {
  QImage image(width, height, QImage::Format_ARGB32);
  // A little texture so that nothing is flat: the effect must leave it as it is.
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const int t = ((x * 7 + y * 13) % 5) - 2;
      image.setPixel(x, y,
                     qRgb(std::clamp(skin.red() + t, 0, 255), std::clamp(skin.green() + t, 0, 255),
                          std::clamp(skin.blue() + t, 0, 255)));
    }
  return image;
}

inline void DrawEye(QImage& image, const EyeLook& e) {
  const double irisR = e.irisRadius > 0 ? e.irisRadius : 2.0 * e.pupilRadius;
  const double glintR = e.glintRadius > 0 ? e.glintRadius : std::max(1.2, e.pupilRadius / 5.0);
  const double gx = e.cx - e.pupilRadius / 3.0;
  const double gy = e.cy - e.pupilRadius / 3.0;
  const int reach = static_cast<int>(irisR) + 2;
  for (int y = std::max(0, e.cy - reach); y < std::min(image.height(), e.cy + reach + 1); ++y)
    for (int x = std::max(0, e.cx - reach); x < std::min(image.width(), e.cx + reach + 1); ++x) {
      const double d = std::hypot(x - e.cx, y - e.cy);
      QColor c = QColor::fromRgba(image.pixel(x, y));
      c = Mix(c, e.iris, Cover(d, irisR));
      c = Mix(c, e.pupil, Cover(d, e.pupilRadius));
      if (e.glint.isValid()) c = Mix(c, e.glint, Cover(std::hypot(x - gx, y - gy), glintR));
      c.setAlpha(qAlpha(image.pixel(x, y)));
      image.setPixel(x, y, c.rgba());
    }
}

// Mean colour over a disc.
struct Mean {
  double r = 0, g = 0, b = 0;
  double Redness() const { return r - std::max(g, b); }
  double Luma() const { return 0.299 * r + 0.587 * g + 0.114 * b; }
};

inline Mean MeanOver(const QImage& image, double cx, double cy, double radius) {
  Mean m;
  int n = 0;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x)
      if (std::hypot(x - cx, y - cy) <= radius) {
        const QRgb p = image.pixel(x, y);
        m.r += qRed(p);
        m.g += qGreen(p);
        m.b += qBlue(p);
        ++n;
      }
  if (n > 0) {
    m.r /= n;
    m.g /= n;
    m.b /= n;
  }
  return m;
}

// A face as a camera with a flash sees it, for the red-eye search: dark background, a skin-
// coloured head, two eyes (white, iris, pupil of any colour with its catch-light), red lips and,
// below, a shirt with a round red print on it. Everything scales with `scale` (1: a head 180
// pixels wide, pupils of radius 4.5), so that a small face stands for one in a group photograph.
struct FaceLook {
  double scale = 1.0;
  QColor pupil{205, 35, 45};
  double pupilRadius = 4.5;  // at scale 1
  bool lips = true;
  bool shirtDisc = true;
};

struct FaceScene {
  QImage image;
  QPointF pupils[2];   // centres
  double pupilRadius;  // in pixels
  QPointF shirtDisc;   // centre of the red print
};

// Fills an ellipse with soft edges.
inline void FillEllipse(QImage& image, double cx, double cy, double rx, double ry, const QColor& c) {
  for (int y = std::max(0, int(cy - ry) - 2); y < std::min(image.height(), int(cy + ry) + 3); ++y)
    for (int x = std::max(0, int(cx - rx) - 2); x < std::min(image.width(), int(cx + rx) + 3); ++x) {
      const double dx = (x - cx) / rx, dy = (y - cy) / ry;
      const double d = std::sqrt(dx * dx + dy * dy);  // 1 on the edge
      const double cover = std::clamp((1.0 - d) * std::min(rx, ry) + 0.5, 0.0, 1.0);
      if (cover <= 0) continue;
      image.setPixel(x, y, Mix(QColor::fromRgb(image.pixel(x, y)), c, cover).rgb());
    }
}

inline FaceScene MakeFace(const FaceLook& face = {}) {
  const double s = face.scale;
  const int width = static_cast<int>(std::lround(320 * s)), height = static_cast<int>(std::lround(260 * s));
  FaceScene scene;
  scene.image = MakeSkin(width, height, QColor(55, 62, 80));  // a dim room
  QImage& im = scene.image;
  FillEllipse(im, 160 * s, 110 * s, 90 * s, 105 * s, QColor(226, 182, 152));  // head
  for (int y = static_cast<int>(205 * s); y < height; ++y)                    // shirt
    for (int x = 0; x < width; ++x) im.setPixel(x, y, qRgb(238, 238, 232));
  const double eyeX[2] = {125 * s, 195 * s}, eyeY = 95 * s;
  scene.pupilRadius = face.pupilRadius * s;
  for (int i = 0; i < 2; ++i) {
    FillEllipse(im, eyeX[i], eyeY, 17 * s, 8 * s, QColor(236, 234, 228));  // white of the eye
    EyeLook e =
        Eye(static_cast<int>(std::lround(eyeX[i])), static_cast<int>(std::lround(eyeY)), scene.pupilRadius);
    e.Pupil(face.pupil).Iris(QColor(92, 70, 52), 8.5 * s).Glint(QColor(250, 250, 250));
    DrawEye(im, e);
    scene.pupils[i] = QPointF(e.cx, e.cy);
  }
  if (face.lips) FillEllipse(im, 160 * s, 165 * s, 26 * s, 8 * s, QColor(196, 48, 66));
  scene.shirtDisc = QPointF(235 * s, 232 * s);
  if (face.shirtDisc)
    FillEllipse(im, scene.shirtDisc.x(), scene.shirtDisc.y(), 6 * s, 6 * s, QColor(205, 35, 45));
  return scene;
}

}  // namespace redeyefixtures
