// Merkle roots and anchor envelopes.
#include <gtest/gtest.h>
#include <qm_base/digest.h>
#include <qm_base/encoding.h>

#include <string>
#include <vector>

#include "qm_audit_ledger/anchor.h"
#include "qm_audit_ledger/merkle.h"
#include "qm_base/testing.h"

namespace qm_audit_ledger {
namespace {

using K = AuditLedgerErrorKind;

std::string H(const std::string& text) { return qm_base::sha256_hex(text); }

TEST(MerkleTest, RootRules) {
  const std::string a = "a", b = "b", c = "c", d = "d", e = "e";
  const struct {
    const char* name;
    std::vector<std::string> leaves;
    std::string root;
  } cases[] = {
      {"none", {}, "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"one leaf is the root, hash or not", {"not a hash"}, "not a hash"},
      {"two", {a, b}, H(a + b)},
      {"three: the odd one pairs with itself", {a, b, c}, H(H(a + b) + H(c + c))},
      {"four", {a, b, c, d}, H(H(a + b) + H(c + d))},
      {"five", {a, b, c, d, e}, H(H(H(a + b) + H(c + d)) + H(H(e + e) + H(e + e)))},
      {"upper-case hex is text", {"AB", "ab"}, H("ABab")},
  };
  for (const auto& t : cases) EXPECT_EQ(compute_merkle_root(t.leaves), t.root) << t.name;
}

TEST(MerkleTest, VerificationTakesTheLeafCountWithTheRoot) {
  const std::vector<std::string> original = {"a", "b", "c"};
  const std::vector<std::string> last_repeated = {"a", "b", "c", "c"};
  const std::string root = compute_merkle_root(original);
  // The pairing rule alone cannot tell these lists apart...
  EXPECT_EQ(compute_merkle_root(last_repeated), root);
  // ...the leaf count can.
  EXPECT_TRUE(verify_merkle_root(original, root, 3));
  EXPECT_FALSE(verify_merkle_root(last_repeated, root, 3));
  EXPECT_FALSE(verify_merkle_root(original, root, 4));
  EXPECT_FALSE(verify_merkle_root(std::vector<std::string>{"a", "b", "x"}, root, 3));
  EXPECT_TRUE(verify_merkle_root({}, compute_merkle_root({}), 0));
}

TEST(MerkleTest, ResourceLeafHash) {
  EXPECT_EQ(compute_resource_leaf_hash(qm_base::as_bytes("abc")),
            "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

AnchorEnvelope valid_envelope() {
  return AnchorEnvelope{std::string(64, 'a'), "202405011000", "fhir_sync-1", std::string(64, 'b'),
                        std::string(64, 'c')};
}

TEST(AnchorEnvelopeTest, ValidateNamesTheFirstFailingField) {
  EXPECT_OK(valid_envelope().validate());
  const struct {
    const char* name;
    void (*edit)(AnchorEnvelope&);
    const char* field;  // nullptr: valid
  } cases[] = {
      {"upper-case root", [](AnchorEnvelope& e) { e.merkle_root = std::string(64, 'A'); },
       "merkle_root"},
      {"63-character root", [](AnchorEnvelope& e) { e.merkle_root.pop_back(); }, "merkle_root"},
      {"65-character root", [](AnchorEnvelope& e) { e.merkle_root += "a"; }, "merkle_root"},
      {"11-digit tb", [](AnchorEnvelope& e) { e.tb = "20240501100"; }, "tb"},
      {"tb with a space", [](AnchorEnvelope& e) { e.tb = "2024050110 0"; }, "tb"},
      {"empty purpose", [](AnchorEnvelope& e) { e.purpose_id.clear(); }, "purpose_id"},
      {"65-character purpose", [](AnchorEnvelope& e) { e.purpose_id = std::string(65, 'p'); },
       "purpose_id"},
      {"purpose with a dot", [](AnchorEnvelope& e) { e.purpose_id = "a.b"; }, "purpose_id"},
      {"purpose with a space", [](AnchorEnvelope& e) { e.purpose_id = "a b"; }, "purpose_id"},
      {"64-character purpose",
       [](AnchorEnvelope& e) { e.purpose_id = std::string(31, 'Z') + "_-" + std::string(31, '9'); },
       nullptr},
      {"policy hash", [](AnchorEnvelope& e) { e.policy_hash_ref = "x"; }, "policy_hash_ref"},
      {"manifest hash", [](AnchorEnvelope& e) { e.batch_manifest_hash = std::string(64, 'g'); },
       "batch_manifest_hash"},
      {"two bad: the first is named",
       [](AnchorEnvelope& e) {
         e.tb = "x";
         e.batch_manifest_hash = "y";
       },
       "tb"},
  };
  for (const auto& c : cases) {
    AnchorEnvelope envelope = valid_envelope();
    c.edit(envelope);
    if (c.field == nullptr) {
      EXPECT_OK(envelope.validate()) << c.name;
    } else {
      EXPECT_ERROR(envelope.validate(), K::InvalidAnchorField,
                   std::string("Audit ledger: invalid anchor envelope field ") + c.field)
          << c.name;
    }
  }
}

TEST(AnchorEnvelopeTest, CanonicalTextAndPayloadHash) {
  AnchorEnvelope envelope{"r\"oot", "tb", "p/1", "ph", "bm\n"};
  EXPECT_ERROR_KIND(envelope.validate(), K::InvalidAnchorField);
  const std::string text =
      R"({"batch_manifest_hash":"bm\n","merkle_root":"r\"oot","policy_hash_ref":"ph",)"
      R"("purpose_id":"p/1","tb":"tb"})";
  ASSERT_OK_AND_ASSIGN(const std::string canonical, envelope.canonical());
  EXPECT_EQ(canonical, text);
  ASSERT_OK_AND_ASSIGN(const std::string hash, envelope.tx_payload_hash());
  EXPECT_EQ(hash, qm_base::sha256_hex(text));
  ASSERT_OK_AND_ASSIGN(const AnchorEnvelope back,
                       qm_base::read_json_text<AnchorEnvelope>(qm_base::to_json_text(envelope)));
  EXPECT_EQ(back, envelope);
}

}  // namespace
}  // namespace qm_audit_ledger
