#include "qm_vault/emergency_subset.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "emergency_test_util.h"
#include "qm_base/testing.h"
#include "qm_vault/adapter.h"

namespace qm_vault::emergency {
namespace {

using qm_base::Json;
using testing::claim;
using testing::FakeRecords;
using testing::person;
using VK = qm_vault_core::VaultErrorKind;

class EmergencySubsetTest : public ::testing::Test {
 protected:
  qm_base::TestEnv env_{qm_base::UnixTime::from_unix_millis(testing::kNowMillis)};
  FakeRecords records_;
};

TEST_F(EmergencySubsetTest, EmptyVaultWritesEveryMemberInOrder) {
  ASSERT_OK_AND_ASSIGN(auto subset, build_emergency_subset(records_, env_));
  EXPECT_EQ(emergency_subset_json(subset),
            R"({"schema":"emergency_subset.v1","generated_at":"2026-10-13T09:30:00+00:00",)"
            R"("patient":{"display_name":"Individual","date_of_birth":null,"sex":null,)"
            R"("blood_type":null},"allergies":[],"medications":[],"problems":[],)"
            R"("critical_labs":[],"vitals":[],"implants_devices":[],"code_status":null,)"
            R"("ice_contact":null})");
}

TEST_F(EmergencySubsetTest, GeneratedAtCarriesMillisecondsOnlyWhenPresent) {
  env_.fixed_clock().set(qm_base::UnixTime::from_unix_millis(testing::kNowMillis + 123));
  ASSERT_OK_AND_ASSIGN(auto subset, build_emergency_subset(records_, env_));
  EXPECT_EQ(subset.generated_at, "2026-10-13T09:30:00.123+00:00");
}

TEST_F(EmergencySubsetTest, SmallRecordSelectsCurrentClaims) {
  records_.persons = {person(
      {{"display_name", "Ana Li"},
       {"date_of_birth", ""},
       {"birth_date", "1985-02-01"},
       {"sex_at_birth", "female"},
       {"extensions",
        {{"emergency_contact", "  "}, {"code_status", "Full  code"}, {"blood_type", "A+"}}}})};
  records_.claims = {
      claim("allergy_claim", "Penicillin", {{"fhir_status", "inactive"}, {"criticality", "high"}}),
      claim("medication_claim", "Lisinopril", {{"sig", " "}, {"dosage", "10 mg"}}),
      claim("medication_claim", "Warfarin", {{"fhir_status", "stopped"}}),
      claim("medication_claim", "Metformin", {{"fhir_status", "Stopped"}, {"dosage", "500 mg"}}),
      claim("condition_claim", "Hypertension"),
      claim("diagnosis_claim", "Asthma", {{"fhir_status", "resolved"}}),
      claim("condition_claim", "Old flu", Json::object(), "superseded"),
      claim("device_claim", "Pacemaker", {{"fhir_status", "inactive"}}),
      claim("procedure_claim", "Hip implant", {{"category", "IMPLANT"}}),
      claim("procedure_claim", "Stent", {{"is_implant", "true"}}),
      claim("procedure_claim", "Lens", {{"category", "implantable"}}),
  };
  ASSERT_OK_AND_ASSIGN(auto s, build_emergency_subset(records_, env_));
  EXPECT_EQ(s.patient.display_name, "Ana Li");
  EXPECT_EQ(s.patient.date_of_birth, std::nullopt);  // blank, not replaced by birth_date
  EXPECT_EQ(s.patient.sex, "female");
  EXPECT_EQ(s.patient.blood_type, "A+");
  EXPECT_EQ(s.ice_contact, std::nullopt);
  EXPECT_EQ(s.code_status, "Full code");
  ASSERT_EQ(s.allergies.size(), 1u);
  EXPECT_EQ(s.allergies[0].substance, "Penicillin");
  EXPECT_EQ(s.allergies[0].criticality, "high");
  ASSERT_EQ(s.medications.size(), 2u);
  EXPECT_EQ(s.medications[0].name, "Lisinopril");
  EXPECT_EQ(s.medications[0].sig, std::nullopt);  // a blank sig wins over dosage
  EXPECT_EQ(s.medications[1].name, "Metformin");
  EXPECT_EQ(s.medications[1].sig, "500 mg");
  ASSERT_EQ(s.problems.size(), 1u);
  EXPECT_EQ(s.problems[0].name, "Hypertension");
  ASSERT_EQ(s.implants_devices.size(), 2u);
  EXPECT_EQ(s.implants_devices[0].name, "Pacemaker");
  EXPECT_EQ(s.implants_devices[1].name, "Hip implant");
}

TEST_F(EmergencySubsetTest, LabsSkipUntimedAndStopAtEight) {
  for (int i = 0; i < 10; ++i) {
    records_.labs.push_back(
        {"a" + std::to_string(i), "A", 1.5, "mmol/L", std::nullopt, 1'700'000'000'000 - i * 1000});
    if (i == 2) records_.labs.push_back({"untimed", "U", 1.0, std::nullopt, std::nullopt, 0});
  }
  records_.labs[0].value = std::numeric_limits<double>::quiet_NaN();
  ASSERT_OK_AND_ASSIGN(auto s, build_emergency_subset(records_, env_));
  ASSERT_EQ(s.critical_labs.size(), 8u);
  for (std::size_t i = 0; i < 8; ++i)
    EXPECT_EQ(s.critical_labs[i].analyte_key, "a" + std::to_string(i));
  const std::string json = emergency_subset_json(s);
  EXPECT_NE(json.find(R"({"analyte_key":"a0","display_name":"A","value":null,"unit":"mmol/L",)"
                      R"("abnormal_flag":null,"taken_at_ms":1700000000000})"),
            std::string::npos)
      << json;
  EXPECT_EQ(json.find("untimed"), std::string::npos);
}

TEST_F(EmergencySubsetTest, VitalsNewestEightWithTimesOnly) {
  for (int i = 0; i < 10; ++i) {
    auto v = claim("vital_claim", "Pulse " + std::to_string(i));
    v.payload["statement"]["value"] = 120;
    v.payload["statement"]["units"] = "bpm";
    v.payload["time"]["effective_start"] =
        "2026-01-" + std::string(i < 9 ? "0" : "") + std::to_string(i + 1);
    records_.claims.push_back(v);
  }
  auto untimed = claim("vital_claim", "No time");
  records_.claims.push_back(untimed);
  records_.claims[9].payload["statement"]["value"] = "120";
  ASSERT_OK_AND_ASSIGN(auto s, build_emergency_subset(records_, env_));
  ASSERT_EQ(s.vitals.size(), 8u);
  EXPECT_EQ(s.vitals[0].name, "Pulse 9");
  EXPECT_EQ(s.vitals[0].value, std::nullopt);  // a number written as text
  EXPECT_EQ(s.vitals[1].name, "Pulse 8");
  EXPECT_EQ(s.vitals[7].name, "Pulse 2");
  const std::string json = emergency_subset_json(s);
  EXPECT_NE(json.find(R"({"name":"Pulse 8","value":120.0,"unit":"bpm","taken_at_ms":)"),
            std::string::npos)
      << json;
}

TEST_F(EmergencySubsetTest, FirstVitalRowsTakeAtMostN) {
  std::vector<qm_vault_core::DecryptedNode> nodes;
  for (const char* name : {"Pulse", "Weight", "Height"})
    nodes.push_back(claim("vital_claim", name));
  nodes[0].payload["statement"]["value"] = 61;
  nodes[0].payload["statement"]["units"] = "  bpm ";
  nodes[0].payload["time"]["effective_start"] = "2026-01-02";
  const std::vector<const qm_vault_core::DecryptedNode*> refs = {&nodes[0], &nodes[1], &nodes[2]};
  const auto two = first_vital_rows(refs, 2);
  ASSERT_EQ(two.size(), 2u);
  EXPECT_EQ(two[0].name, "Pulse");
  EXPECT_EQ(two[0].value, 61.0);
  EXPECT_EQ(two[0].unit, "bpm");
  EXPECT_EQ(two[0].taken_at_ms, 1767355200000);  // a bare date is read at noon UTC
  EXPECT_EQ(two[1].name, "Weight");
  EXPECT_EQ(two[1].taken_at_ms, 0);  // no clinical time
  EXPECT_EQ(first_vital_rows(refs, 8).size(), 3u);
  EXPECT_TRUE(first_vital_rows({}, 8).empty());
}

TEST_F(EmergencySubsetTest, VitalOrderPutsTimedNodesNewestFirstThenUntimed) {
  std::vector<qm_vault_core::DecryptedNode> nodes;
  for (const char* day : {"2026-01-10", "", "2026-01-30", "2026-01-20"}) {
    auto v = claim("vital_claim", std::string("at ") + day);
    if (*day != '\0') v.payload["time"]["effective_start"] = day;
    nodes.push_back(v);
  }
  std::stable_sort(nodes.begin(), nodes.end(), vital_order);
  std::vector<std::string> names;
  for (const auto& n : nodes) names.push_back(n.payload["statement"]["text"].get<std::string>());
  EXPECT_EQ(names,
            (std::vector<std::string>{"at 2026-01-30", "at 2026-01-20", "at 2026-01-10", "at "}));
}

TEST_F(EmergencySubsetTest, BloodTypeFromSignals) {
  using testing::blood_signal;
  records_.persons = {person({{"extensions", {{"blood_type", "  "}}}})};
  records_.signals = {blood_signal(Json::array()),
                      blood_signal(Json::array({{{"v", "B-"}}, {{"v", "O+"}}}))};
  ASSERT_OK_AND_ASSIGN(auto s, build_emergency_subset(records_, env_));
  EXPECT_EQ(s.patient.blood_type, "O+");

  records_.persons.clear();
  records_.signals = {blood_signal(Json::array({{{"v", ""}}}))};
  ASSERT_OK_AND_ASSIGN(auto empty, build_emergency_subset(records_, env_));
  EXPECT_EQ(empty.patient.blood_type, std::optional<std::string>(""));
}

// A failed query never reads as a healthy absence: the call fails instead.
TEST_F(EmergencySubsetTest, FailedQueriesFailTheBuild) {
  for (const char* failing : {"Claim", "Person", "labs", "Signal"}) {
    SCOPED_TRACE(failing);
    FakeRecords records;
    records.failing = {failing};
    EXPECT_ERROR(build_emergency_subset(records, env_), VK::Sqlite, "SQLite error: disk I/O error");
  }
  // The Signal lookup is not needed when the Person record names the type.
  records_.persons = {person({{"extensions", {{"blood_type", "AB+"}}}})};
  records_.failing = {"Signal"};
  ASSERT_OK_AND_ASSIGN(auto s, build_emergency_subset(records_, env_));
  EXPECT_EQ(s.patient.blood_type, "AB+");
}

// A long record keeps its oldest allergy: the queries are not capped.
TEST_F(EmergencySubsetTest, OldAllergyBeyondTwentyThousandClaimsIsListed) {
  records_.claims.reserve(20'001);
  for (int i = 0; i < 20'000; ++i) records_.claims.push_back(claim("note_claim", "n"));
  records_.claims.push_back(claim("allergy_claim", "Latex"));
  ASSERT_OK_AND_ASSIGN(auto s, build_emergency_subset(records_, env_));
  ASSERT_EQ(s.allergies.size(), 1u);
  EXPECT_EQ(s.allergies[0].substance, "Latex");
  for (const auto& q : records_.queries) EXPECT_EQ(q.limit, std::nullopt);
}

TEST(EmergencySubsetVaultTest, ReadsTheVaultThroughTheAdapter) {
  qm_base::TestEnv env(qm_base::UnixTime::from_unix_millis(testing::kNowMillis));
  ASSERT_OK_AND_ASSIGN(auto adapter, open_inproc_vault_adapter("dev-1", env));
  auto insert = [&](std::string type, Json payload) {
    qm_vault_core::InsertNodeRequest request;
    request.node_type = std::move(type);
    request.node_class = "Clinical";
    request.ring = "R2";
    request.schema_version = "1.0.0";
    request.payload = std::move(payload);
    request.wrapped_vmk = placeholder_wrapped_vmk();
    ASSERT_OK(adapter.vault()->insert_node(std::move(request)));
  };
  insert("Person", {{"display_name", "Ana Li"}});
  insert("Claim", claim("allergy_claim", "Peanuts").payload);
  insert("Claim", claim("medication_claim", "Aspirin").payload);
  VaultEmergencyRecords records(adapter, [] { return VaultResult<std::vector<EmergencyLab>>(); });
  ASSERT_OK_AND_ASSIGN(auto s, build_emergency_subset(records, env));
  EXPECT_EQ(s.patient.display_name, "Ana Li");
  ASSERT_EQ(s.allergies.size(), 1u);
  EXPECT_EQ(s.allergies[0].substance, "Peanuts");
  ASSERT_EQ(s.medications.size(), 1u);
  EXPECT_EQ(s.medications[0].name, "Aspirin");
}

}  // namespace
}  // namespace qm_vault::emergency
