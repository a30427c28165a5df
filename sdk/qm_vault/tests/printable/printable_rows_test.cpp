// Lab cards, lists, rows and pills of the intake document and the emergency
// card, and the summary fragments.
#include "qm_vault/printable_rows.h"

#include <gtest/gtest.h>

#include "html_check.h"
#include "qm_base/json.h"
#include "qm_policy/deident.h"
#include "qm_vault/summary_fragments.h"

namespace qm_vault {
namespace {

using qm_base::Json;
using qm_vault_core::DecryptedNode;
using testing::has;

const qm_policy::Redactor kOff({}, false);

DecryptedNode claim(std::string_view payload) {
  DecryptedNode n;
  n.status = "active";
  n.payload = Json::parse(payload);
  return n;
}

TEST(LabCards, ValuePillReferenceAndCount) {
  LabCard card{3.5,
               5.5,
               "Potassium",
               {{"2024-01-01", 4.1}, {"2024-02-01", 5.0}, {"2024-03-01", 6.3}},
               "mmol/L"};
  std::string out;
  render_lab_cards(std::span(&card, 1), kOff, out);
  EXPECT_TRUE(
      out.starts_with("<div class=\"lab-card\"><div class=\"lab-top\"><span "
                      "class=\"lab-h\">Potassium</span><span class=\"lab-val "
                      "lab-val-out\">6.3<em>mmol/L</em></span></div><svg"))
      << out;
  EXPECT_TRUE(
      out.ends_with("</svg><div class=\"lab-ref\">Source-lab reference 3.5–5.5 "
                    "mmol/L</div><div class=\"lab-interp\">3 dated result(s).</div></div>"));

  const struct {
    LabCard card;
    const char* pill;
    const char* ref;
  } cases[] = {
      {{3.5, 5.5, "K", {{"d", 5.5}}, "u"}, "lab-val-ok\">5.5", "Source-lab reference 3.5–5.5 u"},
      {{3.5, 5.5, "K", {{"d", 3.5}}, "u"}, "lab-val-ok\">3.5", "Source-lab reference"},
      {{3.5, std::nullopt, "K", {{"d", 1}}, "u"}, "lab-val-ok\">1", "reference range not encoded"},
      {{3.5, 5.5, "K", {}, "u"}, "lab-val lab-val-na\">—</span>", "reference range not encoded"},
      {{std::nullopt, std::nullopt, "K", {{"d", 7}}, "<u>"}, ">7<em>&lt;u&gt;</em>", "not encoded"},
      {{std::nullopt, std::nullopt, "K", {{"d", 1e21}}, ""}, ">1000000000000000000000<em>", ""},
      {{3.5, 5.5, "K", {{"d", 4}}, "<u>"}, "lab-val-ok\">4", "3.5–5.5 &lt;u&gt;</div>"},
  };
  for (const auto& c : cases) {
    std::string html;
    render_lab_cards(std::span(&c.card, 1), kOff, html);
    EXPECT_TRUE(has(html, c.pill)) << html;
    EXPECT_TRUE(has(html, c.ref)) << html;
  }
  std::string empty;
  render_lab_cards(std::span(&cases[3].card, 1), kOff, empty);
  EXPECT_TRUE(has(empty, "0 dated result(s).")) << empty;
}

TEST(IntakeLists, AllergiesMedicationsCoverageEvidence) {
  const std::vector<AllergyItem> allergies = {
      {"Penicillin", "hives", "HIGH"}, {"Latex", "", "unable-to-assess"}, {"Dust", "", ""}};
  std::string a;
  render_allergy_items(allergies, kOff, a);
  EXPECT_EQ(a,
            "<li><span class=\"aname\">Penicillin</span><span class=\"atag crit-high\">HIGH "
            "criticality</span><span class=\"atag areact\">hives</span></li><li><span "
            "class=\"aname\">Latex</span><span class=\"atag crit-med\">unable-to-assess "
            "criticality</span></li><li><span class=\"aname\">Dust</span></li>");

  const std::vector<MedicationRow> meds = {
      {"Metformin", "500 mg", "Active", "not a day", std::nullopt},
      {"Lisinopril", "10 mg", "active", "2024-03-05", "You marked it stopped"}};
  std::string full;
  render_full_medication_rows(meds, kOff, full);
  EXPECT_EQ(full,
            "<tr class=\"ms-hist\"><td class=\"mname\">Metformin</td><td>500 mg</td><td "
            "class=\"mstat\"><span class=\"mspill ms-hist\">Active</span></td><td "
            "class=\"pdate\">not a day</td></tr><tr class=\"ms-active\"><td "
            "class=\"mname\">Lisinopril</td><td>10 mg</td><td class=\"mstat\"><span class=\"mspill "
            "ms-active\">active</span> <span class=\"pdate\">You marked it stopped</span></td><td "
            "class=\"pdate\">Mar 5, 2024</td></tr>");
  std::string table;
  render_medication_table_rows(meds, kOff, table);
  EXPECT_EQ(table,
            "<tr><td class=\"mname\">Metformin</td><td class=\"msig\">500 mg</td></tr><tr><td "
            "class=\"mname\">Lisinopril</td><td class=\"msig\">10 mg <span class=\"pdate\">You "
            "marked it stopped</span></td></tr>");

  const std::vector<CountRow> counts = {{"Lab & vitals", 3}};
  std::string cov;
  render_count_rows(counts, cov);
  EXPECT_EQ(cov, "<tr><td>Lab &amp; vitals</td><td class=\"pdate\">3</td></tr>");

  std::vector<EvidenceEntry> ev;
  for (int i = 0; i < 15; ++i)
    ev.push_back({"2024-01-0" + std::to_string(i % 9 + 1), "e" + std::to_string(i)});
  std::string items;
  render_evidence_items(ev, 12, kOff, items);
  std::size_t n = 0;
  for (std::size_t p = 0; (p = items.find("<li>", p)) != std::string::npos; ++p) ++n;
  EXPECT_EQ(n, 12u);
  EXPECT_TRUE(items.starts_with(
      "<li><span class=\"ev-d\">Jan 1, 2024</span><span class=\"ev-l\">e0</span></li>"));
  EXPECT_FALSE(has(items, ">e12<"));
  std::string none;
  render_event_items(ev, 0, kOff, none);
  EXPECT_EQ(none, "");
}

TEST(IntakeLists, ProblemItems) {
  const std::vector<ProblemRow> rows = {{"Asthma ,  mild", "2021-11-02", std::nullopt},
                                        {"Gout", "", "You marked it resolved"}};
  std::string out;
  render_problem_items(rows, kOff, out);
  EXPECT_EQ(out,
            "<li><span class=\"op-n\">Asthma, mild</span><span class=\"op-d\">Nov 2, "
            "2021</span></li><li><span class=\"op-n\">Gout</span><span class=\"op-d\"></span> "
            "<span class=\"op-d\">You marked it resolved</span></li>");
}

TEST(EmergencyPills, AllergyMedicationCondition) {
  const auto allergy = claim(R"({"statement":{"text":"Penicillin  —  hives"},
      "extensions":{"criticality":" <high> ","reaction":"hives"}})");
  const auto blank = claim(R"({"extensions":{"criticality":"   ","reaction":5}})");
  const DecryptedNode* allergies[] = {&allergy, &blank};
  std::string a;
  render_allergy_pills(allergies, kOff, a);
  EXPECT_EQ(
      a,
      "<div class=\"mspill\"><span class=\"mname\">Penicillin, hives</span> <span class=\"chip "
      "chip-refuted\"> &lt;high&gt; </span> <span class=\"msig\">hives</span></div><div "
      "class=\"mspill\"><span class=\"mname\"></span></div>");

  const auto by_dosage = claim(R"({"statement":{"text":"Metformin"},
      "extensions":{"sig":null,"dosage":"500 mg twice daily"}})");
  const auto number_sig =
      claim(R"({"statement":{"text":"A"},"extensions":{"sig":5,"dosage":"10 mg"}})");
  const auto blank_sig =
      claim(R"({"statement":{"text":"B"},"extensions":{"sig":"  ","dosage":"10 mg"}})");
  const DecryptedNode* meds[] = {&by_dosage, &number_sig, &blank_sig};
  std::string m;
  render_medication_pills(meds, kOff, m);
  EXPECT_EQ(m,
            "<div class=\"mspill\"><span class=\"mname\">Metformin</span> <span class=\"msig\">500 "
            "mg twice daily</span></div><div class=\"mspill\"><span class=\"mname\">A</span> <span "
            "class=\"msig\">10 mg</span></div><div class=\"mspill\"><span "
            "class=\"mname\">B</span></div>");

  const auto cond = claim(R"({"statement":{"text":"TYPE 2 DIABETES"}})");
  const DecryptedNode* conds[] = {&cond};
  std::string c;
  render_statement_pills(conds, kOff, c);
  EXPECT_EQ(c, "<div class=\"mspill\"><span class=\"mname\">TYPE 2 DIABETES</span></div>");
}

TEST(Escaping, FreeTextsComeOutInert) {
  const std::string evil = "<script>alert(1)</script>\"onload=x '";
  const std::string inert = "&lt;script&gt;alert(1)&lt;/script&gt;&quot;onload=x &#x27;";
  std::string out;
  LabCard card{1, 2, evil, {{"2024-01-01", 1.5}}, evil};
  render_lab_cards(std::span(&card, 1), kOff, out);
  const std::vector<AllergyItem> allergies = {{evil, evil, evil}};
  render_allergy_items(allergies, kOff, out);
  const std::vector<MedicationRow> meds = {{evil, evil, evil, evil, evil}};
  render_full_medication_rows(meds, kOff, out);
  render_medication_table_rows(meds, kOff, out);
  const std::vector<ProblemRow> problems = {{evil, evil, evil}};
  render_problem_items(problems, kOff, out);
  const std::vector<EvidenceEntry> ev = {{evil, evil}};
  render_evidence_items(ev, 5, kOff, out);
  const std::vector<CountRow> counts = {{evil, 1}};
  render_domain_coverage_rows(counts, out);
  Json payload = {{"statement", {{"text", evil}}},
                  {"extensions", {{"criticality", evil}, {"reaction", evil}, {"sig", evil}}}};
  DecryptedNode node;
  node.payload = payload;
  const DecryptedNode* nodes[] = {&node};
  render_allergy_pills(nodes, kOff, out);
  render_medication_pills(nodes, kOff, out);
  render_condition_pills(nodes, kOff, out);
  const std::vector<SignalNote> notes = {{evil, evil, 0.5}};
  render_signal_notes(notes, kOff, out);
  const std::vector<std::string> texts = {evil};
  render_escaped_items(texts, out);
  render_wording_set_items({evil}, kOff, out);
  EXPECT_FALSE(has(out, "<script")) << out;
  EXPECT_FALSE(has(out, "\"onload")) << out;
  EXPECT_FALSE(has(out, "'")) << out;
  EXPECT_TRUE(has(out, "&lt;script&gt;"));
}

TEST(Scrubbing, DeidentifiedRowsLoseNamesPhonesAddresses) {
  const qm_policy::Redactor on({"Jane Doe"}, true);
  const std::vector<ProblemRow> rows = {
      {"Jane fell at 12 Oak Street, call 555-123-4567", "", "Jane Doe said so"}};
  std::string out;
  render_problem_items(rows, on, out);
  EXPECT_FALSE(has(out, "Jane")) << out;
  EXPECT_FALSE(has(out, "555-123-4567")) << out;
  EXPECT_FALSE(has(out, "Oak Street")) << out;
  EXPECT_TRUE(has(out, "[name]")) << out;
}

// Every writer that takes a redactor scrubs each text it takes from the
// record, units, criticalities and days that are no date included.
TEST(Scrubbing, EveryWriterScrubsItsRecordTexts) {
  const qm_policy::Redactor on({"Jane Doe"}, true);
  const std::string named = "Jane Doe";
  std::string out;
  LabCard card{1, 2, named, {{"2024-01-01", 1.5}}, named};
  render_lab_cards(std::span(&card, 1), on, out);
  const std::vector<AllergyItem> allergies = {{named, named, named}};
  render_allergy_items(allergies, on, out);
  // The status is the writer's own word ("active" or "historical").
  const std::vector<MedicationRow> meds = {{named, named, "historical", named, named}};
  render_full_medication_rows(meds, on, out);
  render_medication_table_rows(meds, on, out);
  const std::vector<ProblemRow> problems = {{named, named, named}};
  render_problem_items(problems, on, out);
  const std::vector<EvidenceEntry> ev = {{named, named}};
  render_evidence_items(ev, 5, on, out);
  DecryptedNode node;
  node.payload = {{"statement", {{"text", named}}},
                  {"extensions", {{"criticality", named}, {"reaction", named}, {"sig", named}}}};
  const DecryptedNode* nodes[] = {&node};
  render_allergy_pills(nodes, on, out);
  render_medication_pills(nodes, on, out);
  render_condition_pills(nodes, on, out);
  EXPECT_FALSE(has(out, "Jane") || has(out, "Doe")) << out;
  EXPECT_TRUE(has(out, "[name]"));
}

TEST(SummaryFragments, CountsItemsNotesCoverage) {
  auto pairs = kind_counts({{0, 12}, {2, 1}, {7, 3}, {5, 0}, {8, 1}, {200, 2}});
  EXPECT_EQ(count_phrases(pairs),
            (std::vector<std::string>{"12 conditions", "1 allergy", "0 procedures", "3 visits",
                                      "1 other entry", "2 other entries"}));
  std::string items;
  render_escaped_items(std::vector<std::string>{"a & b"}, items);
  render_html_items(std::vector<std::string>{"<strong>x</strong>"}, items);
  render_wording_set_items({"asthma", "Asthma"}, kOff, items);
  EXPECT_EQ(items, "<li>a &amp; b</li><li><strong>x</strong></li><li>Asthma</li><li>asthma</li>");

  const std::vector<SignalNote> notes = {{"Sleep", "shorter — Less deep sleep", 0.125},
                                         {"a", "b", 0.82},
                                         {"a", "b", 0.004},
                                         {"a", "b", 1.5},
                                         {"a", "b", 0.875},
                                         {"a", "b", 0.874}};
  std::string g = render_gap_rows(notes, kOff);
  EXPECT_TRUE(
      g.starts_with("<div class=\"gaps\"><strong>Sleep</strong> — shorter. Less deep sleep "
                    "<span class=\"chip chip-working\">13% confidence</span></div>"))
      << g;
  for (const char* pct : {">82%", ">0%", ">150%", ">88%", ">87%"}) EXPECT_TRUE(has(g, pct)) << pct;
  const qm_policy::Redactor on({"Jane Doe"}, true);
  EXPECT_TRUE(
      has(render_gap_rows(std::vector<SignalNote>{{"Jane slept", "ok", 1}}, on), "[name] slept"));

  VitalSeriesMap map;
  map["steps"].daily = {{"2024-01-07", 1}, {"2024-01-07", 2}};
  map["steps"].readings = {{"2024-01-07T10:00:00Z", 5, ""}};
  map["heart_rate_recovery_2"].readings = {};
  map["body_temperature_trend"].daily = {{"2024-01-01", 1}};
  map["body_temperature_trend"].readings = {{"2024-03-05T00:00Z", 1, ""}};
  const std::vector<std::string> keys = {"body_temperature_trend", "heart_rate_recovery_2",
                                         "missing_kind", "steps"};
  EXPECT_EQ(render_signal_rows(keys, map, kOff),
            "<tr><td>body temperature trend</td><td>1</td><td>Jan 1, 2024 – Mar 5, "
            "2024</td></tr><tr><td>heart rate recovery 2</td><td>0</td><td>—</td></tr><tr><td>"
            "Steps</td><td>2</td><td>Jan 7, 2024</td></tr>");
  // A device names its metrics and days itself: a name there is scrubbed too.
  VitalSeriesMap named;
  named["heart_Jane_rate"].readings = {{"Doe", 5, ""}};
  EXPECT_EQ(render_signal_rows(std::vector<std::string>{"heart_Jane_rate"}, named, on),
            "<tr><td>heart [name] rate</td><td>1</td><td>[name]</td></tr>");
}

TEST(Pages, ArticlesWrapBodies) {
  std::string out;
  render_article_pages(std::vector<std::string>{"<p>a</p>", "<p>b</p>"}, "<div>f</div>", out);
  EXPECT_EQ(out,
            "<article class=\"page\"><p>a</p><div>f</div></article><article "
            "class=\"page\"><p>b</p><div>f</div></article>");
}

}  // namespace
}  // namespace qm_vault
