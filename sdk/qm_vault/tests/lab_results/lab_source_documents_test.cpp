// The document a lab draw names: only an active document node, followed to
// its current version, in the vault or the history store beside it.
#include "qm_vault/lab_source_documents.h"

#include <gtest/gtest.h>

#include "edge_resolution/edge_test_util.h"
#include "qm_base/testing.h"

namespace qm_vault::testing {
namespace {

class LabSourceDocumentTest : public EdgeFixture {
 protected:
  std::string document(std::optional<std::string> status = std::nullopt) {
    return put({.node_type = "Document", .node_class = "Artifact", .status = std::move(status)});
  }
};

TEST_F(LabSourceDocumentTest, OnlyActiveDocumentsCountAndAnswersAreKept) {
  attach();
  const std::string active = document();
  const std::string retired = document("superseded");
  const std::string claim = put({.node_type = "Claim", .node_class = "Clinical"});
  const std::string in_history = put_history({.node_type = "Document", .node_class = "Artifact"});

  SourceDocumentMemo memo;
  EXPECT_TRUE(is_active_document(adapter, active, memo));
  EXPECT_FALSE(is_active_document(adapter, retired, memo));
  EXPECT_FALSE(is_active_document(adapter, claim, memo));
  EXPECT_FALSE(is_active_document(adapter, "no-such-node", memo));
  EXPECT_TRUE(is_active_document(adapter, in_history, memo));
  EXPECT_EQ(memo.size(), 5u);

  // A remembered answer is not read again.
  memo[claim] = true;
  EXPECT_TRUE(is_active_document(adapter, claim, memo));
}

TEST_F(LabSourceDocumentTest, HistoryRowsCountOnlyWithTheHistoryAttached) {
  const std::string in_history = put_history({.node_type = "Document", .node_class = "Artifact"});
  SourceDocumentMemo memo;
  EXPECT_FALSE(is_active_document(adapter, in_history, memo));
}

TEST_F(LabSourceDocumentTest, ADrawFollowsItsSourceToTheCurrentDocument) {
  attach();
  const std::string first = document();
  const std::string draw = put({.node_type = "Claim", .node_class = "Clinical"});
  edge(first, draw, qm_vault_core::EdgeType::DerivedFrom);

  SourceDocumentMemo memo;
  // Its own reference stays while that document is active.
  EXPECT_EQ(source_document_of(adapter, draw, first, memo), first);

  const std::string second = document();
  replace(first, second);
  memo.clear();
  // The reference as written is retired: the source edge leads to the new version.
  EXPECT_EQ(source_document_of(adapter, draw, first, memo), second);
  EXPECT_EQ(source_document_of(adapter, draw, std::nullopt, memo), second);

  // No source edge and no usable reference: no document.
  const std::string lone = put({.node_type = "Claim", .node_class = "Clinical"});
  EXPECT_EQ(source_document_of(adapter, lone, "no-such-node", memo), std::nullopt);
}

TEST_F(LabSourceDocumentTest, EdgesAreTriedInOrderAndUnresolvableOnesPassedOver) {
  attach();
  const std::string note = put({.node_type = "Claim", .node_class = "Clinical"});
  const std::string doc = document();
  const std::string later = document();
  const std::string draw = put({.node_type = "Claim", .node_class = "Clinical"});
  const auto edge_from = [&](const std::string& from) {
    qm_vault_core::EdgeRecord e;
    e.from_node_id = from;
    e.to_node_id = draw;
    e.edge_type = "derived_from";
    return e;
  };
  edge_resolve::EdgeResolver resolver(adapter);
  SourceDocumentMemo memo;
  EXPECT_EQ(
      first_source_document(
          adapter, {edge_from("no-such-node"), edge_from(note), edge_from(doc), edge_from(later)},
          resolver, memo),
      doc);
  EXPECT_EQ(first_source_document(adapter, {edge_from(note)}, resolver, memo), std::nullopt);
}

}  // namespace
}  // namespace qm_vault::testing
