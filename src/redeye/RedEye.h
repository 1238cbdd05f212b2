#pragma once

#include <QImage>
#include <span>

#include "redeye/EyeRect.h"

// The red-eye correction effect. For each area, in the order given, it looks for a red pupil (a
// compact red blob near the area's centre that does not run on past the area) and recolours it to
// a dark neutral that keeps the pupil's texture and its catch-light; an eye that is not red stays
// as it is. Every area looks at the image as it was given (areas that overlap on one eye find the
// same pupil); where areas overlap, the later area's pixels are kept.
//
// `argb32` must be QImage::Format_ARGB32 (memory order B, G, R, A, not premultiplied); any other
// format is left alone. Areas are image rectangles, not clipped: they may be empty, overlap, or
// reach past the image. Only pixels inside an area change, alpha never changes, the result is
// deterministic, and the work done is proportional to the areas, not to the image.
//
// False when the memory for the working buffers could not be had. The image may then be partly
// changed: callers work on a copy and drop it.
bool ApplyRedEyeCorrection(QImage& argb32, std::span<const EyeRect> areas);
