#include "qm_transport/bundle_chunk.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "qm_base/testing.h"

namespace qm_transport {
namespace {

using namespace bundle_chunk;

const Bytes kKey(32, 0x31);
const segment_envelope::SegmentId kId{9, 9, 9};
constexpr std::uint64_t kEpoch = 1;

BundleChunkBinding binding(std::uint32_t index, std::uint32_t count, std::uint8_t id = 0x77) {
  BundleChunkBinding b;
  b.bundle_id.fill(id);
  b.chunk_index = index;
  b.chunk_count = count;
  return b;
}

Bytes seal(const BundleChunkBinding& b, ByteView plain) {
  const XChaChaSnapshotCrypto crypto;
  SpanSource source(plain);
  Bytes file;
  VectorSink sink(file);
  EXPECT_TRUE(
      seal_bundle_chunk(crypto, kKey, kEpoch, kId, b, source, plain.size(), sink).has_value());
  return file;
}

SyncResult<std::uint64_t> open(const BundleChunkBinding& b, ByteView file, Bytes& out) {
  const XChaChaSnapshotCrypto crypto;
  SpanSource source(file);
  VectorSink sink(out);
  return open_bundle_chunk(crypto, kKey, kEpoch, kId, b, source, sink);
}

TEST(BundleChunkTest, CountsAndLengths) {
  EXPECT_EQ(bundle_chunk_capacity(), 8388426u);
  EXPECT_EQ(bundle_chunk_count(0), 1u);
  EXPECT_EQ(bundle_chunk_count(8388426), 1u);
  EXPECT_EQ(bundle_chunk_count(8388427), 2u);
  EXPECT_EQ(bundle_chunk_count(1024ull * 8388426), 1024u);
  EXPECT_FALSE(bundle_chunk_count(1024ull * 8388426 + 1).has_value());
  EXPECT_EQ(sealed_bundle_chunk_len(8388426), 8388608u);
  EXPECT_FALSE(sealed_bundle_chunk_len(8388427).has_value());
}

TEST(BundleChunkTest, Binding) {
  ASSERT_OK_AND_ASSIGN(const Bytes prefix, binding(1, 3, 0xab).aad_prefix());
  ASSERT_EQ(prefix.size(), 44u);
  EXPECT_EQ(std::string(prefix.begin(), prefix.begin() + 20), "zp-primora-bundle-v1");
  EXPECT_EQ(prefix[20], 0xab);
  EXPECT_EQ(Bytes(prefix.begin() + 36, prefix.end()), (Bytes{0, 0, 0, 1, 0, 0, 0, 3}));
  for (const BundleChunkBinding& bad : {binding(0, 0), binding(0, 1025), binding(2, 2)}) {
    EXPECT_ERROR_TEXT(bad.aad_prefix(), "Sync snapshot error: bundle chunk binding");
  }
  EXPECT_OK(binding(1023, 1024).aad_prefix());
}

TEST(BundleChunkTest, ChunksOpenOnlyUnderTheirOwnBinding) {
  const Bytes plain(5000, 0x42);
  const Bytes file = seal(binding(0, 2), plain);
  Bytes out;
  ASSERT_OK_AND_ASSIGN(const std::uint64_t n, open(binding(0, 2), file, out));
  EXPECT_EQ(n, plain.size());
  EXPECT_EQ(out, plain);
  for (const BundleChunkBinding& other : {binding(1, 2), binding(0, 3), binding(0, 2, 0x78)}) {
    Bytes ignored;
    EXPECT_ERROR_TEXT(open(other, file, ignored), "Sync snapshot error: bundle chunk did not open");
  }
  // A history segment is no bundle chunk, and a bundle chunk no history segment.
  const XChaChaSnapshotCrypto history_crypto;
  SpanSource plain_source(plain);
  Bytes history;
  VectorSink history_sink(history);
  ASSERT_OK(segment_envelope::seal_history_segment(history_crypto, kKey, kEpoch, kId, plain_source,
                                                   plain.size(), history_sink));
  EXPECT_ERROR_TEXT(open(binding(0, 2), history, out),
                    "Sync snapshot error: bundle chunk did not open");
  SpanSource chunk_source(file);
  VectorSink ignored_sink(out);
  const auto as_history = segment_envelope::open_history_segment(history_crypto, kKey, kEpoch, kId,
                                                                 chunk_source, ignored_sink);
  ASSERT_IS_ERROR(as_history);
  EXPECT_EQ(as_history.error().detail.rfind("decrypt: ", 0), 0u);

  Bytes truncated(file.begin(), file.begin() + 100);
  EXPECT_ERROR_TEXT(open(binding(0, 2), truncated, out),
                    "Sync snapshot error: bundle chunk did not open");
  EXPECT_ERROR_TEXT(open(binding(2, 2), file, out), "Sync snapshot error: bundle chunk binding");

  const XChaChaSnapshotCrypto crypto;
  const Bytes too_big(8388427, 0);
  SpanSource source(too_big);
  Bytes sealed;
  VectorSink sink(sealed);
  EXPECT_ERROR_TEXT(
      seal_bundle_chunk(crypto, kKey, kEpoch, kId, binding(0, 1), source, too_big.size(), sink),
      "Sync snapshot error: bundle chunk too large");
  EXPECT_TRUE(sealed.empty());
}

TEST(BundleChunkTest, TheLargestChunkFillsTheEightMebibyteStep) {
  const Bytes plain(8388426, 0x01);
  const Bytes file = seal(binding(0, 1), plain);
  EXPECT_EQ(file.size(), 8388608u);
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("qm_bundle_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const XChaChaSnapshotCrypto crypto;
  SpanSource source(file);
  ASSERT_OK_AND_ASSIGN(
      const std::uint64_t n,
      open_bundle_chunk_to_file(crypto, kKey, kEpoch, kId, binding(0, 1), source, dir / "chunk0"));
  EXPECT_EQ(n, plain.size());
  EXPECT_EQ(std::filesystem::file_size(dir / "chunk0"), plain.size());
  SpanSource wrong(file);
  EXPECT_IS_ERROR(
      open_bundle_chunk_to_file(crypto, kKey, kEpoch, kId, binding(0, 2), wrong, dir / "chunk1"));
  EXPECT_FALSE(std::filesystem::exists(dir / "chunk1"));
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace qm_transport
