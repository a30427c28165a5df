#include "qm_episodes/vocabulary.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "qm_base/testing.h"

namespace qm_episodes {
namespace {

std::string id_of(const ConditionCourse* c) { return c ? c->id : "(none)"; }

TEST(Vocabulary, BuiltIn) {
  const Vocabulary& v = vocab();
  EXPECT_EQ(v.version(), "1.0.0");
  ASSERT_EQ(v.conditions().size(), 7u);
  EXPECT_EQ(v.sources().size(), 6u);
  ASSERT_EQ(v.crosswalks().size(), 2u);
  EXPECT_EQ(v.crosswalks()[0].entries.size(), 21u);
  EXPECT_TRUE(v.crosswalks()[0].icd_prefix);
  EXPECT_EQ(v.crosswalks()[1].entries.size(), 5u);
  EXPECT_FALSE(v.crosswalks()[1].icd_prefix);

  const ConditionCourse* gout = v.condition("gout");
  ASSERT_NE(gout, nullptr);
  EXPECT_EQ(gout->label, "Gout");
  EXPECT_EQ(gout->domain, "movement");
  EXPECT_EQ(gout->course, Course::Relapsing);
  EXPECT_EQ(gout->flare_window_days, 14u);
  EXPECT_EQ(gout->sources, std::vector<std::string>{"goutcriteria_2015"});
  EXPECT_EQ(v.condition("asthma")->flare_window_days, std::nullopt);
  EXPECT_EQ(v.condition("common_cold")->course, Course::OneOff);
  EXPECT_EQ(v.condition("chronic_migraine")->course, Course::Ongoing);
  EXPECT_EQ(v.condition("Migraine"), nullptr);

  const VocabularySource* ichd = v.source("ichd3_2018");
  ASSERT_NE(ichd, nullptr);
  EXPECT_EQ(ichd->pmid, "29368949");
  EXPECT_TRUE(ichd->citation.starts_with("Headache Classification Committee"));
  EXPECT_EQ(v.source("who_diarrhoea")->pmid, std::nullopt);
  EXPECT_EQ(v.source("eczemaflares_2014")->url, std::nullopt);
  EXPECT_EQ(v.source("nope"), nullptr);
  EXPECT_EQ(&vocab(), &v);
}

TEST(Vocabulary, ForCoding) {
  struct Case {
    std::string system;
    std::string code;
    std::string want;
  };
  const Case cases[] = {
      {"ICD-10-CM", "G43.009", "migraine"},
      {"  icd10cm ", "g43009", "migraine"},
      {"http://hl7.org/fhir/sid/icd-10-cm", "G43.011", "(none)"},
      {"http://hl7.org/fhir/sid/icd-10-cm", "G43.709", "chronic_migraine"},
      {"ICD10CM", "M1A.0710", "gout"},
      {"ICD10CM", "A05.1", "(none)"},
      {"ICD10CM", "A05.4", "acute_infectious_diarrhoea"},
      {"ICD10CM", " J45.909 ", "asthma"},
      {"SNOMED", "37796009", "migraine"},
      {"SCT", "  37796009 ", "migraine"},
      {"http://snomed.info/sct", "82272006", "common_cold"},
      {"SNOMED", "4473006", "(none)"},
      {"ICD-10-CM", "37796009", "(none)"},
      {"LOINC", "G43.009", "(none)"},
      {"", "", "(none)"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(id_of(vocab().for_coding(c.system, c.code)), c.want) << c.system << " " << c.code;
  }
}

TEST(Vocabulary, ForCodings) {
  const std::vector<Coding> two{{"LOINC", "1234-5"}, {"SNOMED", "90560007"}};
  EXPECT_EQ(id_of(vocab().for_codings(two)), "gout");
  EXPECT_EQ(vocab().for_codings({}), nullptr);
}

TEST(Vocabulary, ForTerm) {
  const std::pair<std::string, std::string> cases[] = {
      {"Migraine attack!", "migraine"},
      {"gout-flare up", "gout"},
      {"chronic migraine", "chronic_migraine"},
      {"migraine", "migraine"},
      {"  Head   COLD ", "common_cold"},
      {"12345", "(none)"},
      {"", "(none)"},
      {"influenza", "(none)"},
  };
  for (const auto& [text, want] : cases) EXPECT_EQ(id_of(vocab().for_term(text)), want) << text;
}

std::string vocabulary_with_window(const std::string& window) {
  return R"({"version": 2, "sources": [], "conditions": [{"id": "x", "label": "X", "domain": "skin",
      "terms": ["x", 3, null], "course": "relapsing", "flare_window_days": )" +
         window + "}]}";
}

TEST(Vocabulary, ParsesWindowsLoosely) {
  const std::pair<std::string, std::optional<std::uint32_t>> cases[] = {
      {"2.5", std::nullopt},
      {"-1", std::nullopt},
      {"\"3\"", std::nullopt},
      {"null", std::nullopt},
      {"0", 0u},
      {"7", 7u},
      {"5000000000", 4294967295u},
  };
  for (const auto& [window, want] : cases) {
    ASSERT_OK_AND_ASSIGN(const Vocabulary v, Vocabulary::parse(vocabulary_with_window(window), {}));
    EXPECT_EQ(v.conditions()[0].flare_window_days, want) << window;
    EXPECT_EQ(v.conditions()[0].terms, std::vector<std::string>{"x"});
    EXPECT_EQ(v.conditions()[0].basis, "");
    EXPECT_EQ(v.version(), "");
    EXPECT_EQ(v.for_coding("icd10cm", "x"), nullptr);
  }
}

TEST(Vocabulary, CrosswalkMatchingRules) {
  const std::string vocabulary = vocabulary_with_window("1");
  const std::string_view exact = R"({"source_system_uris": ["Sys"], "entries": [
      {"prefix": "AB", "condition": "x"}, {"code": "ab1", "condition": "x"}]})";
  const std::string_view no_uris = R"({"match": "icd_prefix", "entries": [
      {"prefix": "A", "condition": "x"}]})";
  const std::string_view dangling = R"({"source_system_uris": ["d"], "match": "icd_prefix",
      "entries": [{"prefix": "Q", "condition": "missing"}, {"prefix": "Q1", "condition": "x"}]})";
  const std::vector<std::string_view> texts{exact, no_uris, dangling};
  ASSERT_OK_AND_ASSIGN(const Vocabulary v, Vocabulary::parse(vocabulary, texts));
  EXPECT_EQ(id_of(v.for_coding("SYS", " ab1 ")), "x");
  EXPECT_EQ(v.for_coding("sys", "AB1"), nullptr);  // exact matching keeps case
  EXPECT_EQ(v.for_coding("sys", "ab"), nullptr);   // prefixes only match by prefix
  EXPECT_EQ(v.for_coding("", "A1"), nullptr);
  // The first matching entry ends the walk, even when its id names nothing.
  EXPECT_EQ(v.for_coding("d", "Q1"), nullptr);
}

TEST(Vocabulary, ErrorTexts) {
  const std::string good_condition =
      R"({"id": "x", "label": "X", "domain": "d", "course": "ongoing"})";
  struct Case {
    std::string vocabulary;
    std::vector<std::string_view> crosswalks;
    EpisodesErrorKind kind;
    std::string text;
  };
  const Case cases[] = {
      {R"({"sources": [], "conditions": {}})", {}, EpisodesErrorKind::Conditions, "conditions"},
      {R"({"sources": [], "conditions": [{"label": "X", "domain": "d", "course": "ongoing"}]})",
       {},
       EpisodesErrorKind::ConditionId,
       "condition id"},
      {R"({"sources": [], "conditions": [{"id": "x", "label": 1, "domain": "d"}]})",
       {},
       EpisodesErrorKind::ConditionLabel,
       "condition label"},
      {R"({"sources": [], "conditions": [{"id": "x", "label": "X", "course": "ongoing"}]})",
       {},
       EpisodesErrorKind::ConditionDomain,
       "condition domain"},
      {R"({"sources": [], "conditions": [{"id": "x", "label": "X", "domain": "d",
          "course": "chronic"}]})",
       {},
       EpisodesErrorKind::ConditionCourse,
       "condition course"},
      {R"({"conditions": [)" + good_condition + "]}", {}, EpisodesErrorKind::Sources, "sources"},
      {R"({"conditions": [], "sources": [{"citation": "c"}]})",
       {},
       EpisodesErrorKind::SourceId,
       "source id"},
      {R"({"conditions": [], "sources": [{"id": "s", "citation": null}]})",
       {},
       EpisodesErrorKind::SourceCitation,
       "source citation"},
      {R"({"conditions": [], "sources": []})",
       {R"({"entries": 1})"},
       EpisodesErrorKind::CrosswalkEntries,
       "crosswalk entries"},
      {R"({"conditions": [], "sources": []})",
       {R"({"entries": [{"code": "1"}]})"},
       EpisodesErrorKind::CrosswalkEntryCondition,
       "crosswalk entry condition"},
  };
  for (const Case& c : cases) {
    EXPECT_ERROR(Vocabulary::parse(c.vocabulary, c.crosswalks), c.kind, c.text) << c.vocabulary;
  }
  const auto not_json = Vocabulary::parse("{", {});
  ASSERT_ERROR_KIND(not_json, EpisodesErrorKind::VocabularyJson);
  EXPECT_TRUE(not_json.error().message().starts_with("condition vocabulary parses: "));
  EXPECT_EQ(not_json.error().code(), "vocabulary_json");
  const std::vector<std::string_view> bad_crosswalk{"[1,"};
  const auto crosswalk = Vocabulary::parse(R"({"conditions": [], "sources": []})", bad_crosswalk);
  ASSERT_ERROR_KIND(crosswalk, EpisodesErrorKind::CrosswalkJson);
  EXPECT_TRUE(crosswalk.error().message().starts_with("condition crosswalk parses: "));
}

}  // namespace
}  // namespace qm_episodes
