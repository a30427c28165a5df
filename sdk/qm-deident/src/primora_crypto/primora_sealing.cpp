// Sealing to an X25519 key (libsodium's X25519, HKDF-SHA256 and
// XChaCha20-Poly1305 from qm_base) and the archive operations on top.
#include "qm_deident/primora_sealing.h"

#include <sodium.h>

#include <algorithm>
#include <cstring>

#include "primora_crypto/primora_sealing_entropy.h"
#include "qm_base/aead.h"
#include "qm_base/digest.h"
#include "qm_base/encoding.h"
#include "qm_base/record.h"
#include "qm_base/unicode.h"

namespace qm_deident::primora_crypto {
namespace {

constexpr std::size_t kKeyBytes = 32;
constexpr std::size_t kNonceBytes = 24;

using qm_base::SecretArray;

// X25519 of `scalar` and `point`. False when the result is all zero (the point
// has low order), which libsodium refuses.
bool x25519(std::span<const std::uint8_t> scalar, std::span<const std::uint8_t> point,
            SecretArray<kKeyBytes>& out) {
  qm_base::ensure_sodium();
  return crypto_scalarmult(out.data(), scalar.data(), point.data()) == 0;
}

void x25519_base(std::span<const std::uint8_t> scalar, std::span<std::uint8_t, kKeyBytes> out) {
  qm_base::ensure_sodium();
  // Never fails for the base point: it has full order.
  if (crypto_scalarmult_base(out.data(), scalar.data()) != 0) {
    throw qm_base::ProgrammingError("X25519 of the base point failed");
  }
}

// HKDF-SHA256: salt = one-time public key || recipient public key, ikm = the
// shared secret, info = the label.
SecretArray<kKeyBytes> packet_key(const SecretArray<kKeyBytes>& shared,
                                  std::span<const std::uint8_t> one_time_public,
                                  std::span<const std::uint8_t> recipient_public,
                                  std::span<const std::uint8_t> label) {
  std::uint8_t salt[2 * kKeyBytes];
  std::memcpy(salt, one_time_public.data(), kKeyBytes);
  std::memcpy(salt + kKeyBytes, recipient_public.data(), kKeyBytes);
  SecretArray<kKeyBytes> key;
  qm_base::hkdf_sha256(salt, shared.span(), label, key.span());
  return key;
}

}  // namespace

namespace detail {

qm_base::Result<SealedPacket, SealError> seal_with_entropy(
    std::span<const std::uint8_t> recipient_public_key, std::span<const std::uint8_t> entropy,
    std::span<const std::uint8_t> plaintext, std::span<const std::uint8_t> label,
    std::span<const std::uint8_t> associated_data) {
  if (entropy.size() < kSealEntropyBytes)
    return tl::make_unexpected(SealError(SealErrorKind::NeedsMoreEntropy));
  if (recipient_public_key.size() != kKeyBytes) {
    return tl::make_unexpected(SealError(SealErrorKind::Malformed, "recipient key length"));
  }
  const SecretArray<kKeyBytes> one_time_private(entropy.first<kKeyBytes>());
  std::array<std::uint8_t, kKeyBytes> one_time_public{};
  x25519_base(one_time_private.span(), one_time_public);
  SecretArray<kKeyBytes> shared;
  if (!x25519(one_time_private.span(), recipient_public_key, shared)) {
    return tl::make_unexpected(SealError(SealErrorKind::Malformed, "low-order recipient key"));
  }
  const SecretArray<kKeyBytes> key =
      packet_key(shared, one_time_public, recipient_public_key, label);
  const auto nonce = entropy.subspan(kKeyBytes, kNonceBytes);
  QM_TRY_ASSIGN(const std::vector<std::uint8_t> ciphertext,
                qm_base::xchacha20poly1305_seal(plaintext, key.span(), nonce, associated_data),
                [](const qm_base::AeadError& e) {
                  return SealError(SealErrorKind::Malformed, std::string(e.code()));
                });
  return SealedPacket{qm_base::base64_encode(one_time_public), qm_base::base64_encode(nonce),
                      qm_base::base64_encode(ciphertext)};
}

qm_base::Result<ArchiveKeypair, ArchiveError> archive_keypair_from_entropy(
    std::span<const std::uint8_t> entropy) {
  if (entropy.size() < kKeypairEntropyBytes) {
    return tl::make_unexpected(ArchiveError(ArchiveErrorKind::NeedsMoreEntropy));
  }
  const SecretArray<kKeyBytes> private_key(entropy.first<kKeyBytes>());
  std::array<std::uint8_t, kKeyBytes> public_key{};
  x25519_base(private_key.span(), public_key);
  return ArchiveKeypair(qm_base::base64_encode(private_key.span()),
                        qm_base::base64_encode(public_key));
}

}  // namespace detail

qm_base::Result<SealedPacket, SealError> seal(std::span<const std::uint8_t> recipient_public_key,
                                              std::span<const std::uint8_t> plaintext,
                                              std::span<const std::uint8_t> label,
                                              std::span<const std::uint8_t> associated_data,
                                              const qm_base::Env& env) {
  SecretArray<detail::kSealEntropyBytes> entropy;
  QM_TRY(env.random_bytes(entropy.span()), [](const qm_base::RandomError& e) {
    return SealError(SealErrorKind::NeedsMoreEntropy, std::string(e.code()));
  });
  return detail::seal_with_entropy(recipient_public_key, entropy.span(), plaintext, label,
                                   associated_data);
}

qm_base::Result<qm_base::SecretBytes, SealError> open(
    std::span<const std::uint8_t> recipient_private_key, const SealedPacket& packet,
    std::span<const std::uint8_t> label, std::span<const std::uint8_t> associated_data) {
  const auto malformed = [](const char* what) {
    return tl::make_unexpected(SealError(SealErrorKind::Malformed, what));
  };
  if (recipient_private_key.size() != kKeyBytes) return malformed("private key length");
  const SecretArray<kKeyBytes> private_key(recipient_private_key.first<kKeyBytes>());
  std::array<std::uint8_t, kKeyBytes> recipient_public{};
  x25519_base(private_key.span(), recipient_public);

  std::array<std::uint8_t, kKeyBytes> one_time_public{};
  const auto epk_len = qm_base::base64_decode_into(packet.epk_b64, one_time_public);
  if (!epk_len || *epk_len != kKeyBytes) return malformed("one-time key");
  std::array<std::uint8_t, kNonceBytes> nonce{};
  const auto nonce_len = qm_base::base64_decode_into(packet.nonce_b64, nonce);
  if (!nonce_len || *nonce_len != kNonceBytes) return malformed("nonce");
  const auto ciphertext = qm_base::base64_decode(packet.ciphertext_b64);
  if (!ciphertext) return malformed("ciphertext");

  SecretArray<kKeyBytes> shared;
  if (!x25519(private_key.span(), one_time_public, shared)) {
    return tl::make_unexpected(SealError(SealErrorKind::DidNotOpen));
  }
  const SecretArray<kKeyBytes> key = packet_key(shared, one_time_public, recipient_public, label);
  QM_TRY_ASSIGN(qm_base::SecretBytes plaintext,
                qm_base::xchacha20poly1305_open(*ciphertext, key.span(), nonce, associated_data),
                [](const qm_base::AeadError&) { return SealError(SealErrorKind::DidNotOpen); });
  return plaintext;
}

qm_base::Result<ArchiveKeypair, ArchiveError> archive_keypair(const qm_base::Env& env) {
  SecretArray<detail::kKeypairEntropyBytes> entropy;
  QM_TRY(env.random_bytes(entropy.span()), [](const qm_base::RandomError& e) {
    return ArchiveError(ArchiveErrorKind::NeedsMoreEntropy, std::string(e.code()));
  });
  return detail::archive_keypair_from_entropy(entropy.span());
}

std::vector<std::uint8_t> archive_aad(std::string_view run_id, std::string_view source_id) {
  std::vector<std::uint8_t> out;
  out.reserve(run_id.size() + 1 + source_id.size());
  out.insert(out.end(), run_id.begin(), run_id.end());
  out.push_back('|');
  out.insert(out.end(), source_id.begin(), source_id.end());
  return out;
}

qm_base::Result<qm_base::SecretBytes, ArchiveError> open_archive(
    std::string_view packet_json, std::string_view private_key_b64,
    std::string_view expected_run_id, std::string_view expected_source_id) {
  QM_TRY_ASSIGN(const ArchivePacket packet, qm_base::read_json_text<ArchivePacket>(packet_json),
                [](const qm_base::JsonError& e) {
                  return ArchiveError(ArchiveErrorKind::Malformed, e.message());
                });
  if (packet.v != 1)
    return tl::make_unexpected(ArchiveError(ArchiveErrorKind::Malformed, "version"));
  if (packet.run_id != expected_run_id || packet.source_id != expected_source_id) {
    return tl::make_unexpected(ArchiveError(ArchiveErrorKind::WrongBinding));
  }
  // One byte of room so that an over-long key is told apart from a 32-byte one.
  SecretArray<kKeyBytes + 1> private_key;
  const auto key_len = qm_base::base64_decode_into(private_key_b64, private_key.span());
  if (!key_len || *key_len != kKeyBytes) {
    return tl::make_unexpected(ArchiveError(ArchiveErrorKind::Malformed, "private key"));
  }
  const auto aad = archive_aad(expected_run_id, expected_source_id);
  QM_TRY_ASSIGN(qm_base::SecretBytes plaintext,
                open(private_key.span().first<kKeyBytes>(), packet.sealed,
                     qm_base::as_bytes(kArchiveLabel), aad),
                [](const SealError& e) {
                  return ArchiveError(e.kind == SealErrorKind::DidNotOpen
                                          ? ArchiveErrorKind::DidNotOpen
                                          : ArchiveErrorKind::Malformed);
                });
  if (plaintext.size() != packet.byte_length) {
    return tl::make_unexpected(ArchiveError(ArchiveErrorKind::LengthMismatch));
  }
  if (qm_base::sha256_hex(plaintext.span()) != qm_base::ascii_lower(packet.sha256)) {
    return tl::make_unexpected(ArchiveError(ArchiveErrorKind::HashMismatch));
  }
  return plaintext;
}

qm_base::Result<std::vector<std::uint8_t>, SealError> date_map_info(
    std::span<const std::uint8_t> map_salt) {
  if (map_salt.size() != kKeyBytes) {
    return tl::make_unexpected(SealError(SealErrorKind::Malformed, "map salt length"));
  }
  std::vector<std::uint8_t> out(kDateMapInfoPrefix.begin(), kDateMapInfoPrefix.end());
  out.insert(out.end(), map_salt.begin(), map_salt.end());
  return out;
}

std::string hex(std::span<const std::uint8_t> bytes) { return qm_base::hex_encode(bytes); }

}  // namespace qm_deident::primora_crypto
