#pragma once

#include <QImage>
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

// The eye around each blob (LookAtEye), for the pairs at any angle and the pupils alone.
std::vector<Blob> LookAtEyes(const QImage& argb32, std::vector<Blob> blobs);

// The glows worth the eye model's look: round, and not where the red search found a blob (`red`):
// a red disc is the red search's to judge, and what it leaves out (a red print, a scarf's
// pattern, a patch of red light) is no eye-shine either.
std::vector<Blob> GlowsToLookAt(std::vector<Blob> glows, const std::vector<Blob>& red);

// An eye-shine pupil: a round glow, no part of a pattern, at least kMinShineOverIris above its
// iris ring in glow or in brightness, in an iris that ends (kMinEdgeRays) a few of its radii out and about as far
// all round (kMinShineEdgeRays, kMaxShineIrisEnd): the pupil fills its
// pupil. A catch-light is a small part of a dark pupil and lies off its centre; a highlight on a
// bead lies off the bead's centre; a lamp or a button has no iris that ends.
bool IsShinePupil(const Blob& b);

// Eye-shine comes in pairs: two shine pupils alike in size and glow (kMaxShineSizeRatio,
// kMaxShineGlowRatio) at the distance of two eyes; one above the other or on a slant, one of them
// shows the white of its eye along the line (IsEyeAlong). Returns each blob's partner, -1 for none.
std::vector<int> PairUpShine(const std::vector<Blob>& blobs);

// Discs alike in size and colour and closer to each other than two eyes can be (kMinPairDistance
// radii), linked from one to the next, make a repeated pattern when there are kMinPatternDiscs or
// more of them (polka dots, a row of beads, the ends of the row included): an eye has no such
// neighbours.
std::vector<Blob> MarkPatterns(std::vector<Blob> blobs);

// Eyes come in pairs: two blobs of about the same size and colour at the distance of two eyes,
// both clearly red, each in an iris, neither one of a pattern, by the same rule at any angle of the
// line between them (a face upright, turned or lying down). Pairs of two clear eyes (IsLoneEye)
// are made first, then those of one, then the rest, the most alike first within each; each blob
// is in one pair at most, and a pair is given up for two (two faces cheek to cheek, whose nearer
// eyes are as far apart as the two eyes of one). Returns each blob's partner, -1 for none.
std::vector<int> PairUp(const std::vector<Blob>& blobs);

// An eye wide open: the white of the eye shows beyond the iris on nearly every ray
// (kMinOpenEyeWhiteRays), and the iris is kMinIrisDepth darker than it. A close-up pupil in such
// an eye is kept alone (a picture of one eye); an open mouth's teeth, lips and the ground beyond
// the face, or a patch of light, leave white on fewer rays.
bool IsOpenEye(const EyeLook& eye);

// A pupil the flash lit in an iris that closes round it: at least kMinCloseUpLitShare of the
// iris ring's brightness (the flash that lights the retina lights the iris too; an open mouth or
// a shadow is a dark cavity below the lips, teeth or skin around it), and the iris ending, in the
// median over the rays, within kMaxCloseUpIrisEnd of its radii (lips, a patch of light or a red
// ball's ground run on further). A close-up pupil that is so is kept alone.
bool IsLitInIris(const Blob& b);

// A pupil large in the picture, as in a close-up of a face: round, clearly red, large in a
// picture of `width` x `height`, in an iris, no part of a pattern, and no brighter than what lies
// around it (a red lamp is). Such a blob alone is as often an open mouth, a red patch of light or
// a red ball as an eye, so the whole picture's search frames it only with a partner
// (PairCloseUps) or where its eye is clear on its own (IsLoneEye, IsOpenEye, IsLitInIris); a
// search where the user pointed at the eye frames it alone too.
bool IsCloseUp(const Blob& b, int width, int height);

// The two eyes of a close-up: a close-up pupil left without a partner by PairUp takes one that
// pairs with it as eyes would (PairUp's rules) at kMinCloseUpPairDistance radii or more. Large
// dilated pupils, an animal's above all, fill most of their iris, so the two can be closer in
// their own radii than PairUp allows. Returns `partners` with these pairs added.
std::vector<int> PairCloseUps(const std::vector<Blob>& blobs, std::vector<int> partners, int width, int height);

// The ring just around a pupil is an iris: its redness at most kMaxIrisRedShare of the blob's (a
// red patch of light or skin has more red around it), not white (a print on a white shirt), and
// it ends: on kMinEdgeRays rays or more the colour changes past it (white of the eye, lids,
// lashes, skin or fur), or the white of the eye shows on both sides of it, where a red ball, bead
// or nostril has its smooth ground running on.
bool HasIris(const Blob& b);

// A pupil in an eye whose opening lies along `line` (radians, image axes): white of the eye on
// opposite sides about an axis within kMaxAxisTurn rays of the line, and an iris darker than that
// white (a shine pair one above the other needs it of one of its eyes).
bool IsEyeAlong(const EyeLook& eye, double line);

// A pupil whose eye is clear on its own: round, clearly red, in an opening with white of the eye
// on two opposite sides and an iris darker than it. Its partner may be normal, corrected already
// or out of the picture.
bool IsLoneEye(const Blob& b);

// The rectangles of the paired blobs and of those alone in a clear eye, and with `pointed` of
// those alone in a close-up (a glow only paired): kRectPerDiameter times the pupil's diameter on a
// side, centred on it; top to bottom, then left to right.
std::vector<EyeRect> Proposals(const std::vector<Blob>& blobs, const std::vector<int>& partners, int width,
                               int height, bool pointed = false);

}  // namespace RedEyeSearch
