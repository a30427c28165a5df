#include "qm_transport/router.h"

#include <cstddef>
#include <iterator>

namespace qm_transport {
namespace {

struct Row {
  Capability capability;
  Route route;
  std::string_view category;
};

using S = Service;
using M = RouteMethod;
using C = Capability;

constexpr Row kTable[kCapabilityCount] = {
    {C::VaultUpsert, {"/v1/vault/upsert", S::VaultService, M::Post}, "vault"},
    {C::VaultManifest, {"/v1/vault/manifest", S::VaultService, M::Get}, "vault"},
    {C::VaultBlob, {"/v1/vault/blob", S::VaultService, M::Post}, "vault"},
    {C::VaultPresignUpload, {"/v1/vault/presign/upload", S::VaultService, M::Post}, "vault"},
    {C::VaultPresignDownload, {"/v1/vault/presign/download", S::VaultService, M::Post}, "vault"},
    {C::VaultWraps, {"/v1/vault/wraps", S::VaultService, M::Post}, "vault"},
    {C::VaultAuthRegister, {"/auth/webauthn/register/options", S::VaultService, M::Post}, "auth"},
    {C::VaultAuthLogin, {"/auth/webauthn/login/options", S::VaultService, M::Post}, "auth"},
    {C::VaultAuthLogout, {"/auth/logout", S::VaultService, M::Post}, "auth"},
    {C::VaultRecoveryStart, {"/recovery/session/start", S::VaultService, M::Post}, "recovery"},
    {C::VaultRecoverySrpStart, {"/recovery/srp/start", S::VaultService, M::Post}, "recovery"},
    {C::VaultRecoverySrpFinish, {"/recovery/srp/finish", S::VaultService, M::Post}, "recovery"},
    {C::VaultRecoveryComplete,
     {"/recovery/session/complete", S::VaultService, M::Post},
     "recovery"},
    {C::VaultAuditTrail, {"/audit/trail", S::VaultService, M::Get}, "audit"},
    {C::EncounterStart, {"/v1/encounter/start", S::EncounterService, M::Post}, "encounter"},
    {C::EncounterGet, {"/v1/encounter", S::EncounterService, M::Get}, "encounter"},
    {C::EncounterEvent, {"/v1/encounter/event", S::EncounterService, M::Post}, "encounter"},
    {C::EncounterArtifact, {"/v1/encounter/artifact", S::EncounterService, M::Post}, "encounter"},
    {C::EncounterClose, {"/v1/encounter/close", S::EncounterService, M::Post}, "encounter"},
    {C::EncounterShareCreate, {"/v1/encounter/share", S::EncounterService, M::Post}, "share"},
    {C::EncounterShareRevoke,
     {"/v1/encounter/share/revoke", S::EncounterService, M::Post},
     "share"},
    {C::EncounterConsentRegister,
     {"/v1/encounter/consent/register", S::EncounterService, M::Post},
     "consent"},
    {C::EncounterConsentRevoke,
     {"/v1/encounter/consent/revoke", S::EncounterService, M::Post},
     "consent"},
    {C::EncounterFormCapture, {"/v1/encounter/form/capture", S::EncounterService, M::Post}, "form"},
    {C::EncounterFormSchema, {"/v1/encounter/form/schema", S::EncounterService, M::Get}, "form"},
    {C::EncounterFormSubmit, {"/v1/encounter/form/submit", S::EncounterService, M::Post}, "form"},
    {C::EncounterAuditExport, {"/v1/encounter/audit/export", S::EncounterService, M::Get}, "audit"},
    {C::EncounterShareView, {"/v1/encounter/share/view", S::EncounterService, M::Get}, "share"},
    {C::EncounterShareDownload,
     {"/v1/encounter/share/download", S::EncounterService, M::Get},
     "share"},
    {C::EncounterReceiptVerify,
     {"/v1/encounter/receipt/verify", S::EncounterService, M::Post},
     "encounter"},
    {C::ExternalAccessIssuersGet,
     {"/v1/external/issuers", S::ExternalAccess, M::Get},
     "external_access"},
    {C::ExternalAccessIssuerGet,
     {"/v1/external/issuer", S::ExternalAccess, M::Get},
     "external_access"},
    {C::ExternalAccessConnectionCreate,
     {"/v1/external/connection", S::ExternalAccess, M::Post},
     "external_access"},
    {C::ExternalAccessConnectionUpdate,
     {"/v1/external/connection", S::ExternalAccess, M::Patch},
     "external_access"},
    {C::LedgerAppend, {"/v1/ledger/append", S::Ledger, M::Post}, "ledger"},
    {C::LedgerQuery, {"/v1/ledger/query", S::Ledger, M::Get}, "ledger"},
    {C::EgressCall, {"/v1/egress/call", S::EgressGateway, M::Post}, "egress"},
    {C::EgressStream, {"/v1/egress/stream", S::EgressGateway, M::Post}, "egress"},
    {C::EgressConfig, {"/v1/egress/config", S::EgressGateway, M::Get}, "egress"},
    {C::EgressAudit, {"/v1/egress/audit", S::EgressGateway, M::Get}, "egress"},
    {C::VcDidResolve, {"/v1/vc/did/resolve", S::VcGateway, M::Get}, "credential"},
    {C::VcSchemaRegister, {"/v1/vc/schema/register", S::VcGateway, M::Post}, "credential"},
    {C::VcSchemaGet, {"/v1/vc/schema", S::VcGateway, M::Get}, "credential"},
    {C::VcCreddefRegister, {"/v1/vc/creddef/register", S::VcGateway, M::Post}, "credential"},
    {C::VcCreddefGet, {"/v1/vc/creddef", S::VcGateway, M::Get}, "credential"},
    {C::VcIssue, {"/v1/vc/issue", S::VcGateway, M::Post}, "credential"},
    {C::VcVerify, {"/v1/vc/verify", S::VcGateway, M::Post}, "credential"},
    {C::VcRevoke, {"/v1/vc/revoke", S::VcGateway, M::Post}, "credential"},
    {C::AsrTranscribe, {"/v1/asr/transcribe", S::AsrCloud, M::Post}, "clinical"},
    {C::AsrDiarize, {"/v1/asr/diarize", S::AsrCloud, M::Post}, "clinical"},
    {C::AsrStatus, {"/v1/asr/status", S::AsrCloud, M::Get}, "clinical"},
    {C::LlmMediumClassify, {"/v1/llm/classify", S::LlmMedium, M::Post}, "clinical"},
    {C::LlmMediumReason, {"/v1/llm/reason", S::LlmMedium, M::Post}, "clinical"},
    {C::LlmMediumGenerate, {"/v1/llm/generate", S::LlmMedium, M::Post}, "clinical"},
    {C::LlmMediumModelInfo, {"/v1/llm/model-info", S::LlmMedium, M::Get}, "clinical"},
    {C::LlmLargeClassify, {"/v1/llm/classify", S::LlmLarge, M::Post}, "clinical"},
    {C::LlmLargeReason, {"/v1/llm/reason", S::LlmLarge, M::Post}, "clinical"},
    {C::LlmLargeGenerate, {"/v1/llm/generate", S::LlmLarge, M::Post}, "clinical"},
    {C::LlmLargeModelInfo, {"/v1/llm/model-info", S::LlmLarge, M::Get}, "clinical"},
    {C::SchemaGet, {"/v1/schema", S::SchemaRegistry, M::Get}, "schema"},
};

constexpr bool table_in_order() {
  for (std::size_t i = 0; i < kCapabilityCount; ++i) {
    if (static_cast<std::size_t>(kTable[i].capability) != i) return false;
  }
  return true;
}
static_assert(table_in_order(), "one row per capability, in declaration order");

const Row& row(Capability capability) { return kTable[static_cast<std::size_t>(capability)]; }

// The text tables list every value in declaration order, so a value's text is
// read by its index.
template <class E>
constexpr bool texts_in_order() {
  const auto& table = qm_base::EnumTexts<E>::table;
  for (std::size_t i = 0; i < std::size(table); ++i) {
    if (static_cast<std::size_t>(table[i].value) != i) return false;
  }
  return true;
}
static_assert(texts_in_order<Capability>() && texts_in_order<Service>() &&
              texts_in_order<RouteMethod>());

template <class E>
std::string_view text_of(E value) {
  return qm_base::EnumTexts<E>::table[static_cast<std::size_t>(value)].text;
}

}  // namespace

const std::array<Capability, kCapabilityCount>& all_capabilities() {
  static const std::array<Capability, kCapabilityCount> all = [] {
    std::array<Capability, kCapabilityCount> out{};
    for (std::size_t i = 0; i < kCapabilityCount; ++i) out[i] = kTable[i].capability;
    return out;
  }();
  return all;
}

std::string_view as_str(Capability capability) { return text_of(capability); }
std::string_view as_str(Service service) { return text_of(service); }
std::string_view as_str(RouteMethod method) { return text_of(method); }

Route route(Capability capability) { return row(capability).route; }

std::string_view payload_category(Capability capability) { return row(capability).category; }

std::optional<Capability> capability_from_str(std::string_view text) {
  for (const Row& r : kTable) {
    if (as_str(r.capability) == text) return r.capability;
  }
  return std::nullopt;
}

std::vector<Capability> capabilities_of(Service service) {
  std::vector<Capability> out;
  for (const Row& r : kTable) {
    if (r.route.service == service) out.push_back(r.capability);
  }
  return out;
}

std::string request_url(Capability capability, std::string_view base_url) {
  while (!base_url.empty() && base_url.back() == '/') base_url.remove_suffix(1);
  std::string url(base_url);
  url += route(capability).path;
  return url;
}

}  // namespace qm_transport
