// The recovery kit: the person's 12 recovery words sealed under a passphrase
// into a small file kept outside the vault, and opened again after a loss.
//
// File layout (integers big-endian, S the salt length):
//   0      4   "ZPRK"
//   4      1   format version, 1
//   5      1   KDF identifier, 1 = Argon2id
//   6      4   Argon2id memory cost in KiB
//   10     4   Argon2id iterations
//   14     4   Argon2id parallelism
//   18     1   S (32 when written; 16 to 64 read)
//   19     S   salt
//   19+S   24  nonce
//   43+S   ..  XChaCha20-Poly1305 of a 512-byte plaintext, then the 16-byte tag
// Bytes 0 to 42+S are the clear header and the associated data, so no header
// byte can change without the kit failing to open. The plaintext is a 2-byte
// length L (at most 510), L bytes of the compact JSON payload
// {"v":1,"kit_id":..,"created_at":..,"key_epoch":..,"phrase_version":..,
// "words":[..]}, and zero bytes to 512. A sealed kit is 603 bytes.
//
// The key is Argon2id (version 0x13, 32 bytes, the header's salt and cost) of
// the passphrase after NFKC. The cost is checked against a fixed window before
// any derivation, so a crafted file cannot make the reader spend more than
// 512 MiB or 2097152 KiB x iterations.
//
// Every operation is a pure function of its arguments and fresh random bytes:
// no state, no database, callable from any thread at once. Nothing is logged.
// The derived key, the plaintext, the payload text and every copy of the
// passphrase and the words are wiped before release, on every path.
#pragma once

#include <qm_base/error.h>
#include <qm_base/result.h>

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "qm_vault/recovery_kit_passphrase.h"

namespace qm_vault::recovery_kit {

enum class RecoveryKitErrorKind : std::uint8_t {
  NotAKit,
  UnsupportedVersion,  // detail: the version, decimal
  UnsupportedKdf,      // detail: the KDF byte, decimal
  KdfParamsOutOfRange,
  Truncated,
  WrongPassphrase,
  InvalidPhrase,
  PassphraseRejected,
  KeyDerivation,
  Encryption,
};

}  // namespace qm_vault::recovery_kit

template <>
struct qm_base::ErrorCases<qm_vault::recovery_kit::RecoveryKitErrorKind> {
  using K = qm_vault::recovery_kit::RecoveryKitErrorKind;
  static constexpr qm_base::ErrorCase<K> table[] = {
      {K::NotAKit, "not_a_kit", "not a recovery kit file"},
      {K::UnsupportedVersion, "unsupported_version", "unsupported recovery kit version {}"},
      {K::UnsupportedKdf, "unsupported_kdf", "unsupported recovery kit KDF {}"},
      {K::KdfParamsOutOfRange, "kdf_params_out_of_range",
       "recovery kit KDF parameters out of range: {}"},
      {K::Truncated, "truncated", "recovery kit file is truncated or malformed"},
      {K::WrongPassphrase, "wrong_passphrase", "the passphrase is wrong or the file was modified"},
      {K::InvalidPhrase, "invalid_phrase", "recovery phrase is invalid: {}"},
      {K::PassphraseRejected, "passphrase_rejected", "passphrase rejected: {}"},
      {K::KeyDerivation, "key_derivation", "key derivation failed"},
      {K::Encryption, "encryption", "encryption failed"},
  };
};

namespace qm_vault::recovery_kit {

// A detail never holds a word, the passphrase or key material.
struct RecoveryKitError : qm_base::Error<RecoveryKitErrorKind> {
  using Error::Error;
};

template <class T>
using KitResult = qm_base::Result<T, RecoveryKitError>;

// The Argon2id cost of one kit.
struct KitKdfParams {
  std::uint32_t memory_kib = 262144;  // 256 MiB
  std::uint32_t iterations = 4;
  std::uint32_t parallelism = 1;

  // Success, or KdfParamsOutOfRange "below the minimum cost" (under 131072 KiB
  // or 3 iterations) / "above the maximum cost" (over 524288 KiB, over 8
  // iterations, memory x iterations over 2097152, or parallelism not 1 to 4).
  [[nodiscard]] KitResult<void> validate() const;

  friend bool operator==(const KitKdfParams&, const KitKdfParams&) = default;
};

// What the caller supplies besides the words when sealing.
struct KitMeta {
  std::int64_t created_at = 0;       // Unix seconds
  std::uint64_t key_epoch = 0;       // must not be 0
  std::uint32_t phrase_version = 0;  // must not be 0
};

// The opened kit. The words are wiped when the contents are destroyed.
struct KitContents {
  std::vector<std::string> words;  // the 12 normalised words
  std::int64_t created_at = 0;
  std::string kit_id;  // 32 lower-case hex digits
  std::uint64_t key_epoch = 0;
  std::uint32_t phrase_version = 0;

  KitContents() = default;
  KitContents(const KitContents&) = delete;
  KitContents& operator=(const KitContents&) = delete;
  KitContents(KitContents&&) noexcept = default;
  KitContents& operator=(KitContents&& other) noexcept;
  ~KitContents();

  // A diagnostic text naming every field; the words appear only as
  // "<12 words redacted>".
  [[nodiscard]] std::string debug_text() const;
};

// The parsed clear header.
struct KitHeader {
  std::uint8_t version = 0;
  KitKdfParams params;
  std::vector<std::uint8_t> salt;   // 16 to 64 bytes
  std::vector<std::uint8_t> nonce;  // 24 bytes
  std::size_t header_len = 0;       // 43 + salt length
};

// Returns the header of `bytes`, or NotAKit (under 4 bytes, wrong magic),
// Truncated (18 bytes or fewer), UnsupportedVersion, UnsupportedKdf,
// KdfParamsOutOfRange, Truncated (salt length outside 16 to 64, or fewer than
// S + 60 bytes), checked in that order.
[[nodiscard]] KitResult<KitHeader> parse_header(std::span<const std::uint8_t> bytes);

// Returns the kit bytes sealing `words` (texts split at white space and
// lower-cased: 12 words of letters a to z) under `passphrase`. Errors:
// KdfParamsOutOfRange; Encryption for a zero key epoch or phrase version, an
// oversized payload, an encryption failure or a failing random source;
// InvalidPhrase; PassphraseRejected with the rating's reason; KeyDerivation.
[[nodiscard]] KitResult<std::vector<std::uint8_t>> seal_with_params(
    std::span<const std::string> words, std::string_view passphrase, const KitMeta& meta,
    const KitKdfParams& params);

// seal_with_params with the default cost (256 MiB, 4 iterations, 1 lane).
[[nodiscard]] KitResult<std::vector<std::uint8_t>> seal(std::span<const std::string> words,
                                                        std::string_view passphrase,
                                                        const KitMeta& meta);

// Returns the contents of the kit, or the header errors of parse_header,
// KeyDerivation, WrongPassphrase (any authentication failure: wrong passphrase
// or altered bytes), Truncated (a plaintext without the exact layout, a payload
// that does not read, a zero key epoch or phrase version), UnsupportedVersion
// (payload version not 1), InvalidPhrase.
[[nodiscard]] KitResult<KitContents> open(std::span<const std::uint8_t> bytes,
                                          std::string_view passphrase);

// Returns a passphrase of `groups` (clamped to 4 to 8) groups of four
// characters of kPassphraseAlphabet joined by "-", drawn again until the
// rating accepts it; Encryption when the random source fails. The result is
// secret: the caller wipes it.
[[nodiscard]] KitResult<std::string> generate_passphrase(std::uint8_t groups);

}  // namespace qm_vault::recovery_kit
