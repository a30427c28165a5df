#include "qm_vault/emergency_selection.h"

#include <gtest/gtest.h>

#include "emergency_test_util.h"
#include "qm_base/testing.h"
#include "qm_vault/adapter.h"

namespace qm_vault::emergency {
namespace {

using qm_base::Json;
using testing::claim;
using testing::FakeRecords;
using testing::person;

TEST(EmergencySelectionTest, ActiveClaimTable) {
  struct Case {
    const char* status;
    Json extensions;
    bool active;
  };
  for (const Case& c :
       {Case{"active", Json::object(), true}, Case{"active", {{"fhir_status", "completed"}}, false},
        Case{"active", {{"fhir_status", "Completed"}}, true},
        Case{"active", {{"fhir_status", "entered-in-error"}}, false},
        Case{"active", {{"fhir_status", "on-hold"}}, true},
        Case{"active", {{"fhir_status", 3}}, true},
        Case{"superseded", {{"fhir_status", "active"}}, false}}) {
    SCOPED_TRACE(c.extensions.dump() + c.status);
    EXPECT_EQ(is_active_claim(claim("condition_claim", "x", c.extensions, c.status)), c.active);
  }
  auto no_extensions = claim("condition_claim", "x");
  no_extensions.payload.erase("extensions");
  EXPECT_TRUE(is_active_claim(no_extensions));
}

TEST(EmergencySelectionTest, TidyOptionalText) {
  EXPECT_EQ(tidy_optional_text(std::nullopt), std::nullopt);
  EXPECT_EQ(tidy_optional_text("   "), std::nullopt);
  EXPECT_EQ(tidy_optional_text("  take  daily ,  with food — Twice\tweekly — after meals "),
            "take daily, with food. Twice\tweekly, after meals");
}

TEST(EmergencySelectionTest, DisplayName) {
  EXPECT_EQ(emergency_display_name(std::nullopt), "Individual");
  EXPECT_EQ(emergency_display_name(person({{"display_name", "  "}})), "Individual");
  EXPECT_EQ(emergency_display_name(
                person({{"name", Json::array({{{"given", {"Ana", "May"}}, {"family", "Li"}}})}})),
            "Ana May Li");
}

TEST(EmergencySelectionTest, ImplantSelection) {
  const std::vector<DecryptedNode> claims = {
      claim("procedure_claim", "a", {{"category", "IMPLANT"}}),
      claim("procedure_claim", "b", {{"is_implant", "true"}}),
      claim("procedure_claim", "c", {{"is_implant", true}}),
      claim("procedure_claim", "d", {{"category", "implantable"}}),
      claim("device_claim", "e", {{"fhir_status", "inactive"}}),
      claim("Device_claim", "f"),
  };
  std::vector<std::string> names;
  for (const auto& n : implant_device_claims(claims))
    names.push_back(n.payload["statement"]["text"]);
  EXPECT_EQ(names, (std::vector<std::string>{"a", "c", "e"}));
}

TEST(EmergencySelectionTest, AllergyClaimsMatchTheWholeKindText) {
  std::vector<DecryptedNode> claims = {
      claim("allergy_claim", "a"),   claim("Allergy_claim", "b"), claim("allergy_claims", "c"),
      claim("condition_claim", "d"), claim("allergy_claim", "e"), claim("allergy_claim", "f"),
      claim("allergy_claim", "g"),
  };
  claims[5].payload["claim_kind"] = 3;
  claims[6].payload["claim_kind"] = Json{{"claim_kind", "allergy_claim"}};
  const auto kept = allergy_claims(claims);
  ASSERT_EQ(kept.size(), 2u);
  EXPECT_EQ(kept[0], &claims[0]);  // references into the input, in order
  EXPECT_EQ(kept[1], &claims[4]);
  EXPECT_TRUE(allergy_claims({}).empty());
}

TEST(EmergencySelectionTest, ProblemAndImplantTextsOnePerSelectedClaim) {
  auto no_statement = claim("device_claim", "");
  no_statement.payload.erase("statement");
  auto number_text = claim("condition_claim", "");
  number_text.payload["statement"]["text"] = 12;
  const std::vector<DecryptedNode> claims = {
      claim("condition_claim", "  Asthma ,  mild "),
      claim("condition_claim", "Gout", {{"fhir_status", "resolved"}}),
      claim("condition_claim", "Eczema", {{"fhir_status", "Resolved"}}),
      claim("diagnosis_claim", "Migraine"),
      claim("diagnosis_claim", "Old", {}, "superseded"),
      number_text,
      no_statement,
      claim("procedure_claim", "Pacemaker", {{"is_implant", true}}),
      claim("procedure_claim", "Appendectomy"),
  };
  EXPECT_EQ(active_problem_texts(claims),
            (std::vector<std::string>{"Asthma, mild", "Eczema", "Migraine", ""}));
  EXPECT_EQ(implant_device_texts(claims), (std::vector<std::string>{"", "Pacemaker"}));
  EXPECT_TRUE(active_problem_texts({}).empty());
  EXPECT_TRUE(implant_device_texts({}).empty());
}

TEST(EmergencySelectionTest, ClinicallyDatedNodesKeepOrder) {
  std::vector<DecryptedNode> vitals;
  for (const char* day : {"2026-01-10", "", "2026-01-30", ""}) {
    auto v = claim("vital_claim", day);
    if (*day != '\0') v.payload["time"]["effective_start"] = day;
    vitals.push_back(v);
  }
  std::vector<const DecryptedNode*> refs = {&vitals[0], &vitals[1], &vitals[2], &vitals[3]};
  clinically_dated_nodes(refs);
  EXPECT_EQ(refs, (std::vector<const DecryptedNode*>{&vitals[0], &vitals[2]}));
  std::vector<const DecryptedNode*> none;
  clinically_dated_nodes(none);
  EXPECT_TRUE(none.empty());
}

// History rows for the union: one extra row, or a failure.
class FakeHistory final : public HistoryRows {
 public:
  bool fail = false;
  std::vector<DecryptedNode> rows_;
  VaultResult<std::optional<DecryptedNode>> get(std::string_view) override {
    return std::optional<DecryptedNode>();
  }
  VaultResult<std::vector<DecryptedNode>> rows(const qm_vault_core::NodeQuery& query) override {
    if (fail) return qm_base::make_unexpected(qm_vault_core::VaultError::sqlite("io", 10));
    std::vector<DecryptedNode> out;
    for (const auto& r : rows_) {
      if (r.node_type == query.node_type) out.push_back(r);
    }
    return out;
  }
  VaultResult<bool> lists(std::string_view) override { return false; }
};

TEST(EmergencySelectionTest, UnionReadsHistoryAndReportsItsFailure) {
  qm_base::TestEnv env;
  ASSERT_OK_AND_ASSIGN(auto adapter, open_inproc_vault_adapter("dev", env));
  auto history = std::make_shared<FakeHistory>();
  history->rows_ = {claim("allergy_claim", "Sulfa")};
  adapter.attach_history(history);
  VaultEmergencyRecords records(adapter, [] { return VaultResult<std::vector<EmergencyLab>>(); });
  ASSERT_OK_AND_ASSIGN(auto nodes, emergency_node_queries(records));
  ASSERT_EQ(allergy_claims(nodes.claims).size(), 1u);
  history->fail = true;
  EXPECT_ERROR_KIND(emergency_node_queries(records), qm_vault_core::VaultErrorKind::Sqlite);
}

}  // namespace
}  // namespace qm_vault::emergency
