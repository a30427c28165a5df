// The records of the token store: what is kept about a stored token set, and
// the sealed form in which a token set is stored. The tokens themselves never
// appear here in the clear: the store holds them sealed, and the metadata
// says only what a caller needs to decide whether to refresh or sign in again.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "qm_base/record.h"

namespace qm_fhir::token {

struct TokenMetadata {
  std::string issuer;
  std::optional<std::string> patient_id;
  std::optional<std::string> scope;
  std::string token_type;
  // Seconds since the Unix epoch.
  std::int64_t issued_at = 0;
  std::optional<std::int64_t> expires_at;
  bool has_refresh_token = false;

  friend bool operator==(const TokenMetadata&, const TokenMetadata&) = default;
};

// A token set sealed by the caller's key: nonce and ciphertext in standard
// Base64, the key named by its identifier so that a rotated key is noticed.
struct EncryptedTokenBundle {
  std::uint32_t version = 1;
  std::string key_id;
  std::string nonce;
  std::string ciphertext;
  TokenMetadata metadata;

  friend bool operator==(const EncryptedTokenBundle&, const EncryptedTokenBundle&) = default;
};

}  // namespace qm_fhir::token

template <>
struct qm_base::RecordFields<qm_fhir::token::TokenMetadata> {
  using T = qm_fhir::token::TokenMetadata;
  static constexpr std::string_view name = "TokenMetadata";
  static inline const auto fields = std::tuple{
      qm_base::required("issuer", &T::issuer),
      qm_base::optional("patient_id", &T::patient_id),
      qm_base::optional("scope", &T::scope),
      qm_base::required("token_type", &T::token_type),
      qm_base::required("issued_at", &T::issued_at),
      qm_base::optional("expires_at", &T::expires_at),
      qm_base::defaulted("has_refresh_token", &T::has_refresh_token),
  };
};

template <>
struct qm_base::RecordFields<qm_fhir::token::EncryptedTokenBundle> {
  using T = qm_fhir::token::EncryptedTokenBundle;
  static constexpr std::string_view name = "EncryptedTokenBundle";
  static inline const auto fields = std::tuple{
      qm_base::required("version", &T::version),   qm_base::required("key_id", &T::key_id),
      qm_base::required("nonce", &T::nonce),       qm_base::required("ciphertext", &T::ciphertext),
      qm_base::required("metadata", &T::metadata),
  };
};
