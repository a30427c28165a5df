// The emergency subset: the small self-contained document emergency care
// needs when the person cannot speak for themselves (who they are, blood
// type, code status and emergency contact, allergies, current medications,
// active problems, recent labs, latest vital signs, implants and devices).
// Its JSON text ("emergency_subset.v1") is what the runtime returns or seals
// for a break-zeruz recipient.
//
// JSON text: one compact object, members in declared order at every level,
// every member present, an absent optional as null, lists as arrays,
// doubles in their shortest round-trip form (1.0 for a whole number, null
// when not finite).
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "qm_base/env.h"
#include "qm_base/record.h"
#include "qm_vault/emergency_selection.h"

namespace qm_vault::emergency {

struct EmergencyPatient {
  std::string display_name;
  std::optional<std::string> date_of_birth;
  std::optional<std::string> sex;
  std::optional<std::string> blood_type;
};

struct EmergencyAllergy {
  std::string substance;
  std::optional<std::string> criticality;
  std::optional<std::string> reaction;
};

struct EmergencyMedication {
  std::string name;
  std::optional<std::string> sig;
};

struct EmergencyNamedItem {
  std::string name;
};

struct EmergencyVital {
  std::string name;
  std::optional<double> value;
  std::optional<std::string> unit;
  std::int64_t taken_at_ms = 0;
};

struct EmergencySubset {
  std::string schema = "emergency_subset.v1";
  std::string generated_at;
  EmergencyPatient patient;
  std::vector<EmergencyAllergy> allergies;
  std::vector<EmergencyMedication> medications;
  std::vector<EmergencyNamedItem> problems;
  std::vector<EmergencyLab> critical_labs;
  std::vector<EmergencyVital> vitals;
  std::vector<EmergencyNamedItem> implants_devices;
  std::optional<std::string> code_status;
  std::optional<std::string> ice_contact;
};

// At most this many labs and vital signs are listed.
inline constexpr std::size_t kEmergencyListCap = 8;

// The order of the subset's vital signs: nodes with a clinical time first,
// newest first; nodes without one after them, in their incoming order (use
// with a stable sort).
bool vital_order(const qm_vault_core::DecryptedNode& a, const qm_vault_core::DecryptedNode& b);

// The vital row of a vital-sign claim: its statement text, its numeric
// "statement"."value", its tidied "statement"."units" and its clinical time
// (0 when it has none).
EmergencyVital emergency_vital_row(const qm_vault_core::DecryptedNode& claim);

// The vital rows of the first `n` claims (all of them when fewer), in order.
std::vector<EmergencyVital> first_vital_rows(
    std::span<const qm_vault_core::DecryptedNode* const> claims, std::size_t n);

// Builds the subset from the current records at env's time. Fails with the
// VaultError of the Claim query, the Person query, the blood-type Signal
// lookup (when the Person record names no blood type) or the lab listing;
// no partial subset. Missing payload members never fail.
[[nodiscard]] VaultResult<EmergencySubset> build_emergency_subset(
    EmergencyRecords& records, const qm_base::Env& env = qm_base::Env::system());

// The JSON text of the subset (see the file comment). Never fails.
std::string emergency_subset_json(const EmergencySubset& subset);

}  // namespace qm_vault::emergency

template <>
struct qm_base::RecordFields<qm_vault::emergency::EmergencyPatient> {
  using R = qm_vault::emergency::EmergencyPatient;
  static constexpr std::string_view name = "EmergencyPatient";
  static inline const auto fields = std::tuple{
      qm_base::required("display_name", &R::display_name),
      qm_base::optional("date_of_birth", &R::date_of_birth, qm_base::WriteAbsent::kNull),
      qm_base::optional("sex", &R::sex, qm_base::WriteAbsent::kNull),
      qm_base::optional("blood_type", &R::blood_type, qm_base::WriteAbsent::kNull),
  };
};

template <>
struct qm_base::RecordFields<qm_vault::emergency::EmergencyAllergy> {
  using R = qm_vault::emergency::EmergencyAllergy;
  static constexpr std::string_view name = "EmergencyAllergy";
  static inline const auto fields = std::tuple{
      qm_base::required("substance", &R::substance),
      qm_base::optional("criticality", &R::criticality, qm_base::WriteAbsent::kNull),
      qm_base::optional("reaction", &R::reaction, qm_base::WriteAbsent::kNull),
  };
};

template <>
struct qm_base::RecordFields<qm_vault::emergency::EmergencyMedication> {
  using R = qm_vault::emergency::EmergencyMedication;
  static constexpr std::string_view name = "EmergencyMedication";
  static inline const auto fields = std::tuple{
      qm_base::required("name", &R::name),
      qm_base::optional("sig", &R::sig, qm_base::WriteAbsent::kNull),
  };
};

template <>
struct qm_base::RecordFields<qm_vault::emergency::EmergencyNamedItem> {
  using R = qm_vault::emergency::EmergencyNamedItem;
  static constexpr std::string_view name = "EmergencyNamedItem";
  static inline const auto fields = std::tuple{qm_base::required("name", &R::name)};
};

template <>
struct qm_base::RecordFields<qm_vault::emergency::EmergencyLab> {
  using R = qm_vault::emergency::EmergencyLab;
  static constexpr std::string_view name = "EmergencyLab";
  static inline const auto fields = std::tuple{
      qm_base::required("analyte_key", &R::analyte_key),
      qm_base::required("display_name", &R::display_name),
      qm_base::required("value", &R::value),
      qm_base::optional("unit", &R::unit, qm_base::WriteAbsent::kNull),
      qm_base::optional("abnormal_flag", &R::abnormal_flag, qm_base::WriteAbsent::kNull),
      qm_base::required("taken_at_ms", &R::taken_at_ms),
  };
};

template <>
struct qm_base::RecordFields<qm_vault::emergency::EmergencyVital> {
  using R = qm_vault::emergency::EmergencyVital;
  static constexpr std::string_view name = "EmergencyVital";
  static inline const auto fields = std::tuple{
      qm_base::required("name", &R::name),
      qm_base::optional("value", &R::value, qm_base::WriteAbsent::kNull),
      qm_base::optional("unit", &R::unit, qm_base::WriteAbsent::kNull),
      qm_base::required("taken_at_ms", &R::taken_at_ms),
  };
};

template <>
struct qm_base::RecordFields<qm_vault::emergency::EmergencySubset> {
  using R = qm_vault::emergency::EmergencySubset;
  static constexpr std::string_view name = "EmergencySubset";
  static inline const auto fields = std::tuple{
      qm_base::required("schema", &R::schema),
      qm_base::required("generated_at", &R::generated_at),
      qm_base::required("patient", &R::patient),
      qm_base::required("allergies", &R::allergies),
      qm_base::required("medications", &R::medications),
      qm_base::required("problems", &R::problems),
      qm_base::required("critical_labs", &R::critical_labs),
      qm_base::required("vitals", &R::vitals),
      qm_base::required("implants_devices", &R::implants_devices),
      qm_base::optional("code_status", &R::code_status, qm_base::WriteAbsent::kNull),
      qm_base::optional("ice_contact", &R::ice_contact, qm_base::WriteAbsent::kNull),
  };
};
