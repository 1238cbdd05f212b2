#pragma once

#include <QImage>
#include <QObject>
#include <QString>
#include <memory>
#include <optional>
#include <span>

#include "document/CUndoHistory.h"
#include "platform/BackgroundWork.h"
#include "platform/ImageMetadata.h"
#include "platform/IoFailure.h"
#include "platform/JpegPatch.h"

class CBitmapHolder;
class IDocumentView;
class IPrompt;

// What the red-eye search of CKestrinDoc::FindRedEyes came to.
struct FoundRedEyes {
  int proposed = 0;  // pupils the search proposed
  int added = 0;     // rectangles added for them (the others' pupils were framed already)
  // What the status bar says of it: how many were framed, or that none was found, or that all
  // were framed already.
  QString StatusText() const;
};

// The single document: reused for every image. Holds the history (whose live state carries the
// working image and the eye rectangles), the title, the path and the modified flag, and is the
// only writer of all of them: the view, the commands and kestrin-cli change the document through
// its verbs, each of which records exactly the history step it stands for. Dialogs and messages
// go through IPrompt; the view is told of changes through IDocumentView.
class CKestrinDoc : public QObject {
  Q_OBJECT

public:
  explicit CKestrinDoc(IPrompt* prompt, QObject* parent = nullptr);
  ~CKestrinDoc() override;

  void SetView(IDocumentView* view) { m_pView = view; }
  void SetPrompt(IPrompt* prompt) { m_pPrompt = prompt; }

  // --- Around the document's own steps, in the order the window runs them.
  // New: SaveModified, OnNewDocument, initial update of the view. False when cancelled.
  bool NewDocument();
  // Open: SaveModified, OnOpenDocument; on success path, title, recent list, initial update;
  // on failure the previous document stays exactly as it was.
  bool OpenDocumentFile(const QString& path);
  // The view's initial update (fit, centre, then RecordStartingState). Without a view the
  // document records the starting state itself, so that a headless document keeps the same
  // history rules.
  void SendInitialUpdate();
  // Records the live state as the first entry and the saved position (the view's initial
  // update ends with it).
  void RecordStartingState();

  // --- The document's own steps.
  // Untitled ("無題"), no path, not modified, no image.
  bool OnNewDocument();
  // Reads and decodes the file (orientation applied) into a new live state. A file that cannot
  // be read gives "ドキュメントを開くことに失敗しました。", one that cannot be decoded
  // "ファイルをロードできません。"; either way nothing changes.
  bool OnOpenDocument(const QString& path);
  // Starts reading and decoding `path` on a thread of its own, before any document or window
  // exists (the file named on the command line, while Qt starts): the next OnOpenDocument of the
  // same path takes that result instead of reading the file again, with the same messages and
  // steps; an open of another path reads its own. A second call replaces a preload no open took.
  static void PreloadFile(const QString& path);
  // Why the last OnOpenDocument or SaveImageAs failed (None after one that succeeded).
  IoFailure LastFailure() const { return m_lastFailure; }
  // Makes `image` (fresh, used by nobody else) the only state of an untitled, modified
  // document (paste and drop).
  bool ReplaceImage(std::shared_ptr<CBitmapHolder> image);
  // The Save As dialog, then the file in the format its name asks for, with the metadata kept.
  // True when written.
  bool SaveImageAs();
  // What a save keeps of the opened file (EXIF, XMP, IPTC, colour profile, resolution); empty
  // for a new, pasted or dropped image.
  const ImageMetadata& Metadata() const { return m_metadata; }
  // Saves from now on keep none of it (kestrin-cli --strip-metadata); a JPEG saved from a JPEG
  // then keeps none of the original's APPn and COM markers either.
  void DropMetadata() {
    m_metadata = ImageMetadata();
    m_jpegSource.keepMarkers = false;
  }
  // Whether the picture was opened from a JPEG file, whose bytes a JPEG save patches: every
  // block but those of the MCUs the corrections changed is written as the file had it.
  bool HasJpegSource() const { return !m_jpegSource.original.isEmpty(); }
  // Saves from now on encode the whole picture, also as JPEG (kestrin-cli --reencode).
  void ForgetJpegSource() { m_jpegSource = JpegPatch::Source(); }
  // The save-changes question when modified. False when the caller must stop.
  bool SaveModified();
  // Shows the out-of-memory message (a command that needed more memory did nothing).
  void ReportOutOfMemory();

  // --- Editing the eye rectangles. A left-button gesture in the view is BeginNewRect or
  // ActivateRect, any number of SetActiveRect, then EndRectGesture, which records the one step.
  // Making a rectangle active records nothing.
  bool ActivateRect(int index);  // makes it the last (active) one; true when the list changed
  void BeginNewRect(int x, int y);
  void SetActiveRect(const EyeRect& rect);
  // Drops the active rectangle when its width or height is below 1, then records, also when
  // nothing changed.
  void EndRectGesture();
  // A whole gesture at once (kestrin-cli, tests): appends `rect` and records.
  void AddRect(const EyeRect& rect);
  // The detector's proposals (the "赤目を探す" command, kestrin-cli --auto): appends those whose
  // pupil no rectangle covers yet (CoversPupil) and records them as one step. Returns how many
  // were added; nothing is recorded when none was.
  int AddProposedRects(std::span<const EyeRect> proposed);
  // The "赤目を探す" command: runs the red-eye search on the working image (off the window's
  // thread when it is large, as other long work) and adds its proposals with AddProposedRects,
  // as one step. nullopt without an image, and when memory ran out (after the out-of-memory
  // message; nothing changes then).
  std::optional<FoundRedEyes> FindRedEyes();
  // A double-click at image point (x, y): the search looks only at a window of the image around
  // the point and adds the rectangle of the pupil nearest to it, as one step. Answers whether one
  // was added; nullopt as FindRedEyes.
  std::optional<bool> FindRedEyeAt(int x, int y);
  // Makes the rectangle before or after the active one active, cycling through all of them, as
  // a user checking the search's rectangles one by one; records nothing. False with fewer than 2.
  bool ActivateNextRect(bool forward);
  void DeleteActiveRect();  // records
  void ClearRects();        // records, when there was a rectangle
  // The "赤目直し" command: corrects the working image inside the rectangles (in list order),
  // uses the rectangles up and records one step; a single undo brings back both the uncorrected
  // pixels and the rectangles. Does nothing and answers false without an image or without
  // rectangles. When memory runs out it shows the out-of-memory message, changes nothing and
  // answers false. `corrected`, when given, receives how many rectangles had pixels to change;
  // when none had, nothing is recorded, the rectangles stay and the answer is still true. A
  // rectangle still as the search proposed it is left as it was when its correction would
  // change more than an eye there could be.
  bool CorrectRedEye(int* corrected = nullptr);

  // --- Long work. Saving, loading, Copy's preparation and large corrections run through this
  // runner, off the window's thread; while it is busy nothing may change the document, and the
  // window holds the user's input and disables the commands that would.
  CBackgroundWork& Work() { return m_work; }
  bool IsBusy() const { return m_work.IsBusy(); }
  // True while background work changes the working image's pixels: nothing may read them.
  bool IsChangingPixels() const { return m_bChangingPixels; }

  // --- History.
  const CUndoHistory& History() const { return m_history; }
  bool HasImage() const;
  const CBitmapHolder* Image() const;
  std::shared_ptr<const CBitmapHolder> SharedImage() const;
  const std::vector<EyeRect>& Rects() const;
  void RefreshModifiedFlag();
  void OnEditUndo();
  void OnEditRedo();
  bool CanUndo() const;
  bool CanRedo() const;

  // --- Title, path and modified flag.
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
  // Records the live state after an edit of the rectangles.
  void Commit(std::shared_ptr<const CPixelPatch> patch = nullptr);

  CUndoHistory m_history;
  IPrompt* m_pPrompt = nullptr;
  IDocumentView* m_pView = nullptr;
  QString m_strTitle;
  QString m_strPathName;
  bool m_bModified = false;
  IoFailure m_lastFailure = IoFailure::None;
  ImageMetadata m_metadata;
  JpegPatch::Source m_jpegSource;  // the opened JPEG file; empty for anything else
  CBackgroundWork m_work;
  bool m_bChangingPixels = false;
  // The rectangles the search proposed on this image: one still as proposed is corrected only
  // while its change stays within an eye (ApplyRedEyeCorrection).
  std::vector<EyeRect> m_proposed;
};
