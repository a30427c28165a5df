// The JSON and byte forms of the device revocation list records. Kept apart
// from revocation_list.h so that header stays free of the JSON library.
//
// Every record is read from an object only (the wire form is never an array);
// unknown members are skipped, a repeated member is refused. The wire form
// leaves absent optionals out; the stored form of a verified list writes them
// as null. Reading a record checks its shape only: a wire list still has to
// pass `verify`, and a stored verified list is trusted as the store is.
#pragma once

#include <qm_base/record.h>

#include <string_view>
#include <tuple>

#include "qm_crypto/revocation_list.h"

template <>
struct qm_base::RecordFields<qm_crypto::RevocationEntry> {
  using R = qm_crypto::RevocationEntry;
  static constexpr std::string_view name = "RevocationEntry";
  static constexpr qm_base::RecordForm form = qm_base::RecordForm::kObjectOnly;
  static inline const auto fields = std::tuple{
      qm_base::required("device_did", &R::device_did),
      qm_base::required("head_version", &R::head_version),
      qm_base::required("head_manifest_hash", &R::head_manifest_hash),
  };
};

template <>
struct qm_base::RecordFields<qm_crypto::RevocationListWire> {
  using R = qm_crypto::RevocationListWire;
  static constexpr std::string_view name = "RevocationListWire";
  static constexpr qm_base::RecordForm form = qm_base::RecordForm::kObjectOnly;
  static inline const auto fields = std::tuple{
      qm_base::required("individual_did", &R::individual_did),
      qm_base::optional("signer_did", &R::signer_did),
      qm_base::optional("signer_public_key_hex", &R::signer_public_key_hex),
      qm_base::required("version", &R::version),
      qm_base::optional("issued_at", &R::issued_at),
      qm_base::required("entries", &R::entries),
      qm_base::optional("payload", &R::payload),
      qm_base::optional("signature_hex", &R::signature_hex),
  };
};

template <>
struct qm_base::RecordFields<qm_crypto::VerifiedRevocationList> {
  using R = qm_crypto::VerifiedRevocationList;
  static constexpr std::string_view name = "VerifiedRevocationList";
  // The stored list may also be read as an array of its six members in order
  // (too short an array is refused).
  static inline const auto fields = std::tuple{
      qm_base::required("individual_did", &R::individual_did),
      qm_base::required("version", &R::version),
      qm_base::optional(
          "issued_at", &R::issued_at,
          qm_base::OptionalRules{qm_base::WriteAbsent::kNull, qm_base::ShortArray::kError}),
      qm_base::required("entries", &R::entries),
      qm_base::optional(
          "signer_public_key_hex", &R::signer_public_key_hex,
          qm_base::OptionalRules{qm_base::WriteAbsent::kNull, qm_base::ShortArray::kError}),
      qm_base::optional(
          "signature_hex", &R::signature_hex,
          qm_base::OptionalRules{qm_base::WriteAbsent::kNull, qm_base::ShortArray::kError}),
  };
};
