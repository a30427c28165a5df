// The recovery phrase: canonical text, the Memory12 check, the Argon2id
// phrase seed, the Individual key derived from it, and the BIP39 generation
// and recovery operations.
#include "qm_crypto/mnemonic.h"

#include <fmt/format.h>
#include <qm_base/unicode.h>

#include "bip39.h"
#include "internal.h"
#include "qm_crypto/labels.h"
#include "qm_crypto/vault_crypto.h"

namespace qm_crypto {
namespace {

constexpr std::size_t kMemory12Words = 12;
constexpr std::size_t kMemory12EntropyBytes = 16;
constexpr std::size_t kSeedBytes = 32;

// Joins the words with single spaces, as the word-list checks take them.
std::string join_words(const std::vector<std::string>& words) {
  std::string out;
  for (std::size_t i = 0; i < words.size(); ++i) {
    if (i != 0) out.push_back(' ');
    out += words[i];
  }
  return out;
}

}  // namespace

std::string canonicalize_mnemonic(std::string_view text) {
  const std::vector<std::string_view> words = qm_base::split_white_space(text);
  std::string out;
  for (std::size_t i = 0; i < words.size(); ++i) {
    std::string lower = qm_base::to_lower(words[i]);
    if (i != 0) out.push_back(' ');
    out += lower;
    wipe(lower);
  }
  return out;
}

DidResult<void> check_memory12_phrase(std::string_view text) {
  std::string canonical = canonicalize_mnemonic(text);
  const std::size_t count = qm_base::split_white_space(canonical).size();
  if (count != kMemory12Words) {
    wipe(canonical);
    return qm_base::make_unexpected(DidError::recovery(
        fmt::format("Invalid mnemonic: a recovery phrase has 12 words, got {}", count)));
  }
  auto entropy = detail::bip39::decode(canonical);
  wipe(canonical);
  if (!entropy)
    return qm_base::make_unexpected(
        DidError::recovery("Invalid mnemonic: " + entropy.error().message()));
  return {};
}

DidResult<SecretBytes> derive_mnemonic_seed(const VaultCryptoBackend& backend,
                                            std::string_view phrase) {
  QM_TRY(check_memory12_phrase(phrase));
  std::string canonical = canonicalize_mnemonic(phrase);
  auto derived =
      backend.derive_key_argon2id(as_bytes(canonical), as_bytes(labels::kMnemonicSeedSalt));
  wipe(canonical);
  QM_TRY_ASSIGN(SecretBytes seed, std::move(derived), DidError::from);
  if (seed.size() != kSeedBytes) {
    return qm_base::make_unexpected(DidError::kdf_failed(fmt::format(
        "Argon2id produced {} bytes; canonical K_seed requires exactly 32", seed.size())));
  }
  return seed;
}

DidResult<DidKeyPair> DidKeyPair::derive_individual_from_mnemonic(const VaultCryptoBackend& backend,
                                                                  std::string_view phrase,
                                                                  const qm_base::Env& env) {
  QM_TRY_ASSIGN(auto seed, derive_mnemonic_seed(backend, phrase));
  SecretBytes ed_seed = hkdf_sha256_32(seed.span(), as_bytes(labels::kDidDeriveSalt),
                                       as_bytes(labels::kEd25519SeedInfo));
  return DidKeyPair::from_signing_key(ed_seed.span(), DidSubjectClass::Individual,
                                      current_time_text(env));
}

DidResult<std::string> generate_fresh_memory12(const qm_base::Env& env) {
  SecretBytes entropy(kMemory12EntropyBytes);
  detail::os_random(env, entropy.span());
  auto phrase = detail::bip39::encode(entropy.span());
  if (!phrase)
    return qm_base::make_unexpected(
        DidError::recovery("Memory12 generation failed: " + phrase.error().message()));
  return std::move(*phrase);
}

DidResult<std::string> generate_recovery_mnemonic(ByteView entropy) {
  auto phrase = detail::bip39::encode(entropy);
  if (!phrase)
    return qm_base::make_unexpected(
        DidError::recovery("Mnemonic generation failed: " + phrase.error().message()));
  return std::move(*phrase);
}

bool verify_recovery_mnemonic(const std::vector<std::string>& words) {
  std::string joined = join_words(words);
  const bool ok = detail::bip39::decode(joined).has_value();
  wipe(joined);
  return ok;
}

DidResult<SecretBytes> recover_key_from_mnemonic(const std::vector<std::string>& words) {
  std::string joined = join_words(words);
  auto entropy = detail::bip39::decode(joined);
  wipe(joined);
  if (!entropy)
    return qm_base::make_unexpected(
        DidError::recovery("Invalid mnemonic: " + entropy.error().message()));
  if (entropy->size() != kSeedBytes) {
    return qm_base::make_unexpected(
        DidError::recovery(fmt::format("Expected 32 bytes entropy, got {}", entropy->size())));
  }
  return std::move(*entropy);
}

bool is_bip39_english_word(std::string_view word) {
  return detail::bip39::word_index(word).has_value();
}

}  // namespace qm_crypto
