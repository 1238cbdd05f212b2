#pragma once

#include <QImage>
#include <vector>

#include "redeye/DetectPlanes.h"

// The red-eye search's second stage: where a pupil might be.
namespace RedEyeSearch {

// A place on a search plane that is clearly redder than the ring around it.
struct Candidate {
  double x = 0;  // centre, image pixels
  double y = 0;
  double radius = 0;  // estimated pupil radius, image pixels
  int response = 0;   // how much redder its centre is than its ring (redness)
};

// Strongest first; position and size settle ties, so that the order never depends on the search.
bool Stronger(const Candidate& a, const Candidate& b);

// The candidates of the whole picture, strongest first: at most kMaxCandidates of the blob search
// on every search plane, and at most kMaxSpotCandidates more of the finer search around compact
// spots of levels[0] (when it is reduced). Deterministic; the work is bounded by the planes.
std::vector<Candidate> FindCandidates(const QImage& argb32, const SearchPlanes& planes);

// The same blob search on the glow planes (MakeGlowPlanes): places much brighter than the ring
// around them, at most kMaxGlowCandidates, strongest first. No finer search around spots: an
// eye-shine pupil small enough to need it is one pixel of the reduced plane.
std::vector<Candidate> FindGlowCandidates(const SearchPlanes& glow);

}  // namespace RedEyeSearch
