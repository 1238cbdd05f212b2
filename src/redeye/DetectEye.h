#pragma once

#include <QImage>
#include <cstdint>

// The red-eye search's eye model: what lies around a red blob when it is a pupil. A pupil sits
// in an iris (a ring, not red, darker than the white of the eye), and the iris in the eye's
// opening: the white of the eye (sclera) beside it on two opposite sides, along the eye's long
// axis, whatever the angle of the face, and lids or lashes across. A red dot on a garment, a
// bead on skin, a nostril or a patch of light has none of that.
namespace RedEyeSearch {

struct EyeLook {
  double irisLuma = 0;     // median brightness of the ring just outside the pupil, 0..255
  double irisRed = 0;      // its median redness (search redness, 0..255)
  double irisWhite = 0;    // share of the ring that looks like the white of an eye
  double scleraLuma = 0;   // median brightness of the white found beyond the iris
  int scleraRays = 0;      // rays (of kEyeRays) that meet white of the eye beyond the iris
  int opposite = 0;        // pairs of opposite rays that both do
  int rays = 0;            // rays measured (inside the picture)
  // Rays whose colour, past the iris, departs by kMinEyeEdge or more from that of the iris ring
  // on the same ray: the iris ends at a white, a lid, lashes or skin. A red disc on a smooth
  // ground has its ground running on past any iris it might have.
  int edgeRays = 0;
  uint32_t white = 0;      // bit k: ray k meets white of the eye beyond the iris
  // The eye's long axis: the ray (0 .. kEyeRays / 2 - 1) around which, and its opposite, the
  // most opposite pairs of white rays lie, within kAxisSpread rays either side.
  int axis = -1;
  int axisPairs = 0;  // opposite pairs of white rays about that axis
  int offAxis = 0;    // white rays further from it: the opening is no slit but white all round
  double irisGlow = 0;  // median glow (brightest channel) of the iris ring, 0..255
  // Where the iris ends, in pupil radii from the centre: the median, over the rays measured, of
  // the first distance at which the colour departs by kMinEyeEdge from the ring's (kNoIrisEnd on
  // a ray where it never does). An eye-shine pupil fills its pupil, so its iris ends a few of its
  // radii out; a catch-light is a fraction of its pupil, whose dark disc and then the iris reach
  // many of its radii.
  double irisEnd = 0;
  int pupilRed = 0;  // search redness of the mean colour of the pupil's middle (a box of its radius)
};

// The distance of an iris end not found on a ray, pupil radii: past every ray's reach.
inline constexpr double kNoIrisEnd = 99;

// The eye around a pupil centred at (cx, cy), of radius `radius`, image pixels.
EyeLook LookAtEye(const QImage& argb32, double cx, double cy, double radius);

}  // namespace RedEyeSearch
