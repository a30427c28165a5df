// The vault adapter: opening, the kernel's vault interface and its consent gate.
#include "qm_vault/adapter.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include "adapter/adapter_test_util.h"
#include "qm_base/json.h"
#include "qm_consent/snapshot.h"

namespace qm_vault::testing {
namespace {

using qm_base::Json;
using qm_base::json_text;
using qm_kernel::AdapterErrorKind;
using qm_vault_core::VaultErrorKind;

Json encounter_transcript() {
  return Json::parse(R"({
    "kind":"encounter_complete","captured_at":"2024-03-01T10:00:00Z","transcript_hash":"th",
    "synthesis":{
      "note_body":{"hpi":"cough"},
      "atoms":{"diagnoses":[{"display":"Bronchitis","icd10":"J20.9"}],"rx_changes":[]},
      "encounter_meta":{"encounter_kind":"telehealth"},
      "attestation":{"note_checksum":"abc","finalized_at":"2024-03-01T11:00:00Z"}}})");
}

using VaultAdapterTest = AdapterFixture;

TEST_F(VaultAdapterTest, NewVaultReportsEmptyFigures) {
  ASSERT_OK_AND_ASSIGN(Json status, adapter().status());
  EXPECT_EQ(
      json_text(status),
      R"({"edge_count":0,"last_sync_at":0,"local_head_hash":")" + std::string(64, '0') +
          R"(","node_count":0,"status":"online","vault_id":"device-mac-1","vault_version":"1.0"})");
  ASSERT_OK_AND_ASSIGN(Json boot, adapter().boot());
  EXPECT_EQ(
      json_text(boot),
      R"({"edge_count":0,"node_count":0,"status":"online","vault_id":"device-mac-1","version":"1.0"})");
  EXPECT_TRUE(adapter().health_check());
  EXPECT_EQ(adapter().name(), "VaultCoreAdapter");
}

TEST_F(VaultAdapterTest, UnreadableStoreFailsHealthCheckAndStatus) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(path().c_str(), &db), SQLITE_OK);
  EXPECT_EQ(sqlite3_exec(db, "DROP TABLE edges", nullptr, nullptr, nullptr), SQLITE_OK);
  sqlite3_close(db);
  EXPECT_FALSE(adapter().health_check());
  EXPECT_ERROR_KIND(adapter().status(), AdapterErrorKind::CallFailed);
  EXPECT_ERROR_KIND(adapter().boot(), AdapterErrorKind::CallFailed);
}

// Opening an existing vault under a key that does not open its check value is
// refused before anything can be sealed under that key.
TEST_F(VaultAdapterTest, OpeningAnExistingVaultRefusesAKeyItCannotOpen) {
  capture_consent();
  EXPECT_ERROR_KIND(open_vault_adapter(path(), kDevice, env_), VaultErrorKind::VmkMismatch);
  EXPECT_ERROR_KIND(open_vault_adapter_with_vmk(path(), kDevice, vmk_of(8), env_),
                    VaultErrorKind::VmkMismatch);
  ASSERT_OK_AND_ASSIGN(auto again, open_vault_adapter_with_vmk(path(), kDevice, vmk_of(7), env_));
  ASSERT_OK_AND_ASSIGN(auto snapshots, again.consent_snapshots(false));
  EXPECT_EQ(snapshots.size(), 1u);
  // A new file under a fresh key opens.
  ASSERT_OK(open_vault_adapter(dir_.file("other.db"), kDevice, env_));
}

TEST_F(VaultAdapterTest, AdapterSetsPutTheVaultBehindTheNullAdapters) {
  ASSERT_OK_AND_ASSIGN(auto file_set, vault_core_adapter_set(dir_.file("set.db"), kDevice));
  ASSERT_OK_AND_ASSIGN(auto memory_set, inproc_adapter_set(kDevice));
  for (const qm_kernel::AdapterSet* set : {&file_set, &memory_set}) {
    EXPECT_EQ(set->llm->name(), "NullLLMAdapter");
    EXPECT_EQ(set->transport->name(), "NullTransportAdapter");
    EXPECT_EQ(set->retrieval->name(), "NullRetrievalAdapter");
    EXPECT_EQ(set->vault->name(), "VaultCoreAdapter");
    ASSERT_OK_AND_ASSIGN(Json boot, set->vault->boot());
    EXPECT_EQ(boot["vault_id"], kDevice);
  }
}

TEST_F(VaultAdapterTest, ParseFileRecordsADocumentUnderTheCaptureConsent) {
  const std::string consent = capture_consent();
  struct Case {
    const char* content_type;
    const char* kind;
  };
  const Case cases[] = {{"application/pdf", "pdf"}, {"application/PDF", "text"},
                        {"image/png", "image"},     {"text/plain", "text"},
                        {"text/html", "html"},      {"audio/mpeg", "audio"},
                        {"video/mp4", "video"},     {"", "text"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.content_type);
    ASSERT_OK_AND_ASSIGN(Json result,
                         adapter().parse_file("/docs/a", c.content_type, std::nullopt, consent));
    const std::string id = result["manifest_id"].get<std::string>();
    std::string expected = R"({"edges":[],"edges_count":0,"manifest_id":")";
    expected += id;
    expected += R"(","mode":"vault_core","nodes":[{"node_id":")";
    expected += id;
    expected += R"(","node_type":"Document"}],"nodes_count":1,"ok":true})";
    EXPECT_EQ(json_text(result), expected);
    ASSERT_OK_AND_ASSIGN(auto node, vault().get_node(id));
    ASSERT_TRUE(node.has_value());
    EXPECT_EQ(node->node_class, "Artifact");
    EXPECT_EQ(node->ring, "R3");
    EXPECT_EQ(node->schema_version, "0.1");
    EXPECT_EQ(node->device_id, kDevice);
    EXPECT_EQ(node->payload["document_kind"], c.kind);
    EXPECT_EQ(node->payload["mime_type"], c.content_type);
    EXPECT_EQ(node->payload["metadata"], nullptr);
    EXPECT_EQ(node->payload["consent_snapshot_ref"], consent);
    EXPECT_EQ(node->payload["source_system"], "/docs/a");
  }
}

TEST_F(VaultAdapterTest, GateRefusesWithConsentTextsAndWritesNothing) {
  ASSERT_OK_AND_ASSIGN(const std::string terms,
                       adapter().record_terms_acceptance(kSubject, "v1", std::string(64, 'a'),
                                                         "2026-10-01T08:00:00Z"));
  const std::string revoked = capture_consent();
  ASSERT_OK(adapter().revoke_consent_snapshot(revoked, "changed my mind", kSubject));
  const std::string capture = capture_consent();  // the revoked one no longer counts
  ASSERT_NE(capture, revoked);
  ASSERT_OK_AND_ASSIGN(Json doc, adapter().parse_file("/d", "text/plain", std::nullopt, capture));
  const std::string doc_id = doc["manifest_id"].get<std::string>();
  const std::int64_t before = node_count();

  struct Case {
    std::string ref;
    std::string text;
  };
  const Case cases[] = {
      {"", "a consent snapshot id is required"},
      {" \t", "a consent snapshot id is required"},
      {"no-such-id", "consent snapshot no-such-id does not exist"},
      {doc_id, "node " + doc_id + " is not a ConsentSnapshot"},
      {revoked, "consent snapshot " + revoked + " is not in effect"},
      {terms, "consent snapshot " + terms + " is not a first-party capture consent"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ref);
    EXPECT_ERROR(adapter().parse_file("/d", "text/plain", std::nullopt, c.ref),
                 AdapterErrorKind::PolicyViolation, "Policy violation: " + c.text);
    EXPECT_ERROR(adapter().ingest_transcript(encounter_transcript(), c.ref),
                 AdapterErrorKind::PolicyViolation, "Policy violation: " + c.text);
  }
  EXPECT_EQ(node_count(), before);
}

// The records a transcript normalises to are about the person the capture
// consent names, never the device the vault was opened on.
TEST_F(VaultAdapterTest, IngestTranscriptWritesRecordsAboutTheConsentSubject) {
  const std::string consent = capture_consent();
  ASSERT_OK_AND_ASSIGN(Json first, adapter().ingest_transcript(encounter_transcript(), consent));
  ASSERT_EQ(first["canonical_node_ids"].size(), 3u);
  EXPECT_EQ(first["canonical_dedup_skipped"], 0);
  EXPECT_EQ(first["nodes_count"], 4);
  EXPECT_EQ(first["edges_count"], 0);
  EXPECT_EQ(first["node_id"], first["payload_node_id"]);

  ASSERT_OK_AND_ASSIGN(auto raw, vault().get_node(first["node_id"].get<std::string>()));
  ASSERT_TRUE(raw.has_value());
  EXPECT_EQ(raw->node_type, "Payload");
  EXPECT_EQ(raw->payload["content"], encounter_transcript());
  EXPECT_EQ(raw->payload["payload_kind"], "ingest_raw");

  bool saw_claim = false;
  for (const Json& id : first["canonical_node_ids"]) {
    ASSERT_OK_AND_ASSIGN(auto node, vault().get_node(id.get<std::string>()));
    ASSERT_TRUE(node.has_value());
    EXPECT_EQ(node->schema_version, "1.4");
    EXPECT_EQ(node->device_id, kDevice);
    EXPECT_EQ(node->payload["consent_snapshot_ref"], consent);
    EXPECT_EQ(json_text(node->payload).find(kDevice), std::string::npos);
    if (node->node_type == "Claim") {
      saw_claim = true;
      EXPECT_EQ(node->payload["subject_ref"], kSubject);
    }
  }
  EXPECT_TRUE(saw_claim);
  ASSERT_OK_AND_ASSIGN(auto encounter_id,
                       adapter().get_node_id_by_dedup_key("za-rad:Encounter:abc"));
  EXPECT_EQ(encounter_id, first["canonical_node_ids"][2].get<std::string>());
  ASSERT_OK_AND_ASSIGN(auto none, adapter().get_node_id_by_dedup_key("za-rad:Encounter:zzz"));
  EXPECT_EQ(none, std::nullopt);

  // The same transcript again: a new raw node, every record skipped.
  ASSERT_OK_AND_ASSIGN(Json again, adapter().ingest_transcript(encounter_transcript(), consent));
  EXPECT_NE(again["node_id"], first["node_id"]);
  EXPECT_EQ(again["canonical_node_ids"], Json::array());
  EXPECT_EQ(again["canonical_dedup_skipped"], 3);
  EXPECT_EQ(again["nodes_count"], 1);

  // A transcript that yields no records stores the raw node alone.
  ASSERT_OK_AND_ASSIGN(Json other,
                       adapter().ingest_transcript(Json::object({{"kind", "other"}}), consent));
  EXPECT_EQ(other["canonical_node_ids"], Json::array());
  EXPECT_EQ(other["nodes_count"], 1);
}

TEST_F(VaultAdapterTest, QueryReturnsActiveNodesWrittenUnderAGivenConsent) {
  const std::string consent = capture_consent();
  ASSERT_OK_AND_ASSIGN(Json a, adapter().parse_file("/a", "text/plain", std::nullopt, consent));
  ASSERT_OK_AND_ASSIGN(Json b, adapter().parse_file("/b", "text/plain", std::nullopt, consent));
  ASSERT_OK(adapter().ingest_transcript(encounter_transcript(), consent));

  const std::string empty = R"({"count":0,"mode":"vault_core","results":[]})";
  for (const std::vector<std::string>& refs :
       {std::vector<std::string>{}, std::vector<std::string>{"no-such", ""}}) {
    ASSERT_OK_AND_ASSIGN(Json none, adapter().query("Document", 10, refs));
    EXPECT_EQ(json_text(none), empty);
  }
  struct Case {
    const char* node_type;
    std::uint64_t limit;
    std::size_t count;
  };
  // Documents: two files and the encounter note; any type: those, the claim
  // and the encounter (the raw Payload node is outside the consent's scopes).
  const Case cases[] = {{"Document", 10, 3}, {"document", 10, 5}, {"", 10, 5},
                        {"Document", 1, 1},  {"Document", 0, 0},  {"Claim", 10, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.node_type) + " " + std::to_string(c.limit));
    ASSERT_OK_AND_ASSIGN(Json got, adapter().query(c.node_type, c.limit, {consent, consent}));
    EXPECT_EQ(got["count"], c.count);
    EXPECT_EQ(got["results"].size(), c.count);
    EXPECT_EQ(got["mode"], "vault_core");
  }
  ASSERT_OK(vault().supersede_node(a["manifest_id"].get<std::string>(), "superseded"));
  ASSERT_OK_AND_ASSIGN(Json after, adapter().query("Document", 10, {consent}));
  ASSERT_EQ(after["count"], 2);
  for (const Json& node : after["results"]) {
    EXPECT_NE(node["node_id"], a["manifest_id"]);
    EXPECT_EQ(node["status"], "active");
  }
  (void)b;
}

}  // namespace
}  // namespace qm_vault::testing
