// Stored documents on a real vault file: keys, extension checks, read-back,
// storing through the capture gate, deduplication, listing and the run's
// source documents.
#include "qm_vault/documents.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../adapter/adapter_test_util.h"
#include "qm_base/digest.h"
#include "qm_base/json.h"
#include "qm_base/sqlite.h"
#include "qm_base/testing.h"
#include "qm_ingestion/document_ingest.h"
#include "qm_vault_core/vault.h"

namespace qm_vault {
namespace {

using documents::DocumentFilter;
using documents::DocumentInfo;
using documents::DocumentInput;
using documents::StoredDocument;
using qm_base::Json;
using qm_vault_core::DecryptedNode;

Json js(std::string_view text) {
  auto parsed = qm_base::parse_json(text);
  EXPECT_OK(parsed);
  return parsed ? *parsed : Json();
}

std::vector<std::uint8_t> bytes_of(std::string_view text) {
  return std::vector<std::uint8_t>(text.begin(), text.end());
}

TEST(DocumentKeys, KeyTextsAndDigests) {
  using documents::store_document_dedup_key;
  const std::optional<std::string> none;
  const struct {
    const char* kind;
    std::optional<std::string> run;
    std::optional<std::string> doc;
    const char* key;
  } cases[] = {
      {"source_file", none, none, "store_document|v1|source_file|run||content|sha256:ab"},
      {"primora_bundle", "r1", "d9", "store_document|v2|primora_bundle|run|2:r1"},
      {"primora_source_file", "run-1", "doc",
       "store_document|v2|primora_source_file|run|5:run-1|doc|3:doc"},
      {"primora_source_file", "run-1", none, "store_document|v1|primora_source_file|run|run-1"},
      {"primora_summary", "r", none, "store_document|v1|primora_summary|run|r"},
      {"source_file", "r", "d", "store_document|v1|source_file|run|r|doc|d"},
      // Lengths count UTF-8 bytes: "é" is two.
      {"primora_run_manifest", "\xC3\xA9t\xC3\xA9", none,
       "store_document|v2|primora_run_manifest|run|5:\xC3\xA9t\xC3\xA9"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    EXPECT_EQ(store_document_dedup_key(c.kind, c.run, c.doc, "sha256:ab"), c.key);
  }
  EXPECT_EQ(documents::bundle_copy_dedup_key("  abc ", 7),
            qm_base::sha256_hex(std::string_view("primora_bundle_copy|v1|run|3:abc|seq|7")));
  EXPECT_EQ(documents::primora_bundle_document_dedup_key(" r1 "),
            qm_base::sha256_hex(std::string_view("store_document|v2|primora_bundle|run|2:r1")));
  EXPECT_EQ(documents::hex_sha256(std::string_view("abc")),
            "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_TRUE(documents::is_primora_kind("primora_other"));
  EXPECT_TRUE(documents::is_primora_kind("primora_"));
  EXPECT_FALSE(documents::is_primora_kind("primora"));
  EXPECT_TRUE(documents::is_run_singleton_kind("primora_intake"));
  EXPECT_FALSE(documents::is_run_singleton_kind("primora_source_portal"));
}

TEST(DocumentExtensions, ValidateExtensionsJson) {
  ASSERT_OK_AND_ASSIGN(Json blank, documents::validate_extensions_json("   "));
  EXPECT_EQ(blank, Json::object());
  ASSERT_OK_AND_ASSIGN(Json absent, documents::validate_extensions_json(std::nullopt));
  EXPECT_EQ(absent, Json::object());
  ASSERT_OK_AND_ASSIGN(Json empty, documents::validate_extensions_json("{}"));
  EXPECT_EQ(empty, Json::object());
  for (const char* bad : {"[1]", "{\"a\":", "7"}) {
    EXPECT_ERROR(documents::validate_extensions_json(bad), DocumentErrorKind::Invalid,
                 "extensions_json must be a JSON object");
  }
  EXPECT_ERROR(documents::validate_extensions_json(R"({"run_id":"r","kind":"k"})"),
               DocumentErrorKind::Invalid, "extensions_json may not set the reserved key kind");
}

DecryptedNode document_node(Json payload) {
  DecryptedNode node;
  node.node_id = "doc-1";
  node.node_type = "Document";
  node.created_at = 1000;
  node.payload = std::move(payload);
  return node;
}

TEST(DocumentReadBack, StoredFileAndInfo) {
  EXPECT_FALSE(documents::holds_stored_file(
      "Document", js(R"({"storage":{"kind":"chunked"},"extensions":{"kind":"source_file"}})")));
  EXPECT_TRUE(documents::holds_stored_file(
      "Document", js(R"({"storage":{"kind":"chunked"},"extensions":{"kind":"primora_bundle"}})")));
  EXPECT_TRUE(documents::holds_stored_file(
      "Document",
      js(R"({"storage":{"kind":"inline"},"extensions":{"kind":"x","detected_file_type":"pdf"}})")));
  EXPECT_FALSE(documents::holds_stored_file("Document", js(R"({"storage":{"kind":"inline"}})")));
  EXPECT_FALSE(documents::holds_stored_file(
      "Signal", js(R"({"storage":{"kind":"inline"},"extensions":{"kind":"source_file"}})")));

  const DocumentInfo unknown = documents::document_info_of(
      document_node(js(R"({"title":"T","source":{"source_system":"portal"},"byte_length":-3,)"
                       R"("extensions":{"kind":"mystery","note":"n","created_at_ms":5}})")));
  EXPECT_EQ(unknown.kind, "source_file");
  EXPECT_FALSE(unknown.source.has_value());
  EXPECT_FALSE(unknown.extensions_json.has_value());
  EXPECT_EQ(unknown.byte_count, 0u);
  EXPECT_EQ(unknown.created_at_ms, 5);
  EXPECT_EQ(unknown.stored_at_ms, 1000);

  const DocumentInfo reserved_only = documents::document_info_of(document_node(
      js(R"({"source":{"source_system":"portal"},)"
         R"("extensions":{"kind":"primora_bundle","run_id":"r","filename":"f.pdf"}})")));
  EXPECT_EQ(reserved_only.kind, "primora_bundle");
  EXPECT_TRUE(reserved_only.internal);
  EXPECT_EQ(reserved_only.title, "f.pdf");
  EXPECT_EQ(reserved_only.source, "portal");
  EXPECT_FALSE(reserved_only.extensions_json.has_value());
  EXPECT_EQ(reserved_only.created_at_ms, 1000);

  const DocumentInfo with_rest = documents::document_info_of(document_node(
      js(R"({"extensions":{"kind":"source_file","z":1,"a":{"b":2},"import_id":"i"}})")));
  EXPECT_EQ(with_rest.extensions_json, R"({"a":{"b":2},"z":1})");
  EXPECT_EQ(with_rest.import_id, "i");
}

TEST(BundleCopy, PayloadAndInsertRequest) {
  documents::BundleCopyDocument copy;
  copy.storage = js(R"({"kind":"inline","chunks":3})");
  copy.run_id = " run-9 ";
  copy.title = "Primora bundle b";
  copy.checksum = "sha256:00";
  copy.subject_ref = "local:patient:default";
  copy.source_system = "primora-engine";
  copy.byte_length = 4096;
  copy.created_at_ms = 77;
  copy.extensions = js(R"({"archive_version":1,"used_by_run":true,"kind":"x"})");
  const Json payload = documents::bundle_copy_payload(copy);
  EXPECT_EQ(payload.at("storage"), js(R"({"kind":"chunked","chunks":3})"));
  EXPECT_EQ(payload.at("checksum"), "sha256:00");
  EXPECT_EQ(payload.at("byte_length"), 4096);
  EXPECT_FALSE(payload.contains("consent_snapshot_ref"));
  EXPECT_EQ(payload.at("extensions"),
            js(R"({"archive_version":1,"used_by_run":true,"kind":"primora_bundle",)"
               R"("created_at_ms":77,"run_id":"run-9"})"));
  EXPECT_TRUE(documents::holds_stored_file("Document", payload));

  const auto request = documents::bundle_copy_insert_request(payload, "key", "dev");
  EXPECT_EQ(request.node_type, "Document");
  EXPECT_EQ(request.node_class, "Artifact");
  EXPECT_EQ(request.ring, "R3");
  EXPECT_EQ(request.schema_version, "0.1");
  EXPECT_EQ(request.source_kind, "PRIMORA");
  EXPECT_EQ(request.dedup_key, "key");
  EXPECT_EQ(request.device_id, "dev");
}

class DocumentStore : public testing::AdapterFixture {
 protected:
  void SetUp() override {
    AdapterFixture::SetUp();
    consent_ = capture_consent();
  }

  DocumentInput input(std::string kind, std::string_view text) {
    DocumentInput in;
    in.kind = std::move(kind);
    in.title = "Lab report";
    in.mime_type = "application/pdf";
    in.bytes = bytes_of(text);
    in.consent_ref = consent_;
    return in;
  }

  qm_base::Result<StoredDocument, DocumentError> store(
      const DocumentInput& in, std::uint64_t limit = documents::kDefaultDocumentByteLimit) {
    return documents::store_document(adapter(), in, limit, testing::kSubject);
  }

  std::vector<DocumentInfo> list(const DocumentFilter& filter = {}) {
    auto listed = documents::list_documents(adapter(), filter);
    EXPECT_OK(listed);
    return listed ? *listed : std::vector<DocumentInfo>{};
  }

  // Gives every Document row the same creation time, as rows written within
  // one millisecond have.
  void flatten_created_at(std::int64_t at) {
    auto conn = qm_base::sqlite::Connection::open(path());
    ASSERT_OK(conn);
    ASSERT_OK(conn->exec("UPDATE nodes SET created_at = " + std::to_string(at) +
                         " WHERE node_type = 'Document'"));
  }

  std::string consent_;
};

TEST_F(DocumentStore, RepeatedStoreIsOneNode) {
  ASSERT_OK_AND_ASSIGN(StoredDocument first, store(input("source_file", "%PDF-1.4 a")));
  EXPECT_TRUE(first.inserted);
  EXPECT_EQ(first.byte_count, 10u);
  EXPECT_EQ(first.checksum, qm_ingestion::content_hash(bytes_of("%PDF-1.4 a")));
  const auto count = node_count();
  ASSERT_OK_AND_ASSIGN(StoredDocument again, store(input("source_file", "%PDF-1.4 a")));
  EXPECT_EQ(again, (StoredDocument{first.node_id, false, 10, first.checksum}));
  EXPECT_EQ(node_count(), count);

  // Different bytes, same run and source document id: the first one stands.
  DocumentInput a = input("source_file", "one");
  a.run_id = "run";
  a.source_doc_id = "d1";
  DocumentInput b = input("source_file", "other bytes");
  b.run_id = "run";
  b.source_doc_id = "d1";
  ASSERT_OK_AND_ASSIGN(StoredDocument sa, store(a));
  ASSERT_OK_AND_ASSIGN(StoredDocument sb, store(b));
  EXPECT_FALSE(sb.inserted);
  EXPECT_EQ(sb.node_id, sa.node_id);
  EXPECT_EQ(sb.byte_count, 3u);
}

TEST_F(DocumentStore, RefusalsWriteNothing) {
  auto with = [&](auto change) {
    DocumentInput in = input("source_file", "bytes");
    change(in);
    return in;
  };
  const struct {
    DocumentInput in;
    const char* text;
  } cases[] = {
      {with([](DocumentInput& in) { in.kind = "photo"; }),
       "kind must be one of primora_summary, primora_intake, source_file, primora_source_file, "
       "primora_source_portal, primora_bundle, primora_run_manifest"},
      {with([](DocumentInput& in) { in.title = "  "; }), "title is required"},
      {with([](DocumentInput& in) { in.mime_type = ""; }), "mime_type is required"},
      {with([](DocumentInput& in) { in.bytes.clear(); }), "bytes are empty"},
      {with([](DocumentInput& in) { in.kind = "primora_summary"; }),
       "a Primora document needs its run_id"},
      {with([](DocumentInput& in) { in.source_doc_id = "d"; }), "source_doc_id needs a run_id"},
      {with([](DocumentInput& in) {
         in.kind = "primora_source_file";
         in.run_id = "r";
       }),
       "a Primora source needs its source_doc_id"},
      {with([](DocumentInput& in) { in.observed_at_ms = -1; }), "times must be epoch milliseconds"},
      {with([](DocumentInput& in) { in.extensions_json = R"({"run_id":"x"})"; }),
       "extensions_json may not set the reserved key run_id"},
      {with([](DocumentInput& in) { in.extensions_json = "[1]"; }),
       "extensions_json must be a JSON object"},
      // The first key format joins ids with "|" unprefixed: an id holding it
      // could take another document's key.
      {with([](DocumentInput& in) { in.run_id = "r|doc|x"; }), "run_id may not contain \"|\""},
      {with([](DocumentInput& in) {
         in.run_id = "r";
         in.source_doc_id = "a|b";
       }),
       "source_doc_id may not contain \"|\""},
      {with([](DocumentInput& in) { in.consent_ref = "no-such-snapshot"; }),
       "consent snapshot no-such-snapshot does not exist"},
      {with([](DocumentInput& in) { in.consent_ref = ""; }), "a consent snapshot id is required"},
  };
  const auto count = node_count();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_ERROR_TEXT(store(c.in), c.text);
  }
  EXPECT_ERROR_KIND(store(with([](DocumentInput& in) { in.consent_ref = "x"; })),
                    DocumentErrorKind::Consent);
  EXPECT_EQ(node_count(), count);

  // Length-prefixed keys carry any id.
  DocumentInput portal = input("primora_source_portal", "p");
  portal.run_id = "r|1";
  portal.source_doc_id = "d|2";
  EXPECT_OK(store(portal));
}

TEST_F(DocumentStore, ByteLimitIsInclusive) {
  EXPECT_OK(store(input("source_file", "0123456789"), 10));
  EXPECT_ERROR(store(input("source_file", "0123456789A"), 10), DocumentErrorKind::TooLarge,
               "document_too_large: 11 bytes is over the 10-byte limit");
  DocumentInput big = input("source_file", "");
  big.bytes.assign(documents::kDefaultDocumentByteLimit + 1, 0x41);
  EXPECT_ERROR(store(big), DocumentErrorKind::TooLarge,
               "document_too_large: 26214401 bytes is over the 26214400-byte limit");
}

TEST_F(DocumentStore, MegabytesRoundTripWithChecksum) {
  DocumentInput in = input("source_file", "");
  in.bytes.resize(3 * 1024 * 1024 + 17);
  std::uint32_t x = 2463534242u;
  for (auto& b : in.bytes) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    b = static_cast<std::uint8_t>(x);
  }
  in.filename = "  scan.pdf ";
  in.source = "Portal";
  in.created_at_ms = 1700000000000;
  in.observed_at_ms = 1600000000000;
  in.extensions_json = R"({"note":"x"})";
  ASSERT_OK_AND_ASSIGN(StoredDocument stored, store(in));
  ASSERT_OK_AND_ASSIGN(auto node, vault().get_node(stored.node_id));
  ASSERT_TRUE(node.has_value());
  const Json& payload = node->payload;
  const auto decoded =
      qm_ingestion::parse_inline_storage_uri(payload.at("storage").at("uri").get<std::string>());
  ASSERT_TRUE(decoded.has_value());
  EXPECT_TRUE(decoded->second == in.bytes);
  EXPECT_EQ(payload.at("checksum"), "sha256:" + qm_base::sha256_hex(decoded->second));
  EXPECT_EQ(payload.at("checksum"), stored.checksum);
  EXPECT_EQ(payload.at("consent_snapshot_ref"), consent_);
  EXPECT_EQ(payload.at("subject_ref"), testing::kSubject);
  EXPECT_EQ(payload.at("source"),
            js(R"({"source_kind":"patient_upload","source_system":"Portal"})"));
  EXPECT_EQ(node->source_kind, "USER_UPLOAD");
  EXPECT_EQ(node->node_class, "Artifact");
  EXPECT_EQ(node->ring, "R3");

  const std::vector<DocumentInfo> listed = list();
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0].byte_count, in.bytes.size());
  EXPECT_EQ(listed[0].filename, "scan.pdf");
  EXPECT_EQ(listed[0].created_at_ms, 1700000000000);
  EXPECT_EQ(listed[0].observed_at_ms, 1600000000000);
  EXPECT_EQ(listed[0].extensions_json, R"({"note":"x"})");
  EXPECT_EQ(listed[0].source, "Portal");
}

TEST_F(DocumentStore, SummaryStoredAgainAfterItsCopyIsRetired) {
  DocumentInput in = input("  primora_intake ", "intake v1");
  in.run_id = "run-1";
  ASSERT_OK_AND_ASSIGN(StoredDocument first, store(in));
  ASSERT_OK_AND_ASSIGN(auto node, vault().get_node(first.node_id));
  ASSERT_TRUE(node.has_value());
  EXPECT_EQ(node->payload.at("extensions").at("kind"), "primora_intake");
  EXPECT_EQ(node->source_kind, "PRIMORA");

  // Another content under the same run while the first is active: dedups.
  in.bytes = bytes_of("intake v2");
  ASSERT_OK_AND_ASSIGN(StoredDocument same, store(in));
  EXPECT_FALSE(same.inserted);
  EXPECT_EQ(same.node_id, first.node_id);

  ASSERT_OK(vault().supersede_node(first.node_id, "superseded"));
  ASSERT_OK_AND_ASSIGN(StoredDocument second, store(in));
  EXPECT_TRUE(second.inserted);
  EXPECT_NE(second.node_id, first.node_id);
  ASSERT_OK_AND_ASSIGN(StoredDocument third, store(in));
  EXPECT_FALSE(third.inserted);
  EXPECT_EQ(third.node_id, second.node_id);
}

// When every extended key already holds a retired copy the store is refused,
// not silently answered with a retired copy.
TEST_F(DocumentStore, TooManyRetiredCopiesIsAClearError) {
  DocumentInput in = input("primora_summary", "s");
  in.run_id = "run-x";
  for (int i = 0; i < 64; ++i) {
    ASSERT_OK_AND_ASSIGN(StoredDocument copy, store(in));
    ASSERT_TRUE(copy.inserted);
    ASSERT_OK(vault().supersede_node(copy.node_id, "superseded"));
  }
  const auto count = node_count();
  EXPECT_ERROR(store(in), DocumentErrorKind::Invalid,
               "the run's document has too many earlier copies that are no longer active");
  EXPECT_EQ(node_count(), count);
}

TEST_F(DocumentStore, ListingPagesFiltersAndOrders) {
  for (int i = 0; i < 5; ++i) {
    DocumentInput in = input("source_file", "doc " + std::to_string(i));
    in.created_at_ms = 100;
    ASSERT_OK(store(in));
  }
  DocumentInput run_doc = input("primora_source_file", "from run");
  run_doc.run_id = "run-7";
  run_doc.source_doc_id = "s-1";
  run_doc.created_at_ms = 200;
  ASSERT_OK_AND_ASSIGN(StoredDocument run_stored, store(run_doc));
  DocumentInput manifest = input("primora_run_manifest", "{}");
  manifest.run_id = "run-7";
  manifest.created_at_ms = 50;
  ASSERT_OK(store(manifest));
  flatten_created_at(42);

  const std::vector<DocumentInfo> all = list();
  ASSERT_EQ(all.size(), 7u);
  EXPECT_EQ(all[0].node_id, run_stored.node_id);
  for (std::size_t i = 1; i < 5; ++i) EXPECT_LT(all[i].node_id, all[i + 1].node_id);
  EXPECT_EQ(all[6].kind, "primora_run_manifest");

  DocumentFilter by_run;
  by_run.run_id = " run-7 ";
  EXPECT_EQ(list(by_run).size(), 2u);
  DocumentFilter by_kind;
  by_kind.kind = "primora_run_manifest";
  EXPECT_EQ(list(by_kind).size(), 1u);
  DocumentFilter none;
  none.limit = 0;
  EXPECT_TRUE(list(none).empty());

  ASSERT_OK(vault().supersede_node(run_stored.node_id, "superseded"));
  EXPECT_EQ(list().size(), 6u);
}

TEST_F(DocumentStore, RunSourceDocuments) {
  DocumentInput src = input("primora_source_portal", "portal doc");
  src.run_id = "run-2";
  src.source_doc_id = "b";
  ASSERT_OK_AND_ASSIGN(StoredDocument portal, store(src));
  DocumentInput upload = input("source_file", "upload");
  upload.run_id = "run-2";
  upload.source_doc_id = "a";
  ASSERT_OK_AND_ASSIGN(StoredDocument file, store(upload));

  ASSERT_OK_AND_ASSIGN(auto found, documents::run_source_document(
                                       adapter(), "primora_source_portal", " run-2 ", "b "));
  ASSERT_TRUE(found.has_value());
  EXPECT_EQ(found->node_id, portal.node_id);
  EXPECT_EQ(found->byte_length, 10u);
  EXPECT_EQ(found->checksum, portal.checksum);
  ASSERT_OK_AND_ASSIGN(auto not_source,
                       documents::run_source_document(adapter(), "source_file", "run-2", "a"));
  EXPECT_FALSE(not_source.has_value());

  ASSERT_OK_AND_ASSIGN(auto map, documents::run_source_documents(adapter(), "run-2"));
  EXPECT_EQ(map, (std::map<std::string, std::string>{{"a", file.node_id}, {"b", portal.node_id}}));
}

}  // namespace
}  // namespace qm_vault
