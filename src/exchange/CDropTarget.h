#pragma once

#include <QObject>

class CKestrinDoc;
class QDragEnterEvent;
class QDragLeaveEvent;
class QDragMoveEvent;
class QDropEvent;
class QMimeData;
class QWidget;

// The view's drop target. When a drag enters, the reader's test mode decides once whether the
// drag carries a usable image; the answer then holds all over the view and whatever keys are
// held: a copy, never a move or a link, or no drop at all. Dropping reads the data in full,
// asks the save-changes question and replaces the image.
//
// AttachTo makes a widget (the view's viewport) take drops and routes its drag events here;
// the event functions can also be called directly.
class CDropTarget : public QObject {
public:
  explicit CDropTarget(CKestrinDoc& doc, QObject* parent = nullptr) : QObject(parent), m_doc(doc) {}

  void AttachTo(QWidget* widget);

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

protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  CKestrinDoc& m_doc;
  bool m_bDropAcceptable = false;
};
