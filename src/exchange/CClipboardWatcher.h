#pragma once

#include <QObject>
#include <QStringList>
#include <atomic>
#include <memory>

// Keeps the answer to "does the clipboard offer something Paste can use?", worked out once per
// clipboard change from one list of format names and kept until the next change; enabling Paste
// then never asks the clipboard's owner anything. On X11 the list comes from the X server on a
// thread of its own, so an owner that never answers cannot hold up the window (Qt would wait
// seconds for it on the UI thread, every time it is asked); elsewhere, and when we own the
// clipboard, the list is known locally. The first answer is worked out after start-up, never
// during it: until then, and while an owner keeps us waiting, Paste stays disabled.
class CClipboardWatcher : public QObject {
  Q_OBJECT

public:
  explicit CClipboardWatcher(QObject* parent = nullptr);
  ~CClipboardWatcher() override;

  bool CanPaste() const { return m_bCanPaste; }
  // True once the answer for the current clipboard is known (or its owner gave up on).
  bool IsSettled() const { return m_bSettled; }

  // How long the owner may take to say what it offers.
  static constexpr int kTimeoutMs = 3000;

signals:
  // CanPaste may have changed: the clipboard changed, or its answer came.
  void Changed();

private:
  void OnClipboardChanged();
  void Refresh();
  void Accept(quint64 generation, const QStringList& formats);

  bool m_bCanPaste = false;
  bool m_bSettled = false;
  quint64 m_nGeneration = 0;
  bool m_bRefreshPending = false;
  // Shared with a query still running on its thread, which checks it to give up early.
  std::shared_ptr<std::atomic<bool>> m_pCancel;
};
