#pragma once

#include <QColorSpace>
#include <QColorTransform>
#include <QImage>
#include <QRgb>

#include "view/ViewGeometry.h"

class CImagePyramid;

// Draws the background and the visible part of the image into `target` (Format_RGB32, one pixel
// per device pixel), image point (x, y) landing at (x * scale + margin - scrollX, ...).
// At 100% and above every image pixel is a solid block whose edges are the ones ImageToClient
// gives, so outlines and pixels line up. Below 100% each target pixel is the area average of
// the image under it, taken from the pyramid level at most 2x larger than the target: smooth
// and free of moire. Transparent pixels are blended onto the background.
void RenderImageLayer(QImage& target, CImagePyramid* pyramid, const ViewMapping& mapping, QRgb background);

// The transform from an image's colour space to the sRGB the screen is taken to show; an
// identity transform when there is nothing to convert (no profile, or sRGB already).
QColorTransform DisplayTransform(const QColorSpace& imageSpace);

// Converts the part of a rendered `target` that an image of `imageSize` covers by `toDisplay`,
// leaving the background as it is. The working pixels are never converted: only what is shown.
void ConvertShownImage(QImage& target, const QColorTransform& toDisplay, const ViewMapping& mapping,
                       QSize imageSize);
