// Long work off the window's thread: the runner itself, and what the window and the document
// do while it runs (the same messages, history steps and order as when the work ran inline).
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QLabel>
#include <QMimeData>
#include <QProgressBar>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <atomic>
#include <new>
#include <thread>

#include "DocumentFakes.h"
#include "RedEyeFixtures.h"
#include "TestImages.h"
#include "app/CMainFrame.h"
#include "document/CBitmapHolder.h"
#include "document/CKestrinDoc.h"
#include "exchange/CDropTarget.h"
#include "exchange/PasteCommand.h"
#include "platform/BackgroundWork.h"
#include "platform/ImageIO.h"
#include "platform/SafeFileWriter.h"
#include "view/CKestrinView.h"

using docfakes::FakePrompt;

namespace {

// Waits (the calling thread only) until `done` holds, at most a few seconds.
template <typename Condition>
bool WaitFor(Condition done) {
  // Returns false after 10000 ms, so a condition that never comes true fails the caller's
  // expectation instead of hanging the run.
  QElapsedTimer clock;
  clock.start();
  while (!done()) {
    if (clock.elapsed() > 10000) return false;
    // Sleeping turns no event loop. The condition therefore has to be made true by another thread,
    // which is why the flags waited on here are atomic or belong to the work's progress object.
    QThread::msleep(1);
  }
  return true;
}

// Runs `check` on the calling thread once the event loop turns, which during background work
// is the runner's own loop.
template <typename Check>
void WhenTheLoopTurns(Check check) {
  // The check is only queued here, so it has to be queued before the call to Run, which does not
  // return until the work has ended. The checks capture locals by reference, so the loop must turn
  // before those locals go out of scope.
  QTimer::singleShot(0, qApp, check);
}

// Every BusyChanged and ProgressChanged of a runner, with What() at the start of each piece.
struct WorkLog {
  // The connections hold this object's address and have no context object to end them, so a log
  // must stay where it was built and be there whenever the runner emits.
  explicit WorkLog(CBackgroundWork& work) {
    QObject::connect(&work, &CBackgroundWork::BusyChanged, [this, &work](bool busy) {
      busyChanges.push_back(busy);
      if (busy) started << work.What();
    });
    QObject::connect(&work, &CBackgroundWork::ProgressChanged,
                     [this](int permille) { progress.push_back(permille); });
  }
  // One announced piece of work adds true and then false; work run inline adds nothing.
  std::vector<bool> busyChanges;
  QStringList started;
  // Thousandths of the work done, or -1 while that cannot be told.
  std::vector<int> progress;
};

// Every decoder gives up once its work is told to stop, and decodes in full otherwise.
TEST(BackgroundWork, ACancelledDecodeStopsAtItsNextRead) {
  const QImage photo = TestImages::Photo(64, 48);
  for (const char* format : {"png", "tiff", "bmp", "jpeg"}) {
    const QByteArray bytes = TestImages::Encode(photo, format);
    CBackgroundWork work;
    // The uncancelled round comes first and shows that the bytes do decode, so the null image of
    // the second round can only come from the cancel.
    for (const bool cancel : {false, true}) {
      const QImage decoded = work.Run(QStringLiteral("decoding"), 0, [&](CWorkProgress& progress) {
        // The decoder is not handed `progress`: it has to find out by itself that the work it runs
        // in was cancelled.
        if (cancel) progress.Cancel();
        return DecodeImageBytes(bytes, true);
      });
      EXPECT_EQ(decoded.isNull(), cancel) << format << " cancelled " << cancel;
    }
  }
}

// --- The runner ------------------------------------------------------------------------------

TEST(BackgroundWork, LargeWorkRunsElsewhereAndItsResultComesBackHere) {
  CBackgroundWork work;
  WorkLog log(work);
  std::thread::id worker;
  bool busyInside = false;
  WhenTheLoopTurns([&] { busyInside = work.IsBusy(); });
  // A size equal to InlineLimit() is the smallest that leaves the calling thread; one less stays
  // on it, as the next test shows.
  const int result = work.Run(QStringLiteral("counting"), work.InlineLimit(), [&](CWorkProgress&) {
    worker = std::this_thread::get_id();
    QThread::msleep(30);  // long enough for the loop to turn
    return 42;
  });
  EXPECT_EQ(result, 42);
  // A default-built id stands for no thread, so this fails if the work never ran at all.
  EXPECT_NE(worker, std::thread::id());
  EXPECT_NE(worker, std::this_thread::get_id());
  EXPECT_TRUE(busyInside);
  EXPECT_FALSE(work.IsBusy());
  EXPECT_EQ(log.busyChanges, (std::vector<bool>{true, false}));
  EXPECT_EQ(log.started, QStringList{QStringLiteral("counting")});
  EXPECT_TRUE(work.What().isEmpty());
}

// Covers both ways to stay on the calling thread: a size below the limit, and a call made while
// the runner is already busy, whatever its size. Neither emits BusyChanged.
TEST(BackgroundWork, SmallWorkAndWorkAskedForMeanwhileRunInline) {
  CBackgroundWork work;
  WorkLog log(work);
  std::thread::id small;
  work.Run(QString(), work.InlineLimit() - 1, [&](CWorkProgress&) { small = std::this_thread::get_id(); });
  EXPECT_EQ(small, std::this_thread::get_id());
  EXPECT_TRUE(log.busyChanges.empty());

  // Asked for from the runner's own loop while other work runs: inline, not a second loop.
  std::atomic<bool> innerDone{false};
  std::thread::id inner;
  // The inner call has the same size as the outer one, so by size alone it would go to a worker
  // too. Only the runner being busy keeps it here.
  WhenTheLoopTurns([&] {
    work.Run(QString(), work.InlineLimit(), [&](CWorkProgress&) { inner = std::this_thread::get_id(); });
    innerDone = true;
  });
  // The outer work holds on until the inner call has returned, which guarantees that the two
  // overlap. This also shows that the loop keeps turning while the worker is blocked.
  work.Run(QString(), work.InlineLimit(),
           [&](CWorkProgress&) { EXPECT_TRUE(WaitFor([&] { return innerDone.load(); })); });
  EXPECT_EQ(inner, std::this_thread::get_id());
  // One pair, from the outer work: the inner call neither announces itself nor ends the outer busy
  // state early.
  EXPECT_EQ(log.busyChanges, (std::vector<bool>{true, false}));
}

TEST(BackgroundWork, ProgressReachesTheWindowWhileTheWorkRuns) {
  CBackgroundWork work;
  WorkLog log(work);
  std::atomic<bool> halfSeen{false};
  QObject::connect(&work, &CBackgroundWork::ProgressChanged, [&](int permille) {
    if (permille == 500) halfSeen = true;
  });
  work.Run(QString(), work.InlineLimit(), [&](CWorkProgress&) {
    // 50 of 100 arrives as 500 permille, the value the connection above looks for.
    WorkProgress::Report(50, 100);  // from deep inside the work, without the object at hand
    // Keeps the work going until the report has arrived; otherwise it could end first, and the
    // test would not show that progress is delivered during the work.
    EXPECT_TRUE(WaitFor([&] { return halfSeen.load(); }));
  });
  ASSERT_FALSE(log.progress.empty());
  EXPECT_EQ(log.progress.front(), -1);  // cannot tell yet
  EXPECT_NE(std::find(log.progress.begin(), log.progress.end(), 500), log.progress.end());
}

TEST(BackgroundWork, AFailureInTheWorkComesBackToTheCaller) {
  CBackgroundWork work;
  // The return type is spelled out because a lambda that only throws would otherwise be deduced to
  // return void, and this is to cover work that has a result.
  EXPECT_THROW(work.Run(QString(), work.InlineLimit(), [](CWorkProgress&) -> int { throw std::bad_alloc(); }),
               std::bad_alloc);
  // The busy state has to be cleared on the way out of a throw as well, or later work would be
  // taken for nested work and run inline.
  EXPECT_FALSE(work.IsBusy());
}

TEST(BackgroundWork, AStoppedWriteLeavesTheOldFileAndNoOther) {
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("photo.png"));
  {
    // The inner block closes the file, so the old bytes are on disk before the write under test
    // begins.
    QFile old(path);
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("old bytes");
  }
  CBackgroundWork work;
  IoFailure failure = IoFailure::None;
  const bool written = work.Run(QString(), 0, [&](CWorkProgress& progress) {
    progress.Cancel();
    // As with the decoders, the writer gets no progress object and must notice the cancel itself.
    // It reports it as Cancelled, apart from real write errors, so that callers can stay silent
    // about it.
    return WriteFileSafely(path, QByteArray(1 << 16, 'x'), &failure);
  });
  EXPECT_FALSE(written);
  EXPECT_EQ(failure, IoFailure::Cancelled);
  QFile old(path);
  ASSERT_TRUE(old.open(QIODevice::ReadOnly));
  EXPECT_EQ(old.readAll(), QByteArray("old bytes"));
  // Hidden files are listed too, so that a temporary file left behind under a dot name would show
  // up.
  EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("photo.png")});
}

// --- The document's work off the thread ------------------------------------------------------

// A document whose every piece of work goes off the thread, however small.
class DocumentWork : public ::testing::Test {
protected:
  // With a limit of 0 no size is below the limit, so even work of size 0 goes to a worker and is
  // recorded in the log.
  DocumentWork() : doc(&prompt), log(doc.Work()) { doc.Work().SetInlineLimit(0); }

  QString Write(const QString& name, const QByteArray& bytes) {
    const QString path = dir.filePath(name);
    // EXPECT rather than ASSERT, because gtest's ASSERT macros return without a value and cannot
    // be used in a function that returns one.
    EXPECT_TRUE(TestImages::WriteFile(path, bytes));
    return path;
  }
  bool RanInBackground() const { return !log.busyChanges.empty(); }

  // The order of these members matters: the document is built with the prompt's address and the
  // log with the document's runner, and members are initialised in the order they are declared.
  QTemporaryDir dir;
  FakePrompt prompt;
  CKestrinDoc doc;
  WorkLog log;
};

TEST_F(DocumentWork, SaveReportsAsBeforeWhetherItSucceedsOrFails) {
  const QImage image = TestImages::Photo(64, 48);
  const struct {
    const char* name;
    bool folderExists;
  } cases[] = {{"saved.png", true}, {"saved.jpg", true}, {"saved.png", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.name << (c.folderExists ? "" : " in a missing folder"));
    prompt.messages.clear();
    // Gives each round an untitled, modified document. The failing case relies on it: it expects
    // 無題 although the round before saved as saved.jpg.
    ASSERT_TRUE(doc.ReplaceImage(std::make_shared<CBitmapHolder>(image)));
    const QString path = c.folderExists ? dir.filePath(QLatin1String(c.name))
                                        : dir.filePath(QStringLiteral("missing/") + QLatin1String(c.name));
    prompt.saveAnswers = {path};
    log.started.clear();
    const bool saved = doc.SaveImageAs();
    // A save is two pieces of work, the transparency test and the write, both announced with the
    // same text. The missing folder is only noticed in the second, so the failing case starts both
    // as well.
    EXPECT_EQ(log.started, (QStringList{AppTexts::kBusySaving, AppTexts::kBusySaving}));
    EXPECT_EQ(saved, c.folderExists);
    EXPECT_EQ(doc.IsModified(), !c.folderExists);
    if (c.folderExists) {
      EXPECT_TRUE(prompt.messages.isEmpty());
      EXPECT_EQ(doc.GetTitle(), QLatin1String(c.name));
      // Only the size is compared, since JPEG does not keep the pixels exactly.
      const QImage back = DecodeImageFile(path);
      EXPECT_EQ(back.size(), image.size());
    } else {
      EXPECT_EQ(prompt.messages, QStringList{QStringLiteral("セーブできません。")});
      EXPECT_EQ(doc.GetTitle(), QStringLiteral("無題"));
      EXPECT_TRUE(doc.GetPathName().isEmpty());
    }
  }
}

TEST_F(DocumentWork, YesToTheQuestionSavesBeforeTheNextFileOpens) {
  const QImage first = TestImages::Quadrants();
  const QString next =
      Write(QStringLiteral("next.png"), TestImages::Encode(TestImages::Photo(40, 30), "PNG"));
  ASSERT_TRUE(doc.ReplaceImage(std::make_shared<CBitmapHolder>(first)));
  const QString saved = dir.filePath(QStringLiteral("first.png"));
  prompt.answers = {IPrompt::Answer::Yes};
  prompt.saveAnswers = {saved};
  // The saved file is there, whole, when the next file's work starts.
  bool savedBeforeLoading = false;
  // BusyChanged(true) comes before the load does its work, so decoding the saved file here proves
  // that the save was finished by then. A partly written file would give a null image, whose size
  // is not 32 x 16.
  QObject::connect(&doc.Work(), &CBackgroundWork::BusyChanged, [&](bool busy) {
    if (busy && doc.Work().What() == AppTexts::kBusyLoading)
      savedBeforeLoading = DecodeImageFile(saved).size() == first.size();
  });
  ASSERT_TRUE(doc.OpenDocumentFile(next));
  EXPECT_EQ(log.started, (QStringList{AppTexts::kBusySaving, AppTexts::kBusySaving, AppTexts::kBusyLoading}));
  EXPECT_TRUE(savedBeforeLoading);
  EXPECT_EQ(doc.GetTitle(), QStringLiteral("next.png"));
  EXPECT_FALSE(doc.IsModified());
  EXPECT_EQ(doc.Image()->Bitmap().size(), QSize(40, 30));
}

TEST_F(DocumentWork, AFailedSaveAtTheQuestionKeepsTheDocument) {
  const QString next = Write(QStringLiteral("next.png"), TestImages::Encode(TestImages::Quadrants(), "PNG"));
  ASSERT_TRUE(doc.ReplaceImage(std::make_shared<CBitmapHolder>(TestImages::Photo(30, 20))));
  prompt.answers = {IPrompt::Answer::Yes};
  prompt.saveAnswers = {dir.filePath(QStringLiteral("missing/first.png"))};
  // A failed save counts as a refusal to go on: the open is given up before any loading starts,
  // and the unsaved image stays.
  EXPECT_FALSE(doc.OpenDocumentFile(next));
  EXPECT_EQ(prompt.messages, QStringList{QStringLiteral("セーブできません。")});
  EXPECT_EQ(doc.GetTitle(), QStringLiteral("無題"));
  EXPECT_TRUE(doc.IsModified());
  EXPECT_EQ(doc.Image()->Bitmap().size(), QSize(30, 20));
  EXPECT_FALSE(log.started.contains(AppTexts::kBusyLoading));
}

TEST_F(DocumentWork, AStoppedSaveLeavesTheOldFileAndSaysNothing) {
  const QString path = Write(QStringLiteral("photo.png"), "old bytes");
  ASSERT_TRUE(doc.ReplaceImage(std::make_shared<CBitmapHolder>(TestImages::Photo(200, 150))));
  prompt.saveAnswers = {path};
  // The program is told to quit as the write starts (the first piece is the transparency test).
  int pieces = 0;
  // Connected after ReplaceImage, so only the save's own pieces are counted. The counter moves on
  // busy starts alone, because && skips the increment when a piece ends.
  QObject::connect(&doc.Work(), &CBackgroundWork::BusyChanged, [&](bool busy) {
    if (busy && ++pieces == 2) doc.Work().Cancel();
  });
  EXPECT_FALSE(doc.SaveImageAs());
  // The cancel is still recorded as the last failure even though the user is shown no message.
  EXPECT_EQ(doc.LastFailure(), IoFailure::Cancelled);
  EXPECT_TRUE(prompt.messages.isEmpty());
  EXPECT_TRUE(doc.IsModified());
  QFile old(path);
  ASSERT_TRUE(old.open(QIODevice::ReadOnly));
  EXPECT_EQ(old.readAll(), QByteArray("old bytes"));
  EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("photo.png")});
}

TEST_F(DocumentWork, OpeningGivesTheSameMessagesAndKeepsTheDocument) {
  const QString good = Write(QStringLiteral("good.jpg"), TestImages::Jpeg(TestImages::Photo(64, 40)));
  const struct {
    // Two different failures: a file that is there but cannot be decoded, and a file that is not
    // there. Each has its own message, and neither may disturb good.jpg, which is open at the
    // time.
    QString path;
    const char* message;
  } cases[] = {{Write(QStringLiteral("text.jpg"), "not an image"), "ファイルをロードできません。"},
               {dir.filePath(QStringLiteral("missing.jpg")), "ドキュメントを開くことに失敗しました。"}};
  ASSERT_TRUE(doc.OpenDocumentFile(good));
  EXPECT_TRUE(RanInBackground());
  EXPECT_EQ(doc.Image()->Bitmap().size(), QSize(64, 40));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path.toStdString());
    prompt.messages.clear();
    EXPECT_FALSE(doc.OpenDocumentFile(c.path));
    EXPECT_EQ(prompt.messages, QStringList{QString::fromUtf8(c.message)});
    EXPECT_EQ(doc.GetTitle(), QStringLiteral("good.jpg"));
    EXPECT_EQ(doc.Image()->Bitmap().size(), QSize(64, 40));
  }
}

TEST_F(DocumentWork, PasteAndDropDecodeOffTheThread) {
  const QImage image = TestImages::Photo(50, 30);
  for (const bool drop : {false, true}) {
    SCOPED_TRACE(drop ? "drop" : "paste");
    QMimeData data;
    data.setData(QStringLiteral("image/png"), TestImages::Encode(image, "PNG"));
    log.busyChanges.clear();
    // In the second round the document still holds the modified picture from the paste; No lets
    // NewDocument discard it without a save.
    prompt.answers = {IPrompt::Answer::No};
    doc.NewDocument();
    if (drop) {
      CDropTarget target(doc);
      EXPECT_EQ(target.OnDragEnter(&data), Qt::CopyAction);
      EXPECT_TRUE(target.OnDrop(&data));
    } else {
      EXPECT_TRUE(PasteCommand::PasteFrom(&data, doc));
    }
    EXPECT_TRUE(RanInBackground());
    ASSERT_TRUE(doc.HasImage());
    // PNG is lossless, so the pixel has to match exactly.
    EXPECT_EQ(doc.Image()->Bitmap().pixel(7, 5), image.pixel(7, 5));
    EXPECT_EQ(doc.GetTitle(), QStringLiteral("無題"));
    EXPECT_TRUE(doc.IsModified());
  }
}

TEST_F(DocumentWork, WhileWorkRunsADropIsRefused) {
  ASSERT_TRUE(doc.ReplaceImage(std::make_shared<CBitmapHolder>(TestImages::Quadrants())));
  QMimeData data;
  data.setData(QStringLiteral("image/png"), TestImages::Encode(TestImages::Photo(20, 20), "PNG"));
  CDropTarget target(doc);
  // Both results start as the opposite of what is expected, so the test also fails if the queued
  // check never runs.
  Qt::DropAction entered = Qt::CopyAction;
  bool dropped = true;
  WhenTheLoopTurns([&] {
    entered = target.OnDragEnter(&data);
    dropped = target.OnDrop(&data);
  });
  std::atomic<bool> checked{false};
  // Queued after the drop attempt, so the flag is set only once the drop has been tried, and the
  // work below lasts at least that long.
  WhenTheLoopTurns([&] { checked = true; });
  doc.Work().Run(QString(), 0, [&](CWorkProgress&) { EXPECT_TRUE(WaitFor([&] { return checked.load(); })); });
  EXPECT_EQ(entered, Qt::IgnoreAction);
  EXPECT_FALSE(dropped);
  EXPECT_EQ(doc.Image()->Bitmap().size(), TestImages::Quadrants().size());
}

TEST_F(DocumentWork, ACorrectionOffTheThreadChangesTheSamePixelsAndRecordsOneStep) {
  QImage face = redeyefixtures::MakeSkin(160, 120, QColor(225, 180, 160));
  redeyefixtures::DrawEye(face, redeyefixtures::Eye(50, 60, 9));
  redeyefixtures::DrawEye(face, redeyefixtures::Eye(110, 60, 9));
  // Each 40 x 40 rectangle is centred on one of the eyes drawn above: 30 + 20 = 50 and 40 + 20 =
  // 60 for the first, 90 + 20 = 110 for the second.
  const std::vector<EyeRect> eyes = {{30, 40, 40, 40}, {90, 40, 40, 40}};

  // The same correction inline, for comparison.
  FakePrompt inlinePrompt;
  CKestrinDoc inlineDoc(&inlinePrompt);
  ASSERT_TRUE(inlineDoc.ReplaceImage(std::make_shared<CBitmapHolder>(face)));
  for (const EyeRect& r : eyes) inlineDoc.AddRect(r);
  ASSERT_TRUE(inlineDoc.CorrectRedEye());

  ASSERT_TRUE(doc.ReplaceImage(std::make_shared<CBitmapHolder>(face)));
  for (const EyeRect& r : eyes) doc.AddRect(r);
  // Counted after the rectangles are added, because each of those records a step of its own.
  const int entries = doc.History().EntryCount();
  bool changingDuring = false;
  QObject::connect(&doc.Work(), &CBackgroundWork::BusyChanged, [&](bool busy) {
    // Read at the moment the work is announced: the document must already count as changing its
    // pixels by then, not just once the worker has begun.
    if (busy) changingDuring = doc.IsChangingPixels();
  });
  ASSERT_TRUE(doc.CorrectRedEye());
  EXPECT_EQ(log.started, QStringList{AppTexts::kBusyCorrecting});
  EXPECT_TRUE(changingDuring);
  EXPECT_FALSE(doc.IsChangingPixels());
  EXPECT_EQ(doc.Image()->Bitmap(), inlineDoc.Image()->Bitmap());
  EXPECT_NE(doc.Image()->Bitmap(), face);
  EXPECT_TRUE(doc.Rects().empty());
  EXPECT_EQ(doc.History().EntryCount(), entries + 1);
  // A single undo has to bring back both the pixels and the two rectangles that the correction
  // cleared, since they share one history entry.
  doc.OnEditUndo();
  EXPECT_EQ(doc.Image()->Bitmap(), face);
  EXPECT_EQ(doc.Rects(), eyes);
}

// --- The window while work runs --------------------------------------------------------------

class WindowWork : public ::testing::Test {
protected:
  WindowWork() : doc(&prompt), frame(&doc) {
    doc.SetView(frame.View());
    // New acts on the document; the three commands below get handlers that do nothing.
    frame.SetCommand(Command::New, [this] { doc.NewDocument(); });
    frame.SetCommand(Command::Open, [] {});
    frame.SetCommand(Command::About, [] {});
    frame.SetCommand(Command::HomePage, [] {});
    frame.resize(900, 700);
    frame.show();
    QApplication::processEvents();
    doc.Work().SetInlineLimit(0);
  }

  // Drags from (from, from) to (to, to) in viewport coordinates. It goes through real mouse
  // events, so whatever blocks editing in the view applies here too.
  void DrawRect(int from, int to) {
    QWidget* viewport = frame.View()->viewport();
    QTest::mousePress(viewport, Qt::LeftButton, Qt::NoModifier, QPoint(from, from));
    QTest::mouseMove(viewport, QPoint(to, to));
    QTest::mouseRelease(viewport, Qt::LeftButton, Qt::NoModifier, QPoint(to, to));
  }

  // Runs work that lasts until `during` has run on this thread inside the runner's loop.
  template <typename During>
  void WhileWorkRuns(During during) {
    // Set by the window's thread and polled by the worker. `during` is queued before Run is
    // called, and the flag is raised only after it returns, so everything it does happens while
    // the runner is busy.
    std::atomic<bool> checked{false};
    WhenTheLoopTurns([&] {
      during();
      checked = true;
    });
    doc.Work().Run(AppTexts::kBusySaving, 0, [&](CWorkProgress& progress) {
      // One of four steps, so the progress has a known value rather than an undetermined one.
      progress.Report(1, 4);
      EXPECT_TRUE(WaitFor([&] { return checked.load(); }));
    });
  }

  std::map<Command, bool> States() {
    std::map<Command, bool> states;
    for (const CommandDef& def : AllCommands()) states[def.id] = frame.Action(def.id)->isEnabled();
    return states;
  }

  FakePrompt prompt;
  CKestrinDoc doc;
  CMainFrame frame;
};

TEST_F(WindowWork, CommandsAndEditingWaitAndTheStatusBarSaysWhatRuns) {
  ASSERT_TRUE(doc.ReplaceImage(std::make_shared<CBitmapHolder>(TestImages::Photo(300, 200))));
  DrawRect(20, 60);
  ASSERT_EQ(doc.Rects().size(), 1u);
  const std::map<Command, bool> before = States();
  // Undo must be enabled beforehand, or finding it disabled during the work would prove nothing.
  ASSERT_TRUE(before.at(Command::Undo));

  std::map<Command, bool> during;
  QString status;
  bool barShown = false;
  WhileWorkRuns([&] {
    during = States();
    status = frame.ReadyLabel()->text();
    barShown = frame.WorkProgressBar()->isVisible();
    frame.Action(Command::Undo)->trigger();  // as a key that got through would
    DrawRect(100, 140);
  });
  for (const auto& [id, enabled] : during) {
    const bool leavesTheDocumentAlone =
        id == Command::About || id == Command::HomePage || id == Command::Exit;
    // Commands that leave the document alone keep the state they had before; all the others must
    // be disabled, whatever they were.
    EXPECT_EQ(enabled, leavesTheDocumentAlone && before.at(id)) << static_cast<int>(id);
  }
  EXPECT_EQ(status, AppTexts::kBusySaving);
  EXPECT_TRUE(barShown);
  EXPECT_EQ(doc.Rects().size(), 1u);  // neither undone nor a second one drawn
  // Every command returns to its earlier state, so the work must not leave anything enabled or
  // disabled that was not so before.
  EXPECT_EQ(States(), before);
  EXPECT_EQ(frame.ReadyLabel()->text(), QStringLiteral("レディ"));
  EXPECT_FALSE(frame.WorkProgressBar()->isVisible());
}

TEST_F(WindowWork, ClosingWaitsForTheWorkThenAsksAsUsual) {
  ASSERT_TRUE(doc.ReplaceImage(std::make_shared<CBitmapHolder>(TestImages::Quadrants())));
  bool closedDuring = true;
  // The close is refused for now but remembered. It is carried out from the event loop once the
  // work is over, and only then is the question about unsaved changes asked.
  WhileWorkRuns([&] { closedDuring = frame.close(); });
  EXPECT_FALSE(closedDuring);
  EXPECT_TRUE(prompt.questions.isEmpty());
  EXPECT_TRUE(frame.isVisible());
  // The answer is supplied before events are processed, because the held close asks its question
  // inside that call.
  prompt.answers = {IPrompt::Answer::No};
  QApplication::processEvents();  // the held close
  EXPECT_EQ(prompt.questions, QStringList{QStringLiteral("無題への変更をファイルに保存しますか？")});
  EXPECT_FALSE(frame.isVisible());
}

// A read makes nothing anyone would miss once the window is gone: closing stops it, and the
// window goes at once instead of when the read would have ended (a large picture, say).
TEST_F(WindowWork, ClosingDuringAReadStopsItAndClosesAtOnce) {
  // Here the work itself waits to be cancelled: `stopped` is true only if closing the window
  // reached it within WaitFor's limit. Work run without OnClose::Stop is waited for instead, as in
  // the test above.
  WhenTheLoopTurns([&] { frame.close(); });
  const bool stopped = doc.Work().Run(
      AppTexts::kBusyLoading, 0,
      [&](CWorkProgress& progress) { return WaitFor([&] { return progress.IsCancelled(); }); },
      CBackgroundWork::OnClose::Stop);
  EXPECT_TRUE(stopped);
  QApplication::processEvents();  // the held close
  EXPECT_FALSE(frame.isVisible());
}

TEST_F(WindowWork, SaveAsThroughTheWindowRunsOffTheThread) {
  QTemporaryDir dir;
  ASSERT_TRUE(doc.ReplaceImage(std::make_shared<CBitmapHolder>(TestImages::Photo(400, 300))));
  // Attached after the image is in place, so it records just the two pieces of the save.
  WorkLog log(doc.Work());
  const QString path = dir.filePath(QStringLiteral("window.png"));
  prompt.saveAnswers = {path};
  frame.Action(Command::SaveAs)->trigger();
  EXPECT_EQ(log.started, (QStringList{AppTexts::kBusySaving, AppTexts::kBusySaving}));
  EXPECT_EQ(frame.windowTitle(), QStringLiteral("window.png - ケストリン"));
  EXPECT_EQ(DecodeImageFile(path).size(), QSize(400, 300));
  EXPECT_TRUE(frame.Action(Command::SaveAs)->isEnabled());
}

}  // namespace

namespace {

// Counts the paint events a widget gets.
class CPaintCount : public QObject {
public:
  int count = 0;
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Paint) ++count;
    // False passes the event on, so the widget still paints itself while it is being counted.
    return false;
  }
};

// Work that must run on the window's thread (Qt's data of another program's clipboard, where
// only Qt can read it): the status bar says what runs, and has been painted so, before the work
// starts; afterwards it is idle again. Asked for while other work runs, it announces nothing.
TEST_F(WindowWork, WorkThatMustRunHereIsAnnouncedAndPaintedFirst) {
  CPaintCount paints;
  frame.ReadyLabel()->installEventFilter(&paints);
  int paintsWhenAnnounced = -1;
  QObject::connect(&doc.Work(), &CBackgroundWork::BusyChanged, [&](bool busy) {
    // The count at the moment of the announcement, to be compared with the count when the work
    // begins.
    if (busy) paintsWhenAnnounced = paints.count;
  });
  std::thread::id ranOn;
  QString status;
  bool barShown = false;
  int paintsWhenStarted = -1;
  const int result = doc.Work().RunHere(AppTexts::kBusyLoading, [&] {
    ranOn = std::this_thread::get_id();
    status = frame.ReadyLabel()->text();
    barShown = frame.WorkProgressBar()->isVisible();
    paintsWhenStarted = paints.count;
    return 7;
  });
  EXPECT_EQ(result, 7);
  EXPECT_EQ(ranOn, std::this_thread::get_id());
  EXPECT_EQ(status, AppTexts::kBusyLoading);
  EXPECT_TRUE(barShown);
  // At least one paint must fall between the announcement and the start. The work blocks the event
  // loop, so a repaint that was merely scheduled would appear only after it had ended.
  EXPECT_GT(paintsWhenStarted, paintsWhenAnnounced);
  EXPECT_FALSE(doc.IsBusy());
  EXPECT_EQ(frame.ReadyLabel()->text(), QStringLiteral("レディ"));

  QString nestedStatus;
  // The nested call leaves the outer work's text in the status bar, which is why the saving text
  // is expected here and not the loading one.
  WhileWorkRuns([&] { doc.Work().RunHere(AppTexts::kBusyLoading, [&] { nestedStatus = frame.ReadyLabel()->text(); }); });
  EXPECT_EQ(nestedStatus, AppTexts::kBusySaving);
}

}  // namespace
