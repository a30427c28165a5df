// The query policy gate: the privacy check the core makes before it works on
// a person's question or ingests material.
//
// `check_query` gives a decision (Allow, Escalate or Redact; never Deny), a
// reason, the kinds of personal value found in the text, whether consent
// counts as verified and a short audit identifier. `sanitize_query` replaces
// personal values in a question, `create_query_plan` builds the retrieval plan
// of a question, and `redact_context` blanks the members of a JSON context
// whose keys name sensitive fields.
//
// Consent counts as verified when a non-empty list of consent identifiers is
// given and no verifier is installed, or when the installed verifier says so.
// The gate does not look at what the identifiers are.
//
// Thread safety: every const member may be called from many threads at once;
// `set_consent_verifier` needs exclusive access. An installed verifier is
// called from any thread.
#pragma once

#include <cstdint>
#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "qm_base/regex.h"
#include "qm_base/result.h"
#include "qm_policy/error.h"

namespace qm_policy {

// The gate's settings, copied member by member from the policy section of the
// core configuration. Not stored by the gate anywhere but in memory.
struct PolicyConfig {
  // Off: check_query allows everything at once.
  bool enabled = true;
  // Copied into QueryPlan::tier0_required.
  bool deterministic_first = true;
  // On: check_query asks for verified consent.
  bool require_consent_check = true;
  // On: check_query looks for personal values and redact_context redacts.
  // Copied into QueryPlan::redaction_enabled.
  bool redact_sensitive = true;
  // Terms whose presence anywhere in a JSON member's key, in any letter case,
  // makes redact_context blank the member. Matched literally.
  std::vector<std::string> sensitive_fields = {"ssn",      "social_security", "credit_card",
                                               "password", "secret",          "api_key"};
  // Copied into QueryPlan::max_context_tokens.
  std::uint64_t max_context_tokens = 4096;
  // Copied into QueryPlan::audit_enabled.
  bool audit_all_queries = true;
};

enum class PolicyDecision : std::uint8_t { Allow, Deny, Escalate, Redact };

// "Allow", "Deny", "Escalate" or "Redact".
std::string_view to_string(PolicyDecision decision);

// What a consent verifier answers. The gate reads only `verified`.
struct ConsentVerification {
  bool verified = false;
  std::string message;
  std::vector<std::string> details;
};

// Decides whether a list of consent identifiers stands for valid consent.
// Implementations must accept calls from any thread.
class ConsentVerifier {
 public:
  virtual ~ConsentVerifier() = default;
  virtual ConsentVerification verify(const std::vector<std::string>& consent_ids) const = 0;
};

struct PolicyCheckResult {
  PolicyDecision decision = PolicyDecision::Allow;
  // "Policy gate disabled", "Policy check passed", "Consent verification
  // required" or "Query contains sensitive data, consent not verified".
  std::string reason;
  // "query_pii:" and the tag of each personal-value pattern found, in table
  // order ("query_pii:[SSN_REDACTED]", ...).
  std::vector<std::string> redacted_fields;
  bool consent_verified = false;
  // 16 lower-case hex digits; absent only when the gate is disabled.
  std::optional<std::string> audit_id;

  friend bool operator==(const PolicyCheckResult&, const PolicyCheckResult&) = default;
};

// The retrieval plan of a question. Members in the order of its JSON form.
struct QueryPlan {
  std::string query_id;
  std::string original_query;
  std::string sanitized_query;
  bool tier0_required = true;
  bool tier1_enabled = false;
  bool tier2_enabled = false;
  bool tier3_enabled = false;
  std::uint32_t max_tier = 0;
  std::uint64_t retrieval_top_k = 0;
  bool rerank_enabled = true;
  std::uint64_t max_context_tokens = 0;
  bool include_edges = true;
  std::optional<std::vector<std::string>> node_type_filter;
  bool consent_required = true;
  std::vector<std::string> consent_ids;
  bool redaction_enabled = true;
  bool audit_enabled = true;

  // The plan as pretty-printed JSON (two spaces per level, members in
  // declaration order, "/" and non-ASCII characters written as they are).
  // Returns the empty text when a string is not valid UTF-8.
  std::string to_json() const;

  friend bool operator==(const QueryPlan&, const QueryPlan&) = default;
};

class PolicyGate {
 public:
  // A gate with the given settings and no consent verifier. Returns
  // SensitivePatternInvalid when the sensitive field names do not compile
  // into one pattern.
  static qm_base::Result<PolicyGate, PolicyError> create(PolicyConfig config);
  // A gate with the default settings.
  static PolicyGate with_defaults();

  // Installs `verifier`, releasing any verifier installed before.
  void set_consent_verifier(std::shared_ptr<const ConsentVerifier> verifier);
  // The gate with `verifier` installed.
  PolicyGate with_consent_verifier(std::shared_ptr<const ConsentVerifier> verifier) &&;

  // The decision on `text` (a question, or the name of an ingest operation).
  // `consent_ids` absent or empty: consent is not verified. Never returns
  // Deny.
  PolicyCheckResult check_query(
      std::string_view text,
      const std::optional<std::vector<std::string>>& consent_ids = std::nullopt) const;

  // The question with its social security, card, e-mail and telephone
  // numbers replaced by tags. The settings play no part.
  std::string sanitize_query(std::string_view question) const;

  // The plan of `question`; independent of what check_query would decide.
  QueryPlan create_query_plan(
      std::string_view question, std::uint32_t max_tier, std::uint64_t retrieval_top_k,
      const std::optional<std::vector<std::string>>& consent_ids = std::nullopt) const;

  // A copy of `context` in which every member whose key contains a sensitive
  // term holds "[REDACTED]", down to depth 10 (the value itself being depth
  // 0); deeper values are copied unchanged. An exact copy when
  // redact_sensitive is off. Works without recursion, whatever the nesting.
  nlohmann::json redact_context(const nlohmann::json& context) const;
  // As redact_context, for JSON text read by the strict reader (nesting at
  // most 128, no repeated keys). Returns InvalidJson when it refuses the text.
  qm_base::Result<nlohmann::json, PolicyError> redact_context_text(
      std::string_view json_text) const;

  const PolicyConfig& config() const noexcept { return config_; }

 private:
  PolicyGate(PolicyConfig config, qm_base::Regex sensitive)
      : config_(std::move(config)), sensitive_(std::move(sensitive)) {}

  PolicyConfig config_;
  qm_base::Regex sensitive_;
  std::shared_ptr<const ConsentVerifier> verifier_;
};

}  // namespace qm_policy
