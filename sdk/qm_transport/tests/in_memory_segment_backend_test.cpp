// The in-memory segment store: the service's presign, upload, verify,
// download, confirm and withdrawal rules, its switchable faults, and the same
// scenario run directly and through the HTTP client in front of it.
#include "qm_transport/in_memory_segment_backend.h"

#include <gtest/gtest.h>
#include <sodium.h>

#include <chrono>

#include "qm_base/digest.h"
#include "qm_base/encoding.h"
#include "qm_base/testing.h"
#include "qm_base/time.h"
#include "qm_crypto/succession.h"
#include "qm_transport/http_backend.h"
#include "segment_service_server.h"

namespace {

using namespace std::chrono_literals;
using qm_transport::InMemorySegmentBackend;
using qm_transport::SegmentBackend;
using qm_transport::SegmentPresignUploadRequest;
using qm_transport::StringSink;
using qm_transport::SyncError;
using qm_transport::SyncErrorKind;

constexpr std::uint64_t kStep = 64u * 1024u;

std::string id_of(int n) {
  std::string id(32, '0');
  const std::string tail = std::to_string(n);
  id.replace(32 - tail.size(), tail.size(), tail);
  return id;
}

std::string sha(std::string_view bytes) { return qm_base::sha256_hex(bytes); }

// A presign for `bytes` under `id`, at key epoch 1.
SegmentPresignUploadRequest presign_for(const std::string& id, const std::string& bytes) {
  return {id, bytes.size(), sha(bytes), 1};
}

template <class T>
std::string outcome(const qm_transport::SyncResult<T>& result, const std::string& ok = "") {
  if (result) return "ok" + (ok.empty() ? "" : " " + ok);
  const auto& e = result.error();
  return "error " + std::string(e.code()) + (e.status ? " " + std::to_string(e.status) : "");
}

// Presign, upload and verify; the verify's outcome.
std::string store(SegmentBackend& backend, const std::string& id, const std::string& bytes) {
  auto slot = backend.segment_presign_upload(presign_for(id, bytes));
  if (!slot) return outcome(slot);
  auto put = backend.segment_upload(slot->upload_url, slot->headers, bytes);
  if (!put) return outcome(put);
  auto verified = backend.segment_verify(id);
  return outcome(verified, verified ? verified->sha256.substr(0, 8) : "");
}

TEST(InMemorySegmentBackend, PresignChecksInOrder) {
  InMemorySegmentBackend backend;
  const std::string digest(64, 'a');
  const struct {
    std::uint64_t size;
    std::string sha;
    std::string id;
    std::string want;
  } cases[] = {
      {1048576, digest, id_of(1), "ok"},
      {1114112, digest, id_of(2), "error size_not_a_step 400"},
      {2097152, digest, id_of(3), "ok"},
      {16777216, digest, id_of(4), "ok"},
      {16777217, digest, id_of(5), "error blob_too_large"},
      {0, digest, id_of(6), "error size_not_a_step 400"},
      {kStep + 1, digest, id_of(7), "error size_not_a_step 400"},
      {kStep, std::string(64, 'A'), id_of(8), "ok"},
      {kStep, std::string(63, 'a'), id_of(9), "error invalid_sha256 400"},
      {kStep, std::string(63, 'a') + "g", id_of(10), "error invalid_sha256 400"},
      {kStep, digest, std::string(31, '0'), "error invalid_object_id 400"},
      {kStep, digest, std::string(31, '0') + "A", "error invalid_object_id 400"},
      // The id check comes before the digest and size checks.
      {0, "x", "bad", "error invalid_object_id 400"},
      {kStep, digest, id_of(1), "error object_exists 409"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(outcome(backend.segment_presign_upload({c.id, c.size, c.sha, 1})), c.want)
        << c.id << " " << c.size;
  }
  auto slot = backend.segment_presign_upload({id_of(20), kStep, digest, 3});
  ASSERT_OK(slot);
  EXPECT_EQ(slot->upload_url, "mem://upload/" + id_of(20));
  EXPECT_EQ(slot->expires_at, "2099-01-01T00:00:00Z");
  EXPECT_TRUE(slot->headers.empty());
  EXPECT_EQ(backend.presign_upload_count(), 15u);
  EXPECT_EQ(backend.key_epoch_of(id_of(20)), 3u);
  EXPECT_EQ(backend.held_bytes(), 1048576u + 2097152u + 16777216u + 2 * kStep);
}

TEST(InMemorySegmentBackend, BudgetAndKeyEpochStage) {
  InMemorySegmentBackend backend;
  const std::string digest(64, 'a');
  ASSERT_OK(backend.segment_presign_upload({id_of(1), kStep, digest, 1}));
  backend.set_budget_bytes(3 * kStep - 1);
  EXPECT_EQ(outcome(backend.segment_presign_upload({id_of(2), 2 * kStep, digest, 1})),
            "error segment_budget_exceeded 429");
  backend.set_budget_bytes(3 * kStep);
  EXPECT_OK(backend.segment_presign_upload({id_of(2), 2 * kStep, digest, 1}));

  backend.set_budget_bytes(std::nullopt);
  backend.set_key_epoch_stage(2);
  EXPECT_EQ(outcome(backend.segment_presign_upload({id_of(3), kStep, digest, 1})),
            "error key_epoch_staged 409");
  EXPECT_OK(backend.segment_presign_upload({id_of(3), kStep, digest, 2}));
  backend.stage_key_epoch(5, "did:dev", "00", "did:ind", {});
  EXPECT_EQ(outcome(backend.segment_presign_upload({id_of(4), kStep, digest, 2})),
            "error key_epoch_staged 409");
  EXPECT_OK(backend.segment_presign_upload({id_of(4), kStep, digest, 5}));
  backend.set_key_epoch_staged(true);
  EXPECT_EQ(outcome(backend.segment_presign_upload({id_of(5), kStep, digest, 5})),
            "error key_epoch_staged 409");

  EXPECT_EQ(backend.prune_below_epoch(2), 2u);
  EXPECT_EQ(backend.object_ids(), (std::vector<std::string>{id_of(3), id_of(4)}));
  backend.set_key_epoch_staged(false);
  backend.set_key_epoch_stage(std::nullopt);
  backend.stage_key_epoch(1, "did:dev", "00", "did:ind", {});
  EXPECT_EQ(outcome(backend.segment_presign_upload({id_of(1), kStep, digest, 1})),
            "error object_exists 409");
}

TEST(InMemorySegmentBackend, VerifyMismatchesRemoveTheObjectForGood) {
  InMemorySegmentBackend backend;
  const std::string bytes(kStep, 'x');
  // Upper-case digest: accepted at presign, compared as text at verify.
  std::string upper = sha(bytes);
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  ASSERT_OK(backend.segment_presign_upload({id_of(1), kStep, upper, 1}));
  ASSERT_OK(backend.segment_upload("mem://upload/" + id_of(1), {}, bytes));
  EXPECT_EQ(outcome(backend.segment_verify(id_of(1))), "error hash_mismatch 422");
  EXPECT_EQ(backend.object_ids(), std::vector<std::string>{});

  // Verify before any upload: length 0 against the declared size.
  ASSERT_OK(backend.segment_presign_upload(presign_for(id_of(2), bytes)));
  EXPECT_EQ(outcome(backend.segment_verify(id_of(2))), "error size_mismatch 422");
  EXPECT_EQ(outcome(backend.segment_presign_upload(presign_for(id_of(2), bytes))),
            "error object_exists 409");
  EXPECT_EQ(outcome(backend.segment_upload("mem://upload/" + id_of(2), {}, bytes)),
            "error object_not_found 404");

  // One corrupt upload alters one upload only.
  backend.corrupt_uploads(1);
  EXPECT_EQ(store(backend, id_of(3), bytes), "error hash_mismatch 422");
  EXPECT_EQ(store(backend, id_of(4), bytes), "ok " + sha(bytes).substr(0, 8));
  // A verified object takes no further upload; a second verify answers again.
  EXPECT_EQ(outcome(backend.segment_upload("mem://upload/" + id_of(4), {}, bytes)),
            "error object_exists 409");
  EXPECT_OK(backend.segment_verify(id_of(4)));
  EXPECT_EQ(outcome(backend.segment_upload("http://x/" + id_of(4), {}, bytes)), "error general");
  EXPECT_EQ(backend.uploads(), (std::vector<std::string>{id_of(1), id_of(3), id_of(4)}));

  backend.busy_verifies(2);
  EXPECT_EQ(outcome(backend.segment_verify(id_of(4))), "error rate_limited");
  EXPECT_EQ(outcome(backend.segment_verify(id_of(4))), "error rate_limited");
  EXPECT_OK(backend.segment_verify(id_of(4)));
}

TEST(InMemorySegmentBackend, DownloadsHiddenTamperedAndDiscarded) {
  InMemorySegmentBackend backend;
  std::string bytes(kStep, 'y');
  bytes.back() = 'z';
  ASSERT_EQ(store(backend, id_of(1), bytes), "ok " + sha(bytes).substr(0, 8));
  const std::string url = "mem://download/" + id_of(1);

  backend.tamper(id_of(1));
  StringSink sink;
  ASSERT_OK_AND_ASSIGN(auto count, backend.segment_download(url, kStep, sink));
  EXPECT_EQ(count, kStep);
  EXPECT_EQ(sink.data.substr(0, kStep - 1), bytes.substr(0, kStep - 1));
  EXPECT_EQ(sink.data.back(), 'z' ^ 1);
  EXPECT_EQ(backend.object_bytes(id_of(1)), bytes);

  backend.hide(id_of(1));
  EXPECT_EQ(outcome(backend.segment_presign_download(id_of(1))), "error object_not_found 404");
  StringSink hidden;
  EXPECT_OK(backend.segment_download(url, kStep, hidden));
  StringSink small;
  EXPECT_ERROR(backend.segment_download(url, kStep - 1, small), SyncErrorKind::BlobTooLarge,
               "Sync blob too large: 65536 bytes exceeds 65535 bytes");
  EXPECT_TRUE(small.data.empty());
  EXPECT_EQ(backend.downloads().size(), 3u);

  struct FullSink final : qm_transport::ByteSink {
    std::error_code write(std::string_view) override {
      return std::make_error_code(std::errc::no_space_on_device);
    }
  } full;
  EXPECT_ERROR_KIND(backend.segment_download(url, kStep, full), SyncErrorKind::SnapshotError);
  EXPECT_EQ(outcome(backend.segment_download("mem://upload/" + id_of(1), kStep, sink)),
            "error general");

  auto discarding = InMemorySegmentBackend::discarding();
  EXPECT_EQ(store(*discarding, id_of(2), bytes), "ok " + sha(bytes).substr(0, 8));
  ASSERT_OK(discarding->segment_confirm({id_of(2)}));
  EXPECT_TRUE(discarding->is_confirmed(id_of(2)));
  EXPECT_EQ(discarding->held_bytes(), kStep);
  StringSink nothing;
  ASSERT_OK_AND_ASSIGN(count,
                       discarding->segment_download("mem://download/" + id_of(2), kStep, nothing));
  EXPECT_EQ(count, 0u);
}

TEST(InMemorySegmentBackend, ConfirmAndSwitches) {
  InMemorySegmentBackend backend;
  const std::string bytes(kStep, 'c');
  ASSERT_EQ(store(backend, id_of(1), bytes).substr(0, 2), "ok");
  ASSERT_OK(backend.segment_presign_upload(presign_for(id_of(2), bytes)));

  ASSERT_OK_AND_ASSIGN(auto none, backend.segment_confirm({}));
  EXPECT_EQ(none.confirmed, 0u);
  EXPECT_TRUE(none.unknown.empty());
  ASSERT_OK_AND_ASSIGN(auto some,
                       backend.segment_confirm({id_of(1), id_of(2), id_of(1), id_of(9)}));
  EXPECT_EQ(some.confirmed, 2u);
  EXPECT_EQ(some.unknown, (std::vector<std::string>{id_of(2), id_of(9)}));
  EXPECT_TRUE(backend.is_confirmed(id_of(1)));
  EXPECT_FALSE(backend.is_confirmed(id_of(2)));

  std::vector<std::string> many(257, id_of(1));
  EXPECT_EQ(outcome(backend.segment_confirm(many)), "error too_many_object_ids 400");
  many.pop_back();
  EXPECT_OK(backend.segment_confirm(many));
  backend.fail_confirms(true);
  EXPECT_EQ(outcome(backend.segment_confirm({})), "error server_error 500");
  EXPECT_EQ(backend.confirm_count(), 5u);
  EXPECT_EQ(backend.confirm_calls().size(), 3u);

  backend.fail_downloads(true);
  EXPECT_EQ(outcome(backend.segment_presign_download(id_of(1))), "error server_error 500");
  backend.fail_downloads(false);
  ASSERT_OK_AND_ASSIGN(auto slot, backend.segment_presign_download(id_of(1)));
  EXPECT_EQ(slot.download_url, "mem://download/" + id_of(1));
  EXPECT_EQ(slot.size_bytes, kStep);
  EXPECT_EQ(outcome(backend.segment_presign_download(id_of(2))), "error object_not_found 404");

  // Offline: every operation answers "connect" and nothing is counted.
  backend.set_offline(true);
  EXPECT_ERROR(backend.segment_presign_upload(presign_for(id_of(3), bytes)), SyncErrorKind::Network,
               "Sync network error: connect");
  EXPECT_ERROR_KIND(backend.segment_confirm({}), SyncErrorKind::Network);
  EXPECT_ERROR_KIND(backend.segment_verify(id_of(1)), SyncErrorKind::Network);
  EXPECT_ERROR_KIND(backend.key_epoch_stage_withdraw({}), SyncErrorKind::Network);
  EXPECT_EQ(backend.presign_upload_count(), 2u);
  EXPECT_EQ(backend.confirm_count(), 5u);
  EXPECT_TRUE(backend.withdraw_issued_at().empty());
  backend.set_offline(false);

  backend.reap(id_of(1));
  backend.reap(id_of(7));
  EXPECT_EQ(backend.object_ids(), std::vector<std::string>{id_of(2)});
  EXPECT_EQ(outcome(backend.segment_presign_upload(presign_for(id_of(7), bytes))),
            "error object_exists 409");
}

// A stage with real keys and a fixed clock.
struct Withdrawal {
  Withdrawal() : env(qm_base::UnixTime{1'800'000'000, 0}) {
    crypto_sign_keypair(auth_pk.data(), auth_sk.data());
    crypto_sign_keypair(proof_pk.data(), proof_sk.data());
    backend.stage_key_epoch(7, "did:key:dev", qm_base::hex_encode(proof_pk), "did:key:ind",
                            auth_pk);
  }

  qm_transport::KeyEpochStageWithdrawRequest request(std::int64_t age_seconds) const {
    qm_transport::KeyEpochStageWithdrawRequest r;
    r.new_epoch = 7;
    r.device_did = "did:key:dev";
    r.vmk_proof_pubkey_hex = qm_base::hex_encode(proof_pk);
    r.issued_at = *qm_base::format_rfc3339(qm_base::UnixTime{1'800'000'000 - age_seconds, 0},
                                           qm_base::SecondsFormat::Secs, true);
    const std::string payload = qm_crypto::succession::key_epoch_stage_withdraw_payload(
        "did:key:ind", r.new_epoch, r.device_did, r.vmk_proof_pubkey_hex, r.issued_at);
    r.authorization_signature_hex = sign(payload, auth_sk);
    r.vmk_proof_signature_hex = sign(payload, proof_sk);
    return r;
  }

  static std::string sign(const std::string& payload, const std::array<std::uint8_t, 64>& sk) {
    std::array<std::uint8_t, 64> signature{};
    crypto_sign_detached(signature.data(), nullptr,
                         reinterpret_cast<const unsigned char*>(payload.data()), payload.size(),
                         sk.data());
    return qm_base::hex_encode(signature);
  }

  qm_base::TestEnv env;
  std::array<std::uint8_t, 32> auth_pk{}, proof_pk{};
  std::array<std::uint8_t, 64> auth_sk{}, proof_sk{};
  InMemorySegmentBackend backend{env};
};

TEST(InMemorySegmentBackend, WithdrawalChecksAndCannedAnswers) {
  Withdrawal w;
  auto& backend = w.backend;
  auto with = [&](auto change) {
    auto r = w.request(0);
    change(r);
    return outcome(backend.key_epoch_stage_withdraw(r));
  };
  using R = qm_transport::KeyEpochStageWithdrawRequest;
  EXPECT_EQ(with([](R& r) { r.device_did = "did:key:other"; }),
            "error key_epoch_stage_conflict 409");
  EXPECT_EQ(with([](R& r) { r.new_epoch = 8; }), "error key_epoch_stage_mismatch 409");
  EXPECT_EQ(with([](R& r) { r.vmk_proof_pubkey_hex[0] ^= 1; }),
            "error key_epoch_stage_mismatch 409");
  EXPECT_EQ(with([](R& r) { r.issued_at = "yesterday"; }), "error request_stale 400");
  EXPECT_EQ(outcome(backend.key_epoch_stage_withdraw(w.request(301))), "error request_stale 400");
  EXPECT_EQ(outcome(backend.key_epoch_stage_withdraw(w.request(-301))), "error request_stale 400");
  EXPECT_EQ(with([](R& r) { r.authorization_signature_hex = r.vmk_proof_signature_hex; }),
            "error signature_invalid 401");
  EXPECT_EQ(with([](R& r) { r.vmk_proof_signature_hex.pop_back(); }),
            "error signature_invalid 401");
  EXPECT_EQ(with([](R& r) { r.authorization_signature_hex = ""; }), "error signature_invalid 401");
  EXPECT_EQ(backend.staged_epoch(), 7u);

  // One canned error, then one empty entry that lets a request through.
  backend.answer_next_withdraws({SyncError::rejected(409, "proof_replayed"), std::nullopt});
  EXPECT_EQ(outcome(backend.key_epoch_stage_withdraw(w.request(300))), "error proof_replayed 409");
  ASSERT_OK_AND_ASSIGN(auto done, backend.key_epoch_stage_withdraw(w.request(300)));
  EXPECT_EQ(done.new_epoch, 7u);
  EXPECT_EQ(done.status, "withdrawn");
  EXPECT_EQ(backend.staged_epoch(), std::nullopt);
  EXPECT_EQ(outcome(backend.key_epoch_stage_withdraw(w.request(0))),
            "error key_epoch_stage_not_found 404");
  EXPECT_EQ(backend.withdraw_issued_at().size(), 12u);
  EXPECT_EQ(backend.withdraw_issued_at().front(), w.request(0).issued_at);
}

// One scenario: the store's rules as a caller sees them, step by step.
std::vector<std::string> run_segment_scenario(SegmentBackend& backend,
                                              InMemorySegmentBackend& service) {
  std::vector<std::string> log;
  const std::string a(kStep, 'a');
  const std::string b(2 * kStep, 'b');
  log.push_back(store(backend, id_of(1), a));
  log.push_back(outcome(backend.segment_presign_upload(presign_for(id_of(1), a))));
  log.push_back(outcome(backend.segment_presign_upload({"nothex", kStep, sha(a), 1})));
  log.push_back(outcome(backend.segment_presign_upload({id_of(9), kStep + 1, sha(a), 1})));
  service.set_budget_bytes(2 * kStep);
  log.push_back(outcome(backend.segment_presign_upload(presign_for(id_of(2), b))));
  service.set_budget_bytes(std::nullopt);
  service.corrupt_uploads(1);
  log.push_back(store(backend, id_of(2), b));
  log.push_back(store(backend, id_of(3), b));
  service.busy_verifies(1);
  log.push_back(outcome(backend.segment_verify(id_of(3))));
  log.push_back(outcome(backend.segment_verify(id_of(3))));
  log.push_back(outcome(backend.segment_verify(id_of(8))));

  auto slot = backend.segment_presign_download(id_of(3));
  log.push_back(outcome(slot, slot ? std::to_string(slot->size_bytes) : ""));
  if (slot) {
    StringSink sink;
    auto got = backend.segment_download(slot->download_url, 2 * kStep, sink);
    log.push_back(outcome(got, got && sink.data == b ? "same bytes" : "other bytes"));
    StringSink short_sink;
    log.push_back(outcome(backend.segment_download(slot->download_url, kStep, short_sink)));
  }
  service.hide(id_of(1));
  log.push_back(outcome(backend.segment_presign_download(id_of(1))));
  service.fail_downloads(true);
  log.push_back(outcome(backend.segment_presign_download(id_of(3))));
  service.fail_downloads(false);

  auto confirmed = backend.segment_confirm({id_of(1), id_of(2), id_of(3)});
  log.push_back(outcome(confirmed, confirmed ? std::to_string(confirmed->confirmed) + " " +
                                                   std::to_string(confirmed->unknown.size())
                                             : ""));
  log.push_back(outcome(backend.segment_confirm(std::vector<std::string>(257, id_of(1)))));
  service.fail_confirms(true);
  log.push_back(outcome(backend.segment_confirm({id_of(1)})));
  service.fail_confirms(false);
  log.push_back(outcome(backend.key_epoch_stage_withdraw({})));
  return log;
}

TEST(InMemorySegmentBackend, SameScenarioDirectlyAndOverHttp) {
  InMemorySegmentBackend direct;
  const auto expected = run_segment_scenario(direct, direct);
  const std::vector<std::string> want = {
      "ok " + sha(std::string(kStep, 'a')).substr(0, 8),
      "error object_exists 409",
      "error invalid_object_id 400",
      "error size_not_a_step 400",
      "error segment_budget_exceeded 429",
      "error hash_mismatch 422",
      "ok " + sha(std::string(2 * kStep, 'b')).substr(0, 8),
      "error rate_limited",
      "ok",
      "error object_not_found 404",
      "ok 131072",
      "ok same bytes",
      "error blob_too_large",
      "error object_not_found 404",
      "error server_error 500",
      "ok 2 1",
      "error too_many_object_ids 400",
      "error server_error 500",
      "error key_epoch_stage_not_found 404",
  };
  EXPECT_EQ(expected, want);

  InMemorySegmentBackend service;
  qm_transport::testing::SegmentServiceServer server(service, "tok");
  qm_transport::VaultHttpTimeouts t;
  t.request = 5s;
  t.transfer_base = 5s;
  t.chunk = 1500ms;
  qm_transport::HttpSnapshotBackend client(server.base_url(), "tok", nullptr, t);
  EXPECT_EQ(run_segment_scenario(client, service), want);
}

}  // namespace
