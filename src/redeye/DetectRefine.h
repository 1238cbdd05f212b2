#pragma once

#include <QImage>
#include <optional>
#include <vector>

#include "redeye/DetectCandidates.h"
#include "redeye/DetectEye.h"
#include "redeye/DetectPlanes.h"

// The red-eye search's third stage: the close look at each candidate.
namespace RedEyeSearch {

// What the close look found around a candidate: a compact red region in a lit face.
struct Blob {
  double x = 0;  // centre of the filled blob, image pixels
  double y = 0;
  double radius = 0;    // radius of a disc of the same area, image pixels
  double diameter = 0;  // for the rectangle: the larger of the disc's and the box's
  // How much redder the blob is than nearly all of its surroundings: its mean redness less the
  // kRingQuantile of the ring just around it and the kNeighbourhoodQuantile of the wider
  // neighbourhood.
  double contrast = 0;
  double meanRed = 0;  // mean redness of the blob
  double luma = 0;     // mean brightness of the blob, 0..255
  double farLuma = 0;  // median brightness of its wider neighbourhood
  bool round = false;  // nearly a disc
  EyeLook eye;         // the eye around it (LookAtEyes); empty until then
  bool pattern = false;  // one of a repeated pattern of alike discs (MarkPatterns)
  // Grown on a glow plane: meanRed and contrast are of the glow (GlowOf), the contrast against
  // the iris (LookAtEyes takes it on the eye's iris ring).
  bool glow = false;
};

// The close look at one candidate, on a window of the redness plane where it is at most
// kMaxRefineRadius pixels in radius (taken from `levels` when one has that reduction): the blob
// grown from the reddest point near the candidate, down to kGrowNumerator / kGrowDenominator of
// the way from the surroundings' redness to that point's, its holes filled. A blob only when it
// ends inside the window (skin, lips and clothes run on), is compact and roundish, lies in a
// face the flash lit and the ring around it is far less red.
std::optional<Blob> Refine(const QImage& argb32, const std::vector<Plane>& levels, const Candidate& c);

// The blobs of the candidates that pass the close look, in the candidates' order.
std::vector<Blob> LookClosely(const QImage& argb32, const std::vector<Plane>& levels,
                              const std::vector<Candidate>& candidates);

}  // namespace RedEyeSearch
