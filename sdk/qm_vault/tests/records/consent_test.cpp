// Consent references of records, the in-effect test and the capture-consent
// error's texts and conversion.
#include "qm_vault/consent.h"

#include <gtest/gtest.h>
#include <qm_base/testing.h>

namespace qm_vault {
namespace {

using qm_base::Json;
using qm_base::UnixTime;
using qm_vault_core::DecryptedNode;
using K = CaptureConsentErrorKind;

constexpr std::int64_t kNewYear2026 = 1767225600;  // 2026-01-01T00:00:00Z

DecryptedNode snapshot(Json payload, std::string status = "active",
                       std::string type = "ConsentSnapshot") {
  DecryptedNode node;
  node.node_id = "snap-1";
  node.node_type = std::move(type);
  node.status = std::move(status);
  node.payload = std::move(payload);
  return node;
}

TEST(ConsentRefTest, ReadOnlyANonEmptyString) {
  EXPECT_EQ(node_consent_ref(Json{{"consent_snapshot_ref", "snap-9"}, {"x", 1}}),
            std::optional<std::string_view>("snap-9"));
  for (const Json& payload : {Json{{"consent_snapshot_ref", ""}}, Json{{"consent_snapshot_ref", 7}},
                              Json{{"consent_snapshot_ref", nullptr}}, Json{{"other", "snap"}},
                              Json::array({"consent_snapshot_ref"}), Json("snap")}) {
    SCOPED_TRACE(payload.dump());
    EXPECT_EQ(node_consent_ref(payload), std::nullopt);
  }
}

TEST(ConsentRefTest, StampReplacesAndLeavesNonObjectsAlone) {
  Json payload{{"consent_snapshot_ref", "old"}, {"value", 3}};
  stamp_consent_ref(payload, "new");
  EXPECT_EQ(payload, (Json{{"consent_snapshot_ref", "new"}, {"value", 3}}));
  Json empty = Json::object();
  stamp_consent_ref(empty, "s");
  EXPECT_EQ(empty, (Json{{"consent_snapshot_ref", "s"}}));
  for (Json other : {Json::array({1}), Json("text"), Json(nullptr)}) {
    const Json before = other;
    stamp_consent_ref(other, "s");
    EXPECT_EQ(other, before);
  }
}

TEST(SnapshotInEffectTest, TypeStatusRevocationAndExpiry) {
  const Json expiring{{"expires_at", "2026-01-01T00:00:00Z"}};
  const UnixTime at_expiry{kNewYear2026, 0};
  const UnixTime second_before{kNewYear2026 - 1, 0};
  struct Case {
    const char* name;
    DecryptedNode node;
    UnixTime at;
    bool in_effect;
  };
  const Case cases[] = {
      {"no expiry", snapshot(Json::object()), at_expiry, true},
      {"expiry equals the time", snapshot(expiring), at_expiry, false},
      {"one second earlier", snapshot(expiring), second_before, true},
      {"sub-second expiry compared in full",
       snapshot(Json{{"expires_at", "2026-01-01T00:00:00.5Z"}}), at_expiry, true},
      {"withdrawn", snapshot(expiring, "withdrawn"), second_before, false},
      {"other node type", snapshot(Json::object(), "active", "Consentsnapshot"), at_expiry, false},
      {"active revocation", snapshot(Json{{"extensions", {{"consent_kind", "revocation"}}}}),
       at_expiry, false},
      {"expiry a number", snapshot(Json{{"expires_at", 1767225600}}), second_before, false},
      {"expiry unparseable", snapshot(Json{{"expires_at", "soon"}}), second_before, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(snapshot_in_effect(c.node, c.at), c.in_effect);
  }
}

TEST(TermsDedupKeyTest, TextsJoinedUnchanged) {
  EXPECT_EQ(terms_acceptance_dedup_key("S", "V", "H"), "consent_snapshot:terms:S:V:H");
  EXPECT_EQ(terms_acceptance_dedup_key("did:x:y", "v 2\"", ""),
            "consent_snapshot:terms:did:x:y:v 2\":");
}

TEST(CaptureConsentErrorTest, TextsAndVaultConversion) {
  EXPECT_EQ(CaptureConsentError(K::IdRequired).message(), "a consent snapshot id is required");
  EXPECT_EQ(CaptureConsentError(K::SnapshotMissing, "s1").message(),
            "consent snapshot s1 does not exist");
  EXPECT_EQ(CaptureConsentError(K::NotConsentSnapshot, "n1").message(),
            "node n1 is not a ConsentSnapshot");
  EXPECT_EQ(CaptureConsentError(K::NotInEffect, "s1").message(),
            "consent snapshot s1 is not in effect");
  EXPECT_EQ(CaptureConsentError(K::NotCaptureConsent, "s1").message(),
            "consent snapshot s1 is not a first-party capture consent");
  EXPECT_EQ(CaptureConsentError::class_not_allowed("s1", "Claim").message(),
            "consent snapshot s1 does not allow Claim nodes");

  const auto vault = qm_vault_core::VaultError::node_not_found("n1");
  const auto wrapped = CaptureConsentError::from_vault(vault);
  EXPECT_EQ(wrapped.message(), "Node not found: n1");
  EXPECT_EQ(wrapped.to_vault_error(), vault);
  const auto converted = CaptureConsentError(K::NotInEffect, "s1").to_vault_error();
  EXPECT_EQ(converted.kind, qm_vault_core::VaultErrorKind::InvalidInput);
  EXPECT_EQ(converted.message(), "Invalid input: consent: consent snapshot s1 is not in effect");
}

}  // namespace
}  // namespace qm_vault
