/*
 * Drives paste, drop and copy against a document that holds a modified image, so a replacement
 * must first get past the save-changes question. Offers arrive in three ways: through the
 * application's clipboard, as drag events handed straight to a drop target, and from a fake
 * clipboard reader that can be slow or silent. Answers are queued in the fake prompt before the
 * action; afterwards the recorded questions and the document are checked, which is either wholly
 * replaced or as SetUp left it. The clipboard is shared by the whole process, so a test that uses
 * it first puts its own content there.
 */
#include <gtest/gtest.h>

#include <QClipboard>
#include <QDropEvent>
#include <QGuiApplication>
#include <QMimeData>
#include <QBuffer>
#include <QThread>
#include <QTimer>
#include <QUrl>
#include <map>
#include <optional>

#include "DocumentFakes.h"
#include "ExchangeFixtures.h"
#include "ExchangeTempDir.h"
#include "document/CBitmapHolder.h"
#include "exchange/CDropTarget.h"
#include "exchange/ClipboardReader.h"
#include "exchange/CopyCommand.h"
#include "exchange/ImageReader.h"
#include "exchange/PasteCommand.h"
#include "exchange/UriList.h"
#include "platform/BackgroundWork.h"
#include "texts/AppTexts.h"

using docfakes::FakePrompt;
using docfakes::FakeView;

namespace {

// What enables Paste, asked of the clipboard as it is now.
bool ClipboardOffersImage() {
  return ImageReader::OffersImageFormat(QGuiApplication::clipboard()->mimeData());
}

// Both colours are opaque, so neither equals the 0 that DocColour gives for a document without an
// image; a lost image cannot pass for the old or the new one.
const QRgb kOld = qRgb(200, 10, 10);
const QRgb kNew = qRgb(10, 10, 200);

std::shared_ptr<CBitmapHolder> Holder(QRgb colour) {
  QImage image(5, 3, QImage::Format_ARGB32);
  image.fill(colour);
  return std::make_shared<CBitmapHolder>(image);
}

// Offers a decoded image only, with no file list or encoded bytes. The caller owns it: a drag
// event merely points at it, while the clipboard takes it over.
std::unique_ptr<QMimeData> BitmapOffer(QRgb colour) {
  auto data = std::make_unique<QMimeData>();
  QImage image(4, 4, QImage::Format_ARGB32);
  image.fill(colour);
  data->setImageData(image);
  return data;
}

QRgb DocColour(const CKestrinDoc& doc) { return doc.HasImage() ? doc.Image()->Bitmap().pixel(0, 0) : 0; }

// A document holding an image with one recorded edit after it: modified, two history entries.
class ExchangePasteDrop : public ExchangeTempFile {
protected:
  // The image goes in before the rectangle, which is an edit of it, and the entries are counted
  // last so that both are covered. No answer is queued, as replacing the empty document must not
  // ask. A failed ASSERT here keeps the test body from running.
  void SetUp() override {
    ExchangeTempFile::SetUp();
    m_doc.SetView(&m_view);
    ASSERT_TRUE(m_doc.ReplaceImage(Holder(kOld)));
    m_doc.AddRect({1, 1, 2, 2});
    ASSERT_TRUE(m_doc.IsModified());
    m_entriesBefore = size_t(m_doc.History().EntryCount());
  }

  // Whether the document still is exactly what SetUp left.
  void ExpectUnchanged() {
    EXPECT_EQ(DocColour(m_doc), kOld);
    EXPECT_EQ(size_t(m_doc.History().EntryCount()), m_entriesBefore);
    // A failed ASSERT ends only this helper; the calling test goes on with the failure recorded.
    ASSERT_TRUE(m_doc.History().Current());
    EXPECT_EQ(m_doc.Rects().size(), 1u);
    EXPECT_TRUE(m_doc.CanUndo());
  }
  // A replaced document counts as new: no path, nothing to undo and no rectangles, yet modified,
  // since its image has not been saved anywhere.
  void ExpectReplaced() {
    EXPECT_EQ(DocColour(m_doc), kNew);
    EXPECT_TRUE(m_doc.IsModified());
    EXPECT_TRUE(m_doc.GetPathName().isEmpty());
    EXPECT_FALSE(m_doc.CanUndo());
    EXPECT_FALSE(m_doc.CanRedo());
    EXPECT_TRUE(m_doc.Rects().empty());
  }

  // Keep this order: the document is built on the prompt and the view on the document, and members
  // are destroyed in reverse.
  FakePrompt m_prompt;
  CKestrinDoc m_doc{&m_prompt};
  FakeView m_view{m_doc};
  size_t m_entriesBefore = 0;
};

// Paste and drop, each with every answer to the save-changes question.
enum class Flow { Paste, DropEvents };
// YesThenDialogCancelled agrees to save but then picks no file. Nothing has been saved, so the
// document must be kept just as with Cancel.
enum class Reply { Yes, YesThenDialogCancelled, No, Cancel };

struct FlowCase {
  Flow flow;
  Reply reply;
};

class ExchangePasteDropAnswers : public ExchangePasteDrop, public ::testing::WithParamInterface<FlowCase> {
protected:
  void SetUp() override { ExchangePasteDrop::SetUp(); }
  void TearDown() override { ExchangePasteDrop::TearDown(); }
};

TEST_P(ExchangePasteDropAnswers, SaveChangesAnswerDecides) {
  const FlowCase c = GetParam();
  const QString savedPath = m_tmp.filePath("kept.png");
  switch (c.reply) {
    case Reply::Yes:
      m_prompt.answers.push_back(IPrompt::Answer::Yes);
      m_prompt.saveAnswers.push_back(savedPath);
      break;
    case Reply::YesThenDialogCancelled:
      m_prompt.answers.push_back(IPrompt::Answer::Yes);
      m_prompt.saveAnswers.push_back(std::nullopt);
      break;
    case Reply::No:
      m_prompt.answers.push_back(IPrompt::Answer::No);
      break;
    case Reply::Cancel:
      m_prompt.answers.push_back(IPrompt::Answer::Cancel);
      break;
  }
  // Has to outlive both drag events, which hold only a pointer to it.
  const auto offer = BitmapOffer(kNew);
  // Taken beforehand, because the question must name the document being given up, not the one that
  // replaces it.
  const QString title = m_doc.GetTitle();

  bool result = false;
  if (c.flow == Flow::Paste) {
    // The clipboard takes ownership, hence release() and an offer apart from the one above.
    QGuiApplication::clipboard()->setMimeData(BitmapOffer(kNew).release());
    ASSERT_TRUE(ClipboardOffersImage());
    result = PasteCommand::PasteFromClipboard(m_doc) == PasteCommand::Outcome::Replaced;
  } else {
    CDropTarget target(m_doc);
    // Shift proposes a move; the target answers copy all the same.
    QDragEnterEvent enter(QPoint(3, 3), Qt::CopyAction | Qt::MoveAction, offer.get(), Qt::LeftButton,
                          Qt::ShiftModifier);
    target.DragEnterEvent(&enter);
    ASSERT_TRUE(enter.isAccepted());
    EXPECT_EQ(enter.dropAction(), Qt::CopyAction);
    QDropEvent drop(QPointF(3, 3), Qt::CopyAction | Qt::MoveAction, offer.get(), Qt::LeftButton,
                    Qt::ShiftModifier);
    target.DropEvent(&drop);
    result = drop.isAccepted();
    EXPECT_EQ(drop.dropAction(), Qt::CopyAction);
  }

  // Exactly one question: entering with the drag must not ask, and the paste or drop must not ask
  // twice.
  ASSERT_EQ(m_prompt.questions.size(), 1);
  EXPECT_EQ(m_prompt.questions[0], title + QString::fromUtf8("への変更をファイルに保存しますか？"));
  const bool replaced = c.reply == Reply::Yes || c.reply == Reply::No;
  if (replaced) {
    ExpectReplaced();
  } else {
    ExpectUnchanged();
  }
  // A drop is reported done even when the user cancelled; a paste reports what happened.
  EXPECT_EQ(result, c.flow == Flow::DropEvents ? true : replaced);
  // Only Yes may leave a file at the chosen path; a No that saved all the same would be caught
  // here.
  EXPECT_EQ(QFileInfo::exists(savedPath), c.reply == Reply::Yes);
  EXPECT_TRUE(m_prompt.messages.isEmpty());
}

INSTANTIATE_TEST_SUITE_P(
    Answers, ExchangePasteDropAnswers,
    ::testing::Values(FlowCase{Flow::Paste, Reply::Yes}, FlowCase{Flow::Paste, Reply::YesThenDialogCancelled},
                      FlowCase{Flow::Paste, Reply::No}, FlowCase{Flow::Paste, Reply::Cancel},
                      FlowCase{Flow::DropEvents, Reply::Yes},
                      FlowCase{Flow::DropEvents, Reply::YesThenDialogCancelled},
                      FlowCase{Flow::DropEvents, Reply::No}, FlowCase{Flow::DropEvents, Reply::Cancel}));

// Two answers are needed: the first No gives up the rectangle, the second the pasted image, which
// was not saved either.
TEST_F(ExchangePasteDrop, PastedDocumentAsksAgainOnTheNextPaste) {
  m_prompt.answers = {IPrompt::Answer::No, IPrompt::Answer::No};
  QGuiApplication::clipboard()->setMimeData(BitmapOffer(kNew).release());
  ASSERT_EQ(PasteCommand::PasteFromClipboard(m_doc), PasteCommand::Outcome::Replaced);
  ASSERT_EQ(PasteCommand::PasteFromClipboard(m_doc), PasteCommand::Outcome::Replaced);
  EXPECT_EQ(m_prompt.questions.size(), 2);
}

// No answer is queued, since an unusable offer must be recognised before the user is bothered with
// a question.
TEST_F(ExchangePasteDrop, UnusableOffersChangeNothingAndAskNothing) {
  QGuiApplication::clipboard()->setText("just text");
  EXPECT_EQ(PasteCommand::PasteFromClipboard(m_doc), PasteCommand::Outcome::Nothing);

  // Two image files dragged: no drop anywhere, and a drop anyway does nothing.
  const QString a = m_tmp.filePath("a.png");
  const QString b = m_tmp.filePath("b.png");
  QImage image(2, 2, QImage::Format_ARGB32);
  image.fill(kNew);
  // Both files are real images, so the refusal comes from their number and not from a missing or
  // unreadable file.
  ASSERT_TRUE(image.save(a) && image.save(b));
  QMimeData twoFiles;
  twoFiles.setUrls({QUrl::fromLocalFile(a), QUrl::fromLocalFile(b)});
  // A text file dropped.
  const QString notes = m_tmp.filePath("notes.txt");
  {
    QFile f(notes);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("hello");
  }
  QMimeData textFile;
  textFile.setUrls({QUrl::fromLocalFile(notes)});
  QMimeData text;
  text.setText("a text selection");

  // A new target for each offer, so that no verdict carries over from the one before.
  for (const QMimeData* offer : {&twoFiles, &textFile, &text}) {
    CDropTarget target(m_doc);
    QDragEnterEvent enter(QPoint(1, 1), Qt::CopyAction, offer, Qt::LeftButton, Qt::NoModifier);
    target.DragEnterEvent(&enter);
    EXPECT_FALSE(enter.isAccepted());
    EXPECT_FALSE(target.IsDropAcceptable());
    QDragMoveEvent move(QPoint(50, 70), Qt::CopyAction, offer, Qt::LeftButton, Qt::ControlModifier);
    target.DragMoveEvent(&move);
    EXPECT_FALSE(move.isAccepted());
    QDropEvent drop(QPointF(1, 1), Qt::CopyAction, offer, Qt::LeftButton, Qt::NoModifier);
    target.DropEvent(&drop);
    EXPECT_FALSE(drop.isAccepted());
  }
  EXPECT_TRUE(m_prompt.questions.isEmpty());
  ExpectUnchanged();
}

TEST_F(ExchangePasteDrop, DragAnswerHoldsEverywhereUntilTheDragLeaves) {
  const auto offer = BitmapOffer(kNew);
  CDropTarget target(m_doc);
  QDragEnterEvent enter(QPoint(1, 1), Qt::CopyAction | Qt::MoveAction | Qt::LinkAction, offer.get(),
                        Qt::LeftButton, Qt::NoModifier);
  target.DragEnterEvent(&enter);
  ASSERT_TRUE(target.IsDropAcceptable());
  // Keys that usually switch a drag between move, copy and link. All three actions are offered, so
  // a target that followed the keys would stop answering copy.
  const Qt::KeyboardModifiers keys[] = {Qt::NoModifier, Qt::ShiftModifier, Qt::ControlModifier,
                                        Qt::ControlModifier | Qt::ShiftModifier, Qt::AltModifier};
  int i = 0;
  for (const Qt::KeyboardModifiers k : keys) {
    QDragMoveEvent move(QPoint(10 * i, 1000 - 30 * i), Qt::CopyAction | Qt::MoveAction | Qt::LinkAction,
                        offer.get(), Qt::LeftButton, k);
    ++i;
    target.DragMoveEvent(&move);
    EXPECT_TRUE(move.isAccepted());
    EXPECT_EQ(move.dropAction(), Qt::CopyAction);
  }
  QDragLeaveEvent leave;
  target.DragLeaveEvent(&leave);
  EXPECT_FALSE(target.IsDropAcceptable());
  // The earlier yes must be gone after the leave, or it could be taken as the answer for a later
  // drag.
  EXPECT_EQ(target.OnDragOver(), Qt::IgnoreAction);
}

TEST_F(ExchangePasteDrop, PasteEnabledFollowsTheClipboardFormats) {
  QClipboard* clipboard = QGuiApplication::clipboard();
  clipboard->clear();
  EXPECT_FALSE(ClipboardOffersImage());
  clipboard->setText("text only");
  EXPECT_FALSE(ClipboardOffersImage());
  // The pixels are left unset, as this test looks only at what is offered.
  clipboard->setImage(QImage(3, 3, QImage::Format_ARGB32));
  EXPECT_TRUE(ClipboardOffersImage());
}

// Paste right after our own Copy reads the PNG file (the file list comes before the bitmap), so
// transparency survives the round trip.
TEST_F(ExchangePasteDrop, OwnCopyPastesBackWithTransparency) {
  QImage image(3, 3, QImage::Format_ARGB32);
  image.fill(qRgba(10, 200, 30, 255));
  // Fully transparent but with a colour of its own. Passing through premultiplied pixels would
  // turn 90, 80, 70 at alpha 0 into 0, 0, 0, and a format without alpha would lose the
  // transparency, so the exact comparison below catches both.
  image.setPixel(1, 1, qRgba(90, 80, 70, 0));
  FakePrompt prompt;
  CKestrinDoc source(&prompt);
  ASSERT_TRUE(source.ReplaceImage(std::make_shared<CBitmapHolder>(image)));
  ASSERT_TRUE(CopyCommand::CanCopy(source));
  ASSERT_TRUE(CopyCommand::CopyToClipboard(source));

  // For m_doc, which is modified and therefore asks. The copied document has its own prompt with
  // no answer queued.
  m_prompt.answers.push_back(IPrompt::Answer::No);
  ASSERT_EQ(PasteCommand::PasteFromClipboard(m_doc), PasteCommand::Outcome::Replaced);
  EXPECT_EQ(m_doc.Image()->Bitmap().pixel(1, 1), qRgba(90, 80, 70, 0));
  EXPECT_EQ(m_doc.Image()->Bitmap().pixel(0, 0), qRgba(10, 200, 30, 255));
}

TEST_F(ExchangePasteDrop, CopyWithoutAnImageDoesNothing) {
  FakePrompt prompt;
  CKestrinDoc empty(&prompt);
  // Marks the clipboard, so a copy that fails but has already cleared it would be noticed.
  QGuiApplication::clipboard()->setText("stays");
  EXPECT_FALSE(CopyCommand::CanCopy(empty));
  EXPECT_FALSE(CopyCommand::CopyToClipboard(empty));
  EXPECT_EQ(QGuiApplication::clipboard()->text(), "stays");
}

}  // namespace

namespace {

// Another program's clipboard, asked through a reader as on X11 and Wayland: what its owner
// lists and gives, and how long it keeps Paste waiting for each answer.
class CFakeClipboardReader : public IClipboardReader {
public:
  // Without a value the owner never says what it offers; an empty list is an answer, that of an
  // empty clipboard.
  std::optional<QStringList> formats;
  std::map<QString, std::optional<QByteArray>> blocks;  // nothing: the owner never answers
  int answerMs = 0;
  QStringList asked;
  // Stays true once a single read has run on the application's thread, so a later read elsewhere
  // cannot hide it. There is no lock here: set the fields before the paste and look at them only
  // after it has returned.
  bool onWindowThread = false;

  std::optional<QStringList> Formats(const std::atomic<bool>&) override { return formats; }
  std::optional<QByteArray> Read(const QString& format, const std::atomic<bool>&) override {
    asked << format;
    onWindowThread = onWindowThread || QThread::currentThread() == qApp->thread();
    QThread::msleep(ulong(answerMs));
    // Three answers are possible: a format missing from the map gives empty bytes, an entry
    // without a value gives silence, and another entry gives its bytes.
    const auto it = blocks.find(format);
    return it == blocks.end() ? std::optional<QByteArray>(QByteArray()) : it->second;
  }
};

QByteArray PngOf(QRgb colour) {
  QImage image(4, 4, QImage::Format_ARGB32);
  image.fill(colour);
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return bytes;
}

struct ReaderCase {
  // Becomes the end of the test's name, so it may hold only letters, digits and underscores and
  // must be unique.
  const char* name;
  std::optional<QStringList> formats;
  std::map<QString, std::optional<QByteArray>> blocks;
  // NoAnswer means that the owner fell silent, Nothing that it answered without offering a usable
  // image.
  PasteCommand::Outcome outcome;
};

const QString kPng = QStringLiteral("image/png");
const QString kUris = QStringLiteral("text/uri-list");

class ExchangePasteReader : public ExchangePasteDrop, public ::testing::WithParamInterface<ReaderCase> {};

TEST_P(ExchangePasteReader, SaysWhetherTheOwnerAnswered) {
  const ReaderCase& c = GetParam();
  m_prompt.answers = {IPrompt::Answer::No};
  CFakeClipboardReader reader;
  reader.formats = c.formats;
  reader.blocks = c.blocks;
  EXPECT_EQ(PasteCommand::PasteFromReader(reader, m_doc), c.outcome);
  // A read can block for as long as the owner takes, and on the window thread that would freeze
  // the program.
  EXPECT_FALSE(reader.onWindowThread);
  if (c.outcome == PasteCommand::Outcome::Replaced) {
    ExpectReplaced();
  } else {
    ExpectUnchanged();
    EXPECT_TRUE(m_prompt.questions.empty());  // nothing to replace with: nothing asked
  }
  // After a silence the owner is asked nothing more.
  if (c.formats && c.formats->contains(kUris) && !c.blocks.at(kUris)) EXPECT_EQ(reader.asked, QStringList{kUris});
}

// With a silent file list the result is NoAnswer although a good PNG is listed behind it. When the
// list is answered but names no usable file, the paste goes on to the PNG and succeeds.
INSTANTIATE_TEST_SUITE_P(
    Owners, ExchangePasteReader,
    ::testing::Values(
        ReaderCase{"gives_its_png", QStringList{kPng}, {{kPng, PngOf(kNew)}}, PasteCommand::Outcome::Replaced},
        ReaderCase{"never_says_what_it_offers", std::nullopt, {}, PasteCommand::Outcome::NoAnswer},
        ReaderCase{"lists_a_png_and_never_gives_it", QStringList{kPng}, {{kPng, std::nullopt}},
                   PasteCommand::Outcome::NoAnswer},
        ReaderCase{"silent_on_the_file_list", QStringList{kUris, kPng}, {{kUris, std::nullopt}, {kPng, PngOf(kNew)}},
                   PasteCommand::Outcome::NoAnswer},
        ReaderCase{"file_list_of_nothing_usable_then_png", QStringList{kUris, kPng},
                   {{kUris, QByteArray("file:///no/such.txt\r\n")}, {kPng, PngOf(kNew)}},
                   PasteCommand::Outcome::Replaced},
        ReaderCase{"only_text", QStringList{QStringLiteral("text/plain")}, {}, PasteCommand::Outcome::Nothing},
        ReaderCase{"empty_clipboard", QStringList{}, {}, PasteCommand::Outcome::Nothing}),
    [](const ::testing::TestParamInfo<ReaderCase>& info) { return std::string(info.param.name); });

// The one read takes 400 ms while a timer on the window thread is due every 20 ms. It can fire
// only if the paste keeps events running while it waits.
TEST_F(ExchangePasteDrop, WindowThreadRunsWhileTheOwnerTakesItsTime) {
  m_prompt.answers = {IPrompt::Answer::No};
  CFakeClipboardReader reader;
  reader.formats = QStringList{QStringLiteral("image/png")};
  reader.blocks = {{QStringLiteral("image/png"), PngOf(kNew)}};
  reader.answerMs = 400;
  int ticks = 0;
  QTimer timer;
  QObject::connect(&timer, &QTimer::timeout, [&ticks] { ++ticks; });
  timer.start(20);
  bool busySeen = false;
  // The text is looked up during the signal itself, so it must be in place before busy is
  // reported. The end of the work leaves busySeen as it is.
  QObject::connect(&m_doc.Work(), &CBackgroundWork::BusyChanged, [&](bool busy) {
    if (busy) busySeen = m_doc.Work().What() == AppTexts::kBusyLoading;
  });
  EXPECT_EQ(PasteCommand::PasteFromReader(reader, m_doc), PasteCommand::Outcome::Replaced);
  // About twenty ticks fit into 400 ms; asking for five leaves room for a slow machine.
  EXPECT_GE(ticks, 5);  // the timer fired while the owner was still answering
  EXPECT_TRUE(busySeen);
  ExpectReplaced();
}

}  // namespace
