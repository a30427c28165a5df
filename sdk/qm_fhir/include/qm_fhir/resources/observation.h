// The record of an Observation: a measurement or finding with its value, which may be split into
// components (a blood-pressure panel's systolic and diastolic values), read from its FHIR R4 JSON
// form. Every member is optional (servers leave out much); members not kept are skipped.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "qm_base/record.h"
#include "qm_fhir/resources/common.h"

namespace qm_fhir::resources {

struct ObservationReferenceRange {
  std::optional<Quantity> low;
  std::optional<Quantity> high;
  std::optional<CodeableConcept> type;
  std::optional<std::string> text;
};

struct ObservationComponent {
  std::optional<CodeableConcept> code;
  std::optional<Quantity> value_quantity;
  std::optional<CodeableConcept> value_codeable_concept;
  std::optional<std::string> value_string;
  std::optional<bool> value_boolean;
  std::optional<std::int64_t> value_integer;
  std::optional<CodeableConcept> data_absent_reason;
  std::optional<std::vector<CodeableConcept>> interpretation;
  std::optional<std::vector<ObservationReferenceRange>> reference_range;
};

struct FhirObservation {
  std::optional<std::string> resource_type;
  std::optional<std::string> id;
  std::optional<FhirMeta> meta;
  std::optional<std::vector<Identifier>> identifier;
  std::optional<std::string> status;
  std::optional<std::vector<CodeableConcept>> category;
  std::optional<CodeableConcept> code;
  std::optional<Reference> subject;
  std::optional<Reference> encounter;
  std::optional<std::string> effective_date_time;
  std::optional<Period> effective_period;
  std::optional<std::string> effective_instant;
  std::optional<std::string> issued;
  std::optional<std::vector<Reference>> performer;
  std::optional<Quantity> value_quantity;
  std::optional<CodeableConcept> value_codeable_concept;
  std::optional<std::string> value_string;
  std::optional<bool> value_boolean;
  std::optional<std::int64_t> value_integer;
  std::optional<Period> value_period;
  std::optional<CodeableConcept> data_absent_reason;
  std::optional<std::vector<CodeableConcept>> interpretation;
  std::optional<std::vector<Annotation>> note;
  std::optional<CodeableConcept> body_site;
  std::optional<CodeableConcept> method;
  std::optional<std::vector<ObservationReferenceRange>> reference_range;
  std::optional<std::vector<Reference>> has_member;
  std::optional<std::vector<Reference>> derived_from;
  std::optional<std::vector<ObservationComponent>> component;
};

}  // namespace qm_fhir::resources

template <>
struct qm_base::RecordFields<qm_fhir::resources::ObservationReferenceRange> {
  using T = qm_fhir::resources::ObservationReferenceRange;
  static constexpr std::string_view name = "ObservationReferenceRange";
  static inline const auto fields = std::tuple{
      qm_base::optional("low", &T::low),
      qm_base::optional("high", &T::high),
      qm_base::optional("type", &T::type),
      qm_base::optional("text", &T::text),
  };
};

template <>
struct qm_base::RecordFields<qm_fhir::resources::ObservationComponent> {
  using T = qm_fhir::resources::ObservationComponent;
  static constexpr std::string_view name = "ObservationComponent";
  static inline const auto fields = std::tuple{
      qm_base::optional("code", &T::code),
      qm_base::optional("valueQuantity", &T::value_quantity),
      qm_base::optional("valueCodeableConcept", &T::value_codeable_concept),
      qm_base::optional("valueString", &T::value_string),
      qm_base::optional("valueBoolean", &T::value_boolean),
      qm_base::optional("valueInteger", &T::value_integer),
      qm_base::optional("dataAbsentReason", &T::data_absent_reason),
      qm_base::optional("interpretation", &T::interpretation),
      qm_base::optional("referenceRange", &T::reference_range),
  };
};

template <>
struct qm_base::RecordFields<qm_fhir::resources::FhirObservation> {
  using T = qm_fhir::resources::FhirObservation;
  static constexpr std::string_view name = "FhirObservation";
  static inline const auto fields = std::tuple{
      qm_base::optional("resourceType", &T::resource_type),
      qm_base::optional("id", &T::id),
      qm_base::optional("meta", &T::meta),
      qm_base::optional("identifier", &T::identifier),
      qm_base::optional("status", &T::status),
      qm_base::optional("category", &T::category),
      qm_base::optional("code", &T::code),
      qm_base::optional("subject", &T::subject),
      qm_base::optional("encounter", &T::encounter),
      qm_base::optional("effectiveDateTime", &T::effective_date_time),
      qm_base::optional("effectivePeriod", &T::effective_period),
      qm_base::optional("effectiveInstant", &T::effective_instant),
      qm_base::optional("issued", &T::issued),
      qm_base::optional("performer", &T::performer),
      qm_base::optional("valueQuantity", &T::value_quantity),
      qm_base::optional("valueCodeableConcept", &T::value_codeable_concept),
      qm_base::optional("valueString", &T::value_string),
      qm_base::optional("valueBoolean", &T::value_boolean),
      qm_base::optional("valueInteger", &T::value_integer),
      qm_base::optional("valuePeriod", &T::value_period),
      qm_base::optional("dataAbsentReason", &T::data_absent_reason),
      qm_base::optional("interpretation", &T::interpretation),
      qm_base::optional("note", &T::note),
      qm_base::optional("bodySite", &T::body_site),
      qm_base::optional("method", &T::method),
      qm_base::optional("referenceRange", &T::reference_range),
      qm_base::optional("hasMember", &T::has_member),
      qm_base::optional("derivedFrom", &T::derived_from),
      qm_base::optional("component", &T::component),
  };
};
