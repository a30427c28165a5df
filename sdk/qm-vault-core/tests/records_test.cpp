// Edge type texts, error display texts, the placeholder wrap and the JSON form
// of a node.
#include "qm_vault_core/records.h"

#include <gtest/gtest.h>

#include "qm_vault_core/errors.h"

namespace qm_vault_core {
namespace {

TEST(EdgeTypeTest, EveryTextFormRoundTripsAndIndexesAreFixed) {
  std::size_t count = 0;
  for (std::size_t i = 0; i < kEdgeTypeCount; ++i) {
    const auto type = static_cast<EdgeType>(i);
    const auto text = edge_type_text(type);
    ASSERT_FALSE(text.empty());
    EXPECT_EQ(edge_type_from_str(text), type) << text;
    ++count;
  }
  EXPECT_EQ(count, 30u);
  // The mirror's case index is this index plus 1.
  EXPECT_EQ(edge_type_text(static_cast<EdgeType>(0)), "has_subject");
  EXPECT_EQ(edge_type_text(static_cast<EdgeType>(29)), "indexes");
  EXPECT_EQ(edge_type_from_str("owned_by"), static_cast<EdgeType>(2));
  EXPECT_EQ(edge_type_from_str("revokes"), EdgeType::Revokes);
}

TEST(EdgeTypeTest, RefusesAnyOtherText) {
  EXPECT_TRUE(edge_type_from_str("about").has_value());             // shortest
  EXPECT_TRUE(edge_type_from_str("generated_output").has_value());  // longest
  for (const char* text : {"OWNED_BY", "Owned_by", " owned_by", "owned_by ", "owned", "",
                           "generated_outputs", "generated_output\n"}) {
    EXPECT_FALSE(edge_type_from_str(text).has_value()) << '"' << text << '"';
  }
  EXPECT_FALSE(edge_type_from_str(std::string_view("owned_by\0", 9)).has_value());
}

TEST(ErrorTextTest, DisplayTextsAndCodesAreExact) {
  struct Case {
    VaultError error;
    const char* text;
    const char* code;
  };
  const Case cases[] = {
      {VaultError::sqlite("FOREIGN KEY constraint failed", 787),
       "SQLite error: FOREIGN KEY constraint failed", "sqlite"},
      {VaultError::serialization("x"), "Serialization error: x", "serialization"},
      {VaultError::crypto(VaultCryptoError::decryption_failed("d")),
       "Crypto error: Decryption failed: d", "crypto"},
      {VaultError::vmk_mismatch(),
       "VMK mismatch: the supplied key does not decrypt this vault's sentinel", "vmk_mismatch"},
      {VaultError::node_not_found("n1"), "Node not found: n1", "node_not_found"},
      {VaultError::duplicate_dedup_key("dk1:ab"), "Duplicate dedup_key: dk1:ab",
       "duplicate_dedup_key"},
      {VaultError::invalid_edge_type("x"), "Invalid edge type: x", "invalid_edge_type"},
      {VaultError::hash_chain("x"), "Hash chain error: x", "hash_chain"},
      {VaultError::lock_poisoned(), "Lock poisoned", "lock_poisoned"},
      {VaultError::invalid_input("x"), "Invalid input: x", "invalid_input"},
      {VaultError::key_epoch_changed(),
       "the vault was re-encrypted under a new key epoch during this write; reopen and retry",
       "key_epoch_changed"},
      {VaultError::not_derived_node_type("Claim"), "not a derived node type: Claim",
       "not_derived_node_type"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.error.message(), c.text);
    EXPECT_EQ(c.error.code(), c.code);
  }

  const struct {
    VaultCryptoError error;
    const char* text;
    const char* code;
  } crypto_cases[] = {
      {VaultCryptoError::encryption_failed("e"), "Encryption failed: e", "encryption_failed"},
      {VaultCryptoError::decryption_failed("d"), "Decryption failed: d", "decryption_failed"},
      {VaultCryptoError::kdf_failed("k"), "KDF failed: k", "kdf_failed"},
      {VaultCryptoError::invalid_input("i"), "Invalid input: i", "invalid_input"},
  };
  for (const auto& c : crypto_cases) {
    EXPECT_EQ(c.error.message(), c.text);
    EXPECT_EQ(c.error.code(), c.code);
  }
}

// Where an error was made travels with it (the caller's line, not the
// constructor's), and is no part of equality; the SQLite code is.
TEST(ErrorTextTest, WhereIsTheCallerAndEqualityIgnoresIt) {
  const VaultError a = VaultError::sqlite("busy", 5);
  const VaultError b = VaultError::sqlite("busy", 5);
  EXPECT_EQ(a, b);
  EXPECT_NE(a.where.line, b.where.line);
  EXPECT_TRUE(std::string_view(a.where.file).ends_with("records_test.cpp"));
  EXPECT_NE(a, VaultError::sqlite("busy", 6));
}

TEST(RecordsTest, PredicatesOnTypesAndStatuses) {
  EXPECT_TRUE(is_derived_node_type("KgSnapshot"));
  for (const char* t : {"kgsnapshot", "KgSnapshots", "", "HistoryIndex"}) {
    EXPECT_FALSE(is_derived_node_type(t)) << t;
  }
  for (const char* s : {"superseded", "corrected", "disputed", "merged", "redacted"}) {
    EXPECT_TRUE(is_valid_target_status(s)) << s;
  }
  for (const char* s : {"active", "obsolete", "", "Superseded"}) {
    EXPECT_FALSE(is_valid_target_status(s)) << s;
  }
}

TEST(RecordsTest, DecryptedNodeJsonHasThirteenMembersWithNulls) {
  DecryptedNode node;
  node.node_id = "id";
  node.payload = Json::object({{"a", 1}});
  node.created_at = 5;
  const Json json = to_json(node);
  EXPECT_EQ(json.size(), 13u);
  EXPECT_TRUE(json.at("updated_at").is_null());
  EXPECT_TRUE(json.at("dedup_key").is_null());
  EXPECT_EQ(json.at("created_at"), 5);
  EXPECT_EQ(json.at("payload"), node.payload);
}

}  // namespace
}  // namespace qm_vault_core
