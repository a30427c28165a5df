// Consent snapshot selections and the consent-bound release of query
// results; the capture-consent collection runs on a real vault file.
#include "qm_vault/consent_selections.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "adapter/adapter_test_util.h"
#include "qm_base/sqlite.h"
#include "qm_base/testing.h"

namespace qm_vault {
namespace {

using qm_base::Json;
using qm_vault_core::DecryptedNode;

DecryptedNode node(std::string id, Json payload, std::string status = "active",
                   std::string type = "ConsentSnapshot", std::string ring = "R2") {
  DecryptedNode n;
  n.node_id = std::move(id);
  n.node_type = std::move(type);
  n.ring = std::move(ring);
  n.status = std::move(status);
  n.payload = std::move(payload);
  return n;
}

std::vector<std::string> ids(const std::vector<DecryptedNode>& nodes) {
  std::vector<std::string> out;
  out.reserve(nodes.size());
  for (const auto& n : nodes) out.push_back(n.node_id);
  return out;
}

Json kind(std::string consent_kind, std::string subject = "me") {
  return {{"subject_ref", std::move(subject)},
          {"extensions", {{"consent_kind", std::move(consent_kind)}}}};
}

TEST(ConsentSelectionTest, AiFeaturesOnboardingAndTerms) {
  EXPECT_EQ(ids(select_ai_features_consents(
                {node("a", kind("ai_features")), node("b", kind("ai_features", "Me")),
                 node("c", kind("terms_acceptance"))},
                "me")),
            std::vector<std::string>{"a"});
  auto onboarding = find_onboarding_capture_snapshot(
      {node("x", kind("ai_features")), node("o1", kind("onboarding_capture"), "superseded"),
       node("o2", kind("onboarding_capture"))});
  ASSERT_TRUE(onboarding.has_value());
  EXPECT_EQ(onboarding->node_id, "o1");
  EXPECT_FALSE(find_onboarding_capture_snapshot({node("x", kind("ai_features"))}).has_value());

  auto terms = [](std::string consent_kind) {
    Json payload = kind(std::move(consent_kind));
    payload["extensions"]["terms_version"] = "2026-01";
    payload["extensions"]["terms_accepted_at"] = "2026-01-02T03:04:05Z";
    payload["extensions"]["terms_text_sha256"] = std::string(64, 'a');
    return payload;
  };
  const auto entries = select_terms_acceptances(
      {node("t-old", terms("terms_acceptance"), "superseded"), node("t", terms("terms_acceptance")),
       node("ai-old", terms("ai_features"), "superseded"),
       node("other", terms("terms_acceptance"))},
      "me");
  // A Terms snapshot counts only while active; an AI-features one always.
  std::vector<std::string> got;
  got.reserve(entries.size());
  for (const auto& e : entries)
    got.push_back(e.node.node_id + (e.recorded_with_ai_features ? "+ai" : ""));
  EXPECT_EQ(got, (std::vector<std::string>{"t", "ai-old+ai", "other"}));
}

TEST(ConsentSelectionTest, ReleaseFollowsTheNodesOwnConsent) {
  const Json allow_all = {
      {"policy", {{"scopes", Json::array({{{"rule", "allow"}, {"kind", "all"}}})}}}};
  const Json deny_claims = {
      {"policy",
       {{"scopes", Json::array({{{"rule", "allow"}, {"kind", "all"}},
                                {{"rule", "deny"}, {"kind", "node_type"}, {"value", "Claim"}}})}}}};
  const ConsentMap consents = {{"A", allow_all}, {"D", deny_claims}};
  auto rec = [](std::string id, Json ref, std::string type = "Signal") {
    return node(std::move(id), Json{{"consent_snapshot_ref", std::move(ref)}}, "active",
                std::move(type));
  };
  std::vector<DecryptedNode> nodes = {rec("1", "A"), rec("2", ""),           rec("3", 5),
                                      rec("4", "B"), rec("5", "D", "Claim"), rec("6", "D"),
                                      rec("7", "A"), rec("8", "A")};
  EXPECT_EQ(ids(release_consented_nodes(nodes, consents, 100)),
            (std::vector<std::string>{"1", "6", "7", "8"}));
  EXPECT_EQ(ids(release_consented_nodes(nodes, consents, 3)),
            (std::vector<std::string>{"1", "6", "7"}));
  EXPECT_TRUE(release_consented_nodes(nodes, consents, 0).empty());
  EXPECT_TRUE(release_consented_nodes(nodes, {}, 10).empty());
}

class CaptureSnapshotsTest : public testing::AdapterFixture {};

TEST_F(CaptureSnapshotsTest, CollectsCaptureConsentsAndSkipsRefusals) {
  const std::string consent = capture_consent();
  ASSERT_OK_AND_ASSIGN(ConsentMap map,
                       collect_capture_snapshots(adapter(), {consent, "no-such-id", "", consent}));
  ASSERT_EQ(map.size(), 1u);
  EXPECT_EQ(map.begin()->first, consent);
  ASSERT_OK_AND_ASSIGN(map, collect_capture_snapshots(adapter(), {"nope"}));
  EXPECT_TRUE(map.empty());

  // A store that cannot be read is an error, never "no consent".
  {
    auto raw = qm_base::sqlite::Connection::open(path());
    ASSERT_OK(raw);
    ASSERT_OK(raw->exec("ALTER TABLE nodes RENAME TO nodes_elsewhere"));
  }
  EXPECT_ERROR_KIND(collect_capture_snapshots(adapter(), {consent}),
                    qm_vault_core::VaultErrorKind::Sqlite);
}

}  // namespace
}  // namespace qm_vault
