// The named constructors of the vault store's two error types. Their display
// texts live in the tables of errors.h.
#include "qm_vault_core/errors.h"

#include <utility>

namespace qm_vault_core {

VaultCryptoError VaultCryptoError::encryption_failed(std::string detail, Where where) {
  return VaultCryptoError(Kind::EncryptionFailed, std::move(detail), where);
}
VaultCryptoError VaultCryptoError::decryption_failed(std::string detail, Where where) {
  return VaultCryptoError(Kind::DecryptionFailed, std::move(detail), where);
}
VaultCryptoError VaultCryptoError::kdf_failed(std::string detail, Where where) {
  return VaultCryptoError(Kind::KdfFailed, std::move(detail), where);
}
VaultCryptoError VaultCryptoError::invalid_input(std::string detail, Where where) {
  return VaultCryptoError(Kind::InvalidInput, std::move(detail), where);
}

VaultError VaultError::sqlite(std::string text, int extended_code, Where where) {
  VaultError e(Kind::Sqlite, std::move(text), where);
  e.sqlite_code = extended_code;
  return e;
}
VaultError VaultError::serialization(std::string text, Where where) {
  return VaultError(Kind::Serialization, std::move(text), where);
}
VaultError VaultError::crypto(std::string text, Where where) {
  return VaultError(Kind::Crypto, std::move(text), where);
}
VaultError VaultError::crypto(const VaultCryptoError& error, Where where) {
  return VaultError(Kind::Crypto, error.message(), where);
}
VaultError VaultError::vmk_mismatch(Where where) {
  return VaultError(Kind::VmkMismatch, {}, where);
}
VaultError VaultError::node_not_found(std::string node_id, Where where) {
  return VaultError(Kind::NodeNotFound, std::move(node_id), where);
}
VaultError VaultError::duplicate_dedup_key(std::string stored_key, Where where) {
  return VaultError(Kind::DuplicateDedupKey, std::move(stored_key), where);
}
VaultError VaultError::invalid_edge_type(std::string text, Where where) {
  return VaultError(Kind::InvalidEdgeType, std::move(text), where);
}
VaultError VaultError::hash_chain(std::string text, Where where) {
  return VaultError(Kind::HashChain, std::move(text), where);
}
VaultError VaultError::lock_poisoned(Where where) {
  return VaultError(Kind::LockPoisoned, {}, where);
}
VaultError VaultError::invalid_input(std::string text, Where where) {
  return VaultError(Kind::InvalidInput, std::move(text), where);
}
VaultError VaultError::key_epoch_changed(Where where) {
  return VaultError(Kind::KeyEpochChanged, {}, where);
}
VaultError VaultError::not_derived_node_type(std::string node_type, Where where) {
  return VaultError(Kind::NotDerivedNodeType, std::move(node_type), where);
}

}  // namespace qm_vault_core
