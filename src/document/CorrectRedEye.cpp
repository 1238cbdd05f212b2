#include "document/CorrectRedEye.h"

#include <memory>

#include "document/CBitmapHolder.h"
#include "document/CKestrinDoc.h"
#include "redeye/RedEye.h"

bool CorrectRedEye(CKestrinDoc& doc) {
  if (!doc.HasImage()) return false;
  CUndoItem& live = *doc.m_history.m_pCurrent;
  if (live.m_rects.empty()) return false;
  // The live image may be part of a recorded state and is never changed: work on a copy.
  auto corrected = std::make_shared<CBitmapHolder>(live.m_pImage->Bitmap());
  // Out of memory, for the copy or for the effect's buffers: say so, keep the rectangles and
  // record nothing rather than an empty or half-corrected step.
  if (corrected->IsEmpty() || !ApplyRedEyeCorrection(corrected->MutableBitmap(), live.m_rects)) {
    doc.ReportOutOfMemory();
    return false;
  }
  live.m_rects.clear();
  doc.SetCorrectedImage(std::move(corrected));
  return true;
}
