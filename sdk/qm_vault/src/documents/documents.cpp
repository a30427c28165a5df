// Stored documents: the kinds, keys and read-back rules every path shares,
// and the adapter's store, list and run-source lookups built on them.
#include "qm_vault/documents.h"

#include <algorithm>
#include <array>
#include <limits>
#include <set>
#include <unordered_set>
#include <utility>

#include "qm_base/digest.h"
#include "qm_base/unicode.h"
#include "qm_ingestion/document_ingest.h"
#include "qm_vault/adapter.h"
#include "qm_vault/history_union.h"
#include "qm_vault_core/vault.h"

namespace qm_vault {

using qm_base::Json;
using qm_vault_core::DecryptedNode;
using qm_vault_core::VaultError;
using qm_vault_core::VaultErrorKind;

DocumentError DocumentError::too_large(std::uint64_t bytes, std::uint64_t limit, Where where) {
  DocumentError error(
      DocumentErrorKind::TooLarge,
      std::to_string(bytes) + " bytes is over the " + std::to_string(limit) + "-byte limit", where);
  error.bytes = bytes;
  error.limit = limit;
  return error;
}

DocumentError DocumentError::invalid(std::string message, Where where) {
  return DocumentError(DocumentErrorKind::Invalid, std::move(message), where);
}

DocumentError DocumentError::consent(CaptureConsentError error, Where where) {
  DocumentError out(DocumentErrorKind::Consent, error.message(), where);
  out.consent_error = std::move(error);
  return out;
}

DocumentError DocumentError::vault(VaultError error, Where where) {
  DocumentError out(DocumentErrorKind::Vault, error.message(), where);
  out.vault_error = std::move(error);
  return out;
}

namespace documents {
namespace {

// The seven kinds in the order the refusal lists them.
constexpr std::array<std::string_view, 7> kKinds = {
    "primora_summary",       "primora_intake", "source_file",          "primora_source_file",
    "primora_source_portal", "primora_bundle", "primora_run_manifest",
};

// Keys only the store itself writes into the extensions.
constexpr std::array<std::string_view, 7> kReservedKeys = {
    "kind", "run_id", "filename", "import_id", "created_at_ms", "source_doc_id", "observed_at_ms",
};

// Lookups of the extended key of a summary or intake at most.
constexpr int kMaxRekeyTries = 64;

bool is_reserved_key(std::string_view key) {
  return std::find(kReservedKeys.begin(), kReservedKeys.end(), key) != kReservedKeys.end();
}

std::string length_prefixed(std::string_view value) {
  return std::to_string(value.size()) + ":" + std::string(value);
}

const Json* member(const Json& object, std::string_view key) {
  if (!object.is_object()) return nullptr;
  const auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

std::optional<std::string> text_member(const Json& object, std::string_view key) {
  const Json* value = member(object, key);
  if (value == nullptr || !value->is_string()) return std::nullopt;
  return value->get<std::string>();
}

std::optional<std::int64_t> i64_member(const Json& object, std::string_view key) {
  const Json* value = member(object, key);
  if (value == nullptr) return std::nullopt;
  if (value->is_number_integer() && !value->is_number_unsigned()) {
    return value->get<std::int64_t>();
  }
  if (value->is_number_unsigned()) {
    const auto u = value->get<std::uint64_t>();
    if (u <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
      return static_cast<std::int64_t>(u);
    }
  }
  return std::nullopt;
}

std::optional<std::uint64_t> u64_member(const Json& object, std::string_view key) {
  const Json* value = member(object, key);
  if (value == nullptr) return std::nullopt;
  if (value->is_number_unsigned()) return value->get<std::uint64_t>();
  if (value->is_number_integer()) {
    const auto i = value->get<std::int64_t>();
    if (i >= 0) return static_cast<std::uint64_t>(i);
  }
  return std::nullopt;
}

std::string joined_kinds() {
  std::string out;
  for (std::string_view kind : kKinds) {
    if (!out.empty()) out += ", ";
    out += kind;
  }
  return out;
}

std::string trimmed(std::string_view text) { return std::string(qm_base::trim_white_space(text)); }

std::optional<std::string> trimmed_opt(const std::optional<std::string>& text) {
  return non_empty_trimmed(text);
}

// The payload source kind of a document kind.
qm_protocol::DocumentSourceKind payload_source_kind(std::string_view kind) {
  if (kind == "source_file" || kind == "primora_source_file") {
    return qm_protocol::DocumentSourceKind::patient_upload;
  }
  if (kind == "primora_source_portal") return qm_protocol::DocumentSourceKind::provider_portal;
  return qm_protocol::DocumentSourceKind::system_generated;
}

// The Document node under a plaintext dedup key; another node type counts as
// none.
VaultResult<std::optional<DecryptedNode>> find_document_by_dedup_key(
    qm_vault_core::VaultCore& vault, std::string_view key) {
  QM_TRY_ASSIGN(std::optional<DecryptedNode> node, vault.get_node_by_dedup_key(key));
  if (node && node->node_type != "Document") return std::optional<DecryptedNode>{};
  return node;
}

// Walks the active Document rows of the vault, newest first in pages that
// grow only to cross a run of equal creation times, then those of the history
// store; each row id is handed to `visit` once.
template <class Visit>
VaultResult<void> walk_document_rows(const adapter::VaultCoreAdapter& adapter, Visit&& visit) {
  const std::shared_ptr<HistoryRows> history = adapter.history();
  std::unordered_set<std::string> seen;
  std::int64_t upper = std::numeric_limits<std::int64_t>::max();
  std::uint64_t page_limit = 4;
  for (;;) {
    qm_vault_core::NodeQuery query;
    query.node_type = "Document";
    query.created_between = std::make_pair(std::numeric_limits<std::int64_t>::min(), upper);
    query.limit = page_limit;
    QM_TRY_ASSIGN(std::vector<DecryptedNode> page, adapter.vault()->query_nodes(query));
    std::int64_t smallest = upper;
    for (DecryptedNode& node : page) {
      smallest = std::min(smallest, node.created_at);
      if (seen.insert(node.node_id).second) visit(node);
    }
    if (page.size() < page_limit) break;
    if (smallest == upper) {
      page_limit *= 2;
    }
    upper = smallest;
  }
  if (history != nullptr) {
    qm_vault_core::NodeQuery query;
    query.node_type = "Document";
    QM_TRY_ASSIGN(std::vector<DecryptedNode> rows, history->rows(query));
    for (DecryptedNode& node : rows) {
      if (seen.insert(node.node_id).second) visit(node);
    }
  }
  return {};
}

}  // namespace

bool is_internal_document_kind(std::string_view kind) {
  return kind == "primora_bundle" || kind == "primora_run_manifest";
}

bool is_primora_kind(std::string_view kind) {
  return kind.size() > 7 && kind.substr(0, 8) == "primora_";
}

bool is_primora_source_kind(std::string_view kind) {
  return kind == "primora_source_file" || kind == "primora_source_portal";
}

bool is_run_singleton_kind(std::string_view kind) {
  return is_primora_kind(kind) && !is_internal_document_kind(kind) && !is_primora_source_kind(kind);
}

bool is_document_kind(std::string_view kind) {
  return std::find(kKinds.begin(), kKinds.end(), kind) != kKinds.end();
}

std::optional<std::string> non_empty_trimmed(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  std::string_view t = qm_base::trim_white_space(*text);
  if (t.empty()) return std::nullopt;
  return std::string(t);
}

qm_base::Result<Json, DocumentError> validate_extensions_json(
    const std::optional<std::string>& text) {
  const std::optional<std::string> trimmed_text = non_empty_trimmed(text);
  if (!trimmed_text) return Json::object();
  auto parsed = qm_base::parse_json(*trimmed_text);
  if (!parsed || !parsed->is_object()) {
    return qm_base::make_unexpected(
        DocumentError::invalid("extensions_json must be a JSON object"));
  }
  // Object keys are held in ascending byte order.
  for (const auto& [key, value] : parsed->items()) {
    if (is_reserved_key(key)) {
      return qm_base::make_unexpected(
          DocumentError::invalid("extensions_json may not set the reserved key " + key));
    }
  }
  return std::move(*parsed);
}

std::string store_document_dedup_key(std::string_view kind,
                                     const std::optional<std::string>& run_id,
                                     const std::optional<std::string>& source_doc_id,
                                     std::string_view content_hash) {
  const std::string k(kind);
  if (is_primora_kind(kind) && run_id) {
    if (is_internal_document_kind(kind)) {
      return "store_document|v2|" + k + "|run|" + length_prefixed(*run_id);
    }
    if (is_primora_source_kind(kind) && source_doc_id) {
      return "store_document|v2|" + k + "|run|" + length_prefixed(*run_id) + "|doc|" +
             length_prefixed(*source_doc_id);
    }
    return "store_document|v1|" + k + "|run|" + *run_id;
  }
  if (!is_primora_kind(kind) && run_id && source_doc_id) {
    return "store_document|v1|" + k + "|run|" + *run_id + "|doc|" + *source_doc_id;
  }
  return "store_document|v1|" + k + "|run|" + run_id.value_or("") + "|content|" +
         std::string(content_hash);
}

std::string hex_sha256(std::span<const std::uint8_t> bytes) { return qm_base::sha256_hex(bytes); }
std::string hex_sha256(std::string_view text) { return qm_base::sha256_hex(text); }

std::string store_document_dedup_digest(std::string_view kind,
                                        const std::optional<std::string>& run_id,
                                        const std::optional<std::string>& source_doc_id,
                                        std::string_view content_hash) {
  return hex_sha256(store_document_dedup_key(kind, run_id, source_doc_id, content_hash));
}

std::string primora_bundle_document_dedup_key(std::string_view run_id) {
  return store_document_dedup_digest("primora_bundle", trimmed(run_id), std::nullopt, "");
}

std::string bundle_copy_dedup_key(std::string_view run_id, std::uint32_t seq) {
  return hex_sha256("primora_bundle_copy|v1|run|" + length_prefixed(trimmed(run_id)) + "|seq|" +
                    std::to_string(seq));
}

bool holds_stored_file(std::string_view node_type, const Json& payload) {
  if (node_type != "Document") return false;
  const Json* storage = member(payload, "storage");
  const std::optional<std::string> storage_kind =
      storage != nullptr ? text_member(*storage, "kind") : std::nullopt;
  const Json* extensions = member(payload, "extensions");
  const std::optional<std::string> kind =
      extensions != nullptr ? text_member(*extensions, "kind") : std::nullopt;
  if (storage_kind == "chunked") return kind == "primora_bundle";
  if (storage_kind != "inline" || extensions == nullptr) return false;
  if (kind && is_document_kind(*kind)) return true;
  const Json* detected = member(*extensions, "detected_file_type");
  return detected != nullptr && detected->is_string();
}

DocumentInfo document_info_of(const DecryptedNode& node) {
  const Json& payload = node.payload;
  static const Json kEmpty = Json::object();
  const Json* ext_ptr = member(payload, "extensions");
  const Json& ext = ext_ptr != nullptr ? *ext_ptr : kEmpty;

  DocumentInfo info;
  info.node_id = node.node_id;
  const std::optional<std::string> kind = text_member(ext, "kind");
  const bool recognised = kind && is_document_kind(*kind);
  info.kind = recognised ? *kind : "source_file";
  info.internal = is_internal_document_kind(info.kind);
  info.filename = text_member(ext, "filename");
  info.title = text_member(payload, "title").value_or(info.filename.value_or(""));
  info.mime_type = text_member(payload, "mime_type");
  info.byte_count = u64_member(payload, "byte_length").value_or(0);
  info.checksum = text_member(payload, "checksum");
  if (recognised) {
    const Json* source = member(payload, "source");
    if (source != nullptr) info.source = text_member(*source, "source_system");
  }
  info.run_id = text_member(ext, "run_id");
  info.import_id = text_member(ext, "import_id");
  info.source_doc_id = text_member(ext, "source_doc_id");
  info.stored_at_ms = node.created_at;
  info.created_at_ms = i64_member(ext, "created_at_ms").value_or(node.created_at);
  info.observed_at_ms = i64_member(ext, "observed_at_ms");
  if (recognised && ext.is_object()) {
    Json rest = Json::object();
    for (const auto& [key, value] : ext.items()) {
      if (!is_reserved_key(key)) rest[key] = value;
    }
    if (!rest.empty()) info.extensions_json = qm_base::json_text(rest);
  }
  return info;
}

Json bundle_copy_payload(BundleCopyDocument copy) {
  if (!copy.extensions.is_object()) copy.extensions = Json::object();
  copy.extensions["kind"] = "primora_bundle";
  copy.extensions["created_at_ms"] = copy.created_at_ms;
  copy.extensions["run_id"] = trimmed(copy.run_id);

  qm_ingestion::StoredDocumentFields fields;
  fields.extensions = std::move(copy.extensions);
  fields.mime_type = "application/json";
  fields.title = copy.title;
  fields.subject_ref = copy.subject_ref;
  fields.consent_snapshot_ref = copy.consent_snapshot_ref.value_or("");
  fields.source_system = copy.source_system;
  fields.source_kind = qm_protocol::DocumentSourceKind::system_generated;
  Json payload = qm_ingestion::build_stored_document_payload(fields);
  if (!payload.is_object()) return payload;

  if (copy.storage.is_object()) copy.storage["kind"] = "chunked";
  payload["storage"] = std::move(copy.storage);
  payload["checksum"] = copy.checksum;
  payload["byte_length"] = copy.byte_length;
  if (!copy.consent_snapshot_ref) payload.erase("consent_snapshot_ref");
  return payload;
}

qm_vault_core::InsertNodeRequest bundle_copy_insert_request(Json payload, std::string dedup_key,
                                                            std::optional<std::string> device_id) {
  qm_vault_core::InsertNodeRequest request;
  request.node_type = "Document";
  request.node_class = "Artifact";
  request.ring = "R3";
  request.schema_version = "0.1";
  request.source_kind = "PRIMORA";
  request.wrapped_vmk = placeholder_wrapped_vmk();
  request.device_id = std::move(device_id);
  request.dedup_key = std::move(dedup_key);
  request.payload = std::move(payload);
  return request;
}

qm_base::Result<StoredDocument, DocumentError> store_document(
    const adapter::VaultCoreAdapter& adapter, const DocumentInput& input, std::uint64_t byte_limit,
    std::string_view subject_ref) {
  using qm_base::make_unexpected;
  const std::string kind = trimmed(input.kind);
  if (!is_document_kind(kind)) {
    return make_unexpected(DocumentError::invalid("kind must be one of " + joined_kinds()));
  }
  const std::string title = trimmed(input.title);
  const std::string mime_type = trimmed(input.mime_type);
  if (title.empty()) return make_unexpected(DocumentError::invalid("title is required"));
  if (mime_type.empty()) return make_unexpected(DocumentError::invalid("mime_type is required"));
  if (input.bytes.empty()) return make_unexpected(DocumentError::invalid("bytes are empty"));
  if (input.bytes.size() > byte_limit) {
    return make_unexpected(DocumentError::too_large(input.bytes.size(), byte_limit));
  }
  const std::optional<std::string> run_id = trimmed_opt(input.run_id);
  const std::optional<std::string> source_doc_id = trimmed_opt(input.source_doc_id);
  if (is_primora_kind(kind) && !run_id) {
    return make_unexpected(DocumentError::invalid("a Primora document needs its run_id"));
  }
  if (source_doc_id && !run_id) {
    return make_unexpected(DocumentError::invalid("source_doc_id needs a run_id"));
  }
  if (is_primora_source_kind(kind) && !source_doc_id) {
    return make_unexpected(DocumentError::invalid("a Primora source needs its source_doc_id"));
  }
  // Keys of the first format join the ids with "|" and no lengths, so an id
  // holding the separator could name another document's key.
  const bool length_prefixed_key = is_primora_source_kind(kind) || is_internal_document_kind(kind);
  if (!length_prefixed_key) {
    if (run_id && run_id->find('|') != std::string::npos) {
      return make_unexpected(DocumentError::invalid("run_id may not contain \"|\""));
    }
    if (source_doc_id && source_doc_id->find('|') != std::string::npos) {
      return make_unexpected(DocumentError::invalid("source_doc_id may not contain \"|\""));
    }
  }
  if ((input.created_at_ms && *input.created_at_ms < 0) ||
      (input.observed_at_ms && *input.observed_at_ms < 0)) {
    return make_unexpected(DocumentError::invalid("times must be epoch milliseconds"));
  }
  QM_TRY_ASSIGN(Json extensions, validate_extensions_json(input.extensions_json));
  QM_TRY(adapter.require_capture_consent(std::optional<std::string_view>(input.consent_ref),
                                         {NodeKindRing{"Document", "R3"}}),
         [](CaptureConsentError e) { return DocumentError::consent(std::move(e)); });

  qm_vault_core::VaultCore& vault = *adapter.vault();
  const auto to_document_error = [](VaultError e) { return DocumentError::vault(std::move(e)); };
  const std::string checksum = qm_ingestion::content_hash(input.bytes);
  const std::string key_text = store_document_dedup_key(kind, run_id, source_doc_id, checksum);
  std::string key = hex_sha256(key_text);
  if (is_run_singleton_kind(kind)) {
    bool settled = false;
    for (int attempt = 0; attempt < kMaxRekeyTries; ++attempt) {
      QM_TRY_ASSIGN(std::optional<DecryptedNode> found, find_document_by_dedup_key(vault, key),
                    to_document_error);
      if (!found || found->status == "active") {
        settled = true;
        break;
      }
      key = hex_sha256(key_text + "|after|" + found->node_id);
    }
    if (!settled) {
      return make_unexpected(DocumentError::invalid(
          "the run's document has too many earlier copies that are no longer active"));
    }
  }

  extensions["kind"] = kind;
  const std::int64_t created_at_ms =
      input.created_at_ms ? *input.created_at_ms : adapter.env().now().unix_millis().value_or(0);
  extensions["created_at_ms"] = created_at_ms;
  if (input.observed_at_ms) extensions["observed_at_ms"] = *input.observed_at_ms;
  if (auto filename = trimmed_opt(input.filename)) extensions["filename"] = *filename;
  if (run_id) extensions["run_id"] = *run_id;
  if (auto import_id = trimmed_opt(input.import_id)) extensions["import_id"] = *import_id;
  if (source_doc_id) extensions["source_doc_id"] = *source_doc_id;

  qm_ingestion::StoredDocumentFields fields;
  fields.extensions = std::move(extensions);
  fields.bytes = input.bytes;
  fields.mime_type = mime_type;
  fields.title = title;
  fields.subject_ref = std::string(subject_ref);
  fields.consent_snapshot_ref = input.consent_ref;
  fields.source_system = trimmed_opt(input.source);
  fields.source_kind = payload_source_kind(kind);

  qm_vault_core::InsertNodeRequest request;
  request.node_type = "Document";
  request.node_class = "Artifact";
  request.ring = "R3";
  request.schema_version = "0.1";
  request.source_kind = is_primora_kind(kind) ? "PRIMORA" : "USER_UPLOAD";
  request.device_id = adapter.device_id();
  request.dedup_key = key;
  request.wrapped_vmk = placeholder_wrapped_vmk();
  request.payload = qm_ingestion::build_stored_document_payload(fields);

  auto inserted = vault.insert_node(std::move(request));
  if (inserted) {
    return StoredDocument{std::move(*inserted), true, input.bytes.size(), checksum};
  }
  if (inserted.error().kind != VaultErrorKind::DuplicateDedupKey) {
    return make_unexpected(DocumentError::vault(std::move(inserted.error())));
  }
  QM_TRY_ASSIGN(std::optional<DecryptedNode> existing, find_document_by_dedup_key(vault, key),
                to_document_error);
  if (!existing) {
    return make_unexpected(
        DocumentError::vault(VaultError::invalid_input("duplicate document has no Document node")));
  }
  StoredDocument stored;
  stored.node_id = existing->node_id;
  stored.inserted = false;
  stored.byte_count = u64_member(existing->payload, "byte_length").value_or(input.bytes.size());
  stored.checksum = text_member(existing->payload, "checksum").value_or(checksum);
  return stored;
}

VaultResult<std::vector<DocumentInfo>> list_documents(const adapter::VaultCoreAdapter& adapter,
                                                      const DocumentFilter& filter) {
  const std::optional<std::string> kind = trimmed_opt(filter.kind);
  const std::optional<std::string> run_id = trimmed_opt(filter.run_id);
  std::vector<DocumentInfo> out;
  QM_TRY(walk_document_rows(adapter, [&](const DecryptedNode& node) {
    if (!holds_stored_file(node.node_type, node.payload)) return;
    DocumentInfo info = document_info_of(node);
    if (kind && info.kind != *kind) return;
    if (run_id && info.run_id != run_id) return;
    out.push_back(std::move(info));
  }));
  std::stable_sort(out.begin(), out.end(), [](const DocumentInfo& a, const DocumentInfo& b) {
    if (a.created_at_ms != b.created_at_ms) return a.created_at_ms > b.created_at_ms;
    if (a.stored_at_ms != b.stored_at_ms) return a.stored_at_ms > b.stored_at_ms;
    return a.node_id < b.node_id;
  });
  if (filter.limit && *filter.limit < out.size()) out.resize(*filter.limit);
  return out;
}

VaultResult<std::optional<RunSourceDocument>> run_source_document(
    const adapter::VaultCoreAdapter& adapter, std::string_view kind, std::string_view run_id,
    std::string_view source_doc_id) {
  const std::string run = trimmed(run_id);
  const std::string doc = trimmed(source_doc_id);
  if (run.empty() || doc.empty() || !is_primora_source_kind(kind)) {
    return std::optional<RunSourceDocument>{};
  }
  QM_TRY_ASSIGN(
      std::optional<DecryptedNode> node,
      adapter.vault()->get_node_by_dedup_key(store_document_dedup_digest(kind, run, doc, "")));
  if (!node || node->node_type != "Document") return std::optional<RunSourceDocument>{};
  RunSourceDocument found;
  found.node_id = node->node_id;
  found.checksum = text_member(node->payload, "checksum");
  found.byte_length = u64_member(node->payload, "byte_length").value_or(0);
  return std::optional<RunSourceDocument>(std::move(found));
}

VaultResult<std::map<std::string, std::string>> run_source_documents(
    const adapter::VaultCoreAdapter& adapter, std::string_view run_id) {
  const std::string run = trimmed(run_id);
  std::map<std::string, std::string> out;
  QM_TRY(walk_document_rows(adapter, [&](const DecryptedNode& node) {
    if (!holds_stored_file(node.node_type, node.payload)) return;
    const DocumentInfo info = document_info_of(node);
    if (info.kind != "source_file" && !is_primora_source_kind(info.kind)) return;
    if (info.run_id != run || !info.source_doc_id) return;
    out.emplace(*info.source_doc_id, node.node_id);
  }));
  return out;
}

}  // namespace documents
}  // namespace qm_vault
