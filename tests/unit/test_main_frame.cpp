// The main window: menus, keys, bars, status texts, the title and the enabled state of every
// command through the document's states; the application's start-up and the About box.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QImageReader>
#include <QClipboard>
#include <QLabel>
#include <QMenuBar>
#include <QSignalBlocker>
#include <QSignalSpy>
#include <QStatusBar>
#include <QStatusTipEvent>
#include <QTemporaryDir>
#include <QTest>
#include <QToolBar>
#include <QToolButton>

#include "DocumentFakes.h"
#include "RedEyeFixtures.h"
#include "TestImages.h"
#include "TestPrograms.h"
#include "ZoomBarWidgets.h"
#include "app/CAboutDlg.h"
#include "app/CKestrinApp.h"
#include "app/CMainFrame.h"
#include "app/CommandLine.h"
#include "app/DrawnIcons.h"
#include "app/QtPrompt.h"
#include "document/CBitmapHolder.h"
#include "document/CKestrinDoc.h"
#include "document/SaveProposal.h"
#include "platform/BackgroundWork.h"
#include "texts/AppTexts.h"
#include "view/CKestrinView.h"
#include "view/ViewGeometry.h"

namespace {

// Drives a real main window, joined to a real document and a fake prompt, through menu actions,
// keys and mouse input, and reads back titles, enabled states, status texts and history. The
// fixture builds a fresh trio for a test, so what one test draws or opens does not reach the next.
// Fixture tests usually open a generated picture first, then draw a rectangle by dragging in the
// view, then run commands. The free-standing tests further down need no shared window: they cover
// the command line, the About box, application start-up and the translation of file-type filters.
class MainFrameTest : public ::testing::Test {
protected:
  // Open, About and HomePage get empty handlers, so triggering them shows no dialog or browser;
  // New gets a working one because a test presses Ctrl+N. The document must know its view before a
  // test opens a picture or draws.
  MainFrameTest() : doc(&prompt), frame(&doc) {
    doc.SetView(frame.View());
    frame.SetCommand(Command::New, [this] { doc.NewDocument(); });
    frame.SetCommand(Command::Open, [] {});
    frame.SetCommand(Command::About, [] {});
    frame.SetCommand(Command::HomePage, [] {});
    frame.resize(900, 700);
    frame.show();
    // Qt delivers window shortcuts and keyboard focus only in the active window, so without this
    // the simulated keys would not reach the commands. The events are then processed so that
    // showing and activation are complete before a test starts.
    QApplication::setActiveWindow(&frame);
    QApplication::processEvents();
  }

  // Goes through a real file, so the document gets a name and a saved state. A failed ASSERT here
  // ends only this helper, not the calling test, which runs on with the document as it was.
  void Open(const QString& name, const QImage& image) {
    path = dir.filePath(name);
    ASSERT_TRUE(TestImages::WriteFile(path, TestImages::Encode(image, "PNG")));
    ASSERT_TRUE(doc.OpenDocumentFile(path));
  }

  // Enabled state of each command, in this order.
  std::vector<bool> Enabled() {
    // Reads the states straight from the actions, so a comparison shows what the frame has already
    // updated, not what the document would answer if asked now.
    std::vector<bool> states;
    for (Command id : kOrder) states.push_back(frame.Action(id)->isEnabled());
    return states;
  }

  // Left-button drag in viewport coordinates. At 100%, where the image starts 8 pixels in, it
  // begins at image pixel 12,12, so the picture has to be large enough to lie under the drag.
  void DrawRect() {
    QWidget* viewport = frame.View()->viewport();
    QTest::mousePress(viewport, Qt::LeftButton, Qt::NoModifier, QPoint(20, 20));
    QTest::mouseMove(viewport, QPoint(40, 40));
    QTest::mouseRelease(viewport, Qt::LeftButton, Qt::NoModifier, QPoint(40, 40));
  }

  // Position in this list is position in the expected vectors of the tests below: the fourth value
  // is Undo, for instance. Inserting or moving an entry means changing those vectors with it.
  static constexpr Command kOrder[] = {Command::Open,          Command::SaveAs,   Command::Exit,
                                       Command::Undo,          Command::Redo,     Command::ClearRects,
                                       Command::CorrectRedEye, Command::HomePage, Command::About};

  QTemporaryDir dir;
  QString path;
  // Members are built from top to bottom and destroyed in reverse. The document takes a pointer to
  // the prompt and the frame one to the document, so the prompt has to stay above doc, and doc
  // above frame.
  docfakes::FakePrompt prompt;
  CKestrinDoc doc;
  CMainFrame frame;
  // Looks up its widgets in the frame's zoom bar, so it has to come after frame.
  ZoomBarWidgets zoom{*frame.ZoomBar()};
};

// Separators turn into "-", so comparing the lists checks the grouping of a menu as well as its
// texts.
QStringList MenuTexts(QMenu* menu) {
  QStringList texts;
  for (QAction* a : menu->actions()) texts << (a->isSeparator() ? QStringLiteral("-") : a->text());
  return texts;
}

}  // namespace

TEST_F(MainFrameTest, MenusWithTheirTextsAndMnemonics) {
  const QList<QAction*> menus = frame.menuBar()->actions();
  ASSERT_EQ(menus.size(), 3);
  EXPECT_EQ(menus[0]->text(), QStringLiteral("ファイル(&F)"));
  EXPECT_EQ(menus[1]->text(), QStringLiteral("編集(&E)"));
  EXPECT_EQ(menus[2]->text(), QStringLiteral("ヘルプ(&H)"));
  // The key shown to the user is part of the action's text, after a tab. New has a key, Ctrl+N,
  // but no item in this menu.
  EXPECT_EQ(MenuTexts(menus[0]->menu()), (QStringList{"開く(&O)...\tCtrl+O", "名前を付けて保存(&A)...", "-",
                                                      "アプリケーションの終了(&X)"}));
  // Only the main key is shown: Undo also answers to Alt+Backspace and Copy to Ctrl+Ins, but their
  // texts name Ctrl+Z and Ctrl+C.
  EXPECT_EQ(MenuTexts(menus[1]->menu()),
            (QStringList{"元に戻す(&U)\tCtrl+Z", "やり直す(&R)\tCtrl+Y", "-", "コピー(&C)\tCtrl+C",
                         "貼り付け(&P)\tCtrl+V", "枠を全部消す(&D)", "-", "赤目を探す(&S)\tCtrl+F"}));
  EXPECT_EQ(MenuTexts(menus[2]->menu()), (QStringList{"ホームページ(&H)", "バージョン情報(&A)..."}));
}

TEST_F(MainFrameTest, AcceleratorsIncludingTheAlternativeKeys) {
  struct Case {
    Command id;
    QList<QKeySequence> keys;
  } cases[] = {
      {Command::Copy, {QKeySequence("Ctrl+C"), QKeySequence("Ctrl+Ins")}},
      {Command::Paste, {QKeySequence("Ctrl+V"), QKeySequence("Shift+Ins")}},
      {Command::Undo, {QKeySequence("Ctrl+Z"), QKeySequence("Alt+Backspace")}},
      {Command::Redo, {QKeySequence("Ctrl+Y")}},
      {Command::Open, {QKeySequence("Ctrl+O")}},
      {Command::New, {QKeySequence("Ctrl+N")}},
      {Command::FindRedEyes, {QKeySequence("Ctrl+F")}},
  };
  // List equality includes the order. Qt treats the first key as the action's primary shortcut, so
  // the alternatives have to come second.
  for (const Case& c : cases) EXPECT_EQ(frame.Action(c.id)->shortcuts(), c.keys) << static_cast<int>(c.id);

  // No two commands share a key.
  QList<QKeySequence> all;
  // When two enabled actions in a window share a key, Qt reports it as ambiguous and runs neither,
  // so one duplicate would silence both commands.
  for (const CommandDef& def : AllCommands())
    for (const QKeySequence& key : def.keys) {
      EXPECT_FALSE(all.contains(key)) << key.toString().toStdString();
      all << key;
    }

  // Alt+Backspace undoes a drawn rectangle, Ctrl+Y brings it back.
  Open(QStringLiteral("keys.png"), TestImages::Quadrants().scaled(200, 100));
  DrawRect();
  ASSERT_EQ(doc.Rects().size(), 1u);
  QTest::keyClick(&frame, Qt::Key_Backspace, Qt::AltModifier);
  EXPECT_TRUE(doc.Rects().empty());
  QTest::keyClick(&frame, Qt::Key_Y, Qt::ControlModifier);
  EXPECT_EQ(doc.Rects().size(), 1u);
  // The redo has left the document away from its saved position, which counts as modified. This
  // second undo brings it back there, so the Ctrl+N below can discard the image without asking.
  QTest::keyClick(&frame, Qt::Key_Z, Qt::ControlModifier);
  EXPECT_TRUE(doc.Rects().empty());
  QTest::keyClick(&frame, Qt::Key_N, Qt::ControlModifier);  // back at the opened state: no question
  EXPECT_FALSE(doc.HasImage());
  EXPECT_TRUE(prompt.questions.isEmpty());
}

TEST_F(MainFrameTest, ToolBarButtonsSeparatorsAndTips) {
  QToolBar* bar = frame.ToolBar();
  const QList<QAction*> items = bar->actions();
  ASSERT_EQ(items.size(), 8);
  const Command expected[] = {Command::Open, Command::SaveAs, Command::Undo,
                              Command::Redo, Command::Copy,   Command::Paste};
  const QStringList tips = {"開く", "名前をつけて保存", "元に戻す", "やり直す", "コピー", "貼り付け"};
  // Counts commands only, while i also counts the separators at 2 and 5. So i = 3 is checked
  // against expected[2], Undo, and i = 6 against expected[4], Copy.
  int button = 0;
  for (int i = 0; i < 8; ++i) {
    if (i == 2 || i == 5) {
      EXPECT_TRUE(items[i]->isSeparator()) << i;
      continue;
    }
    // Compares pointers: the bar holds the very action the frame keeps for the command, so its
    // enabled state needs no separate update for the button.
    EXPECT_EQ(items[i], frame.Action(expected[button])) << i;
    EXPECT_EQ(items[i]->toolTip(), tips[button]) << i;
    EXPECT_FALSE(items[i]->icon().isNull()) << i;
    ++button;
  }
  EXPECT_EQ(bar->iconSize(), QSize(16, 15));
  // Bars stay where they are.
  for (QToolBar* b : {frame.ToolBar(), frame.ZoomToolBar()}) {
    EXPECT_FALSE(b->isMovable());
    EXPECT_FALSE(b->isFloatable());
    // QMainWindow builds its bar-hiding context menu from these actions, so a visible one would
    // let the user hide the bar.
    EXPECT_FALSE(b->toggleViewAction()->isVisible());
  }
  EXPECT_EQ(frame.toolBarArea(frame.ZoomToolBar()), Qt::TopToolBarArea);
  // Both bars are in the top area, so a greater y means that the zoom bar has a row of its own
  // below the tool bar.
  EXPECT_GT(frame.ZoomToolBar()->y(), frame.ToolBar()->y());
  // A right click on a bar is what normally brings up QMainWindow's menu for hiding bars. The bar
  // must still be showing afterwards.
  QContextMenuEvent menu(QContextMenuEvent::Mouse, QPoint(5, 5), frame.ToolBar()->mapToGlobal(QPoint(5, 5)));
  QApplication::sendEvent(frame.ToolBar(), &menu);
  EXPECT_TRUE(frame.ToolBar()->isVisible());
}

TEST_F(MainFrameTest, StatusBarShowsReadyAndTheHighlightedCommandsText) {
  EXPECT_EQ(frame.ReadyLabel()->text(), QStringLiteral("レディ"));
  EXPECT_TRUE(frame.statusBar()->currentMessage().isEmpty());
  // Sends the status-tip event that Qt itself sends when a menu item is highlighted, with the menu
  // bar as the widget it comes from.
  frame.Action(Command::Paste)->showStatusText(frame.menuBar());
  EXPECT_EQ(frame.statusBar()->currentMessage(), QStringLiteral("クリップボードの内容を貼り付け"));
  QStatusTipEvent clear{QString()};
  // An empty tip is Qt's way of saying that the highlight is gone, and it has to clear the
  // message.
  QApplication::sendEvent(frame.menuBar(), &clear);
  EXPECT_TRUE(frame.statusBar()->currentMessage().isEmpty());
  // A tool-bar button shows its tip only, never a status text.
  QStatusTipEvent flyBy(frame.Action(Command::Paste)->statusTip());
  // Carries the same text that the menu bar got shown above. The only difference is the receiving
  // widget, so the frame has to tell the two sources apart.
  QApplication::sendEvent(frame.ToolBar()->widgetForAction(frame.Action(Command::Paste)), &flyBy);
  EXPECT_TRUE(frame.statusBar()->currentMessage().isEmpty());
  struct Case {
    Command id;
    const char* text;
  } cases[] = {{Command::Open, "既存のファイルを開く"},
               {Command::SaveAs, "作業中のファイルを新しい名前で保存"},
               {Command::Exit, "アプリケーションを終了し、ファイルの保存を指示"},
               {Command::Undo, "直前に行った動作を元に戻す"},
               {Command::Redo, "取り消した操作をやり直す"},
               {Command::Copy, "選択範囲をコピーしてクリップボードに保存"},
               {Command::ClearRects, "引いた枠を全部消します。"},
               {Command::HomePage, "ケストリンのホームページを表示します。"},
               {Command::About, "プログラム情報、バージョン、著作権を表示します。"}};
  for (const Case& c : cases) EXPECT_EQ(frame.Action(c.id)->statusTip(), QString::fromUtf8(c.text));
}

TEST_F(MainFrameTest, ZoomBarControls) {
  EXPECT_EQ(zoom.label->text(), QStringLiteral("表示"));
  EXPECT_EQ(zoom.percent->text(), QStringLiteral("%"));
  EXPECT_EQ(zoom.correct->text(), QStringLiteral("赤目直し"));
  EXPECT_EQ(zoom.find->text(), QStringLiteral("赤目を探す"));
  // Search first, then correct: the search button is just left of the correction button.
  EXPECT_LT(zoom.find->x(), zoom.correct->x());
  EXPECT_LT(zoom.correct->x(), zoom.instruction->x());
  EXPECT_EQ(zoom.instruction->text(),
            QStringLiteral("画像内でマウスで引っ張って赤目を四角く囲ってから左のボタンを押してください。"));
  // The list holds just the two named zooms. A percentage is typed instead, which is why the box
  // has to be editable.
  ASSERT_EQ(zoom.box->count(), 2);
  EXPECT_EQ(zoom.box->itemText(0), QStringLiteral("等倍"));
  EXPECT_EQ(zoom.box->itemText(1), QStringLiteral("自動"));
  EXPECT_TRUE(zoom.box->isEditable());
}

TEST_F(MainFrameTest, TitleAndEnabledStateThroughTheDocumentsStates) {
  // Open, SaveAs, Exit, Undo, Redo, ClearRects, CorrectRedEye, HomePage, About
  doc.NewDocument();
  EXPECT_EQ(frame.windowTitle(), QStringLiteral("無題 - ケストリン"));
  // Without an image only the commands that need none are enabled: Open, Exit, HomePage and About.
  EXPECT_EQ(Enabled(), (std::vector<bool>{true, false, true, false, false, false, false, true, true}));
  EXPECT_FALSE(zoom.correct->isEnabled());

  Open(QStringLiteral("photo.png"), TestImages::Quadrants().scaled(300, 200));
  EXPECT_EQ(frame.windowTitle(), QStringLiteral("photo.png - ケストリン"));
  // SaveAs depends on there being an image, not on changes: it is enabled although nothing has
  // been modified yet.
  EXPECT_EQ(Enabled(), (std::vector<bool>{true, true, true, false, false, false, false, true, true}));

  DrawRect();  // a rectangle edit alone leaves the modified marker as it was
  EXPECT_EQ(frame.windowTitle(), QStringLiteral("photo.png - ケストリン"));
  // One rectangle enables three commands at once: Undo through the history, ClearRects and
  // CorrectRedEye through the rectangle itself.
  EXPECT_EQ(Enabled(), (std::vector<bool>{true, true, true, true, false, true, true, true, true}));
  EXPECT_TRUE(zoom.correct->isEnabled());

  frame.Action(Command::Undo)->trigger();
  EXPECT_EQ(frame.windowTitle(), QStringLiteral("photo.png - ケストリン"));
  EXPECT_EQ(Enabled(), (std::vector<bool>{true, true, true, false, true, false, false, true, true}));

  frame.Action(Command::Redo)->trigger();  // position 1 differs from the saved 0
  EXPECT_EQ(frame.windowTitle(), QStringLiteral("photo.png * - ケストリン"));
  frame.Action(Command::ClearRects)->trigger();
  EXPECT_TRUE(doc.Rects().empty());
  // Clearing is a history step of its own. Undo therefore stays enabled, while ClearRects and
  // CorrectRedEye go off with the last rectangle.
  EXPECT_EQ(Enabled(), (std::vector<bool>{true, true, true, true, false, false, false, true, true}));

  // A replaced image comes from no file, so the title falls back to the untitled name and is
  // marked modified from the start. The old history is gone with the old image, hence Undo and
  // Redo are both off.
  ASSERT_TRUE(doc.ReplaceImage(std::make_shared<CBitmapHolder>(TestImages::Quadrants())));
  EXPECT_EQ(frame.windowTitle(), QStringLiteral("無題 * - ケストリン"));
  EXPECT_EQ(Enabled(), (std::vector<bool>{true, true, true, false, false, false, false, true, true}));
}

TEST_F(MainFrameTest, ACommandRunsOnlyWhileItsOwnRuleHolds) {
  Open(QStringLiteral("rule.png"), TestImages::Quadrants().scaled(200, 100));
  DrawRect();
  int corrections = 0;
  // Stands in for the real correction, so that a click only counts and leaves the rectangle in
  // place for the steps below.
  frame.SetCommand(Command::CorrectRedEye, [&] { ++corrections; });
  ASSERT_TRUE(zoom.correct->isEnabled());
  QTest::mouseClick(zoom.correct, Qt::LeftButton);  // the bar's button runs the command
  EXPECT_EQ(corrections, 1);

  // The rectangles go without a word to the frame: the states still say "enabled".
  {
    // Blocked signals are dropped, not delivered later, so the frame never hears of the removal.
    // The blockers end with this scope, before the command is triggered.
    const QSignalBlocker quietDoc(doc), quietView(frame.View());
    frame.View()->OnClearRects();
  }
  // The stale state is a precondition: Qt ignores trigger() on a disabled action, and then the
  // frame's own check at run time would not be exercised.
  ASSERT_TRUE(frame.Action(Command::CorrectRedEye)->isEnabled());
  frame.Action(Command::CorrectRedEye)->trigger();  // as a key arriving now would
  EXPECT_EQ(corrections, 1);
  // And the states have caught up, the bar's button with them.
  EXPECT_EQ(Enabled(), (std::vector<bool>{true, true, true, true, false, false, false, true, true}));
  EXPECT_FALSE(zoom.correct->isEnabled());
}

TEST_F(MainFrameTest, StatesFollowWhatACommandChangedOnceItEnds) {
  // A handler whose changes reach the frame by no signal at all.
  frame.SetCommand(Command::Open, [this] {
    // The blockers last until the handler returns, so opening and drawing reach the frame by no
    // signal. Only a refresh made by the frame after the handler can update the states. Open here
    // is the fixture's helper, not the command.
    const QSignalBlocker quietDoc(doc), quietView(frame.View());
    Open(QStringLiteral("quiet.png"), TestImages::Quadrants().scaled(200, 100));
    DrawRect();
  });
  doc.NewDocument();
  // Baseline with no image. It differs from the expected result in SaveAs, Undo, ClearRects and
  // CorrectRedEye, so stale states cannot pass below.
  ASSERT_EQ(Enabled(), (std::vector<bool>{true, false, true, false, false, false, false, true, true}));
  frame.Action(Command::Open)->trigger();
  ASSERT_TRUE(doc.HasImage());
  EXPECT_EQ(Enabled(), (std::vector<bool>{true, true, true, true, false, true, true, true, true}));
  EXPECT_TRUE(zoom.correct->isEnabled());
}

// "赤目を探す" (menu, Ctrl+F or the bar's button) frames the red eyes in one history step, leaves
// out a pupil the user framed already, and says what it found on the status bar.
TEST_F(MainFrameTest, FindRedEyesFramesThemInOneStep) {
  QAction* find = frame.Action(Command::FindRedEyes);
  doc.NewDocument();
  EXPECT_FALSE(find->isEnabled());
  EXPECT_FALSE(zoom.find->isEnabled());
  EXPECT_EQ(find->statusTip(), QStringLiteral("写真の中の赤目を探して枠で囲みます。"));

  const redeyefixtures::FaceScene face = redeyefixtures::MakeFace();
  Open(QStringLiteral("face.png"), face.image);
  ASSERT_TRUE(find->isEnabled());
  ASSERT_TRUE(zoom.find->isEnabled());
  // The left and top edges are 10 before the pupil and the size is 21, so the pupil's pixel is the
  // middle one: ten on either side. This frames the second pupil and leaves the first for the
  // search.
  const EyeRect mine{int(face.pupils[1].x()) - 10, int(face.pupils[1].y()) - 10, 21, 21};
  doc.AddRect(mine);
  // The search runs off the window's thread, as it does on a large photograph.
  doc.Work().SetInlineLimit(0);
  // Has to be connected before the click, or the change to busy would be missed.
  QSignalSpy busy(&doc.Work(), &CBackgroundWork::BusyChanged);
  QTest::mouseClick(zoom.find, Qt::LeftButton);
  // Two changes, busy and idle again, have both arrived by the time the click returns. The command
  // thus waits for the result although the work is done on another thread.
  EXPECT_EQ(busy.size(), 2);
  EXPECT_FALSE(doc.Work().IsBusy());
  // The user's rectangle keeps index 0 and the found one is appended after it. Two rectangles, not
  // three, shows that the pupil already framed was skipped.
  ASSERT_EQ(doc.Rects().size(), 2u);
  EXPECT_EQ(doc.Rects()[0], mine);
  // Compares centres with 2 pixels of tolerance, since the search chooses its own frame size. With
  // X = 50 and Width = 21, for example, the centre is 60.5.
  EXPECT_NEAR(doc.Rects()[1].X + doc.Rects()[1].Width / 2.0, face.pupils[0].x(), 2.0);
  EXPECT_EQ(frame.statusBar()->currentMessage(), QStringLiteral("赤目を 1 か所見つけて枠で囲みました。"));
  EXPECT_TRUE(prompt.messages.isEmpty());  // no message box

  // Both framed now: the key finds nothing new and records nothing.
  QTest::keyClick(&frame, Qt::Key_F, Qt::ControlModifier);
  EXPECT_EQ(doc.Rects().size(), 2u);
  EXPECT_EQ(frame.statusBar()->currentMessage(),
            QStringLiteral("見つかった赤目は、どれもすでに枠で囲まれています。"));
  // One undo takes the search's rectangle away, the next the user's.
  frame.Action(Command::Undo)->trigger();
  EXPECT_EQ(doc.Rects(), std::vector<EyeRect>{mine});
  frame.Action(Command::Undo)->trigger();
  EXPECT_TRUE(doc.Rects().empty());

  Open(QStringLiteral("plain.png"), TestImages::Quadrants().scaled(300, 200));
  find->trigger();
  EXPECT_TRUE(doc.Rects().empty());
  // Opening the file started a new history, and a search without a result must not add an entry
  // that Undo would step through to no effect.
  EXPECT_FALSE(doc.CanUndo());
  EXPECT_EQ(frame.statusBar()->currentMessage(), QStringLiteral("赤目は見つかりませんでした。"));
}

TEST_F(MainFrameTest, WindowAndAboutBoxShowTheProgramsIcon) {
  // The Windows build's Qt has no SVG module (Debian's mirror here serves no source of it); the
  // window's icon then comes from the program's icon resource.
  if (!QImageReader::supportedImageFormats().contains("svg")) GTEST_SKIP() << "no SVG image reader";
  CAboutDlg about;
  QPixmap aboutIcon;
  for (const QLabel* label : about.findChildren<QLabel*>())
    if (!label->pixmap().isNull()) aboutIcon = label->pixmap();
  ASSERT_EQ(aboutIcon.size(), QSize(40, 40));
  // The teal tile, the white of the eye, the iris, the pupil and its catch-light of kestrin.svg.
  struct Case {
    QPointF at;  // in 48ths of the icon
    QRgb colour;
  } cases[] = {{{24, 4}, qRgb(0x1d, 0x6f, 0x78)},
               {{10, 24}, qRgb(0xff, 0xff, 0xff)},
               {{24, 16}, qRgb(0x7a, 0x4a, 0x22)},
               {{24, 26}, qRgb(0x14, 0x10, 0x10)},
               {{27, 21}, qRgb(0xff, 0xff, 0xff)}};
  const struct {
    const char* name;
    QImage image;
  } icons[] = {{"window", frame.windowIcon().pixmap(QSize(48, 48)).toImage()},
               {"application", ApplicationIcon().pixmap(QSize(48, 48)).toImage()},
               {"about", aboutIcon.toImage()}};
  for (const auto& icon : icons) {
    ASSERT_FALSE(icon.image.isNull()) << icon.name;
    const qreal unit = icon.image.width() / 48.0;
    EXPECT_EQ(qAlpha(icon.image.pixel(0, 0)), 0) << icon.name;  // rounded corner
    for (const Case& c : cases) {
      const QPoint p(static_cast<int>(c.at.x() * unit), static_cast<int>(c.at.y() * unit));
      EXPECT_EQ(icon.image.pixel(p), c.colour) << icon.name << " " << p.x() << "," << p.y();
    }
  }
}

TEST_F(MainFrameTest, ClosingAsksTheSaveChangesQuestion) {
  // Leaves the document modified without a file name, which is why closing asks and why the
  // question uses the untitled name.
  ASSERT_TRUE(doc.ReplaceImage(std::make_shared<CBitmapHolder>(TestImages::Quadrants())));
  prompt.answers = {IPrompt::Answer::Cancel};
  EXPECT_FALSE(frame.close());
  EXPECT_TRUE(frame.isVisible());
  // Comparing the whole list also shows that the question was asked once.
  EXPECT_EQ(prompt.questions, QStringList{QStringLiteral("無題への変更をファイルに保存しますか？")});
  // No lets the window close with the changes unsaved; Cancel above kept it open.
  prompt.answers = {IPrompt::Answer::No};
  EXPECT_TRUE(frame.close());
}

TEST_F(MainFrameTest, FrameKeysActOnTheDocumentWhileTheZoomBoxHasTheFocus) {
  Open(QStringLiteral("keys.png"), TestImages::Quadrants().scaled(200, 100));
  DrawRect();
  ASSERT_EQ(doc.Rects().size(), 1u);
  int copies = 0, opens = 0, news = 0;
  frame.SetCommand(Command::Copy, [&] { ++copies; });
  frame.SetCommand(Command::Open, [&] { ++opens; });
  frame.SetCommand(Command::New, [&] { ++news; });
  QApplication::clipboard()->setText(QStringLiteral("777"));
  QApplication::processEvents();
  ASSERT_FALSE(frame.Action(Command::Paste)->isEnabled());  // text is nothing to paste

  // Where the user gets: choosing "等倍" in the box leaves the focus in it.
  QTest::mouseClick(zoom.field, Qt::LeftButton);
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Up);
  QApplication::processEvents();
  QWidget* focus = QApplication::focusWidget();
  ASSERT_TRUE(focus == zoom.box || focus == zoom.field);
  QTest::keyClicks(focus, QStringLiteral("300"));
  zoom.field->selectAll();
  const QString typed = zoom.field->text();

  struct Case {
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
    size_t rects;
    int copies, opens, news;
  } cases[] = {
      {Qt::Key_Z, Qt::ControlModifier, 0, 0, 0, 0},  // undoes the rectangle, not the typing
      {Qt::Key_Y, Qt::ControlModifier, 1, 0, 0, 0},
      {Qt::Key_Backspace, Qt::AltModifier, 0, 0, 0, 0},
      {Qt::Key_Y, Qt::ControlModifier, 1, 0, 0, 0},
      {Qt::Key_C, Qt::ControlModifier, 1, 1, 0, 0},  // copies the image, not the text
      {Qt::Key_Insert, Qt::ControlModifier, 1, 2, 0, 0},
      {Qt::Key_V, Qt::ControlModifier, 1, 2, 0, 0},  // disabled: the box pastes nothing either
      {Qt::Key_Insert, Qt::ShiftModifier, 1, 2, 0, 0},
      {Qt::Key_O, Qt::ControlModifier, 1, 2, 1, 0},
      {Qt::Key_N, Qt::ControlModifier, 1, 2, 1, 1},
  };
  for (const Case& c : cases) {
    const QString before = zoom.field->text();
    QTest::keyClick(QApplication::focusWidget(), c.key, c.modifiers);
    EXPECT_EQ(doc.Rects().size(), c.rects) << c.key;
    EXPECT_EQ(copies, c.copies) << c.key;
    EXPECT_EQ(opens, c.opens) << c.key;
    EXPECT_EQ(news, c.news) << c.key;
    if (c.rects != 0 && c.key != Qt::Key_Y) {
      EXPECT_EQ(zoom.field->text(), before) << c.key;
    }
  }
  EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("777"));  // the box copied nothing
  EXPECT_NE(typed, QString());
}

TEST_F(MainFrameTest, LeavingTheZoomBoxPutsTheZoomBackAsItsText) {
  Open(QStringLiteral("zoom.png"), TestImages::Quadrants().scaled(200, 100));
  frame.View()->SetZoom(100.0f, -1, -1, true);
  const QString shown = zoom.field->text();
  enum class Leave { ClickInView, Tab };
  for (Leave leave : {Leave::ClickInView, Leave::Tab}) {
    QTest::mouseClick(zoom.field, Qt::LeftButton);
    zoom.field->selectAll();
    // Not a number, so leaving the box cannot take it as a new zoom and has to restore the old
    // text.
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("xyz"));
    ASSERT_EQ(zoom.field->text(), QStringLiteral("xyz"));
    // Two ways of losing the focus: a mouse click elsewhere and the Tab key. The click uses the
    // right button because the left one draws rectangles.
    if (leave == Leave::ClickInView)
      QTest::mouseClick(frame.View()->viewport(), Qt::RightButton, Qt::NoModifier, QPoint(400, 400));
    else
      QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QApplication::processEvents();
    EXPECT_NE(QApplication::focusWidget(), zoom.box) << int(leave);
    EXPECT_EQ(zoom.field->text(), shown) << int(leave);
  }
}

// The window fits an 800-pixel screen: the bars' controls stay whole and inside it, and the
// instruction gives way (cut short as it is drawn, its text unchanged); with room it is whole.
TEST_F(MainFrameTest, WindowFitsAnEightHundredPixelScreenAndKeepsItsControls) {
  EXPECT_LE(frame.minimumWidth(), 800);
  const struct {
    int width;
    bool instructionWhole;
  } cases[] = {{300, false}, {800, false}, {1400, true}};
  for (const auto& c : cases) {
    frame.resize(c.width, 500);
    QApplication::processEvents();
    EXPECT_GE(frame.width(), frame.minimumWidth()) << c.width;
    for (QWidget* control : std::initializer_list<QWidget*>{zoom.label, zoom.box, zoom.spin, zoom.percent,
                                                            zoom.find, zoom.correct, zoom.instruction}) {
      EXPECT_TRUE(control->isVisible()) << c.width << " " << control->objectName().toStdString();
      EXPECT_GE(control->width(), control->minimumSizeHint().width()) << c.width;
      const QPoint right = control->mapTo(&frame, QPoint(control->width(), 0));
      EXPECT_LE(right.x(), frame.width()) << c.width << " " << control->objectName().toStdString();
    }
    EXPECT_EQ(zoom.instruction->width() >= zoom.instruction->sizeHint().width(), c.instructionWhole)
        << c.width;
    EXPECT_EQ(zoom.instruction->text(), AppTexts::kZoomInstruction);
  }
}

// The zoom bar's tips name the keys of what its controls do.
TEST_F(MainFrameTest, ZoomBarTipsNameTheKeys) {
  const struct {
    QWidget* control;
    QStringList keys;
  } cases[] = {{zoom.correct, {"Enter", "B キー"}},
               {zoom.find, {"Ctrl+F", "ダブルクリック", "N キー", "P キー", "Delete キー"}},
               {zoom.box, {"Ctrl++", "Ctrl+-", "Ctrl+0"}},
               {zoom.spin, {"Ctrl++", "Ctrl+-"}}};
  for (const auto& c : cases)
    for (const QString& key : c.keys)
      EXPECT_TRUE(c.control->toolTip().contains(key))
          << c.control->objectName().toStdString() << " " << key.toStdString();
  EXPECT_TRUE(zoom.correct->toolTip().contains(AppTexts::kCompareHint));
}

TEST_F(MainFrameTest, HighlightedMenuItemShowsItsStatusTextEvenWhenDisabled) {
  QMenu* edit = frame.menuBar()->actions()[1]->menu();
  // popup() returns at once, unlike exec(), so the test can go on to move the mouse over the open
  // menu.
  edit->popup(frame.mapToGlobal(QPoint(10, 10)));
  QApplication::processEvents();
  struct Case {
    Command id;
    bool enabled;
  } cases[] = {{Command::Undo, false}, {Command::ClearRects, false}, {Command::Redo, false}};
  for (const Case& c : cases) {
    QAction* action = frame.Action(c.id);
    ASSERT_EQ(action->isEnabled(), c.enabled);
    // A menu follows the pointer once it has really moved, not on the first event.
    const QPoint centre = edit->actionGeometry(action).center();
    for (int dx : {-6, -3, 0}) QTest::mouseMove(edit, centre + QPoint(dx, 0));
    QApplication::processEvents();
    // A disabled item still becomes the active one, which is what lets its status text explain a
    // command that cannot be run.
    EXPECT_EQ(edit->activeAction(), action);
    EXPECT_EQ(frame.statusBar()->currentMessage(), action->statusTip()) << static_cast<int>(c.id);
  }
  edit->hide();
}

TEST_F(MainFrameTest, HoldingTheCompareKeyShowsTheImageBeforeTheCorrection) {
  using namespace redeyefixtures;
  QImage photo = MakeSkin(200, 100, QColor(225, 180, 160));
  DrawEye(photo, Eye(60, 50, 8));
  Open(QStringLiteral("eye.png"), photo);
  ASSERT_FLOAT_EQ(frame.View()->Zoom(), 100.0f);
  // At 100% the image starts 8 pixels into the view.
  auto shownPupil = [this] { return frame.View()->viewport()->grab().toImage().pixel(8 + 60, 8 + 50 + 4); };
  QWidget* viewport = frame.View()->viewport();
  QTest::mousePress(viewport, Qt::LeftButton, Qt::NoModifier, QPoint(8 + 40, 8 + 30));
  QTest::mouseMove(viewport, QPoint(8 + 80, 8 + 70));
  QTest::mouseRelease(viewport, Qt::LeftButton, Qt::NoModifier, QPoint(8 + 80, 8 + 70));
  const QRgb red = shownPupil();
  ASSERT_GT(qRed(red), 150);

  // Not before a correction: the key shows nothing else.
  QTest::keyPress(frame.View(), kCompareKey);
  EXPECT_FALSE(frame.View()->IsComparing());
  QTest::keyRelease(frame.View(), kCompareKey);

  QTest::mouseClick(zoom.correct, Qt::LeftButton);  // the button keeps the focus
  const QRgb dark = shownPupil();
  ASSERT_LT(qRed(dark), 100);
  const int entries = doc.History().EntryCount(), index = doc.History().CurrentIndex();
  const float zoomBefore = frame.View()->Zoom();

  QTest::keyPress(QApplication::focusWidget(), kCompareKey);
  EXPECT_TRUE(frame.View()->IsComparing());
  EXPECT_EQ(shownPupil(), red);
  EXPECT_EQ(frame.statusBar()->currentMessage(), QStringLiteral("赤目直しの前の画像を表示しています。"));
  QTest::keyPress(QApplication::focusWidget(), kCompareKey, Qt::NoModifier);  // held: repeats
  EXPECT_EQ(shownPupil(), red);
  QTest::keyRelease(QApplication::focusWidget(), kCompareKey);
  EXPECT_FALSE(frame.View()->IsComparing());
  EXPECT_EQ(shownPupil(), dark);
  EXPECT_TRUE(frame.statusBar()->currentMessage().isEmpty());
  // Nothing recorded, nothing moved, the correction still there.
  EXPECT_EQ(doc.History().EntryCount(), entries);
  EXPECT_EQ(doc.History().CurrentIndex(), index);
  EXPECT_FLOAT_EQ(frame.View()->Zoom(), zoomBefore);
  EXPECT_TRUE(doc.IsModified());
  EXPECT_TRUE(zoom.correct->toolTip().contains(AppTexts::kCompareHint));

  // Once the correction is undone there is nothing to compare with.
  QTest::keyClick(&frame, Qt::Key_Z, Qt::ControlModifier);
  EXPECT_EQ(shownPupil(), red);
  QTest::keyPress(frame.View(), kCompareKey);
  EXPECT_FALSE(frame.View()->IsComparing());
  QTest::keyRelease(frame.View(), kCompareKey);
}

TEST(CommandLineArguments, OptionsEndAtTheDoubleDash) {
  using A = CommandLine::Action;
  // Options count wherever they stand before "--", even after a file name, and help and version
  // leave the file list empty. The first "--" is swallowed and what follows is a file, so "-- --"
  // opens a file named "--". A dash word that is no known option, such as "-x.png", is a file too.
  struct Case {
    QStringList args;
    A action;
    QStringList files;
  } cases[] = {
      {{}, A::Run, {}},
      {{"photo.jpg"}, A::Run, {"photo.jpg"}},
      {{"--help"}, A::Help, {}},
      {{"-h"}, A::Help, {}},
      {{"--version"}, A::Version, {}},
      {{"photo.jpg", "--version"}, A::Version, {}},
      {{"--", "--help"}, A::Run, {"--help"}},
      {{"--", "--"}, A::Run, {"--"}},
      {{"./--help"}, A::Run, {"./--help"}},
      {{"-x.png"}, A::Run, {"-x.png"}},
  };
  for (const Case& c : cases) {
    const CommandLine line = ParseCommandLine(c.args);
    EXPECT_EQ(line.action, c.action) << c.args.join(' ').toStdString();
    EXPECT_EQ(line.files, c.files) << c.args.join(' ').toStdString();
  }
}

TEST(CommandLineArguments, HelpAndVersionAnswerWithoutADisplay) {
  ASSERT_FALSE(KestrinAppPath().isEmpty());
  struct Case {
    const char* option;
    QString expected;
  } cases[] = {{"--help", CommandLineUsage()},
               {"-h", CommandLineUsage()},
               {"--version", QStringLiteral("kestrin 1.1.0.1\n")}};
  for (const Case& c : cases) {
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));  // no display to connect to
    env.insert(QStringLiteral("DISPLAY"), QStringLiteral(":none"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    process.setProcessEnvironment(env);
    process.start(KestrinAppPath(), {QString::fromLatin1(c.option)});
    ASSERT_TRUE(process.waitForFinished(60000)) << c.option;
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit) << c.option;
    EXPECT_EQ(process.exitCode(), 0) << c.option;
    // Redirected, the text is the locale's encoding (UTF-8 here) on Linux, UTF-8 on Windows, with
    // the platform's line ends.
    EXPECT_EQ(QString::fromUtf8(process.readAllStandardOutput().replace("\r\n", "\n")), c.expected) << c.option;
  }
  EXPECT_TRUE(CommandLineUsage().contains(QStringLiteral("--version")));
}

TEST(AboutBox, VersionLineAndHomePageButton) {
  // The bit count comes from the pointer size of the build: 8 bytes times 8 gives 64.
  EXPECT_EQ(CAboutDlg::VersionLine(), QStringLiteral("Version 1.1.0.1 (") +
                                          QString::number(sizeof(void*) * 8) + QStringLiteral("ビット版)"));
  CAboutDlg dialog;
  EXPECT_EQ(dialog.windowTitle(), QStringLiteral("バージョン情報"));
  EXPECT_EQ(dialog.VersionLabel()->text(), CAboutDlg::VersionLine());
  EXPECT_TRUE(dialog.OkButton()->isDefault());
  int requests = 0;
  // The box only announces the request; opening the address is left to whoever is connected.
  QObject::connect(&dialog, &CAboutDlg::HomePageRequested, [&] { ++requests; });
  dialog.show();
  QTest::mouseClick(dialog.HomePageButton(), Qt::LeftButton);
  EXPECT_EQ(requests, 1);
  EXPECT_TRUE(dialog.isVisible());  // the box stays open
  QTest::mouseClick(dialog.OkButton(), Qt::LeftButton);
  EXPECT_FALSE(dialog.isVisible());
  EXPECT_EQ(dialog.result(), QDialog::Accepted);

  const QUrl url = CKestrinApp::HomePageUrl();
  EXPECT_TRUE(url.isValid());
  EXPECT_TRUE(url.toString().endsWith(QStringLiteral("?ver=1.1.0.1")));
}

TEST(Application, StartsWithOneFileOrEmptyAndEndsOnAFailedFile) {
  QTemporaryDir dir;
  const QString good = dir.filePath(QStringLiteral("start.png"));
  ASSERT_TRUE(
      TestImages::WriteFile(good, TestImages::Encode(TestImages::Quadrants().scaled(200, 120), "PNG")));
  const QString bad = dir.filePath(QStringLiteral("bad.jpg"));
  // Plain text under a .jpg name: the file exists and can be read, but loading it as an image
  // fails.
  ASSERT_TRUE(TestImages::WriteFile(bad, "not an image"));
  {
    // Declared before the application, so it is destroyed after it. The blocks also end one
    // application before the next is created.
    docfakes::FakePrompt prompt;
    CKestrinApp app;
    app.SetPrompt(&prompt);
    ASSERT_TRUE(app.InitInstance({good}));
    EXPECT_TRUE(app.MainFrame()->isVisible());
    EXPECT_EQ(app.MainFrame()->windowTitle(), QStringLiteral("start.png - ケストリン"));
    // Fitted to the window's real view, not to a default widget size: 200 x 120 fits at 100%.
    EXPECT_FLOAT_EQ(app.MainFrame()->View()->Zoom(), 100.0f);
    // The opened state is the single entry, so there is nothing to undo after start-up.
    EXPECT_EQ(app.Document()->History().EntryCount(), 1);
    QUrl opened;
    // Catches the address instead of starting a browser, and therefore has to be set before the
    // command is triggered.
    app.SetUrlOpener([&](const QUrl& url) { opened = url; });
    app.MainFrame()->Action(Command::HomePage)->trigger();
    EXPECT_EQ(opened, CKestrinApp::HomePageUrl());
    EXPECT_EQ(app.m_nBackgroundR, 219);
    EXPECT_EQ(app.MainFrame()->View()->Background(), qRgb(219, 215, 213));
    // Qt's own buttons speak Japanese.
    EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "Cancel"), QStringLiteral("キャンセル"));
  }
  {
    docfakes::FakePrompt prompt;
    CKestrinApp app;
    app.SetPrompt(&prompt);
    // A file that cannot be loaded gives one message and a false result, so the program ends
    // instead of showing an empty window.
    EXPECT_FALSE(app.InitInstance({bad}));
    EXPECT_EQ(prompt.messages, QStringList{QStringLiteral("ファイルをロードできません。")});
    // Passes both when no frame was created and when one exists but is hidden; the pointer is
    // tested first for the former.
    EXPECT_FALSE(app.MainFrame() && app.MainFrame()->isVisible());
  }
  {
    docfakes::FakePrompt prompt;
    CKestrinApp app;
    app.SetPrompt(&prompt);
    ASSERT_TRUE(app.InitInstance({}));
    EXPECT_EQ(app.MainFrame()->windowTitle(), QStringLiteral("無題 - ケストリン"));
    EXPECT_FALSE(app.Document()->HasImage());
  }
}

// A name typed without an extension gets the chosen type's extension.
TEST(QtPromptFilters, SuffixFollowsTheChosenType) {
  const QString filter = SaveAsFilter();
  const struct {
    // Counts from 1: 1 is png, 2 jpg and 3 bmp. A default that already fits the chosen type is
    // kept, so 2 with "jpeg" stays "jpeg" while 2 with "png" becomes "jpg". Indexes 4, 0 and 9
    // name no single type and give the default back.
    int filterIndex;
    const char* defaultExtension;
    const char* suffix;
  } cases[] = {
      {3, "jpg", "bmp"}, {1, "jpg", "png"}, {2, "png", "jpg"}, {2, "jpeg", "jpeg"}, {2, "jpg", "jpg"},
      {3, "bmp", "bmp"}, {4, "jpg", "jpg"}, {4, "png", "png"}, {0, "png", "png"},   {9, "bmp", "bmp"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.filterIndex << " " << c.defaultExtension);
    EXPECT_EQ(QtPrompt::SuffixForFilter(filter, c.filterIndex, QLatin1String(c.defaultExtension)),
              QLatin1String(c.suffix));
  }
}

TEST(QtPromptFilters, TextsShownAsWrittenWithRealPatterns) {
  // The input alternates text and patterns between bars and ends with two bars. Qt reads the
  // patterns from the parentheses at the end of a name, so the real ones are appended and the text
  // keeps its own. Patterns are given in both cases so that PHOTO.PNG is listed where file names
  // are case-sensitive.
  const QStringList open = QtPrompt::ToNameFilters(
      QStringLiteral("画像ファイル(*.png;*.jpg)|*.png;*.jpg|すべてのファイル(*.*)|*||"));
  EXPECT_EQ(open, (QStringList{QStringLiteral("画像ファイル(*.png;*.jpg) (*.png *.PNG *.jpg *.JPG)"),
                               QStringLiteral("すべてのファイル(*.*) (*)")}));
  const QStringList save =
      QtPrompt::ToNameFilters(QStringLiteral("pngファイル(*.png)|*.png|すべてのファイル(*.*)|*.*||"));
  // "*.*" is turned into "*", because as a plain wildcard it would leave out names without a dot.
  EXPECT_EQ(save.last(), QStringLiteral("すべてのファイル(*.*) (*)"));
}

namespace {

// A photograph with red pupils at the given image points, opened in the frame at 100%.
class KeysAndGesturesTest : public MainFrameTest {
protected:
  void OpenEyes(int width, int height, std::initializer_list<QPoint> pupils, int radius = 6) {
    QImage photo = redeyefixtures::MakeSkin(width, height, QColor(225, 185, 160));
    for (const QPoint& p : pupils) redeyefixtures::DrawEye(photo, redeyefixtures::Eye(p.x(), p.y(), radius));
    Open(QStringLiteral("eyes.png"), photo);
    frame.View()->OnZoomActualSize();
  }
  // The viewport position of an image point (the view's pixel ratio is 1 here).
  QPoint At(int x, int y) const {
    const ViewMapping m = frame.View()->Mapping();
    return {ImageToClient(x, m.scale, m.scrollX), ImageToClient(y, m.scale, m.scrollY)};
  }
  void Drag(QPoint from, QPoint to) {
    QWidget* viewport = frame.View()->viewport();
    QTest::mousePress(viewport, Qt::LeftButton, Qt::NoModifier, from);
    QTest::mouseMove(viewport, to);
    QTest::mouseRelease(viewport, Qt::LeftButton, Qt::NoModifier, to);
  }
  int Entries() const { return doc.History().EntryCount(); }
  QString Message() const { return frame.statusBar()->currentMessage(); }
};

}  // namespace

// Enter (and the keypad's) corrects; the status bar says for a while how many eyes were
// corrected, or that the rectangles held none, which records nothing; Delete removes the active
// rectangle as one step.
TEST_F(KeysAndGesturesTest, EnterCorrectsDeleteRemovesAndTheStatusBarSaysWhatHappened) {
  OpenEyes(240, 100, {{50, 50}, {190, 50}});
  Drag(At(100, 20), At(140, 60));  // skin only
  ASSERT_EQ(doc.Rects().size(), 1u);
  int entries = Entries();
  QTest::keyClick(&frame, Qt::Key_Return);
  EXPECT_EQ(Message(), AppTexts::kCorrectedNothing);
  EXPECT_EQ(Entries(), entries);
  EXPECT_EQ(doc.Rects().size(), 1u);

  QTest::keyClick(&frame, Qt::Key_Delete);
  EXPECT_TRUE(doc.Rects().empty());
  EXPECT_EQ(Entries(), entries + 1);
  QTest::keyClick(&frame, Qt::Key_Z, Qt::ControlModifier);
  EXPECT_EQ(doc.Rects().size(), 1u);
  QTest::keyClick(&frame, Qt::Key_Delete);

  const struct {
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
    std::vector<QPoint> eyes;
  } cases[] = {{Qt::Key_Return, Qt::NoModifier, {{50, 50}, {190, 50}}},
               {Qt::Key_Enter, Qt::KeypadModifier, {{50, 50}}}};
  for (const auto& c : cases) {
    while (doc.CanUndo()) QTest::keyClick(&frame, Qt::Key_Z, Qt::ControlModifier);
    for (const QPoint& eye : c.eyes) Drag(At(eye.x() - 12, eye.y() - 12), At(eye.x() + 12, eye.y() + 12));
    ASSERT_EQ(doc.Rects().size(), c.eyes.size());
    entries = Entries();
    QTest::keyClick(&frame, c.key, c.modifiers);
    EXPECT_EQ(Message(), AppTexts::kCorrectedRedEyes.arg(c.eyes.size())) << c.key;
    EXPECT_TRUE(doc.Rects().empty()) << c.key;
    EXPECT_EQ(Entries(), entries + 1) << c.key;
    for (const QPoint& eye : c.eyes)
      EXPECT_LT(redeyefixtures::MeanOver(doc.Image()->Bitmap(), eye.x(), eye.y(), 3).Redness(), 20.0);
  }
  // A passing message: "レディ" shows again by itself.
  QTRY_VERIFY_WITH_TIMEOUT(Message().isEmpty(), 4 * CMainFrame::kMessageMs);
  EXPECT_EQ(frame.ReadyLabel()->text(), AppTexts::kReady);
}

// What an earlier command said never hides the text of work in progress.
TEST_F(KeysAndGesturesTest, AMessageGivesWayToTheTextOfWorkInProgress) {
  // Large enough for the search to run off the window's thread, with nothing to find.
  Open(QStringLiteral("plain.png"), redeyefixtures::MakeSkin(1400, 1000, QColor(225, 185, 160)));
  QStringList shownWhileBusy;
  QObject::connect(&doc.Work(), &CBackgroundWork::BusyChanged, &frame, [&](bool busy) {
    if (busy) shownWhileBusy << Message() + QLatin1Char('|') + frame.ReadyLabel()->text();
  });
  QTest::keyClick(&frame, Qt::Key_F, Qt::ControlModifier);
  EXPECT_EQ(Message(), AppTexts::kFoundNoRedEyes);
  QTest::keyClick(&frame, Qt::Key_F, Qt::ControlModifier);
  EXPECT_EQ(shownWhileBusy, (QStringList{QLatin1Char('|') + AppTexts::kBusySearching,
                                         QLatin1Char('|') + AppTexts::kBusySearching}));
  EXPECT_EQ(Message(), AppTexts::kFoundNoRedEyes);
}

// A double-click on a pupil frames that pupil alone, as one step after the click's own; one
// undo takes the rectangle away. Where there is no pupil nothing is added.
TEST_F(KeysAndGesturesTest, DoubleClickFramesThePupilUnderThePointer) {
  OpenEyes(700, 120, {{60, 60}, {140, 60}, {640, 60}});
  const struct {
    QPoint at;    // image point double-clicked
    bool framed;  // a rectangle is added around `pupil`
    QPoint pupil;
  } cases[] = {{{62, 58}, true, {60, 60}}, {{137, 62}, true, {140, 60}}, {{350, 60}, false, {}}};
  for (const auto& c : cases) {
    doc.ClearRects();
    const int index = doc.History().CurrentIndex();
    // As a person's double-click arrives: a click, then the second press as a double-click.
    QTest::mouseClick(frame.View()->viewport(), Qt::LeftButton, Qt::NoModifier, At(c.at.x(), c.at.y()));
    QTest::mouseDClick(frame.View()->viewport(), Qt::LeftButton, Qt::NoModifier, At(c.at.x(), c.at.y()));
    const QString where = QStringLiteral("%1,%2").arg(c.at.x()).arg(c.at.y());
    ASSERT_EQ(doc.Rects().size(), c.framed ? 1u : 0u) << where.toStdString();
    EXPECT_EQ(Message(), c.framed ? AppTexts::kFoundRedEyeAtPoint : AppTexts::kFoundNoRedEyeAtPoint);
    if (!c.framed) continue;
    const EyeRect r = doc.Rects().back();
    EXPECT_TRUE(QRect(r.X, r.Y, r.Width, r.Height).contains(c.pupil)) << where.toStdString();
    EXPECT_LT(r.Width, 60) << where.toStdString();       // that pupil, not its neighbour too
    EXPECT_EQ(doc.History().CurrentIndex(), index + 2);  // the click's empty step, then the rectangle's
    QTest::keyClick(&frame, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_TRUE(doc.Rects().empty());
    QTest::keyClick(&frame, Qt::Key_Z, Qt::ControlModifier);  // the click's step: still nothing
    EXPECT_TRUE(doc.Rects().empty());
  }
}

// N and P go through the rectangles, each brought to the middle of the view and zoomed in on
// when it shows too small to judge; nothing is recorded. Ctrl++, Ctrl+- and Ctrl+0 zoom as the
// up-down control and "等倍" do.
TEST_F(KeysAndGesturesTest, KeysStepThroughTheRectanglesAndTheZoom) {
  Open(QStringLiteral("large.png"), redeyefixtures::MakeSkin(3000, 2000, QColor(225, 185, 160)));
  const std::vector<EyeRect> placed = {{200, 300, 12, 12}, {2700, 1800, 10, 10}, {1500, 100, 300, 200}};
  for (const EyeRect& r : placed) doc.AddRect(r);
  const int entries = Entries();
  CKestrinView* view = frame.View();
  std::vector<EyeRect> visited;
  for (int i = 0; i < 3; ++i) {
    QTest::keyClick(&frame, Qt::Key_N);
    const EyeRect r = doc.Rects().back();
    visited.push_back(r);
    const QPoint middle = At(r.X + r.Width / 2, r.Y + r.Height / 2);
    const QSize client = view->ClientSize();
    // In the middle, unless the scroll range stops it.
    if (view->ScrollX() > 0 && view->ScrollX() < view->MaxScrollX())
      EXPECT_NEAR(middle.x(), client.width() / 2, 2);
    if (view->ScrollY() > 0 && view->ScrollY() < view->MaxScrollY())
      EXPECT_NEAR(middle.y(), client.height() / 2, 2);
    EXPECT_TRUE(QRect(QPoint(0, 0), client).contains(middle));
    EXPECT_GE(std::max(r.Width, r.Height) * view->Zoom() / 100.0f, 40.0f);
  }
  std::vector<EyeRect> sortedVisited = visited, sortedPlaced = placed;
  const auto byX = [](const EyeRect& a, const EyeRect& b) { return a.X < b.X; };
  std::sort(sortedVisited.begin(), sortedVisited.end(), byX);
  std::sort(sortedPlaced.begin(), sortedPlaced.end(), byX);
  EXPECT_EQ(sortedVisited, sortedPlaced);  // each in turn
  QTest::keyClick(&frame, Qt::Key_N);
  QTest::keyClick(&frame, Qt::Key_P);
  EXPECT_EQ(doc.Rects().back(), visited.back());
  EXPECT_EQ(Entries(), entries);

  const float before = view->Zoom();
  QTest::keyClick(&frame, Qt::Key_Plus, Qt::ControlModifier);
  EXPECT_FLOAT_EQ(view->Zoom(), StepZoom(before, 1));
  QTest::keyClick(&frame, Qt::Key_Minus, Qt::ControlModifier);
  EXPECT_FLOAT_EQ(view->Zoom(), StepZoom(StepZoom(before, 1), -1));
  QTest::keyClick(&frame, Qt::Key_0, Qt::ControlModifier);
  EXPECT_FLOAT_EQ(view->Zoom(), 100.0f);
  EXPECT_EQ(zoom.field->text(), QStringLiteral("100.000000"));

  // In the zoom box the plain keys edit the typed zoom.
  QTest::mouseClick(zoom.field, Qt::LeftButton);
  zoom.field->selectAll();
  QTest::keyClicks(zoom.field, QStringLiteral("250"));
  const EyeRect active = doc.Rects().back();
  for (Qt::Key key : {Qt::Key_N, Qt::Key_P, Qt::Key_Delete, Qt::Key_Return}) QTest::keyClick(zoom.field, key);
  EXPECT_EQ(doc.Rects().size(), placed.size());
  EXPECT_EQ(doc.Rects().back(), active);
  EXPECT_EQ(Entries(), entries);
}

// While a new rectangle is dragged, the commands that change the rectangles wait: the rest of
// the drag writes into the rectangle being drawn.
TEST_F(KeysAndGesturesTest, CommandsThatChangeTheRectanglesWaitForTheDrag) {
  OpenEyes(240, 100, {{50, 50}, {190, 50}});
  doc.AddRect({40, 40, 20, 20});
  const int entries = Entries();
  QWidget* viewport = frame.View()->viewport();
  QTest::mousePress(viewport, Qt::LeftButton, Qt::NoModifier, At(170, 30));
  QTest::mouseMove(viewport, At(200, 60));
  for (Command id : {Command::FindRedEyes, Command::CorrectRedEye, Command::DeleteRect, Command::ClearRects,
                     Command::Undo, Command::NextRect})
    EXPECT_FALSE(frame.Action(id)->isEnabled()) << int(id);
  EXPECT_TRUE(frame.Action(Command::ZoomIn)->isEnabled());
  for (Qt::Key key : {Qt::Key_F, Qt::Key_Z}) QTest::keyClick(&frame, key, Qt::ControlModifier);
  for (Qt::Key key : {Qt::Key_Return, Qt::Key_Delete, Qt::Key_N}) QTest::keyClick(&frame, key);
  QTest::mouseMove(viewport, At(210, 70));
  QTest::mouseRelease(viewport, Qt::LeftButton, Qt::NoModifier, At(210, 70));
  EXPECT_EQ(doc.Rects(), (std::vector<EyeRect>{{40, 40, 20, 20}, {170, 30, 40, 40}}));
  EXPECT_EQ(Entries(), entries + 1);
  EXPECT_TRUE(frame.Action(Command::FindRedEyes)->isEnabled());
}

// A disabled item under the pointer shows the highlight bar, as an enabled one does, beside its
// status text.
TEST_F(MainFrameTest, HighlightedDisabledMenuItemShowsTheBar) {
  QMenu* edit = frame.menuBar()->actions()[1]->menu();
  edit->popup(frame.mapToGlobal(QPoint(10, 10)));
  QApplication::processEvents();
  QAction* undo = frame.Action(Command::Undo);
  QAction* redo = frame.Action(Command::Redo);
  ASSERT_FALSE(undo->isEnabled());
  ASSERT_FALSE(redo->isEnabled());
  const auto background = [&](QAction* a) {
    const QImage shot = edit->grab().toImage();
    const QRect r = edit->actionGeometry(a);
    return shot.pixel(r.left() + 3, r.center().y());
  };
  const QRgb plain = background(undo);
  ASSERT_EQ(background(redo), plain);
  const QPoint centre = edit->actionGeometry(undo).center();
  for (int dx : {-6, -3, 0}) QTest::mouseMove(edit, centre + QPoint(dx, 0));
  QApplication::processEvents();
  ASSERT_EQ(edit->activeAction(), undo);
  EXPECT_NE(background(undo), plain);
  EXPECT_EQ(background(redo), plain);
  EXPECT_EQ(frame.statusBar()->currentMessage(), undo->statusTip());
  edit->hide();
}
