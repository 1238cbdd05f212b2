#pragma once

class CUndoItem;

// What the document asks of its (first) view. The window's view implements it; tests use a fake.
class IDocumentView {
public:
  static constexpr int HINT_REFRESH = 0;
  static constexpr int HINT_RESTORE_VIEW_STATE = 1;

  virtual ~IDocumentView() = default;

  // Write the present zoom and scroll position into the state about to be recorded.
  virtual void StoreViewState(CUndoItem& state) = 0;
  // The document changed; with bit 0 of the hint set, take zoom and scroll back from the live
  // state (undo, redo), then repaint.
  virtual void OnUpdate(int hint) = 0;
  // A new document or image: fit, centre, and (when there is a live state) record the starting
  // state as the saved position.
  virtual void OnInitialUpdate() = 0;
};
