// The personal summary's test and vital cards.
#include "qm_vault/lab_cards.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../printable/html_check.h"
#include "qm_base/testing.h"
#include "qm_policy/deident.h"

namespace qm_vault::personal_summary_html {
namespace {

using testing::count;

SummaryEntry result(std::string name, std::optional<double> value, std::optional<std::string> date,
                    std::optional<std::string> range = std::nullopt,
                    std::optional<std::string> source = std::nullopt) {
  SummaryEntry e;
  e.kind = SummaryEntryKind::Lab;
  e.text = std::move(name);
  e.value = value;
  e.date = std::move(date);
  e.ref_range = std::move(range);
  e.source = std::move(source);
  return e;
}

const qm_policy::Redactor kOff({}, false);

TEST(LabCardsTest, GroupsByNameAndDropsBlankValues) {
  const std::vector<SummaryEntry> entries = {
      result("HbA1c", 6.1, "2023-01-01"), result(" hba1c", 6.4, "2024-01-01"),
      result("HbA1c", 6.0, "2022-01-01"), result("HbA1c", std::nullopt, "2024-02-02")};
  const LabCards cards = render_lab_cards(entries, kOff);
  ASSERT_EQ(cards.cards.size(), 1u);
  const std::string& card = cards.cards[0];
  EXPECT_NE(card.find("<div class=\"lab-card\" data-primora-latest><div "
                      "class=\"lab-name\">HbA1c</div>"),
            std::string::npos);
  EXPECT_EQ(count(card, "<div class=\"lab-pick\""), 3u);
  EXPECT_EQ(count(card, " hidden>"), 2u);
  // The newest (2024) is the visible one.
  EXPECT_NE(card.find("data-primora-date=\"2024-01-01\"><div"), std::string::npos);
  EXPECT_NE(card.find("3 results, oldest to newest"), std::string::npos);
  EXPECT_NE(card.find("January 2022 to January 2024"), std::string::npos);
  EXPECT_FALSE(cards.newest_out_of_range);
  EXPECT_TRUE(
      qm_vault::testing::check_html("<!doctype html><html><body>" + card + "</body></html>").ok());
}

TEST(LabCardsTest, SingleAndUndatedResultsDrawNoTrend) {
  const std::vector<SummaryEntry> one = {result("LDL", 100, "2024-01-01")};
  const std::string single = render_lab_cards(one, kOff).cards.at(0);
  EXPECT_NE(single.find("Results recorded</div><div class=\"lab-cv lab-cv-ref\">1</div><div "
                        "class=\"lab-cd\"></div>"),
            std::string::npos);
  EXPECT_EQ(single.find("lab-trend"), std::string::npos);
  const std::vector<SummaryEntry> undated = {result("LDL", 100, "2024-01-01"),
                                             result("LDL", 120, std::nullopt)};
  const std::string card = render_lab_cards(undated, kOff).cards.at(0);
  EXPECT_EQ(card.find("lab-trend"), std::string::npos);
  // The undated one sorts first and is hidden.
  EXPECT_LT(card.find("No date"), card.find("data-primora-date=\"2024-01-01\"><div"));
}

TEST(LabCardsTest, EqualPointsWithoutBandSitAtMidHeight) {
  const std::vector<SummaryEntry> entries = {result("HR", 60, "2024-01-01"),
                                             result("HR", 60, "2024-02-01")};
  const std::string card = render_lab_cards(entries, kOff).cards.at(0);
  EXPECT_NE(card.find("<polyline points=\"6.0,31.0 290.0,31.0\""), std::string::npos);
  EXPECT_EQ(card.find("<rect x=\"6\""), std::string::npos);
}

TEST(LabCardsTest, BandOnlyForOneListedRangeAndSource) {
  const std::vector<SummaryEntry> shared = {result("LDL", 90, "2024-01-01", "50-130", "Acme Lab"),
                                            result("LDL", 140, "2024-02-01", "50-130", "Acme Lab")};
  const LabCards cards = render_lab_cards(shared, kOff);
  const std::string& card = cards.cards.at(0);
  EXPECT_NE(card.find("<rect x=\"6\" y="), std::string::npos);
  EXPECT_EQ(count(card, "stroke-dasharray=\"2 2\""), 2u);
  EXPECT_NE(card.find("2 results, oldest to newest, range as listed by Acme Lab"),
            std::string::npos);
  EXPECT_NE(card.find("<div class=\"lab-card lab-card-oor\""), std::string::npos);
  EXPECT_TRUE(cards.newest_out_of_range);

  const std::vector<SummaryEntry> mixed = {result("LDL", 90, "2024-01-01", "50-130", "Acme Lab"),
                                           result("LDL", 100, "2024-02-01", "60-120", "Acme Lab")};
  const std::string no_band = render_lab_cards(mixed, kOff).cards.at(0);
  EXPECT_EQ(no_band.find("<rect x=\"6\" y="), std::string::npos);
  EXPECT_EQ(no_band.find("range as listed by"), std::string::npos);
}

TEST(LabCardsTest, OlderFlagDrawsGoldButLeavesTheCardUnmarked) {
  SummaryEntry older = result("K", 5.9, "2024-01-01", "3.5-5.0");
  older.abnormal_flag = "H";
  const std::vector<SummaryEntry> entries = {older, result("K", 4.0, "2024-02-01", "3.5-5.0")};
  const LabCards cards = render_lab_cards(entries, kOff);
  const std::string& card = cards.cards.at(0);
  EXPECT_EQ(card.find("lab-card-oor"), std::string::npos);
  EXPECT_FALSE(cards.newest_out_of_range);
  EXPECT_NE(card.find("r=\"2\" fill=\"#B89B6D\""), std::string::npos);
  EXPECT_NE(card.find("r=\"3.2\" fill=\"#5a48d6\""), std::string::npos);
  EXPECT_NE(card.find("<div class=\"lab-oor\">H, lab\u2019s flag</div>"), std::string::npos);
}

TEST(LabCardsTest, FreeTextsAreScrubbedAndEscaped) {
  const qm_policy::Redactor redactor({"Jane Roe"}, true);
  const std::vector<SummaryEntry> entries = {
      result("<script>x</script>", 1, "2024-01-01", "0-2", "Jane Roe \"onload=x"),
      result("<script>x</script>", 1.5, "2024-02-01", "0-2", "Jane Roe \"onload=x")};
  const std::string card = render_lab_cards(entries, redactor).cards.at(0);
  EXPECT_EQ(card.find("<script"), std::string::npos);
  EXPECT_EQ(card.find("Jane"), std::string::npos);
  EXPECT_EQ(card.find("\"onload"), std::string::npos);
  EXPECT_TRUE(
      qm_vault::testing::check_html("<!doctype html><html><body>" + card + "</body></html>").ok());
}

}  // namespace
}  // namespace qm_vault::personal_summary_html
