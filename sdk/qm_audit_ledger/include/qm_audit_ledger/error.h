// The error of the audit ledger. `Storage` and `Serialization` keep the
// backend's or the serialiser's message in `detail` for callers; it is not
// part of the displayed sentence.
//
// Thread safety: plain values.
#pragma once

#include <qm_base/error.h>
#include <qm_base/result.h>

#include <cstdint>
#include <string>

namespace qm_audit_ledger {

enum class AuditLedgerErrorKind : std::uint8_t {
  Storage,
  ChainIntegrity,
  CheckpointNotFound,
  Serialization,
  InvalidEntry,
  InvalidAnchorField,
};

}  // namespace qm_audit_ledger

template <>
struct qm_base::ErrorCases<qm_audit_ledger::AuditLedgerErrorKind> {
  using K = qm_audit_ledger::AuditLedgerErrorKind;
  static constexpr qm_base::ErrorCase<K> table[] = {
      {K::Storage, "storage", "Audit ledger: storage backend error"},
      {K::ChainIntegrity, "chain_integrity",
       "Audit ledger: hash chain integrity violation at sequence {}"},
      {K::CheckpointNotFound, "checkpoint_not_found", "Audit ledger: checkpoint not found"},
      {K::Serialization, "serialization", "Audit ledger: serialization error"},
      {K::InvalidEntry, "invalid_entry", "Audit ledger: invalid entry"},
      {K::InvalidAnchorField, "invalid_anchor_field",
       "Audit ledger: invalid anchor envelope field {}"},
  };
};

namespace qm_audit_ledger {

struct AuditLedgerError : qm_base::Error<AuditLedgerErrorKind> {
  using Error::Error;

  // The sequence at which a chain check found a break (ChainIntegrity only).
  std::uint64_t sequence = 0;

  static AuditLedgerError chain_integrity(
      std::uint64_t sequence, qm_base::SourceLocation where = qm_base::SourceLocation::current()) {
    AuditLedgerError e(AuditLedgerErrorKind::ChainIntegrity, std::to_string(sequence), where);
    e.sequence = sequence;
    return e;
  }
};

template <class T>
using AuditResult = qm_base::Result<T, AuditLedgerError>;

}  // namespace qm_audit_ledger
