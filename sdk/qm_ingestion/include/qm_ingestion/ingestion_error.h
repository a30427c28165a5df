// The one error type of the FHIR ingestion pipeline. Every message it shows
// has passed the policy sanitiser, so personal data in a source error (an
// e-mail address, an identification number) never reaches the display text;
// the named constructors sanitise, so build errors with a message through
// them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "qm_base/error.h"
#include "qm_base/result.h"

namespace qm_fhir {
struct FhirError;
}
namespace qm_audit_ledger {
struct AuditLedgerError;
}

namespace qm_ingestion {

enum class IngestionErrorKind : std::uint8_t {
  FhirFetch,
  Normalization,
  UnsupportedResourceType,
  Dedup,
  Sync,
  ControlPlane,
  AuditLedger,
  AmbiguousSubject,
  TokenExpired,
  PartialSync,
  RateLimited,
  Serialization,
};

}  // namespace qm_ingestion

template <>
struct qm_base::ErrorCases<qm_ingestion::IngestionErrorKind> {
  using K = qm_ingestion::IngestionErrorKind;
  static constexpr qm_base::ErrorCase<K> table[] = {
      {K::FhirFetch, "fhir_fetch", "Ingestion: FHIR fetch error: {}"},
      {K::Normalization, "normalization", "Ingestion: normalization error: {}"},
      {K::UnsupportedResourceType, "unsupported_resource_type",
       "Ingestion: unsupported resource type: {}"},
      {K::Dedup, "dedup", "Ingestion: dedup error: {}"},
      {K::Sync, "sync", "Ingestion: sync error: {}"},
      {K::ControlPlane, "control_plane", "Ingestion: control plane error: {}"},
      {K::AuditLedger, "audit_ledger", "Ingestion: audit ledger error: {}"},
      {K::AmbiguousSubject, "ambiguous_subject", "Ingestion: ambiguous subject \u2014 fail closed"},
      {K::TokenExpired, "token_expired", "Ingestion: token expired \u2014 reauth required"},
      {K::PartialSync, "partial_sync", "Ingestion: partial sync"},
      {K::RateLimited, "rate_limited", "Ingestion: rate limited"},
      {K::Serialization, "serialization", "Ingestion: serialization error: {}"},
  };
};

namespace qm_ingestion {

struct IngestionError : qm_base::Error<IngestionErrorKind> {
  using Error::Error;

  // An error of a case that shows a message, with `message` sanitised.
  static IngestionError with_message(
      IngestionErrorKind kind, std::string_view message,
      qm_base::SourceLocation where = qm_base::SourceLocation::current());
  static IngestionError fhir_fetch(std::string_view message) {
    return with_message(IngestionErrorKind::FhirFetch, message);
  }
  static IngestionError normalization(std::string_view message) {
    return with_message(IngestionErrorKind::Normalization, message);
  }
  static IngestionError unsupported_resource_type(std::string_view type) {
    return with_message(IngestionErrorKind::UnsupportedResourceType, type);
  }
  static IngestionError control_plane(std::string_view message) {
    return with_message(IngestionErrorKind::ControlPlane, message);
  }
  static IngestionError audit_ledger(std::string_view message) {
    return with_message(IngestionErrorKind::AuditLedger, message);
  }
  // FhirFetch with the FHIR error's display text.
  static IngestionError from(const qm_fhir::FhirError& error);
  // AuditLedger with the ledger error's display text.
  static IngestionError from(const qm_audit_ledger::AuditLedgerError& error);
};

template <class T>
using IngestionResult = qm_base::Result<T, IngestionError>;

}  // namespace qm_ingestion
