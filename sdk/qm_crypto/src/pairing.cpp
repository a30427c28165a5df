// Device pairing: length-prefixed fields, the QR payload and
// its text form, the commitment and reveal, the transcript hash, the
// comparison code and its display forms, and the advertised tag.
#include "qm_crypto/pairing.h"

#include <fmt/format.h>
#include <qm_base/encoding.h>
#include <qm_base/unicode.h>

#include <algorithm>
#include <limits>

#include "internal.h"
#include "pairing_internal.h"
#include "qm_base/digest.h"
#include "qm_crypto/crypto.h"
#include "qm_crypto/vault_crypto.h"
#include "x25519.h"

namespace qm_crypto::device_pairing {
namespace {

using Kind = PairingError::Kind;
using qm_base::make_unexpected;

constexpr std::string_view kQrMagic = "ZPPQ";
constexpr std::string_view kQrTextPrefix = "ZPPQ1";
constexpr std::uint8_t kQrFormatVersion = 1;
constexpr std::string_view kCommitLabel = "zp-tdpair-commit-v1";
constexpr std::string_view kTranscriptLabel = "zp-tdpair-transcript-v1";
constexpr std::string_view kCodeSalt = "zp-tdpair-code-v1";
constexpr std::string_view kCodeInfo = "code";
constexpr std::string_view kTagLabel = "zp-tdpair-tag-v1";
constexpr std::uint32_t kCodeModulus = 1000000;
constexpr std::uint8_t kContributoryProbeByte = 0x5A;

void put_be64(std::uint8_t* p, std::uint64_t v) {
  for (int i = 7; i >= 0; --i) {
    p[i] = static_cast<std::uint8_t>(v);
    v >>= 8;
  }
}

std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
  std::uint64_t sum = 0;
  if (__builtin_add_overflow(a, b, &sum)) return std::numeric_limits<std::uint64_t>::max();
  return sum;
}

}  // namespace

PairingError PairingError::length(std::string_view name, std::size_t max) {
  return invalid_input(fmt::format("{} must be 1..={} bytes", name, max));
}

namespace detail {

void append_lp(Bytes& out, ByteView bytes) {
  if (bytes.size() > std::numeric_limits<std::uint32_t>::max()) {
    throw qm_base::ProgrammingError("length-prefixed field longer than 4 GiB");
  }
  std::uint8_t length[4];
  qm_crypto::detail::put_be32(length, static_cast<std::uint32_t>(bytes.size()));
  out.insert(out.end(), length, length + 4);
  out.insert(out.end(), bytes.begin(), bytes.end());
}

void append_lp_u64(Bytes& out, std::uint64_t value) {
  std::uint8_t be[8];
  put_be64(be, value);
  append_lp(out, ByteView(be, sizeof be));
}

std::optional<ByteView> LpReader::field(std::size_t min, std::size_t max) {
  if (rest_.size() < 4) return std::nullopt;
  const std::size_t n = (std::size_t{rest_[0]} << 24) | (std::size_t{rest_[1]} << 16) |
                        (std::size_t{rest_[2]} << 8) | std::size_t{rest_[3]};
  if (n < min || n > max || n > rest_.size() - 4) return std::nullopt;
  ByteView value = rest_.subspan(4, n);
  rest_ = rest_.subspan(4 + n);
  return value;
}

std::optional<std::string_view> LpReader::text(std::size_t max) {
  auto bytes = field(1, max);
  if (!bytes) return std::nullopt;
  std::string_view text(reinterpret_cast<const char*>(bytes->data()), bytes->size());
  if (!qm_base::is_valid_utf8(text)) return std::nullopt;
  return text;
}

std::optional<std::uint64_t> LpReader::u64() {
  auto bytes = exact(8);
  if (!bytes) return std::nullopt;
  return read_be64(bytes->data());
}

}  // namespace detail

std::array<std::uint8_t, kQrPayloadSize> QrPayload::encode() const {
  std::array<std::uint8_t, kQrPayloadSize> out{};
  std::copy(kQrMagic.begin(), kQrMagic.end(), out.begin());
  out[4] = kQrFormatVersion;
  out[5] = ceremony;
  std::copy(ephemeral_public_key.begin(), ephemeral_public_key.end(), out.begin() + 6);
  std::copy(commitment.begin(), commitment.end(), out.begin() + 38);
  std::copy(device_public_key.begin(), device_public_key.end(), out.begin() + 70);
  put_be64(out.data() + 102, issued_at);
  put_be64(out.data() + 110, expires_at);
  return out;
}

PairingResult<QrPayload> QrPayload::decode(ByteView bytes) {
  if (bytes.size() <= 5 || !std::equal(kQrMagic.begin(), kQrMagic.end(), bytes.begin())) {
    return make_unexpected(PairingError::of(Kind::QrMalformed));
  }
  if (bytes[4] != kQrFormatVersion)
    return make_unexpected(PairingError::of(Kind::QrUnsupportedVersion));
  if (bytes.size() != kQrPayloadSize) return make_unexpected(PairingError::of(Kind::QrMalformed));
  QrPayload payload;
  payload.ceremony = bytes[5];
  std::copy(bytes.begin() + 6, bytes.begin() + 38, payload.ephemeral_public_key.begin());
  std::copy(bytes.begin() + 38, bytes.begin() + 70, payload.commitment.begin());
  std::copy(bytes.begin() + 70, bytes.begin() + 102, payload.device_public_key.begin());
  payload.issued_at = detail::read_be64(bytes.data() + 102);
  payload.expires_at = detail::read_be64(bytes.data() + 110);
  return payload;
}

std::string QrPayload::to_text() const {
  const auto form = encode();
  return std::string(kQrTextPrefix) + qm_base::base64_encode(form, qm_base::Base64Alphabet::kUrl,
                                                             qm_base::Base64Padding::kUnpadded);
}

PairingResult<QrPayload> QrPayload::from_text(std::string_view text) {
  if (text.size() <= 4 || !text.starts_with(kQrTextPrefix))
    return make_unexpected(PairingError::of(Kind::QrMalformed));
  const auto bytes =
      qm_base::base64_decode(text.substr(kQrTextPrefix.size()), qm_base::Base64Alphabet::kUrl,
                             qm_base::Base64Padding::kUnpadded);
  if (!bytes) return make_unexpected(PairingError::of(Kind::QrMalformed));
  return decode(*bytes);
}

PairingResult<void> QrPayload::check_for_initiator(std::uint64_t now) const {
  if (ceremony != kCeremonyDeviceAdd)
    return make_unexpected(PairingError::of(Kind::QrWrongCeremony));
  if (expires_at < issued_at || expires_at - issued_at > kQrLifetimeSeconds) {
    return make_unexpected(PairingError::of(Kind::QrMalformed));
  }
  if (issued_at > saturating_add(now, kQrClockSkewSeconds))
    return make_unexpected(PairingError::of(Kind::QrNotYetValid));
  if (now > expires_at) return make_unexpected(PairingError::of(Kind::QrExpired));
  if (is_weak_public_key(device_public_key))
    return make_unexpected(PairingError::of(Kind::InvalidKey));
  if (!is_contributory_point(ephemeral_public_key))
    return make_unexpected(PairingError::of(Kind::InvalidKey));
  return {};
}

Hash32 commitment(const Hash32& reveal) {
  return qm_base::sha256({as_bytes(kCommitLabel), reveal});
}

bool reveal_opens(ByteView reveal, const Hash32& expected) {
  if (reveal.size() != 32) return false;
  const Hash32 computed = qm_base::sha256({as_bytes(kCommitLabel), reveal});
  return ct_equal(computed, expected);
}

Hash32 transcript(ByteView qr_form, const X25519PublicKey& initiator_public_key,
                  std::string_view initiator_device_did, ByteView reveal) {
  Bytes input;
  detail::append_lp(input, kTranscriptLabel);
  detail::append_lp(input, qr_form);
  detail::append_lp(input, initiator_public_key);
  detail::append_lp(input, initiator_device_did);
  detail::append_lp(input, reveal);
  const Hash32 out = qm_base::sha256({input});
  wipe(input);
  return out;
}

std::uint32_t code_for_transcript(const Hash32& transcript_hash) {
  const auto okm = hkdf_sha256_32(transcript_hash, as_bytes(kCodeSalt), as_bytes(kCodeInfo));
  const std::uint64_t head = detail::read_be64(okm.data());
  return static_cast<std::uint32_t>(head % kCodeModulus);
}

std::string code_digits(std::uint32_t code) { return fmt::format("{:06}", code); }

std::array<std::uint8_t, 4> code_glyphs(std::uint32_t code) {
  return {static_cast<std::uint8_t>((code >> 15) & 0x1F),
          static_cast<std::uint8_t>((code >> 10) & 0x1F),
          static_cast<std::uint8_t>((code >> 5) & 0x1F), static_cast<std::uint8_t>(code & 0x1F)};
}

std::string advertised_tag(const Hash32& commitment_value) {
  const Hash32 digest = qm_base::sha256({as_bytes(kTagLabel), commitment_value});
  return qm_base::hex_encode(ByteView(digest.data(), 8));
}

std::string did_for_public_key(const Ed25519PublicKey& public_key) {
  return did_text_from_public_key(public_key);
}

bool is_contributory_point(ByteView x25519_public_key) {
  qm_base::SecretArray<32> probe;
  std::fill(probe.data(), probe.data() + probe.size(), kContributoryProbeByte);
  qm_base::SecretArray<32> result;
  return qm_crypto::detail::x25519_shared_secret(probe.span(), x25519_public_key, result.span());
}

std::uint64_t ceremony_deadline(std::uint64_t issued_at) {
  return saturating_add(issued_at, kCeremonyLifetimeSeconds);
}

}  // namespace qm_crypto::device_pairing
