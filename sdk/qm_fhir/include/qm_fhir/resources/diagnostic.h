// The record of a DiagnosticReport: the findings of a set of tests, pointing at their Observations,
// read from its FHIR R4 JSON form. Every member is optional (servers leave out much); members not
// kept are skipped.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "qm_base/record.h"
#include "qm_fhir/resources/common.h"

namespace qm_fhir::resources {

struct FhirDiagnosticReport {
  std::optional<std::string> resource_type;
  std::optional<std::string> id;
  std::optional<FhirMeta> meta;
  std::optional<std::vector<Identifier>> identifier;
  std::optional<std::vector<Reference>> based_on;
  std::optional<std::string> status;
  std::optional<std::vector<CodeableConcept>> category;
  std::optional<CodeableConcept> code;
  std::optional<Reference> subject;
  std::optional<Reference> encounter;
  std::optional<std::string> effective_date_time;
  std::optional<Period> effective_period;
  std::optional<std::string> issued;
  std::optional<std::vector<Reference>> performer;
  std::optional<std::vector<Reference>> results_interpreter;
  std::optional<std::vector<Reference>> specimen;
  std::optional<std::vector<Reference>> result;
  std::optional<std::string> conclusion;
  std::optional<std::vector<CodeableConcept>> conclusion_code;
  std::optional<std::vector<Attachment>> presented_form;
};

}  // namespace qm_fhir::resources

template <>
struct qm_base::RecordFields<qm_fhir::resources::FhirDiagnosticReport> {
  using T = qm_fhir::resources::FhirDiagnosticReport;
  static constexpr std::string_view name = "FhirDiagnosticReport";
  static inline const auto fields = std::tuple{
      qm_base::optional("resourceType", &T::resource_type),
      qm_base::optional("id", &T::id),
      qm_base::optional("meta", &T::meta),
      qm_base::optional("identifier", &T::identifier),
      qm_base::optional("basedOn", &T::based_on),
      qm_base::optional("status", &T::status),
      qm_base::optional("category", &T::category),
      qm_base::optional("code", &T::code),
      qm_base::optional("subject", &T::subject),
      qm_base::optional("encounter", &T::encounter),
      qm_base::optional("effectiveDateTime", &T::effective_date_time),
      qm_base::optional("effectivePeriod", &T::effective_period),
      qm_base::optional("issued", &T::issued),
      qm_base::optional("performer", &T::performer),
      qm_base::optional("resultsInterpreter", &T::results_interpreter),
      qm_base::optional("specimen", &T::specimen),
      qm_base::optional("result", &T::result),
      qm_base::optional("conclusion", &T::conclusion),
      qm_base::optional("conclusionCode", &T::conclusion_code),
      qm_base::optional("presentedForm", &T::presented_form),
  };
};
