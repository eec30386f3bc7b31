/*
 * Runs the host's file finder on real directories built under a temporary folder. A test fills a
 * directory, calls FindFiles with its path and the pattern *.xml, and then reads the hits with
 * GetFirstFile and GetNextFile, directly or through Names. One finder serves several searches in a
 * row, so the tests also fix what a search leaves behind for the next one.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "host_test_support.h"
#include "zep/host.h"
#include "zephost/host.h"

namespace {

using hosttest::TempDir;

// Every name of the last search, walked with GetFirstFile and GetNextFile.
std::vector<std::string> Names(IZEPFileFinder* finder) {
  std::vector<std::string> names;
  const char* name = nullptr;
  for (ZEPResult r = finder->GetFirstFile(&name); r == S_OK; r = finder->GetNextFile(&name)) names.push_back(name);
  // After a hit, name still points at that hit unless the call that ends the walk sets it back to
  // null.
  EXPECT_EQ(name, nullptr);
  return names;
}

TEST(FileFinderTest, ListsMatchingRegularFilesSortedBytewise) {
  TempDir dir;
  ASSERT_TRUE(dir.Ok());
  // B (0x42) sorts before a (0x61), and the UTF-8 name starts with 0xC3, so it comes last only if
  // bytes compare as unsigned. The pattern must match the whole name in the same case, and a
  // leading dot hides a file from it.
  for (const char* name : {"b.xml", "a.xml", "B.xml", "c.txt", ".hidden.xml", "a.xml.bak", "\xC3\xA4.xml", "x.XML"}) {
    hosttest::WriteText(dir / name, "<x/>");
  }
  ASSERT_EQ(::mkdir((dir / "sub.xml").c_str(), 0755), 0);              // a directory is no file
  ASSERT_EQ(::symlink("a.xml", (dir / "link.xml").c_str()), 0);        // a link to a file is
  ASSERT_EQ(::symlink("gone.xml", (dir / "dangling.xml").c_str()), 0);  // a dangling link is not
  const std::vector<std::string> expected = {"B.xml", "a.xml", "b.xml", "link.xml", "\xC3\xA4.xml"};

  auto finder = zephost::CreateFileFinder();
  // Four spellings of one directory, with and without a final separator and with either slash,
  // must give the same list.
  for (const std::string& path : {dir.Path(), dir.Path() + "/", hosttest::Backslashed(dir.Path()),
                                  hosttest::Backslashed(dir.Path()) + "\\"}) {
    SCOPED_TRACE(path);
    ASSERT_EQ(finder->FindFiles(path.c_str(), "*.xml"), S_OK);
    EXPECT_EQ(Names(finder.Get()), expected);
  }
}

TEST(FileFinderTest, NoDirectoryOrNoMatchGivesNoDirectoryAndForgetsTheLastSearch) {
  TempDir dir;
  ASSERT_TRUE(dir.Ok());
  ASSERT_EQ(::mkdir((dir / "empty").c_str(), 0755), 0);
  ASSERT_EQ(::mkdir((dir / "other").c_str(), 0755), 0);
  ASSERT_EQ(::mkdir((dir / "found").c_str(), 0755), 0);
  hosttest::WriteText(dir / "other/readme.txt", "");
  hosttest::WriteText(dir / "found/p.xml", "");
  hosttest::WriteText(dir / "plain.xml", "");

  auto finder = zephost::CreateFileFinder();
  const std::string cases[] = {dir / "missing", dir / "empty", dir / "other", dir / "plain.xml", ""};
  for (const std::string& path : cases) {
    SCOPED_TRACE(path);
    // This search succeeds first, so that p.xml is there to be forgotten; otherwise an empty list
    // would prove nothing.
    ASSERT_EQ(finder->FindFiles((dir / "found").c_str(), "*.xml"), S_OK);
    EXPECT_EQ(finder->FindFiles(path.c_str(), "*.xml"), ZEP_E_NO_DIRECTORY);
    EXPECT_TRUE(Names(finder.Get()).empty());
  }
  EXPECT_EQ(finder->FindFiles(nullptr, "*.xml"), E_INVALIDARG);
  EXPECT_EQ(finder->FindFiles(dir.Path().c_str(), nullptr), E_INVALIDARG);
  EXPECT_EQ(finder->GetFirstFile(nullptr), E_POINTER);
}

TEST(FileFinderTest, CursorStartsBeforeTheFirstNameAndStaysAtTheEnd) {
  TempDir dir;
  ASSERT_TRUE(dir.Ok());
  hosttest::WriteText(dir / "1.xml", "");
  hosttest::WriteText(dir / "2.xml", "");
  auto finder = zephost::CreateFileFinder();
  ASSERT_EQ(finder->FindFiles(dir.Path().c_str(), "*.xml"), S_OK);
  const char* name = nullptr;
  // GetNextFile without GetFirstFile yields the first name, not the second.
  ASSERT_EQ(finder->GetNextFile(&name), S_OK);
  EXPECT_STREQ(name, "1.xml");
  ASSERT_EQ(finder->GetNextFile(&name), S_OK);
  EXPECT_STREQ(name, "2.xml");
  EXPECT_EQ(finder->GetNextFile(&name), S_FALSE);
  // Asking again at the end neither wraps around nor fails; only GetFirstFile starts over.
  EXPECT_EQ(finder->GetNextFile(&name), S_FALSE);
  ASSERT_EQ(finder->GetFirstFile(&name), S_OK);
  EXPECT_STREQ(name, "1.xml");
}

}  // namespace
