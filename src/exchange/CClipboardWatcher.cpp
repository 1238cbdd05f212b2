#include "exchange/CClipboardWatcher.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QPointer>
#include <QThreadPool>
#include <QTimer>

#include "exchange/ImageReader.h"
#include "exchange/PrivatePool.h"
#include "exchange/XcbClipboardTargets.h"

namespace {

bool AskXServer() {
  return CanQueryXcbClipboardTargets() && QGuiApplication::platformName() == QLatin1String("xcb");
}

// Queries on X run here, off the global pool, so that none ever delays other work and the pool
// is waited for (with the queries cancelled) when the program ends.
QThreadPool& QueryPool() {
  static QThreadPool* pool = NewPrivatePool(2);
  return *pool;
}

}  // namespace

CClipboardWatcher::CClipboardWatcher(QObject* parent) : QObject(parent) {
  if (QClipboard* clipboard = QGuiApplication::clipboard())
    connect(clipboard, &QClipboard::dataChanged, this, &CClipboardWatcher::OnClipboardChanged);
  OnClipboardChanged();
}

CClipboardWatcher::~CClipboardWatcher() {
  if (m_pCancel) m_pCancel->store(true);
}

void CClipboardWatcher::OnClipboardChanged() {
  // The old answer no longer holds; the new one is worked out once the event loop runs again,
  // so that bursts of changes and start-up cost one look.
  ++m_nGeneration;
  m_bSettled = false;
  if (m_pCancel) m_pCancel->store(true);
  m_pCancel.reset();
  if (m_bCanPaste) {
    m_bCanPaste = false;
    emit Changed();
  }
  if (m_bRefreshPending) return;
  m_bRefreshPending = true;
  QTimer::singleShot(0, this, &CClipboardWatcher::Refresh);
}

void CClipboardWatcher::Refresh() {
  m_bRefreshPending = false;
  const quint64 generation = m_nGeneration;
  const QClipboard* clipboard = QGuiApplication::clipboard();
  if (!clipboard) return;
  if (!AskXServer() || clipboard->ownsClipboard()) {
    const QMimeData* data = clipboard->mimeData();
    Accept(generation, data ? data->formats() : QStringList());
    return;
  }
  auto cancel = std::make_shared<std::atomic<bool>>(false);
  m_pCancel = cancel;
  QPointer<CClipboardWatcher> self(this);
  QueryPool().start([self, generation, cancel] {
    // An owner that did not answer in time offers nothing we can wait for.
    const QStringList formats = QueryXcbClipboardTargets(kTimeoutMs, *cancel).value_or(QStringList());
    if (cancel->load()) return;
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [self, generation, list = formats] {
          if (self) self->Accept(generation, list);
        },
        Qt::QueuedConnection);
  });
}

void CClipboardWatcher::Accept(quint64 generation, const QStringList& formats) {
  if (generation != m_nGeneration) return;  // the clipboard changed meanwhile
  m_bCanPaste = ImageReader::OffersImageFormat(formats);
  m_bSettled = true;
  emit Changed();
}
