#include "qm_transport/gateway.h"

#include <fmt/format.h>
#include <qm_base/digest.h>
#include <qm_base/unicode.h>
#include <qm_crypto/canonical_json.h>

#include <algorithm>
#include <array>

namespace qm_transport {
namespace {

using qm_base::Json;

constexpr std::array<std::string_view, 15> kSensitiveFragments = {
    "ssn",     "social_security", "credit_card", "card_number", "password",
    "secret",  "api_key",         "token",       "dob",         "date_of_birth",
    "address", "phone",           "email",       "mrn",         "medical_record_number",
};

bool contains(const std::vector<std::string>& list, std::string_view item) {
  return std::find(list.begin(), list.end(), item) != list.end();
}

bool is_sensitive_key(std::string_view key) {
  std::string normal = qm_base::to_lower(key);
  std::replace(normal.begin(), normal.end(), ' ', '_');
  std::replace(normal.begin(), normal.end(), '-', '_');
  return std::any_of(
      kSensitiveFragments.begin(), kSensitiveFragments.end(),
      [&](std::string_view fragment) { return normal.find(fragment) != std::string::npos; });
}

Json redact_at(const Json& value, std::size_t depth) {
  if (depth >= payload_redactor::kMaxDepth) return Json{{"_redacted", "max_depth_exceeded"}};
  if (value.is_string()) return qm_policy::sanitize(value.get_ref<const std::string&>());
  if (value.is_array()) {
    Json out = Json::array();
    for (const Json& item : value) out.push_back(redact_at(item, depth + 1));
    return out;
  }
  if (value.is_object()) {
    Json out = Json::object();
    for (const auto& [key, member] : value.items()) {
      out[key] =
          is_sensitive_key(key) ? Json(payload_redactor::kRedacted) : redact_at(member, depth + 1);
    }
    return out;
  }
  return value;
}

std::string as_debug_text(std::string_view text) {
  std::string out;
  qm_base::write_json_string(out, text);
  return out;
}

}  // namespace

bool PolicyContext::has_consent(std::string_view key) const {
  const auto it = consent_flags.find(std::string(key));
  if (it != consent_flags.end() && it->second) return true;
  return contains(granted_consents, key);
}

bool PolicyContext::is_category_allowed(std::string_view category) const {
  if (contains(prohibited_categories, category)) return false;
  return allowed_categories.empty() || contains(allowed_categories, category);
}

Json PolicyContext::to_json() const {
  Json keys = Json::array();
  for (const auto& [key, granted] : consent_flags) keys.push_back(key);
  Json out = Json::object();
  out["device_id"] = device_id;
  out["session_id"] = session_id ? Json(*session_id) : Json(nullptr);
  out["request_id"] = request_id ? Json(*request_id) : Json(nullptr);
  out["consent_keys"] = std::move(keys);
  out["allowed_categories"] = allowed_categories;
  out["prohibited_categories"] = prohibited_categories;
  return out;
}

std::string EgressRequest::debug_string() const {
  std::string shown_body = "<none>";
  if (body) {
    const std::string canonical = qm_crypto::canonical_json(*body);
    shown_body = fmt::format("<body hash={} size={}>", qm_base::sha256_hex(canonical).substr(0, 16),
                             canonical.size());
  }
  const std::string timeout = timeout_ms ? fmt::format("Some({})", *timeout_ms) : "None";
  return fmt::format(
      "EgressRequest {{ service: {}, endpoint: {}, method: {}, body: {}, timeout_ms: {}, "
      "payload_category: {} }}",
      as_debug_text(service), as_debug_text(endpoint), as_debug_text(method),
      as_debug_text(shown_body), timeout, as_debug_text(payload_category));
}

std::string EgressPolicyViolation::to_string() const {
  return fmt::format("EgressPolicyViolation: service={} endpoint={} category={} reason={}", service,
                     endpoint, category, reason.view());
}

namespace payload_redactor {

Json redact_json(const Json& value) { return redact_at(value, 0); }

std::string redact_string(std::string_view text) {
  return qm_policy::SanitizedString(text).as_str();
}

std::string redact_string_raw(std::string_view text) { return qm_policy::sanitize(text); }

std::string hash_payload(std::string_view text) { return qm_base::sha256_hex(text); }

std::string hash_json(const Json& value) {
  return qm_base::sha256_hex(qm_crypto::canonical_json(value)).substr(0, 32);
}

std::string hash_json_short(const Json& value) { return hash_json(value).substr(0, 16); }

}  // namespace payload_redactor
}  // namespace qm_transport
