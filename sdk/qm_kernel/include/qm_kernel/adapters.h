// The kernel's adapters: the interfaces through which the kernel reaches its
// four outside services (a language model, a transport to remote services,
// retrieval and the vault), the set that holds one of each, the error they
// share, and the offline versions used when nothing is configured.
//
// The kernel treats every operation except `name` as asynchronous. Each
// adapter here completes its operation as soon as it is run and waits on
// nothing, so the operations return their result directly; a caller that
// needs a future wraps the call.
//
// The offline adapters answer with fixed values: the null model and transport
// adapters always refuse with ServiceDisabled, the null retrieval adapter finds
// nothing, and the in-process vault answers "mode" "offline" and writes
// nothing. No adapter here holds state.
//
// Thread safety: every interface must be safe to call from several threads
// at once; the offline adapters are stateless and so are.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "qm_base/error.h"
#include "qm_base/json.h"
#include "qm_base/record.h"
#include "qm_base/result.h"

namespace qm_kernel {

enum class AdapterErrorKind : std::uint8_t {
  ServiceDisabled,
  NotConfigured,
  CallFailed,
  Timeout,
  PolicyViolation,
};

}  // namespace qm_kernel

template <>
struct qm_base::ErrorCases<qm_kernel::AdapterErrorKind> {
  using K = qm_kernel::AdapterErrorKind;
  static constexpr qm_base::ErrorCase<K> table[] = {
      {K::ServiceDisabled, "service_disabled", "Service disabled: {}"},
      {K::NotConfigured, "not_configured", "Adapter not configured: {}"},
      // The detail is shown through the PHI sanitiser (see AdapterError).
      {K::CallFailed, "call_failed", "Adapter call failed: {}"},
      {K::Timeout, "timeout", "Adapter timeout"},
      {K::PolicyViolation, "policy_violation", "Policy violation: {}"},
  };
};

namespace qm_kernel {

// The adapters' error. The detail of CallFailed and PolicyViolation is kept as
// given (it may come from a library or a store) and passes the PHI sanitiser
// each time the error is displayed, so identifiers, contact details and dates
// of birth never reach a message while the stored detail stays whole.
struct AdapterError : qm_base::Error<AdapterErrorKind> {
  using Error::Error;
  using Where = qm_base::SourceLocation;

  // The display text (shadows Error::message so that every display sanitises).
  std::string message() const;

  static AdapterError service_disabled(std::string text, Where where = Where::current());
  static AdapterError not_configured(std::string text, Where where = Where::current());
  static AdapterError call_failed(std::string text, Where where = Where::current());
  static AdapterError timeout(Where where = Where::current());
  static AdapterError policy_violation(std::string text, Where where = Where::current());
};

template <class T>
using AdapterResult = qm_base::Result<T, AdapterError>;

// The answer of a language model. No adapter of the system produces one yet;
// it can be read from JSON (qm_base::read_json_text).
struct LLMResponse {
  std::string text;
  std::optional<std::string> model;

  friend bool operator==(const LLMResponse&, const LLMResponse&) = default;
};

// The answer of a remote service reached through the transport.
struct TransportResponse {
  std::uint16_t status = 0;
  qm_base::Json body;

  friend bool operator==(const TransportResponse&, const TransportResponse&) = default;
};

// A language model.
class LLMAdapter {
 public:
  virtual ~LLMAdapter() = default;
  // The model's answer to `prompt`, or the adapter's error.
  virtual AdapterResult<LLMResponse> query(std::string_view prompt) const = 0;
  // Whether the model can be used now.
  virtual bool health_check() const = 0;
  // The adapter's type name.
  virtual std::string_view name() const = 0;
};

// A transport to remote services.
class TransportAdapter {
 public:
  virtual ~TransportAdapter() = default;
  // The service's answer to `request`, or the adapter's error.
  virtual AdapterResult<TransportResponse> call(std::string_view service,
                                                const qm_base::Json& request) const = 0;
  virtual bool health_check() const = 0;
  virtual std::string_view name() const = 0;
};

// Retrieval over indexed texts.
class RetrievalAdapter {
 public:
  virtual ~RetrievalAdapter() = default;
  // The best `limit` results for `query`, best first.
  virtual AdapterResult<std::vector<qm_base::Json>> search(std::string_view query,
                                                           std::size_t limit) const = 0;
  virtual bool health_check() const = 0;
  virtual std::string_view name() const = 0;
};

// The vault. Results are JSON objects (written with their keys in byte order).
class VaultAdapter {
 public:
  virtual ~VaultAdapter() = default;
  // Brings the vault up; returns what it reports about itself.
  virtual AdapterResult<qm_base::Json> boot() const = 0;
  // The vault's current figures.
  virtual AdapterResult<qm_base::Json> status() const = 0;
  // Whether the vault answers; never an error.
  virtual bool health_check() const = 0;
  // Records of `node_type` readable under the given consent snapshots, at
  // most `limit` of them; the implementation interprets the arguments.
  virtual AdapterResult<qm_base::Json> query(
      std::string_view node_type, std::uint64_t limit,
      const std::vector<std::string>& consent_refs) const = 0;
  // Takes in the file at `file_path` under the consent snapshot `consent_ref`.
  virtual AdapterResult<qm_base::Json> parse_file(std::string_view file_path,
                                                  std::string_view content_type,
                                                  const std::optional<qm_base::Json>& metadata,
                                                  std::string_view consent_ref) const = 0;
  // Takes in a visit transcript under the consent snapshot `consent_ref`.
  virtual AdapterResult<qm_base::Json> ingest_transcript(const qm_base::Json& transcript,
                                                         std::string_view consent_ref) const = 0;
  virtual std::string_view name() const = 0;
};

// Offline model: every query fails with ServiceDisabled.
class NullLLMAdapter final : public LLMAdapter {
 public:
  AdapterResult<LLMResponse> query(std::string_view prompt) const override;
  bool health_check() const override { return false; }
  std::string_view name() const override { return "NullLLMAdapter"; }
};

// Offline transport: every call fails with ServiceDisabled.
class NullTransportAdapter final : public TransportAdapter {
 public:
  AdapterResult<TransportResponse> call(std::string_view service,
                                        const qm_base::Json& request) const override;
  bool health_check() const override { return false; }
  std::string_view name() const override { return "NullTransportAdapter"; }
};

// Offline retrieval: every search finds nothing.
class NullRetrievalAdapter final : public RetrievalAdapter {
 public:
  AdapterResult<std::vector<qm_base::Json>> search(std::string_view query,
                                                   std::size_t limit) const override;
  bool health_check() const override { return false; }
  std::string_view name() const override { return "NullRetrievalAdapter"; }
};

// The kernel's own offline vault: fixed answers with "mode" "offline"; it
// ignores its arguments (except echoing parse_file's path and content type)
// and writes nothing.
class InprocVaultAdapter final : public VaultAdapter {
 public:
  AdapterResult<qm_base::Json> boot() const override;
  AdapterResult<qm_base::Json> status() const override;
  bool health_check() const override { return true; }
  AdapterResult<qm_base::Json> query(std::string_view node_type, std::uint64_t limit,
                                     const std::vector<std::string>& consent_refs) const override;
  AdapterResult<qm_base::Json> parse_file(std::string_view file_path, std::string_view content_type,
                                          const std::optional<qm_base::Json>& metadata,
                                          std::string_view consent_ref) const override;
  AdapterResult<qm_base::Json> ingest_transcript(const qm_base::Json& transcript,
                                                 std::string_view consent_ref) const override;
  std::string_view name() const override { return "InprocVaultAdapter"; }
};

// One adapter of each kind, owned. A default-made set is the offline set.
// REQUIRES (for every member function of a set in use): no slot is empty.
struct AdapterSet {
  std::unique_ptr<LLMAdapter> llm;
  std::unique_ptr<TransportAdapter> transport;
  std::unique_ptr<RetrievalAdapter> retrieval;
  std::unique_ptr<VaultAdapter> vault;

  AdapterSet();
  AdapterSet(std::unique_ptr<LLMAdapter> llm, std::unique_ptr<TransportAdapter> transport,
             std::unique_ptr<RetrievalAdapter> retrieval, std::unique_ptr<VaultAdapter> vault);

  // The null model, transport and retrieval adapters with InprocVaultAdapter.
  static AdapterSet offline_defaults();
};

}  // namespace qm_kernel

template <>
struct qm_base::RecordFields<qm_kernel::LLMResponse> {
  using R = qm_kernel::LLMResponse;
  static constexpr std::string_view name = "LLMResponse";
  static inline const auto fields =
      std::tuple{qm_base::required("text", &R::text), qm_base::optional("model", &R::model)};
};

template <>
struct qm_base::RecordFields<qm_kernel::TransportResponse> {
  using R = qm_kernel::TransportResponse;
  static constexpr std::string_view name = "TransportResponse";
  static inline const auto fields =
      std::tuple{qm_base::required("status", &R::status), qm_base::defaulted("body", &R::body)};
};
