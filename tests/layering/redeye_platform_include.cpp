// Compiled against the red-eye layer, this must fail: redeye is pure code on pixels and sees
// nothing of platform (files, codecs, settings). Compiled against platform it builds (the control).
#include "platform/ImageSizeBound.h"

int RedEyeLayeringProbe() { return FitsImageSizeBound(8, 8, 4) ? 1 : 0; }
