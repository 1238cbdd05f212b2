#include "document/CKestrinDoc.h"

#include <QFileInfo>

#include "document/CBitmapHolder.h"
#include "document/IDocumentView.h"
#include "document/SaveProposal.h"
#include "platform/IPrompt.h"
#include "platform/ImageBuffer.h"
#include "platform/ImageIO.h"

namespace {
const QString kUntitled = QStringLiteral("無題");
const QString kOpenFailed = QStringLiteral("ドキュメントを開くことに失敗しました。");
const QString kLoadFailed = QStringLiteral("ファイルをロードできません。");
const QString kSaveFailed = QStringLiteral("セーブできません。");
const QString kOutOfMemory = QStringLiteral("メモリが不足しています。");
const QString kSaveQuestionTail = QStringLiteral("への変更をファイルに保存しますか？");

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
  if (!m_history.m_pCurrent) return;
  m_history.Commit(0, nullptr);
  m_history.MarkSaved();
}

bool CKestrinDoc::OnNewDocument() {
  m_strPathName.clear();
  m_bModified = false;
  m_strTitle = kUntitled;  // no notification here; the caller updates the frame title
  m_history.Clear();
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
  m_history.Clear();
  m_history.m_pCurrent = std::make_shared<CUndoItem>();
  m_history.m_pCurrent->m_pImage = std::move(image);
  m_bModified = false;
  return true;
}

bool CKestrinDoc::ReplaceImage(std::shared_ptr<const CBitmapHolder> image) {
  if (!image || image->IsEmpty()) return false;
  OnNewDocument();
  m_history.m_pCurrent = std::make_shared<CUndoItem>();
  m_history.m_pCurrent->m_pImage = std::move(image);
  SendInitialUpdate();
  // The image came from no file: modified until saved, whatever is undone or redone.
  m_history.m_bSavedStateLost = true;
  RefreshModifiedFlag();
  emit StateChanged();
  return true;
}

bool CKestrinDoc::SaveImageAs() {
  if (!HasImage()) return false;
  const std::shared_ptr<const CBitmapHolder> image = m_history.m_pCurrent->m_pImage;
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
  if (!WriteImageFile(image->Bitmap(), *chosen, transparent, &failure)) {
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

bool CKestrinDoc::HasImage() const { return m_history.m_pCurrent && m_history.m_pCurrent->m_pImage; }

const CBitmapHolder* CKestrinDoc::Image() const {
  return HasImage() ? m_history.m_pCurrent->m_pImage.get() : nullptr;
}

void CKestrinDoc::Commit(int kind) {
  if (!m_history.m_pCurrent) return;
  m_history.Commit(kind, m_pView);
  emit StateChanged();
}

void CKestrinDoc::RefreshModifiedFlag() {
  SetModifiedFlag(m_history.ComputeModified());
  SetTitle(GetTitle());
}

void CKestrinDoc::SetCorrectedImage(std::shared_ptr<const CBitmapHolder> corrected) {
  if (!m_history.m_pCurrent || !corrected || corrected->IsEmpty()) return;
  m_history.m_pCurrent->m_pImage = std::move(corrected);
  Commit(1);
  UpdateAllViews(IDocumentView::HINT_REFRESH);
  RefreshModifiedFlag();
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
