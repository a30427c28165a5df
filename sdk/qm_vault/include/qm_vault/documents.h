// Documents kept inside the vault: a Document node whose sealed payload holds
// the file's bytes inline (or, for a bundle copy, the descriptor of its
// encrypted chunks) with its title, MIME type, checksum, source and the ids
// that tie it to a Primora run.
//
// The first half holds the rules every path that stores or reads such nodes
// shares: the document kinds, the dedup keys and their digests, the check of
// the extensions the application may attach, which nodes hold a stored file
// and how one reads back, and the payload of a bundle copy. The second half
// stores a document through the capture-consent gate and lists the stored
// ones across the vault and, when given, the history store.
//
// Thread safety: no lock of its own; each store call takes the store's lock.
// Two stores of the same document racing are settled by the dedup key: the
// loser returns the winner's node as not inserted.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "qm_base/error.h"
#include "qm_base/json.h"
#include "qm_base/result.h"
#include "qm_vault/consent_snapshots.h"
#include "qm_vault_core/errors.h"
#include "qm_vault_core/records.h"
#include "qm_vault_core/vault.h"

namespace qm_vault {

namespace adapter {
class VaultCoreAdapter;
}

enum class DocumentErrorKind : std::uint8_t { TooLarge, Invalid, Consent, Vault };

}  // namespace qm_vault

template <>
struct qm_base::ErrorCases<qm_vault::DocumentErrorKind> {
  using K = qm_vault::DocumentErrorKind;
  static constexpr qm_base::ErrorCase<K> table[] = {
      // The detail is "<bytes> bytes is over the <limit>-byte limit".
      {K::TooLarge, "document_too_large", "document_too_large: {}"},
      {K::Invalid, "invalid", "{}"},
      {K::Consent, "consent", "{}"},
      {K::Vault, "vault", "{}"},
  };
};

namespace qm_vault {

// The failure of storing a document. Displays the texts of its causes
// unchanged.
struct DocumentError : qm_base::Error<DocumentErrorKind> {
  using Error::Error;
  using Where = qm_base::SourceLocation;

  std::uint64_t bytes = 0;  // TooLarge
  std::uint64_t limit = 0;  // TooLarge
  std::optional<CaptureConsentError> consent_error;
  std::optional<qm_vault_core::VaultError> vault_error;

  static DocumentError too_large(std::uint64_t bytes, std::uint64_t limit,
                                 Where where = Where::current());
  static DocumentError invalid(std::string message, Where where = Where::current());
  static DocumentError consent(CaptureConsentError error, Where where = Where::current());
  static DocumentError vault(qm_vault_core::VaultError error, Where where = Where::current());
};

namespace documents {

// The runtime's default byte limit of one document (25 MiB).
inline constexpr std::uint64_t kDefaultDocumentByteLimit = 26'214'400;

// "primora_bundle" and "primora_run_manifest".
bool is_internal_document_kind(std::string_view kind);
// Longer than 7 bytes and beginning with "primora_".
bool is_primora_kind(std::string_view kind);
// The Primora kinds other than the bundle, the manifest and the two sources.
bool is_run_singleton_kind(std::string_view kind);
// "primora_source_file" and "primora_source_portal".
bool is_primora_source_kind(std::string_view kind);
// One of the seven document kinds.
bool is_document_kind(std::string_view kind);

// The text without surrounding white space; none when absent or blank.
std::optional<std::string> non_empty_trimmed(const std::optional<std::string>& text);

// The extensions object the application attaches: an empty object for an
// absent or blank text; Invalid "extensions_json must be a JSON object" when
// it is not an object, "extensions_json may not set the reserved key <key>"
// for the first reserved key in key order.
qm_base::Result<qm_base::Json, DocumentError> validate_extensions_json(
    const std::optional<std::string>& text);

// The plaintext key text of a stored document (values used as given).
std::string store_document_dedup_key(std::string_view kind,
                                     const std::optional<std::string>& run_id,
                                     const std::optional<std::string>& source_doc_id,
                                     std::string_view content_hash);
// SHA-256 of the bytes as 64 lower-case hex digits.
std::string hex_sha256(std::span<const std::uint8_t> bytes);
std::string hex_sha256(std::string_view text);
// hex_sha256 of store_document_dedup_key.
std::string store_document_dedup_digest(std::string_view kind,
                                        const std::optional<std::string>& run_id,
                                        const std::optional<std::string>& source_doc_id,
                                        std::string_view content_hash);
// The digest of the document that holds a run's Primora bundle.
std::string primora_bundle_document_dedup_key(std::string_view run_id);
// The digest of one bundle copy of a run.
std::string bundle_copy_dedup_key(std::string_view run_id, std::uint32_t seq);

// Whether a node of this type and payload holds a stored file.
bool holds_stored_file(std::string_view node_type, const qm_base::Json& payload);

// One stored document as listed.
struct DocumentInfo {
  std::string node_id;
  std::string kind;
  bool internal = false;
  std::string title;
  std::optional<std::string> mime_type;
  std::optional<std::string> filename;
  std::uint64_t byte_count = 0;
  std::optional<std::string> checksum;
  std::optional<std::string> source;
  std::optional<std::string> run_id;
  std::optional<std::string> import_id;
  std::optional<std::string> source_doc_id;
  std::int64_t created_at_ms = 0;
  std::optional<std::int64_t> observed_at_ms;
  std::int64_t stored_at_ms = 0;
  std::optional<std::string> extensions_json;

  friend bool operator==(const DocumentInfo&, const DocumentInfo&) = default;
};

// The read-back form of a Document node; members of the wrong type read as
// absent. Never fails.
DocumentInfo document_info_of(const qm_vault_core::DecryptedNode& node);

// The input of bundle_copy_payload.
struct BundleCopyDocument {
  qm_base::Json storage;
  std::string run_id;
  std::string title;
  std::string checksum;
  std::string subject_ref;
  std::string source_system;
  std::uint64_t byte_length = 0;
  std::optional<std::string> consent_snapshot_ref;
  std::int64_t created_at_ms = 0;
  qm_base::Json extensions = qm_base::Json::object();
};

// The Document payload of a bundle copy (chunked storage, no inline bytes).
qm_base::Json bundle_copy_payload(BundleCopyDocument copy);
// The insert request of a bundle copy: Document / Artifact / R3, schema
// "0.1", source kind "PRIMORA", the placeholder wrapped key.
qm_vault_core::InsertNodeRequest bundle_copy_insert_request(qm_base::Json payload,
                                                            std::string dedup_key,
                                                            std::optional<std::string> device_id);

// ---- storing and listing ----

struct DocumentInput {
  std::string kind;
  std::string title;
  std::string mime_type;
  std::vector<std::uint8_t> bytes;
  std::string consent_ref;
  std::optional<std::string> filename;
  std::optional<std::string> source;
  std::optional<std::string> run_id;
  std::optional<std::string> import_id;
  std::optional<std::string> source_doc_id;
  std::optional<std::int64_t> created_at_ms;
  std::optional<std::int64_t> observed_at_ms;
  std::optional<std::string> extensions_json;
};

struct StoredDocument {
  std::string node_id;
  bool inserted = false;  // false: an equal document was already stored
  std::uint64_t byte_count = 0;
  std::string checksum;

  friend bool operator==(const StoredDocument&, const StoredDocument&) = default;
};

struct DocumentFilter {
  std::optional<std::string> kind;
  std::optional<std::string> run_id;
  std::optional<std::uint64_t> limit;
};

struct RunSourceDocument {
  std::string node_id;
  std::optional<std::string> checksum;
  std::uint64_t byte_length = 0;

  friend bool operator==(const RunSourceDocument&, const RunSourceDocument&) = default;
};

// Validates the input, requires the capture consent for ("Document", "R3"),
// and stores the document once per dedup key. The first failed check is
// returned and nothing is written. A Primora summary or intake whose earlier
// copy is no longer active is stored again under an extended key; when 64
// inactive copies in a row hold those keys the store is refused (Invalid).
qm_base::Result<StoredDocument, DocumentError> store_document(
    const adapter::VaultCoreAdapter& adapter, const DocumentInput& input, std::uint64_t byte_limit,
    std::string_view subject_ref);

// The active stored documents of the vault and of the attached history store,
// a vault row winning over a history row of the same id, filtered, sorted
// by created_at_ms, then stored_at_ms (both newest first), then node id.
qm_vault_core::VaultResult<std::vector<DocumentInfo>> list_documents(
    const adapter::VaultCoreAdapter& adapter, const DocumentFilter& filter);

// The vault's document for one source document of a run; none for a kind
// that is no Primora source kind or blank ids.
qm_vault_core::VaultResult<std::optional<RunSourceDocument>> run_source_document(
    const adapter::VaultCoreAdapter& adapter, std::string_view kind, std::string_view run_id,
    std::string_view source_doc_id);

// Source document id to node id of a run's sources, the newest vault row
// first met winning.
qm_vault_core::VaultResult<std::map<std::string, std::string>> run_source_documents(
    const adapter::VaultCoreAdapter& adapter, std::string_view run_id);

}  // namespace documents
}  // namespace qm_vault
