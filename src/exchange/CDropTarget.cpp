/*
 * Lets a widget take dropped images and hands them to the document. An event filter routes the
 * widget's drag events to the handlers here; entering stores a yes or no that later moves repeat
 * without looking at the data again. The drop does its own check and read, and does not consult
 * the stored answer.
 */
#include "exchange/CDropTarget.h"

#include <QDropEvent>
#include <QWidget>
#include <memory>

#include "document/CBitmapHolder.h"
#include "document/CKestrinDoc.h"
#include "exchange/ImageReader.h"

Qt::DropAction CDropTarget::OnDragEnter(const QMimeData* data) {
  // While long work runs the document takes nothing.
  m_bDropAcceptable = data && !m_doc.IsBusy() && ImageReader::ReadImage(*data, nullptr);
  return OnDragOver();
}

Qt::DropAction CDropTarget::OnDragOver() const {
  return m_bDropAcceptable ? Qt::CopyAction : Qt::IgnoreAction;
}

void CDropTarget::OnDragLeave() { m_bDropAcceptable = false; }

bool CDropTarget::OnDrop(const QMimeData* data) {
  // Busy is tested again because work may have begun since the drag entered.
  if (!data || m_doc.IsBusy()) return false;
  auto image = std::make_shared<CBitmapHolder>();
  // A large image is decoded off the window's thread.
  if (!ImageReader::ReadImage(*data, image, &m_doc.Work()) || image->IsEmpty()) return false;
  // The image has been read by now, so the user is not asked about saving for a drop that cannot
  // be used.
  if (m_doc.SaveModified()) m_doc.ReplaceImage(std::move(image));
  return true;
}

namespace {

// Copy or nothing: the proposed action (a move with Shift, a link with Ctrl+Shift) is
// overridden so that the source never deletes what it dragged here.
void Answer(QDropEvent* event, Qt::DropAction action) {
  if (action == Qt::CopyAction) {
    event->setDropAction(Qt::CopyAction);
    event->accept();
  } else {
    event->ignore();
  }
}

}  // namespace

void CDropTarget::DragEnterEvent(QDragEnterEvent* event) { Answer(event, OnDragEnter(event->mimeData())); }

void CDropTarget::DragMoveEvent(QDragMoveEvent* event) { Answer(event, OnDragOver()); }

void CDropTarget::DragLeaveEvent(QDragLeaveEvent* event) {
  OnDragLeave();
  event->accept();
}

void CDropTarget::DropEvent(QDropEvent* event) {
  Answer(event, OnDrop(event->mimeData()) ? Qt::CopyAction : Qt::IgnoreAction);
}

void CDropTarget::AttachTo(QWidget* widget) {
  if (!widget) return;
  // Qt delivers drag events only to widgets that accept drops, so the filter alone would see none.
  widget->setAcceptDrops(true);
  widget->installEventFilter(this);
}

bool CDropTarget::eventFilter(QObject* watched, QEvent* event) {
  switch (event->type()) {
    case QEvent::DragEnter:
      DragEnterEvent(static_cast<QDragEnterEvent*>(event));
      // Returning true ends the event here; the widget's own drag handlers do not run and cannot
      // change the answer given.
      return true;
    case QEvent::DragMove:
      DragMoveEvent(static_cast<QDragMoveEvent*>(event));
      return true;
    case QEvent::DragLeave:
      DragLeaveEvent(static_cast<QDragLeaveEvent*>(event));
      return true;
    case QEvent::Drop:
      DropEvent(static_cast<QDropEvent*>(event));
      return true;
    default:
      return QObject::eventFilter(watched, event);
  }
}
