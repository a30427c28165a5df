// De-identification and re-identification of a Primora run's texts.
#include "qm_deident/primora_texts.h"

#include <gtest/gtest.h>

#include "qm_base/testing.h"
#include "qm_deident/calendar.h"
#include "qm_deident/transforms.h"

namespace qm_deident::primora {
namespace {

std::int64_t day(std::int64_t y, std::int64_t m, std::int64_t d) {
  return *days_from_civil(y, m, d);
}

RunState run(std::uint8_t fill) {
  std::vector<std::uint8_t> entropy(64, fill);
  auto r = prepare_run_from_scans({}, entropy, day(2024, 5, 1), std::nullopt);
  if (!r) throw std::runtime_error("test run");
  r->anchor_civil_day = day(2020, 1, 1);
  return *r;
}

TEST(PrimoraDeidentify, OneRunWritesTheSameTokensInEveryDocument) {
  const RunState a = run(1);
  const RunState b = run(2);
  const std::vector<std::string> known = {"John Smith"};
  const auto d1 = deidentify(a, "John Smith was seen 2020-01-13.", known);
  const auto d2 = deidentify(a, "On 13 Jan 2020 John Smith called.", known);
  EXPECT_EQ(d1.text, "[REDACTED-NAME-" + d1.text.substr(15, 8) + "] was seen day+12.");
  EXPECT_NE(d2.text.find(d1.text.substr(0, 24)), std::string::npos) << d2.text;
  EXPECT_NE(d2.text.find("day+12"), std::string::npos);
  const auto other = deidentify(b, "John Smith was seen 2020-01-13.", known);
  EXPECT_NE(other.text.substr(0, 24), d1.text.substr(0, 24));
  // Token-shaped input is escaped, not trusted.
  EXPECT_EQ(deidentify(a, "said day+3", {}).text, "said day +3");
}

TEST(PrimoraDobToken, EqualsTheTagDeidentificationWrites) {
  const RunState s = run(3);
  const std::string token = dob_token(s, day(1975, 3, 9));
  EXPECT_EQ(token.size(), 23u);
  EXPECT_EQ(token.substr(0, 14), "[REDACTED-DOB-");
  const auto t = deidentify(s, "DOB: 1975-03-09", {});
  EXPECT_EQ(t.text, "DOB: 1975 " + token);
  std::vector<std::uint8_t> key(32, 3);
  EXPECT_EQ(dob_token(s, day(999, 1, 2)), value_tag(IdentifierCategory::Dob, "0999-01-02", key));
}

TEST(PrimoraTokens, FindsDateTokensAndTellsTokenBearingTexts) {
  EXPECT_EQ(doc_tokens("a day+12 b day-3~m c day+12"),
            (std::vector<std::string>{"day+12", "day-3~m", "day+12"}));
  EXPECT_TRUE(doc_tokens("holiday+3 and day+").empty());
  EXPECT_TRUE(carries_tokens("x [REDACTED-MRN-0a1b2c3d] y"));
  EXPECT_TRUE(carries_tokens("[REDACTED-DATEPARTIAL]"));
  EXPECT_TRUE(carries_tokens("on [SD+4]"));
  EXPECT_TRUE(carries_tokens("on day-4"));
  EXPECT_FALSE(carries_tokens("day 12"));
  EXPECT_FALSE(carries_tokens("[REDACTED-name-0a1b2c3d]"));
}

TEST(PrimoraDateMap, ListsEveryTokenInOrderWithoutTheKey) {
  RunState s = run(0xAB);
  s.anchor_civil_day = -7;
  DeidentTransform t1;
  t1.text = "day+3 and day+3~m";
  t1.century_inferred = {"day+3"};
  DeidentTransform t2;
  t2.text = "day+3";
  EXPECT_EQ(date_map(s, "run-1", {t1, t2}),
            "{\"anchor_civil_day\":-7,\"century_inferred\":[\"day+3\"],\"run_id\":\"run-1\","
            "\"salt\":\"abababababababababababababababab\",\"tokens\":[\"day+3\",\"day+3~m\","
            "\"day+3\"],\"v\":1}");
  EXPECT_EQ(date_map(s, "r", {}),
            "{\"anchor_civil_day\":-7,\"century_inferred\":[],\"run_id\":\"r\",\"salt\":"
            "\"abababababababababababababababab\",\"tokens\":[],\"v\":1}");
}

TEST(PrimoraReidentify, PutsBackTokensAndTagsAndLeavesTheRest) {
  const RunState s = run(4);
  const std::string text =
      "2020-01-13 John Smith, DOB: 1950-03-04, age 45, seen 13 Jan 2020, 12 March, [SD+1] "
      "2020-01-20";
  const auto t = deidentify(s, text, {"John Smith"});
  const std::string back = reidentify(t.text, t.spans);
  // The last span that wrote day+12 wins; ages, the DOB and fixed tags stay.
  EXPECT_EQ(back.substr(0, 22), "13 Jan 2020 John Smith") << back;
  EXPECT_NE(back.find("age 40-49"), std::string::npos) << back;
  EXPECT_NE(back.find("[REDACTED-DOB-"), std::string::npos) << back;
  EXPECT_NE(back.find("[REDACTED-DATEPARTIAL]"), std::string::npos) << back;
  EXPECT_NE(back.find("[SD +1]"), std::string::npos) << back;
  EXPECT_TRUE(back.ends_with("2020-01-20")) << back;
  EXPECT_EQ(reidentify("day+99 [REDACTED-NAME-00000000]", t.spans),
            "day+99 [REDACTED-NAME-00000000]");
  EXPECT_EQ(reidentify(t.text, {}), t.text);
}

TEST(PrimoraReidentify, FixedTagsAndCollidingTagsStay) {
  const std::vector<TransformSpan> spans = {
      {0, 10, IdentifierCategory::Date, "2020-03-04", "[REDACTED-DATEPARTIAL]"},
      {20, 30, IdentifierCategory::Date, "1985-03", "[REDACTED-DATEAMBIGUOUS]"},
      {40, 50, IdentifierCategory::Name, "Ann", "[REDACTED-NAME-0a1b2c3d]"},
      {60, 70, IdentifierCategory::Name, "Bob", "[REDACTED-NAME-0a1b2c3d]"},
      {80, 90, IdentifierCategory::Mrn, "123", "[REDACTED-MRN-0a1b2c3d]"},
      {95, 99, IdentifierCategory::Mrn, "123", "[REDACTED-MRN-0a1b2c3d]"},
  };
  EXPECT_EQ(reidentify("[REDACTED-DATEPARTIAL] [REDACTED-DATEAMBIGUOUS] "
                       "[REDACTED-NAME-0a1b2c3d] [REDACTED-MRN-0a1b2c3d]",
                       spans),
            "[REDACTED-DATEPARTIAL] [REDACTED-DATEAMBIGUOUS] [REDACTED-NAME-0a1b2c3d] 123");
}

}  // namespace
}  // namespace qm_deident::primora
