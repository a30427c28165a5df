// The record of a Procedure: something done to or for the person, read from its FHIR R4 JSON form.
// Every member is optional (servers leave out much); members not kept are skipped.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "qm_base/record.h"
#include "qm_fhir/resources/common.h"

namespace qm_fhir::resources {

struct ProcedurePerformer {
  std::optional<CodeableConcept> function_;
  std::optional<Reference> actor;
  std::optional<Reference> on_behalf_of;
};

struct FhirProcedure {
  std::optional<std::string> resource_type;
  std::optional<std::string> id;
  std::optional<FhirMeta> meta;
  std::optional<std::vector<Identifier>> identifier;
  std::optional<std::vector<Reference>> based_on;
  std::optional<std::vector<Reference>> part_of;
  std::optional<std::string> status;
  std::optional<CodeableConcept> status_reason;
  std::optional<CodeableConcept> category;
  std::optional<CodeableConcept> code;
  std::optional<Reference> subject;
  std::optional<Reference> encounter;
  std::optional<std::string> performed_date_time;
  std::optional<Period> performed_period;
  std::optional<std::string> performed_string;
  std::optional<Reference> recorder;
  std::optional<Reference> asserter;
  std::optional<std::vector<ProcedurePerformer>> performer;
  std::optional<Reference> location;
  std::optional<std::vector<CodeableConcept>> reason_code;
  std::optional<std::vector<Reference>> reason_reference;
  std::optional<std::vector<CodeableConcept>> body_site;
  std::optional<CodeableConcept> outcome;
  std::optional<std::vector<Reference>> report;
  std::optional<std::vector<CodeableConcept>> complication;
  std::optional<std::vector<CodeableConcept>> follow_up;
  std::optional<std::vector<Annotation>> note;
};

}  // namespace qm_fhir::resources

template <>
struct qm_base::RecordFields<qm_fhir::resources::ProcedurePerformer> {
  using T = qm_fhir::resources::ProcedurePerformer;
  static constexpr std::string_view name = "ProcedurePerformer";
  static inline const auto fields = std::tuple{
      qm_base::optional("function", &T::function_),
      qm_base::optional("actor", &T::actor),
      qm_base::optional("onBehalfOf", &T::on_behalf_of),
  };
};

template <>
struct qm_base::RecordFields<qm_fhir::resources::FhirProcedure> {
  using T = qm_fhir::resources::FhirProcedure;
  static constexpr std::string_view name = "FhirProcedure";
  static inline const auto fields = std::tuple{
      qm_base::optional("resourceType", &T::resource_type),
      qm_base::optional("id", &T::id),
      qm_base::optional("meta", &T::meta),
      qm_base::optional("identifier", &T::identifier),
      qm_base::optional("basedOn", &T::based_on),
      qm_base::optional("partOf", &T::part_of),
      qm_base::optional("status", &T::status),
      qm_base::optional("statusReason", &T::status_reason),
      qm_base::optional("category", &T::category),
      qm_base::optional("code", &T::code),
      qm_base::optional("subject", &T::subject),
      qm_base::optional("encounter", &T::encounter),
      qm_base::optional("performedDateTime", &T::performed_date_time),
      qm_base::optional("performedPeriod", &T::performed_period),
      qm_base::optional("performedString", &T::performed_string),
      qm_base::optional("recorder", &T::recorder),
      qm_base::optional("asserter", &T::asserter),
      qm_base::optional("performer", &T::performer),
      qm_base::optional("location", &T::location),
      qm_base::optional("reasonCode", &T::reason_code),
      qm_base::optional("reasonReference", &T::reason_reference),
      qm_base::optional("bodySite", &T::body_site),
      qm_base::optional("outcome", &T::outcome),
      qm_base::optional("report", &T::report),
      qm_base::optional("complication", &T::complication),
      qm_base::optional("followUp", &T::follow_up),
      qm_base::optional("note", &T::note),
  };
};
