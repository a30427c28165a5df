// Patient node picks, the patient view, names and revision stamps.
#include "qm_vault/patient.h"

#include <gtest/gtest.h>

#include "edge_resolution/edge_test_util.h"
#include "qm_base/testing.h"

namespace qm_vault::testing {
namespace {

Json js(std::string_view text) { return must(qm_base::parse_json(text)); }

DecryptedNode person(std::string id, std::int64_t created_at, Json payload = Json::object()) {
  DecryptedNode node;
  node.node_id = std::move(id);
  node.node_type = "Person";
  node.created_at = created_at;
  node.payload = std::move(payload);
  return node;
}

Json bound(Json payload = Json::object()) {
  payload["identity_bindings"] = Json::array({Json::object({{"kind", "did"}, {"did", "did:x"}})});
  return payload;
}

Json with_revision(Json payload, Json revision) {
  payload["extensions"] = Json::object({{"revision_ns", std::move(revision)}});
  return payload;
}

TEST(PatientNodes, PatientLikeBindingsAndRevisions) {
  struct Case {
    const char* payload;
    bool patient;
    bool did;
    std::int64_t revision;
  };
  const Case cases[] = {
      {R"({})", true, false, 0},
      {R"({"roles": []})", false, false, 0},
      {R"({"roles": "patient"})", true, false, 0},
      {R"({"roles": ["emergency_contact"]})", false, false, 0},
      {R"({"roles": ["carer", "patient"]})", true, false, 0},
      {R"({"identity_bindings": [{"kind": "did", "did": ""}]})", true, true, 0},
      {R"({"identity_bindings": [{"kind": "DID", "did": "d"}, 3]})", true, false, 0},
      {R"({"identifiers": [{"system": "did", "value": "d"}]})", true, true, 0},
      {R"({"identifiers": [{"system": "did", "value": 7}]})", true, false, 0},
      {R"({"extensions": {"revision_ns": 2.0}})", true, false, 0},
      {R"({"extensions": {"revision_ns": 1.5}})", true, false, 0},
      {R"({"extensions": {"revision_ns": "12"}})", true, false, 0},
      {R"({"extensions": {"revision_ns": -3}})", true, false, -3},
      {R"({"extensions": {"revision_ns": 9223372036854775807}})", true, false, 9223372036854775807},
      {R"({"extensions": {"revision_ns": 9223372036854775808}})", true, false, 0},
      {R"([1, 2])", true, false, 0},
  };
  for (const Case& c : cases) {
    const auto node = person("p", 0, js(c.payload));
    EXPECT_EQ(patient::is_patient(node), c.patient) << c.payload;
    EXPECT_EQ(patient::has_did_binding(node), c.did) << c.payload;
    EXPECT_EQ(patient::revision(node), c.revision) << c.payload;
  }
  const auto node = person("p", 0, bound());
  EXPECT_TRUE(patient::is_bound_to(node, "did:x"));
  EXPECT_FALSE(patient::is_bound_to(node, "DID:X"));
}

TEST(PatientPicks, NewestByCreationThenRevisionLaterWinsTies) {
  const std::vector<DecryptedNode> nodes = {
      person("a", 100, with_revision(Json::object(), 9)),
      person("b", 200, with_revision(Json::object(), 1)),  // time decides first
      person("c", 200, with_revision(Json::object(), 1)),  // equal rank: later wins
      person("d", 200, with_revision(Json::object(), -3)),
      person("e", 999, js(R"({"roles": []})")),  // not patient-like
  };
  const std::span<const DecryptedNode> all(nodes);
  EXPECT_EQ(patient::pick_patient(patient::best_of(nodes[0]), all.subspan(1)).node->node_id, "c");
  EXPECT_EQ(
      patient::pick_other_patient(patient::best_of(nodes[0]), all.subspan(1), "c").node->node_id,
      "b");
  const std::vector<DecryptedNode> mixed = {person("u", 5000), person("b1", 1000, bound()),
                                            person("b2", 900, bound())};
  EXPECT_EQ(patient::pick_bound_patient(patient::best_of(mixed[1]),
                                        std::span<const DecryptedNode>(mixed).subspan(2))
                .node->node_id,
            "b1");
  // A float revision counts as 0, a negative one loses to none at the same time.
  const std::vector<DecryptedNode> revs = {person("none", 7),
                                           person("neg", 7, with_revision({}, -3)),
                                           person("flt", 7, with_revision({}, 2.0))};
  EXPECT_EQ(patient::pick_patient(patient::best_of(revs[0]),
                                  std::span<const DecryptedNode>(revs).subspan(1))
                .node->node_id,
            "flt");
}

TEST(PatientView, BoundRecordWinsAndFillsBlanksFromTheNewestOther) {
  EXPECT_EQ(patient::patient_view({}), std::nullopt);
  const std::vector<DecryptedNode> others = {person("x", 1, js(R"({"roles": []})"))};
  EXPECT_EQ(patient::patient_view(others), std::nullopt);

  Json chosen = bound(js(
      R"({"display_name": "   ", "legal_name": "Ann Lee", "gender": "",
          "extensions": {"blood_type": "", "emergency_contact": null}})"));
  const Json donor = js(
      R"({"display_name": "Ann", "legal_name": "Other", "gender": [], "birth_date": "1980-01-02",
          "extensions": {"blood_type": "O+", "emergency_contact": "Bo"}})");
  const std::vector<DecryptedNode> nodes = {person("bound", 1000, chosen),
                                            person("newer", 5000, donor),
                                            person("older", 10, Json::object({{"gender", "f"}}))};
  const auto chosen_view = patient::patient_view(nodes);
  ASSERT_TRUE(chosen_view);
  const DecryptedNode& view = *chosen_view;
  EXPECT_EQ(view.node_id, "bound");
  EXPECT_EQ(view.payload.at("display_name"), "Ann");
  EXPECT_EQ(view.payload.at("legal_name"), "Ann Lee");
  EXPECT_EQ(view.payload.at("gender"), "");  // the donor's empty array is never copied
  EXPECT_EQ(view.payload.at("birth_date"), "1980-01-02");
  EXPECT_EQ(view.payload.at("extensions").at("blood_type"), "");
  EXPECT_EQ(view.payload.at("extensions").at("emergency_contact"), "Bo");

  // An unbound choice is returned untouched; the same node twice is no donor.
  const std::vector<DecryptedNode> unbound = {person("old", 1, donor), person("new", 2)};
  EXPECT_EQ(patient::patient_view(unbound)->payload, Json::object());
  const std::vector<DecryptedNode> twice = {person("same", 1, bound()), person("same", 1, bound())};
  EXPECT_EQ(patient::patient_view(twice)->payload, bound());
}

TEST(PatientNames, EveryNameInNodeAndKeyOrder) {
  const std::vector<DecryptedNode> nodes = {
      person("p", 1, js(R"({"given_name": " Ann ", "family_name": "Lee",
                                     "name": {"given": ["Ann", 3, "B."], "family": "Lee"}})")),
      person("q", 2, js(R"({"roles": ["carer"], "display_name": "Carer"})")),
      person("r", 3, js(R"({"name": [{"text": "Dr A"}, "x", {"given": "Jo"}]})")),
      person("s", 4, js(R"({"name": "Ann"})")),
  };
  EXPECT_EQ(patient::patient_names(nodes),
            (std::vector<std::string>{"Ann", "Lee", "Ann B. Lee", "Dr A", "Jo", "Ann"}));
}

TEST(PatientStamp, RevisionOnlyIntoObjects) {
  Json array = Json::array({1});
  patient::stamp_revision(array, 5);
  EXPECT_EQ(array, Json::array({1}));
  Json odd = Json::object({{"extensions", "x"}});
  patient::stamp_revision(odd, 5);
  EXPECT_EQ(odd, Json::object({{"extensions", "x"}}));
  Json empty = Json::object();
  patient::stamp_revision(empty, -7);
  EXPECT_EQ(empty, js(R"({"extensions": {"revision_ns": -7}})"));
}

class NamesToScrubTest : public EdgeFixture {};

TEST_F(NamesToScrubTest, NamesKnownOnlyFromHistoryAreScrubbedToo) {
  put({.node_type = "Person",
       .node_class = "Person",
       .payload = Json::object({{"display_name", "Ann Lee"}}),
       .status = "superseded"});
  put_history({.node_type = "Person",
               .node_class = "Person",
               .payload = Json::object({{"display_name", "Ann Maiden"}})});
  ASSERT_OK_AND_ASSIGN(auto vault_only, patient::names_to_scrub(adapter));
  EXPECT_EQ(vault_only, std::vector<std::string>{"Ann Lee"});
  attach();
  ASSERT_OK_AND_ASSIGN(auto names, patient::names_to_scrub(adapter));
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"Ann Lee", "Ann Maiden"}));
}

}  // namespace
}  // namespace qm_vault::testing
