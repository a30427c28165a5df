// Sanitised construction of ingestion errors and conversions from the FHIR
// and audit-ledger errors.
#include "qm_ingestion/ingestion_error.h"

#include "qm_audit_ledger/error.h"
#include "qm_fhir/error.h"
#include "qm_policy/sanitizer.h"

namespace qm_ingestion {

IngestionError IngestionError::with_message(IngestionErrorKind kind, std::string_view message,
                                            qm_base::SourceLocation where) {
  return IngestionError(kind, qm_policy::sanitize_error_message(message).as_str(), where);
}

IngestionError IngestionError::from(const qm_fhir::FhirError& error) {
  return fhir_fetch(error.message());
}

IngestionError IngestionError::from(const qm_audit_ledger::AuditLedgerError& error) {
  return audit_ledger(error.message());
}

}  // namespace qm_ingestion
