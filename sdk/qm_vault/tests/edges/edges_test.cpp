// Edge identifiers, writing, carrying and polarity, on a real in-memory vault.
#include "qm_vault/edges.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "qm_base/testing.h"
#include "qm_vault/adapter.h"

namespace qm_vault::edges {
namespace {

using qm_base::Json;
using qm_vault_core::EdgeType;
using qm_vault_core::VaultErrorKind;
using Kind = EdgeWriteOutcome::Kind;

class EdgesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto opened = open_inproc_vault_adapter("device-1");
    ASSERT_OK(opened);
    adapter_.emplace(std::move(*opened));
  }
  qm_vault_core::VaultCore& vault() { return *adapter_->vault(); }

  std::string node(std::string title) {
    qm_vault_core::InsertNodeRequest request;
    request.node_type = "LifeMoment";
    request.node_class = "Event";
    request.ring = "R2";
    request.schema_version = "1.4.0";
    request.payload = Json{{"title", std::move(title)}};
    request.wrapped_vmk = placeholder_wrapped_vmk();
    auto id = vault().insert_node(std::move(request));
    EXPECT_TRUE(qm_base::testing::is_ok(id));
    return id ? *id : std::string();
  }

  std::optional<VaultCoreAdapter> adapter_;
};

TEST(EdgeIdTest, WorkedExampleAndParts) {
  EXPECT_EQ(edge_id_for("a", "b", "related_to", std::nullopt, std::nullopt, std::nullopt),
            "411396b7-6d05-4d25-9bdb-c04d5ff7d8e8");
  const std::string none = edge_id_for("a", "b", "related_to", {}, {}, {});
  const std::vector<std::string> ids = {
      none,
      edge_id_for("a", "b", "related_to", 0, {}, {}),
      edge_id_for("a", "b", "related_to", {}, 0.0, {}),
      edge_id_for("a", "b", "related_to", {}, -0.0, {}),
      edge_id_for("a", "b", "related_to", {}, {}, 0.0),
      edge_id_for("a", "b", "related_to", -5, {}, {}),
      // Length prefixes keep "ab"+"c" apart from "a"+"bc".
      edge_id_for("ab", "c", "related_to", {}, {}, {}),
      edge_id_for("a", "bc", "related_to", {}, {}, {}),
  };
  for (std::size_t i = 0; i < ids.size(); ++i) {
    EXPECT_EQ(ids[i].size(), 36u);
    EXPECT_EQ(ids[i][14], '4');
    for (std::size_t j = i + 1; j < ids.size(); ++j) EXPECT_NE(ids[i], ids[j]) << i << " " << j;
  }
}

TEST_F(EdgesTest, WriteTwiceGivesOneRowAtTheLaterEndTime) {
  const std::string a = node("a");
  const std::string b = node("b");
  ASSERT_OK_AND_ASSIGN(auto first, write_plain_edge(vault(), a, b, EdgeType::DerivedFrom));
  ASSERT_OK_AND_ASSIGN(auto second, write_plain_edge(vault(), a, b, EdgeType::DerivedFrom));
  EXPECT_EQ(first.kind, Kind::Written);
  EXPECT_EQ(second.kind, Kind::AlreadyPresent);
  EXPECT_EQ(first.edge_id, second.edge_id);
  ASSERT_OK_AND_ASSIGN(auto rows, vault().edges_into(b, EdgeType::DerivedFrom));
  ASSERT_EQ(rows.size(), 1u);
  ASSERT_OK_AND_ASSIGN(auto na, vault().get_node(a));
  ASSERT_OK_AND_ASSIGN(auto nb, vault().get_node(b));
  ASSERT_TRUE(na && nb);
  EXPECT_EQ(rows[0].created_at, std::max(na->created_at, nb->created_at));
  EXPECT_EQ(rows[0].edge_id, *first.edge_id);

  EdgeWriteRequest weighted{a, b, EdgeType::DerivedFrom, std::nullopt, 0.5, std::nullopt, {}};
  ASSERT_OK_AND_ASSIGN(auto third, write_edge(vault(), weighted));
  EXPECT_EQ(third.kind, Kind::Written);
  EXPECT_NE(third.edge_id, first.edge_id);
}

TEST_F(EdgesTest, EndsAreChecked) {
  const std::string a = node("a");
  ASSERT_OK_AND_ASSIGN(auto same, write_plain_edge(vault(), "ghost", "ghost", EdgeType::About));
  EXPECT_EQ(same, (EdgeWriteOutcome{Kind::SameEnds, std::nullopt}));
  EXPECT_ERROR(write_plain_edge(vault(), "ghost", a, EdgeType::About), VaultErrorKind::InvalidInput,
               "Invalid input: an edge end is not a node of the vault");
  EXPECT_ERROR(write_plain_edge(vault(), a, "ghost", EdgeType::About), VaultErrorKind::InvalidInput,
               "Invalid input: an edge end is not a node of the vault");
}

TEST_F(EdgesTest, CarryingKeepsPolarityApart) {
  const std::string old_node = node("old");
  const std::string new_node = node("new");
  const std::string target = node("target");
  qm_vault_core::EdgeRecord supporting{"x", old_node, target, "supported_by", 0, {}, 2.0, {}};
  ASSERT_OK_AND_ASSIGN(bool carried, carry_edge(vault(), supporting, new_node, target));
  EXPECT_TRUE(carried);
  // Same polarity, other weight: nothing more.
  supporting.weight = 7.0;
  ASSERT_OK_AND_ASSIGN(carried, carry_edge(vault(), supporting, new_node, target));
  EXPECT_FALSE(carried);
  // Opposite polarity: a second edge.
  supporting.weight = -1.0;
  ASSERT_OK_AND_ASSIGN(carried, carry_edge(vault(), supporting, new_node, target));
  EXPECT_TRUE(carried);
  ASSERT_OK_AND_ASSIGN(auto rows, vault().edges_into(target, EdgeType::SupportedBy));
  EXPECT_EQ(rows.size(), 2u);

  supporting.edge_type = "Supported_By";
  ASSERT_OK_AND_ASSIGN(carried, carry_edge(vault(), supporting, old_node, target));
  EXPECT_FALSE(carried);
}

TEST(PolarityTest, BundleWeightsAndExport) {
  struct Case {
    const char* edge;
    std::optional<double> weight;
  };
  for (const Case& c : {Case{R"({"weight": 2})", 2.0}, Case{R"({"weight": -3})", 0.0},
                        Case{R"({"weight": 2, "qualifiers": {"polarity": "contradicts"}})", -3.0},
                        Case{R"({"qualifiers": {"polarity": "contradicts"}})", -1.0},
                        Case{R"({"weight": "2"})", std::nullopt},
                        Case{R"({"qualifiers": {"polarity": "Contradicts"}})", std::nullopt}}) {
    SCOPED_TRACE(c.edge);
    EXPECT_EQ(bundle_edge_weight(Json::parse(c.edge)), c.weight);
  }
  const Json contradicts = {{"polarity", "contradicts"}};
  EXPECT_EQ(exported(-3.0),
            std::pair(std::optional<double>(2.0), std::optional<Json>(contradicts)));
  EXPECT_EQ(exported(-1.0), std::pair(std::optional<double>(), std::optional<Json>(contradicts)));
  EXPECT_EQ(exported(-0.5), std::pair(std::optional<double>(), std::optional<Json>(contradicts)));
  EXPECT_EQ(exported(2.0), std::pair(std::optional<double>(2.0), std::optional<Json>()));
  EXPECT_EQ(exported(std::nullopt), std::pair(std::optional<double>(), std::optional<Json>()));
}

}  // namespace
}  // namespace qm_vault::edges
