// Freeze control: the freeze-control key derived from the recovery phrase,
// its signatures, and the registration, succession and unfreeze texts.
#include "qm_crypto/freeze_control.h"

#include <fmt/format.h>
#include <qm_base/json.h>
#include <qm_base/unicode.h>

#include "qm_crypto/labels.h"
#include "qm_crypto/mnemonic.h"
#include "qm_crypto/vault_crypto.h"

namespace qm_crypto::freeze_control {
namespace {

using qm_base::make_unexpected;

constexpr std::size_t kPhraseWords = 12;
constexpr std::string_view kFreezeSalt = "zp-freeze-control-v1";
constexpr std::string_view kFreezeInfo = "shard2-freeze-control";

// The word count that spares a phrase of the wrong length the Argon2id work.
DidResult<void> check_word_count(std::string_view phrase) {
  const std::size_t words = qm_base::split_white_space(phrase).size();
  if (words != kPhraseWords) {
    return make_unexpected(DidError::recovery(
        fmt::format("freeze-control phrase must be {} words, got {}", kPhraseWords, words)));
  }
  return {};
}

DidResult<SecretBytes> phrase_seed(const VaultCryptoBackend& backend, std::string_view phrase) {
  QM_TRY(check_word_count(phrase));
  return derive_mnemonic_seed(backend, phrase);
}

Ed25519SigningKey freeze_key(const SecretBytes& seed) {
  const SecretBytes key_seed =
      hkdf_sha256_32(seed.span(), as_bytes(kFreezeSalt), as_bytes(kFreezeInfo));
  return Ed25519SigningKey::from_seed(key_seed.span());
}

DidKeyPair individual_key(const SecretBytes& seed) {
  const SecretBytes key_seed = hkdf_sha256_32(seed.span(), as_bytes(labels::kDidDeriveSalt),
                                              as_bytes(labels::kEd25519SeedInfo));
  return DidKeyPair::from_signing_key(key_seed.span(), DidSubjectClass::Individual, std::string());
}

}  // namespace

DidResult<Ed25519PublicKey> freeze_control_public_key(const VaultCryptoBackend& backend,
                                                      std::string_view phrase) {
  QM_TRY_ASSIGN(auto seed, phrase_seed(backend, phrase));
  return freeze_key(seed).public_key();
}

DidResult<Ed25519Signature> freeze_control_sign(const VaultCryptoBackend& backend,
                                                std::string_view phrase, ByteView message) {
  QM_TRY_ASSIGN(auto seed, phrase_seed(backend, phrase));
  return freeze_key(seed).sign(message);
}

DidResult<IndividualSignature> individual_did_sign(const VaultCryptoBackend& backend,
                                                   std::string_view phrase, ByteView message) {
  QM_TRY(check_word_count(phrase));
  QM_TRY_ASSIGN(auto key_pair, DidKeyPair::derive_individual_from_mnemonic(backend, phrase));
  return IndividualSignature{key_pair.did().id, key_pair.public_key(), key_pair.sign(message)};
}

DidResult<DualSignature> individual_and_freeze_control_sign(const VaultCryptoBackend& backend,
                                                            std::string_view phrase,
                                                            ByteView message) {
  QM_TRY_ASSIGN(auto seed, phrase_seed(backend, phrase));
  const DidKeyPair individual = individual_key(seed);
  const Ed25519SigningKey freeze = freeze_key(seed);
  return DualSignature{individual.did().id, individual.public_key(), individual.sign(message),
                       freeze.sign(message)};
}

std::string freeze_control_register_payload(std::string_view individual_ref,
                                            std::string_view individual_did,
                                            std::string_view freeze_control_pubkey) {
  std::string out = "freeze_control_register:individual_ref=";
  out.append(individual_ref).append("|individual_did=").append(individual_did);
  out.append("|freeze_control_pubkey=").append(freeze_control_pubkey);
  return out;
}

std::string freeze_control_succession_payload(std::string_view individual_ref,
                                              std::string_view successor_did,
                                              std::string_view successor_freeze_control_pubkey) {
  std::string out = "freeze_control_succession:individual_ref=";
  out.append(individual_ref).append("|successor_did=").append(successor_did);
  out.append("|successor_freeze_control_pubkey=").append(successor_freeze_control_pubkey);
  return out;
}

std::string shard2_unfreeze_payload(std::string_view individual_did, std::string_view issued_at) {
  std::string out = R"({"action":"shard2_unfreeze","individual_did":)";
  qm_base::write_json_string(out, individual_did);
  out += R"(,"issued_at":)";
  qm_base::write_json_string(out, issued_at);
  out += '}';
  return out;
}

}  // namespace qm_crypto::freeze_control
