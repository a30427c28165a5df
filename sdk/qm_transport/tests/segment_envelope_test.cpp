#include "qm_transport/segment_envelope.h"

#include <gtest/gtest.h>
#include <qm_base/encoding.h>
#include <qm_crypto/vault_crypto.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "qm_base/testing.h"
#include "qm_transport/chunk_aead.h"

namespace qm_transport {
namespace {

using namespace segment_envelope;
using K = SyncErrorKind;

const Bytes kKey(32, 0x44);
const SegmentId kId = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
constexpr std::uint64_t kEpoch = 3;

Bytes plaintext(std::size_t n) {
  Bytes out(n);
  for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<std::uint8_t>(i * 7 + 1);
  return out;
}

Bytes seal(ByteView plain) {
  const XChaChaSnapshotCrypto crypto;
  SpanSource source(plain);
  Bytes file;
  VectorSink sink(file);
  const auto len = seal_history_segment(crypto, kKey, kEpoch, kId, source, plain.size(), sink);
  EXPECT_TRUE(len.has_value());
  if (len) {
    EXPECT_EQ(*len, file.size());
  }
  return file;
}

SyncResult<std::uint64_t> open(ByteView file, Bytes& out, ByteView key = kKey) {
  const XChaChaSnapshotCrypto crypto;
  SpanSource source(file);
  VectorSink sink(out);
  return open_history_segment(crypto, key, kEpoch, kId, source, sink);
}

std::string detail(const SyncResult<std::uint64_t>& r) { return r ? "(opened)" : r.error().detail; }

// A file with the given payload sealed under a valid header, as a sealer that
// broke the rules would write it.
Bytes forge(ByteView payload) {
  const XChaChaSnapshotCrypto crypto;
  const Bytes prefix(16, 0x5a);
  const Bytes header = header_bytes(kEpoch, kId, prefix);
  Bytes file = header;
  SpanSource source(payload);
  VectorSink sink(file);
  EXPECT_TRUE(chunk_aead::seal_stream(crypto, kKey, prefix,
                                      aad_with(qm_base::as_bytes(kHistorySegmentAad), header),
                                      source, sink)
                  .has_value());
  return file;
}

Bytes payload(std::uint64_t declared_len, ByteView plain, std::size_t capacity) {
  Bytes out(capacity, 0);
  for (int i = 0; i < 8; ++i) out[i] = static_cast<std::uint8_t>(declared_len >> (56 - 8 * i));
  std::memcpy(out.data() + 8, plain.data(), plain.size());
  return out;
}

TEST(SegmentEnvelopeTest, SizeArithmetic) {
  ASSERT_EQ(size_steps().size(), 31u);
  EXPECT_EQ(size_steps().front(), 65536u);
  EXPECT_EQ(size_steps()[15], 1048576u);
  EXPECT_EQ(size_steps()[16], 2097152u);
  EXPECT_EQ(size_steps().back(), 16777216u);
  const std::pair<std::uint64_t, std::uint64_t> capacities[] = {
      {65536, 65474},     {1048576, 1048514},   {2097152, 2097074},
      {8388608, 8388434}, {16777216, 16776914}, {3145728, 3145634}};
  for (const auto& [step, capacity] : capacities) EXPECT_EQ(plain_len_for_step(step), capacity);

  const std::pair<std::uint64_t, std::optional<std::uint64_t>> sealed[] = {
      {0, 65536},
      {65466, 65536},
      {65467, 131072},
      {1048506, 1048576},
      {1048507, 2097152},
      {16776906, 16777216},
      {16776907, std::nullopt},
      {~std::uint64_t{0}, std::nullopt}};
  for (const auto& [len, step] : sealed) EXPECT_EQ(sealed_segment_len(len), step) << len;

  const std::pair<std::uint64_t, std::uint64_t> budgets[] = {
      {65535, 0}, {65536, 65466}, {1500000, 1048506}, {20000000, 16776906}};
  for (const auto& [budget, max] : budgets) EXPECT_EQ(max_file_len_for(budget), max) << budget;
}

TEST(SegmentEnvelopeTest, HeaderAndKey) {
  const Bytes prefix(16, 0xee);
  const Bytes header = header_bytes(0x0102030405060708ull, kId, prefix);
  ASSERT_EQ(header.size(), kHeaderLen);
  EXPECT_EQ(qm_base::hex_encode(ByteView(header).first(14)), "5a50534701010102030405060708");
  EXPECT_EQ(Bytes(header.begin() + 30, header.end()), prefix);
  ASSERT_OK_AND_ASSIGN(const SegmentHeader parsed, read_segment_header(header));
  EXPECT_EQ(parsed.key_epoch, 0x0102030405060708ull);
  EXPECT_EQ(parsed.segment_id, kId);

  ASSERT_OK_AND_ASSIGN(const qm_base::SecretBytes key, derive_segment_key(Bytes(32, 9)));
  const qm_base::SecretBytes expected =
      qm_crypto::derive_subkey(Bytes(32, 9), qm_base::as_bytes(std::string_view("segment")));
  EXPECT_EQ(Bytes(key.span().begin(), key.span().end()),
            Bytes(expected.span().begin(), expected.span().end()));
  const auto short_key = derive_segment_key(Bytes(31, 9));
  ASSERT_ERROR(short_key, K::VaultKeyInvalidLength,
               "Sync refused: vault key is 31 bytes, expected 32");
  EXPECT_EQ(short_key.error().code(), "vault_key_invalid");
  EXPECT_EQ(short_key.error().first, 31u);
}

TEST(SegmentEnvelopeTest, RoundTripsAtEveryKindOfStep) {
  for (const std::size_t n : {std::size_t{0}, std::size_t{1000}, std::size_t{65466},
                              std::size_t{65467}, std::size_t{1048507}}) {
    const Bytes plain = plaintext(n);
    const Bytes file = seal(plain);
    EXPECT_EQ(file.size(), sealed_segment_len(n)) << n;
    Bytes out;
    ASSERT_OK_AND_ASSIGN(const std::uint64_t len, open(file, out));
    EXPECT_EQ(len, n);
    EXPECT_EQ(out, plain);
  }
  // The empty plaintext: a 65,536-byte file whose payload is the length 0 and
  // 65,466 zeros.
  const Bytes file = seal({});
  const XChaChaSnapshotCrypto crypto;
  SpanSource body(ByteView(file).subspan(kHeaderLen));
  Bytes payload_bytes;
  VectorSink sink(payload_bytes);
  ASSERT_OK(chunk_aead::open_stream(
      crypto, kKey, ByteView(file).subspan(30, 16),
      aad_with(qm_base::as_bytes(kHistorySegmentAad), ByteView(file).first(kHeaderLen)), "segment",
      body, sink));
  EXPECT_EQ(payload_bytes, Bytes(65474, 0));
}

TEST(SegmentEnvelopeTest, DamagedHeadersAndFiles) {
  const Bytes file = seal(plaintext(500));
  struct Case {
    std::string_view name;
    std::size_t offset;
    std::uint8_t value;
    std::string_view detail;
  };
  const Case cases[] = {
      {"magic", 0, 'X', "not a history segment"},
      {"scheme", 5, 2, "unknown segment key-derivation scheme"},
      {"epoch", 13, 4, "segment key epoch mismatch"},
      {"id", 20, 0xff, "segment id mismatch"},
      {"nonce prefix", 35, 0xff, "decrypt: decrypt failed (wrong key, wrong version or tampered)"},
      {"body", 1000, 0xff, "decrypt: decrypt failed (wrong key, wrong version or tampered)"},
  };
  for (const Case& c : cases) {
    Bytes changed = file;
    changed[c.offset] = c.value;
    Bytes out;
    EXPECT_EQ(detail(open(changed, out)), c.detail) << c.name;
  }
  Bytes v2 = file;
  v2[4] = 2;
  Bytes out;
  const auto version = open(v2, out);
  ASSERT_ERROR(version, K::SnapshotFormatUnsupported,
               "Sync refused: snapshot format 2 is not supported");
  EXPECT_EQ(version.error().first, 2u);

  EXPECT_EQ(detail(open(file, out, Bytes(32, 0x45))),
            "decrypt: decrypt failed (wrong key, wrong version or tampered)");
  EXPECT_EQ(detail(open(ByteView(file).first(45), out)), "segment too short");
  EXPECT_EQ(detail(open(ByteView(file).first(46), out)), "segment truncated");
  Bytes appended = file;
  appended.push_back(0);
  EXPECT_TRUE(detail(open(appended, out)).rfind("decrypt: ", 0) == 0);
}

TEST(SegmentEnvelopeTest, ForgedPayloadsAreRefused) {
  const Bytes plain = plaintext(100);
  Bytes out;
  Bytes padded = payload(100, plain, 65474);
  padded[65000] = 1;
  EXPECT_EQ(detail(open(forge(padded), out)), "segment padding not zero");
  EXPECT_EQ(detail(open(forge(payload(70000, plain, 65474)), out)),
            "segment length past plaintext");
  EXPECT_EQ(detail(open(forge(payload(16776907, plain, 65474)), out)),
            "segment length past plaintext");
  EXPECT_EQ(detail(open(forge(payload(100, plain, 1000)), out)), "segment size is not a step");
  EXPECT_EQ(detail(open(forge(Bytes(5, 0)), out)), "segment truncated");
  ASSERT_OK(open(forge(payload(100, plain, 65474)), out));
}

TEST(SegmentEnvelopeTest, ShortSourcesAndOverlongFiles) {
  const XChaChaSnapshotCrypto crypto;
  const Bytes plain = plaintext(10);
  SpanSource source(plain);
  Bytes file;
  VectorSink sink(file);
  EXPECT_ERROR_TEXT(seal_history_segment(crypto, kKey, kEpoch, kId, source, 11, sink),
                    "Sync snapshot error: read: unexpected end of file");
  EXPECT_EQ(file.size(), kHeaderLen);

  SpanSource big_source(plain);
  EXPECT_ERROR_TEXT(seal_history_segment(crypto, kKey, kEpoch, kId, big_source, 16776907, sink),
                    "Sync snapshot error: segment too large");

  Bytes largest = seal(plaintext(16776906));
  ASSERT_EQ(largest.size(), 16777216u);
  largest.push_back(0);
  Bytes out;
  EXPECT_EQ(detail(open(largest, out)), "read: other error");
}

TEST(SegmentEnvelopeTest, OpeningIntoAFileOnlyKeepsSoundSegments) {
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("qm_segment_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const std::filesystem::path target = dir / "history.part";
  const XChaChaSnapshotCrypto crypto;
  const Bytes plain = plaintext(300);
  Bytes padded = payload(300, plain, 65474);
  padded[60000] = 7;
  const Bytes bad = forge(padded);
  SpanSource bad_source(bad);
  EXPECT_IS_ERROR(open_history_segment_to_file(crypto, kKey, kEpoch, kId, bad_source, target));
  EXPECT_FALSE(std::filesystem::exists(target));
  EXPECT_FALSE(std::filesystem::exists(dir / "history.part.tmp"));

  const Bytes good = seal(plain);
  SpanSource good_source(good);
  ASSERT_OK_AND_ASSIGN(const std::uint64_t n, open_history_segment_to_file(
                                                  crypto, kKey, kEpoch, kId, good_source, target));
  EXPECT_EQ(n, 300u);
  EXPECT_EQ(std::filesystem::file_size(target), 300u);
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace qm_transport
