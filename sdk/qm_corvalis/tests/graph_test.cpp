// Graph records: strict reading from objects and arrays, and round trips.
#include "qm_corvalis/graph.h"

#include <gtest/gtest.h>

#include "qm_base/testing.h"

namespace qm_corvalis {
namespace {

using qm_base::Json;

Json node_object() {
  return Json::parse(R"({"node_id":"n1","node_type":"Signal","subtype":"daily_summary",
    "payload":{"a":1},"created_at":"2024-03-01T00:00:00Z","updated_at":null,
    "metadata":{"ring":"R1"}})");
}

TEST(NodeFromValue, ReadsObjectAndIgnoresUnknownMembers) {
  Json value = node_object();
  value["ring"] = Json::array({1, 2});
  const Json before = value;
  const auto node = Node::from_value(value);
  ASSERT_TRUE(node.has_value());
  EXPECT_EQ(node->node_id, "n1");
  EXPECT_EQ(node->subtype, "daily_summary");
  EXPECT_FALSE(node->updated_at.has_value());
  EXPECT_EQ(node->metadata.at("ring"), "R1");
  EXPECT_EQ(value, before);
}

TEST(NodeFromValue, OptionalTextsAbsentOrNull) {
  Json value = node_object();
  value.erase("subtype");
  value.erase("updated_at");
  auto node = Node::from_value(value);
  ASSERT_TRUE(node.has_value());
  EXPECT_FALSE(node->subtype.has_value());
  value["subtype"] = nullptr;
  node = Node::from_value(value);
  ASSERT_TRUE(node.has_value());
  EXPECT_FALSE(node->subtype.has_value());
}

TEST(NodeFromValue, NullPayloadIsAValueButMissingPayloadFails) {
  Json value = node_object();
  value["payload"] = nullptr;
  const auto node = Node::from_value(value);
  ASSERT_TRUE(node.has_value());
  EXPECT_TRUE(node->payload.is_null());
  value.erase("payload");
  EXPECT_FALSE(Node::from_value(value).has_value());
}

TEST(NodeFromValue, FirstMissingFieldInDeclarationOrderIsReported) {
  Json value = node_object();
  value.erase("node_type");
  value.erase("metadata");
  EXPECT_FALSE(Node::from_value(value).has_value());
  // The reader's own reason names the first missing field.
  const auto read = qm_base::read_json_value<Node>(value);
  EXPECT_ERROR_TEXT(read, "missing field `node_type`");
}

TEST(NodeFromValue, WrongKindsAndOtherInputsReadAsNothing) {
  Json bad_metadata = node_object();
  bad_metadata["metadata"] = Json::array();
  Json bad_id = node_object();
  bad_id["node_id"] = 5;
  for (const Json& value : {bad_metadata, bad_id, Json("x"), Json(1), Json(true), Json(nullptr)}) {
    EXPECT_FALSE(Node::from_value(value).has_value()) << value.dump();
    EXPECT_FALSE(Edge::from_value(value).has_value()) << value.dump();
  }
}

TEST(NodeFromValue, ArrayFormNeedsExactlySevenElements) {
  const Json seven = Json::parse(R"(["n1","Signal",null,[1],"t",null,{"k":2}])");
  const auto node = Node::from_value(seven);
  ASSERT_TRUE(node.has_value());
  EXPECT_EQ(node->payload, Json::array({1}));
  EXPECT_EQ(node->metadata.at("k"), 2);

  Json six = seven;
  six.erase(six.size() - 1);
  EXPECT_FALSE(Node::from_value(six).has_value());
  Json eight = seven;
  eight.push_back(1);
  EXPECT_FALSE(Node::from_value(eight).has_value());
}

TEST(EdgeFromValue, ObjectAndArrayForms) {
  const Json array = Json::parse(R"(["e1","mentions","a","b",{"w":1},"2024-01-01T00:00:00Z"])");
  const auto edge = Edge::from_value(array);
  ASSERT_TRUE(edge.has_value());
  EXPECT_EQ(edge->target_id, "b");
  Json object = qm_base::to_json_value(*edge);
  ASSERT_EQ(Edge::from_value(object), edge);
  object.erase("properties");
  EXPECT_FALSE(Edge::from_value(object).has_value());
}

TEST(NodeFromValue, WrittenNodeReadsBack) {
  const auto node = Node::from_value(node_object());
  ASSERT_TRUE(node.has_value());
  EXPECT_EQ(Node::from_value(qm_base::to_json_value(*node)), node);
  ASSERT_OK_AND_ASSIGN(const Node again,
                       qm_base::read_json_text<Node>(qm_base::to_json_text(*node)));
  EXPECT_EQ(again, *node);
}

}  // namespace
}  // namespace qm_corvalis
