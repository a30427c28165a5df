#include "qm_vault/clinical_listings.h"

#include <gtest/gtest.h>

#include "qm_base/testing.h"
#include "qm_vault/adapter.h"

namespace qm_vault::clinical {
namespace {

using qm_base::Json;
using qm_vault_core::VaultErrorKind;

class ClinicalListingsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto opened = open_inproc_vault_adapter("dev", env_);
    ASSERT_OK(opened);
    adapter_.emplace(std::move(*opened));
  }
  void insert(std::string type, std::optional<std::string> source_kind, Json payload) {
    qm_vault_core::InsertNodeRequest request;
    request.node_type = std::move(type);
    request.node_class = "Derived";
    request.ring = "R3";
    request.schema_version = "1.0.0";
    request.source_kind = std::move(source_kind);
    request.payload = std::move(payload);
    request.wrapped_vmk = placeholder_wrapped_vmk();
    ASSERT_OK(adapter_->vault()->insert_node(std::move(request)));
  }
  NodeQueryFn query() {
    return [this](const qm_vault_core::NodeQuery& q) { return adapter_->vault()->query_nodes(q); };
  }

  qm_base::TestEnv env_;
  std::optional<VaultCoreAdapter> adapter_;
};

TEST_F(ClinicalListingsTest, ListsWikiNodesAndIntakeClaims) {
  insert("DerivedArtifact", "health-wiki", {{"extensions", {{"wiki", nullptr}}}});
  insert("DerivedArtifact", "health-wiki", {{"extensions", Json::array()}});
  insert("DerivedArtifact", "other", {{"extensions", {{"wiki", 1}}}});
  insert("Claim", "onboarding-intake", {{"extensions", {{"intake_field", "activity_level"}}}});
  insert("Claim", "onboarding-intake", {{"extensions", {{"intake_field", "sleep"}}}});
  insert("Claim", "app", {{"extensions", {{"intake_field", "activity_level"}}}});
  ASSERT_OK_AND_ASSIGN(auto wikis, list_wiki_nodes(query()));
  EXPECT_EQ(wikis.size(), 1u);
  ASSERT_OK_AND_ASSIGN(auto intake, list_intake_claims(query()));
  ASSERT_EQ(intake.size(), 1u);
  EXPECT_EQ(intake[0].source_kind, "onboarding-intake");
}

// A failed query is the store's error, never an empty listing.
TEST_F(ClinicalListingsTest, StoreErrorsAreReturned) {
  const NodeQueryFn failing = [](const qm_vault_core::NodeQuery&)
      -> qm_vault_core::VaultResult<std::vector<qm_vault_core::DecryptedNode>> {
    return qm_base::make_unexpected(qm_vault_core::VaultError::sqlite("database is locked", 5));
  };
  EXPECT_ERROR(list_wiki_nodes(failing), VaultErrorKind::Sqlite,
               "SQLite error: database is locked");
  EXPECT_ERROR(list_intake_claims(failing), VaultErrorKind::Sqlite,
               "SQLite error: database is locked");
}

}  // namespace
}  // namespace qm_vault::clinical
