#pragma once

class CKestrinDoc;

// The "赤目直し" command without its window: corrects a copy of the live image inside the live
// state's eye rectangles (in list order), uses the rectangles up, and hands the copy to the
// document, which records it as one history step; a single undo then brings back both the
// uncorrected image and the rectangles. Does nothing and answers false without an image or
// without rectangles. When memory runs out it shows the out-of-memory message, changes nothing
// and answers false. The caller marks its image layer stale.
bool CorrectRedEye(CKestrinDoc& doc);
