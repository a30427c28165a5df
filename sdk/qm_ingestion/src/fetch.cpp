// The offline fetch backends.
#include "qm_ingestion/fetch.h"

#include <algorithm>

namespace qm_ingestion {

IngestionResult<std::vector<FetchPage>> NullFhirFetch::fetch_resource_type(
    std::string_view, std::string_view, const std::optional<std::string>&) {
  return qm_base::make_unexpected(
      IngestionError::fhir_fetch("no FHIR fetch backend is configured"));
}

IngestionResult<std::vector<FetchPage>> InMemoryFhirFetch::fetch_resource_type(
    std::string_view resource_type, std::string_view, const std::optional<std::string>&) {
  if (auto failing = failing_.find(resource_type); failing != failing_.end()) {
    return qm_base::make_unexpected(IngestionError::fhir_fetch(failing->second));
  }
  std::vector<FetchPage> pages;
  const auto found = resources_.find(resource_type);
  if (found == resources_.end()) return pages;
  const std::vector<qm_base::Json>& all = found->second;
  for (std::size_t start = 0; start < all.size(); start += page_size_) {
    const std::size_t end = std::min(all.size(), start + page_size_);
    FetchPage page;
    page.resources.assign(all.begin() + static_cast<std::ptrdiff_t>(start),
                          all.begin() + static_cast<std::ptrdiff_t>(end));
    page.page_index = pages.size();
    page.total = all.size();
    pages.push_back(std::move(page));
  }
  return pages;
}

}  // namespace qm_ingestion
