// The control-plane client of the FHIR sync: issuers, connections and the
// policy defaults. The system ships only the null client, which refuses every
// call except the policy defaults.
//
// Thread safety: a client is used by one run at a time.
#pragma once

#include <string>
#include <vector>

#include "qm_base/record.h"
#include "qm_ingestion/ingestion_error.h"
#include "qm_ingestion/sync.h"

namespace qm_ingestion {

struct IssuerInfo {
  std::string issuer_id;
  std::string fhir_base_url;
};

struct ConnectionInfo {
  std::string connection_id;
  std::string issuer_id;
  std::string patient_id;
};

struct CreateConnectionRequest {
  std::string issuer_id;
  std::string patient_id;
};

struct UpdateConnectionRequest {
  std::string connection_id;
  std::string status;
};

class ControlPlaneClient {
 public:
  virtual ~ControlPlaneClient() = default;
  virtual IngestionResult<IssuerInfo> get_issuer(const std::string& issuer_id) = 0;
  virtual IngestionResult<std::vector<IssuerInfo>> list_issuers() = 0;
  virtual IngestionResult<ConnectionInfo> create_connection(const CreateConnectionRequest&) = 0;
  virtual IngestionResult<ConnectionInfo> update_connection(const UpdateConnectionRequest&) = 0;
  virtual IngestionResult<PolicyDefaults> get_policy_defaults() = 0;
};

// Fails every call with ControlPlane "Control plane not configured", except
// `get_policy_defaults`, which gives `PolicyDefaults{}`.
class NullControlPlaneClient final : public ControlPlaneClient {
 public:
  IngestionResult<IssuerInfo> get_issuer(const std::string&) override { return refuse(); }
  IngestionResult<std::vector<IssuerInfo>> list_issuers() override { return refuse(); }
  IngestionResult<ConnectionInfo> create_connection(const CreateConnectionRequest&) override {
    return refuse();
  }
  IngestionResult<ConnectionInfo> update_connection(const UpdateConnectionRequest&) override {
    return refuse();
  }
  IngestionResult<PolicyDefaults> get_policy_defaults() override { return PolicyDefaults{}; }

 private:
  static tl::unexpected<IngestionError> refuse() {
    return qm_base::make_unexpected(IngestionError::control_plane("Control plane not configured"));
  }
};

}  // namespace qm_ingestion

template <>
struct qm_base::RecordFields<qm_ingestion::IssuerInfo> {
  using R = qm_ingestion::IssuerInfo;
  static constexpr std::string_view name = "IssuerInfo";
  static inline const auto fields =
      std::tuple{qm_base::required("issuer_id", &R::issuer_id),
                 qm_base::required("fhir_base_url", &R::fhir_base_url)};
};

template <>
struct qm_base::RecordFields<qm_ingestion::ConnectionInfo> {
  using R = qm_ingestion::ConnectionInfo;
  static constexpr std::string_view name = "ConnectionInfo";
  static inline const auto fields =
      std::tuple{qm_base::required("connection_id", &R::connection_id),
                 qm_base::required("issuer_id", &R::issuer_id),
                 qm_base::required("patient_id", &R::patient_id)};
};

template <>
struct qm_base::RecordFields<qm_ingestion::CreateConnectionRequest> {
  using R = qm_ingestion::CreateConnectionRequest;
  static constexpr std::string_view name = "CreateConnectionRequest";
  static inline const auto fields = std::tuple{qm_base::required("issuer_id", &R::issuer_id),
                                               qm_base::required("patient_id", &R::patient_id)};
};

template <>
struct qm_base::RecordFields<qm_ingestion::UpdateConnectionRequest> {
  using R = qm_ingestion::UpdateConnectionRequest;
  static constexpr std::string_view name = "UpdateConnectionRequest";
  static inline const auto fields =
      std::tuple{qm_base::required("connection_id", &R::connection_id),
                 qm_base::required("status", &R::status)};
};
