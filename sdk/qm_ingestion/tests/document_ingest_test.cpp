// Document ingestion: detection, kinds, hashes, inline storage and nodes.
#include "qm_ingestion/document_ingest.h"

#include <gtest/gtest.h>

#include "qm_base/encoding.h"
#include "qm_base/testing.h"

namespace qm_ingestion {
namespace {

using qm_base::Json;
using qm_protocol::DocumentKind;

std::vector<std::uint8_t> bytes_of(std::string_view text) { return {text.begin(), text.end()}; }

std::vector<std::uint8_t> with_dicm(std::size_t size) {
  std::vector<std::uint8_t> b(size, 0);
  std::copy_n("%PDF", 4, b.begin());
  if (size >= 132) std::copy_n("DICM", 4, b.begin() + 128);
  return b;
}

TEST(DetectFileType, SignaturesAndMarkerTexts) {
  const std::vector<std::uint8_t> heic =
      bytes_of(std::string_view("\0\0\0\x18"
                                "ftypHEIC\0\0\0\0",
                                16));
  const std::vector<std::uint8_t> avif =
      bytes_of(std::string_view("\0\0\0\x18"
                                "ftypavif\0\0\0\0",
                                16));
  std::string late_export(5000, ' ');
  late_export = "<?xml version=\"1.0\"?>\n" + late_export + "<HealthData>";
  struct Case {
    std::string name;
    std::vector<std::uint8_t> bytes;
    FileType expected;
  };
  const Case cases[] = {
      {"dicom before pdf", with_dicm(132), FileType::RadiologyImage},
      {"131 bytes of pdf", with_dicm(131), FileType::Pdf},
      {"jpeg signature alone", {0xFF, 0xD8, 0xFF}, FileType::Image},
      {"two jpeg bytes", {0xFF, 0xD8}, FileType::Unknown},
      {"png", {0x89, 'P', 'N', 'G', 0x0D, 0x0A}, FileType::Image},
      {"heic in capitals", heic, FileType::Image},
      {"avif", avif, FileType::Unknown},
      {"apple health export", bytes_of("   \n<?xml version=\"1.0\"?><HealthData locale=\"en\">"),
       FileType::AppleHealthXml},
      {"bundle not at the start", bytes_of("note <Bundle>"), FileType::Unknown},
      {"both markers", bytes_of("<x><Bundle/><HealthData/></x>"), FileType::AppleHealthXml},
      {"fhir patient", bytes_of("<Patient xmlns=\"http://hl7.org/fhir\"/>"), FileType::FhirXml},
      {"marker beyond the sniffed bytes", bytes_of(late_export), FileType::Unknown},
      {"invalid utf-8", {'<', 0xC3}, FileType::Unknown},
  };
  for (const Case& c : cases) EXPECT_EQ(detect_file_type(c.bytes), c.expected) << c.name;
  EXPECT_EQ(detect_file_type({}), FileType::Unknown);
}

TEST(DocumentKindFor, MimeFirstThenBytes) {
  const auto pdf = bytes_of("%PDF-1.7");
  EXPECT_EQ(document_kind_for(bytes_of("xyz"), " IMAGE/PNG; q=1"), DocumentKind::image);
  EXPECT_EQ(document_kind_for(pdf, "application/octet-stream"), DocumentKind::pdf);
  EXPECT_EQ(document_kind_for(bytes_of("xyz"), ""), DocumentKind::other);
  EXPECT_EQ(document_kind_for(pdf, "text/plain"), DocumentKind::text);
  EXPECT_EQ(document_kind_for(pdf, "application/xhtml+xml"), DocumentKind::html);
  EXPECT_EQ(document_kind_for(pdf, "application/json"), DocumentKind::text);
}

TEST(InlineStorageUri, BuildAndParse) {
  EXPECT_EQ(build_inline_storage_uri(bytes_of("hi"), "text/plain"), "data:text/plain;base64,aGk=");
  struct Case {
    std::string uri;
    bool ok;
    std::optional<std::string> mime;
    std::string bytes;
  };
  const Case cases[] = {
      {"data:,", true, std::nullopt, ""},
      {"data:text/plain,aGk=", true, "text/plain", "hi"},
      {"data:text/plain;charset=utf-8;base64,aGk=", true, "text/plain;charset=utf-8", "hi"},
      {"data:;base64", false, std::nullopt, ""},
      {"DATA:text/plain,aGk=", false, std::nullopt, ""},
      {"data:text/plain,a*k=", false, std::nullopt, ""},
      {"data", false, std::nullopt, ""},
  };
  for (const Case& c : cases) {
    const auto parsed = parse_inline_storage_uri(c.uri);
    ASSERT_EQ(parsed.has_value(), c.ok) << c.uri;
    if (!parsed) continue;
    EXPECT_EQ(parsed->first, c.mime) << c.uri;
    EXPECT_EQ(parsed->second, bytes_of(c.bytes)) << c.uri;
  }
  // A comma in the MIME text ends the header early.
  const auto odd = parse_inline_storage_uri(build_inline_storage_uri(bytes_of("hi"), "a,b"));
  EXPECT_FALSE(odd.has_value() && odd->second == bytes_of("hi"));
}

TEST(CreateDocumentNode, EmptyFileWorkedExample) {
  const auto clock = qm_base::FixedClock::at_unix_millis(1709251200000);
  ASSERT_OK_AND_ASSIGN(const DocumentIngestion doc,
                       create_document_node({}, "application/octet-stream", "empty.bin",
                                            "patient_upload", "local:patient:default", clock));
  const std::string empty_hash =
      "sha256:e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";
  EXPECT_EQ(doc.result.content_hash, empty_hash);
  EXPECT_EQ(doc.result.file_type, "unknown");
  EXPECT_EQ(doc.result.user_message, "File received. We'll do our best to process it.");
  EXPECT_EQ(doc.result.dedup_key,
            compute_document_dedup_key("patient_upload", "empty.bin", empty_hash));
  EXPECT_EQ(doc.node.id, "patient_upload:doc:" + doc.result.dedup_key);
  EXPECT_EQ(qm_base::to_json_text(doc.result).substr(0, 20), R"({"document_node_id":)");

  const Json& payload = doc.node.payload;
  EXPECT_EQ(payload["storage"], (Json{{"kind", "inline"},
                                      {"uri", "data:application/octet-stream;base64,"},
                                      {"media_type", "application/octet-stream"},
                                      {"byte_length", 0}}));
  EXPECT_EQ(payload["byte_length"], 0);
  EXPECT_EQ(payload["document_kind"], "other");
  EXPECT_EQ(payload["source"],
            (Json{{"source_kind", "patient_upload"}, {"source_system", "patient_upload"}}));
  EXPECT_EQ(payload["extensions"], (Json{{"filename", "empty.bin"},
                                         {"detected_file_type", "unknown"},
                                         {"processing_status", "pending"},
                                         {"last_updated", "2024-03-01T00:00:00+00:00"}}));
  ASSERT_TRUE(doc.node.time.has_value());
  EXPECT_EQ(doc.node.time->event_time, "2024-03-01T00:00:00+00:00");
  EXPECT_EQ(doc.node.ring, "R3");
  EXPECT_EQ(doc.node.node_class, "Artifact");
  EXPECT_EQ(doc.node.provenance_level, ProvenanceLevel::Structured);
}

TEST(CreateDocumentNode, IdDependsOnIssuerBaseNameAndContent) {
  const auto pdf = bytes_of("%PDF-1.7 report");
  auto id = [&](std::string_view name, std::string_view mime = "application/pdf") {
    auto doc = create_document_node(pdf, mime, name, "patient_upload", "s");
    return doc ? doc->node.id : std::string();
  };
  EXPECT_EQ(id("lab.pdf"), id("lab.pdf", "text/plain"));
  EXPECT_NE(id("lab.pdf"), id("other.pdf"));
  // Directories a client sends are dropped from the name.
  EXPECT_EQ(id("/home/ann/lab.pdf"), id("lab.pdf"));
  EXPECT_EQ(id("C:\\Users\\ann\\lab.pdf"), id("lab.pdf"));
  ASSERT_OK_AND_ASSIGN(
      const auto doc,
      create_document_node(pdf, "application/pdf", "../../etc/lab.pdf", "patient_upload", "s"));
  EXPECT_EQ(doc.node.source_resource_id, "lab.pdf");
  EXPECT_EQ(doc.node.payload["title"], "lab.pdf");
  EXPECT_EQ(
      doc.result.user_message,
      "Document received. Extracting your health information \xE2\x80\x94 this won't take long.");
}

TEST(CreateDocumentNode, RefusesOversizedDocuments) {
  // A span over a small buffer stands in for the size; nothing past the size
  // check may read it.
  const std::vector<std::uint8_t> small(16);
  const std::span<const std::uint8_t> huge(small.data(), kMaxDocumentBytes + 1);
  EXPECT_ERROR(create_document_node(huge, "application/pdf", "big.pdf", "patient_upload", "s"),
               DocumentErrorKind::TooLarge,
               "Document too large: 67108865 bytes (at most 67108864)");
}

TEST(BuildStoredDocumentPayload, SourceAlwaysPresentAndConsentRef) {
  StoredDocumentFields fields;
  fields.bytes = bytes_of("hi");
  fields.mime_type = "text/plain";
  fields.consent_snapshot_ref = "consent:1";
  const Json payload = build_stored_document_payload(fields);
  EXPECT_EQ(payload["source"], Json::object());
  EXPECT_EQ(payload["consent_snapshot_ref"], "consent:1");
  EXPECT_EQ(payload["checksum"], content_hash(fields.bytes));
  EXPECT_EQ(payload["byte_length"], 2);
  EXPECT_FALSE(payload["storage"].contains("byte_length"));
  EXPECT_EQ(payload["document_kind"], "text");
}

}  // namespace
}  // namespace qm_ingestion
