// Record days, demographics, labels, escaping, tidying and dates of the
// printable documents.
#include "qm_vault/record_text.h"

#include <gtest/gtest.h>

#include "qm_base/json.h"
#include "qm_base/testing.h"
#include "qm_base/time.h"

namespace qm_vault {
namespace {

using qm_base::Json;

DecryptedNode node_with(std::string_view payload) {
  DecryptedNode node;
  auto parsed = qm_base::parse_json(payload);
  EXPECT_TRUE(parsed.has_value());
  if (parsed) node.payload = std::move(*parsed);
  return node;
}

std::int64_t day(int y, unsigned m, unsigned d) {
  return *qm_base::days_from_civil(qm_base::CivilDate{y, m, d});
}

TEST(RecordText, RecordDay) {
  struct Case {
    const char* payload;
    std::optional<std::string> day;
  };
  const Case cases[] = {
      {R"({"time":{"effective_start":"2024-03","event_time":"2024-03-05T08:15:00Z"}})",
       "2024-03-05"},
      {R"({"time":{"effective_start":"2024-03"},"clinical_date":"2023-11-20 09:00"})",
       "2023-11-20"},
      {R"({"values":[{"t":"2024-02-30"}]})", std::nullopt},
      {R"({"values":[{"t":"2024-02-29T23:59"}]})", "2024-02-29"},
      {R"({"clinical_date":"  2024-01-02  "})", "2024-01-02"},
      {R"({"clinical_date":7})", std::nullopt},
      {R"([1,2])", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(record_date_ymd(node_with(c.payload)), c.day) << c.payload;
  }
  EXPECT_EQ(record_date_or_empty(node_with("{}")), "");
}

TEST(RecordText, AgeAndSexLabels) {
  EXPECT_EQ(age_sex_label("1994-05-10", "female", day(2024, 5, 9)), "29 F");
  EXPECT_EQ(age_sex_label("1994-05-10", "female", day(2024, 5, 10)), "30 F");
  EXPECT_EQ(age_sex_label("2030-01-01", "male", day(2024, 5, 10)), "0 M");
  EXPECT_EQ(age_sex_label("1994-05-10", "Female", day(2024, 5, 10)), "30");
  EXPECT_EQ(age_sex_label("unknown", "female", day(2024, 5, 10)), "F");
  EXPECT_EQ(age_sex_label("", "", day(2024, 5, 10)), "");
  const std::pair<const char*, const char*> deid[] = {
      {"45 F", "45F"}, {"89 F", "89F"},       {"90 F", "90+F"},     {"93 M", "90+M"},
      {"007", "7"},    {"F", "age withheld"}, {"", "age withheld"}, {"1234", "90+"}};
  for (const auto& [in, out] : deid) EXPECT_EQ(deidentified_age_label(in), out) << in;
}

TEST(RecordText, DisplayNameAndDemographics) {
  EXPECT_EQ(person_display_name(node_with(R"({"display_name":"Ana Ruiz"})")), "Ana Ruiz");
  EXPECT_EQ(person_display_name(node_with(R"({"display_name":"   ","legal_name":"Ana Ruiz"})")),
            std::nullopt);
  EXPECT_EQ(person_display_name(node_with(R"({"name":[{"text":"Jane Q Doe"}]})")), "Jane Q Doe");
  EXPECT_EQ(person_display_name(
                node_with(R"({"name":[{"text":" ","given":["Jane",3,"Q"],"family":"Doe"}]})")),
            "Jane Q Doe");
  EXPECT_EQ(person_display_name(node_with(R"({"name":[]})")), std::nullopt);
  const auto p = node_with(R"({"birth_date":"1980-04-09","gender":"female","date_of_birth":5})");
  EXPECT_EQ(date_of_birth(p), "1980-04-09");
  EXPECT_EQ(sex_at_birth(p), "female");
}

TEST(RecordText, PatientCodeIsKeyedByTheVault) {
  const std::vector<std::uint8_t> key_a(32, 0x11);
  const std::vector<std::uint8_t> key_b(32, 0x22);
  const std::string code = patient_code(key_a, "Jane Doe");
  ASSERT_EQ(code.size(), 9u);
  EXPECT_TRUE(code.starts_with("PT-"));
  for (char c : code.substr(3)) EXPECT_TRUE(std::isdigit(c) || (c >= 'A' && c <= 'F')) << code;
  // Same person in any spacing or case; another vault gives another code.
  EXPECT_EQ(patient_code(key_a, "  jane   DOE "), code);
  EXPECT_NE(patient_code(key_b, "Jane Doe"), code);
  // Not the unkeyed digest of the name: sha256("abc") begins ba 78 16.
  EXPECT_NE(patient_code(key_a, "abc"), "PT-BA7816");
  EXPECT_EQ(patient_code(key_a, ""), "PT-000000");
  EXPECT_EQ(patient_code(key_a, "   "), "PT-000000");
}

TEST(RecordText, InitialsEscapingTidyingDates) {
  EXPECT_EQ(name_initials("Jane Q. Doe"), "J.Q.D.");
  EXPECT_EQ(name_initials("  de la  Cruz, ana"), "D.L.C.A.");
  EXPECT_EQ(name_initials("123 Main"), "M.");
  EXPECT_EQ(name_initials(""), "[PATIENT]");
  EXPECT_EQ(escape_html("<b>Tom's & Jerry</b>"), "&lt;b&gt;Tom&#x27;s &amp; Jerry&lt;/b&gt;");
  EXPECT_EQ(escape_html("\"onload="), "&quot;onload=");
  EXPECT_EQ(tidy_prose("  Headache ,  worse — Better now .  "), "Headache, worse. Better now.");
  EXPECT_EQ(tidy_prose("fatigue — worse at night"), "fatigue, worse at night");
  EXPECT_EQ(tidy_prose("end —   "), "end —");
  EXPECT_EQ(tidy_prose(""), "");
  EXPECT_EQ(display_date("not a date"), "not a date");
  EXPECT_EQ(display_date("2024-12-01"), "Dec 1, 2024");
  EXPECT_EQ(display_date("2024-03-05T10:00"), "Mar 5, 2024");
  EXPECT_EQ(display_date(""), "");
  EXPECT_EQ(ymd_from_ms(0), "1970-01-01");
  EXPECT_EQ(ymd_from_ms(-1), "1969-12-31");
  EXPECT_EQ(nochart_html("a<b"), "<div class=\"nochart\">a&lt;b</div>");
}

TEST(RecordText, CountersAndAccessors) {
  std::vector<DecryptedNode> nodes = {
      node_with(R"({"claim_kind":"vital_claim","statement":{"text":"BP"}})"),
      node_with(R"({"claim_kind":"vital_claim","signal_kind":"daily_summary"})"),
      node_with(R"({"signal_kind":"steps"})"),
      node_with(R"({"signal_kind":""})"),
      node_with(R"({"claim_kind":5})"),
  };
  EXPECT_EQ(count_claims_of_kind(nodes, "vital_claim"), 2u);
  EXPECT_EQ(count_claims_of_kind(nodes, ""), 3u);
  EXPECT_EQ(count_recorded_signals(nodes), 1u);
  EXPECT_EQ(statement_text_of(nodes[0]), "BP");
  EXPECT_EQ(claim_kind_of(nodes[4]), "");
  EXPECT_EQ(payload_str_at(nodes[0], {"statement", "text"}), "BP");
  EXPECT_EQ(payload_str_at(nodes[0], {"statement"}), std::nullopt);
}

}  // namespace
}  // namespace qm_vault
