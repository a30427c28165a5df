// The hash chain: entry form, appending, reopening, failures and verification.
#include "qm_audit_ledger/ledger.h"

#include <gtest/gtest.h>
#include <qm_base/digest.h>

#include <limits>
#include <string>
#include <vector>

#include "qm_audit_ledger/anchor.h"
#include "qm_audit_ledger/null_backend.h"
#include "qm_base/testing.h"

namespace qm_audit_ledger {
namespace {

using K = AuditLedgerErrorKind;
using Ledger = AuditLedger<InMemoryAuditStorage>;

constexpr std::int64_t kMay1 = 1'714'557'600;  // 2024-05-01T10:00:00Z

qm_base::FixedClock clock_at(std::int64_t seconds, std::uint32_t nanos = 0) {
  return qm_base::FixedClock(qm_base::UnixTime{seconds, nanos});
}

// An in-memory backend whose appends fail while `refuse` is set.
struct FlakyStorage : InMemoryAuditStorage {
  bool refuse = false;
  AuditResult<void> append(const AuditEntry& entry) {
    if (refuse) {
      return qm_base::make_unexpected(AuditLedgerError(K::Storage, "disk full"));
    }
    return InMemoryAuditStorage::append(entry);
  }
};

TEST(AuditLedgerTest, FirstEntryHashesItsTextEndingWithTheBar) {
  const auto clock = clock_at(kMay1, 120'000'000);
  ASSERT_OK_AND_ASSIGN(Ledger ledger, Ledger::open({}, clock));
  ASSERT_OK_AND_ASSIGN(const AuditEntry entry, ledger.append_audit_event(SyncRunStarted{
                                                   "issuer \"1\"", "full\\delta\n", "wh"}));
  EXPECT_EQ(entry.sequence, 0U);
  EXPECT_EQ(entry.prev_hash, "");
  EXPECT_EQ(entry.timestamp, "2024-05-01T10:00:00.120+00:00");
  const std::string text =
      "0|2024-05-01T10:00:00.120+00:00|"
      R"({"kind":"SyncRunStarted","issuer_id":"issuer \"1\"","run_type":"full\\delta\n",)"
      R"("window_hash":"wh"}|)";
  EXPECT_EQ(entry_hash_text(0, entry.timestamp, entry.kind, ""), text);
  EXPECT_EQ(entry.entry_hash, qm_base::sha256_hex(text));
  EXPECT_EQ(ledger.next_sequence(), 1U);
  EXPECT_EQ(ledger.last_hash(), entry.entry_hash);
  ASSERT_OK_AND_ASSIGN(const auto stored, ledger.storage().read_all());
  EXPECT_EQ(stored, std::vector<AuditEntry>{entry});
}

TEST(AuditLedgerTest, TimestampsShowTheShortestExactFraction) {
  const struct {
    std::int64_t seconds;
    std::uint32_t nanos;
    const char* text;
  } cases[] = {
      {kMay1, 0, "2024-05-01T10:00:00+00:00"},
      {kMay1, 120'000'000, "2024-05-01T10:00:00.120+00:00"},
      {kMay1, 123'456'000, "2024-05-01T10:00:00.123456+00:00"},
      {kMay1, 123'456'789, "2024-05-01T10:00:00.123456789+00:00"},
      {kMay1, 1, "2024-05-01T10:00:00.000000001+00:00"},
      {-1, 500'000'000, "1969-12-31T23:59:59.500+00:00"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(entry_timestamp(qm_base::UnixTime{c.seconds, c.nanos}), c.text);
  }
}

TEST(AuditLedgerTest, KindJsonOfEveryEvent) {
  const struct {
    AuditEventKind event;
    const char* json;
  } cases[] = {
      {ExternalConnectInitiated{"i"}, R"({"kind":"ExternalConnectInitiated","issuer_id":"i"})"},
      {ExternalConnectSucceeded{"i", "s"},
       R"({"kind":"ExternalConnectSucceeded","issuer_id":"i","scopes_hash":"s"})"},
      {ExternalConnectFailed{"i", "e"},
       R"({"kind":"ExternalConnectFailed","issuer_id":"i","error_code":"e"})"},
      {SyncRunStarted{"i", "r", "w"},
       R"({"kind":"SyncRunStarted","issuer_id":"i","run_type":"r","window_hash":"w"})"},
      {ResourceBatchFetched{"Observation", 0, "b"},
       R"({"kind":"ResourceBatchFetched","resource_type":"Observation","count":0,"batch_hash":"b"})"},
      {CanonicalStored{"Patient", 18446744073709551615ULL, "r"},
       R"({"kind":"CanonicalStored","resource_type":"Patient","count":18446744073709551615,)"
       R"("content_hashes_root":"r"})"},
      {TransformCompleted{"v/2", "c"},
       R"({"kind":"TransformCompleted","transform_version":"v/2","counts_hash":"c"})"},
      {SyncRunCompleted{"ok\t\x01", "c"},
       R"({"kind":"SyncRunCompleted","status":"ok\t\u0001","counts_hash":"c"})"},
      {ExternalRevoked{"\xc3\xa9"}, "{\"kind\":\"ExternalRevoked\",\"issuer_id\":\"\xc3\xa9\"}"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(kind_json(c.event), c.json);
    ASSERT_OK_AND_ASSIGN(const AuditEventKind back,
                         qm_base::read_json_text<AuditEventKind>(c.json));
    EXPECT_EQ(back, c.event);
  }
}

TEST(AuditLedgerTest, RecordsReadFromJsonWithTheirExpectationTexts) {
  const AuditEntry entry{3, "t", ExternalRevoked{"i"}, "h", "p"};
  ASSERT_OK_AND_ASSIGN(const AuditEntry back,
                       qm_base::read_json_text<AuditEntry>(qm_base::to_json_text(entry)));
  EXPECT_EQ(back, entry);
  const struct {
    qm_base::Result<bool, qm_base::JsonError> result;
    const char* text;
  } cases[] = {
      {qm_base::read_json_text<AuditEntry>("5").map([](auto&&) { return true; }),
       "invalid type: integer `5`, expected struct AuditEntry"},
      {qm_base::read_json_text<Checkpoint>("true").map([](auto&&) { return true; }),
       "invalid type: boolean `true`, expected struct Checkpoint"},
      {qm_base::read_json_text<AnchorEnvelope>("\"x\"").map([](auto&&) { return true; }),
       "invalid type: string \"x\", expected struct AnchorEnvelope"},
      {qm_base::read_json_text<AuditEventKind>(R"({"kind":"SyncRunStarted","issuer_id":1})")
           .map([](auto&&) { return true; }),
       "invalid type: integer `1`, expected a string"},
      {qm_base::read_json_text<AuditEventKind>(R"({"kind":"Nope"})").map([](auto&&) {
         return true;
       }),
       nullptr},
      {qm_base::read_json_text<AuditEventKind>(R"({"kind":"ExternalRevoked"})").map([](auto&&) {
         return true;
       }),
       "missing field `issuer_id`"},
      {qm_base::read_json_text<Checkpoint>(R"({"sequence":1,"sequence":2,"entry_hash":""})")
           .map([](auto&&) { return true; }),
       "duplicate field `sequence`"},
  };
  for (const auto& c : cases) {
    ASSERT_FALSE(c.result.has_value());
    if (c.text != nullptr) {
      EXPECT_EQ(c.result.error().message(), c.text);
    } else {
      EXPECT_TRUE(c.result.error().message().starts_with("unknown variant `Nope`"));
    }
  }
}

AuditResult<std::vector<AuditEntry>> chain_of(std::size_t n) {
  auto clock = clock_at(kMay1);
  QM_TRY_ASSIGN(auto ledger, Ledger::open({}, clock));
  for (std::size_t i = 0; i < n; ++i) {
    clock.advance_millis(1);
    QM_TRY(ledger.append_audit_event(ResourceBatchFetched{"Observation", i, "b"}));
  }
  return ledger.storage().entries;
}

TEST(AuditLedgerTest, ReopeningContinuesTheChain) {
  InMemoryAuditStorage storage;
  ASSERT_OK_AND_ASSIGN(storage.entries, chain_of(3));
  ASSERT_OK_AND_ASSIGN(Ledger reopened, Ledger::open(std::move(storage)));
  EXPECT_EQ(reopened.next_sequence(), 3U);
  ASSERT_OK_AND_ASSIGN(const AuditEntry next,
                       reopened.append_audit_event(SyncRunCompleted{"ok", "c"}));
  EXPECT_EQ(next.sequence, 3U);
  EXPECT_EQ(next.prev_hash, reopened.storage().entries[2].entry_hash);
  EXPECT_OK(reopened.verify());

  // A checkpoint wins over what the entries say.
  InMemoryAuditStorage with_checkpoint;
  ASSERT_OK_AND_ASSIGN(with_checkpoint.entries, chain_of(3));
  with_checkpoint.checkpoint = Checkpoint{41, "cafe"};
  ASSERT_OK_AND_ASSIGN(Ledger from_checkpoint, Ledger::open(std::move(with_checkpoint)));
  ASSERT_OK_AND_ASSIGN(const AuditEntry after,
                       from_checkpoint.append_audit_event(ExternalRevoked{"i"}));
  EXPECT_EQ(after.sequence, 42U);
  EXPECT_EQ(after.prev_hash, "cafe");
}

TEST(AuditLedgerTest, FailedAppendLeavesTheLedgerWhereItWas) {
  auto clock = clock_at(kMay1);
  ASSERT_OK_AND_ASSIGN(auto ledger, AuditLedger<FlakyStorage>::open({}, clock));
  ASSERT_OK_AND_ASSIGN(const AuditEntry first, ledger.append_audit_event(ExternalRevoked{"a"}));
  ledger.storage().refuse = true;
  EXPECT_ERROR(ledger.append_audit_event(ExternalRevoked{"b"}), K::Storage,
               "Audit ledger: storage backend error");
  EXPECT_EQ(ledger.next_sequence(), 1U);
  EXPECT_EQ(ledger.last_hash(), first.entry_hash);
  ledger.storage().refuse = false;
  clock.advance_millis(5);
  ASSERT_OK_AND_ASSIGN(const AuditEntry retried, ledger.append_audit_event(ExternalRevoked{"b"}));
  EXPECT_EQ(retried.sequence, 1U);
  EXPECT_EQ(retried.prev_hash, first.entry_hash);
  EXPECT_OK(ledger.verify());
}

TEST(AuditLedgerTest, SequenceAfterTheLargestIsRefusedNotWrapped) {
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
  InMemoryAuditStorage storage;
  storage.checkpoint = Checkpoint{kMax - 1, "h"};
  ASSERT_OK_AND_ASSIGN(Ledger ledger, Ledger::open(std::move(storage)));
  ASSERT_OK_AND_ASSIGN(const AuditEntry last, ledger.append_audit_event(ExternalRevoked{"a"}));
  EXPECT_EQ(last.sequence, kMax);
  EXPECT_EQ(ledger.next_sequence(), std::nullopt);
  EXPECT_ERROR(ledger.append_audit_event(ExternalRevoked{"b"}), K::InvalidEntry,
               "Audit ledger: invalid entry");
  EXPECT_EQ(ledger.last_hash(), last.entry_hash);
  EXPECT_EQ(ledger.storage().entries.size(), 1U);

  InMemoryAuditStorage full;
  full.entries.push_back(AuditEntry{kMax, "t", ExternalRevoked{"x"}, "e", "p"});
  ASSERT_OK_AND_ASSIGN(Ledger reopened, Ledger::open(std::move(full)));
  EXPECT_ERROR_KIND(reopened.append_audit_event(ExternalRevoked{"y"}), K::InvalidEntry);
}

TEST(AuditLedgerTest, VerificationNamesTheSequenceOfAnyTampering) {
  using Entries = std::vector<AuditEntry>;
  const struct {
    const char* name;
    void (*tamper)(Entries&);
    std::uint64_t at;
  } cases[] = {
      {"timestamp", [](Entries& e) { e[1].timestamp = "2024-05-01T10:00:00.500+00:00"; }, 1},
      {"event field", [](Entries& e) { std::get<ResourceBatchFetched>(e[2].kind).count = 9; }, 2},
      {"event kind",
       [](Entries& e) {
         e[2].kind = CanonicalStored{"Observation", 2, "b"};
       },
       2},
      {"entry hash", [](Entries& e) { e[0].entry_hash[0] ^= 1; }, 0},
      {"prev hash", [](Entries& e) { e[3].prev_hash = e[1].entry_hash; }, 3},
      {"sequence", [](Entries& e) { e[2].sequence = 7; }, 2},
      {"delete the first", [](Entries& e) { e.erase(e.begin()); }, 0},
      {"delete one", [](Entries& e) { e.erase(e.begin() + 2); }, 2},
      {"delete the last", [](Entries& e) { e.pop_back(); }, 3},
      {"swap two", [](Entries& e) { std::swap(e[1], e[2]); }, 1},
      {"repeat one", [](Entries& e) { e.push_back(e.back()); }, 4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    InMemoryAuditStorage storage;
    ASSERT_OK_AND_ASSIGN(storage.entries, chain_of(4));
    ASSERT_OK_AND_ASSIGN(Ledger ledger, Ledger::open(storage));
    ASSERT_OK(ledger.verify());
    c.tamper(ledger.storage().entries);
    const auto r = ledger.verify();
    EXPECT_ERROR(
        r, K::ChainIntegrity,
        "Audit ledger: hash chain integrity violation at sequence " + std::to_string(c.at));
    if (!r) {
      EXPECT_EQ(r.error().sequence, c.at);
    }
  }
}

TEST(AuditLedgerTest, ReadFromFiltersBySequence) {
  InMemoryAuditStorage storage;
  ASSERT_OK_AND_ASSIGN(storage.entries, chain_of(3));
  ASSERT_OK_AND_ASSIGN(const auto all, storage.read_all());
  ASSERT_OK_AND_ASSIGN(const auto from0, storage.read_from(0));
  ASSERT_OK_AND_ASSIGN(const auto from2, storage.read_from(2));
  ASSERT_OK_AND_ASSIGN(const auto beyond, storage.read_from(3));
  EXPECT_EQ(from0, all);
  ASSERT_EQ(from2.size(), 1U);
  EXPECT_EQ(from2[0], all[2]);
  EXPECT_TRUE(beyond.empty());
}

TEST(AuditLedgerTest, ErrorMessages) {
  const struct {
    AuditLedgerError error;
    const char* text;
    const char* code;
  } cases[] = {
      {AuditLedgerError(K::Storage, "SQLite says no"), "Audit ledger: storage backend error",
       "storage"},
      {AuditLedgerError::chain_integrity(18446744073709551615ULL),
       "Audit ledger: hash chain integrity violation at sequence 18446744073709551615",
       "chain_integrity"},
      {AuditLedgerError(K::CheckpointNotFound), "Audit ledger: checkpoint not found",
       "checkpoint_not_found"},
      {AuditLedgerError(K::Serialization, "bad"), "Audit ledger: serialization error",
       "serialization"},
      {AuditLedgerError(K::InvalidEntry), "Audit ledger: invalid entry", "invalid_entry"},
      {AuditLedgerError(K::InvalidAnchorField, "tb"),
       "Audit ledger: invalid anchor envelope field tb", "invalid_anchor_field"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.error.message(), c.text);
    EXPECT_EQ(c.error.code(), c.code);
  }
}

}  // namespace
}  // namespace qm_audit_ledger
