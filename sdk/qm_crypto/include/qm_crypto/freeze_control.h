// Freeze control of Shard 2.
//
// Shard 2 of the VMK can only be unsealed with a secret the vault service
// releases; the holder of the twelve-word recovery phrase can freeze that
// release and lift the freeze. From the phrase the core derives, beside the
// Individual DID key, a second Ed25519 key: the freeze-control key. This
// module derives it, signs with it (alone or together with the Individual
// key, from one phrase-seed derivation), and builds the three texts sent to
// the vault service: the registration of the freeze-control key, its
// succession to a new Individual DID, and the request to unfreeze Shard 2.
//
// Seeds and secret keys are wiped after every call; nothing is stored. Pure
// functions of their inputs and the backend; any thread.
#pragma once

#include <string>
#include <string_view>

#include "qm_crypto/bytes.h"
#include "qm_crypto/identity.h"

namespace qm_crypto {

class VaultCryptoBackend;

namespace freeze_control {

// A signature by the Individual key derived from the phrase.
struct IndividualSignature {
  std::string individual_did;
  Ed25519PublicKey individual_public_key{};
  Ed25519Signature signature{};
};

// Signatures by the Individual key and the freeze-control key over one message.
struct DualSignature {
  std::string individual_did;
  Ed25519PublicKey individual_public_key{};
  Ed25519Signature individual_signature{};
  Ed25519Signature freeze_control_signature{};
};

// The freeze-control public key of the phrase. Errors: Recovery "freeze-control
// phrase must be 12 words, got N" (before any Argon2id work), then those of
// derive_mnemonic_seed.
DidResult<Ed25519PublicKey> freeze_control_public_key(const VaultCryptoBackend& backend,
                                                      std::string_view phrase);

// The freeze-control key's signature of the message. Errors as above.
DidResult<Ed25519Signature> freeze_control_sign(const VaultCryptoBackend& backend,
                                                std::string_view phrase, ByteView message);

// The Individual key's signature of the message, with its DID and key. Errors as above.
DidResult<IndividualSignature> individual_did_sign(const VaultCryptoBackend& backend,
                                                   std::string_view phrase, ByteView message);

// Both signatures from a single phrase-seed derivation. Errors as above.
DidResult<DualSignature> individual_and_freeze_control_sign(const VaultCryptoBackend& backend,
                                                            std::string_view phrase,
                                                            ByteView message);

// "freeze_control_register:individual_ref=<ref>|individual_did=<did>|freeze_control_pubkey=<key>".
std::string freeze_control_register_payload(std::string_view individual_ref,
                                            std::string_view individual_did,
                                            std::string_view freeze_control_pubkey);
// "freeze_control_succession:individual_ref=<ref>|successor_did=<did>|successor_freeze_control_pubkey=<key>".
std::string freeze_control_succession_payload(std::string_view individual_ref,
                                              std::string_view successor_did,
                                              std::string_view successor_freeze_control_pubkey);
// {"action":"shard2_unfreeze","individual_did":"<did>","issued_at":"<time>"}, the values
// JSON-escaped.
std::string shard2_unfreeze_payload(std::string_view individual_did, std::string_view issued_at);

}  // namespace freeze_control
}  // namespace qm_crypto
