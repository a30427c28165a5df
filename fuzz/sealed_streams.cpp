// Sealed files from the cloud: history segments, bundle chunks and the bare
// chunked stream, opened from arbitrary bytes. Real authentication stops
// almost every input at its first tag, so the files are opened once more
// under a stand-in cipher that leaves the text in the clear and whose tag
// only binds the nonce and the AAD: the fuzzer can then reach the framing
// checks behind it (chunk order, count and final flag, header, padding,
// sizes). The input is also sealed as a segment: it must open to itself,
// and no longer once the file is cut short or a byte of it changed.
#include <array>
#include <cstring>
#include <vector>

#include "fuzz_check.h"
#include "qm_transport/bundle_chunk.h"
#include "qm_transport/chunk_aead.h"
#include "qm_transport/segment_envelope.h"
#include "qm_transport/snapshot_crypto.h"
#include "qm_transport/stream_io.h"

namespace {

using qm_transport::Bytes;
using qm_transport::ByteView;
namespace envelope = qm_transport::segment_envelope;

class ClearCrypto final : public qm_transport::SnapshotCrypto {
 public:
  qm_base::Result<Bytes, qm_transport::SnapshotCryptoError> generate_random(
      std::size_t count) const override {
    return Bytes(count, 0x5A);
  }
  qm_base::Result<Bytes, qm_transport::SnapshotCryptoError> encrypt_aead(
      ByteView plaintext, ByteView, ByteView nonce, ByteView aad) const override {
    Bytes out(plaintext.begin(), plaintext.end());
    const auto t = tag(nonce, aad);
    out.insert(out.end(), t.begin(), t.end());
    return out;
  }
  qm_base::Result<qm_base::SecretBytes, qm_transport::SnapshotCryptoError> decrypt_aead(
      ByteView sealed, ByteView, ByteView nonce, ByteView aad) const override {
    const auto t = tag(nonce, aad);
    if (sealed.size() < t.size() ||
        std::memcmp(sealed.data() + sealed.size() - t.size(), t.data(), t.size()) != 0) {
      return qm_base::make_unexpected(
          qm_transport::SnapshotCryptoError(qm_transport::SnapshotCryptoErrorKind::DecryptFailed));
    }
    return qm_base::SecretBytes(sealed.first(sealed.size() - t.size()));
  }

 private:
  // The last eight bytes of the nonce (the chunk index) and of the AAD (the
  // index and final flag, after the container's prefix).
  static std::array<std::uint8_t, 16> tag(ByteView nonce, ByteView aad) {
    std::array<std::uint8_t, 16> t{};
    for (std::size_t i = 0; i < 8 && i < nonce.size(); ++i) t[7 - i] = nonce[nonce.size() - 1 - i];
    for (std::size_t i = 0; i < 8 && i < aad.size(); ++i) t[15 - i] = aad[aad.size() - 1 - i];
    for (std::size_t i = 8; i < aad.size(); ++i) t[i % 8] ^= aad[aad.size() - 1 - i];
    return t;
  }
};

const Bytes kKey(32, 0x44);
constexpr envelope::SegmentId kId = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
constexpr std::uint64_t kEpoch = 3;

qm_transport::SyncResult<std::uint64_t> open_segment(const qm_transport::SnapshotCrypto& crypto,
                                                     ByteView file, Bytes& out) {
  qm_transport::SpanSource source(file);
  qm_transport::VectorSink sink(out);
  return envelope::open_history_segment(crypto, kKey, kEpoch, kId, source, sink);
}

// Opens `file` every way there is under `crypto`; what opens is no larger
// than what was read.
void open_all(const qm_transport::SnapshotCrypto& crypto, ByteView file) {
  Bytes out;
  if (auto n = open_segment(crypto, file, out)) FUZZ_CHECK(*n == out.size() && *n < file.size());

  const qm_transport::BundleChunkBinding binding{{9, 9, 9}, 0, 1};
  Bytes chunk;
  qm_transport::SpanSource chunk_source(file);
  qm_transport::VectorSink chunk_sink(chunk);
  if (auto n = qm_transport::bundle_chunk::open_bundle_chunk(crypto, kKey, kEpoch, kId, binding,
                                                             chunk_source, chunk_sink)) {
    FUZZ_CHECK(*n == chunk.size() && *n < file.size());
  }

  const Bytes prefix(16, 0x5A);
  Bytes plain;
  qm_transport::SpanSource stream_source(file);
  qm_transport::VectorSink stream_sink(plain);
  if (auto n = qm_transport::chunk_aead::open_stream(crypto, kKey, prefix, {}, "stream",
                                                     stream_source, stream_sink)) {
    FUZZ_CHECK(*n == plain.size() && *n <= file.size());
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto input = qm_fuzz::bytes_of(data, size);
  (void)envelope::read_segment_header(input);

  static const ClearCrypto clear;
  static const qm_transport::XChaChaSnapshotCrypto real;
  open_all(clear, input);
  Bytes ignored;
  (void)open_segment(real, input, ignored);

  // Every open takes two 1 MiB chunk buffers, which makes runs slow; the
  // round trip below runs for one input length in four.
  if (size % 4 != 0) return 0;

  // The input as a history segment's plaintext, under the real cipher.
  Bytes file;
  qm_transport::SpanSource plain_source(input);
  qm_transport::VectorSink file_sink(file);
  auto sealed =
      envelope::seal_history_segment(real, kKey, kEpoch, kId, plain_source, size, file_sink);
  if (!sealed) return 0;
  FUZZ_CHECK(*sealed == file.size());
  Bytes opened;
  auto n = open_segment(real, file, opened);
  FUZZ_CHECK(n.has_value());
  FUZZ_CHECK(opened == Bytes(input.begin(), input.end()));

  const std::size_t pick = size == 0 ? 0 : data[0] | (size > 1 ? data[1] << 8 : 0);
  Bytes changed = file;
  changed[pick % changed.size()] ^= 0x01;
  ignored.clear();
  FUZZ_CHECK(!open_segment(real, changed, ignored).has_value());
  const ByteView cut = ByteView(file).first(file.size() - 1 - pick % file.size());
  ignored.clear();
  FUZZ_CHECK(!open_segment(real, cut, ignored).has_value());

  // The same through the stand-in cipher, whose files the fuzzer can reach.
  Bytes clear_file;
  qm_transport::SpanSource clear_source(input);
  qm_transport::VectorSink clear_sink(clear_file);
  FUZZ_CHECK(
      envelope::seal_history_segment(clear, kKey, kEpoch, kId, clear_source, size, clear_sink)
          .has_value());
  Bytes clear_opened;
  FUZZ_CHECK(open_segment(clear, clear_file, clear_opened).has_value());
  FUZZ_CHECK(clear_opened == opened);
  return 0;
}
