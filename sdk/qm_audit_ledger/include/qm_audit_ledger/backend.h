// The storage contract of the audit ledger. A backend stores entries in
// append order and at most one checkpoint; every operation returns its value
// or an AuditLedgerError.
#pragma once

#include <concepts>
#include <cstdint>
#include <optional>
#include <vector>

#include "qm_audit_ledger/checkpoint.h"
#include "qm_audit_ledger/error.h"
#include "qm_audit_ledger/events.h"

namespace qm_audit_ledger {

template <class S>
concept AuditStorageBackend = std::movable<S> &&
    requires(S& s, const Checkpoint& c, const AuditEntry& e, std::uint64_t n) {
  { s.load_checkpoint() } -> std::same_as<AuditResult<std::optional<Checkpoint>>>;
  { s.save_checkpoint(c) } -> std::same_as<AuditResult<void>>;
  { s.append(e) } -> std::same_as<AuditResult<void>>;
  { s.read_all() } -> std::same_as<AuditResult<std::vector<AuditEntry>>>;
  { s.read_from(n) } -> std::same_as<AuditResult<std::vector<AuditEntry>>>;
};

}  // namespace qm_audit_ledger
