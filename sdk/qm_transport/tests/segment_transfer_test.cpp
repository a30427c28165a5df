// Uploading, fetching and confirming segments through the in-memory store:
// the verify back-off, object reuse, fetch classification and batching.
#include "qm_transport/segment_transfer.h"

#include <gtest/gtest.h>

#include <fstream>

#include "qm_base/digest.h"
#include "qm_base/temp_dir.h"
#include "qm_base/testing.h"
#include "qm_transport/in_memory_segment_backend.h"

namespace {

using namespace std::chrono_literals;
using qm_transport::InMemorySegmentBackend;
using qm_transport::SegmentFetchFailure;
using qm_transport::SyncErrorKind;

constexpr std::uint64_t kStep = 64u * 1024u;

std::string id_of(int n) {
  std::string id(32, 'a');
  const std::string tail = std::to_string(n);
  return id.replace(32 - tail.size(), tail.size(), tail);
}

struct Fixture {
  Fixture() : content(kStep, 's') {
    content[7] = 'x';
    file = dir.path() / "segment";
    std::ofstream(file, std::ios::binary) << content;
  }
  std::vector<std::chrono::milliseconds> waits;
  qm_transport::SegmentSleep sleep = [this](std::chrono::milliseconds w) { waits.push_back(w); };
  qm_base::testing::TempDir dir;
  std::string content;
  std::filesystem::path file;
  InMemorySegmentBackend store;
};

TEST(SegmentTransfer, UploadVerifiesWithBackOff) {
  Fixture f;
  f.store.busy_verifies(4);
  ASSERT_OK(qm_transport::upload_segment_file(f.store, f.file, id_of(1), 1, false, f.sleep));
  EXPECT_EQ(f.waits, (std::vector<std::chrono::milliseconds>{500ms, 1000ms, 2000ms, 4000ms}));
  EXPECT_EQ(f.store.object_bytes(id_of(1)), f.content);

  // Five busy answers: rate_limited after 7.5 s of waiting.
  f.waits.clear();
  f.store.busy_verifies(5);
  EXPECT_ERROR_KIND(qm_transport::upload_segment_file(f.store, f.file, id_of(2), 1, false, f.sleep),
                    SyncErrorKind::RateLimited);
  std::chrono::milliseconds waited{0};
  for (auto w : f.waits) waited += w;
  EXPECT_EQ(waited, 7500ms);

  // An existing object goes straight to verification when allowed.
  EXPECT_ERROR(qm_transport::upload_segment_file(f.store, f.file, id_of(1), 1, false, f.sleep),
               SyncErrorKind::Rejected, "Sync request rejected: HTTP 409 (object_exists)");
  ASSERT_OK(qm_transport::upload_segment_file(f.store, f.file, id_of(1), 1, true, f.sleep));
  EXPECT_EQ(f.store.uploads().size(), 2u);

  // A stored copy that differs is a hash mismatch.
  f.store.corrupt_uploads(1);
  EXPECT_ERROR_KIND(qm_transport::upload_segment_file(f.store, f.file, id_of(3), 1, false, f.sleep),
                    SyncErrorKind::Rejected);
  EXPECT_ERROR_KIND(
      qm_transport::upload_segment_file(f.store, f.dir.path() / "none", id_of(4), 1, false),
      SyncErrorKind::SnapshotError);
}

TEST(SegmentTransfer, FetchChecksAgainstTheExpectedSegment) {
  Fixture f;
  ASSERT_OK(qm_transport::upload_segment_file(f.store, f.file, id_of(1), 1, false, f.sleep));
  const std::string digest = qm_base::sha256_hex(std::string_view(f.content));
  const auto out = f.dir.path() / "fetched";
  ASSERT_OK(qm_transport::fetch_segment(f.store, id_of(1), kStep, digest, out));
  std::ifstream in(out, std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), f.content);

  const struct {
    std::string name;
    std::function<void()> setup;
    std::uint64_t size;
    std::string sha;
    SegmentFetchFailure want;
  } cases[] = {
      {"exists", [] {}, kStep, digest, SegmentFetchFailure::Failed},
      {"short size", [] {}, kStep - 1, digest, SegmentFetchFailure::Mismatch},
      {"long size", [] {}, kStep + 1, digest, SegmentFetchFailure::Mismatch},
      {"digest", [] {}, kStep, std::string(64, '0'), SegmentFetchFailure::Mismatch},
      {"tampered", [&] { f.store.tamper(id_of(1)); }, kStep, digest, SegmentFetchFailure::Mismatch},
      {"hidden", [&] { f.store.hide(id_of(1)); }, kStep, digest, SegmentFetchFailure::NotFound},
      {"down", [&] { f.store.fail_downloads(true); }, kStep, digest, SegmentFetchFailure::Failed},
      {"offline", [&] { f.store.set_offline(true); }, kStep, digest,
       SegmentFetchFailure::Unreachable},
  };
  for (const auto& c : cases) {
    c.setup();
    const auto target = c.name == "exists" ? out : f.dir.path() / c.name;
    auto fetched = qm_transport::fetch_segment(f.store, id_of(1), c.size, c.sha, target);
    ASSERT_FALSE(fetched.has_value()) << c.name;
    EXPECT_EQ(fetched.error(), c.want) << c.name;
    if (c.name != "exists") {
      EXPECT_FALSE(std::filesystem::exists(target)) << c.name;
    }
  }
  EXPECT_TRUE(std::filesystem::exists(out));
}

TEST(SegmentTransfer, ConfirmsInBatchesOf256) {
  Fixture f;
  ASSERT_OK(qm_transport::upload_segment_file(f.store, f.file, id_of(1), 1, false, f.sleep));
  std::vector<std::string> ids(256, id_of(1));
  ids.push_back(id_of(2));
  ASSERT_OK_AND_ASSIGN(auto done, qm_transport::confirm_segments(f.store, ids));
  EXPECT_EQ(done.confirmed, 256u);
  EXPECT_EQ(done.unknown, std::vector<std::string>{id_of(2)});
  const auto calls = f.store.confirm_calls();
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].size(), 256u);
  EXPECT_EQ(calls[1].size(), 1u);
  f.store.fail_confirms(true);
  EXPECT_ERROR_KIND(qm_transport::confirm_segments(f.store, ids), SyncErrorKind::ServerError);
  EXPECT_EQ(f.store.confirm_count(), 3u);
}

}  // namespace
