// The record of a Patient: the person the records are about, read from its FHIR R4 JSON form. Every
// member is optional (servers leave out much); members not kept are skipped.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "qm_base/record.h"
#include "qm_fhir/resources/common.h"

namespace qm_fhir::resources {

struct FhirPatient {
  std::optional<std::string> resource_type;
  std::optional<std::string> id;
  std::optional<FhirMeta> meta;
  std::optional<std::vector<Identifier>> identifier;
  std::optional<bool> active;
  std::optional<std::vector<HumanName>> name;
  std::optional<std::vector<ContactPoint>> telecom;
  std::optional<std::string> gender;
  std::optional<std::string> birth_date;
  std::optional<bool> deceased_boolean;
  std::optional<std::string> deceased_date_time;
  std::optional<std::vector<Address>> address;
  std::optional<CodeableConcept> marital_status;
  std::optional<std::vector<Reference>> general_practitioner;
  std::optional<Reference> managing_organization;
};

}  // namespace qm_fhir::resources

template <>
struct qm_base::RecordFields<qm_fhir::resources::FhirPatient> {
  using T = qm_fhir::resources::FhirPatient;
  static constexpr std::string_view name = "FhirPatient";
  static inline const auto fields = std::tuple{
      qm_base::optional("resourceType", &T::resource_type),
      qm_base::optional("id", &T::id),
      qm_base::optional("meta", &T::meta),
      qm_base::optional("identifier", &T::identifier),
      qm_base::optional("active", &T::active),
      qm_base::optional("name", &T::name),
      qm_base::optional("telecom", &T::telecom),
      qm_base::optional("gender", &T::gender),
      qm_base::optional("birthDate", &T::birth_date),
      qm_base::optional("deceasedBoolean", &T::deceased_boolean),
      qm_base::optional("deceasedDateTime", &T::deceased_date_time),
      qm_base::optional("address", &T::address),
      qm_base::optional("maritalStatus", &T::marital_status),
      qm_base::optional("generalPractitioner", &T::general_practitioner),
      qm_base::optional("managingOrganization", &T::managing_organization),
  };
};
