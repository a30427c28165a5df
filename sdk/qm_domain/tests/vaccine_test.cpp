// Tests of vaccine families: the built-in documents, name normalization, the
// carrier, passive-protection, conjugate and weak-word rules, CVX lookup,
// series keys, and the loader's refusal of malformed documents.
#include "qm_domain/vaccine.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "qm_base/result.h"

namespace qm_domain {
namespace {

std::vector<std::string> ids(const std::vector<const VaccineFamily*>& families) {
  std::vector<std::string> out;
  out.reserve(families.size());
  for (const VaccineFamily* family : families) out.push_back(family->id);
  return out;
}

constexpr std::string_view kCvxUri = "http://hl7.org/fhir/sid/cvx";

TEST(VaccineFamiliesBuiltIn, DocumentsLoadAsPrepared) {
  const VaccineFamilies& v = vaccine_families();
  EXPECT_EQ(v.version, "1.0.0");
  EXPECT_EQ(v.mapping_version, "1.0.0");
  ASSERT_EQ(v.families.size(), 23u);
  EXPECT_EQ(v.families.front().id, "tetanus_diphtheria_pertussis");
  EXPECT_EQ(v.families.back().id, "smallpox_mpox");
  EXPECT_EQ(v.cvx_rows.size(), 119u);
  std::size_t combinations = 0;
  for (const CvxRow& row : v.cvx_rows) {
    combinations += row.also.empty() ? 0 : 1;
    EXPECT_NE(v.family(row.family), nullptr) << row.code;
    EXPECT_EQ(row.fit.grade, "clean");
  }
  EXPECT_EQ(combinations, 9u);
  EXPECT_EQ(v.cvx_systems,
            (std::vector<std::string>{std::string(kCvxUri), "urn:oid:2.16.840.1.113883.12.292",
                                      "cvx", "cvx"}));
  const std::vector<std::vector<std::string>> carriers = {{"diphtheria", "crm", "197", "protein"},
                                                          {"tetanus", "toxoid", "conjugate"},
                                                          {"diphtheria", "toxoid", "conjugate"},
                                                          {"diphtheria", "crm197", "protein"},
                                                          {"crm197", "protein"},
                                                          {"crm", "197"},
                                                          {"crm197"}};
  EXPECT_EQ(v.carrier_words, carriers);
  EXPECT_EQ(v.conjugate_positions, (std::vector<std::size_t>{3, 12, 13, 11, 17}));
  ASSERT_EQ(v.weak_index.size(), 3u);
  EXPECT_EQ(v.weak_index[2], (FamilyWords{{"toxoid"}, 0}));
  EXPECT_EQ(&vaccine_families(), &v);
}

TEST(NormalizeVaccineName, LettersAndDigitsLowerCasedInWords) {
  const std::pair<const char*, const char*> cases[] = {
      {"Td (adult), adsorbed", "td adult adsorbed"},
      {"COVID-19 Vaccine", "covid 19 vaccine"},
      {"PCV-13", "pcv 13"},
      {"\xC4\xB0POL", "ipol"},     // İPOL: first character of the lower-case mapping
      {"  \xE2\x80\x83--  ", ""},  // no letter or digit
      {"Ma\xC3\x9F\xE2\x85\xA0", "ma\xC3\x9F\xE2\x85\xB0"},  // ß stays, Ⅰ (letter number) lowers
      {"bad\xFFutf8", "bad utf8"},
  };
  for (const auto& [name, want] : cases) EXPECT_EQ(normalize_vaccine_name(name), want) << name;
}

TEST(FamiliesByName, RulesOfTheDocument) {
  const VaccineFamilies& v = vaccine_families();
  struct Case {
    const char* name;
    std::vector<std::string> want;
  };
  const Case cases[] = {
      {"", {}},
      {"--", {}},
      {"Tetanus immune globulin", {}},
      {"Tetanus and diphtheria toxoids", {"tetanus_diphtheria_pertussis"}},
      {"Pneumococcal conjugate vaccine, diphtheria CRM197 protein", {"pneumococcal"}},
      {"Hib (tetanus toxoid)", {"haemophilus_influenzae_b"}},
      {"Diphtheria CRM197 protein", {}},
      {"DTaP-IPV-Hib-HepB",
       {"tetanus_diphtheria_pertussis", "hepatitis_b", "polio", "haemophilus_influenzae_b"}},
      {"MMRV", {"measles_mumps_rubella", "varicella"}},
      {"Haemophilus influenzae type b", {"haemophilus_influenzae_b"}},
      {"COVID-19", {"covid_19"}},
      {"PCV-13", {}},
      {"PCV13", {"pneumococcal"}},
      {"\xC4\xB0POL", {"polio"}},
      {"Hep B then Hep A", {"hepatitis_a", "hepatitis_b"}},  // document order, not name order
      {"tetanus toxoid conjugate tetanus toxoid conjugate", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(ids(v.families_by_name(c.name)), c.want) << c.name;
  EXPECT_EQ(v.by_name("Fluzone High-Dose")->id, "influenza");
  EXPECT_EQ(v.by_name("saline"), nullptr);
}

TEST(ByCvx, SystemAndCodeNormalization) {
  const VaccineFamilies& v = vaccine_families();
  struct Case {
    std::string_view system;
    std::string_view code;
    const char* want_code;  // the row's code as written, or nullptr
  };
  const Case cases[] = {
      {" CVX ", "0140", "140"},
      {"URN:OID:2.16.840.1.113883.12.292", "9", "09"},
      {kCvxUri, " 146\t", "146"},
      {kCvxUri, "000", nullptr},
      {kCvxUri, "", nullptr},
      {kCvxUri, "999", nullptr},
      {"http://loinc.org", "140", nullptr},
      {"", "140", nullptr},
  };
  for (const Case& c : cases) {
    const CvxRow* row = v.by_cvx(c.system, c.code);
    if (c.want_code == nullptr) {
      EXPECT_EQ(row, nullptr) << c.system << " " << c.code;
    } else {
      ASSERT_NE(row, nullptr) << c.system << " " << c.code;
      EXPECT_EQ(row->code, c.want_code);
    }
  }
}

TEST(VaccineSeriesKey, CodeThenNameThenUnmapped) {
  struct Case {
    const char* name;
    std::vector<CodingRef> codings;
    std::optional<VaccineSeries> want;
  };
  const Case cases[] = {
      {"DTaP-IPV-Hib-HepB",
       {},
       VaccineSeries{"tetanus_diphtheria_pertussis",
                     {"hepatitis_b", "polio", "haemophilus_influenzae_b"}}},
      {"DTaP-IPV-Hib-HepB",
       {{"CVX", "146"}},
       VaccineSeries{"tetanus_diphtheria_pertussis",
                     {"polio", "haemophilus_influenzae_b", "hepatitis_b"}}},
      {"Flu vaccine", {{"cvx", "207"}}, VaccineSeries{"covid_19", {}}},
      // Unmapped codes and other systems are passed over; the first mapped code decides.
      {"Flu vaccine",
       {{"cvx", "999"}, {"http://snomed.info/sct", "207"}, {"cvx", "21"}, {"cvx", "207"}},
       VaccineSeries{"varicella", {}}},
      {"Flu vaccine", {{"cvx", "999"}}, VaccineSeries{"influenza", {}}},
      {"Tetanus immune globulin", {}, VaccineSeries{"unmapped:tetanus immune globulin", {}}},
      {"Diphtheria CRM197 protein", {}, VaccineSeries{"unmapped:diphtheria crm197 protein", {}}},
      {"--", {}, std::nullopt},
      {"", {{"cvx", "000"}}, std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(vaccine_series(c.name, c.codings), c.want) << c.name;
    const auto key = vaccine_series_key(c.name, c.codings);
    EXPECT_EQ(key.has_value(), c.want.has_value());
    if (key && c.want) {
      EXPECT_EQ(*key, c.want->key);
    }
  }
}

TEST(VaccineFamilyDisplay, ExactIdsOnly) {
  EXPECT_EQ(vaccine_family_display("influenza"), "flu");
  EXPECT_EQ(vaccine_family_display("covid_19"), "COVID-19");
  EXPECT_EQ(vaccine_family_display("Influenza"), std::nullopt);
  EXPECT_EQ(vaccine_family_display("unmapped:flu"), std::nullopt);
  EXPECT_EQ(vaccine_families().family("Influenza"), nullptr);
  ASSERT_NE(vaccine_families().family("influenza"), nullptr);
}

constexpr const char* kSmallCrosswalk =
    R"({"source_system_uris":["CVX"],"mapping_version":"9","entries":[)"
    R"({"code":"1","display":"d","family":"nowhere","fit":{"grade":"g","basis":"b"}}]})";

TEST(VaccineFamiliesLoad, RuleListsNamingNoFamilyAreDropped) {
  const VaccineFamilies v = VaccineFamilies::load(
      R"({"version":"2","families":[{"id":"a","display":"A","terms":["alpha vax","!!"]},{"id":"b","display":"B","terms":["beta"]}],
          "weak_terms":{"zz":["alpha"],"b":["weak word"]},"conjugate_families":["nope","b"],"extra":{"x":[1,2]}})",
      kSmallCrosswalk);
  EXPECT_EQ(v.version, "2");
  EXPECT_EQ(v.weak_index, (std::vector<FamilyWords>{{{"weak", "word"}, 1}}));
  EXPECT_EQ(v.conjugate_positions, (std::vector<std::size_t>{1}));
  EXPECT_TRUE(v.carrier_words.empty());
  // The term "!!" has no words and matches nothing, not every name.
  EXPECT_EQ(ids(v.families_by_name("zeta")), std::vector<std::string>{});
  EXPECT_EQ(ids(v.families_by_name("Alpha-Vax")), std::vector<std::string>{"a"});
  // Crosswalk family ids are passed on unchecked.
  EXPECT_EQ(v.series("", std::vector<CodingRef>{{"cvx", "01"}}), (VaccineSeries{"nowhere", {}}));
}

TEST(VaccineFamiliesLoad, CarrierCutRetestsOnlyTheWordsAfterIt) {
  // Of 'x x y y' the inner 'x y' goes; the words before the cut are not looked
  // at again, so the 'x y' left behind still reaches the family.
  const VaccineFamilies v = VaccineFamilies::load(
      R"({"version":"1","families":[{"id":"a","display":"A","terms":["x y"]}],"carrier_phrases":["x y"]})",
      kSmallCrosswalk);
  EXPECT_EQ(ids(v.families_by_name("x x y y")), std::vector<std::string>{"a"});
  EXPECT_EQ(ids(v.families_by_name("x y x y")), std::vector<std::string>{});
}

TEST(VaccineFamiliesLoad, MalformedDocumentsAreProgrammingErrors) {
  const char* good_families = R"({"version":"1","families":[]})";
  struct Case {
    const char* families;
    const char* crosswalk;
    const char* message_start;
  };
  const Case cases[] = {
      {"not json", kSmallCrosswalk, "vaccine family vocabulary: "},
      {R"({"families":[]})", kSmallCrosswalk, "vaccine family vocabulary: missing field `version`"},
      {R"({"version":"1","version":"2","families":[]})", kSmallCrosswalk,
       "vaccine family vocabulary: duplicate field `version`"},
      {R"({"version":"1","families":[{"id":"a","terms":[]}]})", kSmallCrosswalk,
       "vaccine family vocabulary: missing field `display`"},
      {R"({"version":"1","families":[],"carrier_phrases":null})", kSmallCrosswalk,
       "vaccine family vocabulary: "},
      {good_families, R"({"source_system_uris":[],"mapping_version":"1"})",
       "CVX vaccine family crosswalk: missing field `entries`"},
      {good_families,
       R"({"source_system_uris":[],"mapping_version":"1","entries":[{"code":"1","display":"d","family":"f"}]})",
       "CVX vaccine family crosswalk: missing field `fit`"},
      {good_families, R"([])", "CVX vaccine family crosswalk: "},
  };
  for (const Case& c : cases) {
    try {
      (void)VaccineFamilies::load(c.families, c.crosswalk);
      ADD_FAILURE() << "loaded: " << c.families << " / " << c.crosswalk;
    } catch (const qm_base::ProgrammingError& error) {
      EXPECT_TRUE(std::string(error.what()).starts_with(c.message_start)) << error.what();
    }
  }
}

}  // namespace
}  // namespace qm_domain
