// Opening a vault behind the adapter, the adapter sets for the kernel, and the
// adapter's answers to the kernel's vault interface.
#include "qm_vault/adapter.h"

#include <array>
#include <map>
#include <utility>

#include "qm_base/json.h"
#include "qm_base/unicode.h"
#include "qm_consent/snapshot.h"
#include "qm_ingestion/transcript.h"
#include "qm_vault/consent_refs.h"
#include "qm_vault_core/crypto_backend.h"

namespace qm_vault {

namespace {

using qm_base::Json;
using qm_kernel::AdapterError;
using qm_kernel::AdapterResult;
using qm_vault_core::InsertNodeRequest;
using qm_vault_core::VaultCore;
using qm_vault_core::VaultError;
using qm_vault_core::VaultErrorKind;

constexpr std::size_t kVmkLen = 32;
// Listings read at most this many of the newest nodes.
constexpr std::uint64_t kQueryReadLimit = 20000;
constexpr std::string_view kTranscriptIssuer = "za-rad";

// The node types `query` accepts as a filter; any other text filters nothing.
constexpr std::array<std::string_view, 17> kQueryNodeTypes = {"Claim",
                                                              "Signal",
                                                              "Person",
                                                              "Device",
                                                              "Payload",
                                                              "Location",
                                                              "Document",
                                                              "Encounter",
                                                              "LifeMoment",
                                                              "Organization",
                                                              "FormInstance",
                                                              "FormTemplate",
                                                              "AccessReceipt",
                                                              "ConsentSnapshot",
                                                              "DerivedArtifact",
                                                              "ProvenanceRecord",
                                                              "ProjectionArtifact"};

VaultResult<qm_base::SecretBytes> fresh_vmk(const qm_base::Env& env) {
  qm_base::SecretBytes vmk(kVmkLen);
  if (auto drawn = env.random_bytes(vmk.span()); !drawn) {
    return qm_base::make_unexpected(VaultError::crypto(drawn.error().message()));
  }
  return vmk;
}

std::shared_ptr<const qm_vault_core::VaultCryptoBackend> backend() {
  return std::make_shared<qm_vault_core::ChaChaVaultCryptoBackend>();
}

// Wraps an opened store, first proving that the held VMK opens the vault's
// check value: a store opened under another key would otherwise seal new rows
// that the vault's owner can never read.
VaultResult<VaultCoreAdapter> wrap_checked(VaultResult<VaultCore> opened, std::string device_id,
                                           const qm_base::Env& env) {
  QM_TRY_ASSIGN(VaultCore store, std::move(opened));
  QM_TRY(store.validate_vmk());
  return VaultCoreAdapter(std::make_shared<VaultCore>(std::move(store)), std::move(device_id), env);
}

AdapterError call_failed(const VaultError& error) {
  return AdapterError::call_failed(error.message());
}

AdapterError gate_refusal(const CaptureConsentError& error) {
  if (error.kind == CaptureConsentErrorKind::Vault && error.vault_error) {
    return call_failed(*error.vault_error);
  }
  return AdapterError::policy_violation(error.message());
}

std::string document_kind(std::string_view content_type) {
  if (content_type == "application/pdf") return "pdf";
  if (content_type == "text/html") return "html";
  if (content_type.starts_with("image/")) return "image";
  if (content_type.starts_with("text/")) return "text";
  if (content_type.starts_with("audio/")) return "audio";
  if (content_type.starts_with("video/")) return "video";
  return "text";
}

InsertNodeRequest artifact_request(std::string node_type, Json payload,
                                   const std::string& device_id) {
  InsertNodeRequest request;
  request.node_type = std::move(node_type);
  request.node_class = "Artifact";
  request.ring = "R3";
  request.schema_version = "0.1";
  request.payload = std::move(payload);
  request.device_id = device_id;
  request.wrapped_vmk = placeholder_wrapped_vmk();
  return request;
}

}  // namespace

qm_vault_core::WrappedVMK placeholder_wrapped_vmk() {
  return qm_vault_core::WrappedVMK::placeholder();
}

VaultResult<VaultCoreAdapter> open_vault_adapter(const std::string& path, std::string device_id,
                                                 const qm_base::Env& env) {
  QM_TRY_ASSIGN(qm_base::SecretBytes vmk, fresh_vmk(env));
  return open_vault_adapter_with_vmk(path, std::move(device_id), std::move(vmk), env);
}

VaultResult<VaultCoreAdapter> open_vault_adapter_with_vmk(const std::string& path,
                                                          std::string device_id,
                                                          qm_base::SecretBytes vmk,
                                                          const qm_base::Env& env) {
  // The store takes its own copy; the adapter keeps the original.
  auto opened = VaultCore::open(path, backend(), std::move(vmk), device_id);
  return wrap_checked(std::move(opened), std::move(device_id), env);
}

VaultResult<VaultCoreAdapter> open_inproc_vault_adapter(std::string device_id,
                                                        const qm_base::Env& env) {
  QM_TRY_ASSIGN(qm_base::SecretBytes vmk, fresh_vmk(env));
  return open_inproc_vault_adapter_with_vmk(std::move(device_id), std::move(vmk), env);
}

VaultResult<VaultCoreAdapter> open_inproc_vault_adapter_with_vmk(std::string device_id,
                                                                 qm_base::SecretBytes vmk,
                                                                 const qm_base::Env& env) {
  auto opened = VaultCore::open_in_memory(backend(), std::move(vmk), device_id);
  return wrap_checked(std::move(opened), std::move(device_id), env);
}

namespace {

qm_kernel::AdapterSet set_around(VaultCoreAdapter adapter) {
  return qm_kernel::AdapterSet(std::make_unique<qm_kernel::NullLLMAdapter>(),
                               std::make_unique<qm_kernel::NullTransportAdapter>(),
                               std::make_unique<qm_kernel::NullRetrievalAdapter>(),
                               std::make_unique<VaultCoreAdapter>(std::move(adapter)));
}

}  // namespace

VaultResult<qm_kernel::AdapterSet> vault_core_adapter_set(const std::string& path,
                                                          std::string device_id) {
  QM_TRY_ASSIGN(VaultCoreAdapter adapter, open_vault_adapter(path, std::move(device_id)));
  return set_around(std::move(adapter));
}

VaultResult<qm_kernel::AdapterSet> inproc_adapter_set(std::string device_id) {
  QM_TRY_ASSIGN(VaultCoreAdapter adapter, open_inproc_vault_adapter(std::move(device_id)));
  return set_around(std::move(adapter));
}

namespace adapter {

VaultCoreAdapter::VaultCoreAdapter(std::shared_ptr<qm_vault_core::VaultCore> vault,
                                   std::string device_id, const qm_base::Env& env)
    : vault_(std::move(vault)), device_id_(std::move(device_id)), env_(&env) {}

AdapterResult<Json> VaultCoreAdapter::boot() const {
  auto status = vault_->status();
  if (!status) return qm_base::make_unexpected(call_failed(status.error()));
  return Json::object({{"status", "online"},
                       {"vault_id", status->device_id},
                       {"version", status->vault_version},
                       {"node_count", status->node_count},
                       {"edge_count", status->edge_count}});
}

AdapterResult<Json> VaultCoreAdapter::status() const {
  auto status = vault_->status();
  if (!status) return qm_base::make_unexpected(call_failed(status.error()));
  return Json::object({{"status", "online"},
                       {"vault_id", device_id_},
                       {"node_count", status->node_count},
                       {"edge_count", status->edge_count},
                       {"local_head_hash", status->local_head_hash},
                       {"last_sync_at", status->last_sync_at},
                       {"vault_version", status->vault_version}});
}

bool VaultCoreAdapter::health_check() const { return vault_->status().has_value(); }

AdapterResult<Json> VaultCoreAdapter::query(std::string_view node_type, std::uint64_t limit,
                                            const std::vector<std::string>& consent_refs) const {
  std::map<std::string, Json> snapshots;
  for (const std::string& ref : consent_refs) {
    auto snapshot = capture_consent_in_effect(ref);
    if (!snapshot) continue;  // an unusable reference counts as absent
    snapshots.emplace(snapshot->node_id, std::move(snapshot->payload));
  }
  Json results = Json::array();
  if (!snapshots.empty()) {
    qm_vault_core::NodeQuery node_query;
    for (std::string_view known : kQueryNodeTypes) {
      if (known == node_type) node_query.node_type = std::string(node_type);
    }
    node_query.limit = kQueryReadLimit;
    auto nodes = vault_->query_nodes(node_query);
    if (!nodes) return qm_base::make_unexpected(call_failed(nodes.error()));
    for (const qm_vault_core::DecryptedNode& node : *nodes) {
      if (results.size() >= limit) break;
      const auto ref = node_consent_ref(node.payload);
      if (!ref) continue;
      const auto snapshot = snapshots.find(std::string(*ref));
      if (snapshot == snapshots.end()) continue;
      if (!qm_consent::scopes_allow(snapshot->second, node.node_type, node.ring)) continue;
      results.push_back(qm_vault_core::to_json(node));
    }
  }
  const std::size_t count = results.size();
  return Json::object({{"results", std::move(results)}, {"count", count}, {"mode", "vault_core"}});
}

AdapterResult<Json> VaultCoreAdapter::parse_file(std::string_view file_path,
                                                 std::string_view content_type,
                                                 const std::optional<Json>& metadata,
                                                 std::string_view consent_ref) const {
  if (auto gate = require_capture_consent(consent_ref, {{"Document", "R3"}}); !gate) {
    return qm_base::make_unexpected(gate_refusal(gate.error()));
  }
  Json payload = Json::object({{"node_type", "Document"},
                               {"node_class", "Artifact"},
                               {"ring", "R3"},
                               {"status", "active"},
                               {"document_kind", document_kind(content_type)},
                               {"mime_type", std::string(content_type)},
                               {"source_kind", "patient_upload"},
                               {"source_system", std::string(file_path)},
                               {"metadata", metadata.value_or(Json(nullptr))},
                               {"consent_snapshot_ref", std::string(consent_ref)}});
  auto inserted = vault_->insert_node(artifact_request("Document", std::move(payload), device_id_));
  if (!inserted) return qm_base::make_unexpected(call_failed(inserted.error()));
  const std::string& id = *inserted;
  return Json::object(
      {{"ok", true},
       {"mode", "vault_core"},
       {"manifest_id", id},
       {"nodes", Json::array({Json::object({{"node_id", id}, {"node_type", "Document"}})})},
       {"edges", Json::array()},
       {"nodes_count", 1},
       {"edges_count", 0}});
}

AdapterResult<Json> VaultCoreAdapter::ingest_transcript(const Json& transcript,
                                                        std::string_view consent_ref) const {
  // The consent is looked up before normalising because its subject is the
  // person the records are about; the refusals are the gate's, in its order.
  if (qm_base::trim_white_space(consent_ref).empty()) {
    return qm_base::make_unexpected(gate_refusal(CaptureConsentError::missing_id()));
  }
  auto consent = capture_consent_in_effect(consent_ref);
  if (!consent) return qm_base::make_unexpected(gate_refusal(consent.error()));
  const std::string subject_ref(
      qm_base::get_str(consent->payload, "subject_ref").value_or(kDefaultSubjectRef));

  const std::vector<qm_ingestion::CanonicalNode> records =
      qm_ingestion::normalize_transcript(kTranscriptIssuer, subject_ref, transcript);
  for (const qm_ingestion::CanonicalNode& record : records) {
    if (!qm_consent::scopes_allow(consent->payload, record.node_type, record.ring)) {
      return qm_base::make_unexpected(
          gate_refusal(CaptureConsentError::scope_refused(consent_ref, record.node_type)));
    }
  }

  Json raw = Json::object({{"node_type", "Payload"},
                           {"node_class", "Artifact"},
                           {"ring", "R3"},
                           {"status", "active"},
                           {"payload_kind", "ingest_raw"},
                           {"format", "json"},
                           {"direction", "ingress"},
                           {"content", transcript},
                           {"consent_snapshot_ref", std::string(consent_ref)}});
  auto payload_id = vault_->insert_node(artifact_request("Payload", std::move(raw), device_id_));
  if (!payload_id) return qm_base::make_unexpected(call_failed(payload_id.error()));

  Json canonical_ids = Json::array();
  std::uint64_t skipped = 0;
  for (const qm_ingestion::CanonicalNode& record : records) {
    InsertNodeRequest request;
    request.node_type = record.node_type;
    request.node_class = record.node_class;
    request.ring = record.ring;
    request.schema_version = "1.4";
    request.payload = stamp_consent_ref(record.payload, consent_ref);
    request.source_kind = record.source_resource_type;
    request.device_id = device_id_;
    request.dedup_key = record.id;
    request.wrapped_vmk = placeholder_wrapped_vmk();
    auto inserted = vault_->insert_node(std::move(request));
    if (inserted) {
      canonical_ids.push_back(*inserted);
    } else if (inserted.error().kind == VaultErrorKind::DuplicateDedupKey) {
      ++skipped;
    } else {
      return qm_base::make_unexpected(call_failed(inserted.error()));
    }
  }
  const std::size_t nodes_count = 1 + canonical_ids.size();
  return Json::object({{"ok", true},
                       {"mode", "vault_core"},
                       {"node_id", *payload_id},
                       {"payload_node_id", *payload_id},
                       {"canonical_node_ids", std::move(canonical_ids)},
                       {"canonical_dedup_skipped", skipped},
                       {"nodes_count", nodes_count},
                       {"edges_count", 0}});
}

VaultResult<std::optional<std::string>> VaultCoreAdapter::get_node_id_by_dedup_key(
    std::string_view dedup_key) const {
  QM_TRY_ASSIGN(auto node, vault_->get_node_by_dedup_key(dedup_key));
  if (!node) return std::optional<std::string>{};
  return std::optional<std::string>(std::move(node->node_id));
}

}  // namespace adapter
}  // namespace qm_vault
