// The in-memory vault service: its rules, refusals and controls.
#include "qm_transport/null_snapshot_backend.h"

#include <gtest/gtest.h>

#include <thread>

#include "qm_base/testing.h"
#include "qm_transport/cloud_head.h"
#include "sync_scenarios.h"
#include "vault_fixtures.h"

namespace {

using qm_transport::ManifestHead;
using qm_transport::NullSnapshotBackend;
using qm_transport::SyncError;
using qm_transport::SyncErrorKind;
using namespace qm_transport::testing;

constexpr const char* kAccount = "acct-test";

// Pushes `blob` as `version` and commits it on top of the current head.
void push(NullSnapshotBackend& service, std::uint64_t version, const std::string& text,
          std::vector<qm_wire_protocol::WrappedVMKInput> wraps = {wrap("passphrase", "w1")}) {
  std::vector<std::string> log;
  const auto blob = blob_of(text);
  push_blob(service, version, blob, log);
  const auto head = service.head();
  const auto m = make_manifest(kAccount, version, blob,
                               head ? std::optional(head->canonical_payload_hash) : std::nullopt);
  ASSERT_OK(service.commit_manifest({m, std::move(wraps)}));
}

TEST(NullSnapshotBackend, TwoDeviceScenario) {
  NullSnapshotBackend a;
  NullSnapshotBackend b = a.share_state();
  const auto log = run_two_device_scenario(a, b, kAccount);
  const std::vector<std::string> expected = {
      "ok none",
      "error vault_version_not_next Sync request rejected: HTTP 409 (vault_version_not_next)",
      "error expected_sha256_required Sync request rejected: HTTP 400 (expected_sha256_required)",
  };
  ASSERT_GE(log.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(log[i], expected[i]) << i;
  const std::string all = [&] {
    std::string text;
    for (const auto& line : log) text += line + "\n";
    return text;
  }();
  for (const char* needle :
       {"error blob_upload_refused Sync request rejected: HTTP 412 (blob_upload_refused)",
        "error wrap_method_dropped", "wrap ids kept: yes, no",
        "error vault_version_not_increasing Sync request rejected: HTTP 409",
        "error prev_manifest_hash_mismatch", "ok second", "error version_not_available",
        "error blob_hash_mismatch Sync request rejected: HTTP 422", "error blob_not_verified",
        "ok none\n"}) {
    EXPECT_NE(all.find(needle), std::string::npos) << needle << "\n" << all;
  }
  EXPECT_EQ(a.current_version(), 2u);
  EXPECT_EQ(a.current_blob(), blob_of("second snapshot, from device B"));
  EXPECT_EQ(a.commit_count(), 2u);
}

TEST(NullSnapshotBackend, StagedRaceScenario) {
  NullSnapshotBackend service;
  const auto log = run_staged_race_scenario(service, service, kAccount);
  ASSERT_EQ(log.size(), 13u);
  EXPECT_EQ(log[7], "error server_error Sync server error: HTTP 503");
  EXPECT_EQ(log[8], "error conflict Sync request rejected: HTTP 409 (conflict)");
  EXPECT_EQ(log[9],
            "error vault_version_not_increasing Sync request rejected: HTTP 409 "
            "(vault_version_not_increasing)");
  EXPECT_EQ(log[10].substr(0, 5), "ok 2 ");
  EXPECT_EQ(log[11], "error no_snapshot Sync request rejected: HTTP 404 (no_snapshot)");
  EXPECT_EQ(log.back(), "ok same list");
}

TEST(NullSnapshotBackend, PresignVersionRules) {
  NullSnapshotBackend service;
  const auto sha = std::optional(qm_transport::sha256_hex("x"));
  ASSERT_OK(service.presign_upload({1, "application/octet-stream", sha}, 1234));
  EXPECT_ERROR(service.presign_upload({2, "application/octet-stream", sha}, 1),
               SyncErrorKind::Rejected, "Sync request rejected: HTTP 409 (vault_version_not_next)");
  push(service, 1, "one");
  push(service, 2, "two");
  push(service, 3, "three");
  EXPECT_ERROR(service.presign_upload({3, "application/octet-stream", sha}, 1),
               SyncErrorKind::Rejected,
               "Sync request rejected: HTTP 409 (vault_version_not_increasing)");
  ASSERT_OK_AND_ASSIGN(auto slot,
                       service.presign_upload({4, "application/octet-stream", sha}, 1234));
  EXPECT_EQ(slot.upload_url, "mock://upload/vaults/acct-test/v4/" + *sha + ".blob");
  EXPECT_EQ(slot.expires_at, "2099-01-01T00:00:00Z");
  EXPECT_EQ(
      slot.required_headers.dump(),
      R"({"content-type":"application/octet-stream","x-goog-content-length-range":"1234,1234","x-goog-if-generation-match":"0"})");
}

TEST(NullSnapshotBackend, UploadAndAddressRules) {
  NullSnapshotBackend service;
  const auto blob = blob_of("abc");
  ASSERT_OK_AND_ASSIGN(
      auto slot,
      service.presign_upload({1, "application/octet-stream", qm_transport::sha256_hex("abc")}, 3));
  EXPECT_ERROR(service.upload_blob(slot.upload_url, blob_of("abcd"), {}), SyncErrorKind::Rejected,
               "Sync request rejected: HTTP 400 (blob_upload_refused)");
  ASSERT_OK(service.upload_blob(slot.upload_url, blob, {}));
  EXPECT_ERROR(service.upload_blob(slot.upload_url, blob, {}), SyncErrorKind::Rejected,
               "Sync request rejected: HTTP 412 (blob_upload_refused)");
  EXPECT_ERROR(service.upload_blob("https://elsewhere/x", blob, {}), SyncErrorKind::General,
               "Sync error: bad mock upload url");
  EXPECT_ERROR(service.download_blob("mock://upload/x"), SyncErrorKind::General,
               "Sync error: bad mock download url");
  EXPECT_ERROR(service.download_blob("mock://download/nothing"), SyncErrorKind::Rejected,
               "Sync request rejected: HTTP 404 (blob_not_found)");
  EXPECT_ERROR(service.verify_upload({"other-key", qm_transport::sha256_hex("abc"), 1, {}, {}}),
               SyncErrorKind::General, "Sync error: blob_key mismatch");
  EXPECT_ERROR(service.presign_download({}), SyncErrorKind::Rejected,
               "Sync request rejected: HTTP 404 (no_manifest)");
}

TEST(NullSnapshotBackend, FirstCommitRules) {
  const auto blob = blob_of("first");
  for (const auto& [prev, code] : std::vector<std::pair<std::optional<std::string>, std::string>>{
           {"-", ""}, {std::nullopt, ""}, {"abc", "first_manifest_prev_hash_set"}}) {
    NullSnapshotBackend service;
    std::vector<std::string> log;
    push_blob(service, 1, blob, log);
    auto m = make_manifest(kAccount, 1, blob, std::nullopt);
    m.prev_manifest_hash = prev;
    DeviceKey().sign(m);
    auto done = service.commit_manifest({m, {wrap("passphrase", "w")}});
    if (code.empty()) {
      EXPECT_OK(done);
    } else {
      EXPECT_ERROR(done, SyncErrorKind::Rejected, "Sync request rejected: HTTP 409 (" + code + ")");
    }
  }
}

TEST(NullSnapshotBackend, CommitRefusalsInOrder) {
  NullSnapshotBackend service;
  push(service, 1, "one", {wrap("passphrase", "w1"), wrap("recovery", "r1")});
  const auto h = service.head()->canonical_payload_hash;
  const auto blob = blob_of("two");
  std::vector<std::string> log;
  push_blob(service, 2, blob, log);
  const auto good = make_manifest(kAccount, 2, blob, h);
  const std::vector<qm_wire_protocol::WrappedVMKInput> both = {wrap("passphrase", "w1"),
                                                               wrap("recovery", "r1")};
  struct Case {
    std::string name;
    qm_wire_protocol::CloudVaultManifest manifest;
    std::vector<qm_wire_protocol::WrappedVMKInput> wraps;
    std::string expected;
  };
  auto with = [&](auto change, bool resign = true) {
    auto m = good;
    change(m);
    if (resign) DeviceKey().sign(m);
    return m;
  };
  const std::vector<Case> cases = {
      {"account", with([](auto& m) { m.individual_ref = "acct-other"; }), both,
       "HTTP 400 (user_id_mismatch)"},
      {"unsigned", with([](auto& m) { m.manifest_signature.reset(); }, false), both,
       "HTTP 422 (signature_invalid)"},
      {"tampered", with([](auto& m) { m.vault_blob_size_bytes += 1; }, false), both,
       "HTTP 422 (signature_invalid)"},
      {"no wraps", good, {}, "HTTP 422 (no_wraps)"},
      {"same version", with([](auto& m) { m.vault_version = 1; }), both,
       "HTTP 409 (vault_version_not_increasing)"},
      {"no prev", with([](auto& m) { m.prev_manifest_hash.reset(); }), both,
       "HTTP 409 (prev_manifest_hash_mismatch)"},
      {"epoch down", with([](auto& m) { m.epoch = 0; }), both, "HTTP 409 (non_monotonic_epoch)"},
      {"dropped", good, {wrap("passphrase", "w1")}, "HTTP 409 (wrap_method_dropped)"},
      {"unverified", with([](auto& m) { m.vault_blob_key = "vaults/acct-test/v2/other.blob"; }),
       both, "HTTP 422 (blob_not_verified)"},
      {"size", with([](auto& m) { m.vault_blob_size_bytes = 99; }), both,
       "HTTP 422 (blob_mismatch)"},
  };
  for (const auto& c : cases) {
    EXPECT_ERROR(service.commit_manifest({c.manifest, c.wraps}), SyncErrorKind::Rejected,
                 "Sync request rejected: " + c.expected)
        << c.name;
  }
  EXPECT_EQ(service.current_version(), 1u);  // every refusal left the head alone
  EXPECT_EQ(service.commit_count(), 1u);
  ASSERT_OK(service.commit_manifest({good, both}));
}

TEST(NullSnapshotBackend, RotationCounterAndSkippedVersions) {
  NullSnapshotBackend service;
  push(service, 1, "one");
  auto head = *service.head();
  head.manifest.rotation_counter = 5;
  head.manifest.vault_version = 3;
  DeviceKey().sign(head.manifest);
  service.seed_head(head.manifest, head.wraps);
  const auto h = service.head()->canonical_payload_hash;
  // A skipped version is accepted; a rotation counter behind the head at the
  // same epoch is not, at a higher epoch it is.
  const auto placeholder = [&](std::uint64_t version, std::uint64_t epoch,
                               std::optional<std::uint64_t> rotation) {
    qm_wire_protocol::CloudVaultManifest m;
    m.individual_ref = kAccount;
    m.vault_version = version;
    m.vault_blob_hash = std::string(64, '0');
    m.vault_blob_key = "none";
    m.updated_at = "2025-01-01T00:00:00Z";
    m.epoch = epoch;
    m.rotation_counter = rotation;
    m.prev_manifest_hash = h;
    DeviceKey().sign(m);
    return m;
  };
  EXPECT_ERROR(
      service.commit_manifest({placeholder(5, 1, std::nullopt), {wrap("passphrase", "w1")}}),
      SyncErrorKind::Rejected, "Sync request rejected: HTTP 409 (rotation_counter_regression)");
  // A placeholder needs no verified blob; versions may skip.
  ASSERT_OK(service.commit_manifest({placeholder(5, 2, 0), {wrap("passphrase", "w1")}}));
  EXPECT_EQ(service.current_version(), 5u);
}

TEST(NullSnapshotBackend, WrapIdsSurviveOnlyUnchangedWraps) {
  NullSnapshotBackend service;
  push(service, 1, "one", {wrap("passphrase", "w1"), wrap("recovery", "r1")});
  const auto before = service.head()->wraps;
  push(service, 2, "two", {wrap("passphrase", "w1"), wrap("recovery", "r2")});
  const auto after = service.head()->wraps;
  ASSERT_EQ(after.size(), 2u);
  EXPECT_EQ(after[0].wrap_id, before[0].wrap_id);
  EXPECT_NE(after[1].wrap_id, before[1].wrap_id);
  EXPECT_EQ(after[1].wrap_id.size(), 36u);
  EXPECT_EQ(after[1].wrap_id[14], '4');
}

TEST(NullSnapshotBackend, InterleavedCommitLandsFirst) {
  for (const std::uint64_t interleaved_version : {2u, 3u}) {
    NullSnapshotBackend service;
    push(service, 1, "one");
    const auto old_head = *service.head();
    ManifestHead other = old_head;
    other.manifest.vault_version = interleaved_version;
    other.manifest.updated_at = "2025-02-02T00:00:00Z";
    DeviceKey(9).sign(other.manifest);
    other.canonical_payload_hash = qm_transport::canonical_payload_hash(other.manifest);
    service.interleave_next_commit(other);
    const auto blob = blob_of("mine");
    std::vector<std::string> log;
    // The presign and verify happen before the race, against version 1.
    push_blob(service, 3, blob, log);
    const auto count = service.commit_count();
    EXPECT_ERROR(
        service.commit_manifest({make_manifest(kAccount, 3, blob, old_head.canonical_payload_hash),
                                 {wrap("passphrase", "w1")}}),
        SyncErrorKind::Rejected,
        interleaved_version < 3 ? "Sync request rejected: HTTP 409 (prev_manifest_hash_mismatch)"
                                : "Sync request rejected: HTTP 409 (vault_version_not_increasing)");
    ASSERT_TRUE(service.head().has_value());
    EXPECT_EQ(service.head()->manifest, other.manifest);
    EXPECT_EQ(service.head()->canonical_payload_hash, other.canonical_payload_hash);
    EXPECT_EQ(service.commit_count(), count + 1);
  }
}

TEST(NullSnapshotBackend, QueuedFailuresComeFirstInOrder) {
  NullSnapshotBackend service;
  service.fail_next_commit(SyncError::server_error(503));
  service.fail_next_commit(SyncError::server_error(503));
  const auto blob = blob_of("one");
  std::vector<std::string> log;
  push_blob(service, 1, blob, log);
  const qm_wire_protocol::ManifestUpsertBody body{make_manifest(kAccount, 1, blob, std::nullopt),
                                                  {wrap("passphrase", "w1")}};
  EXPECT_ERROR(service.commit_manifest(body), SyncErrorKind::ServerError,
               "Sync server error: HTTP 503");
  EXPECT_ERROR(service.commit_manifest(body), SyncErrorKind::ServerError,
               "Sync server error: HTTP 503");
  ASSERT_OK(service.commit_manifest(body));
  EXPECT_EQ(service.commit_count(), 1u);
}

TEST(NullSnapshotBackend, RevocationListControls) {
  NullSnapshotBackend service;
  ASSERT_OK_AND_ASSIGN(auto none, service.fetch_revocation_list());
  EXPECT_FALSE(none.has_value());
  qm_crypto::RevocationListWire list;
  list.individual_did = "did:key:z6Mk";
  service.set_revocation_list(list);
  ASSERT_OK_AND_ASSIGN(auto some, service.fetch_revocation_list());
  EXPECT_EQ(some, list);
  service.set_revocation_list_down(true);
  EXPECT_ERROR(service.fetch_revocation_list(), SyncErrorKind::Network,
               "Sync network error: revocation list unreachable");
}

TEST(NullSnapshotBackend, SharedStateSerialisesCommits) {
  NullSnapshotBackend service;
  push(service, 1, "one");
  const auto h = service.head()->canonical_payload_hash;
  // Eight devices race to commit version 2 on the same head: exactly one wins.
  std::vector<std::thread> threads;
  threads.reserve(8);
  std::atomic<int> wins{0};
  const auto blob = blob_of("two");
  std::vector<std::string> log;
  push_blob(service, 2, blob, log);
  for (int i = 0; i < 8; ++i) {
    threads.emplace_back([&, device = service.share_state()]() mutable {
      if (device.commit_manifest({make_manifest(kAccount, 2, blob, h), {wrap("passphrase", "w1")}}))
        ++wins;
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(wins, 1);
  EXPECT_EQ(service.commit_count(), 2u);
}

}  // namespace
