#pragma once

#include <QAbstractScrollArea>
#include <QColorSpace>
#include <QColorTransform>
#include <QImage>
#include <QPen>
#include <QPoint>
#include <QRgb>
#include <memory>
#include <optional>
#include <vector>

#include "document/IDocumentView.h"
#include "platform/CSettings.h"
#include "view/CImagePyramid.h"
#include "view/ViewGeometry.h"

class CKestrinDoc;
struct FoundRedEyes;
class CUndoItem;
class CBitmapHolder;
class CPixelPatch;

// Held down, this key shows the image as it was before the last correction.
inline constexpr Qt::Key kCompareKey = Qt::Key_B;
class CZoomBar;
struct EyeRect;

// The image view: zoom and scroll, the cached image layer with the eye rectangles drawn over it,
// and the mouse editing of the rectangles. All geometry is in device pixels, so that 100% shows
// one image pixel per device pixel on any screen; mouse positions and the widget size are
// converted at the edge.
class CKestrinView : public QAbstractScrollArea, public IDocumentView {
  Q_OBJECT

public:
  explicit CKestrinView(CKestrinDoc* doc, QWidget* parent = nullptr);
  ~CKestrinView() override;

  CKestrinDoc* GetDocument() const { return m_pDoc; }
  // Takes the zoom bar's requests, and keeps its text and its enabled state up to date.
  void AttachZoomBar(CZoomBar* bar);
  // The background colour; each component is taken modulo 256.
  void SetBackground(int red, int green, int blue);
  QRgb Background() const { return m_background; }

  // --- IDocumentView
  void StoreViewState(CUndoItem& state) override;
  void OnUpdate(int hint) override;
  void OnInitialUpdate() override;

  // --- Zoom and scroll. Anchors and positions are device pixels; a negative anchor coordinate
  // stands for the centre of the client area.
  void SetZoom(float zoom, int anchorX, int anchorY, bool updateText);
  void UpdateLayout();
  void UpdateZoomText();
  float FitZoom() const;
  float Zoom() const { return m_fZoom; }
  int ScrollX() const { return m_nScrollX; }
  int ScrollY() const { return m_nScrollY; }
  int MaxScrollX() const { return m_nMaxScrollX; }
  int MaxScrollY() const { return m_nMaxScrollY; }
  int ContentWidth() const { return m_nContentWidth; }
  int ContentHeight() const { return m_nContentHeight; }
  QSize ClientSize() const { return {m_nClientWidth, m_nClientHeight}; }
  ViewMapping Mapping() const;
  // Scrolls to a position (clamped), as the scroll bars do.
  void ScrollTo(int x, int y);

  // --- Commands
  bool HasImage() const;
  bool HasRects() const;  // the enabled rule of clearing the rectangles and of the correction
  void OnClearRects();
  // The correction; how many rectangles had pixels to change, nullopt when it did not run.
  std::optional<int> OnCorrectRedEye();
  void OnDeleteActiveRect();  // as a right-click on the active rectangle's outline
  // Makes the next (or previous) rectangle active and brings it to the middle of the view,
  // zoomed in when it shows too small to judge the eye.
  void OnNextRect(bool forward);
  void OnZoomStep(int delta);  // as the up-down control
  void OnZoomActualSize();     // as "等倍"
  // True from the left press to its release: the rectangle being drawn is the list's last.
  bool IsDragging() const { return m_bDragging; }
  // "赤目を探す": the document's search; what it came to, for the status bar (nullopt when it
  // did nothing).
  std::optional<FoundRedEyes> OnFindRedEyes();
  void OnEditUndo();
  void OnEditRedo();

  // --- Before and after. While on, the view shows the image as it was before the last
  // correction still in effect, at the same zoom and scroll; nothing is recorded. Turning it on
  // does nothing when no correction is in effect.
  void SetComparing(bool on);
  bool IsComparing() const { return m_bComparing; }

  // --- Painting. Paints the client area's device rectangle `deviceRect` with `painter`, whose
  // device has this view's pixel ratio: the image layer (rendered again when stale) with the
  // rectangles drawn over it. paintEvent uses it; so do benchmarks with an offscreen target.
  void PaintClient(QPainter& painter, const QRect& deviceRect);
  bool IsImageLayerValid() const { return m_bImageLayerValid; }
  void InvalidateImageLayer() { m_bImageLayerValid = false; }
  qreal DevicePixelRatio() const;
  // Client device pixel of a logical viewport position, and back.
  QPoint ToDevice(const QPointF& logical) const;
  QPointF ToLogical(const QPoint& device) const;

signals:
  // The rectangles or the document changed: the enabled state of commands may differ.
  void CommandStateChanged();
  // A few words for the status bar on what a gesture did (a double-click's search).
  void Message(const QString& text);

protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void scrollContentsBy(int dx, int dy) override;
  bool viewportEvent(QEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  const CUndoItem* Current() const;
  const std::vector<EyeRect>* Rects() const;
  // While long work runs, the mouse edits no rectangle.
  bool IsEditingHeld() const;
  void Redraw();     // rectangles changed: repaint over the valid image layer
  void RedrawAll();  // zoom, scroll or image changed: layer stale, repaint
  void ApplyScrollBars();
  void ReadClientSize();
  void EnableZoomControls();
  void OnZoomEdited(const QString& text);
  // Runs the hit test at `point`, activating the rectangle hit; redraws if the list changed.
  int HitTestAndActivate(QPoint point);
  // Updates the rectangle being dragged, or runs the hover test; answers the handle kind whose
  // cursor is to be shown.
  int UpdateDrag(QPoint point);
  void DrawEyeRect(QPainter& painter, const EyeRect& rect, bool active);
  void BringActiveRectIntoView();
  void EnsureBuffers();
  // The image before the last correction in effect, made when first needed; null when there is
  // none or memory runs out.
  std::shared_ptr<const CBitmapHolder> BeforeImage();

  CKestrinDoc* m_pDoc = nullptr;
  CZoomBar* m_pZoomBar = nullptr;

  float m_fZoom = 100.0f;
  int m_nScrollX = 0, m_nScrollY = 0;
  int m_nMaxScrollX = 0, m_nMaxScrollY = 0;
  int m_nClientWidth = 0, m_nClientHeight = 0;
  int m_nContentWidth = 0, m_nContentHeight = 0;
  bool m_bSettingScrollBars = false;

  QImage m_imageLayer;
  QImage m_compose;           // the layer with the rectangles, made once there are any
  bool m_bComposeNeeded = false;
  bool m_bComposed = false;   // the last paint showed m_compose rather than the layer
  bool m_bImageLayerValid = false;
  CImagePyramid m_pyramid;
  bool m_bComparing = false;
  CImagePyramid m_beforePyramid;
  std::shared_ptr<const CBitmapHolder> m_pBefore;  // what compare shows
  std::shared_ptr<const CPixelPatch> m_pBeforeOf;  // the correction it undoes
  const CBitmapHolder* m_pBeforeSource = nullptr;  // and the image it was made from
  uint64_t m_nBeforeGeneration = 0;
  QColorSpace m_imageSpace;     // of the image last drawn
  QColorTransform m_toDisplay;  // from it to sRGB
  QRgb m_background =
      qRgb(CSettings::kDefaultBackgroundR, CSettings::kDefaultBackgroundG, CSettings::kDefaultBackgroundB);
  QPen m_penWhite, m_penBlack, m_penActiveWhite, m_penActiveBlack;

  bool m_bDragging = false;
  int m_nDragHandle = 0;
  QPoint m_ptAnchor;
  QPoint m_ptCurrent;
  int m_nShownCursor = -1;
};
