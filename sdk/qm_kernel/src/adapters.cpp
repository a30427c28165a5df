// The adapters' error display and the offline adapters' fixed answers.
#include "qm_kernel/adapters.h"

#include <utility>

#include "qm_policy/sanitizer.h"

namespace qm_kernel {

using qm_base::Json;

std::string AdapterError::message() const {
  switch (kind) {
    case AdapterErrorKind::CallFailed:
    case AdapterErrorKind::PolicyViolation:
      return qm_base::error_detail::compose(qm_base::error_case(kind).text,
                                            qm_policy::sanitize(detail));
    default:
      return Error::message();
  }
}

AdapterError AdapterError::service_disabled(std::string text, Where where) {
  return {AdapterErrorKind::ServiceDisabled, std::move(text), where};
}
AdapterError AdapterError::not_configured(std::string text, Where where) {
  return {AdapterErrorKind::NotConfigured, std::move(text), where};
}
AdapterError AdapterError::call_failed(std::string text, Where where) {
  return {AdapterErrorKind::CallFailed, std::move(text), where};
}
AdapterError AdapterError::timeout(Where where) { return {AdapterErrorKind::Timeout, {}, where}; }
AdapterError AdapterError::policy_violation(std::string text, Where where) {
  return {AdapterErrorKind::PolicyViolation, std::move(text), where};
}

AdapterResult<LLMResponse> NullLLMAdapter::query(std::string_view /*prompt*/) const {
  return qm_base::make_unexpected(
      AdapterError::service_disabled("LLM adapter not configured (offline mode)"));
}

AdapterResult<TransportResponse> NullTransportAdapter::call(std::string_view /*service*/,
                                                            const Json& /*request*/) const {
  return qm_base::make_unexpected(
      AdapterError::service_disabled("Transport adapter not configured (offline mode)"));
}

AdapterResult<std::vector<Json>> NullRetrievalAdapter::search(std::string_view /*query*/,
                                                              std::size_t /*limit*/) const {
  return std::vector<Json>{};
}

AdapterResult<Json> InprocVaultAdapter::boot() const {
  return Json::object({{"status", "offline"}, {"vault_id", "inproc-local"}, {"version", "0.1.0"}});
}

AdapterResult<Json> InprocVaultAdapter::status() const {
  return Json::object(
      {{"status", "offline"}, {"vault_id", "inproc-local"}, {"node_count", 0}, {"edge_count", 0}});
}

AdapterResult<Json> InprocVaultAdapter::query(std::string_view /*node_type*/,
                                              std::uint64_t /*limit*/,
                                              const std::vector<std::string>& /*refs*/) const {
  return Json::object({{"results", Json::array()}, {"mode", "offline"}});
}

AdapterResult<Json> InprocVaultAdapter::parse_file(std::string_view file_path,
                                                   std::string_view content_type,
                                                   const std::optional<Json>& /*metadata*/,
                                                   std::string_view /*consent_ref*/) const {
  return Json::object({{"ok", true},
                       {"mode", "offline"},
                       {"file_path", std::string(file_path)},
                       {"content_type", std::string(content_type)},
                       {"nodes", Json::array()},
                       {"edges", Json::array()}});
}

AdapterResult<Json> InprocVaultAdapter::ingest_transcript(const Json& /*transcript*/,
                                                          std::string_view /*consent_ref*/) const {
  return Json::object({{"ok", true}, {"mode", "offline"}, {"nodes_count", 0}, {"edges_count", 0}});
}

AdapterSet::AdapterSet()
    : AdapterSet(std::make_unique<NullLLMAdapter>(), std::make_unique<NullTransportAdapter>(),
                 std::make_unique<NullRetrievalAdapter>(), std::make_unique<InprocVaultAdapter>()) {
}

AdapterSet::AdapterSet(std::unique_ptr<LLMAdapter> llm_adapter,
                       std::unique_ptr<TransportAdapter> transport_adapter,
                       std::unique_ptr<RetrievalAdapter> retrieval_adapter,
                       std::unique_ptr<VaultAdapter> vault_adapter)
    : llm(std::move(llm_adapter)),
      transport(std::move(transport_adapter)),
      retrieval(std::move(retrieval_adapter)),
      vault(std::move(vault_adapter)) {}

AdapterSet AdapterSet::offline_defaults() { return AdapterSet(); }

}  // namespace qm_kernel
