#include "document/CKestrinDoc.h"

#include <QFileInfo>
#include <algorithm>
#include <future>
#include <mutex>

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
using AppTexts::kBusyCorrecting;
using AppTexts::kBusyLoading;
using AppTexts::kBusySaving;
using AppTexts::kBusySearching;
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

// The bytes of pixels a piece of work on `image` goes through; it decides whether the work runs
// off the window's thread.
qint64 WorkBytes(const CBitmapHolder& image) { return qint64(image.Stride()) * image.Height(); }

// A compressed file decodes into about ten times its size.
constexpr qint64 kDecodedPerFileByte = 10;

// What loading a file gives, made off the window's thread.
struct LoadedFile {
  IoFailure readFailure = IoFailure::None;
  IoFailure decodeFailure = IoFailure::None;
  QImage image;
  QImage quarter;  // the image halved twice, when the decoder made it
  ImageMetadata metadata;
  QByteArray jpeg;  // the file's bytes, when it is a JPEG: a JPEG save patches them
  std::shared_ptr<const void> jpegStorage;  // what holds them
  bool cancelled = false;
};

// Reads and decodes a file; runs on a worker thread.
LoadedFile LoadFile(const QString& path) {
  LoadedFile result;
  // Reading the file: a folder, a device or pipe, a missing or unreadable file fails here,
  // and so does one that its first bytes show to be no image or too large.
  const FileBytes file = ReadWholeFile(path);
  result.readFailure = file.failure;
  if (file.Ok()) {
    // Decoding: the content decides the decoder; the picture is turned upright from its tag.
    result.image = DecodeImageBytes(file.bytes, true, &result.decodeFailure, &result.quarter);
    if (!result.image.isNull()) result.metadata = ReadImageMetadata(file.bytes);
    // Kept as read, so that a save patches exactly what was decoded. Its scan is indexed only
    // once a correction changes pixels (CKestrinDoc::Commit): a file opened only to look at, or
    // preloaded and never opened, costs no thread.
    if (!result.image.isNull() && SniffImageFormat(file.bytes) == "jpeg") {
      result.jpeg = file.bytes;
      result.jpegStorage = file.storage;
    }
  }
  return result;
}

// The file PreloadFile started on, until an open takes it.
struct Preload {
  std::mutex mutex;
  QString path;
  std::future<LoadedFile> result;
};
Preload& ThePreload() {
  static Preload preload;
  return preload;
}

// The preloaded result for `path`, when there is one not yet taken.
std::optional<std::future<LoadedFile>> TakePreload(const QString& path) {
  Preload& preload = ThePreload();
  std::lock_guard lock(preload.mutex);
  if (!preload.result.valid() || preload.path != path) return std::nullopt;
  return std::move(preload.result);
}

// The bytes of the image inside `areas` (clipped to it), which a correction goes through.
qint64 AreaBytes(const QImage& image, const std::vector<EyeRect>& areas) {
  qint64 bytes = 0;
  for (const EyeRect& area : areas) {
    const qint64 x0 = std::max<qint64>(area.X, 0), y0 = std::max<qint64>(area.Y, 0);
    const qint64 x1 = std::min<qint64>(qint64(area.X) + area.Width, image.width());
    const qint64 y1 = std::min<qint64>(qint64(area.Y) + area.Height, image.height());
    if (x1 > x0 && y1 > y0) bytes += (x1 - x0) * (y1 - y0) * 4;
  }
  return bytes;
}

// Sets a flag for its lifetime.
class CChangingPixels {
public:
  explicit CChangingPixels(bool& flag) : m_flag(flag) { m_flag = true; }
  ~CChangingPixels() { m_flag = false; }
  CChangingPixels(const CChangingPixels&) = delete;
  CChangingPixels& operator=(const CChangingPixels&) = delete;

private:
  bool& m_flag;
};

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
  m_proposed.clear();
  m_metadata = ImageMetadata();
  m_jpegSource = JpegPatch::Source();
  return true;
}

void CKestrinDoc::ReportOutOfMemory() { Notify(kOutOfMemory); }

void CKestrinDoc::Notify(const QString& message) {
  if (m_pPrompt) m_pPrompt->Message(message);
}

bool CKestrinDoc::OnOpenDocument(const QString& path) {
  // Reading and decoding, off the window's thread for a large file; nothing of the document is
  // touched until the result is here.
  const qint64 fileBytes = QFileInfo(path).size();
  std::optional<std::future<LoadedFile>> preloaded = TakePreload(path);
  LoadedFile loaded = m_work.Run(
      kBusyLoading, fileBytes * kDecodedPerFileByte,
      [&path, &preloaded](CWorkProgress& progress) {
        LoadedFile result = preloaded ? preloaded->get() : LoadFile(path);
        result.cancelled = progress.IsCancelled();
        return result;
      },
      CBackgroundWork::OnClose::Stop);
  if (loaded.cancelled) {  // the window is closing or the program quitting: nothing to say
    m_lastFailure = IoFailure::Cancelled;
    return false;
  }
  if (loaded.readFailure != IoFailure::None) {
    m_lastFailure = loaded.readFailure;
    Notify(CouldNotOpen(loaded.readFailure) ? kOpenFailed : kLoadFailed);
    return false;
  }
  auto image = std::make_shared<CBitmapHolder>();
  const QSize decodedSize = loaded.image.size();
  if (!image->Adopt(std::move(loaded.image))) {
    m_lastFailure = loaded.decodeFailure == IoFailure::None ? IoFailure::NotAnImage : loaded.decodeFailure;
    Notify(kLoadFailed);
    return false;
  }
  if (!loaded.quarter.isNull() && image->Bitmap().size() == decodedSize) image->SetQuarter(std::move(loaded.quarter));
  m_lastFailure = IoFailure::None;
  m_metadata = std::move(loaded.metadata);
  m_jpegSource = JpegPatch::Source{std::move(loaded.jpeg), true, std::move(loaded.jpegStorage), {}};
  m_history.Start(std::move(image));
  m_proposed.clear();
  m_bModified = false;
  return true;
}

void CKestrinDoc::PreloadFile(const QString& path) {
  Preload& preload = ThePreload();
  std::future<LoadedFile> next = std::async(std::launch::async, [path] { return LoadFile(path); });
  std::future<LoadedFile> untaken;  // waited for outside the lock
  std::lock_guard lock(preload.mutex);
  preload.path = path;
  untaken = std::exchange(preload.result, std::move(next));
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
  // The pixels are only read off the window's thread: nothing changes them while the work
  // runs, since the document is busy.
  const qint64 bytes = WorkBytes(*image);
  bool transparent;
  SaveProposal proposal;
  {
    CWaitCursor wait;
    transparent = m_work.Run(kBusySaving, bytes,
                             [&image](CWorkProgress&) { return HasTransparentPixel(image->Bitmap()); });
    proposal = ProposeSaveAs(m_strPathName, transparent);
  }
  if (!m_pPrompt) return false;
  const std::optional<QString> chosen = m_pPrompt->SaveFileName(
      proposal.initialName, proposal.defaultExtension, SaveAsFilter(), proposal.filterIndex);
  if (!chosen || chosen->isEmpty()) return false;

  CWaitCursor wait;
  IoFailure failure = IoFailure::None;
  const QString path = *chosen;
  const ImageMetadata metadata = m_metadata;
  const JpegPatch::Source jpeg = m_jpegSource;
  const std::vector<QRect> changed = HasJpegSource() ? m_history.ChangedAreas() : std::vector<QRect>();
  const bool written = m_work.Run(kBusySaving, bytes, [&](CWorkProgress&) {
    return WriteImageFile(image->Bitmap(), path, transparent, &failure, metadata, &jpeg, changed);
  });
  if (!written) {
    // The old file is as it was and the document stays modified: nothing is lost. Work stopped
    // because the program is quitting says nothing.
    m_lastFailure = failure;
    if (failure != IoFailure::Cancelled) Notify(kSaveFailed);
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
  // The first change of pixels: a save will patch the JPEG, and finds where its scan's MCUs
  // begin ready by the time the user asks for it (the index takes a fraction of a second, on a
  // thread of its own).
  if (patch && HasJpegSource() && !m_jpegSource.index.Requested())
    m_jpegSource.index = JpegPatch::IndexScanLater(m_jpegSource.original, m_jpegSource.storage);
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
    m_proposed.push_back(p);
    ++added;
  }
  if (added == 0) return 0;
  Commit();
  // No gesture drew them: the view shows them now.
  UpdateAllViews(IDocumentView::HINT_REFRESH);
  return added;
}

std::optional<FoundRedEyes> CKestrinDoc::FindRedEyes() {
  if (!HasImage()) return std::nullopt;
  // The pixels stay as they are meanwhile: while the document is busy nothing edits it.
  const std::shared_ptr<const CBitmapHolder> image = SharedImage();
  const qint64 bytes = image->Bitmap().sizeInBytes();
  const std::optional<std::vector<EyeRect>> found =
      m_work.Run(kBusySearching, bytes, [image](CWorkProgress&) { return DetectRedEyes(image->Bitmap()); });
  if (!found) {
    ReportOutOfMemory();
    return std::nullopt;
  }
  return FoundRedEyes{int(found->size()), AddProposedRects(*found)};
}

std::optional<bool> CKestrinDoc::FindRedEyeAt(int x, int y) {
  if (!HasImage()) return std::nullopt;
  const std::shared_ptr<const CBitmapHolder> image = SharedImage();
  // The search takes a lone pupil for an eye only when it is large in the picture searched (a
  // close-up), so the window around the point starts small and grows until a pupil shows, up to
  // a few hundred pixels; each search over such a window is quick enough for a double-click.
  for (const int half : {40, 80, 160, 320}) {
    const QRect window = QRect(x - half, y - half, 2 * half, 2 * half).intersected(image->Bitmap().rect());
    if (window.isEmpty()) return false;
    const QImage part = image->Bitmap().copy(window);
    const std::optional<std::vector<EyeRect>> found =
        part.isNull() ? std::nullopt : DetectRedEyes(part, /*pointed=*/true);
    if (!found) {
      ReportOutOfMemory();
      return std::nullopt;
    }
    // Only a pupil whose rectangle holds the point counts: a double-click on skin frames nothing
    // even when an eye is found further off.
    const EyeRect* nearest = nullptr;
    int64_t best = 0;
    for (const EyeRect& r : *found) {
      if (!QRect(window.x() + r.X, window.y() + r.Y, r.Width, r.Height).contains(x, y)) continue;
      const int64_t dx = int64_t(window.x()) + r.X + r.Width / 2 - x;
      const int64_t dy = int64_t(window.y()) + r.Y + r.Height / 2 - y;
      if (!nearest || dx * dx + dy * dy < best) {
        nearest = &r;
        best = dx * dx + dy * dy;
      }
    }
    if (!nearest) continue;  // a larger window may show the pupil
    const EyeRect placed{nearest->X + window.x(), nearest->Y + window.y(), nearest->Width, nearest->Height};
    return AddProposedRects(std::span<const EyeRect>(&placed, 1)) > 0;
  }
  return false;
}

bool CKestrinDoc::ActivateNextRect(bool forward) {
  std::vector<EyeRect>* rects = m_history.LiveRects();
  if (!rects || rects->size() < 2) return false;
  // The active rectangle is the last: the first comes to the end going forward, the last goes to
  // the front going back, so that the order cycles and every rectangle comes in turn.
  if (forward)
    std::rotate(rects->begin(), rects->begin() + 1, rects->end());
  else
    std::rotate(rects->rbegin(), rects->rbegin() + 1, rects->rend());
  return true;
}

QString FoundRedEyes::StatusText() const {
  return added > 0       ? AppTexts::kFoundRedEyes.arg(added)
         : proposed == 0 ? AppTexts::kFoundNoRedEyes
                         : AppTexts::kFoundRedEyesAlreadyFramed;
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

bool CKestrinDoc::CorrectRedEye(int* corrected) {
  if (corrected) *corrected = 0;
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
  // Large areas are corrected off the window's thread. The pixels count as changed from here
  // on (the generation moves on this thread), and the view draws none of them until the work is
  // done.
  QImage& pixels = image->MutableBitmap();
  const std::vector<EyeRect> areas = *rects;
  bool done = false;
  {
    const CChangingPixels changing(m_bChangingPixels);
    const std::vector<EyeRect>& proposed = m_proposed;
    done = m_work.Run(kBusyCorrecting, AreaBytes(pixels, areas), [&pixels, &areas, &proposed, &patch](CWorkProgress&) {
      return ApplyRedEyeCorrection(pixels, areas, proposed) && patch->CaptureAfter(pixels);
    });
  }
  if (!done) {
    patch->RestoreBefore(image->MutableBitmap());
    UpdateAllViews(IDocumentView::HINT_REFRESH);
    ReportOutOfMemory();
    return false;
  }
  if (corrected) *corrected = patch->ChangedAreas();
  // Rectangles over no red pupil changed nothing: no step, the document stays as it was and the
  // rectangles stay for the user to move.
  if (patch->ChangedAreas() == 0) {
    UpdateAllViews(IDocumentView::HINT_REFRESH);
    return true;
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
