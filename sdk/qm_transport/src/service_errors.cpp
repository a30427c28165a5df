#include "qm_transport/service_errors.h"

#include <fmt/format.h>
#include <qm_policy/sanitizer.h>

#include <utility>

namespace qm_transport {
namespace {

std::string sanitised_twice(std::string_view message) {
  const qm_policy::SanitizedString once = qm_policy::sanitize_error_message(message);
  return qm_policy::sanitize_error_message(once.view()).as_str();
}

}  // namespace

EgressError EgressError::general(std::string_view message, qm_base::SourceLocation where) {
  return EgressError(EgressErrorKind::General, sanitised_twice(message), where);
}

EgressError EgressError::policy_violation(std::string_view message, qm_base::SourceLocation where) {
  return EgressError(EgressErrorKind::PolicyViolation, sanitised_twice(message), where);
}

std::string LedgerError::message() const {
  return qm_base::error_detail::compose(qm_base::error_case(kind).text,
                                        qm_policy::sanitize_error_message(detail).as_str());
}

HealthIdDeletionHttpError HealthIdDeletionHttpError::make(HealthIdDeletionHttpErrorKind kind,
                                                          std::string text,
                                                          qm_base::SourceLocation where) {
  // Transport and decoder texts can carry what the peer sent; they are
  // sanitised here so that no maker can store them raw.
  if (kind == HealthIdDeletionHttpErrorKind::Network ||
      kind == HealthIdDeletionHttpErrorKind::Decode) {
    text = qm_policy::sanitize(text);
  }
  HealthIdDeletionHttpError e(kind, text, where);
  e.text = std::move(text);
  return e;
}

HealthIdDeletionHttpError HealthIdDeletionHttpError::refused(std::string message,
                                                             std::optional<std::string> executes_at,
                                                             std::uint16_t status,
                                                             qm_base::SourceLocation where) {
  HealthIdDeletionHttpError e(HealthIdDeletionHttpErrorKind::Refused,
                              fmt::format("({}): {}", status, message), where);
  e.text = std::move(message);
  e.status = status;
  e.executes_at = std::move(executes_at);
  return e;
}

HealthIdDeletionHttpError HealthIdDeletionHttpError::server_error(std::string message,
                                                                  std::uint16_t status,
                                                                  qm_base::SourceLocation where) {
  HealthIdDeletionHttpError e(HealthIdDeletionHttpErrorKind::ServerError,
                              fmt::format("({}): {}", status, message), where);
  e.text = std::move(message);
  e.status = status;
  return e;
}

}  // namespace qm_transport
