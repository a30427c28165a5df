// Consent proofs for the consent ledger.
#include "qm_transport/ledger_gateway.h"

#include <qm_base/digest.h>

#include <array>
#include <charconv>

namespace qm_transport {

std::string shortest_decimal(double value) {
  // Fixed notation of a double needs at most 309 integer digits plus sign
  // and the shortest fraction.
  std::array<char, 400> buffer{};
  const auto [end, ec] =
      std::to_chars(buffer.data(), buffer.data() + buffer.size(), value, std::chars_format::fixed);
  if (ec != std::errc()) return "NaN";
  return std::string(buffer.data(), end);
}

ConsentProof LedgerGateway::create_consent_proof(std::string_view subject,
                                                 std::string_view consent_hash,
                                                 std::string_view scope, std::string_view recipient,
                                                 double issued_at, double expires_at,
                                                 std::optional<std::string> note,
                                                 std::int64_t sequence) const {
  std::string keyed(subject);
  keyed += ':';
  keyed += consent_hash;
  ConsentProof proof;
  proof.sequence = sequence;
  proof.expires_at = expires_at;
  proof.proof_id = "proof_" + qm_base::sha256_hex(std::string_view(keyed));
  const std::string signed_text = keyed + ":" + std::string(scope) + ":" + std::string(recipient) +
                                  ":" + shortest_decimal(issued_at);
  proof.subject = std::string(subject);
  proof.consent_hash = std::string(consent_hash);
  proof.scope = std::string(scope);
  proof.recipient = std::string(recipient);
  proof.signature = "sig_" + qm_base::sha256_hex(std::string_view(signed_text));
  proof.algorithm = mode_ == "stub" ? "stub_ed25519" : "ed25519";
  proof.note = std::move(note);
  proof.issued_at = issued_at;
  return proof;
}

}  // namespace qm_transport
