#pragma once

#include <QImage>
#include <QObject>
#include <QString>
#include <memory>

#include "document/CUndoHistory.h"
#include "platform/IoFailure.h"

class CBitmapHolder;
class IDocumentView;
class IPrompt;

// The single document: reused for every image. Holds the history (whose live state carries the
// working image and the eye rectangles), the title, the path and the modified flag. Dialogs and
// messages go through IPrompt; the view is told of changes through IDocumentView.
class CKestrinDoc : public QObject {
  Q_OBJECT

public:
  explicit CKestrinDoc(IPrompt* prompt, QObject* parent = nullptr);
  ~CKestrinDoc() override;

  void SetView(IDocumentView* view) { m_pView = view; }
  IDocumentView* GetView() const { return m_pView; }
  void SetPrompt(IPrompt* prompt) { m_pPrompt = prompt; }

  // --- What the application framework does around the document's own steps.
  // New: SaveModified, OnNewDocument, initial update of the view. False when cancelled.
  bool NewDocument();
  // Open: SaveModified, OnOpenDocument; on success path, title, recent list, initial update;
  // on failure the previous document stays exactly as it was.
  bool OpenDocumentFile(const QString& path);
  // The view's initial update (fit, centre, record the starting state as the saved position).
  // Without a view the document records the starting state itself, so that a headless document
  // keeps the same history rules.
  void SendInitialUpdate();

  // --- The document's own steps.
  // Untitled ("無題"), no path, not modified, no image.
  bool OnNewDocument();
  // Reads and decodes the file (orientation applied) into a new live state. A file that cannot
  // be read gives "ドキュメントを開くことに失敗しました。", one that cannot be decoded
  // "ファイルをロードできません。"; either way nothing changes.
  bool OnOpenDocument(const QString& path);
  // Why the last OnOpenDocument failed (None after one that succeeded), for kestrin-cli.
  IoFailure LastFailure() const { return m_lastFailure; }
  // Makes `image` the only state of an untitled, modified document (paste and drop).
  bool ReplaceImage(std::shared_ptr<const CBitmapHolder> image);
  // The Save As dialog, then the file in the format its name asks for. True when written.
  bool SaveImageAs();
  // The save-changes question when modified. False when the caller must stop.
  bool SaveModified();
  // Shows the out-of-memory message (a command that needed more memory did nothing).
  void ReportOutOfMemory();

  // --- History.
  CUndoHistory m_history;
  bool HasImage() const;
  const CBitmapHolder* Image() const;
  void Commit(int kind);
  void RefreshModifiedFlag();
  // Takes a corrected copy of the working image as the new live image and records a step. The
  // holder is shared, not copied: the caller made it fresh and never changes it afterwards.
  void SetCorrectedImage(std::shared_ptr<const CBitmapHolder> corrected);
  void OnEditUndo();
  void OnEditRedo();
  bool CanUndo() const;
  bool CanRedo() const;

  // --- Framework document members.
  bool IsModified() const { return m_bModified; }
  void SetModifiedFlag(bool modified) { m_bModified = modified; }
  QString GetTitle() const { return m_strTitle; }
  void SetTitle(const QString& title);
  QString GetPathName() const { return m_strPathName; }
  // Sets the path, the title from the file name, and reports the path for the recent list.
  void SetPathName(const QString& path, bool addToRecent = true);
  void UpdateAllViews(int hint);

signals:
  // Title or modified flag may have changed: the frame title follows.
  void TitleChanged();
  // Anything the commands' enabled state depends on may have changed.
  void StateChanged();
  // A path was opened or saved: the application adds it to the recent-file list.
  void AddToRecentFileList(const QString& path);

private:
  void Notify(const QString& message);

  IPrompt* m_pPrompt = nullptr;
  IDocumentView* m_pView = nullptr;
  QString m_strTitle;
  QString m_strPathName;
  bool m_bModified = false;
  IoFailure m_lastFailure = IoFailure::None;
};
