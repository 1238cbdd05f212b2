#pragma once

#include "document/CUndoHistory.h"

#include <QImage>
#include <QObject>
#include <QString>
#include <memory>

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

  // --- The document's own steps.
  bool OnNewDocument();
  bool OnOpenDocument(const QString& path);
  // Makes `image` the only state of an untitled, modified document (paste and drop).
  bool ReplaceImage(std::shared_ptr<const CBitmapHolder> image);
  bool SaveImageAs();
  bool SaveModified();

  // --- History.
  CUndoHistory m_history;
  bool HasImage() const;
  const CBitmapHolder* Image() const;
  void Commit(int kind);
  void RefreshModifiedFlag();
  // Takes a corrected copy of the working image as the new live image and records a step.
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
  IPrompt* m_pPrompt = nullptr;
  IDocumentView* m_pView = nullptr;
  QString m_strTitle;
  QString m_strPathName;
  bool m_bModified = false;
};
