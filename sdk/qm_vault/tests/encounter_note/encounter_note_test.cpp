// The encounter note page: sections, fallbacks, escaping, names removed in
// de-identified mode, the banner's mode label, and a strict HTML parse.
#include "qm_vault/encounter_note.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <string>

#include "../printable/html_check.h"
#include "qm_base/testing.h"

namespace qm_vault::encounter_note {
namespace {

using qm_vault_core::VaultErrorKind;

EncounterNoteOptions options(bool deidentify, std::vector<std::string> names = {}) {
  return EncounterNoteOptions{"2024-03-05 10:00 UTC", std::move(names), deidentify};
}

std::string render(std::string_view note, const EncounterNoteOptions& opts) {
  auto page = render_encounter_note_html(note, opts);
  EXPECT_TRUE(page.has_value()) << (page ? "" : page.error().message());
  return page ? *page : std::string();
}

constexpr std::string_view kFullNote = R"({
  "note_body": {
    "encounter_meta": {"encounter_kind": "outpatient"},
    "subjective": {"complaint": "Jane Roe reports <script>alert(1)</script> headaches"},
    "objective": {"weight": 72.5, "appearance": "\"onload=x well", "vitals": {"hr": 72, "bp": "120/80"}},
    "assessment": {"differential": ["tension headache", " "], "narrative": "Likely benign & self-limited"},
    "plan": ["Follow up with Jane in 2 weeks", ""]
  },
  "atoms": {
    "diagnoses": [{"display": "Migraine", "icd10": "G43.909"}, {"icd10": "R51"},
                  {"snomed": "1234", "display": "Tension"}, "", 7],
    "rx_changes": [{"drug": "Sumatriptan", "prior_dose": "25 mg", "new_dose": "50 mg",
                    "action": "increase"},
                   {"drug": "Ibuprofen", "new_dose": "400 mg"},
                   {"prior_dose": "1 mg"}]
  },
  "attestation": {"finalized_at": "2024-03-05T09:30:00Z", "note_checksum": "abc<1>"}
})";

TEST(EncounterNoteTest, FullNoteRendersEverySectionInOrder) {
  const std::string page = render(kFullNote, options(false));
  const auto check = qm_vault::testing::check_html(page);
  EXPECT_TRUE(check.ok()) << (check.errors.empty() ? "script or handler" : check.errors[0]);
  EXPECT_NE(page.find("<div class=\"b-name\">Outpatient encounter</div>"), std::string::npos);
  EXPECT_NE(page.find("<span class=\"sep\">\u00b7</span><span>Mar 5, 2024</span>"),
            std::string::npos);
  // Objective: vitals table first (key order), then the other members in key order.
  EXPECT_NE(
      page.find("<h2 class=\"ph\">Objective</h2><table class=\"note-tbl\"><tbody>"
                "<tr><td class=\"note-k\">bp</td><td>120/80</td></tr>"
                "<tr><td class=\"note-k\">hr</td><td>72</td></tr></tbody></table>"
                "<p class=\"note-p\">appearance: &quot;onload=x well \u00b7 weight: 72.5</p>"),
      std::string::npos);
  EXPECT_NE(page.find("<li>Migraine <span class=\"note-code\">ICD-10 G43.909</span></li>"
                      "<li>R51 <span class=\"note-code\">ICD-10 R51</span></li>"
                      "<li>Tension <span class=\"note-code\">SNOMED 1234</span></li></ul>"),
            std::string::npos);
  EXPECT_NE(page.find("<div class=\"note-sub\">Differential considerations</div><ul "
                      "class=\"note-ul\"><li>tension headache</li></ul><p class=\"note-p\">Likely "
                      "benign &amp; self-limited</p>"),
            std::string::npos);
  EXPECT_NE(page.find("<h2 class=\"ph\">Plan</h2><ul class=\"note-ul\"><li>Follow up with Jane "
                      "in 2 weeks</li></ul><div class=\"note-sub\">Medication changes</div>"),
            std::string::npos);
  EXPECT_NE(page.find("<tr><td class=\"note-k\">Sumatriptan</td><td>25 mg \u2192 50 "
                      "mg</td><td class=\"note-dim\">increase</td></tr><tr><td "
                      "class=\"note-k\">Ibuprofen</td><td>400 mg</td><td "
                      "class=\"note-dim\"></td></tr></tbody>"),
            std::string::npos);
  EXPECT_NE(page.find("<div class=\"note-attest\">Clinician-attested \u00b7 finalized Mar 5, "
                      "2024 \u00b7 note checksum abc&lt;1&gt;</div>"),
            std::string::npos);
  EXPECT_NE(page.find("<span class=\"ff-ts\">generated 2024-03-05 10:00 UTC</span>"),
            std::string::npos);
  // Order of the sections.
  const auto s = page.find(">Subjective<"), o = page.find(">Objective<"),
             a = page.find(">Assessment<"), p = page.find(">Plan<");
  EXPECT_TRUE(s < o && o < a && a < p);
  EXPECT_EQ(page.find("<script"), std::string::npos);
}

TEST(EncounterNoteTest, BannerNamesTheModeTheNoteWasWrittenIn) {
  const std::string identified = render(kFullNote, options(false));
  EXPECT_NE(identified.find("<span class=\"b-status\">Identified encounter note</span>"),
            std::string::npos);
  EXPECT_EQ(identified.find("De-identified"), std::string::npos);
  const std::string deidentified = render(kFullNote, options(true, {"Jane Roe"}));
  EXPECT_NE(deidentified.find("<span class=\"b-status\">De-identified encounter note</span>"),
            std::string::npos);
}

TEST(EncounterNoteTest, DeidentifiedNoteLeavesNoName) {
  const std::string page = render(kFullNote, options(true, {"Jane Roe"}));
  EXPECT_EQ(page.find("Jane"), std::string::npos);
  EXPECT_EQ(page.find("Roe"), std::string::npos);
  EXPECT_NE(page.find("[name] reports"), std::string::npos);
  EXPECT_TRUE(qm_vault::testing::check_html(page).ok());
  // Identified: names stay, text is only tidied and escaped.
  EXPECT_NE(render(kFullNote, options(false, {"Jane Roe"})).find("Jane Roe reports &lt;script&gt;"),
            std::string::npos);
}

TEST(EncounterNoteTest, DeidentifiedNoteScrubsKindDateAndChecksum) {
  constexpr std::string_view kNote = R"({"note_body": {"encounter_meta":
      {"encounter_kind": "visit_with_jane"}},
      "attestation": {"finalized_at": "Roe signed", "note_checksum": "jane-roe-1"}})";
  const std::string page = render(kNote, options(true, {"Jane Roe"}));
  EXPECT_EQ(page.find("Jane"), std::string::npos) << page;
  EXPECT_EQ(page.find("Roe"), std::string::npos) << page;
  EXPECT_EQ(page.find("jane"), std::string::npos) << page;
  EXPECT_EQ(page.find("roe"), std::string::npos) << page;
  EXPECT_NE(page.find("<div class=\"b-name\">Visit with [name] encounter</div>"),
            std::string::npos);
  const std::string identified = render(kNote, options(false, {"Jane Roe"}));
  EXPECT_NE(identified.find("Visit with jane encounter"), std::string::npos);
  EXPECT_NE(identified.find("note checksum jane-roe-1"), std::string::npos);
}

TEST(EncounterNoteTest, EmptyBodyRendersTheNoContentLine) {
  const std::string page = render(R"({"note_body": {}})", options(false));
  EXPECT_NE(page.find("<div class=\"b-name\">Clinical encounter</div>"), std::string::npos);
  EXPECT_NE(page.find("<div class=\"nochart\">This encounter note has no structured content to "
                      "display.</div><div class=\"note-attest\">Clinician-attested</div>"),
            std::string::npos);
  EXPECT_NE(page.find("Encounter Note <span class=\"mast-beta\">Beta</span>"), std::string::npos);
  EXPECT_TRUE(qm_vault::testing::check_html(page).ok());
}

TEST(EncounterNoteTest, KindHeadings) {
  const struct {
    const char* kind;
    const char* heading;
  } cases[] = {{"home_visit", "Home visit"},
               {"telehealth", "Telehealth encounter"},
               {"urgent_care", "Urgent care encounter"},
               {"day_surgery", "Day surgery encounter"},
               {"<b>", "&lt;b&gt; encounter"},
               {"", "Clinical encounter"}};
  for (const auto& c : cases) {
    const std::string note =
        fmt::format(R"({{"note_body": {{"encounter_meta": {{"encounter_kind": "{}"}}}}}})", c.kind);
    EXPECT_NE(
        render(note, options(false)).find(fmt::format("<div class=\"b-name\">{}</div>", c.heading)),
        std::string::npos)
        << c.kind;
  }
}

TEST(EncounterNoteTest, SectionFallbacks) {
  // An empty objective string keeps its heading; an empty subjective string gives none.
  const std::string page =
      render(R"({"note_body": {"subjective": "", "objective": ""}})", options(false));
  EXPECT_NE(page.find("<h2 class=\"ph\">Objective</h2><p class=\"note-p\"></p>"),
            std::string::npos);
  EXPECT_EQ(page.find("Subjective"), std::string::npos);
  // Diagnoses that are all empty fall back to the assessment's own list.
  const std::string fallback = render(
      R"({"note_body": {"assessment": {"diagnoses": ["Asthma", ""]}},
          "atoms": {"diagnoses": ["", {"display": " "}]}})",
      options(false));
  EXPECT_NE(fallback.find("<h2 class=\"ph\">Assessment</h2><div class=\"note-sub\">Diagnoses</div>"
                          "<ul class=\"note-ul\"><li>Asthma</li></ul>"),
            std::string::npos);
  // Atoms inside note_body win over the envelope's own.
  const std::string inner = render(
      R"({"note_body": {"atoms": {"diagnoses": ["Inner"]}}, "atoms": {"diagnoses": ["Outer"]}})",
      options(false));
  EXPECT_NE(inner.find("<li>Inner</li>"), std::string::npos);
  EXPECT_EQ(inner.find("Outer"), std::string::npos);
}

TEST(EncounterNoteTest, BlankStampIsTheCurrentUtcTime) {
  const std::string page = render(R"({"note_body": {}})", EncounterNoteOptions{"  ", {}, false});
  const auto at = page.find("generated ");
  ASSERT_NE(at, std::string::npos);
  const std::string stamp = page.substr(at + 10, 20);
  EXPECT_EQ(stamp.size(), 20u);
  EXPECT_EQ(stamp.substr(16), " UTC");
  EXPECT_EQ(stamp[4], '-');
  EXPECT_EQ(stamp[13], ':');
}

TEST(EncounterNoteTest, RefusedEnvelopes) {
  EXPECT_ERROR(render_encounter_note_html(R"({"atoms": {}})", options(false)),
               VaultErrorKind::InvalidInput,
               "Invalid input: encounter note envelope missing note_body");
  EXPECT_ERROR_KIND(render_encounter_note_html(R"({"note_body": null})", options(false)),
                    VaultErrorKind::InvalidInput);
  EXPECT_ERROR_KIND(render_encounter_note_html("not json", options(false)),
                    VaultErrorKind::Serialization);
  // A repeated key is refused without quoting the key, which can be a name.
  auto repeated = render_encounter_note_html(R"({"Jane Roe": 1, "Jane Roe": 2})", options(false));
  ASSERT_FALSE(repeated.has_value());
  EXPECT_EQ(repeated.error().message().find("Jane"), std::string::npos);
}

TEST(EncounterNoteTest, ValueTexts) {
  EXPECT_EQ(value_text(qm_base::Json(nullptr)), "");
  EXPECT_EQ(value_text(qm_base::Json(true)), "true");
  EXPECT_EQ(value_text(qm_base::Json(7)), "7");
  EXPECT_EQ(value_text(qm_base::Json("x y")), "x y");
  EXPECT_EQ(value_text(qm_base::Json::parse(R"({"b":[1,"a"],"a":null})")),
            R"({"a":null,"b":[1,"a"]})");
}

TEST(EncounterNoteTest, ScrubbedNoteJson) {
  ASSERT_OK_AND_ASSIGN(
      const std::string scrubbed,
      scrub_note_json(R"({"note_body": {"subjective": "Jane Roe feels fine"}, "n": 3})", true,
                      {"Jane Roe"}));
  EXPECT_EQ(scrubbed, R"({"n":3,"note_body":{"subjective":"[name] feels fine"}})");
  ASSERT_OK_AND_ASSIGN(const std::string kept,
                       scrub_note_json(R"({"a": "Jane Roe"})", false, {"Jane Roe"}));
  EXPECT_EQ(kept, R"({"a":"Jane Roe"})");
  EXPECT_ERROR_KIND(scrub_note_json("{", true, {}), VaultErrorKind::Serialization);
}

}  // namespace
}  // namespace qm_vault::encounter_note
