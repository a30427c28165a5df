// Tests of coding-system families, claim kinds and node-type labels.
#include "qm_domain/claim_kinds.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "qm_domain/crosswalk.h"

namespace qm_domain {
namespace {

TEST(CodeSystemFamily, CrosswalkTextsThenFixedTexts) {
  struct Case {
    std::string_view system;
    CodeSystem expected;
  };
  const Case cases[] = {
      {"  URN:OID:2.16.840.1.113883.6.96 ", CodeSystem::SnomedCt},
      {"2.16.840.1.113883.6.96", CodeSystem::SnomedCt},
      {"2.16.840.1.113883.6.3", CodeSystem::Icd10Cm},
      {"urn:oid:2.16.840.1.113883.6.90", CodeSystem::Icd10Cm},
      {"2.16.840.1.113883.6.1", CodeSystem::Loinc},
      {"urn:oid:2.16.840.1.113883.6.88", CodeSystem::RxNorm},
      {"Snomed CT", CodeSystem::SnomedCt},
      {"SNOMED CT", CodeSystem::SnomedCt},
      {"sct", CodeSystem::SnomedCt},
      {"SNOMED-CT", CodeSystem::SnomedCt},
      {"LOINC", CodeSystem::Loinc},
      {"rxnorm", CodeSystem::RxNorm},
      {"ICD10", CodeSystem::Icd10Cm},
      {"icd-10", CodeSystem::Icd10Cm},
      {"icd10cm", CodeSystem::Icd10Cm},
      {fhir_system::kIcd10Cm, CodeSystem::Icd10Cm},
      {fhir_system::kIcd10, CodeSystem::Icd10Cm},
      {fhir_system::kSnomedCt, CodeSystem::SnomedCt},
      {fhir_system::kLoinc, CodeSystem::Loinc},
      {fhir_system::kRxNorm, CodeSystem::RxNorm},
      {"", CodeSystem::Other},
      {"   ", CodeSystem::Other},
      {"CVX", CodeSystem::Other},
      {fhir_system::kCvx, CodeSystem::Other},
      {"urn:oid:", CodeSystem::Other},
      {"icd", CodeSystem::Other},
  };
  for (const Case& c : cases) EXPECT_EQ(code_system(c.system), c.expected) << c.system;
  EXPECT_LT(CodeSystem::SnomedCt, CodeSystem::Loinc);
}

TEST(ClaimKinds, CanonicalAndConditionKinds) {
  EXPECT_EQ(canonical_claim_kind(" Problem_Claim "), "condition_claim");
  EXPECT_EQ(canonical_claim_kind("DIAGNOSIS_CLAIM"), "condition_claim");
  EXPECT_EQ(canonical_claim_kind(" allergy_claim "), " allergy_claim ");
  EXPECT_EQ(canonical_claim_kind(""), "");
  EXPECT_TRUE(is_condition_claim_kind("DIAGNOSIS_CLAIM"));
  EXPECT_TRUE(is_condition_claim_kind("\tcondition_claim\n"));
  EXPECT_FALSE(is_condition_claim_kind("conditions"));
  EXPECT_FALSE(is_condition_claim_kind("condition"));
}

TEST(ClaimKinds, Labels) {
  struct Case {
    std::string_view kind;
    const char* one;  // nullptr: no label
    const char* many;
  };
  const Case cases[] = {
      {"problem_claim", "Condition", "Conditions"},
      {"DIAGNOSIS_CLAIM", "Condition", "Conditions"},
      {" problem_claim ", "Condition", "Conditions"},
      {"Coverage_Claim", "Insurance", "Insurance"},
      {"family_history_claim", "Family health note", "Family health"},
      {"other", "Other entry", "Other entries"},
      {"lab_result", nullptr, nullptr},
      {"", nullptr, nullptr},
  };
  for (const Case& c : cases) {
    const KindLabel* label = claim_kind_label(c.kind);
    if (c.one == nullptr) {
      EXPECT_EQ(label, nullptr) << c.kind;
      continue;
    }
    ASSERT_NE(label, nullptr) << c.kind;
    EXPECT_EQ(*label, (KindLabel{c.one, c.many})) << c.kind;
  }
  ASSERT_NE(node_type_label("Signal"), nullptr);
  EXPECT_EQ(*node_type_label("Signal"), (KindLabel{"Measurement", "Measurements"}));
  EXPECT_EQ(*node_type_label("LifeMoment"), (KindLabel{"Event", "Events"}));
  EXPECT_EQ(node_type_label("signal"), nullptr);
  EXPECT_EQ(node_type_label(" Signal"), nullptr);
}

TEST(ClaimKinds, HealthEntries) {
  EXPECT_FALSE(is_health_entry_claim_kind("lab_result_claim"));
  EXPECT_TRUE(is_health_entry_claim_kind("PROBLEM_claim"));
  EXPECT_TRUE(is_health_entry_claim_kind(" medication_claim "));
  EXPECT_FALSE(is_health_entry_claim_kind("unknown_claim"));
  EXPECT_TRUE(is_health_entry_moment_kind(" sleep "));
  EXPECT_FALSE(is_health_entry_moment_kind("Sleep"));
  EXPECT_FALSE(is_health_entry_moment_kind("goal_update"));
  EXPECT_FALSE(is_health_entry_moment_kind("adherence_action"));
  EXPECT_FALSE(is_health_entry_moment_kind("unknown"));

  const auto& claims = claim_kind_entries();
  ASSERT_EQ(claims.size(), 22u);
  EXPECT_EQ(claims.front().kind, "allergy_claim");
  EXPECT_EQ(claims.back().kind, "vital_claim");
  const auto other =
      std::find_if(claims.begin(), claims.end(), [](const auto& e) { return e.kind == "other"; });
  ASSERT_NE(other, claims.end());
  EXPECT_EQ((other - 1)->kind, "medication_claim");
  EXPECT_EQ((other + 1)->kind, "procedure_claim");
  EXPECT_EQ(*other, (ClaimKindEntry{"other", "Other entry", "Other entries", true}));

  const auto& moments = moment_kind_entries();
  ASSERT_EQ(moments.size(), 21u);
  EXPECT_EQ(moments.front(), (MomentKindEntry{"adherence_action", false}));
  EXPECT_EQ(moments.back().kind, "symptom_episode");
  EXPECT_EQ(
      std::count_if(moments.begin(), moments.end(), [](const auto& e) { return !e.health_entry; }),
      2);
}

}  // namespace
}  // namespace qm_domain
