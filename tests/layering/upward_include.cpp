// Compiled against the platform layer alone, this must fail: platform may not see the document
// layer above it. Compiled against the document layer it builds (the control).
#include "document/CBitmapHolder.h"

int LayeringProbe() { return CBitmapHolder().IsEmpty() ? 1 : 0; }
