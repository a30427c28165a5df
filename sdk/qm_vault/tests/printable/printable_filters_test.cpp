// Retracted targets, dated claim texts, intake medication rows, slug
// characters and the person's status notes.
#include "qm_vault/printable_filters.h"

#include <gtest/gtest.h>

#include "qm_base/json.h"

namespace qm_vault {
namespace {

using qm_base::Json;

DecryptedNode node(std::string_view payload, std::string status = "active",
                   std::optional<std::string> source = std::nullopt) {
  DecryptedNode n;
  n.status = std::move(status);
  n.source_kind = std::move(source);
  n.payload = Json::parse(payload);
  return n;
}

TEST(PrintableFilters, ReconcileRetractedTargets) {
  const std::vector<DecryptedNode> nodes = {
      node(R"({"record_kind":"retraction","reason":"primora_reconcile_dup","target_ref":"a"})"),
      node(R"({"record_kind":"retraction","reason":"primora_reconcile_","target_ref":"x"})"),
      node(R"({"record_kind":"retraction","reason":"primora_reconcile","target_ref":"y"})"),
      node(R"({"record_kind":"retraction","reason":"person_status_correction","target_ref":""})"),
      node(R"({"record_kind":"retraction","reason":"person_status_correction2","target_ref":"z"})"),
      node(
          R"({"record_kind":"reinstatement","reason":"person_status_correction","target_ref":"r"})"),
      node(R"({"record_kind":"retraction","reason":"person_status_correction","target_ref":4})"),
  };
  std::set<std::string> out;
  reconcile_retracted_targets(nodes, out);
  EXPECT_EQ(out, (std::set<std::string>{"a", ""}));
}

TEST(PrintableFilters, DatedTextsAndMedicationRows) {
  const std::vector<DecryptedNode> nodes = {
      node(
          R"({"claim_kind":"procedure_claim","clinical_date":"2024-01-02","statement":{"text":" Scope "}})"),
      node(
          R"({"claim_kind":"procedure_claim","clinical_date":"2024-01-02","statement":{"text":"  "}})"),
      node(R"({"claim_kind":"immunization_claim","statement":{"text":"Flu"}})"),
      node(
          R"({"claim_kind":"immunization_claim","clinical_date":"2023-10-01","statement":{"text":"Flu"}})"),
  };
  EXPECT_EQ(dated_claim_texts(nodes, "procedure_claim", "immunization_claim"),
            (std::vector<std::pair<std::string, std::string>>{{"2024-01-02", " Scope "},
                                                              {"2023-10-01", "Flu"}}));

  const std::vector<DecryptedNode> meds = {
      node(
          R"({"claim_kind":"medication_claim","statement":{"text":"A"},"extensions":{"dosage":"5 mg"}})",
          "merged"),
      node(R"({"claim_kind":"medication_claim","statement":{"text":"B","units":"mg"},
              "extensions":{"fhir_status":"stopped"}})"),
      node(
          R"({"claim_kind":"medication_claim","statement":{"text":"C"},"extensions":{"sig":"daily"},
              "clinical_date":"2024-02-03"})"),
      node(R"({"claim_kind":"medication_claim","statement":{"text":"  "}})"),
      node(R"({"claim_kind":"medication_claim","statement":{"text":"Old C"}})", "superseded"),
      node(R"({"claim_kind":"medication_claim","statement":{"text":"Old D"}})", "corrected"),
  };
  // Superseded and corrected versions are not past medications.
  auto all = intake_medication_rows(meds, "medication_claim");
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all[0].name, "B");
  EXPECT_EQ(all[0].sig, "mg");
  EXPECT_EQ(all[0].status, "historical");
  EXPECT_EQ(all[1].status, "active");
  EXPECT_EQ(all[1].day, "2024-02-03");
  auto active = active_intake_medication_rows(meds, "medication_claim");
  ASSERT_EQ(active.size(), 1u);
  EXPECT_EQ(active[0].name, "C");
  EXPECT_EQ(active[0].sig, "daily");
  EXPECT_EQ(medication_row(meds[0]).sig, "5 mg");
}

TEST(PrintableFilters, PersonCorrectionNotes) {
  const auto marked = node(R"({"extensions":{"person_correction":{"status":" stopped ",
      "at":"2024-03-05T10:00Z","original_source_system":" Clinic "}}})",
                           "active", "PERSON");
  ASSERT_TRUE(person_correction_of(marked));
  EXPECT_EQ(person_correction_text(*person_correction_of(marked)),
            "You marked it stopped on March 5, 2024; first recorded by Clinic");
  const auto unsure =
      node(R"({"extensions":{"person_correction":{"status":"unknown","at":"2024-01-09"}}})",
           "active", "PERSON");
  EXPECT_EQ(person_correction_text(*person_correction_of(unsure)),
            "You said you're not sure, on January 9, 2024");
  EXPECT_FALSE(person_correction_of(
      node(R"({"extensions":{"person_correction":{"status":"x"}}})", "active", "EHR")));
  EXPECT_EQ(medication_row(marked).note,
            "You marked it stopped on March 5, 2024; first recorded by Clinic");
}

TEST(PrintableFilters, SlugChars) {
  std::string out;
  push_slug_chars("Vitamin B12 (total)", out);
  EXPECT_EQ(out, "Vitamin_B12__total_");
  out.clear();
  push_slug_chars("Ä1c", out);
  EXPECT_EQ(out, "Ä1c");
}

}  // namespace
}  // namespace qm_vault
