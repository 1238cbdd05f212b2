#include "view/CKestrinView.h"

#include <QCoreApplication>
#include <QDropEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QResizeEvent>
#include <QScrollBar>
#include <QTimer>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>
#include <cstring>

#include "document/CKestrinDoc.h"
#include "document/CUndoItem.h"
#include "platform/ImageBuffer.h"
#include "texts/AppTexts.h"
#include "view/CZoomBar.h"
#include "view/EyeRectEditing.h"
#include "view/ImageLayerRenderer.h"
#include "view/ViewCursors.h"

namespace {

QPen DashedPen(QRgb colour, qreal offset) {
  QPen pen(QColor::fromRgba(colour), 1.0);
  pen.setCosmetic(true);
  pen.setDashPattern({4.0, 4.0});
  pen.setDashOffset(offset);
  return pen;
}

// Coordinates far outside the client area are pulled in before drawing, so that the painter's
// fixed-point arithmetic never sees the saturated values of an extreme zoom.
int ClampForDrawing(int v, int size) { return std::clamp(v, -64, size + 64); }

// A rectangle shown smaller than this (device pixels) is zoomed in on when brought into view,
// until it shows about kJudgeablePixels across.
constexpr int kTooSmallToJudge = 40;
constexpr int kJudgeablePixels = 160;

// How long a new image is shown before the buffers its loading left spare are handed back.
constexpr int kTrimSpareBuffersMs = 1000;

}  // namespace

CKestrinView::CKestrinView(CKestrinDoc* doc, QWidget* parent) : QAbstractScrollArea(parent), m_pDoc(doc) {
  setFrameShape(QFrame::NoFrame);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  viewport()->setMouseTracking(true);
  viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
  viewport()->setAttribute(Qt::WA_NoSystemBackground);
  horizontalScrollBar()->setSingleStep(kScrollLine);
  verticalScrollBar()->setSingleStep(kScrollLine);
  m_penWhite = DashedPen(0x80FFFFFF, 0);
  m_penBlack = DashedPen(0x80000000, 4);
  m_penActiveWhite = DashedPen(0xFFFFFFFF, 0);
  m_penActiveBlack = DashedPen(0xFF000000, 4);
  viewport()->setCursor(CrosshairCursor(devicePixelRatioF()));
  // The scroll bars belong to the view: the wheel over them does what it does over the image.
  horizontalScrollBar()->installEventFilter(this);
  verticalScrollBar()->installEventFilter(this);
  ReadClientSize();
  UpdateLayout();
}

CKestrinView::~CKestrinView() = default;

void CKestrinView::AttachZoomBar(CZoomBar* bar) {
  m_pZoomBar = bar;
  connect(bar, &CZoomBar::ZoomTyped, this, &CKestrinView::OnZoomEdited);
  connect(bar, &CZoomBar::ActualSizeRequested, this, [this] { SetZoom(100.0f, -1, -1, true); });
  connect(bar, &CZoomBar::FitRequested, this, [this] { SetZoom(FitZoom(), -1, -1, true); });
  connect(bar, &CZoomBar::ZoomStepped, this,
          [this](int delta) { SetZoom(StepZoom(m_fZoom, delta), -1, -1, true); });
  connect(bar, &CZoomBar::ZoomTextNeeded, this, &CKestrinView::UpdateZoomText);
  EnableZoomControls();
  UpdateZoomText();
}

void CKestrinView::SetBackground(int red, int green, int blue) {
  m_background = qRgb(red & 0xFF, green & 0xFF, blue & 0xFF);
  RedrawAll();
}

const CUndoItem* CKestrinView::Current() const { return m_pDoc ? m_pDoc->History().Current() : nullptr; }

const std::vector<EyeRect>* CKestrinView::Rects() const {
  const CUndoItem* current = Current();
  return current ? &current->m_rects : nullptr;
}

bool CKestrinView::HasImage() const {
  const CUndoItem* current = Current();
  return current && current->m_pImage && !current->m_pImage->IsEmpty();
}

bool CKestrinView::HasRects() const {
  const std::vector<EyeRect>* rects = Rects();
  return HasImage() && rects && !rects->empty();
}

ViewMapping CKestrinView::Mapping() const { return {ZoomToScale(m_fZoom), m_nScrollX, m_nScrollY}; }

qreal CKestrinView::DevicePixelRatio() const { return viewport()->devicePixelRatioF(); }

QPoint CKestrinView::ToDevice(const QPointF& logical) const {
  const qreal dpr = DevicePixelRatio();
  return {static_cast<int>(std::floor(logical.x() * dpr)), static_cast<int>(std::floor(logical.y() * dpr))};
}

QPointF CKestrinView::ToLogical(const QPoint& device) const {
  const qreal dpr = DevicePixelRatio();
  return {(device.x() + 0.5) / dpr, (device.y() + 0.5) / dpr};
}

// --- Document contract

void CKestrinView::StoreViewState(CUndoItem& state) {
  state.m_fZoom = m_fZoom;
  state.m_nScrollX = m_nScrollX;
  state.m_nScrollY = m_nScrollY;
}

void CKestrinView::OnUpdate(int hint) {
  EnableZoomControls();
  UpdateLayout();
  if ((hint & HINT_RESTORE_VIEW_STATE) && HasImage()) {
    const CUndoItem* current = Current();
    SetZoom(current->m_fZoom, -1, -1, true);
    m_nScrollX = ClampScroll(current->m_nScrollX, m_nMaxScrollX);
    m_nScrollY = ClampScroll(current->m_nScrollY, m_nMaxScrollY);
    ApplyScrollBars();
  }
  RedrawAll();
  emit CommandStateChanged();
}

void CKestrinView::OnInitialUpdate() {
  // A view that has not been shown yet has not placed its viewport; let it do so for the size it
  // has been given, so that the fit below uses the real client area.
  if (!isVisible() || viewport()->testAttribute(Qt::WA_PendingResizeEvent)) {
    QResizeEvent resize(size(), size());
    QCoreApplication::sendEvent(this, &resize);
  }
  OnUpdate(HINT_REFRESH);
  m_nScrollX = m_nScrollY = 0;
  m_fZoom = HasImage() ? FitZoom() : 100.0f;
  UpdateZoomText();
  UpdateLayout();
  if (HasImage()) {
    m_nScrollX = (m_nContentWidth - m_nClientWidth) / 2;
    m_nScrollY = (m_nContentHeight - m_nClientHeight) / 2;
    ApplyScrollBars();
    m_pDoc->RecordStartingState();
    // Once the new image has been on screen a moment, the buffers its loading left spare go back.
    const qsizetype imageBytes = qsizetype(Current()->m_pImage->Stride()) * Current()->m_pImage->Height();
    QTimer::singleShot(kTrimSpareBuffersMs, this, [imageBytes] { TrimSpareImageBuffers(imageBytes); });
  }
  RedrawAll();
  emit CommandStateChanged();
}

// --- Zoom and scroll

void CKestrinView::ReadClientSize() {
  const qreal dpr = DevicePixelRatio();
  m_nClientWidth = static_cast<int>(std::lround(viewport()->width() * dpr));
  m_nClientHeight = static_cast<int>(std::lround(viewport()->height() * dpr));
}

void CKestrinView::UpdateLayout() {
  ReadClientSize();
  const CBitmapHolder* image = HasImage() ? Current()->m_pImage.get() : nullptr;
  m_nContentWidth = image ? ContentExtent(image->Width(), m_fZoom, m_nClientWidth) : m_nClientWidth;
  m_nContentHeight = image ? ContentExtent(image->Height(), m_fZoom, m_nClientHeight) : m_nClientHeight;
  m_nMaxScrollX = MaxScroll(m_nContentWidth, m_nClientWidth);
  m_nMaxScrollY = MaxScroll(m_nContentHeight, m_nClientHeight);
  m_nScrollX = ClampScroll(m_nScrollX, m_nMaxScrollX);
  m_nScrollY = ClampScroll(m_nScrollY, m_nMaxScrollY);
  ApplyScrollBars();
  m_bImageLayerValid = false;
}

void CKestrinView::ApplyScrollBars() {
  m_bSettingScrollBars = true;
  const struct {
    QScrollBar* bar;
    int max, page, value;
  } axes[] = {{horizontalScrollBar(), m_nMaxScrollX, m_nClientWidth, m_nScrollX},
              {verticalScrollBar(), m_nMaxScrollY, m_nClientHeight, m_nScrollY}};
  for (const auto& axis : axes) {
    axis.bar->setRange(0, axis.max);
    axis.bar->setPageStep(std::max(1, axis.page));
    axis.bar->setValue(axis.value);
    // A bar with nothing to scroll stays visible, disabled.
    axis.bar->setEnabled(axis.max > 0);
  }
  m_bSettingScrollBars = false;
}

void CKestrinView::SetZoom(float zoom, int anchorX, int anchorY, bool updateText) {
  if (!HasImage()) return;
  if (anchorX < 0) anchorX = m_nClientWidth / 2;
  if (anchorY < 0) anchorY = m_nClientHeight / 2;
  const ViewMapping old = Mapping();
  const int32_t ix = ClientToImage(anchorX, old.scale, old.scrollX);
  const int32_t iy = ClientToImage(anchorY, old.scale, old.scrollY);
  m_fZoom = zoom;
  if (updateText) UpdateZoomText();
  UpdateLayout();
  const float scale = ZoomToScale(m_fZoom);
  m_nScrollX = AnchoredScroll(ix, scale, anchorX, m_nMaxScrollX);
  m_nScrollY = AnchoredScroll(iy, scale, anchorY, m_nMaxScrollY);
  ApplyScrollBars();
  RedrawAll();
}

float CKestrinView::FitZoom() const {
  if (!HasImage()) return 100.0f;
  const CBitmapHolder* image = Current()->m_pImage.get();
  return ::FitZoom(image->Width(), image->Height(), m_nClientWidth, m_nClientHeight);
}

void CKestrinView::UpdateZoomText() {
  if (m_pZoomBar) m_pZoomBar->SetZoomText(QString::asprintf("%f", static_cast<double>(m_fZoom)));
}

void CKestrinView::ScrollTo(int x, int y) {
  const int nx = ClampScroll(x, m_nMaxScrollX), ny = ClampScroll(y, m_nMaxScrollY);
  if (nx == m_nScrollX && ny == m_nScrollY) return;
  m_nScrollX = nx;
  m_nScrollY = ny;
  ApplyScrollBars();
  RedrawAll();
}

void CKestrinView::scrollContentsBy(int, int) {
  // The scroll bars moved (arrows, page, thumb); everything is drawn anew from the model.
  if (m_bSettingScrollBars) return;
  const int x = horizontalScrollBar()->value(), y = verticalScrollBar()->value();
  if (x == m_nScrollX && y == m_nScrollY) return;
  m_nScrollX = x;
  m_nScrollY = y;
  RedrawAll();
}

void CKestrinView::wheelEvent(QWheelEvent* event) {
  event->accept();
  const int delta = event->angleDelta().y();
  if (delta == 0) return;
  if (event->modifiers() & Qt::ControlModifier) {
    const QPoint at = ToDevice(event->position());
    SetZoom(StepZoom(m_fZoom, delta / 120.0), at.x(), at.y(), true);
    return;
  }
  // The wheel alone scrolls vertically only. Repaints are coalesced by the event loop, so a
  // burst of wheel events paints once.
  const int y = WheelScroll(m_nScrollY, delta, m_nMaxScrollY);
  if (y == m_nScrollY) return;
  m_nScrollY = y;
  ApplyScrollBars();
  RedrawAll();
}

bool CKestrinView::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::Wheel &&
      (watched == horizontalScrollBar() || watched == verticalScrollBar())) {
    const auto* wheel = static_cast<QWheelEvent*>(event);
    const QPointF at =
        viewport()->mapFromGlobal(static_cast<QWidget*>(watched)->mapToGlobal(wheel->position()));
    QWheelEvent onView(at, wheel->globalPosition(), wheel->pixelDelta(), wheel->angleDelta(),
                       wheel->buttons(), wheel->modifiers(), wheel->phase(), wheel->inverted(),
                       wheel->source(), wheel->pointingDevice());
    wheelEvent(&onView);
    return true;
  }
  return QAbstractScrollArea::eventFilter(watched, event);
}

void CKestrinView::keyPressEvent(QKeyEvent* event) {
  // The view has no keys of its own: neither the arrows nor the page keys scroll it.
  event->ignore();
}

void CKestrinView::EnableZoomControls() {
  if (m_pZoomBar) m_pZoomBar->SetZoomEnabled(HasImage());
}

void CKestrinView::OnZoomEdited(const QString& text) {
  if (!HasImage()) return;
  // Each keystroke applies the number typed so far; any positive finite value is a zoom.
  if (const std::optional<float> zoom = ParseTypedZoom(text)) SetZoom(*zoom, -1, -1, false);
}

// --- Painting

void CKestrinView::Redraw() { viewport()->update(); }

void CKestrinView::RedrawAll() {
  m_bImageLayerValid = false;
  viewport()->update();
}

void CKestrinView::resizeEvent(QResizeEvent* event) {
  QAbstractScrollArea::resizeEvent(event);
  UpdateLayout();
  RedrawAll();
}

bool CKestrinView::viewportEvent(QEvent* event) {
  // Moving to a screen with another pixel ratio changes the client size in device pixels.
  if (event->type() == QEvent::ScreenChangeInternal || event->type() == QEvent::Show) {
    UpdateLayout();
    RedrawAll();
    viewport()->setCursor(CursorForHandle(m_nShownCursor < 0 ? 0 : m_nShownCursor, DevicePixelRatio()));
  }
  return QAbstractScrollArea::viewportEvent(event);
}

void CKestrinView::EnsureBuffers() {
  const QSize size(std::max(1, m_nClientWidth), std::max(1, m_nClientHeight));
  if (m_imageLayer.size() != size) {
    m_imageLayer = QImage(size, QImage::Format_RGB32);
    m_bImageLayerValid = false;
  }
  // The composition is made the first time there are rectangles to draw over the layer; until
  // then the layer goes to the screen itself.
  if (m_bComposeNeeded && m_compose.size() != size) m_compose = QImage(size, QImage::Format_RGB32);
}

void CKestrinView::paintEvent(QPaintEvent* event) {
  QPainter painter(viewport());
  const qreal dpr = DevicePixelRatio();
  const QRectF logical = event->rect();
  const QRect device(QPoint(static_cast<int>(std::floor(logical.left() * dpr)),
                            static_cast<int>(std::floor(logical.top() * dpr))),
                     QPoint(static_cast<int>(std::ceil((logical.right() + 1) * dpr)) - 1,
                            static_cast<int>(std::ceil((logical.bottom() + 1) * dpr)) - 1));
  PaintClient(painter, device);
}

void CKestrinView::PaintClient(QPainter& painter, const QRect& deviceRect) {
  if (!m_pDoc) return;
  const int oldWidth = m_nClientWidth, oldHeight = m_nClientHeight;
  ReadClientSize();
  if (oldWidth != m_nClientWidth || oldHeight != m_nClientHeight) UpdateLayout();
  EnsureBuffers();
  // While a correction runs off the window's thread its pixels may not be read: the last
  // picture stays until the work is done (a resized window shows the background meanwhile).
  if (m_pDoc->IsChangingPixels()) {
    QImage& shown = m_bComposed ? m_compose : m_imageLayer;
    if (!m_bImageLayerValid) shown.fill(m_background);
    const QRect source = deviceRect.intersected(shown.rect());
    const qreal dpr = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    if (!source.isEmpty())
      painter.drawImage(
          QRectF(source.x() / dpr, source.y() / dpr, source.width() / dpr, source.height() / dpr), shown,
          QRectF(source));
    return;
  }
  const CUndoItem* current = HasImage() ? Current() : nullptr;
  std::shared_ptr<const CBitmapHolder> image = current ? current->m_pImage : nullptr;
  // Comparing draws the earlier pixels from a pyramid of their own, so that the current image's
  // reduced copies are still there when the key comes up.
  CImagePyramid* pyramid = &m_pyramid;
  if (image && m_bComparing) {
    if (std::shared_ptr<const CBitmapHolder> before = BeforeImage()) {
      image = std::move(before);
      pyramid = &m_beforePyramid;
    }
  }
  // A new image, or new pixels in the same one (a correction, undo, redo): draw it anew.
  if (pyramid->SetSource(image)) m_bImageLayerValid = false;
  if (!m_bImageLayerValid) {
    RenderImageLayer(m_imageLayer, image ? pyramid : nullptr, Mapping(), m_background);
    if (image) {
      // Shown in sRGB when the file says its pixels are in another space; the transform is
      // made once per colour space.
      const QColorSpace space = image->Bitmap().colorSpace();
      if (space != m_imageSpace) {
        m_imageSpace = space;
        m_toDisplay = DisplayTransform(space);
      }
      ConvertShownImage(m_imageLayer, m_toDisplay, Mapping(), image->Bitmap().size());
    }
    m_bImageLayerValid = true;
  }
  m_bComposed = current && !current->m_rects.empty();
  if (m_bComposed) {
    m_bComposeNeeded = true;
    EnsureBuffers();
    std::memcpy(m_compose.bits(), m_imageLayer.constBits(), static_cast<size_t>(m_imageLayer.sizeInBytes()));
    QPainter overlay(&m_compose);
    const size_t last = current->m_rects.size() - 1;
    for (size_t i = 0; i < last; ++i) DrawEyeRect(overlay, current->m_rects[i], false);
    DrawEyeRect(overlay, current->m_rects[last], true);
  }
  const QImage& shown = m_bComposed ? m_compose : m_imageLayer;
  const QRect source = deviceRect.intersected(shown.rect());
  if (source.isEmpty()) return;
  const qreal dpr = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
  const QRectF target(source.x() / dpr, source.y() / dpr, source.width() / dpr, source.height() / dpr);
  painter.drawImage(target, shown, QRectF(source));
}

void CKestrinView::SetComparing(bool on) {
  if (on && !BeforeImage()) on = false;
  if (!on) {
    // The copy goes with the key: it is as large as the image.
    m_pBefore.reset();
    m_pBeforeOf.reset();
    m_pBeforeSource = nullptr;
    m_beforePyramid.SetSource(nullptr);
  }
  if (on == m_bComparing) return;
  m_bComparing = on;
  RedrawAll();
}

std::shared_ptr<const CBitmapHolder> CKestrinView::BeforeImage() {
  const CUndoItem* current = HasImage() ? Current() : nullptr;
  if (!current || !current->m_pImage) return nullptr;
  const std::shared_ptr<const CPixelPatch> step = m_pDoc->History().LastPixelStep();
  if (!step) return nullptr;
  const CBitmapHolder* source = current->m_pImage.get();
  if (m_pBefore && m_pBeforeOf == step && m_pBeforeSource == source &&
      m_nBeforeGeneration == source->Generation())
    return m_pBefore;
  QImage before = source->Bitmap().copy();
  if (before.isNull()) return nullptr;  // out of memory: nothing to compare with
  step->RestoreBefore(before);
  auto holder = std::make_shared<CBitmapHolder>();
  if (!holder->Adopt(std::move(before))) return nullptr;
  m_pBefore = std::move(holder);
  m_pBeforeOf = step;
  m_pBeforeSource = source;
  m_nBeforeGeneration = source->Generation();
  return m_pBefore;
}

void CKestrinView::DrawEyeRect(QPainter& painter, const EyeRect& rect, bool active) {
  const ScreenRect s = ToScreen(rect, Mapping());
  if (s.R < -64 || s.B < -64 || s.L > m_nClientWidth + 64 || s.T > m_nClientHeight + 64) return;
  const int l = ClampForDrawing(s.L, m_nClientWidth), t = ClampForDrawing(s.T, m_nClientHeight);
  const int r = ClampForDrawing(s.R, m_nClientWidth), b = ClampForDrawing(s.B, m_nClientHeight);
  const QRect outline(l, t, r - l, b - t);  // drawRect covers the far edge, as the outline should
  painter.setPen(active ? m_penActiveWhite : m_penWhite);
  painter.drawRect(outline);
  painter.setPen(active ? m_penActiveBlack : m_penBlack);
  painter.drawRect(outline);
}

// --- Eye rectangles

int CKestrinView::HitTestAndActivate(QPoint point) {
  const std::vector<EyeRect>* rects = Rects();
  if (!HasImage() || !rects || rects->empty()) return kHandleNone;
  const HitResult hit = HitTest(*rects, Mapping(), point);
  if (hit.kind == kHandleNone) return kHandleNone;
  if (m_pDoc->ActivateRect(hit.index)) Redraw();
  return hit.kind;
}

int CKestrinView::UpdateDrag(QPoint point) {
  const std::vector<EyeRect>* rects = Rects();
  if (!HasImage() || !rects || rects->empty()) return kHandleNone;
  const ViewMapping m = Mapping();
  const QPoint p(ClientToImage(point.x(), m.scale, m.scrollX), ClientToImage(point.y(), m.scale, m.scrollY));
  if (m_bDragging && m_nDragHandle == kHandleNone) {
    m_ptCurrent = p;
    m_pDoc->SetActiveRect(RectFromDrag(m_ptAnchor, m_ptCurrent));
    Redraw();
    return kHandleNone;
  }
  if (m_bDragging) {
    m_pDoc->SetActiveRect(ResizeRect(rects->back(), m_nDragHandle, p));
    Redraw();
    return m_nDragHandle;
  }
  return HitTestAndActivate(point);
}

bool CKestrinView::IsEditingHeld() const { return m_pDoc && m_pDoc->IsBusy(); }

void CKestrinView::mousePressEvent(QMouseEvent* event) {
  if (IsEditingHeld()) return;
  const QPoint point = ToDevice(event->position());
  if (event->button() == Qt::LeftButton) {
    if (!HasImage()) return;
    const int kind = HitTestAndActivate(point);
    if (kind == kHandleNone) {
      const ViewMapping m = Mapping();
      const QPoint p(ClientToImage(point.x(), m.scale, m.scrollX),
                     ClientToImage(point.y(), m.scale, m.scrollY));
      m_nDragHandle = kHandleNone;
      m_ptAnchor = m_ptCurrent = p;
      m_pDoc->BeginNewRect(p.x(), p.y());
      Redraw();
    } else {
      m_nDragHandle = kind;
    }
    m_bDragging = true;
    emit CommandStateChanged();
  } else if (event->button() == Qt::RightButton) {
    UpdateDrag(point);
    if (HasImage() && HitTestAndActivate(point) != kHandleNone) {
      m_pDoc->DeleteActiveRect();  // the hit test has just made the rectangle hit the active one
      Redraw();
      emit CommandStateChanged();
    }
  }
}

void CKestrinView::mouseMoveEvent(QMouseEvent* event) {
  if (IsEditingHeld()) return;
  const int kind = UpdateDrag(ToDevice(event->position()));
  if (kind != m_nShownCursor) {
    m_nShownCursor = kind;
    viewport()->setCursor(CursorForHandle(kind, DevicePixelRatio()));
  }
}

void CKestrinView::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton || IsEditingHeld()) return;
  UpdateDrag(ToDevice(event->position()));
  if (!m_bDragging) return;
  m_bDragging = false;
  if (HasImage()) {
    m_pDoc->EndRectGesture();
    Redraw();
  }
  emit CommandStateChanged();
}

void CKestrinView::mouseDoubleClickEvent(QMouseEvent* event) {
  // The first press and release of the double-click were a click (its own step); the second
  // press searches around the point instead of starting a rectangle.
  if (event->button() != Qt::LeftButton || IsEditingHeld() || !HasImage() || m_bDragging) return;
  const QPoint point = ToDevice(event->position());
  const ViewMapping m = Mapping();
  const std::optional<bool> added = m_pDoc->FindRedEyeAt(ClientToImage(point.x(), m.scale, m.scrollX),
                                                         ClientToImage(point.y(), m.scale, m.scrollY));
  if (!added) return;
  Redraw();
  emit CommandStateChanged();
  emit Message(*added ? AppTexts::kFoundRedEyeAtPoint : AppTexts::kFoundNoRedEyeAtPoint);
}

// --- Commands

void CKestrinView::OnDeleteActiveRect() {
  if (!HasRects()) return;
  m_pDoc->DeleteActiveRect();
  Redraw();
  emit CommandStateChanged();
}

void CKestrinView::OnNextRect(bool forward) {
  if (!HasRects()) return;
  m_pDoc->ActivateNextRect(forward);
  BringActiveRectIntoView();
  Redraw();
  emit CommandStateChanged();
}

void CKestrinView::BringActiveRectIntoView() {
  const EyeRect rect = Rects()->back();
  const int extent = std::max({rect.Width, rect.Height, 1});
  const float shown = extent * ZoomToScale(m_fZoom);
  if (shown < kTooSmallToJudge)
    SetZoom(std::min(kMaxStepZoom, float(kJudgeablePixels) * 100.0f / float(extent)), -1, -1, true);
  const float scale = ZoomToScale(m_fZoom);
  const auto middle = [scale](int32_t from, int32_t size, int client) {
    return int(Snap(float((int64_t(from) * 2 + size) / 2.0) * scale)) + kMargin - client / 2;
  };
  ScrollTo(middle(rect.X, rect.Width, m_nClientWidth), middle(rect.Y, rect.Height, m_nClientHeight));
}

void CKestrinView::OnZoomStep(int delta) {
  if (HasImage()) SetZoom(StepZoom(m_fZoom, delta), -1, -1, true);
}

void CKestrinView::OnZoomActualSize() {
  if (HasImage()) SetZoom(100.0f, -1, -1, true);
}

void CKestrinView::OnClearRects() {
  if (!HasRects()) return;
  m_pDoc->ClearRects();
  Redraw();
  emit CommandStateChanged();
}

std::optional<int> CKestrinView::OnCorrectRedEye() {
  if (!HasRects()) return std::nullopt;
  int corrected = 0;
  const bool ran = m_pDoc->CorrectRedEye(&corrected);
  Redraw();  // the image layer follows the new pixels by itself (their generation)
  emit CommandStateChanged();
  return ran ? std::optional<int>(corrected) : std::nullopt;
}

std::optional<FoundRedEyes> CKestrinView::OnFindRedEyes() {
  if (!m_pDoc) return std::nullopt;
  const std::optional<FoundRedEyes> found = m_pDoc->FindRedEyes();
  emit CommandStateChanged();
  return found;
}

void CKestrinView::OnEditUndo() {
  if (m_pDoc) m_pDoc->OnEditUndo();
  emit CommandStateChanged();
}

void CKestrinView::OnEditRedo() {
  if (m_pDoc) m_pDoc->OnEditRedo();
  emit CommandStateChanged();
}
