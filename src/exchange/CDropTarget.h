#pragma once

#include <Qt>

class CKestrinDoc;
class QDragEnterEvent;
class QDragLeaveEvent;
class QDragMoveEvent;
class QDropEvent;
class QMimeData;

// The view's drop target. When a drag enters, the reader's test mode decides once whether the
// drag carries a usable image; the answer then holds all over the view and whatever keys are
// held: a copy, never a move or a link, or no drop at all. Dropping reads the data in full,
// asks the save-changes question and replaces the image.
//
// The view calls the event functions from its dragEnterEvent, dragMoveEvent, dragLeaveEvent
// and dropEvent (and calls setAcceptDrops(true)).
class CDropTarget {
public:
  explicit CDropTarget(CKestrinDoc& doc) : m_doc(doc) {}

  Qt::DropAction OnDragEnter(const QMimeData* data);
  Qt::DropAction OnDragOver() const;
  void OnDragLeave();
  // False when the data held no usable image (the drop did not happen). True otherwise, also
  // when the user cancelled the save-changes question: the source is told that the copy took
  // place although the document is unchanged.
  bool OnDrop(const QMimeData* data);

  void DragEnterEvent(QDragEnterEvent* event);
  void DragMoveEvent(QDragMoveEvent* event);
  void DragLeaveEvent(QDragLeaveEvent* event);
  void DropEvent(QDropEvent* event);

  bool IsDropAcceptable() const { return m_bDropAcceptable; }

private:
  CKestrinDoc& m_doc;
  bool m_bDropAcceptable = false;
};
