// The record of a Condition: a problem, diagnosis or other clinical concern, read from its FHIR R4
// JSON form. Every member is optional (servers leave out much); members not kept are skipped.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "qm_base/record.h"
#include "qm_fhir/resources/common.h"

namespace qm_fhir::resources {

struct FhirCondition {
  std::optional<std::string> resource_type;
  std::optional<std::string> id;
  std::optional<FhirMeta> meta;
  std::optional<std::vector<Identifier>> identifier;
  std::optional<CodeableConcept> clinical_status;
  std::optional<CodeableConcept> verification_status;
  std::optional<std::vector<CodeableConcept>> category;
  std::optional<CodeableConcept> severity;
  std::optional<CodeableConcept> code;
  std::optional<std::vector<CodeableConcept>> body_site;
  std::optional<Reference> subject;
  std::optional<Reference> encounter;
  std::optional<std::string> onset_date_time;
  std::optional<Period> onset_period;
  std::optional<std::string> onset_string;
  std::optional<std::string> abatement_date_time;
  std::optional<std::string> abatement_string;
  std::optional<std::string> recorded_date;
  std::optional<Reference> recorder;
  std::optional<Reference> asserter;
  std::optional<std::vector<Annotation>> note;
};

}  // namespace qm_fhir::resources

template <>
struct qm_base::RecordFields<qm_fhir::resources::FhirCondition> {
  using T = qm_fhir::resources::FhirCondition;
  static constexpr std::string_view name = "FhirCondition";
  static inline const auto fields = std::tuple{
      qm_base::optional("resourceType", &T::resource_type),
      qm_base::optional("id", &T::id),
      qm_base::optional("meta", &T::meta),
      qm_base::optional("identifier", &T::identifier),
      qm_base::optional("clinicalStatus", &T::clinical_status),
      qm_base::optional("verificationStatus", &T::verification_status),
      qm_base::optional("category", &T::category),
      qm_base::optional("severity", &T::severity),
      qm_base::optional("code", &T::code),
      qm_base::optional("bodySite", &T::body_site),
      qm_base::optional("subject", &T::subject),
      qm_base::optional("encounter", &T::encounter),
      qm_base::optional("onsetDateTime", &T::onset_date_time),
      qm_base::optional("onsetPeriod", &T::onset_period),
      qm_base::optional("onsetString", &T::onset_string),
      qm_base::optional("abatementDateTime", &T::abatement_date_time),
      qm_base::optional("abatementString", &T::abatement_string),
      qm_base::optional("recordedDate", &T::recorded_date),
      qm_base::optional("recorder", &T::recorder),
      qm_base::optional("asserter", &T::asserter),
      qm_base::optional("note", &T::note),
  };
};
