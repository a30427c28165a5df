// Tests of the code crosswalks: the worked ICD-10-CM, LOINC, SNOMED CT and
// RxNorm examples, the match modes, and the parser's failure messages.
#include <gtest/gtest.h>
#include <qm_base/result.h>

#include <nlohmann/json.hpp>

#include "qm_domain/vocabulary.h"

namespace qm_domain {
namespace {

using nlohmann::json;

const Crosswalk& shared(std::string_view id) {
  const Crosswalk* crosswalk = vocab().crosswalk(id);
  if (crosswalk == nullptr) throw std::runtime_error("missing crosswalk");
  return *crosswalk;
}

TEST(Crosswalks, DocumentsHoldTheirRows) {
  struct Case {
    std::string_view id;
    std::string_view source_system;
    std::string_view mapping_version;
    std::size_t placed;
    std::size_t known_unplaced;
    bool icd_category;
  };
  const Case cases[] = {
      {kIcd10CmCrosswalkId, "ICD-10-CM", "1.1.0", 128, 0, true},
      {kSnomedCtCrosswalkId, "SNOMED CT", "1.1.0", 69, 0, false},
      {kLoincCrosswalkId, "LOINC", "1.1.1", 201, 12, false},
      {kRxNormCrosswalkId, "RxNorm", "1.1.0", 39, 0, false},
  };
  for (const Case& c : cases) {
    const Crosswalk& cw = shared(c.id);
    EXPECT_EQ(cw.source_system, c.source_system);
    EXPECT_EQ(cw.mapping_version, c.mapping_version);
    EXPECT_EQ(cw.entries.size(), c.placed) << c.id;
    EXPECT_EQ(cw.known_unplaced.size(), c.known_unplaced) << c.id;
    EXPECT_EQ(cw.icd_category, c.icd_category) << c.id;
  }
  EXPECT_EQ(shared(kIcd10CmCrosswalkId).source_system_uris,
            (std::vector<std::string>{std::string(fhir_system::kIcd10Cm), "icd-10-cm", "icd10cm"}));
}

struct Expected {
  HealthDomain primary;
  std::vector<HealthDomain> secondary;
  std::vector<BodyPlace> places;
};

TEST(IcdCrosswalk, CategoryMatchingFollowsDocumentOrder) {
  using D = HealthDomain;
  using P = BodyPlace;
  struct Case {
    std::string_view system;
    std::string_view code;
    std::optional<Expected> expected;
  };
  const Case cases[] = {
      {"ICD10CM", "G47.33", Expected{D::Sleep, {D::Breathing}, {P::Sleep}}},
      {"ICD10CM", "G47.9", Expected{D::Sleep, {}, {P::Sleep}}},
      {"ICD10CM", "G40.9", Expected{D::Nerves, {}, {P::Head}}},
      {"icd-10-cm", "  e11.65 ", Expected{D::Metabolic, {}, {P::Energy}}},
      {"ICD-10-CM", "E11.21", Expected{D::Metabolic, {D::Urinary}, {P::Energy}}},
      {"ICD10CM", "J04.10", Expected{D::Breathing, {}, {P::Chest}}},
      {"ICD10CM", "J04.0", Expected{D::Mouth, {}, {P::Throat}}},
      {"ICD10CM", "M54.2", Expected{D::Movement, {}, {P::Neck}}},
      {"ICD10CM", "M54.5", Expected{D::Movement, {D::Nerves}, {P::Spine}}},
      {"ICD10CM", "O9A.1", Expected{D::Reproductive, {}, {P::Pelvis}}},
      {"ICD10CM", "M25.5", Expected{D::Movement, {}, {}}},
      {"ICD10CM", "G56.0", Expected{D::Nerves, {}, {P::Hands}}},
      {"ICD10CM", "S83.2", Expected{D::Movement, {}, {P::Knees}}},
      {"ICD10CM", "S42.0", Expected{D::Movement, {}, {P::Shoulders, P::Arms}}},
      {std::string_view(fhir_system::kIcd10Cm), "I10", Expected{D::Cardio, {}, {P::Chest}}},
      {" HTTP://HL7.ORG/FHIR/SID/ICD-10-CM ", "I10", Expected{D::Cardio, {}, {P::Chest}}},
      {"ICD10CM", "Z00.00", std::nullopt},
      {"ICD10CM", "D12.0", std::nullopt},
      {"ICD10CM", "E1", std::nullopt},
      {"ICD10CM", "E.1", std::nullopt},
      {"ICD10CM", "G4\u00e9", std::nullopt},
      {"ICD10CM", "", std::nullopt},
      {"ICD-10", "I10", std::nullopt},
      {"SNOMED", "I10", std::nullopt},
  };
  const Crosswalk& icd = shared(kIcd10CmCrosswalkId);
  for (const Case& c : cases) {
    const CrosswalkEntry* entry = icd.lookup(c.system, c.code);
    ASSERT_EQ(entry != nullptr, c.expected.has_value()) << c.system << " " << c.code;
    if (!entry) continue;
    EXPECT_EQ(entry->primary, c.expected->primary) << c.code;
    EXPECT_EQ(entry->secondary, c.expected->secondary) << c.code;
    EXPECT_EQ(entry->places, c.expected->places) << c.code;
  }
  // The first matching row wins: G47.33 meets the G473 prefix before G47.
  EXPECT_EQ(icd.lookup("ICD10CM", "G47.33"), &icd.entries[0]);
  EXPECT_EQ(icd.lookup("ICD10CM", "O9A.1"), &icd.entries[75]);
  EXPECT_EQ(icd.lookup("ICD10CM", "M25.5"), &icd.entries[68]);
}

TEST(ExactCrosswalks, CodesMatchTrimmedAndCaseSensitive) {
  const Crosswalk& loinc = shared(kLoincCrosswalkId);
  const Crosswalk& snomed = shared(kSnomedCtCrosswalkId);
  const Crosswalk& rxnorm = shared(kRxNormCrosswalkId);

  for (std::string_view code : {"2345-7", "2345-7 ", " 2345-7"}) {
    const CrosswalkEntry* entry = loinc.lookup("LOINC", code);
    ASSERT_NE(entry, nullptr) << code;
    EXPECT_EQ(entry->primary, HealthDomain::Metabolic);
    EXPECT_EQ(entry->places, std::vector{BodyPlace::Energy});
  }
  EXPECT_EQ(snomed.lookup("LOINC", "2345-7"), nullptr);
  EXPECT_NE(loinc.lookup(fhir_system::kLoinc, "718-7"), nullptr);

  EXPECT_EQ(loinc.lookup("LOINC", "13965-9"), nullptr);
  EXPECT_TRUE(loinc.knows("LOINC", "13965-9"));
  EXPECT_TRUE(loinc.knows("loinc", " 2345-7"));
  EXPECT_FALSE(loinc.knows("LOINC", "0000-0"));
  EXPECT_FALSE(loinc.knows("RxNorm", "13965-9"));

  for (std::string_view system : {"RxNorm", "rxnorm", "RXNORM", "  RxNorm\t"}) {
    EXPECT_TRUE(rxnorm.accepts(system)) << system;
    EXPECT_FALSE(loinc.accepts(system)) << system;
  }
  const CrosswalkEntry* empagliflozin = rxnorm.lookup("RxNorm", "1545653");
  ASSERT_NE(empagliflozin, nullptr);
  EXPECT_EQ(empagliflozin->secondary, (std::vector{HealthDomain::Cardio, HealthDomain::Urinary}));
  EXPECT_NE(snomed.lookup("SCT", "44054006"), nullptr);

  // Exact mode takes no ICD normalisation and no case folding.
  const json document = {
      {"crosswalk_id", "t"},
      {"source_system_uris", {"T"}},
      {"entries",
       {{{"code", "ab.1"}, {"primary", "skin"}}, {{"prefix", "C"}, {"primary", "mind"}}}}};
  const Crosswalk exact = Crosswalk::parse(document.dump());
  EXPECT_NE(exact.lookup("t", "ab.1"), nullptr);
  EXPECT_EQ(exact.lookup("t", "AB.1"), nullptr);
  EXPECT_EQ(exact.lookup("t", "ab1"), nullptr);
  EXPECT_EQ(exact.lookup("t", "C10"), nullptr);  // prefixes are for ICD mode only
}

std::string parse_error(const json& document) {
  try {
    Crosswalk::parse(document.dump());
  } catch (const qm_base::ProgrammingError& error) {
    return error.what();
  }
  return "(parsed)";
}

TEST(CrosswalkParser, BrokenDocumentsStopWithTheirMessage) {
  const json good = {{"crosswalk_id", "t"},
                     {"match", "icd_category"},
                     {"entries", {{{"low", "A00"}, {"high", "B99"}, {"primary", "immune"}}}}};
  EXPECT_EQ(parse_error(good), "(parsed)");
  struct Case {
    const char* name;
    json document;
    std::string expected;
  };
  auto with = [&](const char* pointer, json value) {
    json d = good;
    d[json::json_pointer(pointer)] = std::move(value);
    return d;
  };
  json no_id = good;
  no_id.erase("crosswalk_id");
  json no_entries = good;
  no_entries.erase("entries");
  const Case cases[] = {
      {"entries missing", no_entries, "entries"},
      {"entries not a list", with("/entries", json::object()), "entries"},
      {"id missing", no_id, "crosswalk_id"},
      {"id not text", with("/crosswalk_id", 3), "crosswalk_id"},
      {"primary not text", with("/entries/0/primary", nullptr), "primary"},
      {"unknown primary", with("/entries/0/primary", "Immune"),
       "crosswalk names unknown domain \"Immune\""},
      {"unknown secondary", with("/entries/0/secondary", {"skin", "hair\"y"}),
       "crosswalk names unknown domain \"hair\\\"y\""},
      {"unknown place", with("/entries/0/places", {"tail"}), "unknown place tail"},
  };
  for (const Case& c : cases) EXPECT_EQ(parse_error(c.document), c.expected) << c.name;
  try {
    Crosswalk::parse("{");
    ADD_FAILURE() << "parsed";
  } catch (const qm_base::ProgrammingError& e) {
    EXPECT_TRUE(std::string_view(e.what()).starts_with("crosswalk parses: ")) << e.what();
  }
}

TEST(CrosswalkParser, RowsWithoutPrimaryAreKnownUnplaced) {
  const json document = {
      {"crosswalk_id", "t"},
      {"match", "ICD_CATEGORY"},
      {"source_system_uris", {"Sys", 4, "OTHER"}},
      {"entries",
       {{{"code", "k1"}},
        {{"code", 5}},
        {{"code", "p1"}, {"primary", "mind"}, {"secondary", {1, "sleep"}}, {"places", {"head"}}},
        {{"code", "k2"}, {"display", "x"}}}}};
  const Crosswalk cw = Crosswalk::parse(document.dump());
  EXPECT_FALSE(cw.icd_category);
  EXPECT_EQ(cw.source_system, "");
  EXPECT_EQ(cw.source_system_uris, (std::vector<std::string>{"sys", "other"}));
  EXPECT_EQ(cw.known_unplaced, (std::vector<std::string>{"k1", "k2"}));
  ASSERT_EQ(cw.entries.size(), 1u);
  EXPECT_EQ(cw.entries[0].secondary, std::vector{HealthDomain::Sleep});
  EXPECT_TRUE(cw.knows("SYS", "k2"));
  EXPECT_FALSE(cw.knows("SYS", "K2"));
}

}  // namespace
}  // namespace qm_domain
