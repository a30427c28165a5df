// The consent ledger as the transport component reaches it (`LedgerBackend`),
// its records, and `StubLedgerBackend`: an in-memory ledger for development
// that records everything in process memory and names each transaction
// "stub_tx_" + the SHA-256 (lower-case hex) of one text of the record. It
// never fails and nothing in it is random.
//
// Thread safety: the stub's consent map and audit list each have their own
// lock; an operation takes at most one of them.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "qm_transport/service_errors.h"

namespace qm_transport {

// One audit record of the ledger. `event_id` names its transaction;
// history queries compare `actor` and `event_type`.
struct AuditEvent {
  std::string event_id;
  std::string event_type;
  std::string actor;
  std::string resource;
  std::optional<std::string> details;
  std::map<std::string, std::string> metadata;
  double timestamp = 0;

  friend bool operator==(const AuditEvent&, const AuditEvent&) = default;
};

// One consent proof. `proof_id` names its transaction; the ledger files it
// under `subject` and `verify_consent` compares `consent_hash`.
struct ConsentProof {
  std::int64_t sequence = 0;
  double expires_at = 0;
  std::string proof_id;
  std::string subject;
  std::string consent_hash;
  std::string scope;
  std::string recipient;
  std::string signature;
  std::string algorithm;
  std::optional<std::string> note;
  double issued_at = 0;

  friend bool operator==(const ConsentProof&, const ConsentProof&) = default;
};

struct DidDocument {
  std::string id;
  std::vector<std::string> verification_methods;
  std::vector<std::string> services;
  double created = 0;
  double updated = 0;
};

template <class T>
using LedgerResult = qm_base::Result<T, LedgerError>;

class LedgerBackend {
 public:
  virtual ~LedgerBackend() = default;
  virtual LedgerResult<DidDocument> resolve_did(std::string_view did) = 0;
  // Returns the transaction identifier.
  virtual LedgerResult<std::string> publish_audit(const AuditEvent& event) = 0;
  virtual LedgerResult<std::string> append_consent(const ConsentProof& proof) = 0;
  virtual LedgerResult<bool> verify_consent(std::string_view subject,
                                            std::string_view consent_hash) = 0;
  // Stored events, oldest first, matching every filter given, at most `limit`.
  virtual LedgerResult<std::vector<AuditEvent>> get_audit_history(
      const std::optional<std::string>& actor, const std::optional<std::string>& event_type,
      std::size_t limit) = 0;
};

// "stub_tx_" + SHA-256 of the text in lower-case hex (72 characters).
std::string stub_transaction_id(std::string_view text);

class StubLedgerBackend final : public LedgerBackend {
 public:
  // A DID document naming the DID, with empty lists and both times
  // 1735689600 (2025-01-01T00:00:00Z).
  LedgerResult<DidDocument> resolve_did(std::string_view did) override;
  LedgerResult<std::string> publish_audit(const AuditEvent& event) override;
  // Files the proof under its subject, replacing an earlier one.
  LedgerResult<std::string> append_consent(const ConsentProof& proof) override;
  LedgerResult<bool> verify_consent(std::string_view subject,
                                    std::string_view consent_hash) override;
  LedgerResult<std::vector<AuditEvent>> get_audit_history(
      const std::optional<std::string>& actor, const std::optional<std::string>& event_type,
      std::size_t limit) override;

 private:
  std::mutex consents_mutex_;
  std::map<std::string, ConsentProof, std::less<>> consents_;
  std::mutex audit_mutex_;
  std::vector<AuditEvent> audit_events_;
};

}  // namespace qm_transport
