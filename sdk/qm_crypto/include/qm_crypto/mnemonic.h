// The recovery phrase and its seed.
//
// Memory12, the current form: 12 BIP39 English words encoding 128 random
// bits. Its canonical text (words lower-cased, single spaces) is stretched
// with Argon2id (salt "zp-mnemonic-seed-v1", the backend's fixed production
// parameters) into the 32-byte phrase seed, from which the Individual key,
// shard 3, the escrow key and others are derived under their own labels.
// The legacy form: 24 words that encode the 32-byte Individual seed directly.
//
// Stateless; every operation may run on any thread. Argon2id is the only
// costly step (64 MiB and three passes per derivation with the production
// backend).
#pragma once

#include <qm_base/env.h>

#include <string>
#include <string_view>
#include <vector>

#include "qm_crypto/identity.h"
#include "qm_crypto/secret_bytes.h"

namespace qm_crypto {

class VaultCryptoBackend;

// The words of the text (split at runs of Unicode White_Space), each with
// full Unicode lower-casing, joined by single spaces; "" for no words. The
// result is secret: wipe it when done.
std::string canonicalize_mnemonic(std::string_view text);

// Checks that the text canonicalises to a Memory12 phrase: 12 words of the
// English list with a matching checksum. Returns Recovery "Invalid mnemonic:
// ..." otherwise. Every derivation of a key from a phrase makes this check,
// so that a blank or mistyped phrase never yields a guessable key.
DidResult<void> check_memory12_phrase(std::string_view text);

// The 32-byte phrase seed: Argon2id of the canonical text under
// "zp-mnemonic-seed-v1". Errors: Recovery for a phrase that is not 12 valid
// words; KdfFailed carrying the backend's diagnostic when Argon2id fails;
// KdfFailed "Argon2id produced N bytes; canonical K_seed requires exactly 32".
DidResult<SecretBytes> derive_mnemonic_seed(const VaultCryptoBackend& backend,
                                            std::string_view phrase);

// A new 12-word phrase (128 fresh random bits from the environment; a failing
// source is a ProgrammingError), lower case, single spaces.
DidResult<std::string> generate_fresh_memory12(const qm_base::Env& env = qm_base::Env::system());

// The 24-word phrase encoding 32 bytes of entropy (the Individual seed).
// Other BIP39 lengths (16 to 28 bytes, a multiple of 4) give the shorter
// phrase; any other length gives Recovery "Mnemonic generation failed: ...".
DidResult<std::string> generate_recovery_mnemonic(ByteView entropy);

// True when `word` is one of the 2048 words of the BIP39 English list
// (exact, case-sensitive).
bool is_bip39_english_word(std::string_view word);

// True when the words, joined by single spaces as given (no lower-casing),
// form a valid BIP39 English phrase of 12, 15, 18, 21 or 24 words.
bool verify_recovery_mnemonic(const std::vector<std::string>& words);

// The 32 bytes a 24-word phrase encodes. Recovery "Invalid mnemonic: ..." when
// the words do not parse; Recovery "Expected 32 bytes entropy, got N" for a
// valid shorter phrase.
[[nodiscard]] DidResult<SecretBytes> recover_key_from_mnemonic(
    const std::vector<std::string>& words);

}  // namespace qm_crypto
