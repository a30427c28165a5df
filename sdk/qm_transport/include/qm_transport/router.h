// The gateway route table: every capability a call through the egress
// gateway can name ("llm_medium.generate"), with the service that serves it,
// the HTTP method, the path on that service and the payload category of its
// egress request. The table is built into the program; lookups are constant
// reads that allocate nothing.
//
// Thread safety: constant tables.
#pragma once

#include <qm_base/record.h>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qm_transport {

enum class Service : std::uint8_t {
  VaultService,
  EncounterService,
  ExternalAccess,
  Ledger,
  EgressGateway,
  VcGateway,
  AsrCloud,
  LlmMedium,
  LlmLarge,
  SchemaRegistry,
};

enum class RouteMethod : std::uint8_t { Get, Post, Patch, Delete };

// In declaration order of the table.
enum class Capability : std::uint8_t {
  VaultUpsert,
  VaultManifest,
  VaultBlob,
  VaultPresignUpload,
  VaultPresignDownload,
  VaultWraps,
  VaultAuthRegister,
  VaultAuthLogin,
  VaultAuthLogout,
  VaultRecoveryStart,
  VaultRecoverySrpStart,
  VaultRecoverySrpFinish,
  VaultRecoveryComplete,
  VaultAuditTrail,
  EncounterStart,
  EncounterGet,
  EncounterEvent,
  EncounterArtifact,
  EncounterClose,
  EncounterShareCreate,
  EncounterShareRevoke,
  EncounterConsentRegister,
  EncounterConsentRevoke,
  EncounterFormCapture,
  EncounterFormSchema,
  EncounterFormSubmit,
  EncounterAuditExport,
  EncounterShareView,
  EncounterShareDownload,
  EncounterReceiptVerify,
  ExternalAccessIssuersGet,
  ExternalAccessIssuerGet,
  ExternalAccessConnectionCreate,
  ExternalAccessConnectionUpdate,
  LedgerAppend,
  LedgerQuery,
  EgressCall,
  EgressStream,
  EgressConfig,
  EgressAudit,
  VcDidResolve,
  VcSchemaRegister,
  VcSchemaGet,
  VcCreddefRegister,
  VcCreddefGet,
  VcIssue,
  VcVerify,
  VcRevoke,
  AsrTranscribe,
  AsrDiarize,
  AsrStatus,
  LlmMediumClassify,
  LlmMediumReason,
  LlmMediumGenerate,
  LlmMediumModelInfo,
  LlmLargeClassify,
  LlmLargeReason,
  LlmLargeGenerate,
  LlmLargeModelInfo,
  SchemaGet,
};

struct Route {
  std::string_view path;
  Service service;
  RouteMethod method;
};

inline constexpr std::size_t kCapabilityCount = 60;

// The 60 capabilities in declaration order.
const std::array<Capability, kCapabilityCount>& all_capabilities();
// The dotted name.
std::string_view as_str(Capability capability);
std::string_view as_str(Service service);
std::string_view as_str(RouteMethod method);
Route route(Capability capability);
std::string_view payload_category(Capability capability);
// The capability with exactly this dotted name.
std::optional<Capability> capability_from_str(std::string_view text);
// The capabilities the service serves, in declaration order.
std::vector<Capability> capabilities_of(Service service);
// The route's path appended to `base_url` without its trailing "/".
std::string request_url(Capability capability, std::string_view base_url);

}  // namespace qm_transport

template <>
struct qm_base::EnumTexts<qm_transport::Service> {
  using E = qm_transport::Service;
  static constexpr std::string_view name = "Service";
  static constexpr qm_base::EnumText<E> table[] = {
      {"qm-vault-service", E::VaultService},   {"qm-encounter-service", E::EncounterService},
      {"external-access", E::ExternalAccess},  {"qm-ledger", E::Ledger},
      {"qm-egress-gateway", E::EgressGateway}, {"qm-vc-gateway", E::VcGateway},
      {"qm-asr-cloud", E::AsrCloud},           {"qm-llm-medium", E::LlmMedium},
      {"qm-llm-large", E::LlmLarge},           {"qm-schema-registry", E::SchemaRegistry},
  };
};

template <>
struct qm_base::EnumTexts<qm_transport::RouteMethod> {
  using E = qm_transport::RouteMethod;
  static constexpr std::string_view name = "RouteMethod";
  static constexpr qm_base::EnumText<E> table[] = {
      {"GET", E::Get},
      {"POST", E::Post},
      {"PATCH", E::Patch},
      {"DELETE", E::Delete},
  };
};

template <>
struct qm_base::EnumTexts<qm_transport::Capability> {
  using E = qm_transport::Capability;
  static constexpr std::string_view name = "Capability";
  static constexpr qm_base::EnumText<E> table[] = {
      {"vault.upsert", E::VaultUpsert},
      {"vault.manifest", E::VaultManifest},
      {"vault.blob", E::VaultBlob},
      {"vault.presign_upload", E::VaultPresignUpload},
      {"vault.presign_download", E::VaultPresignDownload},
      {"vault.wraps", E::VaultWraps},
      {"vault.auth_register", E::VaultAuthRegister},
      {"vault.auth_login", E::VaultAuthLogin},
      {"vault.auth_logout", E::VaultAuthLogout},
      {"vault.recovery_start", E::VaultRecoveryStart},
      {"vault.recovery_srp_start", E::VaultRecoverySrpStart},
      {"vault.recovery_srp_finish", E::VaultRecoverySrpFinish},
      {"vault.recovery_complete", E::VaultRecoveryComplete},
      {"vault.audit_trail", E::VaultAuditTrail},
      {"encounter.start", E::EncounterStart},
      {"encounter.get", E::EncounterGet},
      {"encounter.event", E::EncounterEvent},
      {"encounter.artifact", E::EncounterArtifact},
      {"encounter.close", E::EncounterClose},
      {"encounter.share_create", E::EncounterShareCreate},
      {"encounter.share_revoke", E::EncounterShareRevoke},
      {"encounter.consent_register", E::EncounterConsentRegister},
      {"encounter.consent_revoke", E::EncounterConsentRevoke},
      {"encounter.form_capture", E::EncounterFormCapture},
      {"encounter.form_schema", E::EncounterFormSchema},
      {"encounter.form_submit", E::EncounterFormSubmit},
      {"encounter.audit_export", E::EncounterAuditExport},
      {"encounter.share_view", E::EncounterShareView},
      {"encounter.share_download", E::EncounterShareDownload},
      {"encounter.receipt_verify", E::EncounterReceiptVerify},
      {"external_access.issuers_get", E::ExternalAccessIssuersGet},
      {"external_access.issuer_get", E::ExternalAccessIssuerGet},
      {"external_access.connection_create", E::ExternalAccessConnectionCreate},
      {"external_access.connection_update", E::ExternalAccessConnectionUpdate},
      {"ledger.append", E::LedgerAppend},
      {"ledger.query", E::LedgerQuery},
      {"egress.call", E::EgressCall},
      {"egress.stream", E::EgressStream},
      {"egress.config", E::EgressConfig},
      {"egress.audit", E::EgressAudit},
      {"vc.did_resolve", E::VcDidResolve},
      {"vc.schema_register", E::VcSchemaRegister},
      {"vc.schema_get", E::VcSchemaGet},
      {"vc.creddef_register", E::VcCreddefRegister},
      {"vc.creddef_get", E::VcCreddefGet},
      {"vc.issue", E::VcIssue},
      {"vc.verify", E::VcVerify},
      {"vc.revoke", E::VcRevoke},
      {"asr.transcribe", E::AsrTranscribe},
      {"asr.diarize", E::AsrDiarize},
      {"asr.status", E::AsrStatus},
      {"llm_medium.classify", E::LlmMediumClassify},
      {"llm_medium.reason", E::LlmMediumReason},
      {"llm_medium.generate", E::LlmMediumGenerate},
      {"llm_medium.model_info", E::LlmMediumModelInfo},
      {"llm_large.classify", E::LlmLargeClassify},
      {"llm_large.reason", E::LlmLargeReason},
      {"llm_large.generate", E::LlmLargeGenerate},
      {"llm_large.model_info", E::LlmLargeModelInfo},
      {"schema.get", E::SchemaGet},
  };
};
