// The append-only, hash-chained audit ledger.
//
// Every entry hashes its own sequence, time, event and the previous entry's
// hash (`compute_entry_hash`), so changing, removing or reordering a stored
// entry breaks the chain from there on; `verify` finds such a break and names
// its sequence. The ledger owns its storage backend and advances its state
// (`next_sequence`, `last_hash`) only when the backend has accepted an entry.
// Sequences run from 0 to the largest unsigned 64-bit value; after that the
// ledger is full and refuses further entries instead of wrapping.
//
// Thread safety: none of its own; the owner uses it from one task at a time.
#pragma once

#include <qm_base/time.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "qm_audit_ledger/backend.h"

namespace qm_audit_ledger {

// The entry timestamp of an instant: UTC RFC 3339, fraction of 3, 6 or 9
// digits as needed (none for a whole second), offset "+00:00".
std::string entry_timestamp(const qm_base::UnixTime& instant);

// Checks a stored chain from its start: entry i has sequence i, the previous
// entry's hash as `prev_hash` (empty for the first) and an `entry_hash` that
// recomputes. Error: ChainIntegrity with the sequence expected where the
// first break is found.
AuditResult<void> verify_chain(std::span<const AuditEntry> entries);

template <AuditStorageBackend Storage>
class AuditLedger {
 public:
  // Opens a ledger over `storage`: from its checkpoint when it has one,
  // otherwise after its last stored entry, otherwise empty. Nothing is
  // verified here. Errors: the backend's.
  static AuditResult<AuditLedger> open(
      Storage storage, const qm_base::Clock& clock = qm_base::SystemClock::instance()) {
    AuditLedger ledger(std::move(storage), clock);
    QM_TRY_ASSIGN(const std::optional<Checkpoint> checkpoint, ledger.storage_.load_checkpoint());
    if (checkpoint) {
      ledger.continue_after(checkpoint->sequence, checkpoint->entry_hash);
      return ledger;
    }
    QM_TRY_ASSIGN(const std::vector<AuditEntry> entries, ledger.storage_.read_all());
    if (!entries.empty()) ledger.continue_after(entries.back().sequence, entries.back().entry_hash);
    return ledger;
  }

  // Appends one event and returns the stored entry. On any error the ledger
  // is unchanged: the next append gets the same sequence and prev_hash.
  // Errors: InvalidEntry when the sequence space is used up; the backend's.
  AuditResult<AuditEntry> append_audit_event(AuditEventKind event) {
    if (!next_sequence_) {
      return qm_base::make_unexpected(
          AuditLedgerError(AuditLedgerErrorKind::InvalidEntry, "sequence space exhausted"));
    }
    AuditEntry entry;
    entry.sequence = *next_sequence_;
    entry.timestamp = entry_timestamp(clock_->now());
    entry.kind = std::move(event);
    entry.prev_hash = last_hash_;
    entry.entry_hash =
        compute_entry_hash(entry.sequence, entry.timestamp, entry.kind, entry.prev_hash);
    QM_TRY(storage_.append(entry));
    continue_after(entry.sequence, entry.entry_hash);
    return entry;
  }

  // Checks the stored chain (see verify_chain) and that it ends where this
  // ledger stands: an entry missing at the end is a break at its sequence.
  AuditResult<void> verify() {
    QM_TRY_ASSIGN(const std::vector<AuditEntry> entries, storage_.read_all());
    QM_TRY(verify_chain(entries));
    const std::uint64_t stored = entries.size();
    if (!next_sequence_ || *next_sequence_ != stored ||
        (!entries.empty() && entries.back().entry_hash != last_hash_)) {
      return qm_base::make_unexpected(AuditLedgerError::chain_integrity(stored));
    }
    return {};
  }

  // The sequence of the next entry; nothing once the ledger is full.
  std::optional<std::uint64_t> next_sequence() const noexcept { return next_sequence_; }
  // The newest entry's hash; empty before the first.
  const std::string& last_hash() const noexcept { return last_hash_; }
  Storage& storage() noexcept { return storage_; }

 private:
  static constexpr std::uint64_t kMaxSequence = std::numeric_limits<std::uint64_t>::max();

  AuditLedger(Storage storage, const qm_base::Clock& clock)
      : storage_(std::move(storage)), clock_(&clock) {}

  void continue_after(std::uint64_t sequence, std::string hash) {
    next_sequence_ =
        sequence == kMaxSequence ? std::nullopt : std::optional<std::uint64_t>(sequence + 1);
    last_hash_ = std::move(hash);
  }

  Storage storage_;
  const qm_base::Clock* clock_;
  std::string last_hash_;
  std::optional<std::uint64_t> next_sequence_ = 0;
};

}  // namespace qm_audit_ledger
