// What a call through the egress gateway carries: its policy context, the
// request and answer records, and the payload redactor that strips sensitive
// values from a JSON payload and computes the short hashes under which
// payloads are recorded.
//
// Redaction: strings pass the PHI sanitiser; a member whose key, lower-cased
// with spaces and hyphens turned into underscores, contains a sensitive
// fragment ("ssn", "token", "phone", ...) becomes "[REDACTED]" whatever its
// value; values nested 11 deep or more become {"_redacted":
// "max_depth_exceeded"}. Keys are never changed. Nothing here fails.
//
// Thread safety: plain values and pure functions; the fragment list is
// constant.
#pragma once

#include <qm_base/json.h>
#include <qm_base/record.h>
#include <qm_policy/sanitizer.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qm_transport {

struct PolicyContext {
  std::string device_id;
  std::string user_id;
  std::optional<std::string> session_id;
  std::optional<std::string> request_id;
  std::map<std::string, bool> consent_flags;
  std::vector<std::string> granted_consents;
  std::vector<std::string> allowed_categories;
  std::vector<std::string> prohibited_categories;

  // Granted in `consent_flags`, or listed in `granted_consents`.
  bool has_consent(std::string_view key) const;
  // Never when prohibited; otherwise when no list of allowed categories is
  // given or the list names it. Exact comparisons.
  bool is_category_allowed(std::string_view category) const;
  // device_id, session_id, request_id, consent_keys (the keys of
  // consent_flags), allowed_categories, prohibited_categories; members sorted.
  qm_base::Json to_json() const;
};

struct EgressRequest {
  std::string service;
  std::string endpoint;
  std::string method;
  std::optional<qm_base::Json> body;
  std::optional<std::uint64_t> timeout_ms;
  std::string payload_category;
  PolicyContext policy;
  std::map<std::string, std::string> headers;

  // The members without the policy and headers, and the body only as its
  // size and a short hash: EgressRequest { service: "...", ..., body:
  // "<body hash=H size=N>", timeout_ms: Some(30000), payload_category: "..." }.
  std::string debug_string() const;
};

struct EgressPolicyViolation {
  std::string service;
  std::string endpoint;
  std::string category;
  qm_policy::SanitizedString reason;

  // "EgressPolicyViolation: service=... endpoint=... category=... reason=...".
  std::string to_string() const;
};

enum class ExternalServiceMode : std::uint8_t { Stub, Real };

struct StreamChunk {
  std::string content;
  std::string chunk_kind;
  std::optional<qm_base::Json> json;
  bool is_final = false;
  // The chunk was made up by a client that reaches no gateway.
  bool is_stub = false;
};

struct EgressResponse {
  std::string request_id;
  std::string service;
  std::map<std::string, std::string> headers;
  qm_base::Json body;
  double latency_ms = 0;
  std::uint16_t status_code = 0;
  // A real first answer from the gateway, and an answer made up without one.
  bool is_first = false;
  bool is_stub = false;
};

namespace payload_redactor {

inline constexpr std::string_view kRedacted = "[REDACTED]";
inline constexpr std::size_t kMaxDepth = 11;

qm_base::Json redact_json(const qm_base::Json& value);
std::string redact_string(std::string_view text);
std::string redact_string_raw(std::string_view text);
// SHA-256 of the text, 64 lower-case hex digits.
std::string hash_payload(std::string_view text);
// The first 32 (short: 16) hex digits of the SHA-256 of the canonical JSON.
std::string hash_json(const qm_base::Json& value);
std::string hash_json_short(const qm_base::Json& value);

}  // namespace payload_redactor
}  // namespace qm_transport

template <>
struct qm_base::EnumTexts<qm_transport::ExternalServiceMode> {
  using E = qm_transport::ExternalServiceMode;
  static constexpr std::string_view name = "ExternalServiceMode";
  static constexpr qm_base::EnumText<E> table[] = {{"stub", E::Stub}, {"real", E::Real}};
};

template <>
struct qm_base::RecordFields<qm_transport::StreamChunk> {
  using R = qm_transport::StreamChunk;
  static constexpr std::string_view name = "StreamChunk";
  static inline const auto fields = std::tuple{
      qm_base::required("content", &R::content),
      qm_base::required("chunk_kind", &R::chunk_kind),
      qm_base::optional("json", &R::json),
      qm_base::required("is_final", &R::is_final),
      qm_base::defaulted("is_stub", &R::is_stub, qm_base::WriteDefault::kOmitIfDefault),
  };
};

template <>
struct qm_base::RecordFields<qm_transport::EgressResponse> {
  using R = qm_transport::EgressResponse;
  static constexpr std::string_view name = "EgressResponse";
  static inline const auto fields = std::tuple{
      qm_base::required("request_id", &R::request_id),
      qm_base::required("service", &R::service),
      qm_base::required("headers", &R::headers),
      qm_base::required("body", &R::body),
      qm_base::required("latency_ms", &R::latency_ms),
      qm_base::required("status_code", &R::status_code),
      qm_base::defaulted("is_first", &R::is_first, qm_base::WriteDefault::kOmitIfDefault),
      qm_base::defaulted("is_stub", &R::is_stub, qm_base::WriteDefault::kOmitIfDefault),
  };
};
