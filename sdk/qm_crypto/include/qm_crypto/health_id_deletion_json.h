// The JSON and byte forms of the records the vault service answers a Health
// ID deletion with. Kept apart from health_id_deletion.h so that header stays
// free of the JSON library.
//
// Every record is read from an object only; unknown members are skipped, a
// repeated member is refused, and the first failing field in declaration
// order is reported. Reading checks the shape only: the receipts and the
// tombstone still have to pass their verification.
#pragma once

#include <qm_base/record.h>

#include <string_view>
#include <tuple>

#include "qm_crypto/health_id_deletion.h"

template <>
struct qm_base::RecordFields<qm_crypto::ScheduledReceipt> {
  using R = qm_crypto::ScheduledReceipt;
  static constexpr std::string_view name = "ScheduledReceipt";
  static constexpr qm_base::RecordForm form = qm_base::RecordForm::kObjectOnly;
  static inline const auto fields = std::tuple{
      qm_base::required("kind", &R::kind),
      qm_base::required("request_id", &R::request_id),
      qm_base::required("request_hash", &R::request_hash),
      qm_base::required("mode", &R::mode),
      qm_base::required("requested_at", &R::requested_at),
      qm_base::required("executes_at", &R::executes_at),
      qm_base::required("kid", &R::kid),
      qm_base::required("signature_hex", &R::signature_hex),
  };
};

template <>
struct qm_base::RecordFields<qm_crypto::CompletionReceipt> {
  using R = qm_crypto::CompletionReceipt;
  static constexpr std::string_view name = "CompletionReceipt";
  static constexpr qm_base::RecordForm form = qm_base::RecordForm::kObjectOnly;
  static inline const auto fields = std::tuple{
      qm_base::required("kind", &R::kind),
      qm_base::required("receipt_id", &R::receipt_id),
      qm_base::required("request_hash", &R::request_hash),
      qm_base::required("mode", &R::mode),
      qm_base::required("requested_on", &R::requested_on),
      qm_base::required("executed_on", &R::executed_on),
      qm_base::required("completed_on", &R::completed_on),
      qm_base::required("rows", &R::rows),
      qm_base::required("objects", &R::objects),
      qm_base::required("external_acks", &R::external_acks),
      qm_base::required("backups_expire_on", &R::backups_expire_on),
      qm_base::required("kid", &R::kid),
      qm_base::required("signature_hex", &R::signature_hex),
  };
};

template <>
struct qm_base::RecordFields<qm_crypto::TombstoneChainLink> {
  using R = qm_crypto::TombstoneChainLink;
  static constexpr std::string_view name = "TombstoneChainLink";
  static constexpr qm_base::RecordForm form = qm_base::RecordForm::kObjectOnly;
  static inline const auto fields = std::tuple{
      qm_base::required("kind", &R::kind),
      qm_base::required("rotation_id", &R::rotation_id),
      qm_base::required("previous_did", &R::previous_did),
      qm_base::required("successor_did", &R::successor_did),
      qm_base::required("successor_pubkey_hex", &R::successor_pubkey_hex),
      qm_base::optional("canonical_payload", &R::canonical_payload),
      qm_base::required("signature_hex", &R::signature_hex),
      qm_base::optional("finalized_at", &R::finalized_at),
      qm_base::optional("key_epoch", &R::key_epoch),
      qm_base::optional("vmk_proof_pubkey_hex", &R::vmk_proof_pubkey_hex),
      qm_base::optional("stage_payload", &R::stage_payload),
      qm_base::optional("stage_signature_hex", &R::stage_signature_hex),
  };
};

template <>
struct qm_base::RecordFields<qm_crypto::TombstoneChain> {
  using R = qm_crypto::TombstoneChain;
  static constexpr std::string_view name = "TombstoneChain";
  static constexpr qm_base::RecordForm form = qm_base::RecordForm::kObjectOnly;
  static inline const auto fields = std::tuple{
      qm_base::required("individual_did", &R::individual_did),
      qm_base::required("links", &R::links),
  };
};

template <>
struct qm_base::RecordFields<qm_crypto::Tombstone> {
  using R = qm_crypto::Tombstone;
  static constexpr std::string_view name = "Tombstone";
  static constexpr qm_base::RecordForm form = qm_base::RecordForm::kObjectOnly;
  static inline const auto fields = std::tuple{
      qm_base::required("version", &R::version),
      qm_base::required("request", &R::request),
      qm_base::required("request_signature_hex", &R::request_signature_hex),
      qm_base::required("receipt_id", &R::receipt_id),
      qm_base::required("completed_on", &R::completed_on),
      qm_base::optional("succession_chain", &R::succession_chain),
      qm_base::required("kid", &R::kid),
      qm_base::required("signature_hex", &R::signature_hex),
  };
};
