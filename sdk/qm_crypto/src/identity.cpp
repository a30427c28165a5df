// DIDs, their documents and key pairs, the DID signature check and the
// weak-key test.
#include "qm_crypto/identity.h"

#include <fmt/format.h>
#include <qm_base/encoding.h>

#include "internal.h"
#include "qm_crypto/crypto.h"
#include "qm_crypto/vault_crypto.h"

namespace qm_crypto {
namespace {

constexpr std::string_view kDidContext = "https://www.w3.org/ns/did/v1";
constexpr std::string_view kVerificationMethodType = "Ed25519VerificationKey2020";
constexpr std::string_view kRootKeyFragment = "#root-key";
constexpr std::size_t kDidDigestPrefix = 20;

DidKeyPair generate(DidSubjectClass subject_class, const qm_base::Env& env) {
  const std::string created_at = current_time_text(env);
  SecretBytes seed(detail::kEd25519SeedSize);
  detail::os_random(env, seed.span());
  return DidKeyPair::from_signing_key(seed.span(), subject_class, created_at);
}

}  // namespace

std::string_view to_text(DidSubjectClass subject_class) {
  switch (subject_class) {
    case DidSubjectClass::Individual:
      return "individual";
    case DidSubjectClass::Device:
      return "device";
    case DidSubjectClass::Vyr:
      return "vyr";
  }
  return "individual";
}

std::string_view diagnostic_name(DidSubjectClass subject_class) {
  switch (subject_class) {
    case DidSubjectClass::Individual:
      return "Individual";
    case DidSubjectClass::Device:
      return "Device";
    case DidSubjectClass::Vyr:
      return "Vyr";
  }
  return "Individual";
}

std::optional<DidSubjectClass> subject_class_from_text(std::string_view text) {
  if (text == "individual") return DidSubjectClass::Individual;
  if (text == "device") return DidSubjectClass::Device;
  if (text == "vyr") return DidSubjectClass::Vyr;
  return std::nullopt;
}

std::string_view to_text(DeviceRole role) {
  return role == DeviceRole::Reader ? "reader" : "writer";
}

std::optional<DeviceRole> device_role_from_text(std::string_view text) {
  if (text == "reader") return DeviceRole::Reader;
  if (text == "writer") return DeviceRole::Writer;
  return std::nullopt;
}

DidError DidError::wrong_subject_class(DidSubjectClass expected, DidSubjectClass actual) {
  DidError error(Kind::WrongSubjectClass,
                 fmt::format("expected {}, got {}", to_text(expected), to_text(actual)));
  error.expected = expected;
  error.actual = actual;
  return error;
}

DidError DidError::from(const VaultCryptoError& error) {
  // The case as the sealing layer names it, with its detail: diagnostics only.
  static constexpr std::string_view kCaseNames[] = {
      "EncryptionFailed", "DecryptionFailed", "KdfFailed", "InvalidInput", "UnsupportedAeadScheme"};
  const auto index = static_cast<std::size_t>(error.kind);
  const std::string_view name = index < std::size(kCaseNames) ? kCaseNames[index] : "InvalidInput";
  return kdf_failed(fmt::format("{}(\"{}\")", name, error.detail));
}

std::string did_text_from_public_key(ByteView public_key) {
  const auto digest = hash_sha256_bytes(public_key);
  return std::string(kDidPrefix) +
         qm_base::base58_encode(ByteView(digest.data(), kDidDigestPrefix));
}

DecentralizedId DecentralizedId::from_public_key(const Ed25519PublicKey& public_key,
                                                 DidSubjectClass subject_class,
                                                 std::string created_at) {
  return DecentralizedId{did_text_from_public_key(public_key), subject_class, public_key,
                         std::move(created_at)};
}

std::string_view DecentralizedId::method_specific_id() const {
  std::string_view text = id;
  if (text.starts_with(kDidPrefix)) text.remove_prefix(kDidPrefix.size());
  return text;
}

DidVerificationMethod DecentralizedId::verification_method() const {
  Bytes multicodec = {0xED, 0x01};
  multicodec.insert(multicodec.end(), public_key.begin(), public_key.end());
  // Appended rather than `"z" + text`, on which GCC 12 gives a false
  // -Wrestrict in optimised builds.
  const std::string encoded = qm_base::base58_encode(multicodec);
  std::string multibase;
  multibase.reserve(1 + encoded.size());
  multibase.append("z").append(encoded);
  return DidVerificationMethod{id + std::string(kRootKeyFragment),
                               std::string(kVerificationMethodType), id, std::move(multibase)};
}

DidResolutionRecord DecentralizedId::to_resolution_record() const {
  DidResolutionRecord record;
  record.context = std::string(kDidContext);
  record.id = id;
  record.controller = id;
  record.verification_method.push_back(verification_method());
  record.authentication.push_back(record.verification_method.front().id);
  record.assertion_method.push_back(record.verification_method.front().id);
  record.created = created_at;
  record.updated = created_at;
  record.subject_class = subject_class;
  return record;
}

std::string DecentralizedId::debug_string() const {
  return fmt::format(
      "DecentralizedId {{ id: \"{}\", subject_class: {}, public_key: {}, created_at: \"{}\" }}", id,
      diagnostic_name(subject_class), qm_base::hex_encode(public_key), created_at);
}

Ed25519SigningKey Ed25519SigningKey::from_seed(ByteView seed) {
  Ed25519SigningKey key;
  key.public_key_ = detail::ed25519_public_key_from_seed(seed);
  key.seed_ = SecretBytes(seed);
  return key;
}

Ed25519Signature Ed25519SigningKey::sign(ByteView message) const {
  return detail::ed25519_sign(seed_.span(), message);
}

DidKeyPair DidKeyPair::generate_individual(const qm_base::Env& env) {
  return generate(DidSubjectClass::Individual, env);
}
DidKeyPair DidKeyPair::generate_device(const qm_base::Env& env) {
  return generate(DidSubjectClass::Device, env);
}
DidKeyPair DidKeyPair::generate_vyr(const qm_base::Env& env) {
  return generate(DidSubjectClass::Vyr, env);
}

DidKeyPair DidKeyPair::from_signing_key(ByteView seed, DidSubjectClass subject_class,
                                        std::string created_at) {
  Ed25519SigningKey key = Ed25519SigningKey::from_seed(seed);
  DecentralizedId did =
      DecentralizedId::from_public_key(key.public_key(), subject_class, std::move(created_at));
  return DidKeyPair(std::move(did), std::move(key));
}

std::string DidKeyPair::debug_string() const {
  return "DidKeyPair { did: " + did_.debug_string() + ", signing_key: \"[REDACTED]\" }";
}

DidResult<bool> verify_did_signature(const DecentralizedId& did, ByteView message,
                                     const Ed25519Signature& signature) {
  if (!detail::ed25519_is_curve_point(did.public_key)) {
    return qm_base::make_unexpected(
        DidError::invalid_public_key(std::string(detail::kCannotDecompressPoint)));
  }
  return detail::ed25519_verify_ordinary(signature, did.public_key, message);
}

bool is_weak_public_key(ByteView public_key) {
  return detail::ed25519_is_weak_public_key(public_key);
}

std::string current_time_text(const qm_base::Env& env) { return detail::now_time_text(env); }

}  // namespace qm_crypto
