#include <gtest/gtest.h>

#include <QDropEvent>
#include <QElapsedTimer>
#include <QMimeData>
#include <QTemporaryDir>
#include <QThread>
#include <condition_variable>
#include <map>
#include <mutex>

#include "DocumentFakes.h"
#include "ExchangeFixtures.h"
#include "document/CBitmapHolder.h"
#include "document/CKestrinDoc.h"
#include "exchange/CDropTarget.h"
#include "exchange/DragDataReader.h"
#include "exchange/ExchangeFormats.h"
#include "exchange/ImageReader.h"
#include "exchange/UriList.h"

using ExchangeFixtures::Descriptor;
using ExchangeFixtures::Encode;

namespace {

QImage Filled(int w, int h, QRgb colour) {
  QImage image(w, h, QImage::Format_ARGB32);
  image.fill(colour);
  return image;
}

const QByteArray kPng = Encode(Filled(6, 4, qRgb(10, 200, 30)), "PNG");
const QByteArray kJpeg = Encode(Filled(6, 4, qRgb(200, 20, 30)), "JPEG");
const QByteArray kBmp = Encode(Filled(3, 2, qRgb(1, 2, 3)), "BMP");
const QByteArray kSilent = "<never answers>";

// What a source gives for each format it lists; kSilent: it never answers that one.
using Blocks = std::vector<std::pair<QString, QByteArray>>;

QStringList Formats(const Blocks& blocks) {
  QStringList formats;
  for (const auto& [format, bytes] : blocks) formats << format;
  return formats;
}

struct GatherCase {
  const char* name;
  Blocks source;
  ImageReader::Gathered verdict;
  QStringList asked;  // in order
};

}  // namespace

// What is fetched ahead of a drop, and when the gathering says a drop may work.
TEST(ExchangeGather, FetchesWhatAReadTakesInTheReadersOrder) {
  using G = ImageReader::Gathered;
  const QByteArray one = UriList::ForFile("/photos/a.png");
  const QByteArray two = "file:///photos/a.png\r\nfile:///photos/b.png\r\n";
  const QByteArray web = "https://example.org/a.png\r\n";
  const QByteArray gnome = UriList::GnomeCopiedFiles("/photos/a.jpg");
  const QString uri = ExchangeFormats::kUriList;
  const QString png = ExchangeFormats::kPng;
  const GatherCase cases[] = {
      {"file manager, one image", {{uri, one}}, G::Usable, {uri}},
      {"file manager, two files", {{uri, two}}, G::Unusable, {uri}},
      {"gnome file list",
       {{ExchangeFormats::kGnomeCopiedFiles, gnome}},
       G::Usable,
       {ExchangeFormats::kGnomeCopiedFiles}},
      {"browser: address, then PNG bytes",
       {{uri, web}, {png, kPng}, {"image/jpeg", kJpeg}},
       G::Usable,
       {uri, png}},
      {"PNG first whatever the source's order", {{"image/jpeg", kJpeg}, {png, kPng}}, G::Usable, {png}},
      {"bytes no decoder knows are passed over",
       {{png, "garbage"}, {"image/jpeg", kJpeg}},
       G::Usable,
       {png, "image/jpeg"}},
      {"image listed, nothing given", {{png, ""}, {"image/jpeg", ""}}, G::Unusable, {png, "image/jpeg"}},
      {"DIB", {{"image/x-win-bitmap", kBmp}}, G::Usable, {"image/x-win-bitmap"}},
      {"virtual file with contents",
       {{"FileGroupDescriptorW", Descriptor(1, "v.png")}, {"FileContents", kPng}},
       G::Usable,
       {"FileGroupDescriptorW", "FileContents"}},
      {"virtual file without contents, then a bitmap",
       {{"FileGroupDescriptorW", Descriptor(1, "v.png")}, {"FileContents", ""}, {png, kPng}},
       G::Usable,
       {"FileGroupDescriptorW", "FileContents", png}},
      {"text only: nothing asked", {{"text/plain", "hello"}}, G::Unusable, {}},
      {"silent on the file list: nothing more asked", {{uri, kSilent}, {png, kPng}}, G::NoAnswer, {uri}},
      {"silent on the image", {{uri, web}, {png, kSilent}, {"image/jpeg", kJpeg}}, G::NoAnswer, {uri, png}},
  };
  for (const GatherCase& c : cases) {
    SCOPED_TRACE(c.name);
    QStringList asked;
    const ImageReader::GatheredOffer offer =
        ImageReader::GatherOffer(Formats(c.source), [&](const QString& format) -> std::optional<QByteArray> {
          asked << format;
          for (const auto& [f, bytes] : c.source)
            if (f == format) return bytes == kSilent ? std::nullopt : std::optional<QByteArray>(bytes);
          return QByteArray();
        });
    EXPECT_EQ(offer.verdict, c.verdict);
    EXPECT_EQ(asked, c.asked);
    // Only a usable offer keeps blocks, and only blocks the source gave.
    if (c.verdict != G::Usable) {
      EXPECT_TRUE(offer.blocks.isEmpty());
    }
    for (const auto& [format, bytes] : offer.blocks) {
      EXPECT_TRUE(c.asked.contains(format)) << format.toStdString();
      EXPECT_FALSE(bytes.isEmpty());
    }
  }
}

// The drop reads the gathered blocks alone and gets what a read of the whole offer gets.
TEST(ExchangeGather, DropReadsTheGatheredBlocksAsTheOffer) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString file = dir.filePath("yellow.png");
  ASSERT_TRUE(Filled(5, 7, qRgb(250, 200, 10)).save(file));
  QMimeData browser;
  browser.setData(ExchangeFormats::kUriList, "https://example.org/a.png\r\n");
  browser.setData("image/jpeg", kJpeg);
  browser.setData(ExchangeFormats::kPng, kPng);
  QMimeData fileManager;
  fileManager.setData(ExchangeFormats::kUriList, UriList::ForFile(file));
  for (const QMimeData* source : {&browser, &fileManager}) {
    const ImageReader::GatheredOffer offer = ImageReader::GatherOffer(
        source->formats(), [source](const QString& format) { return std::optional(source->data(format)); });
    ASSERT_EQ(offer.verdict, ImageReader::Gathered::Usable);
    auto expected = std::make_shared<CBitmapHolder>();
    auto got = std::make_shared<CBitmapHolder>();
    ASSERT_TRUE(ImageReader::ReadImage(*source, expected));
    ASSERT_TRUE(ImageReader::ReadImage(*ImageReader::GatheredData(offer), got));
    EXPECT_EQ(got->Bitmap(), expected->Bitmap());
  }
}

namespace {

// A drag source on another thread's end of a reader: answers from its blocks, or holds every
// read until released or cancelled.
struct FakeSource {
  std::mutex mutex;
  std::condition_variable changed;
  std::map<QString, QByteArray> blocks;
  bool holding = false;
  QStringList asked;
  int cancelledReads = 0;

  void Hold(bool hold) {
    {
      const std::lock_guard lock(mutex);
      holding = hold;
    }
    changed.notify_all();
  }
  int Asked() {
    const std::lock_guard lock(mutex);
    return int(asked.size());
  }
  int CancelledReads() {
    const std::lock_guard lock(mutex);
    return cancelledReads;
  }
};

class CFakeReader : public IDragDataReader {
public:
  explicit CFakeReader(std::shared_ptr<FakeSource> source) : m_source(std::move(source)) {}
  std::optional<QByteArray> Read(const QString& format, const std::atomic<bool>& cancel) override {
    std::unique_lock lock(m_source->mutex);
    m_source->asked << format;
    // A held read ends with the cancel, or after a minute as a hung test's way out.
    for (int i = 0; i < 12000 && m_source->holding && !cancel; ++i)
      m_source->changed.wait_for(lock, std::chrono::milliseconds(5));
    if (m_source->holding) {
      ++m_source->cancelledReads;
      return std::nullopt;
    }
    const auto it = m_source->blocks.find(format);
    return it == m_source->blocks.end() ? QByteArray() : it->second;
  }

private:
  std::shared_ptr<FakeSource> m_source;
};

template <typename Done>
bool WaitFor(Done done) {
  QElapsedTimer timer;
  timer.start();
  while (!done()) {
    if (timer.elapsed() > 30000) return false;
    QThread::msleep(5);
  }
  return true;
}

class DragFromAnotherProgram : public ::testing::Test {
protected:
  void SetUp() override {
    m_source->blocks = {{ExchangeFormats::kPng, kPng}};
    m_offer.setData(ExchangeFormats::kPng, QByteArray("not asked of Qt"));
    m_target.SetReaderFactory([source = m_source] { return std::make_unique<CFakeReader>(source); });
    m_prompt.answers = {IPrompt::Answer::No};
  }

  bool Dropped() { return m_doc.HasImage() && m_doc.Image()->Bitmap().size() == QSize(6, 4); }

  docfakes::FakePrompt m_prompt;
  CKestrinDoc m_doc{&m_prompt};
  CDropTarget m_target{m_doc};
  std::shared_ptr<FakeSource> m_source = std::make_shared<FakeSource>();
  QMimeData m_offer;
};

}  // namespace

// A source that answers is accepted at the entry, and the drop takes what was read then: a
// source that stops answering after the entry is asked nothing more.
TEST_F(DragFromAnotherProgram, AnsweringSourceIsAcceptedAtOnceAndTheDropAsksNothing) {
  QDragEnterEvent enter(QPoint(1, 1), Qt::CopyAction | Qt::MoveAction, &m_offer, Qt::LeftButton,
                        Qt::ShiftModifier);
  m_target.DragEnterEvent(&enter);
  EXPECT_TRUE(enter.isAccepted());
  EXPECT_EQ(enter.dropAction(), Qt::CopyAction);
  EXPECT_EQ(m_target.OnDragOver(), Qt::CopyAction);
  const int asked = m_source->Asked();
  EXPECT_EQ(asked, 1);
  m_source->Hold(true);
  QDropEvent drop(QPointF(1, 1), Qt::CopyAction, &m_offer, Qt::LeftButton, Qt::NoModifier);
  m_target.DropEvent(&drop);
  EXPECT_TRUE(drop.isAccepted());
  EXPECT_TRUE(Dropped());
  EXPECT_EQ(m_source->Asked(), asked);
}

// A source that never answers: the entry waits only briefly, the drag is refused (and the drop
// with it), and leaving lets the read go.
TEST_F(DragFromAnotherProgram, SilentSourceIsRefusedWithoutHoldingTheWindow) {
  m_source->Hold(true);
  QElapsedTimer timer;
  timer.start();
  QDragEnterEvent enter(QPoint(1, 1), Qt::CopyAction, &m_offer, Qt::LeftButton, Qt::NoModifier);
  m_target.DragEnterEvent(&enter);
  // A bound that fails only on a hang: the entry must not wait as long as the source may take.
  EXPECT_LT(timer.elapsed(), CDropTarget::kAnswerTimeoutMs);
  // Taken without an action, so that Qt keeps sending the moves: the source is told "no".
  EXPECT_TRUE(enter.isAccepted());
  EXPECT_EQ(enter.dropAction(), Qt::IgnoreAction);
  EXPECT_TRUE(m_target.AwaitsAnswer());
  QDragMoveEvent move(QPoint(5, 5), Qt::CopyAction, &m_offer, Qt::LeftButton, Qt::NoModifier);
  m_target.DragMoveEvent(&move);
  EXPECT_FALSE(move.isAccepted());
  EXPECT_FALSE(m_target.OnDrop(&m_offer));
  EXPECT_FALSE(m_doc.HasImage());
  EXPECT_TRUE(WaitFor([&] { return m_source->CancelledReads() == 1; }));
}

// An answer that comes after the entry has said "no" turns the drag to accepted at the next move.
TEST_F(DragFromAnotherProgram, LateAnswerCountsFromTheNextMove) {
  m_source->Hold(true);
  EXPECT_EQ(m_target.OnDragEnter(&m_offer, true), Qt::IgnoreAction);
  m_source->Hold(false);
  EXPECT_TRUE(WaitFor([&] { return !m_target.AwaitsAnswer(); }));
  EXPECT_EQ(m_target.OnDragOver(), Qt::CopyAction);
  EXPECT_TRUE(m_target.OnDrop(&m_offer));
  EXPECT_TRUE(Dropped());
}

// Refused at once: a source that lists an image and gives nothing, a list with nothing usable
// (not even asked); and our own drags still go through Qt.
TEST_F(DragFromAnotherProgram, NothingInHandIsRefused) {
  m_source->blocks.clear();
  EXPECT_EQ(m_target.OnDragEnter(&m_offer, true), Qt::IgnoreAction);
  EXPECT_FALSE(m_target.AwaitsAnswer());
  EXPECT_FALSE(m_target.OnDrop(&m_offer));

  QMimeData text;
  text.setText("hello");
  const int asked = m_source->Asked();
  EXPECT_EQ(m_target.OnDragEnter(&text, true), Qt::IgnoreAction);
  EXPECT_EQ(m_source->Asked(), asked);

  // Not from another program: Qt's data is read as it stands, the reader is not used.
  QMimeData own;
  own.setData(ExchangeFormats::kPng, kPng);
  EXPECT_EQ(m_target.OnDragEnter(&own, false), Qt::CopyAction);
  EXPECT_EQ(m_source->Asked(), asked);
  EXPECT_FALSE(m_doc.HasImage());
}
