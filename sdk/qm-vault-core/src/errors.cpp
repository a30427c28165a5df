// Display texts of the vault store's two error enumerations. The texts are
// part of the interface: the layers above show them unchanged.
#include "qm_vault_core/errors.h"

#include <utility>

namespace qm_vault_core {

namespace {
VaultCryptoError make_crypto(VaultCryptoError::Kind kind, std::string detail) {
  VaultCryptoError e;
  e.kind = kind;
  e.detail = std::move(detail);
  return e;
}

VaultError make_vault(VaultError::Kind kind, std::string detail,
                      qm_base::SourceLocation where = qm_base::SourceLocation::current()) {
  VaultError e;
  e.kind = kind;
  e.detail = std::move(detail);
  e.where = where;
  return e;
}
}  // namespace

VaultCryptoError VaultCryptoError::encryption_failed(std::string detail) {
  return make_crypto(Kind::EncryptionFailed, std::move(detail));
}
VaultCryptoError VaultCryptoError::decryption_failed(std::string detail) {
  return make_crypto(Kind::DecryptionFailed, std::move(detail));
}
VaultCryptoError VaultCryptoError::kdf_failed(std::string detail) {
  return make_crypto(Kind::KdfFailed, std::move(detail));
}
VaultCryptoError VaultCryptoError::invalid_input(std::string detail) {
  return make_crypto(Kind::InvalidInput, std::move(detail));
}

std::string VaultCryptoError::to_string() const {
  switch (kind) {
    case Kind::EncryptionFailed:
      return "Encryption failed: " + detail;
    case Kind::DecryptionFailed:
      return "Decryption failed: " + detail;
    case Kind::KdfFailed:
      return "KDF failed: " + detail;
    case Kind::InvalidInput:
      return "Invalid input: " + detail;
  }
  return "Invalid input: " + detail;
}

VaultError VaultError::sqlite(std::string text, int extended_code, qm_base::SourceLocation where) {
  VaultError e = make_vault(Kind::Sqlite, std::move(text), where);
  e.sqlite_code = extended_code;
  return e;
}
VaultError VaultError::serialization(std::string text, qm_base::SourceLocation where) {
  return make_vault(Kind::Serialization, std::move(text), where);
}
VaultError VaultError::crypto(std::string text, qm_base::SourceLocation where) {
  return make_vault(Kind::Crypto, std::move(text), where);
}
VaultError VaultError::crypto(const VaultCryptoError& error, qm_base::SourceLocation where) {
  return make_vault(Kind::Crypto, error.to_string(), where);
}
VaultError VaultError::vmk_mismatch() { return make_vault(Kind::VmkMismatch, {}); }
VaultError VaultError::node_not_found(std::string node_id) {
  return make_vault(Kind::NodeNotFound, std::move(node_id));
}
VaultError VaultError::duplicate_dedup_key(std::string stored_key) {
  return make_vault(Kind::DuplicateDedupKey, std::move(stored_key));
}
VaultError VaultError::invalid_edge_type(std::string text) {
  return make_vault(Kind::InvalidEdgeType, std::move(text));
}
VaultError VaultError::hash_chain(std::string text) {
  return make_vault(Kind::HashChain, std::move(text));
}
VaultError VaultError::lock_poisoned() { return make_vault(Kind::LockPoisoned, {}); }
VaultError VaultError::invalid_input(std::string text) {
  return make_vault(Kind::InvalidInput, std::move(text));
}
VaultError VaultError::key_epoch_changed() { return make_vault(Kind::KeyEpochChanged, {}); }
VaultError VaultError::not_derived_node_type(std::string node_type) {
  return make_vault(Kind::NotDerivedNodeType, std::move(node_type));
}

std::string VaultError::to_string() const {
  switch (kind) {
    case Kind::Sqlite:
      return "SQLite error: " + detail;
    case Kind::Serialization:
      return "Serialization error: " + detail;
    case Kind::Crypto:
      return "Crypto error: " + detail;
    case Kind::VmkMismatch:
      return "VMK mismatch: the supplied key does not decrypt this vault's sentinel";
    case Kind::NodeNotFound:
      return "Node not found: " + detail;
    case Kind::DuplicateDedupKey:
      return "Duplicate dedup_key: " + detail;
    case Kind::InvalidEdgeType:
      return "Invalid edge type: " + detail;
    case Kind::HashChain:
      return "Hash chain error: " + detail;
    case Kind::LockPoisoned:
      return "Lock poisoned";
    case Kind::InvalidInput:
      return "Invalid input: " + detail;
    case Kind::KeyEpochChanged:
      return "the vault was re-encrypted under a new key epoch during this write; reopen and "
             "retry";
    case Kind::NotDerivedNodeType:
      return "not a derived node type: " + detail;
  }
  return "Invalid input: " + detail;
}

}  // namespace qm_vault_core
