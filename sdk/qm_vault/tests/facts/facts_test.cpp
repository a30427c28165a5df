// Observations, doses and self-reported facts written to a real vault file:
// keys, one node per repeated write, the capture gate, refused times and
// numbers, and the retirement of earlier answers.
#include "qm_vault/facts.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "../adapter/adapter_test_util.h"
#include "qm_base/json.h"
#include "qm_base/sqlite.h"
#include "qm_base/testing.h"
#include "qm_vault_core/vault.h"

namespace qm_vault {
namespace {

using qm_base::Json;
using qm_vault_core::DecryptedNode;
using qm_vault_core::VaultErrorKind;

TEST(FactKeys, KeysAndTimes) {
  MedicationTaken dose;
  dose.med_name = "Metformin XR";
  dose.dose_time_ms = 1700000000000;
  dose.taken_at_ms = 1;
  EXPECT_EQ(dose.dedup_key(), "lifemoment:med_taken:metformin xr:1700000000000");
  dose.schedule_ref = "rem-7";
  EXPECT_EQ(dose.dedup_key(), "lifemoment:med_taken:rem-7:1700000000000");

  SelfReportedFact fact;
  fact.category = SelfReportedFactCategory::FamilyHistory;
  fact.subject = "mother";
  fact.label = "diabetes";
  fact.captured_at_ms = 5;
  EXPECT_EQ(fact.dedup_key(), "claim:selfreport:family_history:mother:diabetes");
  fact.supersede_slot = "family";
  EXPECT_EQ(fact.dedup_key(), "claim:selfreport:family_history:mother:diabetes:5");

  EXPECT_EQ(facts::rfc3339_of_ms(0), "1970-01-01T00:00:00+00:00");
  EXPECT_EQ(facts::rfc3339_of_ms(1500), "1970-01-01T00:00:01.500+00:00");
  EXPECT_EQ(facts::rfc3339_of_ms(-1), "1969-12-31T23:59:59.999+00:00");
  EXPECT_EQ(facts::rfc3339_of_ms(std::numeric_limits<std::int64_t>::max()), std::nullopt);
  EXPECT_EQ(facts::rfc3339_of_ms(253402300800000), std::nullopt);  // 10000-01-01
}

TEST(FactKeys, MedicationLineOfAClaim) {
  struct Case {
    const char* status;
    Json payload;
    const char* sig;
    const char* line_status;
    const char* day;
  };
  const Json statement{{"text", "Lisinopril 10 mg"}, {"units", "tablet"}};
  const Case cases[] = {
      {"active",
       Json{{"statement", statement},
            {"extensions", {{"fhir_status", "on-hold"}, {"sig", "daily"}, {"dosage", "10 mg"}}},
            {"clinical_date", "2024-03-05"}},
       "daily", "historical", "2024-03-05"},
      {"active", Json{{"statement", statement}, {"extensions", {{"fhir_status", "intended"}}}},
       "tablet", "active", ""},
      {"active",
       Json{{"statement", statement}, {"extensions", {{"fhir_status", 3}, {"dosage", "1x"}}}}, "1x",
       "active", ""},
      {"superseded", Json{{"statement", statement}}, "tablet", "historical", ""},
      {"active", Json{{"statement", {{"text", 7}}}}, "", "active", ""},
  };
  for (const Case& c : cases) {
    DecryptedNode node;
    node.node_type = "Claim";
    node.status = c.status;
    node.payload = c.payload;
    const facts::MedicationLine line = facts::medication_line(node);
    SCOPED_TRACE(c.payload.dump());
    EXPECT_EQ(line.name,
              c.payload.at("statement").at("text").is_string() ? "Lisinopril 10 mg" : "");
    EXPECT_EQ(line.sig, c.sig);
    EXPECT_EQ(line.status, c.line_status);
    EXPECT_EQ(line.day, c.day);
    EXPECT_FALSE(line.note.has_value());
  }

  DecryptedNode corrected;
  corrected.status = "active";
  corrected.source_kind = "PERSON";
  corrected.payload =
      Json{{"statement", statement},
           {"extensions", {{"person_correction", {{"status", "stopped"}, {"at", "2024-03-05"}}}}}};
  const facts::MedicationLine line = facts::medication_line(corrected);
  ASSERT_TRUE(line.note.has_value());
  EXPECT_NE(line.note->find("stopped"), std::string::npos);
}

class Facts : public testing::AdapterFixture {
 protected:
  void SetUp() override {
    AdapterFixture::SetUp();
    consent_ = capture_consent();
  }

  Observation observation(std::string name, std::int64_t at = 1700000000000) {
    Observation o;
    o.kind = ObservationKind::Symptom;
    o.name = std::move(name);
    o.observed_at_ms = at;
    o.severity = 4;
    o.body_site = "lower back";
    o.duration_min = 30;
    o.provenance.source = "app";
    o.provenance.captured_at_ms = at + 1000;
    return o;
  }

  SelfReportedFact fact(std::string label, std::optional<std::string> slot = std::nullopt) {
    SelfReportedFact f;
    f.category = SelfReportedFactCategory::HealthGoal;
    f.subject = "self";
    f.label = std::move(label);
    f.display_text = "Goal: " + f.label;
    f.supersede_slot = std::move(slot);
    f.source = "onboarding";
    f.consent_ref = consent_;
    f.captured_at_ms = 1700000000000 + static_cast<std::int64_t>(f.label.size());
    return f;
  }

  std::vector<DecryptedNode> claims(bool include_inactive = false) {
    qm_vault_core::NodeQuery query;
    query.node_type = "Claim";
    query.include_inactive = include_inactive;
    auto nodes = vault().query_nodes(query);
    EXPECT_OK(nodes);
    return nodes ? *nodes : std::vector<DecryptedNode>{};
  }

  std::string consent_;
};

TEST_F(Facts, ObservationIsWrittenOnce) {
  ASSERT_OK_AND_ASSIGN(auto first, facts::write_observation(adapter(), observation("Back Pain"),
                                                            testing::kSubject, consent_));
  ASSERT_TRUE(first.has_value());
  // "back-pain" normalises to the same name: the same node.
  ASSERT_OK_AND_ASSIGN(auto again, facts::write_observation(adapter(), observation("back-pain"),
                                                            testing::kSubject, consent_));
  EXPECT_FALSE(again.has_value());

  ASSERT_OK_AND_ASSIGN(auto node, vault().get_node(*first));
  ASSERT_TRUE(node.has_value());
  const Json& p = node->payload;
  EXPECT_EQ(p.at("moment_kind"), "symptom_episode");
  EXPECT_EQ(p.at("time").at("event_time"), "2023-11-14T22:13:20+00:00");
  EXPECT_EQ(p.at("time").at("recorded_time"), "2023-11-14T22:13:21+00:00");
  EXPECT_EQ(p.at("attributes").at("duration_seconds"), 1800);
  EXPECT_EQ(p.at("attributes").at("body_location").at("text"), "lower back");
  EXPECT_EQ(p.at("extensions").at("observation_kind"), "symptom");
  EXPECT_EQ(p.at("consent_snapshot_ref"), consent_);
  EXPECT_EQ(node->source_kind, "app");

  ASSERT_OK_AND_ASSIGN(const auto listed,
                       facts::list_observations(adapter(), ObservationKind::Symptom, 10));
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0].name, "Back Pain");
  EXPECT_EQ(listed[0].duration_min, 30);
  ASSERT_OK_AND_ASSIGN(const auto moods,
                       facts::list_observations(adapter(), ObservationKind::Mood, 10));
  EXPECT_TRUE(moods.empty());
  ASSERT_OK_AND_ASSIGN(const auto none, facts::list_observations(adapter(), std::nullopt, 0));
  EXPECT_TRUE(none.empty());

  // A store that cannot be read is an error, never "no observations".
  {
    auto raw = qm_base::sqlite::Connection::open(path());
    ASSERT_OK(raw);
    ASSERT_OK(raw->exec("ALTER TABLE nodes RENAME TO nodes_elsewhere"));
  }
  EXPECT_ERROR_KIND(facts::list_observations(adapter(), ObservationKind::Symptom, 10),
                    qm_vault_core::VaultErrorKind::Sqlite);
}

TEST_F(Facts, RefusalsWriteNothing) {
  const auto count = node_count();
  EXPECT_ERROR(
      facts::write_observation(adapter(), observation("x"), testing::kSubject, std::nullopt),
      VaultErrorKind::InvalidInput, "Invalid input: consent: a consent snapshot id is required");
  // A time the person did not give is never replaced by "now".
  EXPECT_ERROR(
      facts::write_observation(adapter(), observation("x", 253402300800000), testing::kSubject,
                               consent_),
      VaultErrorKind::InvalidInput,
      "Invalid input: observed_at_ms is not epoch milliseconds within the years 1 to 9999");
  Observation nan = observation("x");
  nan.valence = std::numeric_limits<double>::quiet_NaN();
  EXPECT_ERROR(facts::write_observation(adapter(), nan, testing::kSubject, consent_),
               VaultErrorKind::InvalidInput, "Invalid input: valence is not a finite number");
  Observation inf = observation("x");
  inf.energy = std::numeric_limits<double>::infinity();
  EXPECT_ERROR_KIND(facts::write_observation(adapter(), inf, testing::kSubject, consent_),
                    VaultErrorKind::InvalidInput);

  // Doses pass the capture gate like every record the person enters.
  MedicationTaken dose;
  dose.med_name = "Aspirin";
  dose.dose_time_ms = 1700000000000;
  dose.taken_at_ms = 1700000060000;
  dose.source = "reminder";
  EXPECT_ERROR(facts::assert_medication_taken(adapter(), dose, testing::kSubject, std::nullopt),
               VaultErrorKind::InvalidInput,
               "Invalid input: consent: a consent snapshot id is required");
  EXPECT_ERROR(
      facts::assert_medication_taken(adapter(), dose, testing::kSubject, std::string("nope")),
      VaultErrorKind::InvalidInput, "Invalid input: consent: consent snapshot nope does not exist");
  dose.taken_at_ms = std::numeric_limits<std::int64_t>::min();
  EXPECT_ERROR_KIND(facts::assert_medication_taken(adapter(), dose, testing::kSubject, consent_),
                    VaultErrorKind::InvalidInput);

  SelfReportedFact no_consent = fact("walk");
  no_consent.consent_ref.reset();
  EXPECT_ERROR(facts::assert_self_reported_fact(adapter(), no_consent, testing::kSubject),
               VaultErrorKind::InvalidInput,
               "Invalid input: consent: a consent snapshot id is required");
  // "a:b" + "c" and "a" + "b:c" would share one key.
  SelfReportedFact colon = fact("b:c");
  EXPECT_ERROR(facts::assert_self_reported_fact(adapter(), colon, testing::kSubject),
               VaultErrorKind::InvalidInput,
               "Invalid input: a self-reported fact's subject and label may not contain \":\"");
  EXPECT_EQ(node_count(), count);
}

TEST_F(Facts, DoseIsRecordedOncePerScheduledDose) {
  MedicationTaken dose;
  dose.med_name = "Aspirin";
  dose.dose = "81 mg";
  dose.schedule_ref = "rem-1";
  dose.dose_time_ms = 1700000000000;
  dose.taken_at_ms = 1700000060000;
  dose.source = "reminder";
  ASSERT_OK_AND_ASSIGN(
      auto id, facts::assert_medication_taken(adapter(), dose, testing::kSubject, consent_));
  ASSERT_TRUE(id.has_value());
  MedicationTaken renamed = dose;
  renamed.med_name = "ASA";
  renamed.taken_at_ms += 5000;
  ASSERT_OK_AND_ASSIGN(
      auto repeat, facts::assert_medication_taken(adapter(), renamed, testing::kSubject, consent_));
  EXPECT_FALSE(repeat.has_value());

  ASSERT_OK_AND_ASSIGN(auto node, vault().get_node(*id));
  ASSERT_TRUE(node.has_value());
  EXPECT_EQ(node->payload.at("title"), "Took Aspirin (81 mg)");
  EXPECT_EQ(node->payload.at("moment_kind"), "adherence_action");
  EXPECT_EQ(node->payload.at("extensions").at("scheduled_time"), "2023-11-14T22:13:20+00:00");
  EXPECT_EQ(node->payload.at("extensions").at("taken_at"), "2023-11-14T22:14:20+00:00");
  EXPECT_EQ(node->payload.at("extensions").at("adherence_status"), "taken");

  MedicationTaken plain;
  plain.med_name = "Zinc";
  plain.dose_time_ms = 1700000000000;
  plain.taken_at_ms = 1700000000000;
  plain.source = "manual";
  ASSERT_OK_AND_ASSIGN(
      auto zinc, facts::assert_medication_taken(adapter(), plain, testing::kSubject, consent_));
  ASSERT_TRUE(zinc.has_value());
  ASSERT_OK_AND_ASSIGN(auto zinc_node, vault().get_node(*zinc));
  ASSERT_TRUE(zinc_node.has_value());
  EXPECT_EQ(zinc_node->payload.at("title"), "Took Zinc");
}

TEST_F(Facts, SlotAnswersAreRetiredByANewLabel) {
  ASSERT_OK_AND_ASSIGN(auto first, facts::assert_self_reported_fact(
                                       adapter(), fact("run", "goal-1"), testing::kSubject));
  ASSERT_TRUE(first.has_value());
  // The same answer again writes nothing and retires nothing.
  ASSERT_OK_AND_ASSIGN(auto same, facts::assert_self_reported_fact(adapter(), fact("run", "goal-1"),
                                                                   testing::kSubject));
  EXPECT_FALSE(same.has_value());
  EXPECT_EQ(claims().size(), 1u);

  ASSERT_OK_AND_ASSIGN(auto second, facts::assert_self_reported_fact(
                                        adapter(), fact("swim", "goal-1"), testing::kSubject));
  ASSERT_TRUE(second.has_value());
  const auto active = claims();
  ASSERT_EQ(active.size(), 1u);
  EXPECT_EQ(active[0].node_id, *second);
  EXPECT_EQ(facts::fact_label_of(active[0]), "swim");
  EXPECT_EQ(active[0].payload.at("claim_kind"), "goal_claim");
  EXPECT_EQ(active[0].payload.at("authority").at("asserted_by_ref"), testing::kSubject);
  ASSERT_OK_AND_ASSIGN(auto old, vault().get_node(*first));
  ASSERT_TRUE(old.has_value());
  EXPECT_EQ(old->status, "superseded");
}

TEST_F(Facts, ReconcileRetiresDeselectedFacts) {
  ASSERT_OK(facts::assert_self_reported_fact(adapter(), fact("run"), testing::kSubject));
  ASSERT_OK(facts::assert_self_reported_fact(adapter(), fact("swim"), testing::kSubject));
  ASSERT_OK_AND_ASSIGN(
      const std::uint32_t kept_one,
      facts::reconcile_self_reported_facts(adapter(), SelfReportedFactCategory::HealthGoal, "self",
                                           {fact("swim")}, testing::kSubject));
  EXPECT_EQ(kept_one, 1u);
  ASSERT_EQ(claims().size(), 1u);
  ASSERT_OK_AND_ASSIGN(
      const std::uint32_t none,
      facts::reconcile_self_reported_facts(adapter(), SelfReportedFactCategory::HealthGoal, "self",
                                           {}, testing::kSubject));
  EXPECT_EQ(none, 1u);
  EXPECT_TRUE(claims().empty());
}

}  // namespace
}  // namespace qm_vault
