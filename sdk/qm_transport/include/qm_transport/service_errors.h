// The failures of the transport component that are not sync failures: a call
// through the egress gateway (`EgressError`), a consent-ledger call
// (`LedgerError`) and the Health ID deletion service client
// (`HealthIdDeletionHttpError`). Texts that may come from outside pass the PHI
// sanitiser before they can reach a log.
//
// Thread safety: plain values.
#pragma once

#include <qm_base/error.h>
#include <qm_base/result.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace qm_transport {

enum class EgressErrorKind : std::uint8_t {
  General,
  PolicyViolation,
  RateLimited,
  Timeout,
  ServiceDisabled,
};

enum class LedgerErrorKind : std::uint8_t {
  Ledger,
};

enum class HealthIdDeletionHttpErrorKind : std::uint8_t {
  Network,
  Unauthorized,
  Refused,
  RateLimited,
  ServerError,
  Decode,
};

}  // namespace qm_transport

template <>
struct qm_base::ErrorCases<qm_transport::EgressErrorKind> {
  using K = qm_transport::EgressErrorKind;
  static constexpr qm_base::ErrorCase<K> table[] = {
      {K::General, "general", "Egress error: {}"},
      {K::PolicyViolation, "policy_violation", "Egress policy violation: {}"},
      {K::RateLimited, "rate_limited", "Egress rate limited"},
      {K::Timeout, "timeout", "Egress timeout"},
      {K::ServiceDisabled, "service_disabled", "Egress service disabled"},
  };
};

template <>
struct qm_base::ErrorCases<qm_transport::LedgerErrorKind> {
  using K = qm_transport::LedgerErrorKind;
  static constexpr qm_base::ErrorCase<K> table[] = {
      {K::Ledger, "ledger", "Ledger error: {}"},
  };
};

template <>
struct qm_base::ErrorCases<qm_transport::HealthIdDeletionHttpErrorKind> {
  using K = qm_transport::HealthIdDeletionHttpErrorKind;
  static constexpr qm_base::ErrorCase<K> table[] = {
      {K::Network, "network", "network: {}"},
      {K::Unauthorized, "unauthorized", "unauthorized: {}"},
      {K::Refused, "refused", "refused {}"},
      {K::RateLimited, "rate_limited", "rate limited: {}"},
      {K::ServerError, "server_error", "server error {}"},
      {K::Decode, "decode", "decode failure: {}"},
  };
};

namespace qm_transport {

// The detail of General and PolicyViolation has already been through the
// sanitiser (twice) when the error is made; the message writes it unchanged.
struct EgressError : qm_base::Error<EgressErrorKind> {
  using Error::Error;

  static EgressError general(std::string_view message,
                             qm_base::SourceLocation where = qm_base::SourceLocation::current());
  static EgressError policy_violation(
      std::string_view message, qm_base::SourceLocation where = qm_base::SourceLocation::current());
};

// The stored text is kept as given; the message sanitises it each time.
struct LedgerError : qm_base::Error<LedgerErrorKind> {
  using Error::Error;

  explicit LedgerError(std::string text,
                       qm_base::SourceLocation where = qm_base::SourceLocation::current())
      : Error(LedgerErrorKind::Ledger, std::move(text), where) {}

  std::string message() const;
};

// The texts are written as stored: the deletion client fills them with
// sanitised text or its own wording. `text` is the carried message;
// Refused and ServerError also carry the HTTP status, Refused the service's
// planned execution time (not part of the message).
struct HealthIdDeletionHttpError : qm_base::Error<HealthIdDeletionHttpErrorKind> {
  using Error::Error;

  std::string text;
  std::uint16_t status = 0;
  std::optional<std::string> executes_at;

  // Network and Decode texts pass the PHI sanitiser here.
  static HealthIdDeletionHttpError make(
      HealthIdDeletionHttpErrorKind kind, std::string text,
      qm_base::SourceLocation where = qm_base::SourceLocation::current());
  static HealthIdDeletionHttpError refused(
      std::string message, std::optional<std::string> executes_at, std::uint16_t status,
      qm_base::SourceLocation where = qm_base::SourceLocation::current());
  static HealthIdDeletionHttpError server_error(
      std::string message, std::uint16_t status,
      qm_base::SourceLocation where = qm_base::SourceLocation::current());
};

}  // namespace qm_transport
