// The anchor envelope: a small record naming a Merkle root, a 12-digit `tb`
// value, a purpose, a policy hash reference and a batch manifest hash, with a
// strict field check, a canonical text and the hash of that text.
//
// Thread safety: plain values.
#pragma once

#include <qm_base/record.h>

#include <string>

#include "qm_audit_ledger/error.h"

namespace qm_audit_ledger {

struct AnchorEnvelope {
  std::string merkle_root;
  std::string tb;
  std::string purpose_id;
  std::string policy_hash_ref;
  std::string batch_manifest_hash;

  // Checks the fields in order and names the first that fails
  // (`InvalidAnchorField`): the three hashes 64 lower-case hex digits, `tb`
  // 12 ASCII digits, `purpose_id` 1 to 64 of A-Z a-z 0-9 "_" "-".
  AuditResult<void> validate() const;
  // The canonical JSON text of the five fields (keys in byte order). Does not
  // validate.
  AuditResult<std::string> canonical() const;
  // SHA-256 hex of the canonical text.
  AuditResult<std::string> tx_payload_hash() const;

  friend bool operator==(const AnchorEnvelope&, const AnchorEnvelope&) = default;
};

}  // namespace qm_audit_ledger

template <>
struct qm_base::RecordFields<qm_audit_ledger::AnchorEnvelope> {
  using R = qm_audit_ledger::AnchorEnvelope;
  static constexpr std::string_view name = "AnchorEnvelope";
  static inline const auto fields =
      std::tuple{qm_base::required("merkle_root", &R::merkle_root), qm_base::required("tb", &R::tb),
                 qm_base::required("purpose_id", &R::purpose_id),
                 qm_base::required("policy_hash_ref", &R::policy_hash_ref),
                 qm_base::required("batch_manifest_hash", &R::batch_manifest_hash)};
};
