// Document ingestion: a file's bytes become the Document canonical node the
// vault stores, with its detected type, content hash, dedup key and inline
// storage; plus the inline storage URI and the payload the vault writes for
// documents that reach it by other roads.
//
// Detection looks only at signatures and searches the first 4096 bytes for
// marker texts; it never parses XML.
//
// Thread safety: pure functions (the clock aside).
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "qm_base/error.h"
#include "qm_base/json.h"
#include "qm_base/record.h"
#include "qm_base/result.h"
#include "qm_base/time.h"
#include "qm_ingestion/canonical.h"
#include "qm_protocol/schema_payload.h"

namespace qm_ingestion {

// The largest document accepted for ingestion: 64 MiB. The node keeps the
// bytes inline (Base64, a third larger) beside their hash, so a larger file
// is refused before any of that work; callers reading from disk check the
// size first.
inline constexpr std::uint64_t kMaxDocumentBytes = 64ull * 1024 * 1024;

enum class FileType : std::uint8_t { Pdf, Image, RadiologyImage, AppleHealthXml, FhirXml, Unknown };

// "pdf", "image", "radiology_image", "apple_health_xml", "fhir_xml", "unknown".
std::string_view as_str(FileType type);
// The message shown to the person for a file of this type.
std::string_view user_message(FileType type);
// The protocol document kind of a file type.
qm_protocol::DocumentKind document_kind_of(FileType type);

struct DocumentIngestionResult {
  std::string document_node_id;
  std::string file_type;
  std::string user_message;
  std::string content_hash;
  std::string dedup_key;
  bool is_duplicate = false;

  friend bool operator==(const DocumentIngestionResult&, const DocumentIngestionResult&) = default;
};

struct DocumentIngestion {
  CanonicalNode node;
  DocumentIngestionResult result;
};

struct StoredDocumentFields {
  std::optional<qm_base::Json> extensions;
  std::vector<std::uint8_t> bytes;
  std::string mime_type;
  std::optional<std::string> title;
  std::optional<std::string> subject_ref;
  std::string consent_snapshot_ref;
  std::optional<std::string> source_system;
  std::optional<qm_protocol::DocumentSourceKind> source_kind;
};

enum class DocumentErrorKind : std::uint8_t { TooLarge };

}  // namespace qm_ingestion

template <>
struct qm_base::ErrorCases<qm_ingestion::DocumentErrorKind> {
  using K = qm_ingestion::DocumentErrorKind;
  static constexpr qm_base::ErrorCase<K> table[] = {
      {K::TooLarge, "too_large", "Document too large: {} bytes (at most 67108864)"},
  };
};

namespace qm_ingestion {

struct DocumentError : qm_base::Error<DocumentErrorKind> {
  using Error::Error;
};

// "sha256:" and the SHA-256 of the bytes in lower-case hex (71 characters).
std::string content_hash(std::span<const std::uint8_t> bytes);
// The file type by signature, then by marker texts in the first 4096 bytes.
FileType detect_file_type(std::span<const std::uint8_t> bytes);
// The document kind by MIME type, falling back to the detected file type.
qm_protocol::DocumentKind document_kind_for(std::span<const std::uint8_t> bytes,
                                            std::string_view mime_type);
// SHA-256 hex of issuer "|Document|" file name "|" content hash.
std::string compute_document_dedup_key(std::string_view issuer_id, std::string_view filename,
                                       std::string_view content_hash);
// The last component of a file name as a client sent it: any directories
// ("/" or "\" separated) are dropped.
std::string_view file_base_name(std::string_view filename);

// The Document node of an upload and the reply to the person. Only the base
// name of `filename` is kept. Fails with TooLarge above kMaxDocumentBytes.
qm_base::Result<DocumentIngestion, DocumentError> create_document_node(
    std::span<const std::uint8_t> bytes, std::string_view mime_type, std::string_view filename,
    std::string_view issuer_id, std::string_view subject_ref,
    const qm_base::Clock& clock = qm_base::SystemClock::instance());

// "data:" MIME ";base64," Base64 (standard, padded).
std::string build_inline_storage_uri(std::span<const std::uint8_t> bytes,
                                     std::string_view mime_type);
// The MIME text (none when empty) and bytes of a data URI; none when the text
// is no "data:" URI with a comma and valid Base64 after it.
std::optional<std::pair<std::optional<std::string>, std::vector<std::uint8_t>>>
parse_inline_storage_uri(std::string_view uri);

// The Document payload the vault writes for a document of its own.
qm_base::Json build_stored_document_payload(const StoredDocumentFields& fields);

}  // namespace qm_ingestion

template <>
struct qm_base::RecordFields<qm_ingestion::DocumentIngestionResult> {
  using R = qm_ingestion::DocumentIngestionResult;
  static constexpr std::string_view name = "DocumentIngestionResult";
  static inline const auto fields = std::tuple{
      qm_base::required("document_node_id", &R::document_node_id),
      qm_base::required("file_type", &R::file_type),
      qm_base::required("user_message", &R::user_message),
      qm_base::required("content_hash", &R::content_hash),
      qm_base::required("dedup_key", &R::dedup_key),
      qm_base::required("is_duplicate", &R::is_duplicate),
  };
};
