#include "qm_transport/ledger.h"

#include <gtest/gtest.h>

#include <thread>

#include "qm_base/testing.h"

namespace qm_transport {
namespace {

AuditEvent event(std::string id, std::string type, std::string actor) {
  return AuditEvent{std::move(id), std::move(type), std::move(actor), "vault", {}, {}, 1.0};
}

TEST(StubLedgerTest, TransactionIdentifiers) {
  EXPECT_EQ(stub_transaction_id(""),
            "stub_tx_e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  StubLedgerBackend ledger;
  ASSERT_OK_AND_ASSIGN(const std::string first, ledger.publish_audit(event("e1", "sync", "dev")));
  ASSERT_OK_AND_ASSIGN(const std::string second, ledger.publish_audit(event("e1", "sync", "dev")));
  EXPECT_EQ(first, second);
  EXPECT_EQ(first.size(), 72u);
  ASSERT_OK_AND_ASSIGN(const auto all, ledger.get_audit_history({}, {}, 10));
  EXPECT_EQ(all.size(), 2u);
}

TEST(StubLedgerTest, HistoryFiltersAndLimit) {
  StubLedgerBackend ledger;
  ASSERT_OK(ledger.publish_audit(event("1", "sync", "a")));
  ASSERT_OK(ledger.publish_audit(event("2", "share", "a")));
  ASSERT_OK(ledger.publish_audit(event("3", "sync", "b")));
  ASSERT_OK(ledger.publish_audit(event("4", "sync", "a")));
  ASSERT_OK_AND_ASSIGN(const auto none, ledger.get_audit_history({}, {}, 0));
  EXPECT_TRUE(none.empty());
  ASSERT_OK_AND_ASSIGN(const auto oldest, ledger.get_audit_history({}, {}, 2));
  ASSERT_EQ(oldest.size(), 2u);
  EXPECT_EQ(oldest[1].event_id, "2");
  ASSERT_OK_AND_ASSIGN(const auto a_sync, ledger.get_audit_history("a", "sync", 10));
  ASSERT_EQ(a_sync.size(), 2u);
  EXPECT_EQ(a_sync[0].event_id, "1");
  EXPECT_EQ(a_sync[1].event_id, "4");
}

TEST(StubLedgerTest, ConsentsAndDids) {
  StubLedgerBackend ledger;
  ConsentProof proof;
  proof.proof_id = "proof_1";
  proof.subject = "did:key:person";
  proof.consent_hash = "h1";
  ASSERT_OK_AND_ASSIGN(const std::string tx, ledger.append_consent(proof));
  EXPECT_EQ(tx, stub_transaction_id("proof_1"));
  ASSERT_OK_AND_ASSIGN(const bool held, ledger.verify_consent("did:key:person", "h1"));
  EXPECT_TRUE(held);
  proof.consent_hash = "h2";
  ASSERT_OK(ledger.append_consent(proof));
  ASSERT_OK_AND_ASSIGN(const bool old, ledger.verify_consent("did:key:person", "h1"));
  EXPECT_FALSE(old);
  ASSERT_OK_AND_ASSIGN(const bool unknown, ledger.verify_consent("did:key:other", "h2"));
  EXPECT_FALSE(unknown);

  ASSERT_OK_AND_ASSIGN(const DidDocument doc, ledger.resolve_did("did:key:x"));
  EXPECT_EQ(doc.id, "did:key:x");
  EXPECT_TRUE(doc.verification_methods.empty());
  EXPECT_EQ(doc.created, 1735689600.0);
  EXPECT_EQ(doc.updated, 1735689600.0);

  std::vector<std::thread> writers;
  writers.reserve(4);
  for (int t = 0; t < 4; ++t) {
    writers.emplace_back([&ledger, t] {
      for (int i = 0; i < 50; ++i) {
        (void)ledger.publish_audit(event(std::to_string(t * 100 + i), "sync", "c"));
      }
    });
  }
  for (auto& w : writers) w.join();
  ASSERT_OK_AND_ASSIGN(const auto many, ledger.get_audit_history("c", {}, 1000));
  EXPECT_EQ(many.size(), 200u);
}

}  // namespace
}  // namespace qm_transport
