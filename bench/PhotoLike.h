#pragma once

#include <QImage>
#include <algorithm>
#include <cmath>
#include <cstdint>

// A photograph-like picture: smooth shading, edges and grain, so that encoders and the red-eye
// search see something like a photograph rather than flat colour.
inline QImage MakePhotoLike(int width, int height) {
  QImage img(width, height, QImage::Format_ARGB32);
  uint32_t seed = 12345;
  for (int y = 0; y < height; ++y) {
    auto* row = reinterpret_cast<uint32_t*>(img.scanLine(y));
    const double v = y / double(height);
    for (int x = 0; x < width; ++x) {
      seed = seed * 1664525u + 1013904223u;
      const int grain = int(seed >> 27) - 16;
      const double u = x / double(width);
      const int r = int(128 + 100 * std::sin(9 * u + 4 * v) * std::cos(3 * v)) + grain;
      const int g = int(110 + 80 * std::cos(7 * v - 5 * u)) + grain;
      const int b = ((x / 97 + y / 131) % 3) ? 70 + int(60 * u) + grain : 190 + grain;
      row[x] = qRgb(std::clamp(r, 0, 255), std::clamp(g, 0, 255), std::clamp(b, 0, 255));
    }
  }
  return img;
}

// A 6000 x 4000 image of smooth gradients with some texture: what the exchange and stall
// benchmarks encode, so that the encoders work as on a photograph rather than on a flat fill.
inline QImage MakeGradientPhoto() {
  QImage image(6000, 4000, QImage::Format_ARGB32);
  for (int y = 0; y < image.height(); ++y) {
    auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
    for (int x = 0; x < image.width(); ++x) {
      const int noise = (x * 7919 + y * 104729) % 13;
      row[x] = qRgb((x / 24 + noise) & 255, (y / 16 + noise) & 255, ((x + y) / 40) & 255);
    }
  }
  return image;
}
