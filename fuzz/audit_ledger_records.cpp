// Audit ledger records as stored JSON: entries (alone or as a chain),
// checkpoints and anchor envelopes. Every record that reads writes back to
// text that reads to the same record. A chain is checked as read, and once
// more after its hashes are recomputed in order, when it must verify; an
// anchor envelope's canonical text reads back to the same envelope.
#include <string>
#include <vector>

#include "fuzz_check.h"
#include "qm_audit_ledger/anchor.h"
#include "qm_audit_ledger/checkpoint.h"
#include "qm_audit_ledger/events.h"
#include "qm_audit_ledger/ledger.h"
#include "qm_audit_ledger/merkle.h"
#include "qm_base/json_record.h"

namespace {

template <typename T>
void check_round_trip(const T& value) {
  const std::string text = qm_base::to_json_text(value);
  auto again = qm_base::read_json_text<T>(text);
  FUZZ_CHECK(again.has_value());
  FUZZ_CHECK(*again == value);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = qm_fuzz::text_of(data, size);

  if (auto entry = qm_base::read_json_text<qm_audit_ledger::AuditEntry>(text)) {
    check_round_trip(*entry);
    (void)qm_audit_ledger::kind_json(entry->kind);
    (void)qm_audit_ledger::verify_chain(std::span(&*entry, 1));
  }

  if (auto entries = qm_base::read_json_text<std::vector<qm_audit_ledger::AuditEntry>>(text)) {
    check_round_trip(*entries);
    (void)qm_audit_ledger::verify_chain(*entries);
    std::string prev;
    std::vector<std::string> leaves;
    for (std::size_t i = 0; i < entries->size(); ++i) {
      auto& e = (*entries)[i];
      e.sequence = i;
      e.prev_hash = prev;
      e.entry_hash =
          qm_audit_ledger::compute_entry_hash(e.sequence, e.timestamp, e.kind, e.prev_hash);
      prev = e.entry_hash;
      leaves.push_back(e.entry_hash);
    }
    FUZZ_CHECK(qm_audit_ledger::verify_chain(*entries).has_value());
    const std::string root = qm_audit_ledger::compute_merkle_root(leaves);
    FUZZ_CHECK(qm_audit_ledger::verify_merkle_root(leaves, root, leaves.size()));
  }

  if (auto checkpoint = qm_base::read_json_text<qm_audit_ledger::Checkpoint>(text)) {
    check_round_trip(*checkpoint);
  }

  if (auto envelope = qm_base::read_json_text<qm_audit_ledger::AnchorEnvelope>(text)) {
    check_round_trip(*envelope);
    (void)envelope->validate();
    if (auto canonical = envelope->canonical()) {
      auto again = qm_base::read_json_text<qm_audit_ledger::AnchorEnvelope>(*canonical);
      FUZZ_CHECK(again.has_value());
      FUZZ_CHECK(*again == *envelope);
      FUZZ_CHECK(envelope->tx_payload_hash().has_value());
    }
  }
  return 0;
}
