// Personal summary entries, doses, the entry split and medicine group rows.
#include "qm_vault/personal_summary.h"

#include <gtest/gtest.h>

#include "qm_base/regex.h"

namespace qm_vault::personal_summary_html {
namespace {

using qm_base::Json;
using qm_vault_core::DecryptedNode;

DecryptedNode node_with(Json payload, std::string status = "active",
                        std::optional<std::string> source_kind = std::nullopt) {
  DecryptedNode n;
  n.payload = std::move(payload);
  n.status = std::move(status);
  n.source_kind = std::move(source_kind);
  return n;
}

TEST(SignalEntryTest, KindsTextsValuesAndUnits) {
  auto lab = signal_entry(node_with(
      {{"category", "lab"}, {"signal_kind", "heart_rate"}, {"statement", {{"text", "HR"}}}}));
  ASSERT_TRUE(lab);
  EXPECT_EQ(lab->kind, SummaryEntryKind::Lab);
  auto vital = signal_entry(node_with(
      {{"category", "vital"}, {"signal_kind", "glucose"}, {"statement", {{"text", "g"}}}}));
  ASSERT_TRUE(vital);
  EXPECT_EQ(vital->kind, SummaryEntryKind::Vital);
  auto other = signal_entry(
      node_with({{"signal_kind", "Heart_Rate"}, {"statement", {{"text", "x"}}}}, "Active"));
  ASSERT_TRUE(other);
  EXPECT_EQ(other->kind, SummaryEntryKind::Other);
  EXPECT_FALSE(other->active);
  for (const Json& statement :
       {Json::object(), Json{{"text", 5}}, Json{{"text", ""}}, Json{{"text", "  "}}}) {
    EXPECT_FALSE(signal_entry(node_with({{"statement", statement}})));
    EXPECT_FALSE(claim_entry(node_with({{"statement", statement}})));
    EXPECT_EQ(visit_entry(node_with({{"statement", statement}})).text, "Visit");
  }
  auto text_value =
      signal_entry(node_with({{"statement", {{"text", "t"}, {"units", "mg"}}},
                              {"values", Json::array({{{"v", "positive"}, {"unit", ""}}})}}));
  ASSERT_TRUE(text_value);
  EXPECT_EQ(text_value->value_text, "positive");
  EXPECT_FALSE(text_value->value);
  EXPECT_FALSE(text_value->unit);  // an empty unit stops the search
  auto numeric =
      signal_entry(node_with({{"statement", {{"text", "t"}, {"value", 3}, {"units", "mg"}}},
                              {"values", Json::array({{{"v", "positive"}}})},
                              {"time", {{"event_time", " 2024-03-05T10:00:00Z"}}}}));
  ASSERT_TRUE(numeric);
  EXPECT_EQ(numeric->value, 3.0);
  EXPECT_EQ(numeric->unit, "mg");
  EXPECT_EQ(numeric->date, "2024-03-05");
}

TEST(ClaimEntryTest, KindsStatusesSourcesAndCorrections) {
  EXPECT_EQ(
      claim_entry(node_with({{"claim_kind", "medication_claim"}, {"statement", {{"text", "m"}}}}))
          ->kind,
      SummaryEntryKind::Medication);
  for (const char* k : {"Medication_claim", "medication"}) {
    EXPECT_EQ(claim_entry(node_with({{"claim_kind", k}, {"statement", {{"text", "m"}}}}))->kind,
              SummaryEntryKind::Other);
  }
  for (const char* status : {"N/A", "n/a", " n/a "}) {
    EXPECT_FALSE(claim_entry(node_with({{"statement", {{"text", "m"}}},
                                        {"extensions", {{"fhir_status", status}}}}))
                     ->fhir_status);
  }
  for (const char* status : {"na", "n/a/x"}) {
    EXPECT_EQ(claim_entry(node_with({{"statement", {{"text", "m"}}},
                                     {"extensions", {{"fhir_status", status}}}}))
                  ->fhir_status,
              status);
  }
  const Json corrected{{"statement", {{"text", "m"}}},
                       {"extensions",
                        {{"person_correction",
                          {{"status", " wrong "},
                           {"at", "2024-01-02T00:00Z"},
                           {"original_source_system", "clinic portal"}}},
                         {"dosage", "once daily"}}}};
  auto person = claim_entry(node_with(corrected, "active", "PERSON"));
  ASSERT_TRUE(person);
  EXPECT_EQ(person->source, "clinic portal");
  EXPECT_EQ(person->correction, (EntryCorrection{"wrong", "2024-01-02", "clinic portal"}));
  EXPECT_EQ(person->sig, "once daily");
  auto device = claim_entry(node_with(corrected, "active", "DEVICE"));
  ASSERT_TRUE(device);
  EXPECT_FALSE(device->correction);
  EXPECT_FALSE(device->source);
}

TEST(FieldReadersTest, CodesDatesAndNumbers) {
  auto code_of = [](Json codings) {
    return statement_code(node_with({{"statement", {{"codings", codings}}}}));
  };
  EXPECT_EQ(code_of(Json::array({{{"system", "snomed"}, {"code", "1"}},
                                 {{"system", "ICD-10"}, {"code", " E11 "}}})),
            "E11");
  // A blank ICD code ends the ICD search; the first non-blank code then wins.
  EXPECT_EQ(code_of(Json::array({{{"system", "snomed"}, {"code", "1"}},
                                 {{"system", "icd10"}, {"code", " "}},
                                 {{"system", "icd9"}, {"code", "250"}}})),
            "1");
  EXPECT_FALSE(code_of(Json::object()));
  EXPECT_EQ(entry_date(node_with({{"clinical_date", "2023-07-01"}})), "2023-07-01");
  EXPECT_FALSE(entry_date(node_with({{"clinical_date", "2023-02-30"}})));
  EXPECT_FALSE(entry_date(node_with({{"clinical_date", "2023-07-0"}})));
  EXPECT_FALSE(entry_date(
      node_with({{"clinical_date", "2023-07-0\xC3\xA9"}})));  // the tenth byte splits a character
  EXPECT_EQ(entry_date(node_with({{"values", Json::array({{{"t", "2022-01-09T08:00:00Z"}}})}})),
            "2022-01-09");
  EXPECT_EQ(format_number(500), "500");
  EXPECT_EQ(format_number(-3), "-3");
  EXPECT_EQ(format_number(2.5), "2.5");
  EXPECT_EQ(format_number(0.125), "0.125");
  EXPECT_EQ(format_number(1e15), "1000000000000000");
}

TEST(EntryDoseTest, Table) {
  struct Case {
    std::optional<double> value;
    std::optional<std::string> unit;
    std::string text;
    std::optional<std::string> want;
  };
  const Case cases[] = {{500, "MG", "x", "500 mg"},
                        {2.5, "mL", "x", "2.5 ml"},
                        {std::nullopt, std::nullopt, "Lisinopril 10 MG Oral Tablet", "10 mg"},
                        {std::nullopt, std::nullopt, "Vitamin D 1000 IU", std::nullopt},
                        {std::nullopt, std::nullopt, "0.5mg twice daily", "0.5 mg"},
                        {12, std::nullopt, "take 12 units", "12 units"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    SummaryEntry e;
    e.value = c.value;
    e.unit = c.unit;
    e.text = c.text;
    const auto dose = entry_dose(e);
    EXPECT_EQ(dose ? std::optional<std::string>(dose->dose) : std::nullopt, c.want);
    if (dose) {
      EXPECT_EQ(dose->entry, &e);
    }
  }
}

TEST(SplitMatchingEntriesTest, NoKnownAllergies) {
  std::vector<SummaryEntry> entries;
  for (const char* t : {"NKDA", "nka", "No Known Allergies", "nkda-confirmed", "Penicillin",
                        "Peanut", "NKDAs", "no  known"}) {
    SummaryEntry e;
    e.text = t;
    entries.push_back(e);
  }
  entries[4].value_text = "NKA";
  std::vector<const SummaryEntry*> refs;
  for (const auto& e : entries) refs.push_back(&e);
  const auto [matching, rest] = split_matching_entries(refs, no_known_allergy_pattern());
  EXPECT_EQ(matching, (std::vector<const SummaryEntry*>{&entries[0], &entries[1], &entries[2],
                                                        &entries[3], &entries[4]}));
  EXPECT_EQ(rest, (std::vector<const SummaryEntry*>{&entries[5], &entries[6], &entries[7]}));
  const auto empty = split_matching_entries({}, no_known_allergy_pattern());
  EXPECT_TRUE(empty.first.empty());
  EXPECT_TRUE(empty.second.empty());
}

SummaryEntry med(std::string text, std::optional<std::string> date,
                 std::optional<std::string> code = std::nullopt,
                 std::optional<std::string> status = std::nullopt,
                 std::optional<std::string> source = std::nullopt) {
  SummaryEntry e;
  e.text = std::move(text);
  e.date = std::move(date);
  e.code = std::move(code);
  e.fhir_status = std::move(status);
  e.source = std::move(source);
  return e;
}

TEST(GroupRowsTest, DatedFirstAndFirstOfEach) {
  const SummaryEntry a = med("a", "2021-03-04", "C1"), b = med("b", std::nullopt, "C2"),
                     c = med("c", "2019-11-30");
  auto rows = dated_group_row({{"k", {&a, &b, &c}}});
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].name, "c");
  EXPECT_EQ(rows[0].code, "C1");
  EXPECT_EQ(rows[0].dates, (std::vector<std::string>{"2019-11-30", "2021-03-04"}));

  SummaryEntry x = med("x", std::nullopt), y = med("y", std::nullopt);
  y.correction = EntryCorrection{"stopped", std::nullopt, std::nullopt};
  const auto undated = instruction_group_row({{"k", {&x, &y}}, {"empty", {}}});
  ASSERT_EQ(undated.size(), 2u);
  EXPECT_EQ(undated[0].name, "x");
  EXPECT_EQ(undated[0].correction, y.correction);
  EXPECT_EQ(undated[1], InstructionGroupRow{});

  const SummaryEntry s1 = med("m", "2020-01-01", std::nullopt, "active", "A"),
                     s2 = med("n", "2020-01-01", std::nullopt, "active", "B"),
                     s3 = med("o", "2020-01-01", std::nullopt, "stopped", "A");
  rows = dated_group_row({{"k", {&s1, &s2, &s3}}});
  EXPECT_EQ(rows[0].name, "m");  // equal dates keep their order
  EXPECT_EQ(rows[0].statuses,
            (std::vector<SourcedText>{{"active", {"A", "B"}}, {"stopped", {"A"}}}));
}

}  // namespace
}  // namespace qm_vault::personal_summary_html
