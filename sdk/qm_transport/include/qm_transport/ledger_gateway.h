// Makes the consent proofs that go into the consent ledger. The proof id is
// "proof_" + SHA-256 (lower-case hex) of "subject:consent_hash"; the
// signature text is "sig_" + SHA-256 of "subject:consent_hash:scope:
// recipient:issued_at" with the time written as its shortest decimal (no
// exponent, no fraction when whole). The gateway holds no signing key: in
// the mode "stub" proofs are labelled "stub_ed25519", in any other mode
// "ed25519", with the same digest as signature text.
//
// Thread safety: immutable after construction.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "qm_transport/ledger.h"

namespace qm_transport {

class LedgerGateway {
 public:
  LedgerGateway(std::shared_ptr<LedgerBackend> backend, std::string_view mode)
      : mode_(mode), backend_(std::move(backend)) {}

  const std::string& mode() const { return mode_; }
  const std::shared_ptr<LedgerBackend>& backend() const { return backend_; }

  // Never fails and does not call the backend.
  ConsentProof create_consent_proof(std::string_view subject, std::string_view consent_hash,
                                    std::string_view scope, std::string_view recipient,
                                    double issued_at, double expires_at,
                                    std::optional<std::string> note, std::int64_t sequence) const;

 private:
  std::string mode_;
  std::shared_ptr<LedgerBackend> backend_;
};

// The shortest decimal that reads back as `value`, without exponent.
std::string shortest_decimal(double value);

}  // namespace qm_transport
