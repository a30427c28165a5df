// Every official HL7 R4 example of the ten resource types reads into its
// typed record. The examples are fetched into the user's cache by
// scripts/fetch-fhir-examples; without them the test skips.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "qm_base/fhir_examples.h"
#include "qm_base/json_record.h"
#include "qm_base/testing.h"
#include "qm_fhir/resources/allergy.h"
#include "qm_fhir/resources/condition.h"
#include "qm_fhir/resources/diagnostic.h"
#include "qm_fhir/resources/document_ref.h"
#include "qm_fhir/resources/encounter.h"
#include "qm_fhir/resources/immunization.h"
#include "qm_fhir/resources/medication.h"
#include "qm_fhir/resources/observation.h"
#include "qm_fhir/resources/patient.h"
#include "qm_fhir/resources/procedure.h"

namespace qm_fhir::resources {
namespace {

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

template <class R>
int read_all(const std::filesystem::path& dir, const std::string& type) {
  int count = 0;
  for (const auto& file : std::filesystem::directory_iterator(dir)) {
    const std::string name = file.path().filename().string();
    if (!name.starts_with(type + "-") || !name.ends_with(".json")) continue;
    const auto record = qm_base::read_json_text<R>(read_file(file.path()));
    EXPECT_TRUE(record.has_value()) << name << ": " << (record ? "" : record.error().message());
    if (record) {
      EXPECT_EQ(qm_base::to_json_value(*record).value("resourceType", ""), type) << name;
    }
    ++count;
  }
  return count;
}

TEST(Hl7Examples, EveryExampleOfTheTenTypesReadsIntoItsRecord) {
  QM_REQUIRE_FHIR_EXAMPLES(dir);
  EXPECT_GT(read_all<FhirPatient>(dir, "Patient"), 0);
  EXPECT_GT(read_all<FhirObservation>(dir, "Observation"), 0);
  EXPECT_GT(read_all<FhirCondition>(dir, "Condition"), 0);
  EXPECT_GT(read_all<FhirMedicationStatement>(dir, "MedicationStatement"), 0);
  EXPECT_GT(read_all<FhirDocumentReference>(dir, "DocumentReference"), 0);
  EXPECT_GT(read_all<FhirDiagnosticReport>(dir, "DiagnosticReport"), 0);
  EXPECT_GT(read_all<FhirAllergyIntolerance>(dir, "AllergyIntolerance"), 0);
  EXPECT_GT(read_all<FhirProcedure>(dir, "Procedure"), 0);
  EXPECT_GT(read_all<FhirImmunization>(dir, "Immunization"), 0);
  EXPECT_GT(read_all<FhirEncounter>(dir, "Encounter"), 0);

  // One exact check: the blood-pressure example's components.
  ASSERT_OK_AND_ASSIGN(
      const FhirObservation bp,
      qm_base::read_json_text<FhirObservation>(read_file(dir / "Observation-blood-pressure.json")));
  ASSERT_TRUE(bp.component && bp.component->size() == 2);
  EXPECT_EQ(*(*bp.component)[0].code->coding->at(0).code, "8480-6");
  EXPECT_EQ(*(*bp.component)[0].value_quantity->value, 107.0);
  EXPECT_EQ(*(*bp.component)[1].code->coding->at(0).code, "8462-4");
  EXPECT_EQ(*(*bp.component)[1].value_quantity->value, 60.0);
}

}  // namespace
}  // namespace qm_fhir::resources
