// The printable intake document and its timeline page: worked examples,
// medication merging, lab ordering, de-identification, escaping and a strict
// parse of the page.
#include "qm_vault/intake_html.h"

#include <gtest/gtest.h>

#include "html_check.h"
#include "qm_base/json.h"
#include "qm_policy/deident.h"
#include "qm_vault/intake_timeline.h"
#include "qm_vault/record_text.h"

namespace qm_vault {
namespace {

using qm_base::Json;
using qm_vault_core::DecryptedNode;
using testing::check_html;
using testing::count;
using testing::has;

DecryptedNode node(std::string type, std::string_view payload, std::string status = "active",
                   std::string id = "") {
  DecryptedNode n;
  n.node_id = std::move(id);
  n.node_type = std::move(type);
  n.status = std::move(status);
  n.payload = Json::parse(payload);
  return n;
}

IntakeInput base() {
  IntakeInput in;
  in.now_text = "2025-01-02 08:00 UTC";
  in.today_days = 20090;  // 2025-01-02
  return in;
}

void expect_strict(const std::string& page) {
  const auto check = check_html(page);
  EXPECT_TRUE(check.ok()) << (check.errors.empty() ? "script or handler" : check.errors.front());
}

TEST(IntakeDocument, EmptyVault) {
  const std::string page = intake_html(base(), {});
  EXPECT_EQ(count(page, "<article class=\"page\">"), 6u);
  EXPECT_TRUE(has(page, "<div class=\"b-name\">Patient</div><div class=\"b-meta\"></div>"));
  EXPECT_TRUE(has(page, "Record span  –  · 0 encounters · 0 labs"));
  EXPECT_TRUE(has(page, "(0 listed as active)"));
  EXPECT_TRUE(has(page, "No allergies recorded in this vault."));
  EXPECT_TRUE(has(page, "No active medications recorded."));
  EXPECT_TRUE(has(page, "No problems or conditions recorded in this vault."));
  EXPECT_TRUE(has(page, "No lab results with encoded values are recorded in this vault."));
  EXPECT_TRUE(has(page, "no timeline data"));
  EXPECT_EQ(count(page, "none recorded"), 3u);
  EXPECT_TRUE(has(page, "No medications recorded in this vault."));
  EXPECT_TRUE(has(page, "Structured across 0 populated clinical domains. Record span  to ."));
  EXPECT_EQ(count(page, "generated 2025-01-02 08:00 UTC"), 6u);
  expect_strict(page);
}

TEST(IntakeDocument, MedicationsMergeAndEndedOnesAreHistorical) {
  IntakeInput in = base();
  in.active_claims = {
      node("Claim", R"({"claim_kind":"medication_claim","statement":{"text":"Metformin  500mg"},
           "extensions":{"sig":""},"clinical_date":"2024-01-01"})"),
      node("Claim", R"({"claim_kind":"medication_claim","statement":{"text":"metformin 500mg"},
           "extensions":{"sig":"twice daily"},"clinical_date":"2024-05-01"})"),
      node("Claim", R"({"claim_kind":"medication_claim","statement":{"text":"Warfarin"},
           "extensions":{"fhir_status":"stopped"},"clinical_date":"2023-02-01"})"),
  };
  in.all_claims = in.active_claims;
  in.all_claims.push_back(node("Claim", R"({"claim_kind":"medication_claim",
      "statement":{"text":"Lisinopril 5mg"},"clinical_date":"2022-02-01"})",
                               "superseded"));
  in.encounters = {node("Encounter", R"({"clinical_date":"2024-02-02"})")};
  in.active_claims.push_back(node("Claim", R"({"claim_kind":"lab_result_claim",
      "statement":{"text":"Glucose","value":"7.1"}})"));
  const std::string page = intake_html(in, {});
  EXPECT_TRUE(has(page, "(1 listed as active)"));
  EXPECT_TRUE(has(page,
                  "<tr><td class=\"mname\">Metformin  500mg</td><td class=\"msig\">twice "
                  "daily</td></tr>"));
  EXPECT_FALSE(has(page, "<td class=\"mname\">Warfarin</td><td class=\"msig\">"));
  EXPECT_TRUE(has(page, "<tr class=\"ms-hist\"><td class=\"mname\">Warfarin</td>"));
  EXPECT_TRUE(has(page, "<span class=\"mspill ms-hist\">historical</span>"));
  EXPECT_TRUE(has(page, "<td class=\"pdate\">May 1, 2024</td>"));
  // A superseded version is not a past medication.
  EXPECT_FALSE(has(page, "Lisinopril"));
  EXPECT_TRUE(has(page, "1 encounter · 1 lab</div>"));
  expect_strict(page);
}

TEST(IntakeDocument, LabRangesAndOrdering) {
  IntakeInput in = base();
  auto lab = [](std::string name, double value, std::string range) {
    Json p = {{"claim_kind", "lab_result_claim"},
              {"statement", {{"text", name}, {"value", value}, {"units", "u"}}},
              {"clinical_date", "2024-03-01"}};
    if (!range.empty()) p["extensions"] = {{"ref_range", range}};
    DecryptedNode n;
    n.status = "active";
    n.payload = p;
    return n;
  };
  in.active_claims = {lab("A", 4, "3.5–5.0"), lab("B", 4, "-1-5"), lab("C", 20, "0-10"),
                      lab("D", 12, "0-10"),   lab("E", 5, "0-10"), lab("F", 5, "0-10"),
                      lab("G", 5, "0-10"),    lab("H", 5, "0-10"), lab("I", 5, "0-10")};
  std::size_t labs = 0;
  const auto cards = intake_lab_cards(in.active_claims, {}, labs);
  EXPECT_EQ(labs, 9u);
  ASSERT_EQ(cards.size(), 8u);
  EXPECT_EQ(cards[0].label, "C");  // farthest out first
  EXPECT_EQ(cards[1].label, "D");
  EXPECT_EQ(cards[2].label, "B");  // no band
  EXPECT_FALSE(cards[2].reference_low);
  EXPECT_EQ(cards[3].label, "A");
  EXPECT_EQ(cards[3].reference_low, 3.5);
  EXPECT_EQ(cards[3].reference_high, 5.0);
  const std::string page = intake_html(in, {});
  EXPECT_EQ(count(page, "<div class=\"lab-card\">"), 8u);
  EXPECT_TRUE(has(page, "Source-lab reference 3.5–5 u"));
  expect_strict(page);
}

IntakeInput person_input() {
  IntakeInput in = base();
  in.persons = {node("Person", R"({"display_name":"Jane Doe","birth_date":"1931-06-01",
      "sex_at_birth":"female"})")};
  in.names = {"Jane Doe"};
  in.active_claims = {
      node("Claim", R"({"claim_kind":"condition_claim","statement":{"text":
           "Jane Doe's <script>alert(1)</script> fall at 12 Oak Street; call 555-123-4567"},
           "clinical_date":"2024-01-05"})"),
      node("Claim", R"({"claim_kind":"allergy_claim","statement":{"text":"\"onload=alert(1) Jane"},
           "extensions":{"reaction":"hives","criticality":"<b>high</b>"}})"),
      node("Claim", R"({"claim_kind":"procedure_claim","statement":{"text":"MRI for Jane Doe"},
           "clinical_date":"2023-04-01"})"),
  };
  in.all_claims = in.active_claims;
  in.episodes = {{"2024-02-01", "Headache at 12 Oak Street"}};
  return in;
}

TEST(IntakeDocument, IdentifiedPageIsEscaped) {
  IntakeHtmlOptions opts;
  opts.generated_at = "2025-01-02 08:00 UTC";
  const std::string page = intake_html(person_input(), opts);
  EXPECT_TRUE(has(page, "<title>Clinical Intake Summary · Jane Doe</title>"));
  EXPECT_TRUE(
      has(page, "<span>93 F</span><span class=\"sep\">·</span><span>DOB Jun 1, 1931</span>"));
  EXPECT_FALSE(has(page, "<script>"));
  EXPECT_FALSE(has(page, "\"onload"));
  EXPECT_TRUE(has(page, "&lt;b&gt;high&lt;/b&gt; criticality"));
  expect_strict(page);
}

TEST(IntakeDocument, DeidentifiedPageHoldsNoIdentifiers) {
  const std::vector<std::uint8_t> key(32, 7);
  for (std::uint8_t mode : {0, 1, 2}) {
    IntakeHtmlOptions opts;
    opts.deidentify = true;
    opts.label_mode = mode;
    IntakeInput in = person_input();
    in.code_key = key;
    const std::string page = intake_html(in, opts);
    for (const char* secret : {"Jane", "Doe", "555-123-4567", "Oak Street", "1931", "DOB"}) {
      EXPECT_FALSE(has(page, secret)) << int(mode) << " " << secret;
    }
    EXPECT_TRUE(has(page, "<span>90+F</span>"));
    const std::string label = mode == 0   ? patient_code(key, "Jane Doe")
                              : mode == 1 ? std::string("J.D.")
                                          : std::string("[PATIENT]");
    EXPECT_TRUE(has(page, "<title>Clinical Intake Summary · " + label + "</title>")) << label;
    expect_strict(page);
  }
}

// A record's day that is no date is shown as it stands: a name in it is
// scrubbed from the de-identified page wherever the day appears (episode
// log, problems, medication list, record span).
TEST(IntakeDocument, DeidentifiedPageScrubsRecordDays) {
  IntakeInput in = person_input();
  in.episodes.push_back({"Doe 2024", "cough"});
  for (const char* kind : {"condition_claim", "medication_claim"}) {
    in.active_claims.push_back(node("Claim", std::string(R"({"claim_kind":")") + kind +
                                                 R"(","statement":{"text":"Asthma"},)"
                                                 R"("clinical_date":"seen by Jane"})"));
  }
  in.all_claims = in.active_claims;
  EXPECT_TRUE(has(intake_html(in, {}), "Doe 2024"));
  IntakeHtmlOptions opts;
  opts.deidentify = true;
  const std::string page = intake_html(in, opts);
  EXPECT_TRUE(has(page, "[name] 2024"));
  for (const char* secret : {"Jane", "Doe"}) EXPECT_FALSE(has(page, secret)) << secret;
  expect_strict(page);
}

TEST(IntakeDocument, RetractedNodesLeaveTheFullList) {
  IntakeInput in = base();
  in.all_claims = {node("Claim", R"({"claim_kind":"medication_claim","statement":{"text":"Gone"}})",
                        "disputed2", "m1"),
                   node("Claim", R"({"claim_kind":"medication_claim","statement":{"text":"Kept"}})",
                        "active", "m2")};
  in.provenance = {
      node("ProvenanceRecord",
           R"({"record_kind":"retraction","reason":"primora_reconcile_x","target_ref":"m1"})"),
      node("ProvenanceRecord",
           R"({"record_kind":"retraction","reason":"primora_reconcile_x","target_ref":"m2"})")};
  const std::string page = intake_html(in, {});
  EXPECT_FALSE(has(page, "Gone"));
  EXPECT_TRUE(has(page, "Kept"));
}

TEST(IntakeTimeline, ChartAndColumns) {
  const qm_policy::Redactor off({}, false);
  const std::vector<TimelineItem> none;
  std::string page = intake_timeline_html(none, none, none, off);
  EXPECT_TRUE(has(page, "<div class=\"nochart\">no timeline data</div>"));
  EXPECT_EQ(count(page, "none recorded"), 3u);

  const std::vector<TimelineItem> undated = {{"", "Dizzy"}, {"2024-01", "Faint"}};
  page = intake_timeline_html(undated, none, none, off);
  EXPECT_TRUE(has(page, "no timeline data"));
  EXPECT_TRUE(has(page, ">Dizzy<"));

  const std::vector<TimelineItem> single = {{"2024-01-01", "Spell"}};
  page = intake_timeline_html(single, none, none, off);
  EXPECT_TRUE(has(page, "<circle cx=\"116.0\" cy=\"36.0\" r=\"3.6\""));
  EXPECT_TRUE(has(page, "<line x1=\"116.0\" y1=\"12\" x2=\"116.0\" y2=\"141\""));
  EXPECT_TRUE(has(page, "<text x=\"108\" y=\"38.6\" text-anchor=\"end\""));

  const std::vector<TimelineItem> studies = {{"2019-07-01", "EEG"}, {"2021-07-01", "MRI"}};
  page = intake_timeline_html(none, studies, none, off);
  EXPECT_FALSE(has(page, ">2019</text>"));
  EXPECT_TRUE(has(page, ">2020</text>"));
  EXPECT_TRUE(has(page, ">2021</text>"));
  EXPECT_TRUE(has(page, "<path d=\"M116.0,72.0 L120.0,76.0 L116.0,80.0 L112.0,76.0 Z\""));

  std::vector<TimelineItem> many;
  for (int i = 0; i < 30; ++i) {
    many.push_back({"2024-01-" + std::string(i + 1 < 10 ? "0" : "") + std::to_string(i + 1),
                    "start " + std::to_string(i)});
  }
  page = intake_timeline_html(none, none, many, off);
  EXPECT_EQ(count(page, "rx=\"1.2\""), 30u);
  EXPECT_EQ(count(page, "<li>"), 12u);
  EXPECT_TRUE(has(page, "<li><span class=\"ev-d\">Jan 30, 2024</span>"));
  EXPECT_FALSE(has(page, ">start 17<"));
}

}  // namespace
}  // namespace qm_vault
