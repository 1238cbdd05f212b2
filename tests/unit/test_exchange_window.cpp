// Copy, Paste and drops through the real main window: the actions, their keys and enabled
// state, the view's drag events, and the temporary file's clean-up with the frame's life.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QDropEvent>
#include <QMimeData>
#include <QScrollBar>
#include <QTest>
#include <QUrl>

#include "DocumentFakes.h"
#include "ExchangeTempDir.h"
#include "app/CMainFrame.h"
#include "document/CBitmapHolder.h"
#include "document/CKestrinDoc.h"
#include "exchange/CClipboardWatcher.h"
#include "exchange/ClipboardTempFile.h"
#include "view/CKestrinView.h"

using docfakes::FakePrompt;

namespace {

QImage Solid(QRgb colour) {
  QImage image(8, 6, QImage::Format_ARGB32);
  image.fill(colour);
  return image;
}

class ExchangeWindow : public ExchangeTempFile {
protected:
  void SetUp() override {
    ExchangeTempFile::SetUp();
    QGuiApplication::clipboard()->clear();
    OpenFrame();
  }
  void TearDown() override {
    m_frame.reset();
    ExchangeTempFile::TearDown();
  }
  void OpenFrame() {
    m_frame = std::make_unique<CMainFrame>(&m_doc);
    m_doc.SetView(m_frame->View());
    m_frame->resize(600, 400);
    m_frame->show();
    QApplication::setActiveWindow(m_frame.get());
    QApplication::processEvents();
  }
  bool Enabled(Command id) const { return m_frame->Action(id)->isEnabled(); }
  // Paste's answer is worked out once the event loop runs after a clipboard change.
  void Settle() {
    for (int i = 0; i < 200 && !m_frame->ClipboardWatcher()->IsSettled(); ++i)
      QApplication::processEvents(QEventLoop::AllEvents, 10);
    ASSERT_TRUE(m_frame->ClipboardWatcher()->IsSettled());
  }
  QRgb DocColour() const { return m_doc.HasImage() ? m_doc.Image()->Bitmap().pixel(0, 0) : 0; }

  FakePrompt m_prompt;
  CKestrinDoc m_doc{&m_prompt};
  std::unique_ptr<CMainFrame> m_frame;
};

TEST_F(ExchangeWindow, PasteFollowsTheClipboardAndCopyTheImage) {
  QClipboard* clipboard = QGuiApplication::clipboard();
  EXPECT_FALSE(Enabled(Command::Paste));
  EXPECT_FALSE(Enabled(Command::Copy));
  clipboard->setImage(Solid(qRgb(1, 2, 3)));
  Settle();
  EXPECT_TRUE(Enabled(Command::Paste));
  clipboard->setText("only text");
  // The old answer does not outlive the change.
  EXPECT_FALSE(Enabled(Command::Paste));
  Settle();
  EXPECT_FALSE(Enabled(Command::Paste));
  // A file list enables Paste by its format alone, although it names two files.
  auto twoFiles = std::make_unique<QMimeData>();
  twoFiles->setUrls({QUrl::fromLocalFile("/a.png"), QUrl::fromLocalFile("/b.png")});
  clipboard->setMimeData(twoFiles.release());
  Settle();
  EXPECT_TRUE(Enabled(Command::Paste));

  ASSERT_TRUE(m_doc.ReplaceImage(std::make_shared<CBitmapHolder>(Solid(qRgb(9, 9, 9)))));
  EXPECT_TRUE(Enabled(Command::Copy));
}

TEST_F(ExchangeWindow, KeysCopyAndPaste) {
  QClipboard* clipboard = QGuiApplication::clipboard();
  clipboard->setImage(Solid(qRgb(10, 20, 30)));
  Settle();
  QTest::keyClick(m_frame.get(), Qt::Key_V, Qt::ControlModifier);
  EXPECT_EQ(DocColour(), qRgb(10, 20, 30));
  EXPECT_TRUE(m_doc.IsModified());

  // The pasted document is modified: the next paste asks first.
  m_prompt.answers.push_back(IPrompt::Answer::No);
  clipboard->setImage(Solid(qRgb(40, 50, 60)));
  Settle();
  QTest::keyClick(m_frame.get(), Qt::Key_Insert, Qt::ShiftModifier);
  EXPECT_EQ(m_prompt.questions.size(), 1);
  EXPECT_EQ(DocColour(), qRgb(40, 50, 60));

  clipboard->setText("something else");
  Settle();
  QTest::keyClick(m_frame.get(), Qt::Key_C, Qt::ControlModifier);
  const QMimeData* copied = clipboard->mimeData();
  ASSERT_TRUE(copied && copied->hasImage());
  EXPECT_EQ(copied->urls(), QList<QUrl>{QUrl::fromLocalFile(Path())});
  EXPECT_EQ(QImage(Path()).pixel(0, 0), qRgb(40, 50, 60));

  clipboard->setText("again something else");
  QTest::keyClick(m_frame.get(), Qt::Key_Insert, Qt::ControlModifier);
  EXPECT_TRUE(clipboard->mimeData()->hasUrls());
}

// The answer is the same all over the view: over the image, its scroll bars and their corner.
TEST_F(ExchangeWindow, ViewTakesDroppedImagesOnly) {
  CKestrinView* view = m_frame->View();
  QWidget* viewport = view->viewport();
  ASSERT_TRUE(viewport->acceptDrops());
  const QPoint corner = view->rect().bottomRight() - QPoint(2, 2);
  const struct {
    const char* name;
    QWidget* target;
    QPoint at;
    QRgb colour;
  } cases[] = {{"image", viewport, {10, 10}, qRgb(70, 80, 90)},
               {"vertical bar", view->verticalScrollBar(), {3, 10}, qRgb(71, 80, 90)},
               {"horizontal bar", view->horizontalScrollBar(), {10, 3}, qRgb(72, 80, 90)},
               {"corner", view, corner, qRgb(73, 80, 90)}};
  for (const auto& c : cases) {
    QMimeData text;
    text.setText("a selection");
    QDragEnterEvent refused(c.at, Qt::CopyAction | Qt::MoveAction, &text, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(c.target, &refused);
    EXPECT_FALSE(refused.isAccepted()) << c.name;

    QMimeData image;
    image.setImageData(Solid(c.colour));
    QDragEnterEvent enter(c.at, Qt::CopyAction | Qt::MoveAction, &image, Qt::LeftButton, Qt::ShiftModifier);
    QCoreApplication::sendEvent(c.target, &enter);
    EXPECT_TRUE(enter.isAccepted()) << c.name;
    EXPECT_EQ(enter.dropAction(), Qt::CopyAction) << c.name;
    QDragMoveEvent move(c.at + QPoint(1, 1), Qt::CopyAction | Qt::MoveAction, &image, Qt::LeftButton,
                        Qt::ShiftModifier);
    QCoreApplication::sendEvent(c.target, &move);
    EXPECT_TRUE(move.isAccepted()) << c.name;
    EXPECT_EQ(move.dropAction(), Qt::CopyAction) << c.name;
    QDropEvent drop(QPointF(c.at + QPoint(1, 1)), Qt::CopyAction | Qt::MoveAction, &image, Qt::LeftButton,
                    Qt::ShiftModifier);
    QCoreApplication::sendEvent(c.target, &drop);
    EXPECT_TRUE(drop.isAccepted()) << c.name;
    EXPECT_EQ(DocColour(), c.colour) << c.name;
    EXPECT_TRUE(m_frame->windowTitle().startsWith(QString::fromUtf8("無題 *"))) << c.name;
    m_prompt.answers = {IPrompt::Answer::No};  // the next drop replaces this one unsaved
  }
}

TEST_F(ExchangeWindow, FrameCreationAndDestructionDeleteAFileTheClipboardNoLongerNames) {
  ASSERT_TRUE(m_doc.ReplaceImage(std::make_shared<CBitmapHolder>(Solid(qRgb(1, 1, 1)))));
  m_frame->Action(Command::Copy)->trigger();
  ASSERT_TRUE(QFileInfo::exists(Path()));

  // While the clipboard names the file, closing and opening windows keeps it.
  m_frame.reset();
  EXPECT_TRUE(QFileInfo::exists(Path()));
  OpenFrame();
  EXPECT_TRUE(QFileInfo::exists(Path()));

  // Copying text elsewhere, then closing: the file goes.
  QGuiApplication::clipboard()->setText("copied in another program");
  m_frame.reset();
  EXPECT_FALSE(QFileInfo::exists(Path()));

  // A file left from an earlier run goes when a window is created.
  ASSERT_TRUE(ClipboardTempFile::Write("left over"));
  OpenFrame();
  EXPECT_FALSE(QFileInfo::exists(Path()));
}

}  // namespace
