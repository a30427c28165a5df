// Tests of the health-domain vocabulary loader, the shared instance and the
// body-place phrase normalisation.
#include "qm_domain/vocabulary.h"

#include <gtest/gtest.h>
#include <qm_base/result.h>

#include <algorithm>
#include <nlohmann/json.hpp>
#include <set>
#include <thread>

namespace qm_domain {
namespace {

using nlohmann::json;

std::vector<std::string_view> embedded_crosswalks() {
  return {embedded_crosswalk_document(kIcd10CmCrosswalkId),
          embedded_crosswalk_document(kSnomedCtCrosswalkId),
          embedded_crosswalk_document(kLoincCrosswalkId),
          embedded_crosswalk_document(kRxNormCrosswalkId)};
}

TEST(SharedVocabulary, DomainsInOrderWithTheirEntries) {
  const Vocabulary& v = vocab();
  ASSERT_EQ(v.domains.size(), kHealthDomainCount);
  for (std::size_t i = 0; i < v.domains.size(); ++i) {
    EXPECT_EQ(v.domains[i].id, all_health_domains()[i]);
    EXPECT_EQ(v.domain_info(all_health_domains()[i]).order, i);
  }
  for (HealthDomain outer : {HealthDomain::Context, HealthDomain::Unplaced}) {
    EXPECT_EQ(info(outer).short_label, std::nullopt);
    EXPECT_EQ(info(outer).band, "outer");
  }
  EXPECT_EQ(info(HealthDomain::Mind).label, "Mind and mood");
  EXPECT_EQ(info(HealthDomain::Mind).short_label, "Mind");
  EXPECT_TRUE(info(HealthDomain::Movement).default_places.empty());
  EXPECT_EQ(info(HealthDomain::Urinary).default_places,
            (std::vector{BodyPlace::Abdomen, BodyPlace::Pelvis}));
  EXPECT_TRUE(info(HealthDomain::Skin).definition.starts_with("The skin, hair and nails"));
}

TEST(SharedVocabulary, PlacesAndTheirTerms) {
  const Vocabulary& v = vocab();
  ASSERT_EQ(v.places.size(), kBodyPlaceCount);
  for (std::size_t i = 0; i < v.places.size(); ++i) {
    EXPECT_EQ(v.places[i].id, all_body_places()[i]);
    EXPECT_EQ(v.places[i].order, i);
  }
  EXPECT_EQ(info(BodyPlace::Eyes).parent, BodyPlace::Head);
  EXPECT_EQ(info(BodyPlace::Eyes).kind, "place");
  EXPECT_EQ(info(BodyPlace::Eyes).domains, std::vector{HealthDomain::Senses});
  EXPECT_EQ(info(BodyPlace::Head).parent, std::nullopt);
  EXPECT_EQ(info(BodyPlace::Energy).kind, "layer");
  EXPECT_EQ(info(BodyPlace::Energy).domains, std::vector{HealthDomain::Metabolic});
  EXPECT_EQ(info(BodyPlace::Energy).terms, std::vector<std::string>{"thyroid"});
  EXPECT_TRUE(info(BodyPlace::Sleep).terms.empty());
  EXPECT_EQ(v.ignored_words.size(), 28u);

  // 143 terms as written plus three derived phrases.
  EXPECT_EQ(v.place_terms.size(), 146u);
  EXPECT_EQ(v.place_terms.at("back head"), BodyPlace::Head);
  EXPECT_EQ(v.place_terms.at("back neck"), BodyPlace::Neck);
  EXPECT_EQ(v.place_terms.at("back knee"), BodyPlace::Knees);
  // Terms that others normalise to keep their own place.
  EXPECT_EQ(v.place_terms.at("back"), BodyPlace::Spine);
  EXPECT_EQ(v.place_terms.at("abdomen"), BodyPlace::Abdomen);
}

TEST(SharedVocabulary, SignalAndMomentKindRules) {
  const Vocabulary& v = vocab();
  ASSERT_EQ(v.signal_kinds.size(), 52u);
  EXPECT_EQ(v.signal_kinds.at("daily_summary").kind, SignalKindRule::Kind::RolledUpKind);
  EXPECT_EQ(v.signal_kinds.at("other").kind, SignalKindRule::Kind::ExtensionsMetric);
  std::size_t fixed = 0;
  for (const auto& [kind, rule] : v.signal_kinds) {
    if (rule.kind != SignalKindRule::Kind::Fixed) continue;
    ++fixed;
    EXPECT_TRUE(rule.placement.places.empty()) << kind;
  }
  EXPECT_EQ(fixed, 50u);
  EXPECT_EQ(v.signal_kinds.at("vo2_max").placement.secondary,
            (std::vector{HealthDomain::Breathing, HealthDomain::Movement}));
  EXPECT_EQ(v.signal_kind_aliases.size(), 15u);
  EXPECT_EQ(v.signal_kind_aliases.at("hrv"), "heart_rate_variability");

  ASSERT_EQ(v.moment_kinds.size(), 21u);
  const MomentRule& exposure = v.moment_kinds.at("environmental_exposure");
  EXPECT_EQ(exposure.kind, MomentRule::Kind::FixedPlusBodyLocation);
  EXPECT_EQ(exposure.placement->primary, HealthDomain::Context);
  const MomentRule& symptom = v.moment_kinds.at("symptom_episode");
  EXPECT_EQ(symptom.kind, MomentRule::Kind::BodyLocation);
  EXPECT_EQ(symptom.placement, std::nullopt);
  const MomentRule& injury = v.moment_kinds.at("injury");
  EXPECT_EQ(injury.kind, MomentRule::Kind::BodyLocation);
  EXPECT_EQ(injury.placement->primary, HealthDomain::Movement);
  EXPECT_EQ(v.moment_kinds.at("context_event").kind, MomentRule::Kind::RelatedSignals);
  EXPECT_EQ(v.moment_kinds.at("goal_update").kind, MomentRule::Kind::ReferencedClaims);
}

TEST(SharedVocabulary, SymptomAndLabTermsAreExactKeys) {
  const Vocabulary& v = vocab();
  EXPECT_EQ(v.lab_term_keys().size(), 433u);
  EXPECT_EQ(v.symptom_terms().size(), 59u);
  EXPECT_TRUE(v.symptom_terms().contains("sore throat"));
  for (std::string_view near : {"Sore throat", "sore  throat", "sore throat "}) {
    EXPECT_FALSE(v.symptom_terms().contains(near)) << near;
  }
  const FixedPlacement& hives = v.symptom_terms().at("hives");
  EXPECT_EQ(hives.primary, HealthDomain::Skin);
  EXPECT_EQ(hives.secondary, std::vector{HealthDomain::Immune});
  EXPECT_EQ(hives.places, std::vector{BodyPlace::Skin});
  EXPECT_TRUE(v.symptom_terms().at("numbness").places.empty());
  const FixedPlacement& ldl = v.lab_analyte_terms.at("ldl");
  EXPECT_EQ(ldl.primary, HealthDomain::Metabolic);
  EXPECT_EQ(ldl.secondary, std::vector{HealthDomain::Cardio});
  EXPECT_EQ(ldl.places, std::vector{BodyPlace::Energy});
}

TEST(SharedVocabulary, LabTablesAndCrosswalkOrder) {
  const Vocabulary& v = vocab();
  EXPECT_EQ(v.urine_words, (std::vector<std::string>{"urine", "urinalysis", "ua", "ur"}));
  ASSERT_EQ(v.lab_qualifier_phrases.size(), 119u);
  using Words = std::vector<std::string>;
  const std::vector<Words> head = {{"ml", "min", "1", "73"},
                                   {"ml", "min", "1", "73m2"},
                                   {"10", "3", "ul"},
                                   {"25", "hydroxy", "total"},
                                   {"ckd", "epi", "2021"},
                                   {"d", "25", "hydroxy"},
                                   {"lc", "ms", "ms"},
                                   {"non", "afr", "amer"},
                                   {"non", "african", "american"},
                                   {"24", "hour"},
                                   {"24", "hr"}};
  EXPECT_TRUE(std::equal(head.begin(), head.end(), v.lab_qualifier_phrases.begin()));
  const std::vector<Words> tail = {{"westergren"}, {"with"}, {"without"}, {"wo"}};
  EXPECT_TRUE(std::equal(tail.begin(), tail.end(), v.lab_qualifier_phrases.end() - 4));

  ASSERT_EQ(v.crosswalks.size(), 4u);
  EXPECT_EQ(v.crosswalks[0].crosswalk_id, kIcd10CmCrosswalkId);
  EXPECT_EQ(v.crosswalks[1].crosswalk_id, kSnomedCtCrosswalkId);
  EXPECT_EQ(v.crosswalks[2].crosswalk_id, kLoincCrosswalkId);
  EXPECT_EQ(v.crosswalks[3].crosswalk_id, kRxNormCrosswalkId);
}

TEST(SharedVocabulary, ConcurrentFirstCallersShareOneInstance) {
  std::vector<const Vocabulary*> seen(8);
  std::vector<std::thread> threads;
  threads.reserve(seen.size());
  for (auto& slot : seen) threads.emplace_back([&slot] { slot = &vocab(); });
  for (auto& t : threads) t.join();
  for (const Vocabulary* v : seen) EXPECT_EQ(v, &vocab());
}

TEST(VocabularyLoader, WithoutLabQualifiersOnlyTheLabTablesDiffer) {
  const Vocabulary v = Vocabulary::from_json(
      embedded_vocabulary_document(), embedded_body_place_document(), embedded_crosswalks(), false);
  EXPECT_TRUE(v.lab_qualifier_phrases.empty());
  EXPECT_TRUE(v.urine_words.empty());
  EXPECT_EQ(v.place_terms, vocab().place_terms);
  EXPECT_EQ(v.lab_analyte_terms.size(), vocab().lab_analyte_terms.size());
  EXPECT_EQ(v.signal_kinds.size(), vocab().signal_kinds.size());
  EXPECT_EQ(v.crosswalks.size(), 4u);
}

// A small valid pair of documents that each failure case breaks in one place.
struct Documents {
  json vocabulary = {{"domains", json::array({{{"id", "mind"}, {"label", "Mind"}}})},
                     {"signal_kinds", json::object()},
                     {"signal_kind_aliases", json::object()},
                     {"moment_kinds", json::object()},
                     {"symptom_terms", json::object()},
                     {"lab_analyte_terms", json::object()}};
  json places = {{"ignored_words", json::array({"left"})},
                 {"places", json::array({{{"id", "head"}, {"terms", {"head"}}}})}};

  Vocabulary load() const {
    return Vocabulary::from_json(vocabulary.dump(), places.dump(), {}, true);
  }
};

std::string load_error(const Documents& docs) {
  try {
    docs.load();
  } catch (const qm_base::ProgrammingError& error) {
    return error.what();
  }
  return "(loaded)";
}

TEST(VocabularyLoader, BrokenDocumentsStopWithTheirMessage) {
  struct Case {
    const char* name;
    void (*breaks)(Documents&);
    std::string expected;
  };
  const Case cases[] = {
      {"domains missing", [](Documents& d) { d.vocabulary.erase("domains"); }, "domains"},
      {"domains not array", [](Documents& d) { d.vocabulary["domains"] = json::object(); },
       "domains"},
      {"signal_kinds", [](Documents& d) { d.vocabulary["signal_kinds"] = json::array(); },
       "signal_kinds"},
      {"aliases", [](Documents& d) { d.vocabulary.erase("signal_kind_aliases"); }, "aliases"},
      {"moment_kinds", [](Documents& d) { d.vocabulary["moment_kinds"] = 3; }, "moment_kinds"},
      {"symptom_terms", [](Documents& d) { d.vocabulary.erase("symptom_terms"); }, "symptom_terms"},
      {"lab_analyte_terms", [](Documents& d) { d.vocabulary["lab_analyte_terms"] = "x"; },
       "lab_analyte_terms"},
      {"domain id missing", [](Documents& d) { d.vocabulary["domains"][0].erase("id"); }, "id"},
      {"unknown domain", [](Documents& d) { d.vocabulary["domains"][0]["id"] = "Mind"; },
       "vocabulary names unknown domain \"Mind\""},
      {"unknown default place",
       [](Documents& d) {
         d.vocabulary["domains"][0]["default_places"] = {"head", "tail"};
       },
       "vocabulary names unknown place \"tail\""},
      {"signal kind without primary",
       [](Documents& d) {
         d.vocabulary["signal_kinds"]["x"] = {{"rule", "fixed"}};
       },
       "primary"},
      {"moment rule missing",
       [](Documents& d) {
         d.vocabulary["moment_kinds"]["x"] = {{"primary", "mind"}};
       },
       "rule"},
      {"moment rule unknown",
       [](Documents& d) {
         d.vocabulary["moment_kinds"]["x"] = {{"rule", "Fixed"}, {"primary", "mind"}};
       },
       "unknown moment rule Fixed"},
      {"moment fallback not an object",
       [](Documents& d) {
         d.vocabulary["moment_kinds"]["x"] = {{"rule", "body_location"}, {"fallback", 1}};
       },
       "primary"},
      {"symptom secondary unknown",
       [](Documents& d) {
         d.vocabulary["symptom_terms"]["x"] = {{"primary", "mind"}, {"secondary", {"heart"}}};
       },
       "vocabulary names unknown domain \"heart\""},
      {"vocabulary text", [](Documents& d) { d.vocabulary = "not a document"; }, "domains"},
      {"place id unknown", [](Documents& d) { d.places["places"][0]["id"] = "tail"; },
       "vocabulary names unknown place \"tail\""},
      {"place parent unknown", [](Documents& d) { d.places["places"][0]["parent"] = "tail"; },
       "vocabulary names unknown place \"tail\""},
      {"place domain unknown",
       [](Documents& d) {
         d.places["places"][0]["domains"] = {"cardio", "energy"};
       },
       "vocabulary names unknown domain \"energy\""},
      {"place id missing", [](Documents& d) { d.places["places"][0].erase("id"); }, "id"},
  };
  for (const Case& c : cases) {
    Documents docs;
    c.breaks(docs);
    EXPECT_EQ(load_error(docs), c.expected) << c.name;
  }
}

TEST(VocabularyLoader, UnreadableDocumentsNameTheDocument) {
  Documents docs;
  EXPECT_EQ(load_error(docs), "(loaded)");
  auto starts = [](const std::string& text, std::string_view prefix) {
    return text.starts_with(prefix);
  };
  try {
    Vocabulary::from_json("{\"domains\": [] } x", docs.places.dump(), {}, false);
    ADD_FAILURE() << "trailing text loaded";
  } catch (const qm_base::ProgrammingError& e) {
    EXPECT_TRUE(starts(e.what(), "HealthDomain vocabulary parses: ")) << e.what();
  }
  const std::string broken_places[] = {
      R"({"ignored_words": []})",
      R"({"places": []})",
      R"({"ignored_words": [1], "places": []})",
      R"({"ignored_words": [], "places": {}})",
      R"({"ignored_words": [], "places": [], "places": []})",
      R"([])",
  };
  // Members other than the two are skipped, repeated or not.
  const Vocabulary repeated_unknown = Vocabulary::from_json(
      docs.vocabulary.dump(),
      R"({"$schema": "a", "ignored_words": ["left"], "places": [], "$schema": "b"})", {}, false);
  EXPECT_EQ(repeated_unknown.ignored_words, std::vector<std::string>{"left"});
  for (const std::string& text : broken_places) {
    try {
      Vocabulary::from_json(docs.vocabulary.dump(), text, {}, false);
      ADD_FAILURE() << "loaded " << text;
    } catch (const qm_base::ProgrammingError& e) {
      EXPECT_TRUE(starts(e.what(), "BodyPlace vocabulary parses: ")) << e.what();
    }
  }
}

TEST(VocabularyLoader, LenientOptionalMembers) {
  Documents docs;
  docs.vocabulary["domains"][0]["order"] = -3;
  docs.vocabulary["domains"][0]["short_label"] = 5;
  docs.vocabulary["domains"][0]["default_places"] = {1, "head", nullptr};
  docs.vocabulary["moment_kinds"]["a"] = {
      {"rule", "fixed"}, {"primary", "sleep"}, {"fallback", {{"primary", "mind"}}}};
  docs.vocabulary["moment_kinds"]["b"] = {{"rule", "related_signals"}, {"fallback", nullptr}};
  docs.vocabulary["signal_kind_aliases"]["x"] = 7;
  docs.places["places"][0]["parent"] = 4;
  docs.places["places"][0]["order"] = 2.5;
  docs.places["places"][0]["terms"] = {"head", 3, "left head"};
  const Vocabulary v = docs.load();
  EXPECT_EQ(v.domains[0].order, 0u);
  EXPECT_EQ(v.domains[0].short_label, std::nullopt);
  EXPECT_EQ(v.domains[0].default_places, std::vector{BodyPlace::Head});
  EXPECT_EQ(v.moment_kinds.at("a").kind, MomentRule::Kind::Fixed);
  EXPECT_EQ(v.moment_kinds.at("a").placement->primary, HealthDomain::Sleep);
  EXPECT_EQ(v.moment_kinds.at("b").placement, std::nullopt);
  EXPECT_EQ(v.signal_kind_aliases.at("x"), "");
  EXPECT_EQ(v.places[0].parent, std::nullopt);
  EXPECT_EQ(v.places[0].order, 0u);
  EXPECT_EQ(v.places[0].terms, (std::vector<std::string>{"head", "left head"}));
  EXPECT_EQ(v.place_terms.size(), 2u);  // "left head" normalises to an existing term
  EXPECT_THROW(v.domain_info(HealthDomain::Sleep), qm_base::ProgrammingError);
  EXPECT_THROW(v.place_info(BodyPlace::Feet), qm_base::ProgrammingError);
}

TEST(PlacePhrase, DropsIgnoredWordsOnly) {
  const std::vector<std::string>& ignored = vocab().ignored_words;
  struct Case {
    std::string_view phrase;
    std::string_view expected;
  };
  const Case cases[] = {
      {"back of the knee", "back knee"},
      {"left knee", "knee"},
      {"knee  cap", "knee  cap"},
      {"left right", ""},
      {" knee", " knee"},
      {"Left knee", "Left knee"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(normalize_place_phrase(c.phrase, ignored), c.expected);
}

}  // namespace
}  // namespace qm_domain
