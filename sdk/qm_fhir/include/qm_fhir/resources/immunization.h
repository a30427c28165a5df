// The record of an Immunization: a vaccine given (or not given) and who gave it, read from its FHIR
// R4 JSON form. Every member is optional (servers leave out much); members not kept are skipped.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "qm_base/record.h"
#include "qm_fhir/resources/common.h"

namespace qm_fhir::resources {

struct ImmunizationPerformer {
  std::optional<CodeableConcept> function_;
  std::optional<Reference> actor;
};

struct FhirImmunization {
  std::optional<std::string> resource_type;
  std::optional<std::string> id;
  std::optional<FhirMeta> meta;
  std::optional<std::vector<Identifier>> identifier;
  std::optional<std::string> status;
  std::optional<CodeableConcept> status_reason;
  std::optional<CodeableConcept> vaccine_code;
  std::optional<Reference> patient;
  std::optional<Reference> encounter;
  std::optional<std::string> occurrence_date_time;
  std::optional<std::string> occurrence_string;
  std::optional<std::string> recorded;
  std::optional<bool> primary_source;
  std::optional<Reference> location;
  std::optional<Reference> manufacturer;
  std::optional<std::string> lot_number;
  std::optional<std::string> expiration_date;
  std::optional<CodeableConcept> site;
  std::optional<CodeableConcept> route;
  std::optional<Quantity> dose_quantity;
  std::optional<std::vector<ImmunizationPerformer>> performer;
  std::optional<std::vector<Annotation>> note;
  std::optional<std::vector<CodeableConcept>> reason_code;
  std::optional<bool> is_subpotent;
};

}  // namespace qm_fhir::resources

template <>
struct qm_base::RecordFields<qm_fhir::resources::ImmunizationPerformer> {
  using T = qm_fhir::resources::ImmunizationPerformer;
  static constexpr std::string_view name = "ImmunizationPerformer";
  static inline const auto fields = std::tuple{
      qm_base::optional("function", &T::function_),
      qm_base::optional("actor", &T::actor),
  };
};

template <>
struct qm_base::RecordFields<qm_fhir::resources::FhirImmunization> {
  using T = qm_fhir::resources::FhirImmunization;
  static constexpr std::string_view name = "FhirImmunization";
  static inline const auto fields = std::tuple{
      qm_base::optional("resourceType", &T::resource_type),
      qm_base::optional("id", &T::id),
      qm_base::optional("meta", &T::meta),
      qm_base::optional("identifier", &T::identifier),
      qm_base::optional("status", &T::status),
      qm_base::optional("statusReason", &T::status_reason),
      qm_base::optional("vaccineCode", &T::vaccine_code),
      qm_base::optional("patient", &T::patient),
      qm_base::optional("encounter", &T::encounter),
      qm_base::optional("occurrenceDateTime", &T::occurrence_date_time),
      qm_base::optional("occurrenceString", &T::occurrence_string),
      qm_base::optional("recorded", &T::recorded),
      qm_base::optional("primarySource", &T::primary_source),
      qm_base::optional("location", &T::location),
      qm_base::optional("manufacturer", &T::manufacturer),
      qm_base::optional("lotNumber", &T::lot_number),
      qm_base::optional("expirationDate", &T::expiration_date),
      qm_base::optional("site", &T::site),
      qm_base::optional("route", &T::route),
      qm_base::optional("doseQuantity", &T::dose_quantity),
      qm_base::optional("performer", &T::performer),
      qm_base::optional("note", &T::note),
      qm_base::optional("reasonCode", &T::reason_code),
      qm_base::optional("isSubpotent", &T::is_subpotent),
  };
};
