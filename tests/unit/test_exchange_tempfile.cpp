/*
 * Checks the life of the one temporary image file behind the clipboard: where ClipboardTempFile
 * puts it, how Write replaces it, and when Remove and CleanUpClipboardTempFile delete it. The
 * fixture supplies a temporary folder of its own in m_tmp, with Folder() and Path() for the
 * expected locations. Most tests first plant something hostile or stale at those locations, such
 * as a link or a folder with the wrong owner or mode, then call Write and Remove and look at what
 * happened to the planted files. NamesFile is the check that ties the file to the clipboard
 * content.
 */
#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>
#include <QTemporaryDir>
#include <QUrl>

#include "ExchangeTempDir.h"
#include "exchange/ClipboardTempFile.h"
#include "exchange/UriList.h"

namespace {

// Where the temporary folder is shared by all users (POSIX), the file lives in a folder of the
// user's own under it; on Windows the user's temporary folder is the user's alone, and the file
// lies in it directly.
TEST_F(ExchangeTempFile, FileLivesInAnOwnerOnlyFolderUnderTheTemporaryFolder) {
  EXPECT_TRUE(Path().startsWith(m_tmp.path() + "/"));
  EXPECT_TRUE(Path().endsWith("/{5DE6EE95-B841-4C36-B9F3-13B78CE73A5E}.tmp.png"));
#ifdef Q_OS_WIN
  // Compared as QDir objects, so differences in how the path is spelled, such as a trailing slash,
  // do not matter.
  EXPECT_EQ(QDir(Folder()), QDir(m_tmp.path()));
  EXPECT_EQ(QDir(QFileInfo(Path()).path()), QDir(m_tmp.path()));
  EXPECT_FALSE(QFileInfo::exists(Path()));  // asking for the path creates nothing
#else
  EXPECT_FALSE(QFileInfo::exists(Folder()));  // asking for the path creates nothing
#endif

  ASSERT_TRUE(ClipboardTempFile::Write("first"));
  // The second write meets an existing file and has to replace it, not fail or append.
  ASSERT_TRUE(ClipboardTempFile::Write("second"));
  EXPECT_EQ(ReadFile(Path()), "second");
#ifndef Q_OS_WIN
  struct stat st {};
  ASSERT_EQ(::stat(QFile::encodeName(Folder()).constData(), &st), 0);
  // The mask drops the file type bits of st_mode and leaves the permissions: full access for the
  // owner, none for others.
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_EQ(st.st_uid, ::geteuid());
#endif
  // Hidden files are counted too, so a leftover part file with a leading dot would show up.
  EXPECT_EQ(QDir(Folder()).entryList(QDir::Files | QDir::Hidden).size(), 1);  // no part file left

  ClipboardTempFile::Remove();
  EXPECT_FALSE(QFileInfo::exists(Path()));
  ClipboardTempFile::Remove();  // a missing file is fine
}

TEST_F(ExchangeTempFile, LinkAtTheFileNameIsReplacedOrDeletedButNeverFollowed) {
  const QString victim = m_tmp.filePath("victim.txt");
  WriteFile(victim, "keep me");
#ifndef Q_OS_WIN  // on Windows the folder is the temporary folder itself
  // Write would normally create this folder, but the link has to be in place before the first
  // write.
  ASSERT_EQ(::mkdir(QFile::encodeName(Folder()).constData(), 0700), 0);
#endif
  ASSERT_TRUE(QFile::link(victim, Path()));

  ASSERT_TRUE(ClipboardTempFile::Write("png bytes"));
  // Opening the path for writing in the usual way would follow the link and overwrite this file.
  EXPECT_EQ(ReadFile(victim), "keep me");
  EXPECT_FALSE(IsLink(Path()));
  EXPECT_EQ(ReadFile(Path()), "png bytes");

  // QFile::link does not replace an existing file, so the one just written must go first.
  ASSERT_TRUE(QFile::remove(Path()));
  ASSERT_TRUE(QFile::link(victim, Path()));
  ClipboardTempFile::Remove();
  EXPECT_FALSE(IsLink(Path()));
  EXPECT_EQ(ReadFile(victim), "keep me");
}

// The private folder exists only where the temporary folder is shared (POSIX).
#ifndef Q_OS_WIN
TEST_F(ExchangeTempFile, FolderThatIsALinkIsRefused) {
  const QString elsewhere = m_tmp.filePath("elsewhere");
  ASSERT_TRUE(QDir().mkdir(elsewhere));
  ASSERT_TRUE(QFile::link(elsewhere, Folder()));
  // Same file name inside the folder the link leads to, so following the link would hit exactly
  // this file, in Write as well as in Remove.
  const QString target = QDir(elsewhere).filePath(ClipboardTempFile::kFileName);
  WriteFile(target, "theirs");

  EXPECT_FALSE(ClipboardTempFile::Write("png bytes"));
  EXPECT_EQ(ReadFile(target), "theirs");
  ClipboardTempFile::Remove();
  EXPECT_EQ(ReadFile(target), "theirs");
}

TEST_F(ExchangeTempFile, FolderOfAnotherUserIsRefused) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to give a folder to another user";
  ASSERT_EQ(::mkdir(QFile::encodeName(Folder()).constData(), 0777), 0);
  // mkdir trims its mode by the umask, so chmod sets it in full. With the folder open to everyone,
  // ownership is left as the reason to refuse.
  ASSERT_EQ(::chmod(QFile::encodeName(Folder()).constData(), 0777), 0);
  ASSERT_EQ(::chown(QFile::encodeName(Folder()).constData(), 65534, 65534), 0);
  WriteFile(Path(), "theirs");
  EXPECT_FALSE(ClipboardTempFile::Write("png bytes"));
  ClipboardTempFile::Remove();
  // The test runs as root, which could overwrite or delete this file, so its survival shows a
  // deliberate refusal and not a lack of rights.
  EXPECT_EQ(ReadFile(Path()), "theirs");
}

TEST_F(ExchangeTempFile, OwnFolderOpenToOthersIsClosedUp) {
  ASSERT_EQ(::mkdir(QFile::encodeName(Folder()).constData(), 0700), 0);
  ASSERT_EQ(::chmod(QFile::encodeName(Folder()).constData(), 0777), 0);
  // A folder of the right owner but with a loose mode is repaired and used, unlike one of another
  // owner.
  ASSERT_TRUE(ClipboardTempFile::Write("png bytes"));
  struct stat st {};
  ASSERT_EQ(::stat(QFile::encodeName(Folder()).constData(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}
#endif

TEST_F(ExchangeTempFile, OnlyTheFirstListedFileCountsCaseIgnored) {
  // The file is not created here: NamesFile is asked about paths in the data, and the upper-case
  // variant need not exist on disk.
  const QString path = Path();
  const QString other = m_tmp.filePath("other.png");
  struct Case {
    const char* label;
    const char* format;
    QByteArray block;
    bool names;
  };
  const Case cases[] = {
      {"our file", "text/uri-list", UriList::ForFile(path), true},
      {"our file in other case", "text/uri-list", UriList::ForFile(path.toUpper()), true},
      {"our file first of two", "text/uri-list", UriList::ForFile(path) + UriList::ForFile(other), true},
      {"our file second of two", "text/uri-list", UriList::ForFile(other) + UriList::ForFile(path), false},
      {"another file", "text/uri-list", UriList::ForFile(other), false},
      {"GNOME list", "x-special/gnome-copied-files", UriList::GnomeCopiedFiles(path), true},
      {"text naming the path", "text/plain", path.toUtf8(), false},
  };
  // Null data names no file.
  EXPECT_FALSE(ClipboardTempFile::NamesFile(nullptr, path));
  for (const Case& c : cases) {
    QMimeData data;
    data.setData(c.format, c.block);
    EXPECT_EQ(ClipboardTempFile::NamesFile(&data, path), c.names) << c.label;
  }
}

TEST_F(ExchangeTempFile, CleanUpKeepsTheFileWhileTheClipboardNamesIt) {
  ASSERT_TRUE(ClipboardTempFile::Write("png bytes"));
  auto data = std::make_unique<QMimeData>();
  data->setUrls({QUrl::fromLocalFile(Path())});
  // The clipboard takes ownership of the data, hence release().
  QGuiApplication::clipboard()->setMimeData(data.release());
  ClipboardTempFile::CleanUpClipboardTempFile();
  EXPECT_TRUE(QFileInfo::exists(Path()));

  // New content replaces the URL list, so nothing on the clipboard refers to the file any more and
  // the same call now deletes it.
  QGuiApplication::clipboard()->setText("copied elsewhere");
  ClipboardTempFile::CleanUpClipboardTempFile();
  EXPECT_FALSE(QFileInfo::exists(Path()));
}

}  // namespace
