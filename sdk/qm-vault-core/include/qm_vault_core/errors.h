// Errors of the encrypted vault store.
//
// Two enumerations: VaultCryptoError for sealing, opening and key derivation,
// and VaultError for every operation of the store. Each case has a fixed
// display text (a sentence, or a prefix followed by the carried detail); the
// layers above pass these texts on unchanged, so they are part of the
// interface. Neither type ever carries key material or plaintext: details are
// library complaints, ids, digests or fixed sentences.
//
// Both are plain values, safe to copy between threads.
#pragma once

#include <cstdint>
#include <string>

#include "qm_base/error.h"

namespace qm_vault_core {

// An error of sealing, opening or key derivation.
struct VaultCryptoError {
  // Stored nowhere; the order is that of the interface's table of cases.
  enum class Kind : std::uint8_t {
    EncryptionFailed,  // "Encryption failed: " + detail
    DecryptionFailed,  // "Decryption failed: " + detail
    KdfFailed,         // "KDF failed: " + detail
    InvalidInput,      // "Invalid input: " + detail
  };

  Kind kind = Kind::InvalidInput;
  std::string detail;

  static VaultCryptoError encryption_failed(std::string detail);
  static VaultCryptoError decryption_failed(std::string detail);
  static VaultCryptoError kdf_failed(std::string detail);
  static VaultCryptoError invalid_input(std::string detail);

  // The display text: the case's prefix followed by the detail.
  std::string to_string() const;

  friend bool operator==(const VaultCryptoError&, const VaultCryptoError&) = default;
};

// An error of a vault store operation.
struct VaultError {
  enum class Kind : std::uint8_t {
    Sqlite,              // "SQLite error: " + the database's own text
    Serialization,       // "Serialization error: " + the JSON complaint
    Crypto,              // "Crypto error: " + a VaultCryptoError text or a store text
    VmkMismatch,         // fixed sentence
    NodeNotFound,        // "Node not found: " + node id
    DuplicateDedupKey,   // "Duplicate dedup_key: " + the stored "dk1:" digest
    InvalidEdgeType,     // "Invalid edge type: " + text
    HashChain,           // "Hash chain error: " + text
    LockPoisoned,        // fixed sentence
    InvalidInput,        // "Invalid input: " + text
    KeyEpochChanged,     // fixed sentence
    NotDerivedNodeType,  // "not a derived node type: " + node type
  };

  Kind kind = Kind::InvalidInput;
  // The carried text; empty for the fixed-sentence cases.
  std::string detail;
  // For Kind::Sqlite: SQLite's extended result code (0 when not known).
  int sqlite_code = 0;
  // Where the error was made; helps to trace storage and crypto faults. Not
  // part of equality or of the display text.
  qm_base::SourceLocation where;

  static VaultError sqlite(std::string text, int extended_code,
                           qm_base::SourceLocation where = qm_base::SourceLocation::current());
  static VaultError serialization(
      std::string text, qm_base::SourceLocation where = qm_base::SourceLocation::current());
  static VaultError crypto(std::string text,
                           qm_base::SourceLocation where = qm_base::SourceLocation::current());
  static VaultError crypto(const VaultCryptoError& error,
                           qm_base::SourceLocation where = qm_base::SourceLocation::current());
  static VaultError vmk_mismatch();
  static VaultError node_not_found(std::string node_id);
  static VaultError duplicate_dedup_key(std::string stored_key);
  static VaultError invalid_edge_type(std::string text);
  static VaultError hash_chain(std::string text);
  static VaultError lock_poisoned();
  static VaultError invalid_input(std::string text);
  static VaultError key_epoch_changed();
  static VaultError not_derived_node_type(std::string node_type);

  // The display text of the case.
  std::string to_string() const;

  friend bool operator==(const VaultError& a, const VaultError& b) {
    return a.kind == b.kind && a.detail == b.detail && a.sqlite_code == b.sqlite_code;
  }
};

}  // namespace qm_vault_core
