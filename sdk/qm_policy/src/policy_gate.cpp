// The query policy gate: its personal-value table, the decision steps, the
// audit and query identifiers, the plan's JSON form and the context walk.
#include "qm_policy/policy_gate.h"

#include <array>
#include <charconv>
#include <exception>
#include <span>
#include <utility>

#include "linear_patterns.h"
#include "pattern_pass.h"
#include "qm_base/digest.h"
#include "qm_base/encoding.h"
#include "qm_base/json.h"
#include "qm_base/unicode.h"

namespace qm_policy {
namespace {

using qm_base::Json;

struct PiiPattern {
  qm_base::Regex regex;
  std::string_view tag;
};

// Narrower than the sanitiser's table: nine-digit runs, grouped card numbers,
// dates and record numbers stay in a question.
const std::array<PiiPattern, 4>& query_pii_patterns() {
  using qm_base::Regex;
  static const std::array<PiiPattern, 4> table = {{
      {Regex::compile_static(R"(\b\d{3}-\d{2}-\d{4}\b)"), "[SSN_REDACTED]"},
      {Regex::compile_static(R"(\b\d{16}\b)"), "[CARD_REDACTED]"},
      {Regex::compile_static(detail::kMessageEmailPattern), "[EMAIL_REDACTED]"},
      {Regex::compile_static(R"(\b\d{3}[-.]?\d{3}[-.]?\d{4}\b)"), "[PHONE_REDACTED]"},
  }};
  return table;
}

constexpr std::string_view kRedacted = "[REDACTED]";
constexpr std::string_view kPiiPrefix = "query_pii:";
// Characters of the input that take part in the audit identifier.
constexpr std::size_t kAuditPrefixChars = 50;
// Objects reached deeper than this are copied without looking at their keys.
constexpr std::size_t kMaxRedactDepth = 10;
// Bytes of the SHA-256 digest kept in an identifier (16 hex digits).
constexpr std::size_t kIdentifierBytes = 8;

// The first eight bytes of SHA-256 over the decimal byte length of `whole`,
// ":" and `part`, in lower-case hex.
std::string short_digest(std::string_view whole, std::string_view part) {
  char length[24];
  const auto [end, ec] = std::to_chars(length, length + sizeof length, whole.size());
  (void)ec;
  const std::string_view length_text(length, static_cast<std::size_t>(end - length));
  const auto digest = qm_base::sha256(
      {qm_base::as_bytes(length_text), qm_base::as_bytes(":"), qm_base::as_bytes(part)});
  return qm_base::hex_encode(std::span(digest.data(), kIdentifierBytes));
}

// The sensitive terms as one case-insensitive pattern. Only the characters
// that mean something to the engine are escaped: an escaped letter would be a
// class ("s" would become white space). No terms: the pattern matches the
// empty key only ("^$" would also match a lone line feed).
std::string sensitive_pattern_text(const std::vector<std::string>& terms) {
  std::string pattern = "(?i)";
  if (terms.empty()) return pattern + R"(\A\z)";
  for (std::size_t i = 0; i < terms.size(); ++i) {
    if (i > 0) pattern.push_back('|');
    pattern += qm_base::regex_escape(terms[i]);
  }
  return pattern;
}

PolicyCheckResult result_of(PolicyDecision decision, std::string_view reason,
                            std::vector<std::string> fields, bool consent_verified,
                            std::optional<std::string> audit_id) {
  return PolicyCheckResult{decision, std::string(reason), std::move(fields), consent_verified,
                           std::move(audit_id)};
}

}  // namespace

std::string_view to_string(PolicyDecision decision) {
  switch (decision) {
    case PolicyDecision::Allow:
      return "Allow";
    case PolicyDecision::Deny:
      return "Deny";
    case PolicyDecision::Escalate:
      return "Escalate";
    case PolicyDecision::Redact:
      return "Redact";
  }
  return "Allow";
}

std::string QueryPlan::to_json() const {
  // An ordered object keeps the members in declaration order.
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  out["query_id"] = query_id;
  out["original_query"] = original_query;
  out["sanitized_query"] = sanitized_query;
  out["tier0_required"] = tier0_required;
  out["tier1_enabled"] = tier1_enabled;
  out["tier2_enabled"] = tier2_enabled;
  out["tier3_enabled"] = tier3_enabled;
  out["max_tier"] = max_tier;
  out["retrieval_top_k"] = retrieval_top_k;
  out["rerank_enabled"] = rerank_enabled;
  out["max_context_tokens"] = max_context_tokens;
  out["include_edges"] = include_edges;
  if (node_type_filter) {
    out["node_type_filter"] = *node_type_filter;
  } else {
    out["node_type_filter"] = nullptr;
  }
  out["consent_required"] = consent_required;
  out["consent_ids"] = consent_ids;
  out["redaction_enabled"] = redaction_enabled;
  out["audit_enabled"] = audit_enabled;
  try {
    // Strict: a string that is not UTF-8 makes the writer fail, and the plan
    // is then written as the empty text.
    return out.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::strict);
  } catch (const std::exception&) {
    return {};
  }
}

qm_base::Result<PolicyGate, PolicyError> PolicyGate::create(PolicyConfig config) {
  QM_TRY_ASSIGN(auto sensitive,
                qm_base::Regex::compile(sensitive_pattern_text(config.sensitive_fields)),
                [](const qm_base::RegexError& e) {
                  return PolicyError(PolicyErrorKind::SensitivePatternInvalid, e.message());
                });
  return PolicyGate(std::move(config), std::move(sensitive));
}

PolicyGate PolicyGate::with_defaults() {
  PolicyConfig config;
  return PolicyGate(
      config, qm_base::Regex::compile_static(sensitive_pattern_text(config.sensitive_fields)));
}

void PolicyGate::set_consent_verifier(std::shared_ptr<const ConsentVerifier> verifier) {
  verifier_ = std::move(verifier);
}

PolicyGate PolicyGate::with_consent_verifier(std::shared_ptr<const ConsentVerifier> verifier) && {
  verifier_ = std::move(verifier);
  return std::move(*this);
}

PolicyCheckResult PolicyGate::check_query(
    std::string_view text, const std::optional<std::vector<std::string>>& consent_ids) const {
  if (!config_.enabled) {
    return result_of(PolicyDecision::Allow, "Policy gate disabled", {}, false, std::nullopt);
  }
  std::string audit_id = short_digest(text, qm_base::truncate_code_points(text, kAuditPrefixChars));

  std::vector<std::string> fields;
  if (config_.redact_sensitive) {
    for (const auto& entry : query_pii_patterns()) {
      // A text the pattern could not finish examining is reported as holding
      // the value, never as clean.
      if (detail::matches_or_assume(entry.regex, text)) {
        fields.push_back(std::string(kPiiPrefix) + std::string(entry.tag));
      }
    }
  }

  if (config_.require_consent_check) {
    bool verified = false;
    if (consent_ids && !consent_ids->empty()) {
      verified = verifier_ ? verifier_->verify(*consent_ids).verified : true;
    }
    if (!verified) {
      if (!fields.empty()) {
        return result_of(PolicyDecision::Redact,
                         "Query contains sensitive data, consent not verified", std::move(fields),
                         false, std::move(audit_id));
      }
      return result_of(PolicyDecision::Escalate, "Consent verification required", {}, false,
                       std::move(audit_id));
    }
  }
  return result_of(PolicyDecision::Allow, "Policy check passed", std::move(fields), true,
                   std::move(audit_id));
}

std::string PolicyGate::sanitize_query(std::string_view question) const {
  std::string working(question);
  for (const auto& entry : query_pii_patterns()) {
    auto replaced = detail::replace_all_literal(entry.regex, working, entry.tag);
    if (!replaced) return std::string(entry.tag);
    working = std::move(*replaced);
  }
  return working;
}

QueryPlan PolicyGate::create_query_plan(
    std::string_view question, std::uint32_t max_tier, std::uint64_t retrieval_top_k,
    const std::optional<std::vector<std::string>>& consent_ids) const {
  QueryPlan plan;
  plan.query_id = short_digest(question, question);
  plan.original_query = std::string(question);
  plan.sanitized_query = sanitize_query(question);
  plan.tier0_required = config_.deterministic_first;
  plan.tier1_enabled = max_tier >= 1;
  plan.tier2_enabled = max_tier >= 2;
  plan.tier3_enabled = max_tier >= 3;
  plan.max_tier = max_tier;
  plan.retrieval_top_k = retrieval_top_k;
  plan.rerank_enabled = true;
  plan.max_context_tokens = config_.max_context_tokens;
  plan.include_edges = true;
  plan.node_type_filter = std::nullopt;
  plan.consent_required = config_.require_consent_check;
  plan.consent_ids = consent_ids.value_or(std::vector<std::string>{});
  plan.redaction_enabled = config_.redact_sensitive;
  plan.audit_enabled = config_.audit_all_queries;
  return plan;
}

Json PolicyGate::redact_context(const Json& context) const {
  // An explicit work list instead of recursion: a value nested thousands of
  // levels deep is copied without growing the call stack. Every target slot
  // is created before its address is taken and its container is not resized
  // afterwards, so the addresses stay valid.
  struct Pending {
    const Json* from;
    Json* to;
    std::size_t depth;
  };
  Json copy;
  std::vector<Pending> pending{{&context, &copy, 0}};
  while (!pending.empty()) {
    const Pending item = pending.back();
    pending.pop_back();
    const bool look_at_keys = config_.redact_sensitive && item.depth <= kMaxRedactDepth;
    if (item.from->is_array()) {
      *item.to = Json::array();
      auto& items = item.to->get_ref<Json::array_t&>();
      items.resize(item.from->size());
      for (std::size_t i = 0; i < items.size(); ++i) {
        pending.push_back({&(*item.from)[i], &items[i], item.depth + 1});
      }
    } else if (item.from->is_object()) {
      *item.to = Json::object();
      auto& members = item.to->get_ref<Json::object_t&>();
      for (const auto& [key, value] : item.from->get_ref<const Json::object_t&>()) {
        Json& slot = members[key];
        // A key the pattern could not examine is treated as sensitive.
        if (look_at_keys && detail::matches_or_assume(sensitive_, key)) {
          slot = kRedacted;
        } else {
          pending.push_back({&value, &slot, item.depth + 1});
        }
      }
    } else {
      *item.to = *item.from;
    }
  }
  return copy;
}

qm_base::Result<Json, PolicyError> PolicyGate::redact_context_text(
    std::string_view json_text) const {
  QM_TRY_ASSIGN(const Json context, qm_base::parse_json(json_text),
                [](const qm_base::JsonError& e) {
                  return PolicyError(PolicyErrorKind::InvalidJson, e.message());
                });
  return redact_context(context);
}

}  // namespace qm_policy
