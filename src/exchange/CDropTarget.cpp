#include "exchange/CDropTarget.h"

#include <QCoreApplication>
#include <QDropEvent>
#include <QGuiApplication>
#include <QMimeData>
#include <QThreadPool>
#include <QWidget>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

#include "document/CBitmapHolder.h"
#include "document/CKestrinDoc.h"
#include "exchange/DragDataReader.h"
#include "exchange/ImageReader.h"
#include "exchange/PrivatePool.h"
#include "exchange/XcbDragData.h"

struct CDropTarget::CPendingRead {
  std::atomic<bool> cancel{false};
  std::mutex mutex;
  std::condition_variable finished;
  bool done = false;                  // guarded by mutex
  ImageReader::GatheredOffer result;  // guarded by mutex, written once before done
};

namespace {

// Reads of drags run here, off the global pool, so that a source that keeps one waiting delays
// no other work, and the pool is waited for when the program ends.
QThreadPool& DragReadPool() {
  static QThreadPool* pool = NewPrivatePool(2);
  return *pool;
}

}  // namespace

CDropTarget::CDropTarget(CKestrinDoc& doc, QObject* parent) : QObject(parent), m_doc(doc) {
  m_makeReader = [this]() -> std::unique_ptr<IDragDataReader> {
    if (!CanReadXcbDragData() || QGuiApplication::platformName() != QLatin1String("xcb")) return nullptr;
    const quintptr window = m_pWidget ? quintptr(m_pWidget->window()->effectiveWinId()) : 0;
    return MakeXcbDragDataReader(window, kAnswerTimeoutMs, kMaxDragBytes);
  };
}

CDropTarget::~CDropTarget() { Forget(); }

Qt::DropAction CDropTarget::OnDragEnter(const QMimeData* data, bool fromOtherProgram) {
  // A new drag: whatever an earlier one still reads no longer matters.
  Forget();
  m_bDropAcceptable = false;
  // While long work runs the document takes nothing.
  if (!data || m_doc.IsBusy()) return OnDragOver();
  std::shared_ptr<IDragDataReader> reader = fromOtherProgram && m_makeReader ? m_makeReader() : nullptr;
  if (!reader) {
    m_bDropAcceptable = ImageReader::ReadImage(*data, nullptr);
    return OnDragOver();
  }
  // The list came with the drag's messages: looking at it asks the source nothing.
  const QStringList formats = data->formats();
  if (!ImageReader::OffersImageFormat(formats)) return OnDragOver();
  auto read = std::make_shared<CPendingRead>();
  m_pRead = read;
  DragReadPool().start([read, reader, formats] {
    ImageReader::GatheredOffer offer = ImageReader::GatherOffer(
        formats, [&](const QString& format) { return reader->Read(format, read->cancel); });
    {
      const std::lock_guard lock(read->mutex);
      read->result = std::move(offer);
      read->done = true;
    }
    read->finished.notify_all();
  });
  // A source that answers at all answers a small request in a few milliseconds; only one that
  // keeps us waiting costs the window this much, once per drag.
  {
    std::unique_lock lock(read->mutex);
    read->finished.wait_for(lock, std::chrono::milliseconds(kEnterWaitMs), [&read] { return read->done; });
  }
  TakeAnswer();
  return OnDragOver();
}

void CDropTarget::TakeAnswer() {
  if (!m_pRead || m_bDropAcceptable) return;
  const std::lock_guard lock(m_pRead->mutex);
  if (m_pRead->done) m_bDropAcceptable = m_pRead->result.verdict == ImageReader::Gathered::Usable;
}

bool CDropTarget::AwaitsAnswer() const {
  if (!m_pRead) return false;
  const std::lock_guard lock(m_pRead->mutex);
  return !m_pRead->done;
}

void CDropTarget::Forget() {
  if (m_pRead) m_pRead->cancel.store(true);
  m_pRead.reset();
}

Qt::DropAction CDropTarget::OnDragOver() {
  TakeAnswer();
  return m_bDropAcceptable ? Qt::CopyAction : Qt::IgnoreAction;
}

void CDropTarget::OnDragLeave() {
  Forget();
  m_bDropAcceptable = false;
}

bool CDropTarget::OnDrop(const QMimeData* data) {
  std::unique_ptr<QMimeData> gathered;
  if (m_pRead) {
    // Another program's drag: only what was read ahead counts, the source is asked nothing.
    TakeAnswer();
    if (m_bDropAcceptable) {
      const std::lock_guard lock(m_pRead->mutex);
      gathered = ImageReader::GatheredData(m_pRead->result);
    }
    Forget();
    if (!gathered) return false;
  }
  if (!data || m_doc.IsBusy()) return false;
  auto image = std::make_shared<CBitmapHolder>();
  // A large image is decoded off the window's thread.
  if (!ImageReader::ReadImage(gathered ? *gathered : *data, image, &m_doc.Work()) || image->IsEmpty())
    return false;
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

// A drag has a source object only when it started in this program.
void CDropTarget::DragEnterEvent(QDragEnterEvent* event) {
  const Qt::DropAction action = OnDragEnter(event->mimeData(), event->source() == nullptr);
  if (action == Qt::IgnoreAction && AwaitsAnswer()) {
    // Taken without an action: the source is told "no" (by the move that follows), but Qt keeps
    // sending us the moves, so that an answer still coming can turn the drag to accepted.
    event->setDropAction(Qt::IgnoreAction);
    event->accept();
    return;
  }
  Answer(event, action);
}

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
  m_pWidget = widget;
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
