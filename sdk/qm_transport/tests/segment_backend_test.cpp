// Hashing a segment file before its upload and classifying a failed fetch.
#include "qm_transport/segment_backend.h"

#include <gtest/gtest.h>

#include <fstream>

#include "qm_base/digest.h"
#include "qm_base/temp_dir.h"
#include "qm_base/testing.h"

namespace {

using qm_transport::SegmentFetchFailure;
using qm_transport::SyncError;
using qm_transport::SyncErrorKind;

TEST(Sha256File, HashesTheWholeFileInBlocks) {
  qm_base::testing::TempDir dir;
  const auto empty = dir.path() / "empty";
  std::ofstream(empty).close();
  ASSERT_OK_AND_ASSIGN(auto digest, qm_transport::sha256_file(empty));
  EXPECT_EQ(digest, "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");

  // "abc" (FIPS 180-2) and a file over several 8 KiB blocks.
  const auto abc = dir.path() / "abc";
  std::ofstream(abc) << "abc";
  ASSERT_OK_AND_ASSIGN(digest, qm_transport::sha256_file(abc));
  EXPECT_EQ(digest, "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  const auto big = dir.path() / "big";
  const std::string content(3 * 8192 + 17, 'a');
  std::ofstream(big) << content;
  ASSERT_OK_AND_ASSIGN(digest, qm_transport::sha256_file(big));
  EXPECT_EQ(digest, qm_base::sha256_hex(std::string_view(content)));

  EXPECT_ERROR(qm_transport::sha256_file(dir.path() / "missing"), SyncErrorKind::SnapshotError,
               "Sync snapshot error: segment open: No such file or directory");
  EXPECT_ERROR(qm_transport::sha256_file(dir.path()), SyncErrorKind::SnapshotError,
               "Sync snapshot error: segment read: Is a directory");
}

TEST(HashSink, TakesEveryWriteAndCanBeReadMidway) {
  qm_transport::HashSink sink;
  EXPECT_FALSE(sink.write("a"));
  EXPECT_FALSE(sink.write("bc"));
  EXPECT_EQ(sink.hex_digest(), qm_base::sha256_hex(std::string_view("abc")));
  EXPECT_FALSE(sink.write("d"));
  EXPECT_EQ(sink.hex_digest(), qm_base::sha256_hex(std::string_view("abcd")));
}

TEST(SegmentFetchFailure, ClassifiesTransferErrors) {
  const struct {
    SyncError error;
    SegmentFetchFailure want;
  } cases[] = {
      {SyncError::network("connect"), SegmentFetchFailure::Unreachable},
      {SyncError::network("offline"), SegmentFetchFailure::Unreachable},
      {SyncError::network("timeout"), SegmentFetchFailure::Failed},
      {SyncError::network("Connect"), SegmentFetchFailure::Failed},
      {SyncError::not_configured("no segment service"), SegmentFetchFailure::Unreachable},
      {SyncError::rejected(404, "object_not_found"), SegmentFetchFailure::NotFound},
      {SyncError::rejected(404, "not_found"), SegmentFetchFailure::Failed},
      {SyncError::rejected(410, "object_not_found"), SegmentFetchFailure::Failed},
      {SyncError::hash_mismatch("a", "b"), SegmentFetchFailure::Mismatch},
      {SyncError::blob_too_large(2, 1), SegmentFetchFailure::Failed},
      {SyncError::server_error(500), SegmentFetchFailure::Failed},
      {SyncError(SyncErrorKind::RateLimited), SegmentFetchFailure::Failed},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(qm_transport::segment_fetch_failure_from_transfer_error(c.error), c.want)
        << c.error.message();
  }
}

}  // namespace
