// Decentralised identifiers (DIDs) and their Ed25519 key pairs: the Health ID
// (subject class individual), each device and the assistant (vyr).
//
// The DID text is "did:zephrane:" followed by the base58 (Bitcoin alphabet)
// text of the first 20 bytes of SHA-256 of the 32-byte public key; it depends
// on the key alone, never on the subject class. DidError is the error of the
// whole identity area (DIDs, device attestations, the recovery phrase).
//
// Everything here is a pure function of its inputs apart from the random
// source and the clock used when a key pair is generated. A DidKeyPair is
// immutable after construction and may be shared for signing across threads.
#pragma once

#include <qm_base/env.h>
#include <qm_base/result.h>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "qm_crypto/bytes.h"
#include "qm_crypto/secret_bytes.h"

namespace qm_crypto {

struct VaultCryptoError;
class VaultCryptoBackend;

using Ed25519PublicKey = std::array<std::uint8_t, 32>;
using Ed25519Signature = std::array<std::uint8_t, 64>;

// What a DID names. The numbers and text forms travel in signed strings and
// JSON: never renumber or rename.
enum class DidSubjectClass : std::uint8_t { Individual = 0, Device = 1, Vyr = 2 };
// "individual", "device", "vyr".
std::string_view to_text(DidSubjectClass subject_class);
// "Individual", "Device", "Vyr".
std::string_view diagnostic_name(DidSubjectClass subject_class);
// Exact (case-sensitive) text form; nullopt otherwise.
std::optional<DidSubjectClass> subject_class_from_text(std::string_view text);

// The role an endorsed device is given. Stored in attestations: never renumber.
enum class DeviceRole : std::uint8_t { Reader = 0, Writer = 1 };
// "reader", "writer".
std::string_view to_text(DeviceRole role);
std::optional<DeviceRole> device_role_from_text(std::string_view text);

enum class DidErrorKind : std::uint8_t {
  InvalidPublicKey,
  InvalidSignature,
  WrongSubjectClass,
  Recovery,
  KdfFailed
};

}  // namespace qm_crypto

template <>
struct qm_base::ErrorCases<qm_crypto::DidErrorKind> {
  using K = qm_crypto::DidErrorKind;
  static constexpr qm_base::ErrorCase<K> table[] = {
      {K::InvalidPublicKey, "invalid_public_key", "Invalid public key: {}"},
      {K::InvalidSignature, "invalid_signature", "Invalid signature: {}"},
      {K::WrongSubjectClass, "wrong_subject_class", "Wrong subject class: {}"},
      {K::Recovery, "recovery", "Recovery error: {}"},
      {K::KdfFailed, "kdf_failed", "KDF failed during DID derivation"},
  };
};

namespace qm_crypto {

// The error of the identity area; message() is the displayed text ("Invalid
// public key: ...", "Invalid signature: ...", "Wrong subject class: expected
// device, got individual", "Recovery error: ...", "KDF failed during DID
// derivation"; the detail of KdfFailed is not shown).
struct DidError : qm_base::Error<DidErrorKind> {
  using Error::Error;

  DidSubjectClass expected = DidSubjectClass::Individual;  // WrongSubjectClass only
  DidSubjectClass actual = DidSubjectClass::Individual;    // WrongSubjectClass only

  static DidError invalid_public_key(std::string text) {
    return DidError(Kind::InvalidPublicKey, std::move(text));
  }
  static DidError invalid_signature(std::string text) {
    return DidError(Kind::InvalidSignature, std::move(text));
  }
  static DidError wrong_subject_class(DidSubjectClass expected, DidSubjectClass actual);
  static DidError recovery(std::string text) { return DidError(Kind::Recovery, std::move(text)); }
  static DidError kdf_failed(std::string text) {
    return DidError(Kind::KdfFailed, std::move(text));
  }
  // A sealing-layer error becomes KdfFailed carrying its case and detail, for
  // example KdfFailed("memory cost is too small").
  static DidError from(const VaultCryptoError& error);

  friend bool operator==(const DidError& a, const DidError& b) {
    return static_cast<const Error&>(a) == static_cast<const Error&>(b) &&
           a.expected == b.expected && a.actual == b.actual;
  }
};

template <class T>
using DidResult = qm_base::Result<T, DidError>;

inline constexpr std::string_view kDidPrefix = "did:zephrane:";

struct DidVerificationMethod {
  std::string id;                    // DID text + "#root-key"
  std::string type;                  // "Ed25519VerificationKey2020"
  std::string controller;            // DID text
  std::string public_key_multibase;  // "z" + base58(0xED 0x01 || public key)
};

// The DID document of a DID, shaped like a W3C DID Core document. Never
// written as JSON by the system.
struct DidResolutionRecord {
  std::string context;  // "https://www.w3.org/ns/did/v1"
  std::string id;
  std::string controller;
  std::vector<DidVerificationMethod> verification_method;
  std::vector<std::string> authentication;
  std::vector<std::string> assertion_method;
  std::vector<std::string> service_endpoints;  // always empty
  std::vector<std::string> extensions_json;    // always empty (JSON texts)
  std::string created;
  std::string updated;
  DidSubjectClass subject_class = DidSubjectClass::Individual;
};

struct DecentralizedId {
  std::string id;
  DidSubjectClass subject_class = DidSubjectClass::Individual;
  Ed25519PublicKey public_key{};
  std::string created_at;  // RFC 3339 with "+00:00", or empty

  // Builds the DID of the key. Never fails; does not check that the bytes are a curve point.
  static DecentralizedId from_public_key(const Ed25519PublicKey& public_key,
                                         DidSubjectClass subject_class, std::string created_at);
  // The id without "did:zephrane:", or the whole id for another method.
  std::string_view method_specific_id() const;
  DidVerificationMethod verification_method() const;
  DidResolutionRecord to_resolution_record() const;
  // A DID displays as its id.
  const std::string& to_string() const { return id; }
  // The diagnostic text: every field, the key in hex.
  std::string debug_string() const;
  bool operator==(const DecentralizedId&) const = default;
};

// The DID text of a public key ("did:zephrane:" + base58 of 20 digest bytes).
std::string did_text_from_public_key(ByteView public_key);

// An Ed25519 signing key: the 32-byte RFC 8032 seed (wiped on release) with
// its public key. Move-only.
class Ed25519SigningKey {
 public:
  // REQUIRES: seed.size() == 32 (a ProgrammingError otherwise).
  static Ed25519SigningKey from_seed(ByteView seed);
  const Ed25519PublicKey& public_key() const { return public_key_; }
  // The deterministic RFC 8032 signature. Cannot fail.
  Ed25519Signature sign(ByteView message) const;
  // The secret seed, for the caller that stores the key. Handle with care.
  ByteView seed() const { return seed_.span(); }

 private:
  SecretBytes seed_;
  Ed25519PublicKey public_key_{};
};

// A DID with its signing key. Invariant: did.public_key is the signing key's
// public key and did.id derives from it. No text form ever shows key bytes.
class DidKeyPair {
 public:
  // A fresh key pair: the seed from the environment's random source (a failing
  // source is a ProgrammingError), created_at from its clock.
  static DidKeyPair generate_individual(const qm_base::Env& env = qm_base::Env::system());
  static DidKeyPair generate_device(const qm_base::Env& env = qm_base::Env::system());
  static DidKeyPair generate_vyr(const qm_base::Env& env = qm_base::Env::system());
  // The key pair of a 32-byte seed. REQUIRES: seed.size() == 32.
  static DidKeyPair from_signing_key(ByteView seed, DidSubjectClass subject_class,
                                     std::string created_at);
  // The Individual key pair of a 12-word recovery phrase: HKDF (salt
  // "zp-did-derive-v1", info "ed25519-seed") of the phrase seed. The same
  // phrase gives the same key on every device; only created_at differs.
  // Errors: those of derive_mnemonic_seed (mnemonic.h).
  static DidResult<DidKeyPair> derive_individual_from_mnemonic(
      const VaultCryptoBackend& backend, std::string_view phrase,
      const qm_base::Env& env = qm_base::Env::system());

  const DecentralizedId& did() const { return did_; }
  const Ed25519SigningKey& signing_key() const { return signing_key_; }
  const Ed25519PublicKey& public_key() const { return did_.public_key; }
  Ed25519Signature sign(ByteView message) const { return signing_key_.sign(message); }
  // "DidKeyPair { did: ..., signing_key: \"[REDACTED]\" }".
  std::string debug_string() const;

 private:
  DidKeyPair(DecentralizedId did, Ed25519SigningKey key)
      : did_(std::move(did)), signing_key_(std::move(key)) {}
  DecentralizedId did_;
  Ed25519SigningKey signing_key_;
};

// Ordinary Ed25519 verification under the DID's key. Returns true/false, or
// InvalidPublicKey when the key is not a curve point.
[[nodiscard]] DidResult<bool> verify_did_signature(const DecentralizedId& did, ByteView message,
                                                   const Ed25519Signature& signature);

// True for bytes that are not a curve point and for points of small order.
bool is_weak_public_key(ByteView public_key);

// The current UTC time in the identity records' time text form.
std::string current_time_text(const qm_base::Env& env = qm_base::Env::system());

}  // namespace qm_crypto
