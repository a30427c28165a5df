// Held (parked) Primora records: an import package, an archive part or a
// bundle part sealed so that it opens only with the claim code printed on the
// person's claim ticket together with a 32-byte share the service releases
// separately.
//
// An envelope holds an AES-256-GCM ciphertext under a random data key, and
// one wrap of that key under the key-encryption key: HKDF-SHA256 (info
// "zp-parked-kek-v1") of the Argon2id stretch of the normalised claim code
// followed by the share. The Argon2 cost travels in the envelope and is
// checked against fixed ceilings before any work, so an envelope from outside
// cannot ask for more than 256 MiB, 10 passes or 4 lanes.
//
// Packing always draws its data key, share, nonces and salt fresh from the
// environment's secure random source: no caller can pass key or nonce bytes
// and so none can reuse them. A failed draw is NeedsMoreEntropy.
//
// Claim codes, stretch output, keys and every buffer that held decrypted or
// decompressed bytes live in wiping containers and are wiped on every path.
//
// Thread safety: pure functions (apart from the random draw); callable from any
// thread at once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "qm_base/env.h"
#include "qm_base/error.h"
#include "qm_base/result.h"
#include "qm_base/secret.h"
#include "qm_deident/primora_records.h"

namespace qm_deident::primora_crypto {

// The largest decompressed (or plain) import package.
inline constexpr std::size_t kMaxParkedPackageBytes = 268435456;
// The largest bundle part, and the most parts a bundle has.
inline constexpr std::size_t kMaxBundlePartBytes = 14680064;
inline constexpr std::size_t kMaxBundleParts = 8;
// Ceilings of the Argon2 cost an envelope may ask for.
inline constexpr std::uint32_t kMaxKdfMemoryKib = 262144;
inline constexpr std::uint32_t kMaxKdfPasses = 10;
inline constexpr std::uint32_t kMaxKdfLanes = 4;
// The bytes of random material one packing uses.
inline constexpr std::size_t kMinPackEntropy = 104;
// The longest envelope text read: room for a ciphertext of the largest
// package (even a gzip stream that did not compress) in Base64, and its wrap.
inline constexpr std::size_t kMaxEnvelopeTextBytes =
    (kMaxParkedPackageBytes + kMaxParkedPackageBytes / 256 + 4096) / 3 * 4 + 4096;

inline constexpr std::string_view kWrapKind = "claim-code-share";
inline constexpr std::string_view kBundlePartFormat = "zp-primora-bundle-part-v1";
inline constexpr std::string_view kArchivePartFormat = "zp-primora-archive-part-v1";

enum class ParkedErrorKind : std::uint8_t {
  EnvelopeMalformed = 0,
  KeyParametersTooLarge = 1,
  ShareLength = 2,
  WrongClaimCodeOrShare = 3,
  NotImportPackage = 4,
  NeedsMoreEntropy = 5,
  NotArchivePart = 6,
  StaleKeyOrNonces = 7,
  PartKeyMismatch = 8,
  OverSizeLimit = 9,
  CompressionUnreadable = 10,
  NotBundlePart = 11,
  BundlePartMissing = 12,
  BundlePartsMismatch = 13,
};

}  // namespace qm_deident::primora_crypto

template <>
struct qm_base::ErrorCases<qm_deident::primora_crypto::ParkedErrorKind> {
  using K = qm_deident::primora_crypto::ParkedErrorKind;
  static constexpr qm_base::ErrorCase<K> table[] = {
      {K::EnvelopeMalformed, "envelope_malformed", "parked record envelope is malformed"},
      {K::KeyParametersTooLarge, "key_parameters_too_large",
       "parked record key parameters exceed the limit"},
      {K::ShareLength, "share_length", "parked record share must be 32 bytes"},
      {K::WrongClaimCodeOrShare, "wrong_claim_code_or_share",
       "parked record did not open: the claim code or share is wrong"},
      {K::NotImportPackage, "not_import_package", "parked record is not a Primora import package"},
      {K::NeedsMoreEntropy, "needs_more_entropy", "parked record packing needs more entropy"},
      {K::NotArchivePart, "not_archive_part", "parked record is not a Primora archive part"},
      {K::StaleKeyOrNonces, "stale_key_or_nonces",
       "archive part packing needs a fresh bundle key and fresh IVs"},
      {K::PartKeyMismatch, "part_key_mismatch",
       "archive part did not open with the claim's key: it was sealed under a different salt or "
       "share"},
      {K::OverSizeLimit, "over_size_limit", "parked package over the size limit"},
      {K::CompressionUnreadable, "compression_unreadable", "parked package compression unreadable"},
      {K::NotBundlePart, "not_bundle_part", "parked record is not a Primora bundle part"},
      {K::BundlePartMissing, "bundle_part_missing", "parked record bundle part missing"},
      {K::BundlePartsMismatch, "bundle_parts_mismatch",
       "parked record bundle parts do not match the record"},
  };
};

namespace qm_deident::primora_crypto {

struct ParkedError : qm_base::Error<ParkedErrorKind> {
  using Error::Error;
};

// The 32-byte key-encryption key of one claim.
using ParkedKek = qm_base::SecretArray<32>;

// One entry of a bundle's part index.
struct BundlePartRef {
  std::string sha256;
  std::uint64_t byte_length = 0;
  std::uint64_t index = 0;

  friend bool operator==(const BundlePartRef&, const BundlePartRef&) = default;
};

// The part index of a bundle that travels as separately packed parts.
struct BundleParts {
  std::string sha256;  // of the whole gzip-compressed bundle
  std::uint64_t byte_length = 0;
  std::vector<BundlePartRef> parts;

  friend bool operator==(const BundleParts&, const BundleParts&) = default;
};

// An opened import package: its members as compact JSON texts (keys in byte
// order). The member texts hold health data and are wiped when the record
// dies.
struct ParkedImport {
  std::string bundle;  // empty for version 4
  std::optional<BundleParts> bundle_parts;
  std::optional<std::string> date_map;
  std::optional<std::string> documents;
  std::optional<std::string> archive;
  std::string release_digest;  // hex SHA-256 of the decrypted bytes, before inflation

  ParkedImport() = default;
  ~ParkedImport();
  ParkedImport(ParkedImport&&) noexcept = default;
  ParkedImport& operator=(ParkedImport&&) noexcept = default;
  ParkedImport(const ParkedImport&) = delete;
  ParkedImport& operator=(const ParkedImport&) = delete;
};

// An opened bundle part.
struct OpenedBundlePart {
  std::uint32_t index = 0;
  std::string sha256;
  qm_base::SecretBytes bytes;
};

// A packed import package: the envelope, the release proof of the payload and
// the share to release separately.
struct ParkedPack {
  std::string envelope;
  std::string release_proof;
  qm_base::SecretBytes share;
};

// The claim code's key material: each character's full upper case, keeping
// only the ASCII letters A-Z and digits 0-9 in their order ("ß" gives "SS",
// "ı" gives "I", accented letters and other digits are dropped). May be empty.
qm_base::SecretBytes normalise_claim_code(std::string_view claim_code);

// The key-encryption key of the envelope's claim. Codes 0 (envelope), 1 (cost
// above the ceilings), 2 (share not 32 bytes; tested after the Argon2 work).
[[nodiscard]] qm_base::Result<ParkedKek, ParkedError> derive_parked_kek(
    std::string_view envelope_json, std::string_view claim_code,
    std::span<const std::uint8_t> share);

// Opens a whole held record. Codes 0, 1, 2, 3 (wrong claim code or share),
// 4 (not an import package), 9 (over 256 MiB, plain or inflated), 10 (gzip
// unreadable).
[[nodiscard]] qm_base::Result<ParkedImport, ParkedError> open_parked(
    std::string_view envelope_json, std::string_view claim_code,
    std::span<const std::uint8_t> share);

// Opens an archive part and returns its text unchanged. Codes 0, 1, 2, 3, 6.
[[nodiscard]] qm_base::Result<std::string, ParkedError> open_parked_part(
    std::string_view envelope_json, std::string_view claim_code,
    std::span<const std::uint8_t> share);

// As open_parked_part with a key derived once; a key that does not unwrap is
// code 8 (the part was sealed under another salt or share). Codes 0, 6, 8.
[[nodiscard]] qm_base::Result<std::string, ParkedError> open_parked_part_with_kek(
    std::string_view envelope_json, const ParkedKek& kek);

// Opens a bundle part with a key derived once and checks its index, length and
// digest. Codes 0, 8, 11.
[[nodiscard]] qm_base::Result<OpenedBundlePart, ParkedError> open_parked_bundle_part_with_kek(
    std::string_view envelope_json, const ParkedKek& kek);

// Packs `payload` (plain or gzipped JSON) under `claim_code` with fresh key
// material from `env`. Codes 0, 1 (cost), 5 (the draw failed).
[[nodiscard]] qm_base::Result<ParkedPack, ParkedError> pack_parked(
    std::span<const std::uint8_t> payload, std::string_view claim_code, const Kdf& kdf,
    const qm_base::Env& env = qm_base::Env::system());

// Packs an archive part text. Codes 0, 1, 5, 6 (not an archive part), 7.
[[nodiscard]] qm_base::Result<std::string, ParkedError> pack_parked_part(
    std::string_view part_text, std::string_view claim_code, const Kdf& kdf,
    const qm_base::Env& env = qm_base::Env::system());

// Packs one bundle part (1 to 14 MiB of bytes, index 0 to 7). Codes 0, 1, 5,
// 7, 11.
[[nodiscard]] qm_base::Result<std::string, ParkedError> pack_parked_bundle_part(
    std::span<const std::uint8_t> bytes, std::uint32_t index, std::string_view claim_code,
    const Kdf& kdf, const qm_base::Env& env = qm_base::Env::system());

// (digest, proof): the hex SHA-256 of `bytes`, and the hex SHA-256 of that
// digest's 64 characters.
std::pair<std::string, std::string> release_proof(std::span<const std::uint8_t> bytes);

// The first 16 hex digits of SHA-256(first "|" second) in four groups of four
// joined by spaces.
std::string pairing_fingerprint(std::string_view first, std::string_view second);

}  // namespace qm_deident::primora_crypto
