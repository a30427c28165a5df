// Durable whole-file writes.
#include "qm_base/file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <sstream>
#include <string>

#include "qm_base/encoding.h"
#include "qm_base/temp_dir.h"

namespace {

class FileWriteTest : public ::testing::Test {
 protected:
  static std::string read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
  }
  static unsigned mode_of(const std::string& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return 0;
    return info.st_mode & 0777;
  }

  qm_base::testing::TempDir temp_;
  const std::string dir_ = temp_.path().string();
};

TEST_F(FileWriteTest, ReplacesTheWholeFileOwnerOnlyAndLeavesNoTemporary) {
  const std::string path = dir_ + "/state.json";
  { std::ofstream(path) << "old contents that are longer"; }
  ::chmod(path.c_str(), 0644);
  const std::span<const std::uint8_t> parts[] = {qm_base::as_bytes("new "),
                                                 qm_base::as_bytes("contents")};
  EXPECT_FALSE(qm_base::write_file_durably(path, parts).has_value());
  EXPECT_EQ(read(path), "new contents");
  EXPECT_EQ(mode_of(path), 0600u);
  EXPECT_NE(::access((path + ".tmp").c_str(), F_OK), 0);
}

TEST_F(FileWriteTest, AStaleTemporaryIsNarrowedAndReplaced) {
  const std::string path = dir_ + "/base.bin";
  { std::ofstream(path + ".tmp") << "stale"; }
  ::chmod((path + ".tmp").c_str(), 0666);
  const std::span<const std::uint8_t> parts[] = {qm_base::as_bytes("x")};
  EXPECT_FALSE(qm_base::write_file_durably(path, parts).has_value());
  EXPECT_EQ(read(path), "x");
  EXPECT_EQ(mode_of(path), 0600u);
}

TEST_F(FileWriteTest, FailuresNameTheStepAndKeepTheOldFile) {
  const std::string missing_dir = dir_ + "/no/such/dir/file";
  const std::span<const std::uint8_t> parts[] = {qm_base::as_bytes("x")};
  const auto write_failure = qm_base::write_file_durably(missing_dir, parts);
  ASSERT_TRUE(write_failure.has_value());
  EXPECT_EQ(write_failure->step, qm_base::FileWriteStep::kWrite);
  EXPECT_EQ(write_failure->error_number, ENOENT);

  // A directory in the way of the rename.
  const std::string blocked = dir_ + "/blocked";
  ASSERT_EQ(::mkdir(blocked.c_str(), 0700), 0);
  { std::ofstream(blocked + "/inside") << "kept"; }
  const auto rename_failure = qm_base::write_file_durably(blocked, parts);
  ASSERT_TRUE(rename_failure.has_value());
  EXPECT_EQ(rename_failure->step, qm_base::FileWriteStep::kRename);
  EXPECT_EQ(read(blocked + "/inside"), "kept");
}

}  // namespace
