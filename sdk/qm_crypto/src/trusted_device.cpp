// Trusted-device transfer: X25519 key pairs, the signed QR and
// authentication statements, and sealing a shard for another device.
#include "qm_crypto/trusted_device.h"

#include <qm_base/encoding.h>

#include "x25519.h"

namespace qm_crypto {
namespace {

using qm_base::make_unexpected;

constexpr std::string_view kTransferInfo = "trusted-device-shard";
constexpr std::string_view kTransferAadPrefix = "trusted-device-shard:v";

VaultCryptoError invalid_input(std::string detail) {
  return VaultCryptoError{VaultCryptoError::Kind::InvalidInput, std::move(detail)};
}

std::string statement_message(std::string_view prefix, const TrustedDeviceStatement& s) {
  std::string out(prefix);
  out.append(s.did).append(":").append(s.data).append(":").append(std::to_string(s.value));
  out.append(":").append(s.timestamp);
  return out;
}

DidResult<TrustedDeviceStatement> sign_statement(std::string_view prefix,
                                                 const DidKeyPair& individual,
                                                 std::string_view data, std::uint32_t value,
                                                 const qm_base::Env& env) {
  if (individual.did().subject_class != DidSubjectClass::Individual) {
    return make_unexpected(
        DidError::wrong_subject_class(DidSubjectClass::Individual, individual.did().subject_class));
  }
  TrustedDeviceStatement statement;
  statement.did = individual.did().id;
  statement.data = std::string(data);
  statement.value = value;
  statement.timestamp = current_time_text(env);
  statement.signature_hex =
      qm_base::hex_encode(individual.sign(as_bytes(statement_message(prefix, statement))));
  return statement;
}

// Decodes a peer's X25519 public key given as hex.
VaultCryptoResult<std::array<std::uint8_t, 32>> decode_peer_key(std::string_view hex,
                                                                std::string_view who) {
  const auto bytes = qm_base::hex_decode(hex);
  if (!bytes) return make_unexpected(invalid_input("bad " + std::string(who) + " pubkey hex"));
  if (bytes->size() != 32)
    return make_unexpected(invalid_input(std::string(who) + " pubkey must be 32 bytes"));
  std::array<std::uint8_t, 32> key{};
  std::copy(bytes->begin(), bytes->end(), key.begin());
  return key;
}

VaultCryptoResult<SecretBytes> transfer_key(const X25519KeyPair& own,
                                            const std::array<std::uint8_t, 32>& peer,
                                            std::string_view who) {
  qm_base::SecretArray<32> shared;
  if (!detail::x25519_shared_secret(own.secret.span(), peer, shared.span())) {
    return make_unexpected(invalid_input(std::string(who) + " pubkey is a low-order point"));
  }
  return derive_subkey(shared.span(), as_bytes(kTransferInfo));
}

std::string transfer_aad(std::uint32_t version) {
  return std::string(kTransferAadPrefix) + std::to_string(version);
}

}  // namespace

X25519KeyPair X25519KeyPair::generate(const qm_base::Env& env) {
  X25519KeyPair pair;
  pair.secret = detail::x25519_generate_secret(env);
  pair.public_key = detail::x25519_public_key(pair.secret);
  return pair;
}

std::string X25519KeyPair::public_key_hex() const { return qm_base::hex_encode(public_key); }

VaultCryptoResult<SecretBytes> X25519KeyPair::derive_shared_key(
    const std::array<std::uint8_t, 32>& remote_public_key) const {
  return transfer_key(*this, remote_public_key, "remote");
}

namespace trusted_device {

std::string qr_payload_message(const TrustedDeviceQRPayload& payload) {
  return statement_message("trusted-device-qr:", payload);
}

std::string auth_message(const TrustedDeviceAuth& auth) {
  return statement_message("trusted-device-auth:", auth);
}

DidResult<TrustedDeviceQRPayload> generate_qr_payload(const DidKeyPair& individual,
                                                      std::string_view data, std::uint32_t value,
                                                      const qm_base::Env& env) {
  return sign_statement("trusted-device-qr:", individual, data, value, env);
}

DidResult<TrustedDeviceAuth> create_trusted_device_auth(const DidKeyPair& individual,
                                                        std::string_view data, std::uint32_t value,
                                                        const qm_base::Env& env) {
  return sign_statement("trusted-device-auth:", individual, data, value, env);
}

VaultCryptoResult<EncryptedShardTransfer> encrypt_shard_for_transfer(
    const VaultCryptoBackend& backend, ByteView shard, const X25519KeyPair& own,
    std::string_view remote_public_key_hex, std::uint32_t version) {
  QM_TRY_ASSIGN(auto remote, decode_peer_key(remote_public_key_hex, "remote"));
  QM_TRY_ASSIGN(auto key, transfer_key(own, remote, "remote"));
  Bytes nonce = backend.generate_random(kNonceSize);
  if (nonce.size() != kNonceSize) return make_unexpected(invalid_input("nonce must be 24 bytes"));
  QM_TRY_ASSIGN(auto sealed,
                backend.encrypt_aead(shard, key.span(), nonce, as_bytes(transfer_aad(version))));
  EncryptedShardTransfer transfer;
  transfer.ciphertext = std::move(nonce);
  transfer.ciphertext.insert(transfer.ciphertext.end(), sealed.begin(), sealed.end());
  transfer.sender_pubkey_hex = own.public_key_hex();
  transfer.version = version;
  return transfer;
}

VaultCryptoResult<SecretBytes> decrypt_shard_from_transfer(const VaultCryptoBackend& backend,
                                                           const EncryptedShardTransfer& transfer,
                                                           const X25519KeyPair& own) {
  QM_TRY_ASSIGN(auto sender, decode_peer_key(transfer.sender_pubkey_hex, "sender"));
  QM_TRY_ASSIGN(auto key, transfer_key(own, sender, "sender"));
  if (transfer.ciphertext.size() < kNonceSize)
    return make_unexpected(invalid_input("ciphertext too short for nonce"));
  const ByteView blob(transfer.ciphertext);
  return backend.decrypt_aead(blob.subspan(kNonceSize), key.span(), blob.first(kNonceSize),
                              as_bytes(transfer_aad(transfer.version)));
}

}  // namespace trusted_device
}  // namespace qm_crypto
