// The personal summary's page frame and row writers.
#include "qm_vault/summary_rows.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../printable/html_check.h"
#include "qm_base/testing.h"
#include "qm_policy/deident.h"
#include "qm_vault/record_text.h"

namespace qm_vault::personal_summary_html {
namespace {

using testing::count;

TEST(SummaryRowsTest, DatesInWords) {
  EXPECT_EQ(long_date("2024-03-05"), "March 5, 2024");
  EXPECT_EQ(long_date("2021-03-05T10:00:00Z"), "March 5, 2021");
  EXPECT_EQ(month_year("2021-03-05"), "March 2021");
  EXPECT_EQ(long_date("2021-13-01"), "2021-13-01");
  EXPECT_EQ(long_date(""), "");
  EXPECT_EQ(month_year("pending"), "pending");
}

TEST(SummaryRowsTest, NinePagesCarryTheirTitlesInOrder) {
  const std::vector<std::string> bodies(9, "<p>x</p>");
  std::string out;
  render_summary_pages(bodies, 0, out);
  EXPECT_EQ(count(out, "<div class=\"page\">"), 9u);
  std::size_t at = 0;
  for (std::size_t k = 0; k < 9; ++k) {
    const std::string mast = fmt::format(
        "<div class=\"mast-title\">{}</div></div></div><div class=\"mast-step\">Section {} of "
        "9</div></header><p>x</p></div>",
        escape_html(kSummarySectionTitles[k]), k + 1);
    at = out.find(mast, at);
    ASSERT_NE(at, std::string::npos) << k;
  }
  EXPECT_NE(out.find("How to use, share, and trust this"), std::string::npos);
}

TEST(SummaryRowsTest, SectionIndexPastTheLastTitleWritesNothing) {
  const std::vector<std::string> bodies(3, "<p>x</p>");
  std::string out;
  render_summary_pages(bodies, 7, out);
  EXPECT_EQ(count(out, "<div class=\"page\">"), 2u);
  EXPECT_NE(out.find("Section 9 of 9"), std::string::npos);
  std::string none;
  render_summary_pages(bodies, std::size_t(-1), none);
  EXPECT_EQ(none, "");
}

TEST(SummaryRowsTest, TimelineRows) {
  const qm_policy::Redactor redactor({"Jane Roe"}, true);
  std::vector<TimelineEntry> entries(50, TimelineEntry{"2024-03-05", "test", "A1c"});
  std::string out;
  render_timeline_rows(entries, 40, redactor, out);
  EXPECT_EQ(count(out, "<div class=\"tl-row\""), 40u);

  const std::vector<TimelineEntry> kinds = {
      {"2020-01-02", "imm", "Flu shot for Jane"},
      {"pending", "noted", "<script>x</script>"},
      {"2020-01-02", "x\" onload=\"alert(1)", "odd kind"},
  };
  std::string rows;
  render_timeline_rows(kinds, 40, redactor, rows);
  EXPECT_NE(
      rows.find("<div class=\"tl-row\" data-primora-date=\"2020-01-02\"><div "
                "class=\"tl-when\">January 2, 2020</div><div class=\"tl-what\"><span "
                "class=\"tl-kind tl-imm\">Immunization</span>Flu shot for [name]</div></div>"),
      std::string::npos);
  EXPECT_NE(rows.find("data-primora-date=\"pending\"><div class=\"tl-when\">pending</div><div "
                      "class=\"tl-what\"><span class=\"tl-kind tl-noted\">First "
                      "noted</span>&lt;script&gt;x&lt;/script&gt;</div>"),
            std::string::npos);
  // A kind outside the closed list never reaches the class attribute.
  EXPECT_NE(rows.find("<span class=\"tl-kind tl-imm\">Immunization</span>odd kind"),
            std::string::npos);
  EXPECT_EQ(rows.find("onload"), std::string::npos);
  const auto check =
      qm_vault::testing::check_html("<!doctype html><html><body>" + rows + "</body></html>");
  EXPECT_TRUE(check.ok());
}

TEST(SummaryRowsTest, DiscrepancyRows) {
  const qm_policy::Redactor off({}, false);
  SummaryEntry dated;
  dated.date = "2023-01-15";
  dated.source = "Clinic <A>";
  SummaryEntry bare;
  const std::vector<DiscrepancyRow> rows = {{&dated, "10 mg"}, {&bare, "20 mg"}, {nullptr, "x"}};
  std::string same_date;
  render_discrepancy_rows(rows, DiscrepancyKind::SameDateValue, "2023-06-01", off, same_date);
  EXPECT_EQ(count(same_date, "<span class=\"dq-d\">June 1, 2023</span>"), 3u);

  std::string dose;
  render_discrepancy_rows(rows, DiscrepancyKind::Dose, std::nullopt, off, dose);
  EXPECT_EQ(dose,
            "<div class=\"dq-row\"><span class=\"dq-v\">10 mg</span><span class=\"dq-sep\"> \u00b7 "
            "</span><span class=\"dq-d\">January 15, 2023</span><span class=\"dq-sep\"> \u00b7 "
            "</span><span class=\"dq-s\">Clinic &lt;A&gt;</span></div>"
            "<div class=\"dq-row\"><span class=\"dq-v\">20 mg</span><span class=\"dq-sep\"> \u00b7 "
            "</span><span class=\"dq-d\">No date</span><span class=\"dq-sep\"> \u00b7 "
            "</span><span class=\"dq-s\"></span></div>"
            "<div class=\"dq-row\"><span class=\"dq-v\">x</span><span class=\"dq-sep\"> \u00b7 "
            "</span><span class=\"dq-d\">No date</span><span class=\"dq-sep\"> \u00b7 "
            "</span><span class=\"dq-s\"></span></div>");
}

TEST(SummaryRowsTest, TopicGapAndYearRows) {
  std::string topics;
  const std::vector<TopicRow> rows = {{"Heart <3", "2 tests", "Ask \"why\""}};
  render_topic_rows(rows, topics);
  EXPECT_EQ(topics,
            "<tr><td class=\"mx-topic\">Heart &lt;3</td><td class=\"mx-shows\">2 tests</td><td "
            "class=\"mx-ask\">Ask &quot;why&quot;</td></tr>");
  const qm_policy::Redactor redactor({"Jane Roe"}, true);
  std::string gaps;
  const std::vector<std::string> items = {"No vaccines for Jane", "a & b"};
  render_gap_items(items, redactor, gaps);
  EXPECT_EQ(gaps, "<li>No vaccines for [name]</li><li>a &amp; b</li>");
  const std::vector<std::pair<std::int32_t, std::int32_t>> spans = {
      {2015, 2015}, {2017, 2019}, {-5, -5}};
  EXPECT_EQ(year_span_labels(spans), (std::vector<std::string>{"2015", "2017 to 2019", "-5"}));
}

}  // namespace
}  // namespace qm_vault::personal_summary_html
