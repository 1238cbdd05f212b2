// The red-eye guard: the correction and the search, run over a fixed drawn corpus, must give
// exactly the output recorded in tests/data/redeye_guard.txt. Any change of a single pixel or
// rectangle fails, so that restructuring the module cannot change what it does unnoticed. A
// deliberate change of the output is recorded anew (see kHowToRecord) and reviewed in the diff.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QString>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "RedEyeCorpus.h"
#include "redeye/RedEye.h"
#include "redeye/RedEyeDetect.h"

using namespace redeyecorpus;

namespace {

const char kTablePath[] = KESTRIN_TEST_DATA "/redeye_guard.txt";
const char kHowToRecord[] =
    "If the change is deliberate, record the table anew from the changed code and review its diff:\n"
    "  KESTRIN_GUARD_RECORD=$PWD/tests/data/redeye_guard.txt build/h/tests/kestrin-tests "
    "--gtest_filter='RedEyeGuard*'\n"
    "(KESTRIN_GUARD_DUMP=DIR also writes each case's picture and its correction as PNG files.)";

struct Outcome {
  std::string input;      // hash of the drawn picture
  std::string corrected;  // hash of the picture after the correction with the case's areas
  std::string detected;   // the search's rectangles, "-" when none
  friend bool operator==(const Outcome&, const Outcome&) = default;
};

std::string Hex(uint64_t v) {
  char text[17];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(v));
  return text;
}

std::string RectList(const std::vector<EyeRect>& rects) {
  if (rects.empty()) return "-";
  std::string s;
  for (const EyeRect& r : rects) {
    if (!s.empty()) s += ';';
    s += std::to_string(r.X) + ',' + std::to_string(r.Y) + ',' + std::to_string(r.Width) + ',' +
         std::to_string(r.Height);
  }
  return s;
}

std::optional<Outcome> RunCase(const std::string& name) {
  const CorpusCase c = MakeCorpusCase(name);
  if (c.image.isNull() || c.image.format() != QImage::Format_ARGB32) return std::nullopt;
  // As the document does: the areas in their order, on the working image in place.
  QImage corrected = c.image.copy();
  if (!ApplyRedEyeCorrection(corrected, c.areas)) return std::nullopt;
  const std::optional<std::vector<EyeRect>> found = DetectRedEyes(c.image);
  if (!found) return std::nullopt;
  if (const char* dump = std::getenv("KESTRIN_GUARD_DUMP")) {
    const QDir dir(QString::fromLocal8Bit(dump));
    c.image.save(dir.filePath(QString::fromStdString(name + ".in.png")));
    corrected.save(dir.filePath(QString::fromStdString(name + ".out.png")));
  }
  return Outcome{Hex(HashImage(c.image)), Hex(HashImage(corrected)), RectList(*found)};
}

// The recorded table: "name input corrected detected" per line; '#' starts a comment.
std::map<std::string, Outcome> ReadTable() {
  std::map<std::string, Outcome> table;
  QFile file(QString::fromUtf8(kTablePath));
  if (!file.open(QIODevice::ReadOnly)) return table;
  std::istringstream lines(file.readAll().toStdString());
  std::string line;
  while (std::getline(lines, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    std::string name;
    Outcome o;
    if (fields >> name >> o.input >> o.corrected >> o.detected) table[name] = o;
  }
  return table;
}

const std::map<std::string, Outcome>& Table() {
  static const std::map<std::string, Outcome> table = ReadTable();
  return table;
}

bool Recording() { return std::getenv("KESTRIN_GUARD_RECORD") != nullptr; }

class RedEyeGuard : public ::testing::TestWithParam<std::string> {};

TEST_P(RedEyeGuard, OutputIsTheRecordedOne) {
  if (Recording()) GTEST_SKIP() << "recording the table instead";
  const std::string& name = GetParam();
  const std::optional<Outcome> now = RunCase(name);
  ASSERT_TRUE(now.has_value()) << name << ": the case could not be drawn or run (out of memory?)";
  const auto recorded = Table().find(name);
  ASSERT_NE(recorded, Table().end()) << "case " << name << " has no line in " << kTablePath << ".\n"
                                     << kHowToRecord;
  const Outcome& was = recorded->second;
  // A changed picture means the corpus changed, not the module: its outputs say nothing then.
  ASSERT_EQ(now->input, was.input) << "case " << name
                                   << ": the drawn picture itself changed (RedEyeCorpus.cpp), so its "
                                      "recorded outputs no longer apply.\n"
                                   << kHowToRecord;
  EXPECT_EQ(now->corrected, was.corrected) << "case " << name << ": the correction's output changed.\n"
                                           << kHowToRecord;
  EXPECT_EQ(now->detected, was.detected) << "case " << name << ": the search's rectangles changed.\n"
                                         << kHowToRecord;
}

INSTANTIATE_TEST_SUITE_P(Corpus, RedEyeGuard, ::testing::ValuesIn(CorpusNames()), [](const auto& info) {
  std::string s = info.param;
  for (char& ch : s)
    if (ch == '.') ch = '_';
  return s;
});

// Every line of the table belongs to a case of the corpus: a case renamed or dropped without
// recording again leaves a stale line, which would hide that its outputs are no longer guarded.
TEST(RedEyeGuardTable, HoldsOnlyCasesOfTheCorpus) {
  if (Recording()) GTEST_SKIP() << "recording the table instead";
  ASSERT_FALSE(Table().empty()) << "no recorded table at " << kTablePath << ".\n" << kHowToRecord;
  for (const auto& [name, outcome] : Table())
    EXPECT_NE(std::find(CorpusNames().begin(), CorpusNames().end(), name), CorpusNames().end())
        << "the table has a line for " << name << ", which is no case of the corpus.\n"
        << kHowToRecord;
}

// With KESTRIN_GUARD_RECORD=PATH, writes the table from the code as it is now.
TEST(RedEyeGuardTable, RecordsWhenAsked) {
  const char* path = std::getenv("KESTRIN_GUARD_RECORD");
  if (!path) GTEST_SKIP() << "set KESTRIN_GUARD_RECORD=PATH to record the table";
  std::string text =
      "# The red-eye guard (tests/unit/test_redeye_guard.cpp): per case of RedEyeCorpus.cpp the\n"
      "# FNV-1a 64 hash of the drawn picture, of its correction with the case's rectangles, and the\n"
      "# search's rectangles (X,Y,W,H;...). Written by KESTRIN_GUARD_RECORD=PATH kestrin-tests\n"
      "# --gtest_filter='RedEyeGuard*'; never edited by hand.\n"
      "# name input corrected detected\n";
  for (const std::string& name : CorpusNames()) {
    const std::optional<Outcome> o = RunCase(name);
    ASSERT_TRUE(o.has_value()) << name;
    text += name + ' ' + o->input + ' ' + o->corrected + ' ' + o->detected + '\n';
  }
  QFile file(QString::fromLocal8Bit(path));
  ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path;
  ASSERT_EQ(file.write(text.data(), static_cast<qint64>(text.size())), static_cast<qint64>(text.size()));
}

}  // namespace
