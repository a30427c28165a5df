// Tests of record placement: the worked examples for nodes, signal kinds,
// symptoms, labs, codings, body sites, moments, linked records and merging.
#include "qm_domain/placement.h"

#include <gtest/gtest.h>
#include <qm_base/json.h>

namespace qm_domain {
namespace {

using qm_base::Json;
using D = HealthDomain;
using P = BodyPlace;

std::vector<std::string> rendered(const Placement& placement) {
  std::vector<std::string> out;
  for (const Basis& basis : placement.basis) out.push_back(basis.render());
  return out;
}

Placement placed(D primary, const std::vector<D>& secondary = {},
                 const std::vector<P>& places = {}) {
  return Placement::make(primary, secondary, places, Basis::Declared{"test"});
}

TEST(BasisRender, KeyTexts) {
  const std::pair<Basis, std::string_view> cases[] = {
      {Basis::SignalKind{"steps"}, "signal_kind:steps"},
      {Basis::MomentKind{"sleep"}, "moment_kind:sleep"},
      {Basis::BodyLocation{P::Knees, "left knee"}, "body_location:knees:left knee"},
      {Basis::Symptom{"sore throat"}, "symptom:sore throat"},
      {Basis::LabAnalyte{"ldl"}, "lab_analyte:ldl"},
      {Basis::Graph{"evidence", D::Cardio}, "graph:evidence:cardio"},
      {Basis::Crosswalk{"X", "http://loinc.org", "1-8"}, "crosswalk:X:http://loinc.org:1-8"},
      {Basis::Fallback{"injury"}, "fallback:injury"},
      {Basis::Declared{"sdoh_claim"}, "declared:sdoh_claim"},
      {Basis::Subject{"family"}, "subject:family"},
      {Basis::Sidecar{D::Cardio}, "nqm_placement:sidecar:cardio"},
  };
  for (const auto& [basis, text] : cases) EXPECT_EQ(basis.render(), text);
}

TEST(PlacementMerge, FirstPlacedContributionKeepsPrimary) {
  Placement receiver = placed(D::Cardio, {D::Breathing}, {P::Chest});
  Placement unplaced_with_extras = Placement::unplaced();
  unplaced_with_extras.places = {P::Feet};
  unplaced_with_extras.basis.push_back(Basis::Declared{"x"});
  const Placement before = receiver;
  receiver.merge(unplaced_with_extras);
  EXPECT_EQ(receiver, before);

  receiver.merge(placed(D::Breathing, {D::Mind, D::Cardio}, {P::Chest, P::Head}));
  EXPECT_EQ(receiver.primary, D::Cardio);
  EXPECT_EQ(receiver.secondary, (std::vector{D::Breathing, D::Mind}));
  EXPECT_EQ(receiver.places, (std::vector{P::Chest, P::Head}));
  EXPECT_EQ(receiver.basis.size(), 2u);

  Placement empty = Placement::unplaced();
  empty.places = {P::Feet};
  empty.merge(placed(D::Skin));
  EXPECT_EQ(empty, placed(D::Skin));
  EXPECT_TRUE(Placement::unplaced().domains().empty());

  const Placement made = Placement::make(D::Mind, {D::Unplaced, D::Mind, D::Sleep, D::Sleep},
                                         {P::Head, P::Head}, Basis::Declared{"x"});
  EXPECT_EQ(made.secondary, std::vector{D::Sleep});
  EXPECT_EQ(made.places, std::vector{P::Head});
}

TEST(NqmPlacementIds, TrimmedAndFiltered) {
  const auto p = NqmPlacement::from_ids(
      " cardio ", " chest", {"breathing", " cardio", "unplaced", "nope", "breathing", "mind"});
  ASSERT_TRUE(p);
  EXPECT_EQ(p->domain, D::Cardio);
  EXPECT_EQ(p->place, P::Chest);
  EXPECT_EQ(p->secondary, (std::vector{D::Breathing, D::Mind}));
  EXPECT_EQ(NqmPlacement::from_ids("unplaced", std::nullopt, {}), std::nullopt);
  EXPECT_EQ(NqmPlacement::from_ids(" unplaced ", std::nullopt, {}), std::nullopt);
  EXPECT_EQ(NqmPlacement::from_ids("Cardio", std::nullopt, {}), std::nullopt);
  EXPECT_EQ(NqmPlacement::from_ids("skin", "tail", {})->place, std::nullopt);
}

TEST(SignalKindPlacement, RulesAliasesAndSecondKinds) {
  const Placement steps = place_signal_kind("steps");
  EXPECT_EQ(steps.primary, D::Movement);
  EXPECT_TRUE(steps.places.empty());  // movement has no default places
  EXPECT_EQ(rendered(steps), std::vector<std::string>{"signal_kind:steps"});

  const Placement hrv = place_signal_kind("hrv");
  EXPECT_EQ(hrv.primary, D::Cardio);
  EXPECT_EQ(hrv.secondary, std::vector{D::Mind});
  EXPECT_EQ(hrv.places, std::vector{P::Chest});
  EXPECT_EQ(rendered(hrv), std::vector<std::string>{"signal_kind:heart_rate_variability"});

  const Placement summary = place_signal_kind("daily_summary", "heart_rate");
  EXPECT_EQ(summary.primary, D::Cardio);
  EXPECT_EQ(rendered(summary), std::vector<std::string>{"signal_kind:heart_rate"});
  EXPECT_FALSE(place_signal_kind("daily_summary", "other").is_placed());
  EXPECT_FALSE(place_signal_kind("daily_summary").is_placed());
  EXPECT_FALSE(place_signal_kind("other", "daily_summary").is_placed());
  EXPECT_FALSE(place_signal_kind("daily_summary", "daily_summary").is_placed());
  EXPECT_FALSE(place_signal_kind("glucose_panel", "heart_rate").is_placed());
  EXPECT_EQ(place_signal_kind("other", "hrv").primary, D::Cardio);
}

TEST(SymptomAndLabPlacement, NormalisedNamesAndCodes) {
  const Placement throat = place_symptom_name("Sore  Throat!");
  EXPECT_EQ(throat.primary, D::Mouth);
  EXPECT_EQ(throat.places, std::vector{P::Throat});
  EXPECT_EQ(rendered(throat), std::vector<std::string>{"symptom:sore throat"});
  EXPECT_TRUE(place_symptom_name("numbness").places.empty());  // no default places here
  EXPECT_FALSE(place_symptom_name("elbow itch").is_placed());

  const Placement ldl = place_lab("LDL Cholesterol, Serum", "2089-1");
  EXPECT_EQ(ldl.primary, D::Metabolic);
  EXPECT_EQ(ldl.secondary, std::vector{D::Cardio});
  EXPECT_EQ(rendered(ldl),
            (std::vector<std::string>{
                "lab_analyte:ldl_cholesterol",
                "crosswalk:QM_Crosswalk_LOINC_HealthDomain:http://loinc.org:2089-1"}));
  // Unknown name, known code: the code places it.
  const Placement by_code = place_lab("Mystery", "718-7");
  EXPECT_EQ(by_code.primary, D::Immune);
  EXPECT_EQ(by_code.places, std::vector{P::Immune});
  EXPECT_FALSE(place_lab("Mystery").is_placed());
}

TEST(CodingPlacement, EveryMatchCountsFirstDecides) {
  const Placement p = place_codings({{"ICD10CM", "I10"},
                                     {"SNOMED", "44054006"},
                                     {"urn:x", "1"},
                                     {"http://www.nlm.nih.gov/research/umls/rxnorm", "52175"}});
  EXPECT_EQ(p.primary, D::Cardio);
  EXPECT_EQ(p.secondary, (std::vector{D::Metabolic, D::Urinary}));
  EXPECT_EQ(p.places, std::vector{P::Chest});
  EXPECT_EQ(rendered(p).front(), "crosswalk:QM_Crosswalk_ICD10CM_HealthDomain:ICD10CM:I10");
  EXPECT_EQ(p.basis.size(), 3u);
  // Default places come from the primary domain when no row gives places.
  const Placement metformin = place_codings({{"RxNorm", "6809"}});
  EXPECT_EQ(metformin.places, std::vector{P::Energy});
  EXPECT_FALSE(place_codings({}).is_placed());
}

TEST(BodySites, PhrasesResolveWholeOrByParts) {
  struct Case {
    std::string_view phrase;
    std::vector<P> expected;
  };
  const Case cases[] = {
      {"Left knee", {P::Knees}},
      {"back of the knee", {P::Knees}},
      {"Lower back", {P::Spine}},
      {"knee and ankle", {P::Knees, P::Feet}},
      {"knee, ankle or wrist", {P::Knees, P::Feet, P::Hands}},
      {"knees and knee", {P::Knees}},
      {"knee and elbow-ish thing", {}},
      {"knee and", {}},  // " and " joins only between words
      {"", {}},
      {"and", {}},
      {", ,", {}},
      {"Thyroid", {P::Energy}},
  };
  for (const Case& c : cases) EXPECT_EQ(places_for_site(c.phrase), c.expected) << c.phrase;

  const Placement knee = place_body_site("Left Knee");
  EXPECT_EQ(knee.primary, D::Movement);
  EXPECT_EQ(rendered(knee), std::vector<std::string>{"body_location:knees:left knee"});
  const Placement chest = place_body_site("chest");
  EXPECT_EQ(chest.primary, D::Cardio);
  EXPECT_EQ(chest.secondary, std::vector{D::Breathing});
}

TEST(GraphPlacement, ScoresAndTies) {
  const Placement g = place_from_graph(
      "evidence", {placed(D::Cardio, {D::Breathing}, {P::Chest}),
                   placed(D::Breathing, {}, {P::Chest, P::Head}), Placement::unplaced()});
  EXPECT_EQ(g.primary, D::Breathing);
  EXPECT_EQ(g.secondary, std::vector{D::Cardio});
  EXPECT_EQ(g.places, (std::vector{P::Chest, P::Head}));
  EXPECT_EQ(rendered(g),
            (std::vector<std::string>{"graph:evidence:breathing", "graph:evidence:cardio"}));
  const Placement tie = place_from_graph("x", {placed(D::Sleep), placed(D::Mind)});
  EXPECT_EQ(tie.primary, D::Mind);
  EXPECT_EQ(tie.secondary, std::vector{D::Sleep});
  EXPECT_FALSE(place_from_graph("x", {}).is_placed());
  EXPECT_FALSE(place_from_graph("x", {Placement::unplaced()}).is_placed());
}

TEST(MomentPlacement, RulesFallbacksAndLinkedRecords) {
  const Placement sleep = place_moment("sleep", std::nullopt, std::nullopt, std::nullopt, {});
  EXPECT_EQ(sleep.primary, D::Sleep);
  EXPECT_EQ(sleep.places, std::vector{P::Sleep});
  EXPECT_EQ(rendered(sleep), std::vector<std::string>{"moment_kind:sleep"});

  // A fixed rule takes only the places of a body location.
  const Placement exercise = place_moment("exercise", "left knee", std::nullopt, std::nullopt, {});
  EXPECT_EQ(exercise.primary, D::Movement);
  EXPECT_EQ(exercise.secondary, std::vector{D::Cardio});
  EXPECT_EQ(exercise.places, std::vector{P::Knees});
  EXPECT_EQ(exercise.basis.size(), 1u);

  const Placement exposure =
      place_moment("environmental_exposure", std::nullopt, "skin", std::nullopt, {});
  EXPECT_EQ(exposure.primary, D::Context);
  EXPECT_EQ(exposure.secondary, std::vector{D::Skin});
  EXPECT_EQ(rendered(exposure), (std::vector<std::string>{"moment_kind:environmental_exposure",
                                                          "body_location:skin:skin"}));

  const Placement injury = place_moment("injury", "Left knee", std::nullopt, std::nullopt, {});
  EXPECT_EQ(injury.primary, D::Movement);
  EXPECT_EQ(injury.places, std::vector{P::Knees});

  const Placement fallback = place_moment("injury", std::nullopt, std::nullopt, std::nullopt, {});
  EXPECT_EQ(fallback.primary, D::Movement);
  EXPECT_TRUE(fallback.places.empty());
  EXPECT_EQ(rendered(fallback), std::vector<std::string>{"fallback:injury"});

  const Placement linked =
      place_moment("injury", std::nullopt, std::nullopt, std::nullopt, {placed(D::Skin)});
  EXPECT_EQ(linked.primary, D::Skin);
  EXPECT_EQ(linked.secondary, std::vector{D::Movement});
  EXPECT_EQ(rendered(linked), (std::vector<std::string>{"graph:related:skin", "fallback:injury"}));

  // Symptom title and body location together: the symptom's domain, the
  // body location's places.
  const Placement both = place_moment("symptom_episode", "left knee", std::nullopt, "Headache", {});
  EXPECT_EQ(both.primary, D::Nerves);
  EXPECT_EQ(both.secondary, std::vector{D::Movement});
  EXPECT_EQ(both.places, std::vector{P::Knees});
  EXPECT_EQ(rendered(both),
            (std::vector<std::string>{"symptom:headache", "body_location:knees:left knee"}));
  const Placement title_only =
      place_moment("symptom_episode", std::nullopt, std::nullopt, "numbness", {});
  // The default places of nerves.
  EXPECT_EQ(title_only.places, (std::vector{P::Head, P::Spine}));
  EXPECT_FALSE(
      place_moment("symptom_episode", std::nullopt, std::nullopt, std::nullopt, {}).is_placed());

  const Placement referenced =
      place_moment("goal_update", std::nullopt, std::nullopt, std::nullopt, {placed(D::Sleep)});
  EXPECT_EQ(rendered(referenced), std::vector<std::string>{"graph:referenced:sleep"});
  const Placement context_event =
      place_moment("context_event", std::nullopt, std::nullopt, std::nullopt, {});
  EXPECT_EQ(rendered(context_event), std::vector<std::string>{"fallback:context_event"});
  EXPECT_EQ(
      place_moment("unknown", std::nullopt, std::nullopt, std::nullopt, {placed(D::Skin)}).primary,
      D::Skin);
}

TEST(NodePlacement, PayloadRules) {
  struct Case {
    const char* name;
    Json payload;
    D primary;
    std::vector<std::string> basis;
  };
  const Json rx = {{"system", "RxNorm"}, {"code", "6809"}};
  const Case cases[] = {
      {"negated",
       {{"node_type", "Signal"},
        {"signal_kind", "steps"},
        {"statement", {{"polarity", " NEGATED "}}}},
       D::Unplaced,
       {}},
      {"family subject",
       {{"node_type", "Claim"},
        {"claim_kind", "condition_claim"},
        {"extensions", {{"fact_subject", " Family: mother"}}}},
       D::Context,
       {"subject:family"}},
      {"familiar is not family",
       {{"node_type", "Signal"},
        {"signal_kind", "steps"},
        {"extensions", {{"fact_subject", "self, family"}}}},
       D::Movement,
       {"signal_kind:steps"}},
      {"sdoh claim",
       {{"node_type", "Claim"}, {"claim_kind", "sdoh_claim"}},
       D::Context,
       {"declared:sdoh_claim"}},
      {"symptom claim",
       {{"node_type", "Claim"},
        {"claim_kind", "symptom_claim"},
        {"statement", {{"text", "Chest pain"}}}},
       D::Cardio,
       {"symptom:chest pain"}},
      {"lab claim",
       {{"node_type", "Claim"},
        {"claim_kind", "lab_result_claim"},
        {"statement", {{"text", "Ferritin"}}}},
       D::Immune,
       {"lab_analyte:ferritin"}},
      {"medication by rxnorm",
       {{"node_type", "Claim"},
        {"claim_kind", "medication_claim"},
        {"statement", {{"codings", {rx}}}}},
       D::Metabolic,
       {"crosswalk:QM_Crosswalk_RxNorm_HealthDomain:RxNorm:6809"}},
      {"condition by icd",
       {{"node_type", "Claim"},
        {"claim_kind", "condition_claim"},
        {"statement", {{"codings", {{{"system", "ICD10CM"}, {"code", "G47.33"}}, 3}}}}},
       D::Sleep,
       {"crosswalk:QM_Crosswalk_ICD10CM_HealthDomain:ICD10CM:G47.33"}},
      {"signal with metric",
       {{"node_type", "Signal"},
        {"signal_kind", "daily_summary"},
        {"extensions", {{"metric", "heart_rate"}}}},
       D::Cardio,
       {"signal_kind:heart_rate"}},
      {"metric not a string hides later members",
       {{"node_type", "Signal"},
        {"signal_kind", "daily_summary"},
        {"extensions", {{"metric", 3}}},
        {"domain", "heart_rate"}},
       D::Unplaced,
       {}},
      {"summary domain",
       {{"node_type", "Signal"},
        {"signal_kind", "daily_summary"},
        {"summary", {{"domain", "sleep"}}}},
       D::Sleep,
       {"signal_kind:sleep_duration"}},
      {"lab signal",
       {{"node_type", "Signal"},
        {"category", "lab"},
        {"statement",
         {{"text", "Glucose"}, {"codings", {{{"system", "LOINC"}, {"code", "718-7"}}}}}}},
       D::Metabolic,
       {"lab_analyte:glucose", "crosswalk:QM_Crosswalk_LOINC_HealthDomain:LOINC:718-7"}},
      {"encounter codings",
       {{"node_type", "Encounter"},
        {"reason", {{"codings", {{{"system", "SCT"}, {"code", "35489007"}}}}}},
        {"codings", {{{"system", "ICD10CM"}, {"code", "I10"}}}}},
       D::Mind,
       {"crosswalk:QM_Crosswalk_SNOMEDCT_HealthDomain:SCT:35489007",
        "crosswalk:QM_Crosswalk_ICD10CM_HealthDomain:ICD10CM:I10"}},
      {"life moment",
       {{"node_type", "LifeMoment"},
        {"moment_kind", "injury"},
        {"attributes", {{"body_location", {{"text", "right ankle"}}}}}},
       D::Movement,
       {"body_location:feet:right ankle"}},
      {"life moment anatomy ref",
       {{"node_type", "LifeMoment"},
        {"moment_kind", "symptom_episode"},
        {"attributes", {{"body_location", {{"anatomy_ref", "eyes"}, {"text", "knee"}}}}}},
       D::Senses,
       {"body_location:eyes:eyes"}},
      {"derived domains",
       {{"node_type", "PatientWiki"},
        {"insight", {{"domains", {"sleep", "steps", 4, "nope", "sleep"}}}}},
       D::Sleep,
       {"declared:domains"}},
      {"derived extensions domains",
       {{"node_type", "DerivedArtifact"},
        {"insight", {{"summary", "x"}}},
        {"extensions", {{"domains", {"skin"}}}}},
       D::Skin,
       {"declared:domains"}},
      {"derived insight domains not a list hide the extensions",
       {{"node_type", "DerivedArtifact"},
        {"insight", {{"domains", "sleep"}}},
        {"extensions", {{"domains", {"skin"}}}}},
       D::Unplaced,
       {}},
      {"reference without links", {{"node_type", "Outcome"}}, D::Unplaced, {}},
      {"unknown node type", {{"node_type", "Document"}, {"signal_kind", "steps"}}, D::Unplaced, {}},
      {"not an object", Json::array({1}), D::Unplaced, {}},
  };
  for (const Case& c : cases) {
    const Placement p = place_node_natively(c.payload);
    EXPECT_EQ(p.primary, c.primary) << c.name;
    EXPECT_EQ(rendered(p), c.basis) << c.name;
  }
  const Placement derived = place_node_natively(cases[15].payload);
  EXPECT_EQ(derived.secondary, std::vector{D::Movement});
}

TEST(NodePlacement, SidecarsAndLinkedRecords) {
  const Json steps = {{"node_type", "Signal"}, {"signal_kind", "steps"}};
  const auto sidecar = *NqmPlacement::from_ids("cardio", "chest", {});
  const Placement p = place_node_sidecar(steps, sidecar, {});
  EXPECT_EQ(p.primary, D::Cardio);
  EXPECT_EQ(p.secondary, std::vector{D::Movement});
  EXPECT_EQ(p.places, std::vector{P::Chest});
  EXPECT_EQ(rendered(p),
            (std::vector<std::string>{"nqm_placement:sidecar:cardio", "signal_kind:steps"}));

  const Json negated = {
      {"node_type", "Signal"}, {"signal_kind", "steps"}, {"statement", {{"polarity", "negated"}}}};
  EXPECT_EQ(place_node_sidecar(negated, sidecar, {}), Placement::unplaced());

  // A medicine placed by its evidence ignores its RxNorm codings.
  const Json medicine = {{"node_type", "Claim"},
                         {"claim_kind", "medication_claim"},
                         {"statement",
                          {{"codings",
                            {{{"system", "RxNorm"}, {"code", "6809"}},
                             {{"system", "SNOMED"}, {"code", "38341003"}}}}}}};
  const Placement with_evidence = place_node(medicine, {placed(D::Sleep)});
  EXPECT_EQ(with_evidence.primary, D::Sleep);
  EXPECT_EQ(
      rendered(with_evidence),
      (std::vector<std::string>{"graph:evidence:sleep",
                                "crosswalk:QM_Crosswalk_SNOMEDCT_HealthDomain:SNOMED:38341003"}));

  const Json visit = {{"node_type", "Encounter"}};
  EXPECT_EQ(rendered(place_node(visit, {placed(D::Skin)})),
            std::vector<std::string>{"graph:bound:skin"});
  const Json outcome = {{"node_type", "HealthRelationship"}};
  EXPECT_EQ(place_node(outcome, {placed(D::Urinary)}).places, (std::vector{P::Abdomen, P::Pelvis}));
}

}  // namespace
}  // namespace qm_domain

namespace qm_domain {
namespace {

TEST(BodySites, PlaceWithoutDomainsAddsNothing) {
  // A vocabulary whose "legs" place lists no domains: the other place still
  // places the phrase, and "legs" alone leaves it unplaced.
  const Json vocabulary = {{"domains", Json::array({{{"id", "movement"}}})},
                           {"signal_kinds", Json::object()},
                           {"signal_kind_aliases", Json::object()},
                           {"moment_kinds", Json::object()},
                           {"symptom_terms", Json::object()},
                           {"lab_analyte_terms", Json::object()}};
  const Json places = {{"ignored_words", Json::array()},
                       {"places",
                        {{{"id", "knees"}, {"domains", {"movement"}}, {"terms", {"knee"}}},
                         {{"id", "legs"}, {"terms", {"leg"}}}}}};
  const Vocabulary v = Vocabulary::from_json(vocabulary.dump(), places.dump(), {}, false);
  const Placement both = place_body_site_with(v, "knee and leg");
  EXPECT_EQ(both.primary, HealthDomain::Movement);
  EXPECT_EQ(both.places, std::vector{BodyPlace::Knees});
  EXPECT_EQ(place_body_site_with(v, "leg"), Placement::unplaced());
}

}  // namespace
}  // namespace qm_domain
