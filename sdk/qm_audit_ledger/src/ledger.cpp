// The parts of the ledger that do not depend on its storage: entry times and
// the chain check.

#include "qm_audit_ledger/ledger.h"

namespace qm_audit_ledger {

std::string entry_timestamp(const qm_base::UnixTime& instant) {
  std::optional<std::string> text =
      qm_base::format_rfc3339(instant, qm_base::SecondsFormat::AutoSi, /*use_z=*/false);
  if (!text) throw qm_base::ProgrammingError("clock time outside the writable calendar");
  return std::move(*text);
}

AuditResult<void> verify_chain(std::span<const AuditEntry> entries) {
  std::string_view prev_hash;
  for (std::uint64_t expected = 0; expected < entries.size(); ++expected) {
    const AuditEntry& entry = entries[expected];
    if (entry.sequence != expected || entry.prev_hash != prev_hash ||
        entry.entry_hash !=
            compute_entry_hash(entry.sequence, entry.timestamp, entry.kind, entry.prev_hash)) {
      return qm_base::make_unexpected(AuditLedgerError::chain_integrity(expected));
    }
    prev_hash = entry.entry_hash;
  }
  return {};
}

}  // namespace qm_audit_ledger
