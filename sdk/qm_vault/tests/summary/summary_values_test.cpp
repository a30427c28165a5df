// Values of the personal summary: display values, ranges, the range strip,
// card names and the pick blocks of a test card.
#include "qm_vault/summary_values.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../printable/html_check.h"
#include "qm_base/testing.h"
#include "qm_policy/deident.h"

namespace qm_vault::personal_summary_html {
namespace {

using testing::count;

SummaryEntry lab(std::optional<double> value, std::optional<std::string> range,
                 std::optional<std::string> date = "2024-03-05") {
  SummaryEntry e;
  e.kind = SummaryEntryKind::Lab;
  e.value = value;
  e.ref_range = std::move(range);
  e.date = std::move(date);
  return e;
}

TEST(SummaryValuesTest, Ranges) {
  using P = std::pair<double, double>;
  EXPECT_EQ(parse_reference_range("3.5-5.0"), (P{3.5, 5.0}));
  EXPECT_EQ(parse_reference_range("-2 to 2"), (P{-2, 2}));
  EXPECT_EQ(parse_reference_range("5-5"), std::nullopt);
  EXPECT_EQ(parse_reference_range("10 - 2"), std::nullopt);
  EXPECT_EQ(parse_reference_range("-2 - 2"), std::nullopt);
  EXPECT_EQ(parse_range_bounds("<5"), (RangeBounds{std::nullopt, 5}));
  EXPECT_EQ(parse_range_bounds(" < 0.5"), (RangeBounds{std::nullopt, 0.5}));
  EXPECT_EQ(parse_range_bounds(">=60"), (RangeBounds{60, std::nullopt}));
  EXPECT_EQ(parse_range_bounds("<="), std::nullopt);
  EXPECT_EQ(parse_range_bounds("normal"), std::nullopt);
}

TEST(SummaryValuesTest, DisplayValues) {
  SummaryEntry e;
  e.value_text = "7.2";
  e.unit = "%";
  EXPECT_EQ(display_value(e), "7.2 %");
  e = {};
  e.value = 7.25;
  EXPECT_EQ(display_value(e), "7.25");
  e.value = 5;
  e.unit = "mg";
  EXPECT_EQ(display_value(e), "5 mg");
  e = {};
  e.value_text = "120/80";
  e.value = 120;
  e.unit = "mm[Hg]";
  EXPECT_EQ(display_value(e), "120/80 mmHg");
  e = {};
  e.value = 72;
  e.unit = "{beats}/min";
  EXPECT_EQ(display_value(e), "72 beats/min");
  e = {};
  e.value_text = "positive";
  e.unit = "mg";
  EXPECT_EQ(display_value(e), "positive");
  EXPECT_EQ(display_value(SummaryEntry{}), "");
}

TEST(SummaryValuesTest, RangeStrip) {
  const std::string none = range_strip_svg({}, false, 3);
  EXPECT_NE(none.find("<rect x=\"6.0\" y=\"5\" width=\"208.0\""), std::string::npos);
  EXPECT_NE(none.find("<circle cx=\"110.0\" cy=\"8\" r=\"4\" fill=\"#20272f\""), std::string::npos);
  const std::string both = range_strip_svg({4, 10}, true, 3.5);
  EXPECT_NE(both.find(">4</text>"), std::string::npos);
  EXPECT_NE(both.find(">10</text>"), std::string::npos);
  EXPECT_NE(both.find("fill=\"#B89B6D\""), std::string::npos);
  EXPECT_TRUE(qm_vault::testing::check_html("<!doctype html><html><body>" + both +
                                            range_strip_svg({std::nullopt, 0}, false, 0) +
                                            "</body></html>")
                  .ok());
}

TEST(SummaryValuesTest, CardNames) {
  EXPECT_EQ(most_common_text({{"Hemoglobin A1c", 2}, {"HbA1c", 2}, {"A1C", 1}}), "HbA1c");
  EXPECT_EQ(most_common_text({{"LDL", 2}, {"HDL", 2}}), "HDL");
  EXPECT_EQ(most_common_text({}), "");
}

TEST(SummaryValuesTest, WordingHelpers) {
  const struct {
    const char* word;
    const char* cased;
  } words[] = {{"METFORMIN", "Metformin"},
               {"(ASPIRIN)", "(Aspirin)"},
               {"D3", "D3"},
               {"o'NEIL", "O'neil"},
               {"a.b", "a.b"},
               {"", ""}};
  for (const auto& w : words) EXPECT_EQ(title_case_word(w.word), w.cased) << w.word;

  const auto payload = [](const char* codings) {
    return qm_base::Json::parse(std::string(R"({"statement":{"codings":)") + codings + "}}");
  };
  EXPECT_EQ(icd_code_of(payload(R"([{"system":"snomed","code":"44054006"},
                                    {"system":"http://hl7.org/fhir/sid/ICD-10-CM","code":" E11.9 "}])")),
            "E11.9");
  EXPECT_EQ(icd_code_of(payload(R"([{"system":"icd10","code":" "},{"system":"x","code":"123"}])")),
            "123");
  EXPECT_EQ(icd_code_of(payload(R"({"code":"E11"})")), std::nullopt);
  EXPECT_EQ(icd_code_of(qm_base::Json::object()), std::nullopt);

  EXPECT_EQ(source_note("From <lab>", std::string("verified")),
            "<p class=\"src-note\">From &lt;lab&gt;<span class=\"trust\">verified</span></p>");
  EXPECT_EQ(source_note("x", std::nullopt), "<p class=\"src-note\">x</p>");

  SummaryEntry a, b, c;
  a.text = "Aspirin";
  b.text = "ASA";
  c.text = "ASA";
  EXPECT_EQ(most_common_name(std::vector<const SummaryEntry*>{&a, &b, &c, &a}), "ASA");
}

TEST(SummaryValuesTest, PicksHideAllButTheSelected) {
  const qm_policy::Redactor off({}, false);
  const SummaryEntry a = lab(5, "4.0-10.0"), b = lab(6, "4.0-10.0"), c = lab(7, "4.0-10.0");
  const std::vector<const SummaryEntry*> entries = {&a, &b, &c};
  std::string out;
  render_lab_picks(entries, 0, 2, off, "3 results", "", 3, out);
  EXPECT_EQ(count(out, "<div class=\"lab-pick\""), 3u);
  EXPECT_EQ(count(out, " data-primora-candidate data-primora-date=\"2024-03-05\" hidden>"), 2u);
  EXPECT_EQ(count(out, "Most recent"), 3u);
  EXPECT_NE(out.rfind("<div class=\"lab-pick\" data-primora-candidate "
                      "data-primora-date=\"2024-03-05\"><div class=\"lab-nums\">"),
            std::string::npos);
  EXPECT_EQ(count(out, "<div class=\"lab-cd\">3 results</div>"), 3u);
}

TEST(SummaryValuesTest, PickNotesCellsAndBars) {
  const qm_policy::Redactor redactor({"Jane Roe"}, true);
  struct Case {
    SummaryEntry entry;
    const char* contains;
    bool bar;
  };
  SummaryEntry flagged = lab(5, "4.0-10.0");
  flagged.abnormal_flag = "H";
  SummaryEntry words = lab(5, "within normal limits");
  SummaryEntry sourced = lab(5, "4-10", std::nullopt);
  sourced.source = "Jane Roe Clinic";
  SummaryEntry text_value = lab(std::nullopt, std::nullopt);
  text_value.value_text = "<5 & rising";
  const Case cases[] = {
      {lab(3.5, "4.0-10.0"),
       "<div class=\"lab-cv lab-cv-oor\">3.5</div><div class=\"lab-oor\">outside the lab\u2019s "
       "listed range</div>",
       true},
      {lab(200, "<200"), "<div class=\"lab-cv\">200</div><div class=\"lab-cd\">", true},
      {lab(59, "> 60"), "lab-cv-oor", true},
      {flagged,
       "<div class=\"lab-cv lab-cv-oor\">5</div><div class=\"lab-oor\">H, lab\u2019s flag</div>",
       true},
      {words,
       "<div class=\"lab-cl\">Range as listed in your record</div><div class=\"lab-cv "
       "lab-cv-ref\">within normal limits</div><div class=\"lab-cd\">2 results, Jan 2020 "
       "to Mar 2024</div>",
       false},
      {lab(5, std::nullopt),
       "<div class=\"lab-cl\">Results recorded</div><div class=\"lab-cv lab-cv-ref\">2</div><div "
       "class=\"lab-cd\">Jan 2020 to Mar 2024</div>",
       false},
      {sourced, "Range as listed by [name] Clinic", true},
      {text_value, "<div class=\"lab-cv\">&lt;5 &amp; rising</div>", false},
      {sourced, "<div class=\"lab-pick\" data-primora-candidate><div", true},
      {sourced, "<div class=\"lab-cd\">No date</div>", true},
  };
  for (const Case& c : cases) {
    const std::vector<const SummaryEntry*> one = {&c.entry};
    std::string out;
    render_lab_picks(one, 0, 0, redactor, "2 results", "Jan 2020 to Mar 2024", 2, out);
    EXPECT_NE(out.find(c.contains), std::string::npos) << c.contains << "\n" << out;
    EXPECT_EQ(out.find("lab-bar") != std::string::npos, c.bar) << out;
    EXPECT_EQ(out.find("Jane"), std::string::npos);
    EXPECT_TRUE(
        qm_vault::testing::check_html("<!doctype html><html><body>" + out + "</body></html>").ok())
        << out;
  }
  // No span text: the count alone, no trailing comma.
  const SummaryEntry plain = lab(5, "4-10");
  const std::vector<const SummaryEntry*> one = {&plain};
  std::string out;
  render_lab_picks(one, 0, 0, redactor, "1 result", "", 1, out);
  EXPECT_NE(out.find("<div class=\"lab-cd\">1 result</div>"), std::string::npos);
}

// ---- groupings of the summary's entries --------------------------------------

SummaryEntry entry(SummaryEntryKind kind, std::string text, std::optional<std::string> source,
                   std::optional<std::string> date = std::nullopt) {
  SummaryEntry e;
  e.kind = kind;
  e.text = std::move(text);
  e.source = std::move(source);
  e.date = std::move(date);
  e.active = true;
  return e;
}

SummaryEntry medicine(std::string text, std::optional<std::string> source,
                      std::optional<std::string> status = std::nullopt, bool active = true) {
  SummaryEntry e = entry(SummaryEntryKind::Medication, std::move(text), std::move(source));
  e.fhir_status = std::move(status);
  e.active = active;
  return e;
}

std::vector<std::string> row_names(const auto& rows) {
  std::vector<std::string> names;
  for (const auto& row : rows) names.push_back(row.name);
  return names;
}

TEST(SummaryGroupingsTest, ConditionRowsNewestFirstUndatedLastByName) {
  using K = SummaryEntryKind;
  const std::vector<SummaryEntry> entries = {
      entry(K::Condition, "Zoster", "A"),
      entry(K::Condition, "Asthma", "A", "2019-04-01"),
      entry(K::Medication, "Metformin", "A", "2024-01-01"),
      entry(K::Condition, "Hypertension", "A", "2021-02-03"),
      entry(K::Condition, "ASTHMA ", "B", "2015-06-07"),
      entry(K::Condition, "Gout", "A", "2021-02-03"),
      entry(K::Condition, "Acne", "A"),
      entry(K::Condition, "Type 2  diabetes", "A", "2023-05-05"),
      entry(K::Condition, "type 2 Diabetes", "B"),
  };
  const auto rows = condition_rows(entries);
  // Asthma's row was first written down in 2015, so it sorts by that date.
  EXPECT_EQ(row_names(rows), (std::vector<std::string>{"Type 2  diabetes", "Gout", "Hypertension",
                                                       "ASTHMA ", "Acne", "Zoster"}));
  EXPECT_EQ(rows[3].dates, (std::vector<std::string>{"2015-06-07", "2019-04-01"}));
  EXPECT_TRUE(condition_rows({}).empty());
}

TEST(SummaryGroupingsTest, CurrentAndPastMedicines) {
  SummaryEntry corrected = medicine("Atorvastatin 40 mg", "Clinic", "stopped");
  corrected.correction = EntryCorrection{"stopped", "2023-01-01", std::nullopt};
  const std::vector<SummaryEntry> meds = {
      medicine("metformin 1000 mg", "Clinic"),
      medicine("Lisinopril 10 MG Oral Tablet", "Clinic"),
      medicine("Metformin 500 mg", "Lab"),
      medicine("Aspirin 81 mg", "Clinic", "on-hold"),
      medicine("atorvastatin 20 mg", "Clinic", "completed"),
      medicine("Warfarin 5 mg", "Clinic", std::nullopt, /*active=*/false),
      corrected,
      medicine("Simvastatin 40 mg", "Clinic", "Active"),
  };
  const auto current = current_medication_groups(meds);
  ASSERT_EQ(current.size(), 3u);
  EXPECT_EQ(row_names(current),
            (std::vector<std::string>{"Lisinopril 10 MG Oral Tablet", "metformin 1000 mg",
                                      "Simvastatin 40 mg"}));

  const auto past = past_medications(meds);
  std::vector<std::string> past_names;
  for (const SummaryEntry* e : past) past_names.push_back(e->text);
  // One per leading word in word order; the corrected atorvastatin wins over
  // the one that sorts first.
  EXPECT_EQ(past_names,
            (std::vector<std::string>{"Aspirin 81 mg", "Atorvastatin 40 mg", "Warfarin 5 mg"}));
  EXPECT_EQ(past[1], &meds[6]);
}

TEST(SummaryGroupingsTest, DoseDifferencesNeedTwoSources) {
  struct Case {
    const char* what;
    std::vector<SummaryEntry> meds;
    std::size_t findings;
  };
  const std::vector<Case> cases = {
      {"two sources, 10 mg and 20 mg",
       {medicine("Lisinopril 10 mg tablet", "Clinic"), medicine("lisinopril 20 mg", "Hospital")},
       1},
      {"one source, two doses",
       {medicine("Lisinopril 10 mg tablet", "Clinic"), medicine("lisinopril 20 mg", "Clinic")},
       0},
      {"two sources, one dose",
       {medicine("Lisinopril 10 mg", "Clinic"), medicine("Lisinopril 10 MG tablet", "Hospital")},
       0},
      {"form words never group",
       {medicine("Oral tablet lisinopril 10 mg", "Clinic"),
        medicine("Oral tablet losartan 20 mg", "Hospital")},
       0},
  };
  for (const Case& c : cases) {
    const auto found = find_source_differences(c.meds);
    ASSERT_EQ(found.size(), c.findings) << c.what;
    if (c.findings == 0) continue;
    EXPECT_EQ(found[0].kind, DifferenceKind::Dose) << c.what;
    ASSERT_EQ(found[0].recordings.size(), 2u);
    EXPECT_EQ(found[0].recordings[0].value_text, "10 mg");
    EXPECT_EQ(found[0].recordings[1].value_text, "20 mg");
    EXPECT_EQ(found[0].recordings[1].entry, &c.meds[1]);
    EXPECT_EQ(found[0].name, "lisinopril 20 mg");  // the shorter of two names
  }
}

TEST(SummaryGroupingsTest, DifferencesComeInTheirOrder) {
  using K = SummaryEntryKind;
  SummaryEntry lab_a = entry(K::Lab, "HbA1c", "Clinic", "2024-03-05");
  lab_a.value = 7.2;
  lab_a.unit = "%";
  SummaryEntry lab_b = entry(K::Lab, " hba1c", "Lab", "2024-03-05");
  lab_b.value_text = "7.4";
  lab_b.unit = "%";
  SummaryEntry lab_other_day = entry(K::Lab, "HbA1c", "Lab", "2024-04-01");
  lab_other_day.value = 9;
  SummaryEntry pulse_a = entry(K::Vital, "Pulse", "Clinic", "2024-01-01");
  pulse_a.value = 70;
  SummaryEntry pulse_b = entry(K::Vital, "Pulse", "Watch", "2024-01-01");
  pulse_b.value = 72;
  const std::vector<SummaryEntry> entries = {
      entry(K::Allergy, "No known allergies", "Clinic"),
      pulse_a,
      entry(K::Allergy, "Penicillin", "Hospital"),
      lab_a,
      medicine("Metformin 500 mg", "Clinic", "active"),
      lab_b,
      medicine("Metformin", "Lab", "stopped"),
      lab_other_day,
      pulse_b,
  };
  const auto found = find_source_differences(entries);
  std::vector<DifferenceKind> kinds;
  for (const auto& f : found) kinds.push_back(f.kind);
  EXPECT_EQ(kinds,
            (std::vector<DifferenceKind>{DifferenceKind::Status, DifferenceKind::SameDateValue,
                                         DifferenceKind::SameDateValue, DifferenceKind::Allergy}));
  ASSERT_EQ(found.size(), 4u);
  EXPECT_EQ(found[0].name, "Metformin");
  EXPECT_EQ(found[1].name, "HbA1c");
  EXPECT_EQ(found[1].date, "2024-03-05");
  ASSERT_EQ(found[1].recordings.size(), 2u);
  EXPECT_EQ(found[1].recordings[0].value_text, "7.2 %");
  EXPECT_EQ(found[1].recordings[1].value_text, "7.4 %");
  EXPECT_EQ(found[2].name, "Pulse");
  EXPECT_EQ(found[3].name, "");
  EXPECT_EQ(found[3].date, std::nullopt);
  ASSERT_EQ(found[3].recordings.size(), 2u);
  EXPECT_EQ(found[3].recordings[0].entry, &entries[0]);
  EXPECT_EQ(found[3].recordings[1].entry, &entries[2]);

  // The same allergy sources on both sides disagree about nothing.
  const std::vector<SummaryEntry> one_source = {entry(K::Allergy, "NKDA", "Clinic"),
                                                entry(K::Allergy, "Penicillin", "Clinic")};
  EXPECT_TRUE(find_source_differences(one_source).empty());
  EXPECT_TRUE(find_source_differences({}).empty());
}

}  // namespace
}  // namespace qm_vault::personal_summary_html
