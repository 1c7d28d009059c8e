#include "fs/fs.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>

#include <gtest/gtest.h>

namespace tolvik::fs {
namespace {

class TempDir : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/tolvik-fs-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override { std::system(("rm -rf '" + dir_ + "'").c_str()); }
  void write(const std::string& rel, const std::string& content) {
    std::ofstream(dir_ + "/" + rel, std::ios::binary) << content;
  }
  std::string dir_;
};

TEST_F(TempDir, ListingIsSortedByBytesAndJudgesLinksByThemselves) {
  write("b.go", "");
  write("B.go", "");
  write("a.go", "");
  write("\xc3\xa9.go", "");
  ASSERT_EQ(::mkdir((dir_ + "/sub").c_str(), 0755), 0);
  ASSERT_EQ(::symlink("sub", (dir_ + "/link").c_str()), 0);
  auto entries = listDirectory(dir_);
  ASSERT_TRUE(entries.has_value()) << entries.error().message();
  std::vector<std::string> names;
  for (const auto& e : *entries) names.push_back(e.name);
  EXPECT_EQ(names, (std::vector<std::string>{"B.go", "a.go", "b.go", "link", "sub", "\xc3\xa9.go"}));
  EXPECT_FALSE((*entries)[3].isDir);
  EXPECT_TRUE((*entries)[3].isSymlink);
  EXPECT_TRUE((*entries)[4].isDir);
}

TEST_F(TempDir, ReadFileReadsWholeContentAndNamesThePathOnFailure) {
  std::string big(200000, 'x');
  big[123456] = '\0';
  write("big", big);
  auto content = readFile(dir_ + "/big");
  ASSERT_TRUE(content.has_value());
  EXPECT_EQ(*content, big);
  write("empty", "");
  EXPECT_EQ(readFile(dir_ + "/empty").value(), "");

  auto missing = readFile(dir_ + "/nope");
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().message(), "open " + dir_ + "/nope: no such file or directory");
  auto dir = readFile(dir_);
  ASSERT_FALSE(dir.has_value());
  EXPECT_EQ(dir.error().message(), "read " + dir_ + ": is a directory");
}

TEST_F(TempDir, ListingAMissingDirectoryFails) {
  auto r = listDirectory(dir_ + "/none");
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().message(), "open " + dir_ + "/none: no such file or directory");
}

}  // namespace
}  // namespace tolvik::fs
