// Fetch backends of the FHIR sync run: where the run gets each resource
// type's pages. The system ships no network backend: `NullFhirFetch` says
// that nothing is configured (so a run over it is never reported as a
// complete pull), and `InMemoryFhirFetch` serves resources held in memory.
//
// Thread safety: a backend is used by one run at a time.
#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "qm_base/json.h"
#include "qm_ingestion/ingestion_error.h"
#include "qm_ingestion/sync.h"

namespace qm_ingestion {

class FhirFetchBackend {
 public:
  virtual ~FhirFetchBackend() = default;
  // The pages of `resource_type` for `patient_id`, changed since `since`
  // when given, in order; or the error that stopped the fetch.
  virtual IngestionResult<std::vector<FetchPage>> fetch_resource_type(
      std::string_view resource_type, std::string_view patient_id,
      const std::optional<std::string>& since) = 0;
};

// No backend configured: every fetch fails with FhirFetch "no FHIR fetch
// backend is configured".
class NullFhirFetch final : public FhirFetchBackend {
 public:
  IngestionResult<std::vector<FetchPage>> fetch_resource_type(
      std::string_view resource_type, std::string_view patient_id,
      const std::optional<std::string>& since) override;
};

// Resources held in memory, by type, served in pages of `page_size` (at
// least 1). A type with no resources gives no pages; a type listed in
// `failing` fails with FhirFetch and that text. `patient_id` and `since` are
// not read.
class InMemoryFhirFetch final : public FhirFetchBackend {
 public:
  explicit InMemoryFhirFetch(std::size_t page_size = 100) : page_size_(page_size ? page_size : 1) {}

  void add(const std::string& resource_type, qm_base::Json resource) {
    resources_[resource_type].push_back(std::move(resource));
  }
  void fail(const std::string& resource_type, std::string message) {
    failing_[resource_type] = std::move(message);
  }

  IngestionResult<std::vector<FetchPage>> fetch_resource_type(
      std::string_view resource_type, std::string_view patient_id,
      const std::optional<std::string>& since) override;

 private:
  std::size_t page_size_;
  std::map<std::string, std::vector<qm_base::Json>, std::less<>> resources_;
  std::map<std::string, std::string, std::less<>> failing_;
};

}  // namespace qm_ingestion
