#include "qm_transport/ledger.h"

#include <qm_base/digest.h>

namespace qm_transport {

std::string stub_transaction_id(std::string_view text) {
  return "stub_tx_" + qm_base::sha256_hex(text);
}

LedgerResult<DidDocument> StubLedgerBackend::resolve_did(std::string_view did) {
  constexpr double kStubTime = 1735689600.0;
  return DidDocument{std::string(did), {}, {}, kStubTime, kStubTime};
}

LedgerResult<std::string> StubLedgerBackend::publish_audit(const AuditEvent& event) {
  std::string id = stub_transaction_id(event.event_id);
  AuditEvent copy = event;
  const std::lock_guard lock(audit_mutex_);
  audit_events_.push_back(std::move(copy));
  return id;
}

LedgerResult<std::string> StubLedgerBackend::append_consent(const ConsentProof& proof) {
  std::string id = stub_transaction_id(proof.proof_id);
  ConsentProof copy = proof;
  const std::lock_guard lock(consents_mutex_);
  consents_.insert_or_assign(proof.subject, std::move(copy));
  return id;
}

LedgerResult<bool> StubLedgerBackend::verify_consent(std::string_view subject,
                                                     std::string_view consent_hash) {
  const std::lock_guard lock(consents_mutex_);
  const auto it = consents_.find(subject);
  return it != consents_.end() && it->second.consent_hash == consent_hash;
}

LedgerResult<std::vector<AuditEvent>> StubLedgerBackend::get_audit_history(
    const std::optional<std::string>& actor, const std::optional<std::string>& event_type,
    std::size_t limit) {
  std::vector<AuditEvent> out;
  const std::lock_guard lock(audit_mutex_);
  for (const AuditEvent& event : audit_events_) {
    if (out.size() >= limit) break;
    if (actor && event.actor != *actor) continue;
    if (event_type && event.event_type != *event_type) continue;
    out.push_back(event);
  }
  return out;
}

}  // namespace qm_transport
