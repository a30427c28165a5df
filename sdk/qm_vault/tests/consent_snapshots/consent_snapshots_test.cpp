// Consent snapshots: the in-effect rule, the capture gate, the readers, and
// recording, revoking and withdrawing snapshots in a real vault file.
#include "qm_vault/consent_snapshots.h"

#include <gtest/gtest.h>

#include "adapter/adapter_test_util.h"
#include "qm_base/json.h"
#include "qm_consent/snapshot.h"

namespace qm_vault::testing {
namespace {

using qm_base::Json;
using qm_kernel::AdapterErrorKind;
using qm_vault_core::DecryptedNode;
using qm_vault_core::VaultErrorKind;

const std::string kHashA(64, 'a');
const std::string kHashB(64, 'b');

DecryptedNode snapshot_node(Json payload, std::string status = "active") {
  DecryptedNode node;
  node.node_type = "ConsentSnapshot";
  node.status = std::move(status);
  node.payload = std::move(payload);
  return node;
}

Json capture_payload() {
  return qm_consent::onboarding_snapshot_payload(kSubject, "2026-10-01T00:00:00Z");
}

TEST(SnapshotInEffectTest, StatusRevocationAndExpiry) {
  const qm_base::UnixTime now = qm_base::UnixTime::from_unix_millis(kNowMillis);
  const auto with = [](const char* pointer, Json value) {
    Json payload = capture_payload();
    payload[Json::json_pointer(pointer)] = std::move(value);
    return payload;
  };
  struct Case {
    const char* what;
    DecryptedNode node;
    bool in_effect;
  };
  Json both = with("/expires_at", "2030-01-01T00:00:00Z");
  both["policy"]["constraints"]["valid_to"] = "2026-01-01T00:00:00Z";
  DecryptedNode other_type = snapshot_node(capture_payload());
  other_type.node_type = "Document";
  const Case cases[] = {
      {"no expiry", snapshot_node(capture_payload()), true},
      {"superseded", snapshot_node(capture_payload(), "superseded"), false},
      {"not a snapshot", other_type, false},
      {"revocation flag", snapshot_node(with("/policy/revocation/revoked", true)), false},
      {"revocation kind", snapshot_node(with("/extensions/consent_kind", "revocation")), false},
      {"expires later", snapshot_node(with("/expires_at", "2026-10-13T09:30:01Z")), true},
      {"expires now", snapshot_node(with("/expires_at", "2026-10-13T09:30:00Z")), false},
      {"null expiry", snapshot_node(with("/expires_at", nullptr)), true},
      {"future and past valid_to", snapshot_node(both), false},
      {"expiry not text", snapshot_node(with("/expires_at", 5)), false},
      {"expiry not RFC 3339", snapshot_node(with("/policy/constraints/valid_to", "soon")), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(snapshot_in_effect(c.node, now), c.in_effect);
  }
}

TEST(CaptureConsentErrorTest, BecomesAVaultErrorWithTheConsentPrefix) {
  EXPECT_EQ(CaptureConsentError::scope_refused("s1", "Person").to_vault_error().message(),
            "Invalid input: consent: consent snapshot s1 does not allow Person nodes");
  EXPECT_EQ(CaptureConsentError::missing_id().to_vault_error().message(),
            "Invalid input: consent: a consent snapshot id is required");
  const auto store = qm_vault_core::VaultError::sqlite("disk I/O error", 10);
  EXPECT_EQ(CaptureConsentError::vault(store).to_vault_error(), store);
  EXPECT_EQ(CaptureConsentError::vault(store).message(), "SQLite error: disk I/O error");
}

TEST(StampConsentRefTest, ObjectsGainTheReferenceOthersStayAsTheyAre) {
  EXPECT_EQ(stamp_consent_ref(Json::object({{"consent_snapshot_ref", "old"}, {"a", 1}}), "s"),
            Json::object({{"consent_snapshot_ref", "s"}, {"a", 1}}));
  EXPECT_EQ(stamp_consent_ref(Json::array({1}), "s"), Json::array({1}));
}

using ConsentSnapshotsTest = AdapterFixture;

TEST_F(ConsentSnapshotsTest, CaptureGateChecksIdConsentAndScopes) {
  const std::string id = capture_consent();
  const std::vector<NodeKindRing> document = {{"Document", "R3"}};
  EXPECT_ERROR(adapter().require_capture_consent(std::nullopt, document),
               CaptureConsentErrorKind::MissingId, "a consent snapshot id is required");
  EXPECT_ERROR(adapter().require_capture_consent(" ", document), CaptureConsentErrorKind::MissingId,
               "a consent snapshot id is required");
  EXPECT_OK(adapter().require_capture_consent(id, {}));
  EXPECT_OK(adapter().require_capture_consent(id, document));
  EXPECT_ERROR(adapter().require_capture_consent(id, {{"Document", "R3"}, {"Person", "R1"}}),
               CaptureConsentErrorKind::ScopeRefused,
               "consent snapshot " + id + " does not allow Person nodes");

  // Scopes decide only for a capture consent; a deny of an unknown kind first
  // refuses everything, an allow-all alone allows everything.
  Json payload = capture_payload();
  payload["policy"]["scopes"] = Json::array({Json::object({{"kind", "weird"}, {"rule", "deny"}}),
                                             Json::object({{"kind", "all"}, {"rule", "allow"}})});
  const std::string denied = insert_snapshot(payload);
  EXPECT_ERROR_KIND(adapter().require_capture_consent(denied, document),
                    CaptureConsentErrorKind::ScopeRefused);
  payload["policy"]["scopes"].erase(0);
  const std::string open = insert_snapshot(payload);
  EXPECT_OK(adapter().require_capture_consent(open, {{"Person", "R1"}}));
  payload["policy"]["scopes"] = Json::array();
  const std::string none = insert_snapshot(payload);
  EXPECT_ERROR_KIND(adapter().require_capture_consent(none, document),
                    CaptureConsentErrorKind::ScopeRefused);
}

TEST_F(ConsentSnapshotsTest, ACaptureConsentLeavesEffectAtItsExpiry) {
  Json payload = capture_payload();
  payload["expires_at"] = "2026-10-13T09:30:01Z";
  const std::string id = insert_snapshot(payload);
  EXPECT_OK(adapter().require_capture_consent(id, {{"Document", "R3"}}));
  ASSERT_OK(adapter().parse_file("/a", "text/plain", std::nullopt, id));
  env_.fixed_clock().advance_millis(1000);
  EXPECT_ERROR(adapter().parse_file("/a", "text/plain", std::nullopt, id),
               AdapterErrorKind::PolicyViolation,
               "Policy violation: consent snapshot " + id + " is not in effect");
  ASSERT_OK_AND_ASSIGN(auto in_effect, adapter().consent_snapshots(false));
  EXPECT_TRUE(in_effect.empty());
  // With none in effect, minting writes a new capture consent.
  EXPECT_NE(capture_consent(), id);
}

TEST_F(ConsentSnapshotsTest, MintingReusesTheCaptureConsentInEffect) {
  ASSERT_OK_AND_ASSIGN(auto before, adapter().onboarding_consent_snapshot_id());
  EXPECT_EQ(before, std::nullopt);
  const std::string first = capture_consent();
  EXPECT_EQ(capture_consent(), first);
  ASSERT_OK_AND_ASSIGN(auto node, vault().get_node(first));
  ASSERT_TRUE(node.has_value());
  EXPECT_EQ(node->payload["effective_at"], "2026-10-13T09:30:00Z");
  EXPECT_EQ(node->source_kind, "APP");
  EXPECT_EQ(node->schema_version, "1.4.0");
  EXPECT_EQ(node->ring, "R4");
  EXPECT_EQ(node->node_class, "Audit");
  EXPECT_EQ(node->device_id, kDevice);
  EXPECT_EQ(node_count(), 1);
}

TEST_F(ConsentSnapshotsTest, TermsAcceptanceIsRecordedOnceAndCannotBeRevoked) {
  EXPECT_ERROR(adapter().record_terms_acceptance(" ", "v1", kHashA, "2026-10-01T08:00:00Z"),
               VaultErrorKind::InvalidInput, "Invalid input: consent: the subject is empty");
  EXPECT_ERROR(adapter().record_terms_acceptance(kSubject, "v 1", kHashA, "2026-10-01T08:00:00Z"),
               VaultErrorKind::InvalidInput,
               "Invalid input: consent: terms version is not a short ASCII label");
  EXPECT_ERROR(adapter().record_terms_acceptance(kSubject, "v1", "ABC", "2026-10-01T08:00:00Z"),
               VaultErrorKind::InvalidInput,
               "Invalid input: consent: terms text hash is not a lowercase SHA-256 hex digest");
  EXPECT_ERROR(adapter().record_terms_acceptance(kSubject, "v1", kHashA, "yesterday"),
               VaultErrorKind::InvalidInput,
               "Invalid input: consent: terms acceptance time is not RFC 3339");

  ASSERT_OK_AND_ASSIGN(
      const std::string first,
      adapter().record_terms_acceptance(kSubject, "v1", kHashA, "2026-10-01T10:00:00+02:00"));
  ASSERT_OK_AND_ASSIGN(
      const std::string second,
      adapter().record_terms_acceptance(kSubject, "v1", kHashA, "2026-10-01T10:00:00+02:00"));
  EXPECT_EQ(second, first);
  EXPECT_EQ(node_count(), 1);
  ASSERT_OK_AND_ASSIGN(auto accepted, adapter().terms_acceptance(kSubject));
  ASSERT_TRUE(accepted.has_value());
  EXPECT_EQ(accepted->terms_accepted_at, "2026-10-01T08:00:00Z");
  EXPECT_EQ(accepted->terms_text_sha256, kHashA);
  EXPECT_FALSE(accepted->recorded_with_ai_features);

  EXPECT_ERROR(adapter().revoke_consent_snapshot(first, "no", kSubject),
               VaultErrorKind::InvalidInput,
               "Invalid input: consent: node " + first +
                   " records a Terms acceptance, which is not revoked");
  // Once superseded it no longer counts, yet recording it again names it.
  ASSERT_OK(vault().supersede_node(first, "superseded"));
  ASSERT_OK_AND_ASSIGN(auto gone, adapter().terms_acceptance(kSubject));
  EXPECT_EQ(gone, std::nullopt);
  ASSERT_OK_AND_ASSIGN(
      const std::string third,
      adapter().record_terms_acceptance(kSubject, "v1", kHashA, "2026-10-01T10:00:00+02:00"));
  EXPECT_EQ(third, first);
}

TEST_F(ConsentSnapshotsTest, TermsAcceptancesNewestFirstThenTermsBeforeAiFeatures) {
  ASSERT_OK_AND_ASSIGN(
      const std::string older,
      adapter().record_terms_acceptance(kSubject, "v1", kHashA, "2026-09-01T00:00:00Z"));
  ASSERT_OK_AND_ASSIGN(
      const std::string newer,
      adapter().record_terms_acceptance(kSubject, "v2", kHashB, "2026-10-01T00:00:00Z"));
  ASSERT_OK(
      adapter().record_terms_acceptance("someone-else", "v3", kHashB, "2026-10-05T00:00:00Z"));
  Json ai =
      *qm_consent::ai_features_snapshot_payload(kSubject, "2026-10-01T00:00:00Z", "c1", kHashA);
  ai["extensions"]["terms_version"] = "v2";
  ai["extensions"]["terms_accepted_at"] = "2026-10-01T00:00:00Z";
  const std::string with_ai = insert_snapshot(ai);
  ASSERT_OK_AND_ASSIGN(auto all, adapter().terms_acceptances(kSubject));
  ASSERT_EQ(all.size(), 3u);
  EXPECT_EQ(all[0].node.node_id, newer);
  EXPECT_EQ(all[1].node.node_id, with_ai);
  EXPECT_TRUE(all[1].recorded_with_ai_features);
  EXPECT_EQ(all[1].terms_text_sha256, std::nullopt);
  EXPECT_EQ(all[2].node.node_id, older);
  ASSERT_OK_AND_ASSIGN(auto none, adapter().terms_acceptances(""));
  EXPECT_TRUE(none.empty());
}

TEST_F(ConsentSnapshotsTest, AiFeaturesConsentIsReplacedByANewerText) {
  EXPECT_ERROR(adapter().record_ai_features_consent(kSubject, "", kHashA),
               VaultErrorKind::InvalidInput,
               "Invalid input: consent: consent text version is not a short ASCII label");
  ASSERT_OK_AND_ASSIGN(const std::string first,
                       adapter().record_ai_features_consent(kSubject, "c1", kHashA));
  ASSERT_OK_AND_ASSIGN(const std::string repeat,
                       adapter().record_ai_features_consent(kSubject, "c1", kHashA));
  EXPECT_EQ(repeat, first);
  EXPECT_EQ(node_count(), 1);

  ASSERT_OK_AND_ASSIGN(const std::string second,
                       adapter().record_ai_features_consent(kSubject, "c2", kHashB));
  ASSERT_OK_AND_ASSIGN(auto current, adapter().ai_features_consent(kSubject));
  ASSERT_TRUE(current.has_value());
  EXPECT_EQ(current->node_id, second);
  EXPECT_EQ(current->payload["extensions"]["replaces"], Json::array({first}));
  ASSERT_OK_AND_ASSIGN(auto old, vault().get_node(first));
  ASSERT_TRUE(old.has_value());
  EXPECT_EQ(old->status, "superseded");
  ASSERT_OK_AND_ASSIGN(auto retraction, vault().latest_status_event(first));
  ASSERT_TRUE(retraction.has_value());
  EXPECT_EQ(retraction->payload["reason"], "replaced by a newer agreement");
  EXPECT_EQ(retraction->payload["subject_ref"], kSubject);
  ASSERT_OK_AND_ASSIGN(bool any, adapter().any_ai_features_consent_in_effect());
  EXPECT_TRUE(any);
}

TEST_F(ConsentSnapshotsTest, RevokingSupersedesAndLinksOneRecord) {
  const std::string capture = capture_consent();
  ASSERT_OK_AND_ASSIGN(Json doc, adapter().parse_file("/a", "text/plain", std::nullopt, capture));
  const std::string doc_id = doc["manifest_id"].get<std::string>();

  EXPECT_ERROR(adapter().revoke_consent_snapshot("no-such", "r", kSubject),
               VaultErrorKind::NodeNotFound, "Node not found: no-such");
  EXPECT_ERROR(adapter().revoke_consent_snapshot(doc_id, "r", kSubject),
               VaultErrorKind::InvalidInput,
               "Invalid input: consent: node " + doc_id + " is not a ConsentSnapshot");

  ASSERT_OK_AND_ASSIGN(
      auto record, adapter().revoke_consent_snapshot(capture, "changed my mind", "clinician:9"));
  ASSERT_TRUE(record.has_value());
  ASSERT_OK_AND_ASSIGN(auto written, vault().get_node(*record));
  ASSERT_TRUE(written.has_value());
  EXPECT_EQ(written->payload["extensions"]["consent_kind"], "revocation");
  EXPECT_EQ(written->payload["extensions"]["revokes"], capture);
  EXPECT_EQ(written->payload["extensions"]["revoked_consent_kind"], "onboarding_capture");
  EXPECT_EQ(written->payload["policy"]["revocation"]["reason"], "changed my mind");
  EXPECT_EQ(written->payload["subject_ref"], "clinician:9");
  ASSERT_OK_AND_ASSIGN(auto edges, vault().edges_into(capture, qm_vault_core::EdgeType::Revokes));
  bool linked = false;
  for (const auto& edge : edges) linked = linked || edge.from_node_id == *record;
  EXPECT_TRUE(linked);

  EXPECT_ERROR(adapter().revoke_consent_snapshot(*record, "r", kSubject),
               VaultErrorKind::InvalidInput,
               "Invalid input: consent: node " + *record + " is a revocation record");
  const std::int64_t before = node_count();
  ASSERT_OK_AND_ASSIGN(auto again, adapter().revoke_consent_snapshot(capture, "again", kSubject));
  EXPECT_EQ(again, std::nullopt);
  EXPECT_EQ(node_count(), before);

  // The revoked consent no longer lets anything in, nor reads anything out.
  EXPECT_ERROR(adapter().parse_file("/b", "text/plain", std::nullopt, capture),
               AdapterErrorKind::PolicyViolation,
               "Policy violation: consent snapshot " + capture + " is not in effect");
  EXPECT_ERROR_TEXT(adapter().require_capture_consent(capture, {}),
                    "consent snapshot " + capture + " is not in effect");
  ASSERT_OK_AND_ASSIGN(Json read, adapter().query("Document", 10, {capture}));
  EXPECT_EQ(read["count"], 0);
  // Listings in effect skip both the revoked snapshot and its record.
  ASSERT_OK_AND_ASSIGN(auto in_effect, adapter().consent_snapshots(false));
  EXPECT_TRUE(in_effect.empty());
  ASSERT_OK_AND_ASSIGN(auto everything, adapter().consent_snapshots(true));
  EXPECT_EQ(everything.size(), 2u);
}

TEST_F(ConsentSnapshotsTest, WithdrawingRevokesTheAiFeaturesConsentOnce) {
  ASSERT_OK_AND_ASSIGN(auto nothing, adapter().withdraw_ai_features_consent(kSubject));
  EXPECT_EQ(nothing, std::nullopt);
  ASSERT_OK_AND_ASSIGN(const std::string older,
                       adapter().record_ai_features_consent(kSubject, "c1", kHashA));
  ASSERT_OK_AND_ASSIGN(const std::string newer,
                       adapter().record_ai_features_consent(kSubject, "c2", kHashB));
  const std::int64_t before = node_count();
  ASSERT_OK_AND_ASSIGN(auto record, adapter().withdraw_ai_features_consent(kSubject));
  ASSERT_TRUE(record.has_value());
  // One retraction record for the newer consent and one revocation record.
  EXPECT_EQ(node_count(), before + 2);
  ASSERT_OK_AND_ASSIGN(auto written, vault().get_node(*record));
  ASSERT_TRUE(written.has_value());
  EXPECT_EQ(written->payload["extensions"]["revokes"], newer);
  EXPECT_EQ(written->payload["policy"]["revocation"]["reason"], "withdrawn");
  ASSERT_OK_AND_ASSIGN(auto current, adapter().ai_features_consent(kSubject));
  EXPECT_EQ(current, std::nullopt);
  ASSERT_OK_AND_ASSIGN(bool any, adapter().any_ai_features_consent_in_effect());
  EXPECT_FALSE(any);
  ASSERT_OK_AND_ASSIGN(auto again, adapter().withdraw_ai_features_consent(kSubject));
  EXPECT_EQ(again, std::nullopt);
  EXPECT_EQ(node_count(), before + 2);
  (void)older;
}

TEST_F(ConsentSnapshotsTest, DelegationIsWrittenOncePerGrant) {
  EXPECT_ERROR(adapter().write_delegation_consent_snapshot(capture_payload(), "h"),
               VaultErrorKind::InvalidInput,
               "Invalid input: consent: not a clinician delegation snapshot");
  const Json receipt = Json::object({{"id", "r1"}});
  const qm_consent::DelegationSnapshotInput input{{},
                                                  "clinician:9",
                                                  "2026-10-01T00:00:00Z",
                                                  "2027-10-01T00:00:00Z",
                                                  receipt,
                                                  "sig",
                                                  "consent-1",
                                                  "share-1",
                                                  "grant-1",
                                                  {}};
  const Json payload = qm_consent::delegation_snapshot_payload(input);
  ASSERT_OK_AND_ASSIGN(const std::string first,
                       adapter().write_delegation_consent_snapshot(payload, "receipt-hash"));
  ASSERT_OK_AND_ASSIGN(auto node, vault().get_node(first));
  ASSERT_TRUE(node.has_value());
  ASSERT_OK(adapter().revoke_consent_snapshot(first, "ended", kSubject));
  // A revoked delegation still blocks a second one for the same grant.
  EXPECT_ERROR(adapter().write_delegation_consent_snapshot(payload, "receipt-hash"),
               VaultErrorKind::InvalidInput,
               "Invalid input: consent: a snapshot for this grant or receipt already exists (" +
                   first + ")");
}

}  // namespace
}  // namespace qm_vault::testing
