#pragma once

#include <vector>

#include "redeye/DetectRefine.h"
#include "redeye/EyeRect.h"

// The red-eye search's last stages: from the blobs of the close look to the proposed rectangles.
namespace RedEyeSearch {

// The same pupil seen at several sizes and places, kept once: the blobs ordered by contrast
// (clearest first; position settles ties), each left out when its centre lies within the radius
// (the larger of the two) of a clearer one kept before it.
std::vector<Blob> KeepClearest(std::vector<Blob> refined);

// Leaves out a red spot close beside a larger, clearer red pupil (the pink inner corner of the
// same eye, a lid lit red): two eyes are further apart than that. The order stays.
std::vector<Blob> DropBeside(const std::vector<Blob>& blobs);

// Eyes come in pairs: two blobs of about the same size and colour, beside each other (rather than
// one above the other) at the distance of two eyes, both clearly red. The pairs most alike are
// made first, each blob in one pair at most. Returns each blob's partner, -1 for none.
std::vector<int> PairUp(const std::vector<Blob>& blobs);

// Alone, a pupil needs more: the close-up of one eye, or a face whose other eye is not red. It is
// round, clearly red, large in a picture of `width` x `height`, and no brighter than what lies
// around it (a red lamp is).
bool IsCloseUp(const Blob& b, int width, int height);

// The rectangles of the paired blobs and of those alone in a close-up: kRectPerDiameter times the
// pupil's diameter on a side, centred on it; top to bottom, then left to right.
std::vector<EyeRect> Proposals(const std::vector<Blob>& blobs, const std::vector<int>& partners, int width,
                               int height);

}  // namespace RedEyeSearch
