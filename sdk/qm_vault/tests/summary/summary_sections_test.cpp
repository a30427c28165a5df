// The small renderers of the personal summary's sections.
#include "qm_vault/summary_sections.h"

#include <gtest/gtest.h>

#include "qm_base/testing.h"
#include "qm_policy/deident.h"

namespace qm_vault::personal_summary_html {
namespace {

TEST(SummarySectionsTest, MastheadCalloutAndItems) {
  EXPECT_EQ(render_masthead("A & B", 3),
            "<header class=\"mast\"><div class=\"mast-brand\"><div class=\"mast-txt\"><div "
            "class=\"mast-kicker\">Corvalis&#8482;</div><div class=\"mast-title\">A &amp; "
            "B</div></div></div><div class=\"mast-step\">Section 3 of 9</div></header>");
  EXPECT_EQ(render_callout("gold", "Note <1>", "<b>x</b>"),
            "<section class=\"callout gold\"><div class=\"callout-h\">Note &lt;1&gt;</div><p "
            "class=\"callout-b\"><b>x</b></p></section>");
  const std::vector<std::string> texts = {"a<b", "Jane Roe"};
  EXPECT_EQ(render_plain_items(texts), "<li>a&lt;b</li><li>Jane Roe</li>");
  const qm_policy::Redactor redactor({"Jane Roe"}, true);
  EXPECT_EQ(render_redacted_items(texts, redactor), "<li>a&lt;b</li><li>[name]</li>");
  const std::set<std::string> set = {"b", "a", "c"};
  EXPECT_EQ(render_first_set_items(set, 2, redactor), "<li>a</li><li>b</li>");
  EXPECT_EQ(render_first_set_items(set, 10, redactor), "<li>a</li><li>b</li><li>c</li>");
  EXPECT_EQ(render_first_set_items(set, 0, redactor), "");
  EXPECT_EQ(render_prebuilt_items(std::vector<std::string>{"<i>x</i>"}), "<li><i>x</i></li>");
}

TEST(SummarySectionsTest, DatesAndPageFrames) {
  EXPECT_EQ(date_attribute("2021-06-14"), " data-primora-date=\"2021-06-14\"");
  EXPECT_EQ(date_attribute(std::nullopt), "");
  EXPECT_EQ(render_month_span("2021-06-14"), "<span class=\"when\">June 2021</span>");
  EXPECT_EQ(render_month_span(std::nullopt), "");
  // A tenth body has no title: it gives no page.
  const std::vector<std::string> bodies(10, "x");
  const std::string pages = render_page_frames(bodies, 0);
  EXPECT_NE(pages.find("Section 9 of 9"), std::string::npos);
  EXPECT_EQ(pages.find("Section 10"), std::string::npos);
  const qm_policy::Redactor off({}, false);
  EXPECT_EQ(parenthetical_list({"B", "A"}, off), " (A; B)");
  EXPECT_EQ(parenthetical_list({}, off), "");
}

TEST(SummarySectionsTest, MedicineClasses) {
  const struct {
    const char* name;
    const char* label;
  } cases[] = {{"CALCIUM carbonate 500 mg", "Bones and vitamins"},
               {"Multivitamin tablet", "Bones and vitamins"},
               {"Lisinopril 10 MG Oral Tablet", "Heart and circulation"},
               {"sertraline", "Brain, nerves and mood"},
               {"Timolol drops", "Eyes"},
               {"Omeprazole", "Digestion"},
               {"Metformin", "Other medicines"},
               {"", "Other medicines"}};
  for (const auto& c : cases) EXPECT_EQ(medication_class(c.name), c.label) << c.name;
  EXPECT_EQ(leading_word("Lisinopril 10 MG Oral Tablet"), "lisinopril");
  EXPECT_EQ(leading_word("10 mg"), "10 mg");
}

}  // namespace
}  // namespace qm_vault::personal_summary_html
