// Sealing bytes to an X25519 public key and opening them with the matching
// private key, and the Primora archive built on it.
//
// A sealed packet carries a one-time public key of the sender, a 24-byte
// nonce and the XChaCha20-Poly1305 ciphertext. The packet key is HKDF-SHA256
// of the X25519 shared secret, salted with the one-time and the recipient
// public keys and with the caller's purpose label as info; the caller's
// associated data is authenticated, not encrypted. A packet opens only under
// the label and associated data it was sealed with.
//
// The one-time key, the nonce and an archive key pair are always drawn fresh
// from the environment's secure random source: no caller can hand in key or
// nonce material and so none can reuse it. A failed draw is reported as
// "needs more entropy". Key material and opened plaintext live in wiping
// buffers.
//
// Thread safety: pure functions (apart from the random draw); callable from any
// thread at once.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "qm_base/env.h"
#include "qm_base/error.h"
#include "qm_base/result.h"
#include "qm_base/secret.h"
#include "qm_deident/primora_records.h"

namespace qm_deident::primora_crypto {

// The purpose label of archive packets.
inline constexpr std::string_view kArchiveLabel = "zp-primora-archive-v1";
// The first part of the label of a run's date map.
inline constexpr std::string_view kDateMapInfoPrefix = "jn-cfgqfwe-mnawbkv-c9";

enum class SealErrorKind : std::uint8_t {
  Malformed = 0,
  DidNotOpen = 1,
  NeedsMoreEntropy = 2,
};

enum class ArchiveErrorKind : std::uint8_t {
  Malformed = 0,
  WrongBinding = 1,
  DidNotOpen = 2,
  HashMismatch = 3,
  LengthMismatch = 4,
  NeedsMoreEntropy = 5,
};

}  // namespace qm_deident::primora_crypto

template <>
struct qm_base::ErrorCases<qm_deident::primora_crypto::SealErrorKind> {
  using K = qm_deident::primora_crypto::SealErrorKind;
  static constexpr qm_base::ErrorCase<K> table[] = {
      {K::Malformed, "malformed", "primora sealed packet is malformed"},
      {K::DidNotOpen, "did_not_open", "primora sealed packet did not open"},
      {K::NeedsMoreEntropy, "needs_more_entropy", "primora seal needs more entropy"},
  };
};

template <>
struct qm_base::ErrorCases<qm_deident::primora_crypto::ArchiveErrorKind> {
  using K = qm_deident::primora_crypto::ArchiveErrorKind;
  static constexpr qm_base::ErrorCase<K> table[] = {
      {K::Malformed, "malformed", "primora archive packet is malformed"},
      {K::WrongBinding, "wrong_binding", "primora archive packet belongs to another run or source"},
      {K::DidNotOpen, "did_not_open", "primora archive packet did not open"},
      {K::HashMismatch, "hash_mismatch", "primora archive does not match its SHA-256"},
      {K::LengthMismatch, "length_mismatch", "primora archive does not have its stated length"},
      {K::NeedsMoreEntropy, "needs_more_entropy", "primora archive key pair needs more entropy"},
  };
};

namespace qm_deident::primora_crypto {

struct SealError : qm_base::Error<SealErrorKind> {
  using Error::Error;
};

struct ArchiveError : qm_base::Error<ArchiveErrorKind> {
  using Error::Error;
};

// Seals `plaintext` to `recipient_public_key` under `label` and
// `associated_data` (any length, empty included), with a one-time key and a
// nonce drawn from `env`. Returns the packet, or NeedsMoreEntropy (the draw
// failed), or Malformed (the key is not 32 bytes, or is a low-order point that
// would give an all-zero shared secret).
[[nodiscard]] qm_base::Result<SealedPacket, SealError> seal(
    std::span<const std::uint8_t> recipient_public_key, std::span<const std::uint8_t> plaintext,
    std::span<const std::uint8_t> label, std::span<const std::uint8_t> associated_data,
    const qm_base::Env& env = qm_base::Env::system());

// Opens `packet` with `recipient_private_key`. Returns the plaintext, or
// Malformed (a key, nonce or field of the wrong length or that does not
// decode), or DidNotOpen (wrong key, label or associated data, an altered
// packet, or a one-time key that gives an all-zero shared secret).
[[nodiscard]] qm_base::Result<qm_base::SecretBytes, SealError> open(
    std::span<const std::uint8_t> recipient_private_key, const SealedPacket& packet,
    std::span<const std::uint8_t> label, std::span<const std::uint8_t> associated_data);

// A fresh archive recipient key pair drawn from `env`, or NeedsMoreEntropy.
[[nodiscard]] qm_base::Result<ArchiveKeypair, ArchiveError> archive_keypair(
    const qm_base::Env& env = qm_base::Env::system());

// The associated data binding an archive to its run and source: the run id,
// "|", the source id, nothing escaped.
std::vector<std::uint8_t> archive_aad(std::string_view run_id, std::string_view source_id);

// Reads `packet_json` as an ArchivePacket and opens it with the standard
// Base64 private key `private_key_b64`, checking that it belongs to the
// expected run and source. Returns the archive bytes, or Malformed (does not
// read, version not 1, key not 32 bytes, sealed packet malformed),
// WrongBinding (run or source differ, tested before any key work), DidNotOpen,
// LengthMismatch (tested before the hash) or HashMismatch.
[[nodiscard]] qm_base::Result<qm_base::SecretBytes, ArchiveError> open_archive(
    std::string_view packet_json, std::string_view private_key_b64,
    std::string_view expected_run_id, std::string_view expected_source_id);

// The 53-byte label of a run's date map: the date-map prefix followed by the
// 32-byte `map_salt`. Malformed when the salt is not 32 bytes.
[[nodiscard]] qm_base::Result<std::vector<std::uint8_t>, SealError> date_map_info(
    std::span<const std::uint8_t> map_salt);

// Two lower-case hex digits per byte; empty bytes give the empty text.
std::string hex(std::span<const std::uint8_t> bytes);

}  // namespace qm_deident::primora_crypto
