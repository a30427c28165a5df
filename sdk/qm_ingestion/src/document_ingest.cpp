// Uploaded documents: type detection by signature and marker text, hashes
// and dedup keys, inline storage URIs and the Document payloads.
#include "qm_ingestion/document_ingest.h"

#include <array>

#include "qm_base/digest.h"
#include "qm_base/encoding.h"
#include "qm_base/unicode.h"
#include "qm_protocol/schema_payload_builders.h"

namespace qm_ingestion {
namespace {

using qm_base::Json;
using qm_protocol::DocumentKind;

constexpr std::size_t kSniffBytes = 4096;
constexpr std::size_t kDicomMarkerOffset = 128;

std::string_view text_of(std::span<const std::uint8_t> bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

bool starts_with(std::span<const std::uint8_t> bytes, std::initializer_list<std::uint8_t> prefix) {
  if (bytes.size() < prefix.size()) return false;
  return std::equal(prefix.begin(), prefix.end(), bytes.begin());
}

bool is_heif_brand(std::string_view brand) {
  for (std::string_view known : {"mif1", "msf1", "heic", "heix", "hevc", "hevx"}) {
    if (qm_base::eq_ignore_ascii_case(brand, known)) return true;
  }
  return false;
}

// Marker texts in the first bytes of a text file; nothing is parsed.
FileType sniff_text(std::span<const std::uint8_t> bytes) {
  const std::string_view sniffed = text_of(bytes.first(std::min(bytes.size(), kSniffBytes)));
  if (!qm_base::is_valid_utf8(sniffed)) return FileType::Unknown;
  if (!qm_base::trim_start_white_space(sniffed).starts_with('<')) return FileType::Unknown;
  if (sniffed.find("<HealthData") != std::string_view::npos) return FileType::AppleHealthXml;
  if (sniffed.find("<Bundle") != std::string_view::npos ||
      sniffed.find("<Patient") != std::string_view::npos) {
    return FileType::FhirXml;
  }
  return FileType::Unknown;
}

}  // namespace

std::string_view as_str(FileType type) {
  switch (type) {
    case FileType::Pdf:
      return "pdf";
    case FileType::Image:
      return "image";
    case FileType::RadiologyImage:
      return "radiology_image";
    case FileType::AppleHealthXml:
      return "apple_health_xml";
    case FileType::FhirXml:
      return "fhir_xml";
    case FileType::Unknown:
      break;
  }
  return "unknown";
}

std::string_view user_message(FileType type) {
  switch (type) {
    case FileType::Pdf:
      return "Document received. Extracting your health information \u2014 this won't take long.";
    case FileType::Image:
      return "Image received. Extracting your health information \u2014 this won't take long.";
    case FileType::RadiologyImage:
      return "Radiology image received. We'll process this shortly.";
    case FileType::AppleHealthXml:
      return "Apple Health export received. Processing your health records now.";
    case FileType::FhirXml:
      return "Health record received. Processing it now.";
    case FileType::Unknown:
      break;
  }
  return "File received. We'll do our best to process it.";
}

DocumentKind document_kind_of(FileType type) {
  switch (type) {
    case FileType::Pdf:
      return DocumentKind::pdf;
    case FileType::Image:
    case FileType::RadiologyImage:
      return DocumentKind::image;
    case FileType::AppleHealthXml:
    case FileType::FhirXml:
      return DocumentKind::text;
    case FileType::Unknown:
      break;
  }
  return DocumentKind::other;
}

std::string content_hash(std::span<const std::uint8_t> bytes) {
  return "sha256:" + qm_base::sha256_hex(bytes);
}

FileType detect_file_type(std::span<const std::uint8_t> bytes) {
  if (bytes.size() >= kDicomMarkerOffset + 4 &&
      text_of(bytes.subspan(kDicomMarkerOffset, 4)) == "DICM") {
    return FileType::RadiologyImage;
  }
  if (bytes.size() <= 3) {
    if (bytes.size() == 3 && starts_with(bytes, {0xFF, 0xD8, 0xFF})) return FileType::Image;
    return sniff_text(bytes);
  }
  if (text_of(bytes.first(4)) == "%PDF") return FileType::Pdf;
  if (starts_with(bytes, {0xFF, 0xD8, 0xFF})) return FileType::Image;
  if (starts_with(bytes, {0x89, 'P', 'N', 'G'})) return FileType::Image;
  if (bytes.size() >= 12 && text_of(bytes.subspan(4, 4)) == "ftyp" &&
      is_heif_brand(text_of(bytes.subspan(8, 4)))) {
    return FileType::Image;
  }
  return sniff_text(bytes);
}

DocumentKind document_kind_for(std::span<const std::uint8_t> bytes, std::string_view mime_type) {
  const std::string mime =
      qm_base::ascii_lower(qm_base::trim_white_space(mime_type.substr(0, mime_type.find(';'))));
  if (mime == "application/pdf") return DocumentKind::pdf;
  if (mime == "text/html" || mime == "application/xhtml+xml") return DocumentKind::html;
  if (mime == "application/json") return DocumentKind::text;
  if (mime.starts_with("image/")) return DocumentKind::image;
  if (mime.starts_with("text/")) return DocumentKind::text;
  return document_kind_of(detect_file_type(bytes));
}

std::string compute_document_dedup_key(std::string_view issuer_id, std::string_view filename,
                                       std::string_view content_hash) {
  std::string key;
  key.append(issuer_id).append("|Document|").append(filename).append("|").append(content_hash);
  return qm_base::sha256_hex(key);
}

std::string_view file_base_name(std::string_view filename) {
  const std::size_t slash = filename.find_last_of("/\\");
  return slash == std::string_view::npos ? filename : filename.substr(slash + 1);
}

std::string build_inline_storage_uri(std::span<const std::uint8_t> bytes,
                                     std::string_view mime_type) {
  return "data:" + std::string(mime_type) + ";base64," + qm_base::base64_encode(bytes);
}

std::optional<std::pair<std::optional<std::string>, std::vector<std::uint8_t>>>
parse_inline_storage_uri(std::string_view uri) {
  constexpr std::string_view kScheme = "data:";
  constexpr std::string_view kBase64Marker = ";base64";
  if (!uri.starts_with(kScheme)) return std::nullopt;
  const std::string_view rest = uri.substr(kScheme.size());
  const std::size_t comma = rest.find(',');
  if (comma == std::string_view::npos) return std::nullopt;
  std::string_view header = rest.substr(0, comma);
  if (header.ends_with(kBase64Marker)) header.remove_suffix(kBase64Marker.size());
  auto bytes = qm_base::base64_decode(rest.substr(comma + 1));
  if (!bytes) return std::nullopt;
  std::optional<std::string> mime;
  if (!header.empty()) mime = std::string(header);
  return std::pair{std::move(mime), std::move(*bytes)};
}

qm_base::Result<DocumentIngestion, DocumentError> create_document_node(
    std::span<const std::uint8_t> bytes, std::string_view mime_type, std::string_view filename,
    std::string_view issuer_id, std::string_view subject_ref, const qm_base::Clock& clock) {
  if (bytes.size() > kMaxDocumentBytes) {
    return qm_base::make_unexpected(
        DocumentError(DocumentErrorKind::TooLarge, std::to_string(bytes.size())));
  }
  // A client may send a path; only its last component names the document.
  const std::string name(file_base_name(filename));
  const FileType file_type = detect_file_type(bytes);
  const std::string hash = content_hash(bytes);
  const std::string key = compute_document_dedup_key(issuer_id, name, hash);
  const std::string node_id = std::string(issuer_id) + ":doc:" + key;
  const std::string now = rfc3339_utc(clock.now());

  qm_protocol::StoragePointer storage;
  storage.kind = qm_protocol::StorageKind::inline_bytes;
  storage.uri = build_inline_storage_uri(bytes, mime_type);
  storage.media_type = std::string(mime_type);
  storage.byte_length = bytes.size();

  qm_protocol::DocumentPayloadInput input;
  input.status = qm_protocol::PayloadStatus::active;
  input.document_kind = document_kind_of(file_type);
  input.mime_type = std::string(mime_type);
  input.title = name;
  input.storage = std::move(storage);
  input.checksum = hash;
  input.byte_length = bytes.size();
  input.source = qm_protocol::DocumentSource{qm_protocol::DocumentSourceKind::patient_upload,
                                             std::string(issuer_id)};
  input.subject_ref = std::string(subject_ref);
  input.extensions = Json{{"filename", name},
                          {"detected_file_type", as_str(file_type)},
                          {"processing_status", "pending"},
                          {"last_updated", now}};

  DocumentIngestion out;
  CanonicalNode& node = out.node;
  node.id = node_id;
  node.node_type = "Document";
  node.node_class = "Artifact";
  node.subject_ref = std::string(subject_ref);
  node.source_resource_type = "UserUpload";
  node.source_resource_id = name;
  node.issuer_id = std::string(issuer_id);
  node.ring = "R3";
  node.subtype = std::string(as_str(file_type));
  node.time = CanonicalTime{now, std::nullopt};
  node.payload = qm_protocol::build_document_payload(std::move(input));
  node.provenance_level = ProvenanceLevel::Structured;

  out.result = DocumentIngestionResult{
      node_id, std::string(as_str(file_type)), std::string(user_message(file_type)), hash, key,
      false};
  return out;
}

Json build_stored_document_payload(const StoredDocumentFields& fields) {
  qm_protocol::StoragePointer storage;
  storage.kind = qm_protocol::StorageKind::inline_bytes;
  storage.uri = build_inline_storage_uri(fields.bytes, fields.mime_type);
  storage.media_type = fields.mime_type;

  qm_protocol::DocumentPayloadInput input;
  input.status = qm_protocol::PayloadStatus::active;
  input.document_kind = document_kind_for(fields.bytes, fields.mime_type);
  input.mime_type = fields.mime_type;
  input.title = fields.title;
  input.storage = std::move(storage);
  input.checksum = content_hash(fields.bytes);
  input.byte_length = fields.bytes.size();
  input.source = qm_protocol::DocumentSource{fields.source_kind, fields.source_system};
  input.subject_ref = fields.subject_ref;
  input.extensions = fields.extensions;
  Json payload = qm_protocol::build_document_payload(std::move(input));
  if (payload.is_object()) payload["consent_snapshot_ref"] = fields.consent_snapshot_ref;
  return payload;
}

}  // namespace qm_ingestion
