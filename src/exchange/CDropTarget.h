#pragma once

#include <QObject>
#include <QPointer>
#include <functional>
#include <memory>

class CKestrinDoc;
class IDragDataReader;
class QDragEnterEvent;
class QDragLeaveEvent;
class QDragMoveEvent;
class QDropEvent;
class QMimeData;
class QWidget;

// The view's drop target. When a drag enters, it decides once whether the drag carries a usable
// image; the answer then holds all over the view and whatever keys are held: a copy, never a
// move or a link, or no drop at all. Dropping reads the data in full, asks the save-changes
// question and replaces the image.
//
// A drag from another program whose data a reader can ask for (X11: the X server, over a
// connection of our own) is read on a worker thread: the window waits at most kEnterWaitMs for
// it, then answers "no drop" for now; an answer that comes later, within the source's own
// bound, counts from the next move. What was read is kept for the drop, which then asks the source
// nothing, so a source that stops answering holds up neither. A source that gives nothing in
// time is refused. Elsewhere (our own drags, Wayland, Windows) the reader's test mode decides
// through Qt.
//
// AttachTo makes a widget (the view's viewport) take drops and routes its drag events here;
// the event functions can also be called directly.
class CDropTarget : public QObject {
public:
  explicit CDropTarget(CKestrinDoc& doc, QObject* parent = nullptr);
  ~CDropTarget() override;

  void AttachTo(QWidget* widget);

  // `fromOtherProgram`: the drag comes from another program, whose data the reader may ask for.
  Qt::DropAction OnDragEnter(const QMimeData* data, bool fromOtherProgram = false);
  Qt::DropAction OnDragOver();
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
  // True while the source of the current drag has yet to give what was asked for.
  bool AwaitsAnswer() const;

  // Makes the reader for a drag from another program, or null to go through Qt. The default
  // asks the X server when the program runs on X11.
  using ReaderFactory = std::function<std::unique_ptr<IDragDataReader>()>;
  void SetReaderFactory(ReaderFactory factory) { m_makeReader = std::move(factory); }

  // How long a drag's entry waits for what the source gives before answering "no drop" for now.
  static constexpr int kEnterWaitMs = 250;
  // How long the source may take for each answer before the drag is refused for good.
  static constexpr int kAnswerTimeoutMs = 2000;
  // The largest block a source may give.
  static constexpr qint64 kMaxDragBytes = qint64(1) << 30;

protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  struct CPendingRead;
  void TakeAnswer();
  void Forget();

  CKestrinDoc& m_doc;
  bool m_bDropAcceptable = false;
  QPointer<QWidget> m_pWidget;
  ReaderFactory m_makeReader;
  // The read of the current drag, shared with its worker.
  std::shared_ptr<CPendingRead> m_pRead;
};
