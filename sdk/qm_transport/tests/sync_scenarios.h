// Sync scenarios run against any SnapshotSyncBackend: two devices on one
// service push, race, pull and get refused. Each step adds one line to a
// transcript, so the in-memory service and the HTTP client in front of it can
// be held to the same results.
#pragma once

#include <string>
#include <vector>

#include "qm_transport/cloud_head.h"
#include "qm_transport/sync_backend.h"
#include "vault_fixtures.h"

namespace qm_transport::testing {

template <class T>
std::string outcome(const SyncResult<T>& result, const std::string& ok) {
  if (result) return "ok " + ok;
  return "error " + std::string(result.error().code()) + " " + result.error().message();
}

// Presign, upload and verify `blob` as version `version`; the transcript gets
// one line per step.
inline void push_blob(SnapshotSyncBackend& device, std::uint64_t version,
                      const std::vector<std::uint8_t>& blob, std::vector<std::string>& log) {
  qm_wire_protocol::PresignUploadRequest presign{version, "application/octet-stream",
                                                 sha256_hex(std::span<const std::uint8_t>(blob))};
  auto slot = device.presign_upload(presign, blob.size());
  log.push_back(outcome(slot, slot ? slot->blob_key : ""));
  if (!slot) return;
  log.push_back(outcome(device.upload_blob(slot->upload_url, blob, slot->required_headers), ""));
  qm_wire_protocol::PresignUploadVerifyRequest verify{
      slot->blob_key, *presign.expected_sha256, version, {}, std::nullopt};
  auto verified = device.verify_upload(verify);
  log.push_back(outcome(verified, verified ? verified->vault_blob_key : ""));
}

inline std::string commit(SnapshotSyncBackend& device,
                          const qm_wire_protocol::CloudVaultManifest& m,
                          std::vector<qm_wire_protocol::WrappedVMKInput> wraps) {
  auto done = device.commit_manifest({m, std::move(wraps)});
  return outcome(done,
                 done ? std::to_string(done->vault_version) + " " + done->vault_blob_key : "");
}

inline std::vector<std::string> run_two_device_scenario(SnapshotSyncBackend& a,
                                                        SnapshotSyncBackend& b,
                                                        const std::string& account) {
  std::vector<std::string> log;
  auto head = a.fetch_head();
  log.push_back(outcome(head, head && *head ? "head" : "none"));

  // Versions must be the next one.
  const auto first = blob_of("first snapshot");
  log.push_back(outcome(a.presign_upload({2, "application/octet-stream", sha256_hex("x")}, 1), ""));
  log.push_back(outcome(a.presign_upload({1, "application/octet-stream", std::nullopt}, 1), ""));

  // Device A makes the first head.
  push_blob(a, 1, first, log);
  auto again = a.presign_upload(
      {1, "application/octet-stream", sha256_hex(std::span<const std::uint8_t>(first))},
      first.size());
  log.push_back(outcome(again, ""));
  if (again) log.push_back(outcome(a.upload_blob(again->upload_url, first, qm_base::Json()), ""));
  const auto m1 = make_manifest(account, 1, first, std::nullopt);
  log.push_back(commit(a, m1, {wrap("passphrase", "w1"), wrap("recovery", "r1")}));
  auto wraps1 = a.fetch_wrapped_vmks();
  log.push_back(outcome(wraps1, wraps1 ? std::to_string(wraps1->size()) : ""));

  // Device B pushes version 2 on top of it, keeping one wrap and changing one.
  auto seen = b.fetch_head();
  log.push_back(outcome(seen, seen && *seen ? std::to_string((*seen)->manifest.vault_version) +
                                                  " " + (*seen)->canonical_payload_hash
                                            : "none"));
  const auto second = blob_of("second snapshot, from device B");
  push_blob(b, 2, second, log);
  const std::string h1 = seen && *seen ? (*seen)->canonical_payload_hash : "";
  log.push_back(commit(b, make_manifest(account, 2, second, h1), {wrap("passphrase", "w1")}));
  log.push_back(commit(b, make_manifest(account, 2, second, h1),
                       {wrap("passphrase", "w1"), wrap("recovery", "r2")}));
  log.push_back(commit(b, make_manifest(account, 2, second, h1),
                       {wrap("passphrase", "w1"), wrap("recovery", "r2")}));  // once more
  auto wraps2 = b.fetch_wrapped_vmks();
  if (wraps1 && wraps2 && wraps1->size() == 2 && wraps2->size() == 2) {
    log.push_back(std::string("wrap ids kept: ") +
                  ((*wraps1)[0].wrap_id == (*wraps2)[0].wrap_id ? "yes" : "no") + ", " +
                  ((*wraps1)[1].wrap_id == (*wraps2)[1].wrap_id ? "yes" : "no"));
  }

  // Device A, still on version 1, tries to push and is refused.
  const auto stale = blob_of("stale push from A");
  log.push_back(outcome(a.presign_upload({2, "application/octet-stream",
                                          sha256_hex(std::span<const std::uint8_t>(stale))},
                                         stale.size()),
                        ""));
  log.push_back(commit(a, make_manifest(account, 5, stale, m1.vault_blob_hash),
                       {wrap("passphrase", "w1"), wrap("recovery", "r1")}));

  // Device A pulls the head instead.
  auto download = a.presign_download({std::nullopt});
  log.push_back(outcome(
      download,
      download ? std::to_string(download->vault_version) + " " + download->vault_blob_hash : ""));
  if (download) {
    auto bytes = a.download_blob(download->download_url);
    log.push_back(outcome(bytes, bytes && *bytes == second ? "second" : "other"));
  }
  log.push_back(outcome(a.presign_download({1}), ""));

  // A hash that is not the blob's is refused, and so is committing it.
  const auto third = blob_of("third");
  const std::string wrong(64, 'a');
  auto slot = a.presign_upload({3, "application/octet-stream", wrong}, third.size());
  log.push_back(outcome(slot, ""));
  if (slot) {
    log.push_back(outcome(a.upload_blob(slot->upload_url, third, slot->required_headers), ""));
    log.push_back(outcome(a.verify_upload({slot->blob_key, wrong, 3, {}, std::nullopt}), ""));
  }
  auto head3 = a.fetch_head();
  const std::string h3 = head3 && *head3 ? (*head3)->canonical_payload_hash : "";
  log.push_back(commit(a, make_manifest(account, 3, third, h3),
                       {wrap("passphrase", "w1"), wrap("recovery", "r2")}));

  auto list = a.fetch_revocation_list();
  log.push_back(outcome(list, list && *list ? "list" : "none"));
  return log;
}

// One device against a service whose controls stage failures, a concurrent
// commit and a revocation list. `controls` is the in-memory service behind
// `device` (the same object, or the one an HTTP server fronts).
inline std::vector<std::string> run_staged_race_scenario(SnapshotSyncBackend& device,
                                                         NullSnapshotBackend& controls,
                                                         const std::string& account) {
  std::vector<std::string> log;
  const auto first = blob_of("v1");
  push_blob(device, 1, first, log);
  log.push_back(
      commit(device, make_manifest(account, 1, first, std::nullopt), {wrap("passphrase", "w1")}));
  auto head = device.fetch_head();
  const std::string h1 = head && *head ? (*head)->canonical_payload_hash : "";

  const auto second = blob_of("v2");
  push_blob(device, 2, second, log);
  const auto m2 = make_manifest(account, 2, second, h1);
  controls.fail_next_commit(SyncError::server_error(503));
  controls.fail_next_commit(SyncError::rejected(409, "conflict"));
  log.push_back(commit(device, m2, {wrap("passphrase", "w1")}));
  log.push_back(commit(device, m2, {wrap("passphrase", "w1")}));

  // Another device lands version 2 just before this one commits.
  ManifestHead other;
  other.manifest = make_manifest(account, 2, blob_of("elsewhere"), h1, DeviceKey(9));
  other.canonical_payload_hash = canonical_payload_hash(other.manifest);
  controls.interleave_next_commit(other);
  log.push_back(commit(device, m2, {wrap("passphrase", "w1")}));
  auto raced = device.fetch_head();
  log.push_back(outcome(raced, raced && *raced ? std::to_string((*raced)->manifest.vault_version) +
                                                     " " + (*raced)->canonical_payload_hash
                                               : "none"));
  // The blob of the other device's head never arrived here.
  log.push_back(outcome(device.presign_download({std::nullopt}), ""));

  qm_crypto::RevocationListWire list;
  list.individual_did = "did:key:z6MkIndividual";
  list.version = 0;
  controls.set_revocation_list(list);
  auto fetched = device.fetch_revocation_list();
  log.push_back(outcome(fetched, fetched && *fetched && **fetched == list ? "same list" : "other"));
  return log;
}

}  // namespace qm_transport::testing
