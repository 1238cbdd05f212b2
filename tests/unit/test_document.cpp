/*
 * Drives CKestrinDoc through opening, editing, undoing, replacing and saving pictures, against a
 * fake prompt that gives scripted answers and a fake view that records its updates. The shared
 * fixture joins the three and keeps input files in a temporary folder; two parameterised suites
 * derive from it and run one body over a table of bad files or of save targets. A test sets the
 * prompt's answers before the call that uses them, then checks messages, title, path and history.
 * The modified flag ties these together: it compares the history position with the saved one, and
 * is refreshed by undo, redo, correction and saving but not by adding a rectangle.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTemporaryDir>

#include "DocumentFakes.h"
#include "FileSizeLimit.h"
#include "ProcessCost.h"
#include "RedEyeFixtures.h"
#include "TestImages.h"
#include "document/CBitmapHolder.h"
#include "document/CKestrinDoc.h"
#include "document/SaveProposal.h"
#include "platform/ImageIO.h"

using namespace TestImages;
using docfakes::FakePrompt;
using docfakes::FakeView;

namespace {

// Compared character for character with what the document shows. The first is for a path that
// cannot be opened at all (missing, a folder, unreadable), the second for a file that opens but
// yields no acceptable picture.
const QString kOpenFailed = QStringLiteral("ドキュメントを開くことに失敗しました。");
const QString kLoadFailed = QStringLiteral("ファイルをロードできません。");
const QString kSaveFailed = QStringLiteral("セーブできません。");

class Document : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(m_dir.isValid());
    doc.SetView(&view);
  }
  QString Path(const QString& name) const { return m_dir.filePath(name); }
  // Uses EXPECT and not ASSERT because a function that returns a value cannot hold an ASSERT;
  // after a failed write the test is marked failed but runs on.
  QString MakeFile(const QString& name, const QByteArray& bytes) {
    const QString path = Path(name);
    EXPECT_TRUE(WriteFile(path, bytes));
    return path;
  }
  std::shared_ptr<CBitmapHolder> Holder(const QImage& image) {
    return std::make_shared<CBitmapHolder>(image);
  }
  // A small photograph with one red eye, and a rectangle around it.
  static QImage EyePhoto() {
    QImage image = redeyefixtures::MakeSkin(32, 16, QColor(225, 185, 160));
    redeyefixtures::DrawEye(image, redeyefixtures::Eye(16, 8, 3));
    return image;
  }
  // The eye is drawn at 16, 8. The rectangle starts 5 to the left of and 5 above that point and is
  // 11 wide and high, so 11 + 5 = 16 and 3 + 5 = 8 put the eye in its middle.
  static constexpr EyeRect kAroundTheEye{11, 3, 11, 11};
  // Opens a picture and makes it modified with one rectangle and one correction.
  void OpenAndEdit() {
    // A failing ASSERT leaves only this helper, not the test that called it. On success the
    // history holds three entries (start, rectangle, correction) and stands at position 2. The
    // name start.png turns up again in the titles and questions that callers expect.
    ASSERT_TRUE(doc.OpenDocumentFile(MakeFile("start.png", Encode(EyePhoto(), "png"))));
    doc.AddRect(kAroundTheEye);
    ASSERT_TRUE(doc.CorrectRedEye());
    ASSERT_TRUE(doc.IsModified());
  }

  QTemporaryDir m_dir;
  // The order of declaration matters: doc takes the address of prompt and view takes doc, so each
  // must be built after the one it uses and is destroyed before it.
  FakePrompt prompt;
  CKestrinDoc doc{&prompt};
  FakeView view{doc};
};

TEST_F(Document, OpenedFileIsUntouchedAndUpright) {
  // Set up before the open, because a spy counts only the signals sent after it was made.
  QSignalSpy recent(&doc, &CKestrinDoc::AddToRecentFileList);
  const QString path = MakeFile("photo.JPG", JpegWithOrientation(Quadrants(), 6));
  ASSERT_TRUE(doc.OpenDocumentFile(path));
  EXPECT_TRUE(prompt.messages.isEmpty());
  ASSERT_TRUE(doc.HasImage());
  EXPECT_EQ(doc.Image()->Width(), 16);  // turned 90°: stored height
  EXPECT_EQ(doc.Image()->Height(), 32);
  EXPECT_EQ(doc.Image()->Bitmap().format(), QImage::Format_ARGB32);
  EXPECT_EQ(doc.GetTitle(), QStringLiteral("photo.JPG"));
  EXPECT_EQ(doc.GetPathName(), QFileInfo(path).absoluteFilePath());
  EXPECT_FALSE(doc.IsModified());
  EXPECT_FALSE(doc.CanUndo());
  EXPECT_FALSE(doc.CanRedo());
  EXPECT_EQ(view.initialUpdates, 1);
  // The opened state is entry 0 and is also the saved one, which is why the flag is clear and
  // there is nothing to undo.
  EXPECT_EQ(doc.History().SavedIndex(), 0);
  ASSERT_EQ(recent.count(), 1);
  EXPECT_EQ(recent.at(0).at(0).toString(), QFileInfo(path).absoluteFilePath());
}

TEST_F(Document, RectangleEditsAloneDoNotMarkModifiedButUndoRedoDo) {
  ASSERT_TRUE(doc.OpenDocumentFile(MakeFile("a.png", Encode(Quadrants(), "png"))));
  // Set before the rectangle is added, so that the two history positions differ in their view too:
  // undo must bring back 50 and 0, redo 75 and 12.
  view.zoom = 75.0f;
  view.scrollX = 12;
  doc.AddRect({2, 3, 4, 5});
  EXPECT_FALSE(doc.IsModified());  // rectangle edits do not refresh the flag
  EXPECT_TRUE(doc.CanUndo());

  doc.OnEditUndo();
  EXPECT_FALSE(doc.IsModified());
  EXPECT_TRUE(doc.Rects().empty());
  EXPECT_EQ(view.zoom, 50.0f);  // restored from the starting state
  EXPECT_EQ(view.scrollX, 0);
  // An ASSERT, since calling back() on an empty vector is undefined.
  ASSERT_FALSE(view.hints.empty());
  EXPECT_EQ(view.hints.back(), 1);

  doc.OnEditRedo();
  EXPECT_TRUE(doc.IsModified());  // position 1 differs from the saved 0
  ASSERT_EQ(doc.Rects().size(), 1u);
  EXPECT_EQ(view.zoom, 75.0f);
  EXPECT_EQ(view.scrollX, 12);
}

TEST_F(Document, CorrectionUndoBringsBackImageAndRectangles) {
  ASSERT_TRUE(doc.OpenDocumentFile(MakeFile("a.png", Encode(EyePhoto(), "png"))));
  // A deep copy, so that the comparison after the undo holds against separate pixels even if a
  // correction wrote into the shared buffer.
  const QImage original = doc.Image()->Bitmap().copy();
  doc.AddRect(kAroundTheEye);
  QSignalSpy title(&doc, &CKestrinDoc::TitleChanged);
  ASSERT_TRUE(doc.CorrectRedEye());
  EXPECT_TRUE(doc.Rects().empty());
  EXPECT_TRUE(doc.IsModified());
  EXPECT_GE(title.count(), 1);
  EXPECT_EQ(view.hints.back(), 0);
  // Start, rectangle and correction. The first undo goes from position 2 to 1, where the rectangle
  // is back but the document still differs from saved position 0; the second reaches 0 and clears
  // the flag.
  EXPECT_EQ(size_t(doc.History().EntryCount()), 3u);

  doc.OnEditUndo();
  EXPECT_EQ(doc.Image()->Bitmap(), original);
  EXPECT_EQ(doc.Rects().size(), 1u);
  EXPECT_TRUE(doc.IsModified());
  doc.OnEditUndo();
  EXPECT_FALSE(doc.IsModified());
}

TEST_F(Document, ReplacedImageIsUntitledAndModifiedUntilSaved) {
  OpenAndEdit();
  auto pasted = Holder(Quadrants());
  ASSERT_TRUE(doc.ReplaceImage(pasted));
  // Compares pointers: the document holds the very object it was given, not a copy.
  EXPECT_EQ(doc.Image(), pasted.get());
  EXPECT_EQ(doc.GetTitle(), QStringLiteral("無題"));
  EXPECT_TRUE(doc.GetPathName().isEmpty());
  EXPECT_TRUE(doc.IsModified());
  EXPECT_FALSE(doc.CanUndo());
  // The history starts again with the new picture as its one entry, so undo cannot lead back to
  // the replaced one.
  EXPECT_EQ(size_t(doc.History().EntryCount()), 1u);

  doc.AddRect({0, 0, 2, 2});
  // This returns to position 0, which counts as saved after an open. After a replacement it must
  // not, as the picture is in no file until SaveImageAs succeeds.
  doc.OnEditUndo();
  EXPECT_TRUE(doc.IsModified());  // stays modified whatever is undone

  const QString out = Path("pasted.png");
  prompt.saveAnswers.push_back(out);
  ASSERT_TRUE(doc.SaveImageAs());
  EXPECT_EQ(prompt.saveInitialName, QStringLiteral(".png"));  // no path yet
  EXPECT_FALSE(doc.IsModified());
  EXPECT_EQ(doc.GetTitle(), QStringLiteral("pasted.png"));
}

TEST_F(Document, NewDocumentAsksFirstAndEndsWithoutImage) {
  OpenAndEdit();
  // The document is modified, so NewDocument asks first. Cancel must stop it before anything is
  // cleared; the second call gets No and goes through without saving.
  prompt.answers = {IPrompt::Answer::Cancel};
  EXPECT_FALSE(doc.NewDocument());
  EXPECT_TRUE(doc.HasImage());
  EXPECT_TRUE(doc.IsModified());
  ASSERT_EQ(prompt.questions.size(), 1);
  EXPECT_EQ(prompt.questions[0], QStringLiteral("start.pngへの変更をファイルに保存しますか？"));

  prompt.answers = {IPrompt::Answer::No};
  EXPECT_TRUE(doc.NewDocument());
  EXPECT_FALSE(doc.HasImage());
  EXPECT_FALSE(doc.IsModified());
  EXPECT_FALSE(doc.CanUndo());
  EXPECT_FALSE(doc.CanRedo());
  EXPECT_EQ(doc.GetTitle(), QStringLiteral("無題"));
  EXPECT_TRUE(doc.GetPathName().isEmpty());
  EXPECT_FALSE(doc.SaveImageAs());  // nothing to save, no dialog
  EXPECT_EQ(prompt.saveDialogs, 0);
}

// --- Files that must not replace the document.

struct BadFileCase {
  const char* name;
  // Sparse: `bytes`, then zeros up to `size` that take no disk.
  enum Kind { Bytes, Directory, Missing, Unreadable, Sparse } kind;
  // Written to disk for the Bytes, Unreadable and Sparse kinds; the other two have no content.
  QByteArray bytes;
  const char* message;  // "open" or "load"
  IoFailure failure;    // what LastFailure() says afterwards
  // Read for the Sparse kind alone. Being last and having a default lets the other rows leave it
  // out.
  qint64 size = 0;
};

// What refusing any bad file may cost at most: its first megabyte or two read, and memory far
// below what a hostile one claims.
constexpr qint64 kMostBytesRead = qint64(2) << 20;
// Well under what two of the rows claim: 100000 by 100000 pixels at four bytes each is
// 40,000,000,000 bytes, and the text chunk names almost 2 GiB. An allocation made on the strength
// of either header would show if it were touched.
constexpr qint64 kMostMemory = qint64(400) << 20;

std::vector<BadFileCase> BadFileCases() {
  const QByteArray jpeg = Encode(Quadrants(), "jpeg");
  QByteArray random(2048, '\0');
  // A fixed seed gives the same bytes on each run, so a failure can be repeated.
  QRandomGenerator rng(7);
  for (auto& c : random) c = char(rng.generate() & 0xFF);
  return {
      {"truncated.jpg", BadFileCase::Bytes, jpeg.left(jpeg.size() / 2), "load", IoFailure::NotAnImage},
      {"random.jpg", BadFileCase::Bytes, random, "load", IoFailure::NotAnImage},
      {"text.jpg", BadFileCase::Bytes, "not an image at all\n", "load", IoFailure::NotAnImage},
      {"zero.jpg", BadFileCase::Bytes, QByteArray(), "load", IoFailure::NotAnImage},
      {"huge.png", BadFileCase::Bytes, PngHeaderOnly(100000, 100000), "load", IoFailure::TooLarge},
      {"folder.png", BadFileCase::Directory, {}, "open", IoFailure::IsFolder},
      {"missing.png", BadFileCase::Missing, {}, "open", IoFailure::NotFound},
      {"locked.png", BadFileCase::Unreadable, Encode(Quadrants(), "png"), "open",
       IoFailure::PermissionDenied},
      // 52 bytes whose text chunk claims 2 GiB, which libpng would allocate.
      {"chunkPastTheEnd.png", BadFileCase::Bytes, PngClaimingChunk("tEXt", 0x7FFFFFFF), "load",
       IoFailure::NotAnImage},
      // A JPEG's start, then 4 GB of nothing: no frame where a photograph has one.
      {"noFrame.jpg", BadFileCase::Sparse, QByteArray("\xFF\xD8\xFF\xE0", 4), "load", IoFailure::NotAnImage,
       4294967000},
  };
}

// Document supplies the fixture and WithParamInterface supplies GetParam(); the table row is the
// only difference between runs.
class DocumentBadFile : public Document, public ::testing::WithParamInterface<BadFileCase> {};

TEST_P(DocumentBadFile, ShowsTheFailureAndLeavesTheDocumentAsItWas) {
  const BadFileCase c = GetParam();
#ifdef Q_OS_WIN
  if (c.kind == BadFileCase::Unreadable) GTEST_SKIP() << "file permissions are ACLs on Windows, not the mode bits this sets";
#endif
  const QString path = Path(QString::fromUtf8(c.name));
  switch (c.kind) {
    case BadFileCase::Bytes:
      ASSERT_TRUE(WriteFile(path, c.bytes));
      break;
    case BadFileCase::Directory:
      ASSERT_TRUE(QDir().mkpath(path));
      break;
    case BadFileCase::Missing:
      break;
    case BadFileCase::Unreadable:
      ASSERT_TRUE(WriteFile(path, c.bytes));
      // An empty permission set clears the mode bits. The content is a valid PNG, so a refusal can
      // come only from the rights, which sets PermissionDenied apart from NotFound and NotAnImage.
      ASSERT_TRUE(QFile::setPermissions(path, QFileDevice::Permissions()));
      if (QFile(path).open(QIODevice::ReadOnly)) GTEST_SKIP() << "running with rights that read any file";
      break;
    case BadFileCase::Sparse:
      ASSERT_TRUE(WriteFile(path, c.bytes));
      // Grows the file from 4 bytes to 4294967000, 296 short of 2 to the power of 32. Reading it
      // through would break the limit of 2 MiB at once.
      if (!QFile(path).resize(c.size)) GTEST_SKIP() << "no sparse files here";
      break;
  }
  OpenAndEdit();
  // Keeps the pointer, not the pixels: after the refusal the document must still hold the same
  // object, with its title, path and history position unchanged.
  const CBitmapHolder* image = doc.Image();
  const QString title = doc.GetTitle();
  const QString pathName = doc.GetPathName();
  const size_t entries = size_t(doc.History().EntryCount());
  const int current = doc.History().CurrentIndex();
  const int updates = view.initialUpdates;
  // A modified document asks before it opens another file. No lets the open go on, so the refusal
  // tested here comes from the file and not from the question.
  prompt.answers = {IPrompt::Answer::No};

  // Both baselines are taken after the input was written and the first picture opened, so that
  // work is not charged to the refusal.
  const qint64 readBefore = ProcessCost::BytesReadSoFar();
  const ProcessCost::PeakGrowth peak;
  EXPECT_FALSE(doc.OpenDocumentFile(path));
  // A negative count means that reads cannot be measured here, and the check is left out; the
  // memory check depends on IsSet() in the same way.
  if (readBefore >= 0) {
    EXPECT_LE(ProcessCost::BytesReadSoFar() - readBefore, kMostBytesRead);
  }
  if (peak.IsSet()) {
    EXPECT_LT(peak.Bytes(), kMostMemory);
  }
  ASSERT_EQ(prompt.messages.size(), 1);
  // The row's text is wrapped in a QByteArray so that == compares characters; two plain char
  // pointers would compare addresses.
  EXPECT_EQ(prompt.messages[0], QByteArray(c.message) == "open" ? kOpenFailed : kLoadFailed);
  EXPECT_EQ(doc.LastFailure(), c.failure);
  EXPECT_EQ(doc.Image(), image);
  EXPECT_EQ(doc.GetTitle(), title);
  EXPECT_EQ(doc.GetPathName(), pathName);
  EXPECT_TRUE(doc.IsModified());
  EXPECT_EQ(size_t(doc.History().EntryCount()), entries);
  EXPECT_EQ(doc.History().CurrentIndex(), current);
  EXPECT_EQ(view.initialUpdates, updates);

  // The document's own step alone changes nothing either.
  prompt.messages.clear();
  EXPECT_FALSE(doc.OnOpenDocument(path));
  EXPECT_EQ(prompt.messages.size(), 1);
  EXPECT_EQ(doc.Image(), image);
  EXPECT_TRUE(doc.IsModified());
}

// Test names may hold only letters, digits and underscores, so huge.png becomes huge_png. The
// names must stay distinct after this change.
INSTANTIATE_TEST_SUITE_P(Inputs, DocumentBadFile, ::testing::ValuesIn(BadFileCases()), [](const auto& info) {
  QString name = QString::fromUtf8(info.param.name);
  return name.replace('.', '_').toStdString();
});

TEST_F(Document, CancelInTheQuestionKeepsTheDocumentWhenOpening) {
  OpenAndEdit();
  const CBitmapHolder* image = doc.Image();
  // other.png is a valid picture, so the false result can come only from this answer, and no error
  // message may appear.
  prompt.answers = {IPrompt::Answer::Cancel};
  EXPECT_FALSE(doc.OpenDocumentFile(MakeFile("other.png", Encode(Quadrants(), "png"))));
  EXPECT_EQ(doc.Image(), image);
  EXPECT_EQ(doc.GetTitle(), QStringLiteral("start.png"));
  EXPECT_TRUE(prompt.messages.isEmpty());
}

// --- Save As and the save-changes question.

struct ProposalCase {
  // The document's current path; empty for one that has no file yet.
  const char* path;
  bool transparent;
  SaveProposal expected;
};

TEST(SaveAsProposal, FollowsTheTable) {
  // A transparent picture is proposed as PNG: a known extension is replaced (a.jpg gives a.png),
  // another is kept and extended (logo.gif gives logo.gif.png). An opaque one keeps its path,
  // letter case included, if the extension is known, while the default extension is in lower case.
  // The last number is the filter index: 1 for png, 2 for jpg and jpeg, 3 for bmp.
  const ProposalCase cases[] = {
      {"/p/logo.PNG", true, {"/p/logo.png", "png", 1}},
      {"/p/a.jpg", true, {"/p/a.png", "png", 1}},
      {"/p/a.BMP", true, {"/p/a.png", "png", 1}},
      {"/p/a.JPEG", true, {"/p/a.png", "png", 1}},
      {"/p/logo.gif", true, {"/p/logo.gif.png", "png", 1}},
      {"", true, {".png", "png", 1}},
      {"/p/photo.JPG", false, {"/p/photo.JPG", "jpg", 2}},
      {"/p/photo.jpeg", false, {"/p/photo.jpeg", "jpeg", 2}},
      {"/p/a.Bmp", false, {"/p/a.Bmp", "bmp", 3}},
      {"/p/a.png", false, {"/p/a.png", "png", 1}},
      {"/p/scan.tif", false, {"/p/scan.tif.png", "png", 1}},
      {"", false, {".png", "png", 1}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(ProposeSaveAs(QString::fromUtf8(c.path), c.transparent), c.expected)
        << c.path << " " << c.transparent;
  // Pins the length of the filter text, so an edit that changes it must change this number too.
  EXPECT_EQ(SaveAsFilter().size(), 106);
}

// openedAs decides what the dialog is offered (filterIndex and defaultExtension), savedAs is the
// path the user answers with, and format is what the written bytes must turn out to be.
struct SaveCase {
  const char* openedAs;
  bool transparent;
  const char* savedAs;
  const char* format;
  int filterIndex;
  const char* defaultExtension;
};

class DocumentSaveAs : public Document, public ::testing::WithParamInterface<SaveCase> {};

TEST_P(DocumentSaveAs, ProposesWritesAndMovesTheSavedPosition) {
  const SaveCase c = GetParam();
  QImage image = Quadrants();
  if (c.transparent) image.setPixel(0, 0, qRgba(9, 8, 7, 100));
  // Encoded as PNG whatever the name says: photo.JPG holds PNG data here. Opening goes by the
  // bytes, the proposal by the name.
  const QString opened = MakeFile(QString::fromUtf8(c.openedAs), Encode(image, "png"));
  ASSERT_TRUE(doc.OpenDocumentFile(opened));
  doc.AddRect({1, 1, 2, 2});
  // Adding a rectangle does not refresh the flag. Undo and redo do, and end at position 1, which
  // differs from the saved 0.
  doc.OnEditUndo();
  doc.OnEditRedo();
  ASSERT_TRUE(doc.IsModified());

  const QString target = Path(QString::fromUtf8(c.savedAs));
  prompt.saveAnswers.push_back(target);
  // Made after the open, so only the signal from the save is counted.
  QSignalSpy recent(&doc, &CKestrinDoc::AddToRecentFileList);
  ASSERT_TRUE(doc.SaveImageAs());
  EXPECT_EQ(prompt.saveFilterIndex, c.filterIndex);
  EXPECT_EQ(prompt.saveDefaultExtension, QString::fromUtf8(c.defaultExtension));
  EXPECT_EQ(prompt.saveFilter, SaveAsFilter());
  EXPECT_FALSE(doc.IsModified());
  EXPECT_EQ(doc.GetPathName(), QFileInfo(target).absoluteFilePath());
  EXPECT_EQ(doc.GetTitle(), QFileInfo(target).fileName());
  EXPECT_EQ(recent.count(), 1);

  const QByteArray written = ReadFile(target);
  EXPECT_EQ(SniffImageFormat(written), QByteArray(c.format));
  const QImage back = DecodeImageBytes(written, false);
  ASSERT_EQ(back.size(), image.size());
  // Pixel 0, 0 went in with alpha 100. Saved as logo.png it comes back as 100; logo.jpg and
  // logo.bmp give 255.
  const bool keepsAlpha = c.transparent && QByteArray(c.format) == "png";
  EXPECT_EQ(qAlpha(back.pixel(0, 0)), keepsAlpha ? 100 : 255);

  // Undo moves away from the saved state, Redo returns to it.
  doc.OnEditUndo();
  // Position 0 was the saved one after the open, but the save moved that mark to 1, so going back
  // now counts as a change.
  EXPECT_TRUE(doc.IsModified());
  doc.OnEditRedo();
  EXPECT_FALSE(doc.IsModified());
}

// The offer and the result are independent: a.bmp is offered index 3 and bmp, yet the answer
// out.gif is written as PNG, as is noext, which has no extension at all.
INSTANTIATE_TEST_SUITE_P(Table, DocumentSaveAs,
                         ::testing::Values(SaveCase{"photo.JPG", false, "photo.JPG", "jpeg", 2, "jpg"},
                                           SaveCase{"logo.PNG", true, "logo.png", "png", 1, "png"},
                                           SaveCase{"logo.gif", true, "logo.jpg", "jpeg", 1, "png"},
                                           SaveCase{"logo.gif", true, "logo.bmp", "bmp", 1, "png"},
                                           SaveCase{"scan.tif", false, "out.png", "png", 1, "png"},
                                           SaveCase{"a.bmp", false, "out.gif", "png", 3, "bmp"},
                                           SaveCase{"a.jpeg", false, "noext", "png", 2, "jpeg"}));

TEST_F(Document, FailedSaveShowsMessageAndChangesNothing) {
  OpenAndEdit();
  const QString existing = MakeFile("keep.png", "old contents");
  ASSERT_TRUE(QDir().mkpath(Path("sub")));
  // Made while gone.png does not exist, so saving through the link must fail and not create the
  // target. With start.png and keep.png it makes up the three files counted at the end; the System
  // flag is what lists a broken link.
  ASSERT_TRUE(QFile::link(Path("gone.png"), Path("dangling.png")));
  struct Case {
    const char* name;
    std::optional<QString> answer;
    bool message;
    long fileSizeLimit;  // bytes a file may grow to, -1 for no limit
  } cases[] = {
      {"cancelled", std::nullopt, false, -1},
      {"folderMissing", Path("nowhere/x.png"), true, -1},
      {"isFolder", Path("sub"), true, -1},
      // The disk fills up in the middle of the write: before anything reached the file, and after
      // some of it did (the last buffered part failing used to be taken for success).
      {"diskFullAtOnce", existing, true, 0},
      {"diskFullMidway", existing, true, 40},
#ifndef Q_OS_WIN  // QFile::link makes a shell shortcut there, a file of its own
      {"danglingLink", Path("dangling.png"), true, -1},
#endif
  };
  for (const auto& c : cases) {
    prompt.messages.clear();
    prompt.saveAnswers = {c.answer};
    {
      // The limit lives only in this block, so it is lifted before the next checks run and before
      // other files are written.
      std::optional<FileSizeLimit> limit;
      if (c.fileSizeLimit >= 0) {
        limit.emplace(c.fileSizeLimit);
        // Where the limit cannot be set the save would succeed and overwrite keep.png, so the case
        // is passed over.
        if (!limit->IsSet()) continue;
      }
      EXPECT_FALSE(doc.SaveImageAs()) << c.name;
    }
    // Cancelling the dialog is silent; a real failure shows exactly one message.
    EXPECT_EQ(prompt.messages, c.message ? QStringList{kSaveFailed} : QStringList{}) << c.name;
    EXPECT_TRUE(doc.IsModified()) << c.name;
    EXPECT_EQ(doc.GetTitle(), QStringLiteral("start.png")) << c.name;
  }
  EXPECT_EQ(ReadFile(existing), QByteArray("old contents"));
  EXPECT_TRUE(QFileInfo(Path("sub")).isDir());
  // The link still leads nowhere: its target was not created.
  EXPECT_FALSE(QFileInfo::exists(Path("gone.png")));
  // No temporary file is left behind.
  EXPECT_EQ(QDir(m_dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::System).size(), 3);
}

TEST_F(Document, SaveChangesQuestionAnswers) {
  struct Case {
    const char* name;
    IPrompt::Answer answer;
    // The file name given in the save dialog, or nullopt when the dialog is cancelled.
    std::optional<QString> dialog;
    bool result;
    bool saved;
  } cases[] = {
      {"no", IPrompt::Answer::No, std::nullopt, true, false},
      {"cancel", IPrompt::Answer::Cancel, std::nullopt, false, false},
      {"yesThenCancel", IPrompt::Answer::Yes, std::nullopt, false, false},
      {"yesThenSave", IPrompt::Answer::Yes, QStringLiteral("saved.png"), true, true},
  };
  for (const auto& c : cases) {
    // The case before may have left the document modified, and NewDocument would then ask and use
    // up an answer.
    doc.OnNewDocument();  // start afresh without the question
    OpenAndEdit();
    prompt.questions.clear();
    prompt.answers = {c.answer};
    prompt.saveAnswers = {c.dialog ? std::optional<QString>(Path(*c.dialog)) : std::nullopt};
    EXPECT_EQ(doc.SaveModified(), c.result) << c.name;
    EXPECT_EQ(prompt.questions, QStringList{QStringLiteral("start.pngへの変更をファイルに保存しますか？")});
    EXPECT_EQ(doc.IsModified(), !c.saved) << c.name;
    // saved.png stays on disk once written, so the case that saves has to be the last one.
    EXPECT_EQ(QFile::exists(Path("saved.png")), c.saved) << c.name;
  }
  // Not modified: no question.
  prompt.questions.clear();
  // The last case saved at position 2. Going to 1 and back reaches the saved position again, so
  // the flag is clear.
  doc.OnEditUndo();
  doc.OnEditRedo();
  ASSERT_FALSE(doc.IsModified());
  EXPECT_TRUE(doc.SaveModified());
  EXPECT_TRUE(prompt.questions.isEmpty());
}

// The file named on the command line is read while Qt starts (PreloadFile); the open that follows
// must come out exactly as one that reads the file itself: the same picture, upright, the same
// messages, a document left alone on failure, and another path read on its own.
TEST_F(Document, PreloadedFileOpensAsAnyOther) {
  const QString photo = MakeFile("photo.jpg", JpegWithOrientation(Quadrants(), 6));
  const QString other = MakeFile("other.png", Encode(EyePhoto(), "png"));
  const QString damaged = MakeFile("damaged.jpg", Encode(Quadrants(), "jpeg").left(300));
  const QString missing = Path("missing.jpg");
  // Decoded apart from the document, to have something independent to compare both ways of opening
  // with.
  const QImage upright = DecodeImageFile(photo);
  const QImage otherImage = DecodeImageFile(other);
  const struct {
    QString preload, open;
    const QImage* expected;  // null: the open fails with `message`
    QString message;
  } cases[] = {
      {photo, photo, &upright, {}},
      {photo, other, &otherImage, {}},
      {missing, missing, nullptr, kOpenFailed},
      {damaged, damaged, nullptr, kLoadFailed},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.preload.toStdString() + " then " + c.open.toStdString());
    // Comes before PreloadFile, so that the open under test is the first one after the preload.
    // The document is unmodified, so no question is asked.
    ASSERT_TRUE(doc.OpenDocumentFile(other));  // a document that a failed open must leave alone
    prompt.messages.clear();
    CKestrinDoc::PreloadFile(c.preload);
    const bool opened = doc.OpenDocumentFile(c.open);
    EXPECT_EQ(opened, c.expected != nullptr);
    if (c.expected) {
      EXPECT_TRUE(prompt.messages.isEmpty());
      EXPECT_EQ(doc.Image()->Bitmap(), *c.expected);
      EXPECT_EQ(doc.GetPathName(), QFileInfo(c.open).absoluteFilePath());
    } else {
      EXPECT_EQ(prompt.messages, QStringList{c.message});
      EXPECT_EQ(doc.Image()->Bitmap(), otherImage);
      EXPECT_EQ(doc.GetPathName(), QFileInfo(other).absoluteFilePath());
    }
  }
}

// No view is attached, so the document must record entry 0 by itself during the open; without it
// the first rectangle would have no state to return to.
TEST(DocumentWithoutView, RecordsTheStartingStateItself) {
  FakePrompt prompt;
  CKestrinDoc doc(&prompt);
  QTemporaryDir dir;
  const QString path = dir.filePath("a.bmp");
  ASSERT_TRUE(WriteFile(path, Encode(Quadrants(), "bmp")));
  ASSERT_TRUE(doc.OpenDocumentFile(path));
  EXPECT_EQ(size_t(doc.History().EntryCount()), 1u);
  EXPECT_EQ(doc.History().SavedIndex(), 0);
  EXPECT_FALSE(doc.IsModified());
  doc.AddRect({1, 1, 1, 1});
  EXPECT_TRUE(doc.CanUndo());
}

}  // namespace
