// Errors of the encrypted vault store.
//
// Two error types in the tree's one shape (qm_base/error.h): VaultCryptoError
// for sealing, opening and key derivation, and VaultError for every operation
// of the store. Each case has a stable snake_case code and a fixed display
// text (a sentence, or a prefix followed by the carried detail); the layers
// above pass these texts on unchanged, so they are part of the interface.
// Neither type ever carries key material or plaintext: details are library
// complaints, ids, digests or fixed sentences.
//
// Both are plain values, safe to copy between threads.
#pragma once

#include <cstdint>
#include <string>

#include "qm_base/error.h"

namespace qm_vault_core {

// The cases of a VaultCryptoError. Stored nowhere; the order is that of the
// interface's table of cases.
enum class VaultCryptoErrorKind : std::uint8_t {
  EncryptionFailed,
  DecryptionFailed,
  KdfFailed,
  InvalidInput,
};

// The cases of a VaultError, in the order of the interface's table.
enum class VaultErrorKind : std::uint8_t {
  Sqlite,
  Serialization,
  Crypto,
  VmkMismatch,
  NodeNotFound,
  DuplicateDedupKey,
  InvalidEdgeType,
  HashChain,
  LockPoisoned,
  InvalidInput,
  KeyEpochChanged,
  NotDerivedNodeType,
};

}  // namespace qm_vault_core

template <>
struct qm_base::ErrorCases<qm_vault_core::VaultCryptoErrorKind> {
  using K = qm_vault_core::VaultCryptoErrorKind;
  static constexpr qm_base::ErrorCase<K> table[] = {
      {K::EncryptionFailed, "encryption_failed", "Encryption failed: {}"},
      {K::DecryptionFailed, "decryption_failed", "Decryption failed: {}"},
      {K::KdfFailed, "kdf_failed", "KDF failed: {}"},
      {K::InvalidInput, "invalid_input", "Invalid input: {}"},
  };
};

template <>
struct qm_base::ErrorCases<qm_vault_core::VaultErrorKind> {
  using K = qm_vault_core::VaultErrorKind;
  static constexpr qm_base::ErrorCase<K> table[] = {
      {K::Sqlite, "sqlite", "SQLite error: {}"},
      {K::Serialization, "serialization", "Serialization error: {}"},
      // The detail is a VaultCryptoError's display text or a store text.
      {K::Crypto, "crypto", "Crypto error: {}"},
      {K::VmkMismatch, "vmk_mismatch",
       "VMK mismatch: the supplied key does not decrypt this vault's sentinel"},
      {K::NodeNotFound, "node_not_found", "Node not found: {}"},
      // The detail is the stored "dk1:" digest, never the plaintext key.
      {K::DuplicateDedupKey, "duplicate_dedup_key", "Duplicate dedup_key: {}"},
      {K::InvalidEdgeType, "invalid_edge_type", "Invalid edge type: {}"},
      {K::HashChain, "hash_chain", "Hash chain error: {}"},
      {K::LockPoisoned, "lock_poisoned", "Lock poisoned"},
      {K::InvalidInput, "invalid_input", "Invalid input: {}"},
      {K::KeyEpochChanged, "key_epoch_changed",
       "the vault was re-encrypted under a new key epoch during this write; reopen and retry"},
      {K::NotDerivedNodeType, "not_derived_node_type", "not a derived node type: {}"},
  };
};

namespace qm_vault_core {

// An error of sealing, opening or key derivation.
struct VaultCryptoError : qm_base::Error<VaultCryptoErrorKind> {
  using Error::Error;
  using Where = qm_base::SourceLocation;

  static VaultCryptoError encryption_failed(std::string detail, Where where = Where::current());
  static VaultCryptoError decryption_failed(std::string detail, Where where = Where::current());
  static VaultCryptoError kdf_failed(std::string detail, Where where = Where::current());
  static VaultCryptoError invalid_input(std::string detail, Where where = Where::current());
};

// An error of a vault store operation. `where` (from the shape) names the
// code that made it; it helps to trace storage and crypto faults and is not
// part of equality or of the display text.
struct VaultError : qm_base::Error<VaultErrorKind> {
  using Error::Error;
  using Where = qm_base::SourceLocation;

  // For Kind::Sqlite: SQLite's extended result code (0 when not known).
  int sqlite_code = 0;

  static VaultError sqlite(std::string text, int extended_code, Where where = Where::current());
  static VaultError serialization(std::string text, Where where = Where::current());
  static VaultError crypto(std::string text, Where where = Where::current());
  // Carries the crypto error's display text.
  static VaultError crypto(const VaultCryptoError& error, Where where = Where::current());
  static VaultError vmk_mismatch(Where where = Where::current());
  static VaultError node_not_found(std::string node_id, Where where = Where::current());
  static VaultError duplicate_dedup_key(std::string stored_key, Where where = Where::current());
  static VaultError invalid_edge_type(std::string text, Where where = Where::current());
  static VaultError hash_chain(std::string text, Where where = Where::current());
  static VaultError lock_poisoned(Where where = Where::current());
  static VaultError invalid_input(std::string text, Where where = Where::current());
  static VaultError key_epoch_changed(Where where = Where::current());
  static VaultError not_derived_node_type(std::string node_type, Where where = Where::current());

  friend bool operator==(const VaultError& a, const VaultError& b) {
    return a.kind == b.kind && a.detail == b.detail && a.sqlite_code == b.sqlite_code;
  }
};

}  // namespace qm_vault_core
