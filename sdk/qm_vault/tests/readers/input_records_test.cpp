#include "qm_vault/input_records.h"

#include <gtest/gtest.h>

#include "qm_base/encoding.h"
#include "qm_base/testing.h"

namespace qm_vault {
namespace {

using qm_base::JsonErrorKind;

TEST(InputRecordsTest, NodesReadWithDefaults) {
  ASSERT_OK_AND_ASSIGN(auto nodes, read_input_nodes(R"([{"node_id":"a"},
        {"node_id":"b","node_type":"Claim","status":"active","source_kind":null,
         "extra":{"deep":[[{"x":[1,{"y":null}]}]]},"created_at":-5},
        ["c","Person","Identity","R1","active","{}","app",7]] 
 )"));
  ASSERT_EQ(nodes.size(), 3u);
  EXPECT_EQ(nodes[0].node_id, "a");
  EXPECT_EQ(nodes[0].node_type, "");
  EXPECT_EQ(nodes[0].payload_json, "");
  EXPECT_EQ(nodes[0].source_kind, std::nullopt);
  EXPECT_EQ(nodes[0].created_at, 0);
  EXPECT_EQ(nodes[1].node_type, "Claim");
  EXPECT_EQ(nodes[1].source_kind, std::nullopt);
  EXPECT_EQ(nodes[1].created_at, -5);
  EXPECT_EQ(nodes[2].source_kind, "app");
  EXPECT_EQ(nodes[2].created_at, 7);
}

TEST(InputRecordsTest, NodeRefusals) {
  struct Case {
    const char* text;
    const char* message;
  };
  for (const Case& c : {
           Case{"[{}]", "missing field `node_id`"},
           Case{"[[]]", "invalid length 0, expected struct InputNode with 8 elements"},
           Case{R"([{"node_id":"a","status":"x","status":"y"}])", "duplicate field `status`"},
       }) {
    SCOPED_TRACE(c.text);
    EXPECT_ERROR_TEXT(read_input_nodes(c.text), c.message);
  }
  EXPECT_ERROR_KIND(read_input_nodes(R"([{"node_id":"a","node_type":null}])"),
                    JsonErrorKind::InvalidType);
  EXPECT_ERROR_KIND(read_input_nodes(R"([{"node_id":"a","created_at":1.5}])"),
                    JsonErrorKind::InvalidType);
  EXPECT_IS_ERROR(read_input_nodes(R"([["a","","","","","",null,0,"extra"]])"));
  EXPECT_IS_ERROR(read_input_nodes(""));
  auto trailing = read_input_nodes(R"([{"node_id":"a"}] x)");
  ASSERT_IS_ERROR(trailing);
  EXPECT_NE(trailing.error().message().find("trailing characters"), std::string::npos)
      << trailing.error().message();
}

TEST(InputRecordsTest, EdgesDefaultEveryMember) {
  ASSERT_OK_AND_ASSIGN(auto edges,
                       read_input_edges(R"([{}, [], ["a","b","about"], {"edge_type":"x"}])"));
  ASSERT_EQ(edges.size(), 4u);
  EXPECT_EQ(edges[0].from_node_id, "");
  EXPECT_EQ(edges[1].edge_type, "");
  EXPECT_EQ(edges[2].to_node_id, "b");
  EXPECT_EQ(edges[3].edge_type, "x");
  EXPECT_IS_ERROR(read_input_edges(R"({"from_node_id":"a"})"));
}

std::span<const std::uint8_t> bytes(std::string_view text) { return qm_base::as_bytes(text); }

TEST(InputRecordsTest, KitPayloadForms) {
  ASSERT_OK_AND_ASSIGN(
      auto kit,
      read_kit_payload(bytes(
          R"({"v":1,"kit_id":"k","created_at":5,"key_epoch":2,"phrase_version":1,"words":["abandon","ability"]})")));
  EXPECT_EQ(kit.v, 1);
  EXPECT_EQ(kit.words, (std::vector<std::string>{"abandon", "ability"}));
  ASSERT_OK_AND_ASSIGN(auto array_form,
                       read_kit_payload(bytes(R"([1,"k",5,2,1,["abandon","ability"]])")));
  EXPECT_EQ(array_form.kit_id, kit.kit_id);
  EXPECT_EQ(array_form.words, kit.words);
  ASSERT_OK_AND_ASSIGN(
      auto empty,
      read_kit_payload(bytes(
          R"({"v":1,"kit_id":"k","created_at":5,"key_epoch":2,"phrase_version":1,"words":[]})")));
  EXPECT_TRUE(empty.words.empty());

  struct Case {
    const char* text;
    const char* message;
  };
  for (const Case& c : {
           Case{R"({"v":1,"kit_id":"k","created_at":5,"key_epoch":2,"phrase_version":1})",
                "missing field `words`"},
           Case{R"({"v":1,"created_at":5,"key_epoch":2,"phrase_version":1})",
                "missing field `kit_id`"},
           Case{R"([1,"k",5,2,1])", "invalid length 5, expected struct KitPayload with 6 elements"},
       }) {
    SCOPED_TRACE(c.text);
    EXPECT_ERROR_TEXT(read_kit_payload(bytes(c.text)), c.message);
  }
  for (
      const char* bad : {
          R"({"v":256,"kit_id":"k","created_at":5,"key_epoch":2,"phrase_version":1,"words":[]})",
          R"({"v":1,"kit_id":"k","created_at":5,"key_epoch":-1,"phrase_version":1,"words":[]})",
          R"({"v":1,"kit_id":"k","created_at":5,"key_epoch":2,"phrase_version":4294967296,"words":[]})",
      }) {
    SCOPED_TRACE(bad);
    EXPECT_IS_ERROR(read_kit_payload(bytes(bad)));
  }
}

// The recovery words never reach an error text, wherever a word is misplaced.
TEST(InputRecordsTest, KitErrorsNeverQuoteAWord) {
  for (
      const char* bad : {
          R"({"v":"zebrafinch","kit_id":"k","created_at":5,"key_epoch":2,"phrase_version":1,"words":[]})",
          R"({"v":1,"kit_id":"k","created_at":"zebrafinch","key_epoch":2,"phrase_version":1,"words":[]})",
          R"({"v":1,"kit_id":"k","created_at":5,"key_epoch":2,"phrase_version":1,"words":"zebrafinch"})",
          R"([1,"k",5,2,1,["abandon",7,"zebrafinch"],"zebrafinch"])",
          R"({"v":1,"kit_id":"k","created_at":5,"key_epoch":2,"phrase_version":1,"words":["zebrafinch"]} zebrafinch)",
          R"({"v":1,"kit_id":"k","created_at":5,"key_epoch":2,"phrase_version":1,"words":["zebrafinch)",
      }) {
    SCOPED_TRACE(bad);
    auto read = read_kit_payload(bytes(bad));
    ASSERT_IS_ERROR(read);
    EXPECT_EQ(read.error().message().find("zebrafinch"), std::string::npos)
        << read.error().message();
    EXPECT_EQ(read.error().detail.find("zebrafinch"), std::string::npos);
  }
}

}  // namespace
}  // namespace qm_vault
