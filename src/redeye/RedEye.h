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
// The image is corrected in place. No pixel is written before every area has been looked at: the
// corrections are kept and written together at the end (which detaches an image that shares its
// pixels, and only then). False when the memory for the working buffers could not be had; the
// image is then as it was. The document (CKestrinDoc::CorrectRedEye) calls this on its live image,
// off the window's thread for large areas: it keeps the areas' pixels in a patch first and puts
// them back from it when this call or the patch's capture of the result fails; the patch alone
// then serves undo and redo.
//
// `proposed`: rectangles the red-eye search made (DetectRedEyes), whose pupil is their middle
// third. An area equal to one of them changes nothing beyond that pupil's iris (kProposedIrisRadii
// of its radius from the middle), and is left as it was when its correction would change more
// than an eye: more pixels than a disc kMaxProposedChange times as large as that pupil's. What
// the search took for a pupil may be a mouth or a patch of red light, and a correction that runs
// on into hair or skin paints a blotch; a batch run must never leave one.
bool ApplyRedEyeCorrection(QImage& argb32, std::span<const EyeRect> areas, std::span<const EyeRect> proposed = {});

// A proposed rectangle's correction changes nothing farther than kProposedIrisRadii pupil radii
// from its middle, and at most kMaxProposedChange times the pupil disc of its middle third. An
// iris is 1.6 to 2.5 pupil radii [bench/redeye_quality], a disc of 2.5 to 6.25 pupils: a change
// beyond it, or larger than it, is more than an eye.
inline constexpr double kProposedIrisRadii = 2.5;
inline constexpr double kMaxProposedChange = kProposedIrisRadii * kProposedIrisRadii;
