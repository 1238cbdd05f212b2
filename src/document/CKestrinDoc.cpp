#include "document/CKestrinDoc.h"

#include <QFileInfo>
#include <algorithm>

#include "document/CBitmapHolder.h"
#include "document/IDocumentView.h"
#include "document/SaveProposal.h"
#include "platform/IPrompt.h"
#include "platform/ImageBuffer.h"
#include "platform/ImageIO.h"
#include "redeye/RedEye.h"
#include "redeye/RedEyeDetect.h"
#include "texts/AppTexts.h"

namespace {
using AppTexts::kLoadFailed;
using AppTexts::kOpenFailed;
using AppTexts::kOutOfMemory;
using AppTexts::kSaveFailed;
using AppTexts::kSaveQuestionTail;
using AppTexts::kUntitled;

// The file itself could not be had: "open failed". A file that was read but refused, for its
// content or its size, gives "cannot load".
bool CouldNotOpen(IoFailure failure) {
  switch (failure) {
    case IoFailure::NotFound:
    case IoFailure::DanglingLink:
    case IoFailure::PermissionDenied:
    case IoFailure::IsFolder:
    case IoFailure::NotRegularFile:
    case IoFailure::ReadFailed:
      return true;
    default:
      return false;
  }
}

}  // namespace

CKestrinDoc::CKestrinDoc(IPrompt* prompt, QObject* parent) : QObject(parent), m_pPrompt(prompt) {}

CKestrinDoc::~CKestrinDoc() = default;

bool CKestrinDoc::NewDocument() {
  if (!SaveModified()) return false;
  if (!OnNewDocument()) return false;
  emit TitleChanged();
  SendInitialUpdate();
  emit StateChanged();
  return true;
}

bool CKestrinDoc::OpenDocumentFile(const QString& path) {
  if (!SaveModified()) return false;
  const bool wasModified = m_bModified;
  m_bModified = false;
  if (!OnOpenDocument(path)) {
    m_bModified = wasModified;
    return false;
  }
  SetPathName(path, true);
  SendInitialUpdate();
  emit StateChanged();
  return true;
}

void CKestrinDoc::SendInitialUpdate() {
  if (m_pView) {
    m_pView->OnInitialUpdate();
    return;
  }
  RecordStartingState();
}

void CKestrinDoc::RecordStartingState() {
  if (!m_history.Current()) return;
  Commit();
  m_history.MarkSaved();
}

bool CKestrinDoc::OnNewDocument() {
  m_strPathName.clear();
  m_bModified = false;
  m_strTitle = kUntitled;  // no notification here; the caller updates the frame title
  m_history.Clear();
  m_metadata = ImageMetadata();
  return true;
}

void CKestrinDoc::ReportOutOfMemory() { Notify(kOutOfMemory); }

void CKestrinDoc::Notify(const QString& message) {
  if (m_pPrompt) m_pPrompt->Message(message);
}

bool CKestrinDoc::OnOpenDocument(const QString& path) {
  // Reading the file: a folder, a device or pipe, a missing or unreadable file fails here, and
  // so does one that its first bytes show to be no image or too large.
  const FileBytes file = ReadWholeFile(path);
  if (!file.Ok()) {
    m_lastFailure = file.failure;
    Notify(CouldNotOpen(file.failure) ? kOpenFailed : kLoadFailed);
    return false;
  }

  // Decoding: the content decides the decoder; the picture is turned upright from its tag.
  auto image = std::make_shared<CBitmapHolder>();
  IoFailure failure = IoFailure::None;
  if (!image->Adopt(DecodeImageBytes(file.bytes, true, &failure))) {
    m_lastFailure = failure == IoFailure::None ? IoFailure::NotAnImage : failure;
    Notify(kLoadFailed);
    return false;
  }
  m_lastFailure = IoFailure::None;
  m_metadata = ReadImageMetadata(file.bytes);
  m_history.Start(std::move(image));
  m_bModified = false;
  return true;
}

bool CKestrinDoc::ReplaceImage(std::shared_ptr<CBitmapHolder> image) {
  if (!image || image->IsEmpty()) return false;
  OnNewDocument();
  m_history.Start(std::move(image));
  SendInitialUpdate();
  // The image came from no file: modified until saved, whatever is undone or redone.
  m_history.MarkSavedStateLost();
  RefreshModifiedFlag();
  emit StateChanged();
  return true;
}

bool CKestrinDoc::SaveImageAs() {
  if (!HasImage()) return false;
  const std::shared_ptr<const CBitmapHolder> image = SharedImage();
  bool transparent;
  SaveProposal proposal;
  {
    CWaitCursor wait;
    transparent = HasTransparentPixel(image->Bitmap());
    proposal = ProposeSaveAs(m_strPathName, transparent);
  }
  if (!m_pPrompt) return false;
  const std::optional<QString> chosen = m_pPrompt->SaveFileName(
      proposal.initialName, proposal.defaultExtension, SaveAsFilter(), proposal.filterIndex);
  if (!chosen || chosen->isEmpty()) return false;

  CWaitCursor wait;
  IoFailure failure = IoFailure::None;
  if (!WriteImageFile(image->Bitmap(), *chosen, transparent, &failure, m_metadata)) {
    // The old file is as it was and the document stays modified: nothing is lost.
    m_lastFailure = failure;
    Notify(kSaveFailed);
    return false;
  }
  m_history.MarkSaved();
  RefreshModifiedFlag();
  SetPathName(*chosen, true);
  emit StateChanged();
  return true;
}

bool CKestrinDoc::SaveModified() {
  if (!IsModified()) return true;
  // Without anyone to ask, keep the work: the caller must not go on.
  if (!m_pPrompt) return false;
  switch (m_pPrompt->AskYesNoCancel(GetTitle() + kSaveQuestionTail)) {
    case IPrompt::Answer::Yes:
      return SaveImageAs();
    case IPrompt::Answer::No:
      return true;
    case IPrompt::Answer::Cancel:
      break;
  }
  return false;
}

bool CKestrinDoc::HasImage() const { return m_history.Current() && m_history.Current()->m_pImage; }

const CBitmapHolder* CKestrinDoc::Image() const {
  return HasImage() ? m_history.Current()->m_pImage.get() : nullptr;
}

std::shared_ptr<const CBitmapHolder> CKestrinDoc::SharedImage() const {
  return HasImage() ? m_history.Current()->m_pImage : nullptr;
}

const std::vector<EyeRect>& CKestrinDoc::Rects() const {
  static const std::vector<EyeRect> kNone;
  return m_history.Current() ? m_history.Current()->m_rects : kNone;
}

void CKestrinDoc::Commit(std::shared_ptr<const CPixelPatch> patch) {
  if (!m_history.Current()) return;
  m_history.Commit(m_pView, std::move(patch));
  emit StateChanged();
}

void CKestrinDoc::RefreshModifiedFlag() {
  SetModifiedFlag(m_history.ComputeModified());
  SetTitle(GetTitle());
}

// --- Eye rectangles

bool CKestrinDoc::ActivateRect(int index) {
  std::vector<EyeRect>* rects = m_history.LiveRects();
  if (!rects || index < 0 || size_t(index) >= rects->size() || size_t(index) + 1 == rects->size())
    return false;
  std::rotate(rects->begin() + index, rects->begin() + index + 1, rects->end());
  return true;
}

void CKestrinDoc::BeginNewRect(int x, int y) {
  if (std::vector<EyeRect>* rects = m_history.LiveRects(); rects && HasImage())
    rects->push_back(EyeRect{x, y, 0, 0});
}

void CKestrinDoc::SetActiveRect(const EyeRect& rect) {
  if (std::vector<EyeRect>* rects = m_history.LiveRects(); rects && !rects->empty()) rects->back() = rect;
}

void CKestrinDoc::EndRectGesture() {
  std::vector<EyeRect>* rects = m_history.LiveRects();
  if (!rects || !HasImage()) return;
  if (!rects->empty() && (rects->back().Width <= 0 || rects->back().Height <= 0)) rects->pop_back();
  Commit();
}

void CKestrinDoc::AddRect(const EyeRect& rect) {
  BeginNewRect(rect.X, rect.Y);
  SetActiveRect(rect);
  EndRectGesture();
}

int CKestrinDoc::AddProposedRects(std::span<const EyeRect> proposed) {
  std::vector<EyeRect>* rects = m_history.LiveRects();
  if (!rects || !HasImage()) return 0;
  int added = 0;
  for (const EyeRect& p : proposed) {
    if (p.Width <= 0 || p.Height <= 0) continue;
    if (std::any_of(rects->begin(), rects->end(), [&](const EyeRect& r) { return CoversPupil(r, p); }))
      continue;
    rects->push_back(p);
    ++added;
  }
  if (added == 0) return 0;
  Commit();
  // No gesture drew them: the view shows them now.
  UpdateAllViews(IDocumentView::HINT_REFRESH);
  return added;
}

void CKestrinDoc::DeleteActiveRect() {
  std::vector<EyeRect>* rects = m_history.LiveRects();
  if (!rects || rects->empty()) return;
  rects->pop_back();
  Commit();
}

void CKestrinDoc::ClearRects() {
  std::vector<EyeRect>* rects = m_history.LiveRects();
  if (!rects || rects->empty()) return;
  rects->clear();
  Commit();
}

bool CKestrinDoc::CorrectRedEye() {
  std::vector<EyeRect>* rects = m_history.LiveRects();
  CBitmapHolder* image = m_history.LiveImage();
  if (!image || !rects || rects->empty()) return false;
  // The pixels of the areas are kept before and after, so that undo and redo need no copy of
  // the whole image. Out of memory, for those or for the effect's buffers: say so, keep the
  // rectangles and record nothing rather than a half-corrected step.
  const std::shared_ptr<CPixelPatch> patch = CPixelPatch::Capture(image->Bitmap(), *rects);
  if (!patch) {
    ReportOutOfMemory();
    return false;
  }
  if (!ApplyRedEyeCorrection(image->MutableBitmap(), *rects) || !patch->CaptureAfter(image->Bitmap())) {
    patch->RestoreBefore(image->MutableBitmap());
    UpdateAllViews(IDocumentView::HINT_REFRESH);
    ReportOutOfMemory();
    return false;
  }
  rects->clear();
  Commit(patch);
  UpdateAllViews(IDocumentView::HINT_REFRESH);
  RefreshModifiedFlag();
  return true;
}

void CKestrinDoc::OnEditUndo() {
  if (!m_history.Undo()) return;
  RefreshModifiedFlag();
  UpdateAllViews(IDocumentView::HINT_RESTORE_VIEW_STATE);
  emit StateChanged();
}

void CKestrinDoc::OnEditRedo() {
  if (!m_history.Redo()) return;
  RefreshModifiedFlag();
  UpdateAllViews(IDocumentView::HINT_RESTORE_VIEW_STATE);
  emit StateChanged();
}

bool CKestrinDoc::CanUndo() const { return m_history.CanUndo(); }

bool CKestrinDoc::CanRedo() const { return m_history.CanRedo(); }

void CKestrinDoc::SetTitle(const QString& title) {
  m_strTitle = title;
  emit TitleChanged();
}

void CKestrinDoc::SetPathName(const QString& path, bool addToRecent) {
  const QFileInfo info(path);
  m_strPathName = info.absoluteFilePath();
  SetTitle(info.fileName());
  if (addToRecent) emit AddToRecentFileList(m_strPathName);
}

void CKestrinDoc::UpdateAllViews(int hint) {
  if (m_pView) m_pView->OnUpdate(hint);
}
