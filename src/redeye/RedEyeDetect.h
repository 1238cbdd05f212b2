#pragma once

#include <QImage>
#include <optional>
#include <vector>

#include "redeye/EyeRect.h"

// Finds red pupils (flash red-eye, and pets' red eye-shine) without being told where they are.
//
// Returns one rectangle per pupil found, centred on it and about three times its diameter: the
// rectangle a careful user would drag around it for ApplyRedEyeCorrection. Coordinates are those
// of `image` as given (the caller turns it upright first). The order is top to bottom, then left
// to right. Empty when nothing was found.
//
// Any image format is accepted (others than ARGB32/RGB32 are converted first). The result is
// deterministic and the work is bounded whatever the picture: large images are searched on a
// reduced copy, and only a capped number of candidates is examined at full resolution.
//
// `pointed`: the user pointed at an eye and `image` is the window around that point. A red pupil
// alone and large in it is then framed too; in a whole picture such a blob, with no partner and no
// clear eye around it, is as often an open mouth or a red patch of light.
//
// nullopt when the memory for the working buffers could not be had.
std::optional<std::vector<EyeRect>> DetectRedEyes(const QImage& image, bool pointed = false);

// True when `area` already takes care of the pupil that the detector's rectangle `proposed` was
// made for: the pupil (the middle third of `proposed`) lies wholly inside `area`, and `area` is
// not so much larger than the pupil that the correction would look for another one in it.
bool CoversPupil(const EyeRect& area, const EyeRect& proposed);
