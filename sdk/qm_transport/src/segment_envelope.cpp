#include "qm_transport/segment_envelope.h"

#include <qm_base/encoding.h>
#include <qm_crypto/vault_crypto.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>

#include "open_to_file.h"
#include "qm_transport/chunk_aead.h"

namespace qm_transport::segment_envelope {
namespace {

constexpr std::uint8_t kMagic[4] = {'Z', 'P', 'S', 'G'};
constexpr std::uint8_t kVersion = 1;
constexpr std::uint8_t kScheme = 1;
constexpr std::uint64_t kSmallStep = 65536;
constexpr std::uint64_t kMiB = 1u << 20;
constexpr std::uint64_t kLengthPrefix = 8;

SyncError fail(std::string_view text) { return SyncError::snapshot_error(std::string(text)); }

constexpr std::array<std::uint64_t, 31> make_steps() {
  std::array<std::uint64_t, 31> steps{};
  for (std::size_t n = 1; n <= 16; ++n) steps[n - 1] = kSmallStep * n;
  for (std::size_t n = 2; n <= 16; ++n) steps[16 + n - 2] = kMiB * n;
  return steps;
}
constexpr std::array<std::uint64_t, 31> kSteps = make_steps();

std::uint64_t chunks(std::uint64_t step) {
  return step <= kMiB ? 1 : step / kMiB + (step % kMiB != 0 ? 1 : 0);
}

std::uint64_t largest_plaintext(std::uint64_t step) {
  return plain_len_for_step(step) - kLengthPrefix;
}

bool is_step(std::uint64_t len) {
  if (len == 0 || len > kMaxFileLen) return false;
  return len <= kMiB ? len % kSmallStep == 0 : len % kMiB == 0;
}

std::uint64_t read_u64_be(const std::uint8_t* p) {
  std::uint64_t v = 0;
  for (int i = 0; i < 8; ++i) v = (v << 8) | p[i];
  return v;
}

void put_u64_be(std::uint8_t* p, std::uint64_t v) {
  for (int i = 0; i < 8; ++i) p[i] = static_cast<std::uint8_t>(v >> (56 - 8 * i));
}

// The payload of a step: the length prefix, exactly `plain_len` bytes of the
// plaintext, then zeros up to the capacity.
class PayloadSource final : public ByteSource {
 public:
  PayloadSource(ByteSource& plaintext, std::uint64_t plain_len, std::uint64_t capacity)
      : plaintext_(plaintext, plain_len), padding_left_(capacity - kLengthPrefix - plain_len) {
    put_u64_be(prefix_.data(), plain_len);
  }

  IoResult<std::size_t> read(std::span<std::uint8_t> out) override {
    if (out.empty()) return std::size_t{0};
    if (prefix_used_ < prefix_.size()) {
      const std::size_t n = std::min(out.size(), prefix_.size() - prefix_used_);
      std::memcpy(out.data(), prefix_.data() + prefix_used_, n);
      prefix_used_ += n;
      return n;
    }
    QM_TRY_ASSIGN(const std::size_t n, plaintext_.read(out));
    if (n > 0) return n;
    const std::size_t zeros =
        static_cast<std::size_t>(std::min<std::uint64_t>(out.size(), padding_left_));
    std::fill_n(out.begin(), zeros, std::uint8_t{0});
    padding_left_ -= zeros;
    return zeros;
  }

 private:
  std::array<std::uint8_t, 8> prefix_{};
  std::size_t prefix_used_ = 0;
  ExactLengthSource plaintext_;
  std::uint64_t padding_left_;
};

// Counts what is read and refuses to read past the largest file.
class CountingSource final : public ByteSource {
 public:
  explicit CountingSource(ByteSource& inner) : inner_(inner) {}
  IoResult<std::size_t> read(std::span<std::uint8_t> out) override {
    QM_TRY_ASSIGN(const std::size_t n, inner_.read(out));
    total_ += n;
    if (total_ > kMaxFileLen) {
      return qm_base::make_unexpected(IoError(IoErrorKind::Other, "segment read limit"));
    }
    return n;
  }
  std::uint64_t total() const { return total_; }

 private:
  ByteSource& inner_;
  std::uint64_t total_ = 0;
};

// Splits the opened payload: the length prefix, the plaintext (passed on),
// then padding that must be zero.
class PayloadSink final : public ByteSink {
 public:
  explicit PayloadSink(ByteSink& plaintext) : plaintext_(plaintext) {}

  IoResult<void> write_all(std::span<const std::uint8_t> bytes) override {
    while (!bytes.empty()) {
      if (payload_ < kLengthPrefix) {
        const std::size_t n = std::min<std::size_t>(bytes.size(), kLengthPrefix - payload_);
        std::memcpy(prefix_.data() + payload_, bytes.data(), n);
        payload_ += n;
        bytes = bytes.subspan(n);
        if (payload_ == kLengthPrefix) {
          plain_len_ = read_u64_be(prefix_.data());
          if (plain_len_ > largest_plaintext(kMaxFileLen))
            return refuse("segment length past plaintext");
        }
        continue;
      }
      const std::uint64_t plain_seen = payload_ - kLengthPrefix;
      if (plain_seen < plain_len_) {
        const std::size_t n = static_cast<std::size_t>(
            std::min<std::uint64_t>(bytes.size(), plain_len_ - plain_seen));
        QM_TRY(plaintext_.write_all(bytes.first(n)));
        payload_ += n;
        bytes = bytes.subspan(n);
        continue;
      }
      if (std::any_of(bytes.begin(), bytes.end(), [](std::uint8_t b) { return b != 0; })) {
        return refuse("segment padding not zero");
      }
      payload_ += bytes.size();
      bytes = {};
    }
    return {};
  }
  IoResult<void> flush() override { return plaintext_.flush(); }

  std::uint64_t payload() const { return payload_; }
  std::uint64_t plain_len() const { return plain_len_; }
  const std::optional<std::string_view>& refusal() const { return refusal_; }

 private:
  IoResult<void> refuse(std::string_view why) {
    refusal_ = why;
    return qm_base::make_unexpected(IoError(IoErrorKind::Other));
  }

  ByteSink& plaintext_;
  std::array<std::uint8_t, 8> prefix_{};
  std::uint64_t payload_ = 0;
  std::uint64_t plain_len_ = 0;
  std::optional<std::string_view> refusal_;
};

}  // namespace

std::span<const std::uint64_t> size_steps() { return kSteps; }

std::uint64_t plain_len_for_step(std::uint64_t step) {
  return step - kHeaderLen - chunk_aead::kTagSize * chunks(step);
}

std::optional<std::uint64_t> sealed_segment_len(std::uint64_t plain_len) {
  for (const std::uint64_t step : kSteps) {
    if (largest_plaintext(step) >= plain_len) return step;
  }
  return std::nullopt;
}

std::uint64_t max_file_len_for(std::uint64_t budget) {
  std::uint64_t best = 0;
  for (const std::uint64_t step : kSteps) {
    if (step <= budget) best = largest_plaintext(step);
  }
  return best;
}

std::vector<std::uint8_t> header_bytes(std::uint64_t key_epoch, const SegmentId& segment_id,
                                       ByteView nonce_prefix) {
  // Sized once: growing the vector after the fixed part trips a false
  // -Warray-bounds in GCC 12's optimiser.
  std::vector<std::uint8_t> out(30 + nonce_prefix.size());
  std::memcpy(out.data(), kMagic, 4);
  out[4] = kVersion;
  out[5] = kScheme;
  put_u64_be(out.data() + 6, key_epoch);
  std::memcpy(out.data() + 14, segment_id.data(), segment_id.size());
  if (!nonce_prefix.empty()) std::memcpy(out.data() + 30, nonce_prefix.data(), nonce_prefix.size());
  return out;
}

SyncResult<SegmentHeader> read_segment_header(ByteView bytes) {
  if (bytes.size() < kHeaderLen) return qm_base::make_unexpected(fail("segment too short"));
  if (std::memcmp(bytes.data(), kMagic, 4) != 0) {
    return qm_base::make_unexpected(fail("not a history segment"));
  }
  if (bytes[4] != kVersion) {
    return qm_base::make_unexpected(SyncError::snapshot_format_unsupported(bytes[4]));
  }
  if (bytes[5] != kScheme) {
    return qm_base::make_unexpected(fail("unknown segment key-derivation scheme"));
  }
  SegmentHeader header;
  header.key_epoch = read_u64_be(bytes.data() + 6);
  std::memcpy(header.segment_id.data(), bytes.data() + 14, header.segment_id.size());
  return header;
}

std::vector<std::uint8_t> aad_with(ByteView first, ByteView second) {
  std::vector<std::uint8_t> out(first.begin(), first.end());
  out.insert(out.end(), second.begin(), second.end());
  return out;
}

SyncResult<qm_base::SecretBytes> derive_segment_key(ByteView vault_master_key) {
  if (vault_master_key.size() != 32) {
    return qm_base::make_unexpected(SyncError::vault_key_invalid_length(vault_master_key.size()));
  }
  return qm_crypto::derive_subkey(vault_master_key, qm_base::as_bytes(kSegmentKeyLabel));
}

SyncResult<std::uint64_t> seal_segment(const SnapshotCrypto& crypto, ByteView key,
                                       std::uint64_t key_epoch, const SegmentId& segment_id,
                                       ByteView aad_prefix, ByteSource& plaintext,
                                       std::uint64_t plain_len, ByteSink& file) {
  const auto step = sealed_segment_len(plain_len);
  if (!step) return qm_base::make_unexpected(fail("segment too large"));
  const auto nonce_prefix = crypto.generate_random(chunk_aead::kNoncePrefixSize);
  if (!nonce_prefix || nonce_prefix->size() != chunk_aead::kNoncePrefixSize) {
    return qm_base::make_unexpected(fail("nonce prefix"));
  }
  const std::vector<std::uint8_t> header = header_bytes(key_epoch, segment_id, *nonce_prefix);
  QM_TRY(file.write_all(header), [](const IoError& e) { return fail("write: " + e.message()); });
  const std::vector<std::uint8_t> aad = aad_with(aad_prefix, header);
  PayloadSource payload(plaintext, plain_len, plain_len_for_step(*step));
  QM_TRY_ASSIGN(const std::uint64_t sealed,
                chunk_aead::seal_stream(crypto, key, *nonce_prefix, aad, payload, file));
  if (header.size() + sealed != *step) return qm_base::make_unexpected(fail("segment size"));
  return *step;
}

SyncResult<std::uint64_t> open_segment(const SnapshotCrypto& crypto, ByteView key,
                                       std::uint64_t key_epoch, const SegmentId& segment_id,
                                       ByteView aad_prefix, ByteSource& file, ByteSink& plaintext) {
  CountingSource counted(file);
  std::array<std::uint8_t, kHeaderLen> header{};
  QM_TRY_ASSIGN(const std::size_t got, read_full(counted, header),
                [](const IoError& e) { return fail("read: " + e.message()); });
  if (got < kHeaderLen) return qm_base::make_unexpected(fail("segment too short"));
  QM_TRY_ASSIGN(const SegmentHeader parsed, read_segment_header(header));
  if (parsed.key_epoch != key_epoch) {
    return qm_base::make_unexpected(fail("segment key epoch mismatch"));
  }
  if (parsed.segment_id != segment_id) return qm_base::make_unexpected(fail("segment id mismatch"));
  const std::vector<std::uint8_t> aad = aad_with(aad_prefix, header);
  const ByteView nonce_prefix = ByteView(header).subspan(30, 16);

  PayloadSink payload(plaintext);
  const auto streamed =
      chunk_aead::open_stream(crypto, key, nonce_prefix, aad, "segment", counted, payload);
  if (payload.refusal()) return qm_base::make_unexpected(fail(*payload.refusal()));
  if (!streamed) return qm_base::make_unexpected(streamed.error());
  if (payload.payload() < kLengthPrefix) return qm_base::make_unexpected(fail("segment truncated"));
  if (payload.payload() < kLengthPrefix + payload.plain_len()) {
    return qm_base::make_unexpected(fail("segment length past plaintext"));
  }
  const std::uint64_t file_len = counted.total();
  if (!is_step(file_len) || payload.payload() != plain_len_for_step(file_len)) {
    return qm_base::make_unexpected(fail("segment size is not a step"));
  }
  return payload.plain_len();
}

SyncResult<std::uint64_t> open_segment_to_file(const SnapshotCrypto& crypto, ByteView key,
                                               std::uint64_t key_epoch, const SegmentId& segment_id,
                                               ByteView aad_prefix, ByteSource& file,
                                               const std::filesystem::path& target) {
  return detail::open_to_file(target, [&](ByteSink& sink) {
    return open_segment(crypto, key, key_epoch, segment_id, aad_prefix, file, sink);
  });
}

SyncResult<std::uint64_t> seal_history_segment(const SnapshotCrypto& crypto, ByteView key,
                                               std::uint64_t key_epoch, const SegmentId& segment_id,
                                               ByteSource& plaintext, std::uint64_t plain_len,
                                               ByteSink& file) {
  return seal_segment(crypto, key, key_epoch, segment_id, qm_base::as_bytes(kHistorySegmentAad),
                      plaintext, plain_len, file);
}

SyncResult<std::uint64_t> open_history_segment(const SnapshotCrypto& crypto, ByteView key,
                                               std::uint64_t key_epoch, const SegmentId& segment_id,
                                               ByteSource& file, ByteSink& plaintext) {
  return open_segment(crypto, key, key_epoch, segment_id, qm_base::as_bytes(kHistorySegmentAad),
                      file, plaintext);
}

SyncResult<std::uint64_t> open_history_segment_to_file(const SnapshotCrypto& crypto, ByteView key,
                                                       std::uint64_t key_epoch,
                                                       const SegmentId& segment_id,
                                                       ByteSource& file,
                                                       const std::filesystem::path& target) {
  return open_segment_to_file(crypto, key, key_epoch, segment_id,
                              qm_base::as_bytes(kHistorySegmentAad), file, target);
}

}  // namespace qm_transport::segment_envelope
