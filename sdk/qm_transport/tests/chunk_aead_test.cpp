#include "qm_transport/chunk_aead.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <string>

#include "qm_base/testing.h"

namespace qm_transport {
namespace {

using namespace chunk_aead;

constexpr std::size_t kMiB = kChunkSize;

const Bytes kKey(32, 0x11);
const Bytes kNoncePrefix(16, 0x22);
const Bytes kAadPrefix = {'z', 'p', '-', 't'};

Bytes plaintext(std::size_t n) {
  Bytes out(n);
  for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<std::uint8_t>(i * 31 + i / 977);
  return out;
}

// Hands out at most a few bytes per read and is interrupted now and then.
class TrickleSource final : public ByteSource {
 public:
  explicit TrickleSource(ByteView bytes) : bytes_(bytes) {}
  IoResult<std::size_t> read(std::span<std::uint8_t> out) override {
    if (++calls_ % 5 == 0) return qm_base::make_unexpected(IoError(IoErrorKind::Interrupted));
    const std::size_t n = std::min({out.size(), bytes_.size(), std::size_t{4093}});
    std::copy_n(bytes_.begin(), n, out.begin());
    bytes_ = bytes_.subspan(n);
    return n;
  }

 private:
  ByteView bytes_;
  std::size_t calls_ = 0;
};

class FailingSink final : public ByteSink {
 public:
  IoResult<void> write_all(std::span<const std::uint8_t>) override {
    return qm_base::make_unexpected(IoError(IoErrorKind::Other));
  }
  IoResult<void> flush() override { return {}; }
};

Bytes seal(ByteView plain, ByteView key = kKey) {
  const XChaChaSnapshotCrypto crypto;
  SpanSource source(plain);
  Bytes sealed;
  VectorSink sink(sealed);
  const auto n = seal_stream(crypto, key, kNoncePrefix, kAadPrefix, source, sink);
  EXPECT_TRUE(n.has_value());
  if (n) {
    EXPECT_EQ(*n, sealed.size());
  }
  return sealed;
}

SyncResult<std::uint64_t> open(ByteView sealed, Bytes& out, ByteView key = kKey,
                               ByteView nonce_prefix = kNoncePrefix,
                               ByteView aad_prefix = kAadPrefix) {
  const XChaChaSnapshotCrypto crypto;
  SpanSource source(sealed);
  VectorSink sink(out);
  return open_stream(crypto, key, nonce_prefix, aad_prefix, "segment", source, sink);
}

std::string failure_detail(const SyncResult<std::uint64_t>& r) {
  if (r) return "(opened)";
  EXPECT_EQ(r.error().code(), "snapshot_error");
  return r.error().detail;
}

bool starts_with(const std::string& s, std::string_view prefix) { return s.rfind(prefix, 0) == 0; }

TEST(ChunkAeadTest, LengthsAndLayout) {
  EXPECT_EQ(chunk_count(0), 1u);
  EXPECT_EQ(chunk_count(kMiB), 1u);
  EXPECT_EQ(chunk_count(kMiB + 1), 2u);
  EXPECT_EQ(sealed_len(0), 16u);
  EXPECT_EQ(sealed_len(kMiB + 1), kMiB + 16 + 17);
  EXPECT_FALSE(sealed_len(std::numeric_limits<std::uint64_t>::max()).has_value());
  EXPECT_EQ(snapshot_format_v2::sealed_len_v2(0), 38u);
  EXPECT_EQ(snapshot_format_v2::aad_base(kAadPrefix, 0x0102),
            (Bytes{'z', 'p', '-', 't', 0, 0, 0, 0, 0, 0, 1, 2}));
  EXPECT_EQ(nonce(kNoncePrefix, 0x0a0b).size(), 24u);
  EXPECT_EQ(nonce(kNoncePrefix, 0x0a0b)[22], 0x0a);
  EXPECT_EQ(aad(kAadPrefix, 3, true), (Bytes{'z', 'p', '-', 't', 0, 0, 0, 0, 0, 0, 0, 3, 1}));
  EXPECT_THROW((void)nonce(Bytes(15), 0), qm_base::ProgrammingError);

  for (const std::size_t n :
       {std::size_t{0}, std::size_t{1}, kMiB - 1, kMiB, kMiB + 1, 2 * kMiB, 2 * kMiB + 5}) {
    const Bytes plain = plaintext(n);
    const Bytes sealed = seal(plain);
    EXPECT_EQ(sealed.size(), sealed_len(n)) << n;
    Bytes opened;
    ASSERT_OK_AND_ASSIGN(const std::uint64_t count, open(sealed, opened));
    EXPECT_EQ(count, n);
    EXPECT_EQ(opened, plain) << n;
  }
}

TEST(ChunkAeadTest, ChunkBoundariesDoNotDependOnTheSource) {
  const Bytes plain = plaintext(2 * kMiB + 3);
  const XChaChaSnapshotCrypto crypto;
  TrickleSource trickle(plain);
  Bytes sealed;
  VectorSink sink(sealed);
  ASSERT_OK(seal_stream(crypto, kKey, kNoncePrefix, kAadPrefix, trickle, sink));
  EXPECT_EQ(sealed, seal(plain));

  TrickleSource trickle_sealed(sealed);
  Bytes opened;
  VectorSink out(opened);
  ASSERT_OK(open_stream(crypto, kKey, kNoncePrefix, kAadPrefix, "segment", trickle_sealed, out));
  EXPECT_EQ(opened, plain);
}

TEST(ChunkAeadTest, EverySingleByteChangeAndTruncationOfASmallStreamIsRefused) {
  const Bytes sealed = seal(plaintext(40));
  for (std::size_t i = 0; i < sealed.size(); ++i) {
    Bytes changed = sealed;
    changed[i] ^= 0x01;
    Bytes out;
    EXPECT_TRUE(starts_with(failure_detail(open(changed, out)), "decrypt: ")) << i;
  }
  for (std::size_t len = 0; len < sealed.size(); ++len) {
    Bytes out;
    const std::string detail = failure_detail(open(ByteView(sealed).first(len), out));
    EXPECT_TRUE(detail == "segment truncated" || starts_with(detail, "decrypt: ")) << len;
  }
  Bytes out;
  EXPECT_EQ(failure_detail(open(ByteView(sealed).first(10), out)), "segment truncated");
  EXPECT_EQ(failure_detail(open({}, out)), "segment truncated");
}

TEST(ChunkAeadTest, ChunkLevelAttacksOnALongStreamAreRefused) {
  const Bytes plain = plaintext(3 * kMiB + 100);
  const Bytes sealed = seal(plain);
  const std::size_t c = kSealedChunkSize;
  auto chunk = [&](std::size_t i) {
    const std::size_t end = std::min(sealed.size(), (i + 1) * c);
    return Bytes(sealed.begin() + static_cast<std::ptrdiff_t>(i * c),
                 sealed.begin() + static_cast<std::ptrdiff_t>(end));
  };
  auto join = [](std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
  };
  const Bytes c0 = chunk(0), c1 = chunk(1), c2 = chunk(2), c3 = chunk(3);
  const Bytes empty_final = seal({});

  struct Case {
    std::string_view name;
    Bytes stream;
    std::string_view detail_prefix;
  };
  const Case cases[] = {
      {"drop last", join({c0, c1, c2}), "decrypt: "},
      {"drop first", join({c1, c2, c3}), "decrypt: "},
      {"drop middle", join({c0, c2, c3}), "decrypt: "},
      {"swap", join({c1, c0, c2, c3}), "decrypt: "},
      {"duplicate", join({c0, c0, c1, c2, c3}), "decrypt: "},
      {"append chunk", join({c0, c1, c2, c3, c3}), "decrypt: "},
      {"append byte", join({c0, c1, c2, c3, Bytes{0}}), "decrypt: "},
      {"cut inside last", join({c0, c1, c2, Bytes(c3.begin(), c3.begin() + 10)}),
       "segment truncated"},
      {"empty final after full", join({c0, Bytes(empty_final)}), "non-canonical empty final chunk"},
  };
  for (const Case& k : cases) {
    Bytes out;
    EXPECT_TRUE(starts_with(failure_detail(open(k.stream, out)), k.detail_prefix)) << k.name;
  }
  // A sample of single-byte changes across chunk bodies, boundaries and tags.
  for (const std::size_t i : {std::size_t{0}, c - 17, c - 1, c, 2 * c + 5, sealed.size() - 1}) {
    Bytes changed = sealed;
    changed[i] ^= 0x80;
    Bytes out;
    EXPECT_TRUE(starts_with(failure_detail(open(changed, out)), "decrypt: ")) << i;
  }
  Bytes out;
  EXPECT_EQ(failure_detail(open(sealed, out, Bytes(32, 0x12))),
            "decrypt: decrypt failed (wrong key, wrong version or tampered)");
  EXPECT_TRUE(starts_with(failure_detail(open(sealed, out, kKey, Bytes(16, 0))), "decrypt: "));
  EXPECT_TRUE(
      starts_with(failure_detail(open(sealed, out, kKey, kNoncePrefix, Bytes{'x'})), "decrypt: "));
}

TEST(ChunkAeadTest, SourceSinkAndCipherFailures) {
  const XChaChaSnapshotCrypto crypto;
  const Bytes plain = plaintext(100);
  SpanSource inner(plain);
  ExactLengthSource stated(inner, 200);
  Bytes sealed;
  VectorSink sink(sealed);
  EXPECT_ERROR_TEXT(seal_stream(crypto, kKey, kNoncePrefix, kAadPrefix, stated, sink),
                    "Sync snapshot error: read: unexpected end of file");

  SpanSource again(plain);
  FailingSink failing;
  EXPECT_ERROR_TEXT(seal_stream(crypto, kKey, kNoncePrefix, kAadPrefix, again, failing),
                    "Sync snapshot error: write: other error");

  SpanSource third(plain);
  EXPECT_ERROR_TEXT(seal_stream(crypto, Bytes(31), kNoncePrefix, kAadPrefix, third, sink),
                    "Sync snapshot error: encrypt: bad key length");
}

TEST(ChunkAeadTest, OpeningIntoAFileKeepsNothingUnlessAllChunksVerified) {
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("qm_chunk_aead_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const std::filesystem::path target = dir / "segment.plain";
  const XChaChaSnapshotCrypto crypto;
  const Bytes plain = plaintext(kMiB + 9);
  const Bytes sealed = seal(plain);

  Bytes cut(sealed.begin(), sealed.begin() + static_cast<std::ptrdiff_t>(kSealedChunkSize));
  SpanSource cut_source(cut);
  EXPECT_IS_ERROR(
      open_stream_to_file(crypto, kKey, kNoncePrefix, kAadPrefix, "segment", cut_source, target));
  EXPECT_FALSE(std::filesystem::exists(target));
  EXPECT_FALSE(std::filesystem::exists(dir / "segment.plain.tmp"));

  SpanSource source(sealed);
  ASSERT_OK_AND_ASSIGN(
      const std::uint64_t n,
      open_stream_to_file(crypto, kKey, kNoncePrefix, kAadPrefix, "segment", source, target));
  EXPECT_EQ(n, plain.size());
  std::ifstream in(target, std::ios::binary);
  const Bytes back{std::istreambuf_iterator<char>(in), {}};
  EXPECT_EQ(back, plain);
  struct stat st {};
  ::stat(target.c_str(), &st);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace qm_transport
