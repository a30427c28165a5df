// The in-memory storage backend: a list of entries and an optional
// checkpoint. Nothing fails and nothing is checked (`append` stores any
// entry). Owned by one ledger; not shared between threads.
#pragma once

#include <optional>
#include <vector>

#include "qm_audit_ledger/backend.h"

namespace qm_audit_ledger {

struct InMemoryAuditStorage {
  std::vector<AuditEntry> entries;
  std::optional<Checkpoint> checkpoint;

  AuditResult<std::optional<Checkpoint>> load_checkpoint() { return checkpoint; }
  AuditResult<void> save_checkpoint(const Checkpoint& c) {
    checkpoint = c;
    return {};
  }
  AuditResult<void> append(const AuditEntry& entry) {
    entries.push_back(entry);
    return {};
  }
  AuditResult<std::vector<AuditEntry>> read_all() { return entries; }
  AuditResult<std::vector<AuditEntry>> read_from(std::uint64_t sequence) {
    std::vector<AuditEntry> out;
    for (const AuditEntry& e : entries) {
      if (e.sequence >= sequence) out.push_back(e);
    }
    return out;
  }
};

static_assert(AuditStorageBackend<InMemoryAuditStorage>);

}  // namespace qm_audit_ledger
