// Registry input nodes and edges and recovery kit payloads read from text.
#include "qm_vault/input_records.h"

#include <gtest/gtest.h>

#include "qm_base/testing.h"

namespace qm_vault {
namespace {

using qm_base::JsonErrorKind;

TEST(InputRecordsTest, NodesAndEdges) {
  ASSERT_OK_AND_ASSIGN(auto nodes, read_input_nodes(R"( [{"node_id": "a"},
      {"node_id": "b", "node_type": "Claim", "source_kind": null, "extra": {"deep": [[{"x": 1}]]}, "created_at": 7},
      ["c", "Signal"]] )"));
  ASSERT_EQ(nodes.size(), 3u);
  EXPECT_EQ(nodes[0], (InputNode{"a", "", "", "", "", "", std::nullopt, 0}));
  EXPECT_EQ(nodes[1].node_type, "Claim");
  EXPECT_EQ(nodes[1].source_kind, std::nullopt);
  EXPECT_EQ(nodes[1].created_at, 7);
  EXPECT_EQ(nodes[2], (InputNode{"c", "Signal", "", "", "", "", std::nullopt, 0}));

  EXPECT_ERROR_TEXT(read_input_nodes("[{}]"), "missing field `node_id`");
  EXPECT_ERROR_KIND(read_input_nodes(R"([{"node_id": "a", "node_type": null}])"),
                    JsonErrorKind::InvalidType);
  EXPECT_ERROR_KIND(read_input_nodes(R"([{"node_id": "a", "status": "x", "status": "y"}])"),
                    JsonErrorKind::DuplicateField);
  EXPECT_ERROR_TEXT(read_input_nodes("[[]]"),
                    "invalid length 0, expected struct InputNode with 8 elements");
  EXPECT_FALSE(read_input_nodes(R"([{"node_id": "a"}] x)").has_value());
  EXPECT_FALSE(read_input_nodes("").has_value());
  EXPECT_FALSE(read_input_nodes(R"({"node_id": "a"})").has_value());

  ASSERT_OK_AND_ASSIGN(auto edges, read_input_edges(R"([{}, [], ["a", "b", "about"]])"));
  ASSERT_EQ(edges.size(), 3u);
  EXPECT_EQ(edges[0], (InputEdge{"", "", ""}));
  EXPECT_EQ(edges[1], (InputEdge{"", "", ""}));
  EXPECT_EQ(edges[2], (InputEdge{"a", "b", "about"}));
  EXPECT_FALSE(read_input_edges(R"([["a", "b", "c", "d"]])").has_value());
}

std::string word_text(const qm_base::SecretBytes& word) {
  return std::string(reinterpret_cast<const char*>(word.data()), word.size());
}

TEST(InputRecordsTest, KitPayloads) {
  ASSERT_OK_AND_ASSIGN(
      KitPayload kit,
      read_kit_payload(
          R"({"v": 1, "kit_id": "k", "created_at": -5, "key_epoch": 3, "phrase_version": 2, "words": ["abandon", "ability"]})"));
  EXPECT_EQ(kit.v, 1);
  EXPECT_EQ(kit.kit_id, "k");
  EXPECT_EQ(kit.created_at, -5);
  EXPECT_EQ(kit.key_epoch, 3u);
  EXPECT_EQ(kit.phrase_version, 2u);
  ASSERT_EQ(kit.words.size(), 2u);
  EXPECT_EQ(word_text(kit.words[1]), "ability");

  ASSERT_OK_AND_ASSIGN(KitPayload array, read_kit_payload(R"([1, "k", 0, 0, 0, []])"));
  EXPECT_TRUE(array.words.empty());
  EXPECT_ERROR_TEXT(read_kit_payload(R"([1, "k", 0, 0, 0])"),
                    "invalid length 5, expected struct KitPayload with 6 elements");
  EXPECT_ERROR_TEXT(
      read_kit_payload(
          R"({"v": 1, "kit_id": "k", "created_at": 0, "key_epoch": 0, "phrase_version": 0})"),
      "missing field `words`");
  EXPECT_ERROR_TEXT(
      read_kit_payload(R"({"v": 1, "created_at": 0, "key_epoch": 0, "phrase_version": 0})"),
      "missing field `kit_id`");
  EXPECT_FALSE(read_kit_payload(R"([256, "k", 0, 0, 0, []])").has_value());
  EXPECT_FALSE(read_kit_payload(R"([1, "k", 0, -1, 0, []])").has_value());
  EXPECT_FALSE(read_kit_payload(R"([1, "k", 0, 0, 4294967296, []])").has_value());
}

TEST(InputRecordsTest, KitErrorsNeverQuoteWords) {
  // Words in the wrong places: every complaint names the problem, not the word.
  for (
      const char* text :
      {R"(["abandon ability able", "k", 0, 0, 0, []])",
       R"([1, "k", 0, 0, 0, ["abandon", 7, "zoo"]])", R"([1, "k", "abandon", 0, 0, []])",
       R"({"v": "abandon", "kit_id": "k", "created_at": 0, "key_epoch": 0, "phrase_version": 0, "words": []})"}) {
    SCOPED_TRACE(text);
    auto read = read_kit_payload(text);
    ASSERT_FALSE(read.has_value());
    EXPECT_EQ(read.error().message().find("abandon"), std::string::npos) << read.error().message();
  }
}

}  // namespace
}  // namespace qm_vault
