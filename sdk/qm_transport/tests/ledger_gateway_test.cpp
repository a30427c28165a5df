// Consent proofs of the ledger gateway, filed in the stub ledger.
#include "qm_transport/ledger_gateway.h"

#include <gtest/gtest.h>

#include "qm_base/digest.h"
#include "qm_base/testing.h"

namespace {

using qm_transport::LedgerGateway;
using qm_transport::StubLedgerBackend;

TEST(LedgerGateway, ProofIdsAndSignatures) {
  LedgerGateway stub(std::make_shared<StubLedgerBackend>(), "stub");
  const auto proof = stub.create_consent_proof("a", "b", "c", "d", 1735689600.0, 9.0, "o", 7);
  EXPECT_EQ(proof.proof_id, "proof_" + qm_base::sha256_hex(std::string_view("a:b")));
  EXPECT_EQ(proof.signature, "sig_" + qm_base::sha256_hex(std::string_view("a:b:c:d:1735689600")));
  EXPECT_EQ(proof.algorithm, "stub_ed25519");
  EXPECT_EQ(proof.subject, "a");
  EXPECT_EQ(proof.consent_hash, "b");
  EXPECT_EQ(proof.scope, "c");
  EXPECT_EQ(proof.recipient, "d");
  EXPECT_EQ(proof.note, "o");
  EXPECT_EQ(proof.issued_at, 1735689600.0);
  EXPECT_EQ(proof.expires_at, 9.0);
  EXPECT_EQ(proof.sequence, 7);

  // Only a, b fix the id; only a, b, c, d and the first time the signature.
  const auto other = stub.create_consent_proof("a", "b", "x", "y", 1.5, 3.0, std::nullopt, 1);
  EXPECT_EQ(other.proof_id, proof.proof_id);
  EXPECT_EQ(other.signature, "sig_" + qm_base::sha256_hex(std::string_view("a:b:x:y:1.5")));
  const auto one = stub.create_consent_proof("a", "b", "x", "y", 1.0, 3.0, std::nullopt, 1);
  const auto later = stub.create_consent_proof("a", "b", "x", "y", 1.0, 99.0, "n", 2);
  EXPECT_NE(one.signature, other.signature);
  EXPECT_EQ(one.signature, later.signature);
  EXPECT_EQ(one.signature, "sig_" + qm_base::sha256_hex(std::string_view("a:b:x:y:1")));

  LedgerGateway live(nullptr, "live");
  EXPECT_EQ(live.create_consent_proof("a", "b", "c", "d", 0.5, 0, {}, 0).algorithm, "ed25519");
  EXPECT_EQ(
      LedgerGateway(nullptr, "Stub").create_consent_proof("a", "b", "", "", 0, 0, {}, 0).algorithm,
      "ed25519");
}

TEST(LedgerGateway, TimesAsShortestDecimals) {
  const struct {
    double value;
    const char* text;
  } cases[] = {{1735689600.0, "1735689600"},     {0.5, "0.5"}, {1.0, "1"},         {-2.25, "-2.25"},
               {1e21, "1000000000000000000000"}, {0.1, "0.1"}, {1e-7, "0.0000001"}};
  for (const auto& c : cases) EXPECT_EQ(qm_transport::shortest_decimal(c.value), c.text);
}

TEST(LedgerGateway, ProofsFiledInTheStub) {
  auto ledger = std::make_shared<StubLedgerBackend>();
  LedgerGateway gateway(ledger, "stub");
  const auto first = gateway.create_consent_proof("k", "v1", "c", "d", 1, 2, {}, 1);
  const auto second = gateway.create_consent_proof("k", "v2", "c", "d", 1, 2, {}, 2);
  ASSERT_OK_AND_ASSIGN(auto tx, ledger->append_consent(first));
  EXPECT_EQ(tx, "stub_tx_" + qm_base::sha256_hex(std::string_view(first.proof_id)));
  ASSERT_OK(ledger->append_consent(second));
  ASSERT_OK_AND_ASSIGN(bool holds, ledger->verify_consent("k", "v2"));
  EXPECT_TRUE(holds);
  ASSERT_OK_AND_ASSIGN(holds, ledger->verify_consent("k", "v1"));
  EXPECT_FALSE(holds);
  ASSERT_OK_AND_ASSIGN(holds, ledger->verify_consent("never", "v1"));
  EXPECT_FALSE(holds);
}

}  // namespace
