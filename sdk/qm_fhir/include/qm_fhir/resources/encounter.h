// The record of an Encounter: a visit, stay or call between the person and a care provider, read
// from its FHIR R4 JSON form. Every member is optional (servers leave out much); members not kept
// are skipped.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "qm_base/record.h"
#include "qm_fhir/resources/common.h"

namespace qm_fhir::resources {

struct EncounterParticipant {
  std::optional<std::vector<CodeableConcept>> type;
  std::optional<Period> period;
  std::optional<Reference> individual;
};

struct EncounterDiagnosis {
  std::optional<Reference> condition;
  std::optional<CodeableConcept> use;
  std::optional<std::uint32_t> rank;
};

struct EncounterLocation {
  std::optional<Reference> location;
  std::optional<std::string> status;
  std::optional<CodeableConcept> physical_type;
  std::optional<Period> period;
};

struct FhirEncounter {
  std::optional<std::string> resource_type;
  std::optional<std::string> id;
  std::optional<FhirMeta> meta;
  std::optional<std::vector<Identifier>> identifier;
  std::optional<std::string> status;
  std::optional<Coding> class_;
  std::optional<std::vector<CodeableConcept>> type;
  std::optional<CodeableConcept> service_type;
  std::optional<CodeableConcept> priority;
  std::optional<Reference> subject;
  std::optional<std::vector<EncounterParticipant>> participant;
  std::optional<Period> period;
  std::optional<Quantity> length;
  std::optional<std::vector<CodeableConcept>> reason_code;
  std::optional<std::vector<Reference>> reason_reference;
  std::optional<std::vector<EncounterDiagnosis>> diagnosis;
  std::optional<std::vector<EncounterLocation>> location;
  std::optional<Reference> service_provider;
  std::optional<Reference> part_of;
};

}  // namespace qm_fhir::resources

template <>
struct qm_base::RecordFields<qm_fhir::resources::EncounterParticipant> {
  using T = qm_fhir::resources::EncounterParticipant;
  static constexpr std::string_view name = "EncounterParticipant";
  static inline const auto fields = std::tuple{
      qm_base::optional("type", &T::type),
      qm_base::optional("period", &T::period),
      qm_base::optional("individual", &T::individual),
  };
};

template <>
struct qm_base::RecordFields<qm_fhir::resources::EncounterDiagnosis> {
  using T = qm_fhir::resources::EncounterDiagnosis;
  static constexpr std::string_view name = "EncounterDiagnosis";
  static inline const auto fields = std::tuple{
      qm_base::optional("condition", &T::condition),
      qm_base::optional("use", &T::use),
      qm_base::optional("rank", &T::rank),
  };
};

template <>
struct qm_base::RecordFields<qm_fhir::resources::EncounterLocation> {
  using T = qm_fhir::resources::EncounterLocation;
  static constexpr std::string_view name = "EncounterLocation";
  static inline const auto fields = std::tuple{
      qm_base::optional("location", &T::location),
      qm_base::optional("status", &T::status),
      qm_base::optional("physicalType", &T::physical_type),
      qm_base::optional("period", &T::period),
  };
};

template <>
struct qm_base::RecordFields<qm_fhir::resources::FhirEncounter> {
  using T = qm_fhir::resources::FhirEncounter;
  static constexpr std::string_view name = "FhirEncounter";
  static inline const auto fields = std::tuple{
      qm_base::optional("resourceType", &T::resource_type),
      qm_base::optional("id", &T::id),
      qm_base::optional("meta", &T::meta),
      qm_base::optional("identifier", &T::identifier),
      qm_base::optional("status", &T::status),
      qm_base::optional("class", &T::class_),
      qm_base::optional("type", &T::type),
      qm_base::optional("serviceType", &T::service_type),
      qm_base::optional("priority", &T::priority),
      qm_base::optional("subject", &T::subject),
      qm_base::optional("participant", &T::participant),
      qm_base::optional("period", &T::period),
      qm_base::optional("length", &T::length),
      qm_base::optional("reasonCode", &T::reason_code),
      qm_base::optional("reasonReference", &T::reason_reference),
      qm_base::optional("diagnosis", &T::diagnosis),
      qm_base::optional("location", &T::location),
      qm_base::optional("serviceProvider", &T::service_provider),
      qm_base::optional("partOf", &T::part_of),
  };
};
