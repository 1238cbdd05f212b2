#pragma once

#include <QColor>
#include <QImage>
#include <algorithm>
#include <cmath>

// Tiny eye photographs drawn in the tests: skin, an iris disc, a pupil disc of any colour and an
// optional catch-light, with soft (anti-aliased) edges like a real picture.
namespace redeyefixtures {

struct EyeSpec {
  int cx = 40;
  int cy = 40;
  double pupilRadius = 8.0;
  QColor pupil{200, 30, 40};
  QColor iris{90, 120, 160};
  double irisRadius = 0.0;   // 0: twice the pupil radius
  QColor glint;              // invalid: none; drawn at a third of the pupil radius up and left
  double glintRadius = 0.0;  // 0: a fifth of the pupil radius, at least 1.2 pixels

  EyeSpec& Pupil(const QColor& c) { return pupil = c, *this; }
  EyeSpec& Iris(const QColor& c, double radius = 0.0) { return iris = c, irisRadius = radius, *this; }
  EyeSpec& Glint(const QColor& c, double radius = 0.0) { return glint = c, glintRadius = radius, *this; }
};

inline EyeSpec Eye(int cx, int cy, double pupilRadius) {
  EyeSpec e;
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

inline void DrawEye(QImage& image, const EyeSpec& e) {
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

}  // namespace redeyefixtures
