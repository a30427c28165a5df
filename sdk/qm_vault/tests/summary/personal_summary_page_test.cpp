// The personal summary document: its defaults, wording rules, merging of
// conditions, de-identification, escaping, a strict parse of the page and
// the reads behind it.
#include "qm_vault/personal_summary_page.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <string>
#include <vector>

#include "../adapter/adapter_test_util.h"
#include "../printable/html_check.h"
#include "qm_base/json.h"
#include "qm_base/testing.h"
#include "qm_vault/adapter.h"

namespace qm_vault::personal_summary_html {
namespace {

using qm_base::Json;
using qm_vault_core::DecryptedNode;
using testing::check_html;
using testing::count;
using testing::has;

DecryptedNode node(std::string type, const Json& payload, std::string id = "",
                   std::string status = "active") {
  DecryptedNode n;
  n.node_id = std::move(id);
  n.node_type = std::move(type);
  n.status = std::move(status);
  n.payload = payload;
  return n;
}

// A claim of `kind` with a statement text and the optional date, source and
// ICD code.
Json claim(std::string_view kind, std::string_view text, std::string_view date = "",
           std::string_view source = "", std::string_view icd = "") {
  Json p = {{"claim_kind", kind}, {"statement", {{"text", text}}}};
  if (!date.empty()) p["clinical_date"] = date;
  if (!source.empty()) p["source_system"] = source;
  if (!icd.empty()) p["statement"]["codings"] = Json::array({{{"system", "icd10"}, {"code", icd}}});
  return p;
}

Json lab(std::string_view text, double value, std::string_view date, std::string_view source = "") {
  Json p = claim("lab_result_claim", text, date, source);
  p["statement"]["value"] = value;
  p["statement"]["units"] = "mg/dL";
  return p;
}

// 2024-06-01 09:30:00 UTC.
constexpr std::int64_t kNow = 1717234200;

PersonalSummaryInput input_with(std::vector<Json> claims) {
  PersonalSummaryInput in;
  in.now = qm_base::UnixTime{kNow, 0};
  for (std::size_t i = 0; i < claims.size(); ++i) {
    in.live_claims.push_back(node("Claim", claims[i], "c" + std::to_string(i)));
  }
  in.all_claims = in.live_claims;
  return in;
}

std::string page_of(const PersonalSummaryInput& in, bool deidentify = false) {
  PersonalSummaryOptions options;
  options.deidentify = deidentify;
  return personal_summary_document(in, options);
}

void expect_strict(const std::string& page) {
  const auto check = check_html(page);
  EXPECT_TRUE(check.ok()) << (check.errors.empty() ? "script or handler" : check.errors.front());
}

TEST(PersonalSummaryPage, EmptyVaultStillHasEveryPage) {
  const std::string page = page_of(input_with({}));
  EXPECT_TRUE(
      page.starts_with("<!doctype html>\n<html lang=\"en\"><head><meta charset=\"utf-8\"/>"
                       "\n<meta name=\"viewport\" content=\"width=device-width, "
                       "initial-scale=1\"/>\n<title>Personal Health Summary</title>\n"
                       "<style>"));
  EXPECT_TRUE(page.ends_with("</body></html>"));
  EXPECT_EQ(count(page, "<div class=\"page"), 10u);
  EXPECT_EQ(count(page, "<div class=\"page cover\">"), 1u);
  for (int n = 1; n <= 9; ++n) {
    EXPECT_TRUE(has(page, "Section " + std::to_string(n) + " of 9")) << n;
  }
  EXPECT_FALSE(has(page, "<div class=\"cover-for\""));
  EXPECT_FALSE(has(page, "<div class=\"cover-meta\""));
  EXPECT_TRUE(has(page, "generated 2024-06-01 09:30</div>"));
  EXPECT_TRUE(has(page,
                  "<p class=\"synopsis-body\">This covers your health information, gathered from "
                  "1 place that provided your care. It brings together 0 health conditions that "
                  "your care teams have written down over the years, 0 medicines listed as "
                  "current, and 0 test results. The pages that follow"));
  EXPECT_TRUE(has(page, "<div class=\"n\">0</div><div class=\"l\">conditions listed</div>"));
  EXPECT_FALSE(has(page, "class=\"cgroup\""));
  EXPECT_TRUE(has(page, "<div class=\"tl\" data-primora-sort=\"newest-first\"></div>"));
  EXPECT_FALSE(has(page, "med-h\">Medicines"));
  EXPECT_TRUE(has(page, "<p class=\"softnote\">Your sources did not list any test results.</p>"));
  EXPECT_TRUE(has(page,
                  "<ul class=\"gaplist\"><li>The records we gathered come from a single place. If "
                  "care was provided anywhere else, those records are not part of what we have "
                  "here.</li></ul>"));
  EXPECT_TRUE(has(page,
                  "<ul class=\"qlist\"><li>All entries come from one source, so there is nothing "
                  "to compare.</li></ul>"));
  EXPECT_TRUE(has(page,
                  "<tbody><tr><td class=\"mx-topic\">Records from other places</td><td "
                  "class=\"mx-shows\">The records here come from a single place.</td><td "
                  "class=\"mx-ask\">Records from other places are not part of this "
                  "summary.</td></tr></tbody>"));
  EXPECT_TRUE(has(page, "@page{size:Letter;margin:16mm 15mm 17mm 15mm;"));
  expect_strict(page);
}

TEST(PersonalSummaryPage, CoverNameBirthAndAge) {
  struct Case {
    const char* birth;
    const char* line;  // "" when no birth line is shown
  };
  const Case cases[] = {
      {"1980-06-01", "Born June 1, 1980 · age 44"},
      {"1980-06-02", "Born June 2, 1980 · age 43"},    // birthday still to come
      {"2030-01-01", "Born January 1, 2030 · age 0"},  // in the future
      {"1980-06-01T00:00:00Z", "Born June 1, 1980 · age 44"},
      {"1980-6-1", ""},
      {"1980-02-30", ""},
  };
  for (const Case& c : cases) {
    PersonalSummaryInput in = input_with({});
    in.persons.push_back(node("Person", {{"display_name", "Ana Ruiz"}, {"birth_date", c.birth}}));
    const std::string page = page_of(in);
    EXPECT_TRUE(has(page,
                    "<div class=\"cover-for\" data-primora-slot-line=\"person-name\">Prepared for "
                    "<span class=\"nm\" data-primora-slot=\"person-name\">Ana Ruiz</span></div>"));
    if (*c.line == '\0') {
      EXPECT_FALSE(has(page, "<div class=\"cover-meta\"")) << c.birth;
    } else {
      EXPECT_TRUE(has(page, std::string("<div class=\"cover-meta\" "
                                        "data-primora-slot-line=\"date-of-birth\"><span "
                                        "data-primora-slot=\"date-of-birth\">") +
                                c.line + "</span></div>"))
          << c.birth;
    }
  }
  PersonalSummaryInput in = input_with({});
  in.persons.push_back(node("Person", {{"display_name", "  "}}));
  PersonalSummaryOptions options;
  options.generated_at_label = "today <b>";
  const std::string page = personal_summary_document(in, options);
  EXPECT_FALSE(has(page, "<div class=\"cover-for\""));
  EXPECT_TRUE(has(page, "generated today &lt;b&gt;</div>"));
}

TEST(PersonalSummaryPage, TestCountWordingAndSpan) {
  for (const int n : {99, 100}) {
    std::vector<Json> claims;
    claims.reserve(n + 1);
    for (int i = 0; i < n; ++i) claims.push_back(lab("LDL", 100 + i, "2024-01-01"));
    claims.push_back(lab("Pending", 0, "2024-01-01"));
    claims.back()["statement"].erase("value");  // no value: not counted
    const std::string page = page_of(input_with(claims));
    const std::string words = n == 99 ? ", and 99 test results." : ", and about 100 test results.";
    EXPECT_TRUE(has(page, words)) << n;
    EXPECT_TRUE(has(page, "<div class=\"n\">" + std::to_string(n) +
                              "</div><div class=\"l\">test results</div>"));
  }
  const std::string spread = page_of(input_with({claim("procedure_claim", "X ray", "2015-03-01"),
                                                 claim("procedure_claim", "Scan", "2023-06-30")}));
  EXPECT_TRUE(has(spread,
                  "This covers your health information from March 2015 to June 2023 (about 8 "
                  "years), gathered from 1 place"));
  const std::string one_year =
      page_of(input_with({claim("procedure_claim", "X ray", "2023-03-01"),
                          claim("procedure_claim", "Scan", "2023-06-30")}));
  EXPECT_TRUE(has(one_year, "from March 2023 to June 2023, gathered"));
}

TEST(PersonalSummaryPage, SourcesShapeTheNotes) {
  // One source.
  const std::string one =
      page_of(input_with({claim("condition_claim", "Asthma", "2020-01-01", "Clinic A"),
                          claim("medication_claim", "Albuterol", "2020-01-01", "Clinic A")}));
  EXPECT_TRUE(has(one, "gathered from 1 place that"));
  EXPECT_TRUE(has(one, "written into your record by your care team at Clinic A. The month"));
  EXPECT_TRUE(has(one, "These dates come from your records at Clinic A."));
  EXPECT_TRUE(has(one, "This whole list comes from your care team at Clinic A."));
  EXPECT_TRUE(has(one, "come from a single place (Clinic A). If care"));
  EXPECT_TRUE(has(one, "The records here come from a single place (Clinic A).</td>"));
  EXPECT_TRUE(has(one, "<li>All entries come from one source, so there is nothing to compare."));

  // No source at all: still one place, with no place named anywhere.
  const std::string none = page_of(input_with({claim("condition_claim", "Asthma", "2020-01-01")}));
  EXPECT_TRUE(has(none, "gathered from 1 place that"));
  EXPECT_TRUE(has(none, "by your care team. The month"));
  EXPECT_TRUE(has(none, "These dates come from your records."));
  EXPECT_TRUE(has(none, "come from a single place. If care"));
  EXPECT_FALSE(has(none, " at Clinic"));

  // Two sources that agree.
  const std::string two =
      page_of(input_with({claim("condition_claim", "Asthma", "2020-01-01", "Clinic A"),
                          claim("condition_claim", "Gout", "2021-01-01", "Lab B")}));
  EXPECT_TRUE(has(two, "gathered from 2 places that"));
  EXPECT_FALSE(has(two, "single place"));
  EXPECT_TRUE(has(two,
                  "<ul class=\"qlist\"><li>Where your sources recorded the same item, they "
                  "recorded the same values.</li></ul>"));
  EXPECT_TRUE(has(two, "<tbody></tbody>"));
}

// A status the person set themselves changes the notes on pages 2 and 4; its
// first source counts as the entry's source.
TEST(PersonalSummaryPage, PersonCorrectionsAreSaid) {
  PersonalSummaryInput in = input_with({claim("condition_claim", "Asthma", "2020-01-01"),
                                        claim("medication_claim", "Albuterol", "2020-01-01")});
  for (DecryptedNode& n : in.live_claims) {
    n.source_kind = "PERSON";
    n.payload["extensions"] = {
        {"person_correction", {{"status", "resolved"}, {"original_source_system", "Clinic A"}}}};
  }
  in.all_claims = in.live_claims;
  const std::string page = page_of(in);
  EXPECT_TRUE(has(page,
                  "Your care team at Clinic A wrote these into your record; a status you "
                  "set yourself says so. The month beside"));
  EXPECT_TRUE(has(page,
                  "This list comes from your care team at Clinic A; a status you set yourself says "
                  "so."));
  EXPECT_TRUE(has(page,
                  "<span class=\"when\">You marked it resolved; first recorded by Clinic "
                  "A</span>"));
}

TEST(PersonalSummaryPage, MergeRulesOfConditionItems) {
  auto item = [](std::string key, std::optional<std::string_view> chapter,
                 std::set<std::string> words) {
    return ConditionItem{"", std::move(key), chapter, std::move(words)};
  };
  struct Case {
    const char* what;
    ConditionItem a;
    ConditionItem b;
    bool merge;
  };
  const Case cases[] = {
      {"same code key", item("E11", "endocrine", {"diabetes"}), item("E11", "endocrine", {"x"}),
       true},
      {"keys and chapters differ", item("E11", "endocrine", {"diabetes", "mellitus"}),
       item("I10", "circulatory", {"diabetes", "mellitus"}), false},
      {"equal words, no chapter", item("", std::nullopt, {"diabetes", "mellitus"}),
       item("", std::nullopt, {"diabetes", "mellitus"}), true},
      {"subset of two", item("", std::nullopt, {"kidney", "failure"}),
       item("", "genitourinary", {"kidney", "failure", "renal"}), true},
      {"subset of one", item("", std::nullopt, {"asthma"}),
       item("", std::nullopt, {"asthma", "exercise", "induced"}), false},
      {"overlap 0.6", item("", std::nullopt, {"a1", "b1", "c1", "d1"}),
       item("", std::nullopt, {"a1", "b1", "c1", "e1"}), true},
      {"overlap below 0.6", item("", std::nullopt, {"a1", "b1", "c1", "d1", "x1"}),
       item("", std::nullopt, {"a1", "b1", "c1", "e1", "y1"}), false},
      {"no words", item("", std::nullopt, {}), item("", std::nullopt, {}), false},
  };
  for (const Case& c : cases) {
    const std::vector<ConditionItem> items = {c.a, c.b};
    const auto groups = merged_condition_groups(items);
    EXPECT_EQ(groups.size(), c.merge ? 1u : 0u) << c.what;
  }
  // Merging is transitive, and groups come in the order of their first item.
  const std::vector<ConditionItem> chain = {
      item("", std::nullopt, {"gout"}),        item("", std::nullopt, {"alpha", "beta"}),
      item("K21", "digestive", {"reflux"}),    item("", std::nullopt, {"alpha", "beta", "gamma"}),
      item("K21", "digestive", {"heartburn"}), item("", std::nullopt, {"beta", "gamma"})};
  const std::map<std::size_t, std::vector<std::size_t>> expected = {{1, {1, 3, 5}}, {2, {2, 4}}};
  EXPECT_EQ(merged_condition_groups(chain), expected);
}

TEST(PersonalSummaryPage, MergedConditionsShowOneCallout) {
  const std::string coded = page_of(input_with(
      {claim("condition_claim", "Type 2 diabetes", "2019-04-02", "", "E11.9"),
       claim("condition_claim", "Diabetes with hyperglycemia", "2021-08-17", "", "E11.65"),
       claim("condition_claim", "Hypertension", "2020-01-01", "", "I10")}));
  EXPECT_EQ(count(coded, "cond-episodes"), 1u);
  EXPECT_TRUE(has(coded,
                  "<p class=\"callout-b\">Over time between 2019 and 2021, your records describe "
                  "a hormone or metabolism condition in a few different ways. Your record lists "
                  "them like this:</p><ul class=\"neutral\"><li>Diabetes with hyperglycemia</"
                  "li><li>Type 2 diabetes</li></ul>"));
  // The merged rows are not listed again; the other row is under its area.
  EXPECT_FALSE(has(coded, "Hormones and metabolism"));
  EXPECT_TRUE(has(coded, "<div class=\"cgroup-h\">Heart and circulation</div>"));

  const std::string words =
      page_of(input_with({claim("condition_claim", "Type 2 diabetes mellitus", "2019-04-02"),
                          claim("condition_claim",
                                "Type 2 diabetes mellitus without "
                                "complications",
                                "2019-09-02")}));
  EXPECT_EQ(count(words, "cond-episodes"), 1u);
  EXPECT_TRUE(has(words,
                  "Over time in 2019, your records describe a condition recorded in your "
                  "records in a few different ways."));
  EXPECT_FALSE(has(words, "class=\"cgroup\""));
}

TEST(PersonalSummaryPage, UndatedEntriesAndYearsWithoutEntries) {
  const std::string one = page_of(input_with({claim("condition_claim", "Asthma")}));
  EXPECT_TRUE(has(one, "<li>1 entry has no date in its source: 1 condition.</li>"));
  const std::string three = page_of(
      input_with({claim("medication_claim", "Aspirin"), claim("allergy_claim", "Penicillin"),
                  claim("medication_claim", "Metformin")}));
  EXPECT_TRUE(
      has(three, "<li>3 entries have no date in their source: 2 medications, and 1 allergy.</li>"));
  const std::string four =
      page_of(input_with({claim("allergy_claim", "Penicillin"), claim("procedure_claim", "X ray"),
                          claim("condition_claim", "Asthma"), claim("allergy_claim", "Latex")}));
  EXPECT_TRUE(has(four,
                  "4 entries have no date in their source: 2 allergies, 1 condition, and 1 "
                  "procedure."));

  const std::string gaps = page_of(input_with({claim("procedure_claim", "A", "2015-01-01"),
                                               claim("procedure_claim", "B", "2017-05-01"),
                                               claim("procedure_claim", "C", "2021-05-01")}));
  EXPECT_TRUE(has(gaps,
                  "<div class=\"callout-h\">A note on the years in between</div><p "
                  "class=\"callout-b\">There are some years (2016, 2018 to 2020) with no entries "
                  "in the records we gathered.</p>"));
  const std::string no_gap = page_of(input_with(
      {claim("procedure_claim", "A", "2015-01-01"), claim("procedure_claim", "B", "2016-05-01")}));
  EXPECT_FALSE(has(no_gap, "years in between"));
}

TEST(PersonalSummaryPage, TimelineMedicinesAndTopics) {
  PersonalSummaryInput in =
      input_with({claim("condition_claim", "ESSENTIAL HYPERTENSION (ICD)", "2020-02-03"),
                  claim("procedure_claim", "Colonoscopy (Performed 2021) Performed for screening",
                        "2021-05-06"),
                  claim("immunization_claim", "Influenza vaccine", "2021-05-06"),
                  claim("medication_claim", "Lisinopril 10 mg", "2020-02-03"),
                  claim("medication_claim", "Omeprazole 20 mg", "2020-02-03"),
                  claim("condition_claim", "Follow-up visit planned", "2024-09-01"),
                  lab("LDL", 90, "2021-01-01"), lab("LDL", 130, "2022-01-01"),
                  claim("vital_claim", "Weight", "2022-01-01")});
  in.live_claims[3].payload["extensions"] = {{"sig", "once daily"}};
  in.live_claims[5].payload["category"] = "followup";
  in.live_claims[6].payload["extensions"] = {{"ref_range", "<100"}};
  in.live_claims[7].payload["extensions"] = {{"ref_range", "<100"}};
  in.live_claims[8].payload["statement"]["value"] = 70;
  Json stopped = claim("medication_claim", "Atorvastatin 20 mg", "2019-01-01");
  stopped["extensions"] = {{"fhir_status", "stopped"}};
  in.all_claims = in.live_claims;
  in.all_claims.push_back(node("Claim", stopped, "old"));
  const std::string page = page_of(in);
  EXPECT_TRUE(has(page, "<span class=\"tl-kind tl-test\">Test</span>Colonoscopy</div>"));
  EXPECT_TRUE(has(page,
                  "<span class=\"tl-kind tl-noted\">First noted</span>Essential "
                  "Hypertension</div>"));
  // Newest first; equal dates by name.
  const std::string timeline = page.substr(page.find("<div class=\"tl\""));
  EXPECT_LT(timeline.find(">Follow-up visit planned<"), timeline.find(">Colonoscopy<"));
  EXPECT_LT(timeline.find(">Colonoscopy<"), timeline.find(">Influenza vaccine<"));
  EXPECT_LT(timeline.find(">Influenza vaccine<"), timeline.find(">Essential Hypertension<"));
  EXPECT_TRUE(has(page,
                  "<section class=\"mgroup\"><div class=\"mgroup-h\">Heart and circulation</div>"
                  "<div class=\"mrow\"><div class=\"mname\">Lisinopril</div>"));
  EXPECT_LT(page.find("mgroup-h\">Heart and circulation"), page.find("mgroup-h\">Digestion"));
  EXPECT_TRUE(has(page,
                  "<section class=\"mgroup mgroup-past\"><div class=\"mgroup-h mgroup-h-past\">"
                  "Heart and circulation</div><ul class=\"pastmed\"><li><span "
                  "class=\"pastmed-n\">Atorvastatin</span><span class=\"pastmed-g\">, "
                  "stopped</span></li></ul></section>"));
  EXPECT_TRUE(has(page,
                  "2 medicines listed as current, along with 1 more from earlier in your "
                  "history,"));
  EXPECT_TRUE(has(page, "<td class=\"mx-shows\">2 listed.</td>"));
  // The newest LDL lies above the range its lab listed: the gold tag is explained.
  EXPECT_TRUE(has(page, "<div class=\"lab-card lab-card-oor\" data-primora-latest>"));
  EXPECT_TRUE(has(page,
                  "These values were measured and recorded in your results. A small gold "
                  "tag beside a value is the flag the lab printed"));
  EXPECT_TRUE(has(page,
                  "<h3 class=\"med-h\">Vital signs</h3>\n<div class=\"lab-grid\"><div "
                  "class=\"lab-card\" data-primora-latest><div class=\"lab-name\">Weight"));
  EXPECT_TRUE(has(page,
                  "<td class=\"mx-topic\">A follow-up already in your record</td><td "
                  "class=\"mx-shows\">September 2024</td>"));
  expect_strict(page);
}

// A claim withdrawn by a reconciliation or by the person's own correction is
// no medicine of theirs, unless it is active again.
TEST(PersonalSummaryPage, WithdrawnMedicationsLeaveTheHistory) {
  PersonalSummaryInput in = input_with({});
  in.all_claims = {node("Claim", claim("medication_claim", "Warfarin"), "m1", "superseded"),
                   node("Claim", claim("medication_claim", "Digoxin"), "m2", "superseded"),
                   node("Claim", claim("medication_claim", "Aspirin"), "m3"),
                   node("Claim", claim("medication_claim", "Heparin"), "m4", "merged")};
  for (const char* target : {"m1", "m3"}) {
    in.provenance.push_back(node("ProvenanceRecord", {{"record_kind", "retraction"},
                                                      {"reason", "person_status_correction"},
                                                      {"target_ref", target}}));
  }
  const std::string page = page_of(in);
  EXPECT_FALSE(has(page, "Warfarin"));
  EXPECT_FALSE(has(page, "Heparin"));
  EXPECT_TRUE(has(page, "<div class=\"mname\">Aspirin</div>"));
  EXPECT_TRUE(has(page, "<span class=\"pastmed-n\">Digoxin</span>"));
}

TEST(PersonalSummaryPage, DifferencesBetweenSources) {
  const std::string page =
      page_of(input_with({claim("medication_claim", "Lisinopril 10 mg", "2020-01-01", "Clinic A"),
                          claim("medication_claim", "Lisinopril 20 mg", "2021-01-01", "Lab B")}));
  EXPECT_TRUE(has(page,
                  "<li><div class=\"dq-line\">Your sources recorded this medication at different "
                  "doses.</div><div class=\"dq-name\">"));
  EXPECT_TRUE(has(page,
                  "<td class=\"mx-topic\">Things that differ between your sources</td><td "
                  "class=\"mx-shows\">1 listed in the section before this one.</td>"));
}

// A name that appears in the record's free texts everywhere the page takes
// them from.
PersonalSummaryInput named_input() {
  PersonalSummaryInput in =
      input_with({claim("condition_claim", "Asthma noted by Ana Ruiz", "2020-01-01", "Ruiz Clinic"),
                  claim("medication_claim", "Albuterol for Ana", "2020-01-01", "Ruiz Clinic"),
                  lab("LDL Ruiz", 120, "2020-01-01", "Ruiz Clinic")});
  in.live_claims[1].payload["extensions"] = {{"sig", "Ana takes two puffs"}};
  in.all_claims = in.live_claims;
  in.persons.push_back(
      node("Person", {{"display_name", "Ana Ruiz"}, {"birth_date", "1980-06-01"}}));
  in.names = {"Ana Ruiz"};
  return in;
}

TEST(PersonalSummaryPage, DeidentifiedPageHoldsNoName) {
  const std::string identified = page_of(named_input());
  EXPECT_TRUE(has(identified, "Ana Ruiz"));
  EXPECT_TRUE(has(identified, "Born June 1, 1980"));
  const std::string page = page_of(named_input(), true);
  for (const char* secret : {"Ana", "Ruiz", "1980", "person-name\">", "date-of-birth\">"}) {
    EXPECT_FALSE(has(page, secret)) << secret;
  }
  EXPECT_TRUE(has(page, "Albuterol"));
  expect_strict(page);
}

// A lab's reference range is a free text of the record as well.
TEST(PersonalSummaryPage, DeidentifiedPageScrubsLabRanges) {
  PersonalSummaryInput in = named_input();
  in.live_claims[2].payload["extensions"] = {{"ref_range", "set by Ruiz lab"}};
  in.all_claims = in.live_claims;
  EXPECT_TRUE(has(page_of(in), "set by Ruiz lab"));
  const std::string page = page_of(in, true);
  EXPECT_TRUE(has(page, "set by [name] lab"));
  EXPECT_FALSE(has(page, "Ruiz"));
}

// So is the status an earlier medicine's record gives.
TEST(PersonalSummaryPage, DeidentifiedPageScrubsPastMedicineStatuses) {
  PersonalSummaryInput in = named_input();
  Json past = claim("medication_claim", "Aspirin", "2019-01-01");
  past["extensions"] = {{"fhir_status", "stopped by Ruiz"}};
  in.all_claims.push_back(node("Claim", past, "old", "superseded"));
  EXPECT_TRUE(has(page_of(in), "stopped by Ruiz"));
  const std::string page = page_of(in, true);
  EXPECT_TRUE(has(page, "stopped by [name]"));
  EXPECT_FALSE(has(page, "Ruiz"));
}

TEST(PersonalSummaryPage, FreeTextIsInert) {
  const std::string hostile = "<script>alert(1)</script>\"onload=alert(2) x";
  PersonalSummaryInput in =
      input_with({claim("condition_claim", hostile, "2020-01-01", hostile),
                  claim("medication_claim", hostile, "2020-01-01", hostile),
                  claim("procedure_claim", hostile, "2020-01-01"), lab(hostile, 5, "2020-01-01")});
  in.live_claims[1].payload["extensions"] = {{"sig", hostile}, {"fhir_status", hostile}};
  in.all_claims = in.live_claims;
  in.persons.push_back(node("Person", {{"display_name", hostile}, {"birth_date", hostile}}));
  PersonalSummaryOptions options;
  options.generated_at_label = hostile;
  const std::string page = personal_summary_document(in, options);
  EXPECT_FALSE(has(page, "<script"));
  EXPECT_FALSE(has(page, "\"onload"));
  EXPECT_TRUE(has(page, "&lt;script&gt;alert(1)&lt;/script&gt;&quot;onload=alert(2) x"));
  expect_strict(page);
}

qm_vault_core::InsertNodeRequest request(std::string type, Json payload,
                                         std::string source_kind = "EHR") {
  qm_vault_core::InsertNodeRequest r;
  r.node_type = std::move(type);
  r.node_class = r.node_type == "Claim" ? "Claim" : "Entity";
  r.ring = "R1";
  r.schema_version = "0.1";
  r.payload = std::move(payload);
  r.source_kind = std::move(source_kind);
  r.wrapped_vmk = placeholder_wrapped_vmk();
  return r;
}

TEST(PersonalSummaryPage, ReadsTheVault) {
  ASSERT_OK_AND_ASSIGN(auto adapter, open_inproc_vault_adapter("device"));
  const auto& vault = adapter.vault();
  ASSERT_OK(vault->insert_node(
      request("Person", {{"display_name", "Ana Ruiz"}, {"birth_date", "1980-06-01"}})));
  ASSERT_OK(vault->insert_node(request("Claim", claim("condition_claim", "Asthma", "2020-01-01"))));
  ASSERT_OK(vault->insert_node(request("Claim", claim("medication_claim", "Metformin 500 mg"))));
  ASSERT_OK_AND_ASSIGN(const std::string withdrawn,
                       vault->insert_node(request("Claim", claim("medication_claim", "Warfarin"))));
  ASSERT_OK(adapter.supersede(withdrawn, "superseded", "primora_reconcile_duplicate", "subject"));
  Json signal = {{"signal_kind", "lab_result"},
                 {"category", "lab"},
                 {"statement", {{"text", "Glucose"}, {"value", 99}}}};
  ASSERT_OK(vault->insert_node(request("Signal", signal, "PRIMORA")));
  signal["statement"]["text"] = "Device glucose";
  ASSERT_OK(vault->insert_node(request("Signal", signal, "DEVICE")));

  qm_base::FixedClock clock(qm_base::UnixTime{kNow, 0});
  ASSERT_OK_AND_ASSIGN(const std::string page,
                       render_personal_health_summary_html(adapter, {}, clock));
  EXPECT_TRUE(has(page,
                  "Prepared for <span class=\"nm\" data-primora-slot=\"person-name\">Ana "
                  "Ruiz</span>"));
  EXPECT_TRUE(has(page, "Born June 1, 1980 · age 44"));
  EXPECT_TRUE(has(page, "generated 2024-06-01 09:30</div>"));
  EXPECT_TRUE(has(page, "Asthma"));
  EXPECT_TRUE(has(page, "Metformin"));
  EXPECT_FALSE(has(page, "Warfarin"));
  EXPECT_TRUE(has(page, "<div class=\"lab-name\">Glucose</div>"));
  EXPECT_FALSE(has(page, "Device glucose"));

  PersonalSummaryOptions options;
  options.deidentify = true;
  ASSERT_OK_AND_ASSIGN(const std::string hidden,
                       render_personal_health_summary_html(adapter, options, clock));
  EXPECT_FALSE(has(hidden, "Ana"));
  EXPECT_FALSE(has(hidden, "Ruiz"));
  expect_strict(hidden);
}

using PersonalSummaryReads = qm_vault::testing::AdapterFixture;

// A read that fails ends the call with its error: no partial document.
TEST_F(PersonalSummaryReads, AFailedReadEndsTheCall) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(path().c_str(), &db), SQLITE_OK);
  EXPECT_EQ(sqlite3_exec(db, "DROP TABLE nodes", nullptr, nullptr, nullptr), SQLITE_OK);
  sqlite3_close(db);
  qm_base::FixedClock clock(qm_base::UnixTime{kNow, 0});
  for (const bool deidentify : {false, true}) {
    PersonalSummaryOptions options;
    options.deidentify = deidentify;
    EXPECT_ERROR_KIND(render_personal_health_summary_html(adapter(), options, clock),
                      qm_vault_core::VaultErrorKind::Sqlite);
  }
}

}  // namespace
}  // namespace qm_vault::personal_summary_html
