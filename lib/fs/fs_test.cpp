/*
 * Runs directory listing, whole-file reads and buffered output against real files, links, FIFOs
 * and devices, and compares error texts word for word. The filesystem tests share a fixture that
 * gives each test a fresh directory, and they build their paths from its name. The output tests
 * need no directory: they write to an in-memory file or to /dev/full and close the descriptor
 * themselves. Because of memfd_create and /dev/full, the tests need Linux.
 */
#include "fs/fs.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>

#include <gtest/gtest.h>

#include "fs/output.h"

namespace tolvik::fs {
namespace {

class TempDir : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/tolvik-fs-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    // mkdtemp writes the chosen name over the X's in the array, so the name can be copied only
    // after the call.
    dir_ = tmpl;
  }
  void TearDown() override { std::system(("rm -rf '" + dir_ + "'").c_str()); }
  void write(const std::string& rel, const std::string& content) {
    // The stream is a temporary, so it is flushed and closed when the statement ends and the test
    // can read the file at once. Opening it truncates, so a second write to the same name replaces
    // the content.
    std::ofstream(dir_ + "/" + rel, std::ios::binary) << content;
  }
  std::string dir_;
};

TEST_F(TempDir, ListingIsSortedByBytesAndJudgesLinksByThemselves) {
  write("b.go", "");
  write("B.go", "");
  write("a.go", "");
  // These are the UTF-8 bytes of an accented letter. 0xC3 is above every ASCII byte, so the name
  // sorts last, just as "B" (0x42) sorts before "a" (0x61).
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
  // A NUL in the middle would cut the content short if it were ever handled as a C string.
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

TEST_F(TempDir, ReadFileTakesOnlyRegularFiles) {
  // A FIFO with no writer would hold a blocking open for ever; /dev/zero never ends.
  ASSERT_EQ(::mkfifo((dir_ + "/fifo").c_str(), 0644), 0);
  ASSERT_EQ(::symlink("/dev/zero", (dir_ + "/zero").c_str()), 0);
  // A relative link target is resolved from the link's own directory, so this reaches the FIFO
  // above whatever the working directory is.
  ASSERT_EQ(::symlink("fifo", (dir_ + "/to-fifo").c_str()), 0);
  for (const char* name : {"fifo", "zero", "to-fifo"}) {
    auto r = readFile(dir_ + "/" + name);
    ASSERT_FALSE(r.has_value()) << name;
    EXPECT_EQ(r.error().message(), "read " + dir_ + "/" + name + ": not a regular file");
  }
  write("plain", "text");
  ASSERT_EQ(::symlink("plain", (dir_ + "/to-plain").c_str()), 0);
  EXPECT_EQ(readFile(dir_ + "/to-plain").value(), "text");
}

// A caller that has just read the entry's status hands it on; the file may have changed since.
TEST_F(TempDir, ReadFileTrustsAKnownRegularStatusButNeverFollowsALinkPutInItsPlace) {
  write("grown", "short");
  const Result<EntryKind> before = lstatEntry(dir_ + "/grown");
  ASSERT_TRUE(before.has_value() && before->isRegular && before->size == 5);
  // The known size is now stale: 5 bytes against 200000. The read must go on to the real end of
  // the file rather than stop at the size it was given.
  write("grown", std::string(200000, 'x'));
  EXPECT_EQ(readFile(dir_ + "/grown", &*before).value(), std::string(200000, 'x'));
  write("target", "text");
  ASSERT_EQ(::symlink("/dev/zero", (dir_ + "/zero").c_str()), 0);
  // One link leads to an endless device, the other to a plain readable file. Both must be refused,
  // which shows that it is the link itself that fails the open and not what it points to.
  for (const char* link : {"zero", "target"}) {
    SCOPED_TRACE(link);
    ::unlink((dir_ + "/swapped").c_str());
    write("swapped", "go");
    const Result<EntryKind> regular = lstatEntry(dir_ + "/swapped");
    ASSERT_TRUE(regular.has_value() && regular->isRegular);
    ASSERT_EQ(::unlink((dir_ + "/swapped").c_str()), 0);
    ASSERT_EQ(::symlink(link, (dir_ + "/swapped").c_str()), 0);
    auto r = readFile(dir_ + "/swapped", &*regular);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().message(), "open " + dir_ + "/swapped: too many levels of symbolic links");
  }
  // A status that is not a regular file's is read again, as without one.
  ASSERT_EQ(::symlink("target", (dir_ + "/to-target").c_str()), 0);
  const Result<EntryKind> link = lstatEntry(dir_ + "/to-target");
  ASSERT_TRUE(link.has_value() && link->isSymlink);
  EXPECT_EQ(readFile(dir_ + "/to-target", &*link).value(), "text");
  const Result<EntryKind> zeroLink = lstatEntry(dir_ + "/zero");
  ASSERT_TRUE(zeroLink.has_value());
  auto zero = readFile(dir_ + "/zero", &*zeroLink);
  ASSERT_FALSE(zero.has_value());
  EXPECT_EQ(zero.error().message(), "read " + dir_ + "/zero: not a regular file");
}

TEST_F(TempDir, ListingAMissingDirectoryFails) {
  auto r = listDirectory(dir_ + "/none");
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().message(), "open " + dir_ + "/none: no such file or directory");
}

// The offset of the end is the size. pread then reads from 0 whatever offset the writes left
// behind.
std::string contentOf(int fd) {
  std::string s(static_cast<size_t>(::lseek(fd, 0, SEEK_END)), '\0');
  EXPECT_EQ(::pread(fd, s.data(), s.size(), 0), static_cast<ssize_t>(s.size()));
  return s;
}

TEST(Output, PiecesOfAnySizeArriveWholeAndInOrder) {
  const int fd = ::memfd_create("out", 0);
  ASSERT_GE(fd, 0);
  std::string want;
  {
    Output out(fd, "out");
    // The sizes lie around the 65536-byte buffer: 70000 and 200000 exceed it, while "c" and the
    // 65535 bytes after it make exactly 65536 together.
    const std::string sizes[] = {"a", std::string(70000, 'b'), "c", std::string(65535, 'd'), "e",
                                 std::string(200000, 'f')};
    for (int round = 0; round < 3; ++round) {
      for (const std::string& piece : sizes) {
        out.append(piece);
        want += piece;
      }
    }
    EXPECT_TRUE(out.finish().has_value());
  }
  // Compared inside EXPECT_TRUE so that a failure does not print both strings, which are about a
  // million bytes each.
  EXPECT_TRUE(contentOf(fd) == want);
  ::close(fd);
}

TEST(Output, TheFirstFailedWriteIsKeptAndEndsTheOutput) {
  const int fd = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  Output out(fd, "/dev/full");
  out.append(std::string(100000, 'x'));  // more than the buffer: written, and fails, at once
  // append returns nothing, so a failure shows only in finish, which must still give the first one
  // after this further append.
  out.append("more");
  auto done = out.finish();
  ASSERT_FALSE(done.has_value());
  EXPECT_EQ(done.error().message(), "write /dev/full: no space left on device");
  ::close(fd);
}

}  // namespace
}  // namespace tolvik::fs
