// Bundle paging: the next page's address, the types a page holds, and the
// guard that decides whether a next page may be fetched.
#include "qm_fhir/resources/bundle.h"

#include <utility>

#include "qm_base/result.h"

namespace qm_fhir::resources {

std::optional<std::string_view> FhirBundle::next_page_url() const {
  if (!link) return std::nullopt;
  for (const BundleLink& l : *link) {
    if (!l.relation || *l.relation != "next") continue;
    if (!l.url) return std::nullopt;
    return std::string_view(*l.url);
  }
  return std::nullopt;
}

std::vector<std::string> FhirBundle::entry_resource_types() const {
  std::vector<std::string> types;
  if (!entry) return types;
  for (const BundleEntry& e : *entry) {
    if (!e.resource) continue;
    if (const auto type = qm_base::get_str(*e.resource, "resourceType")) {
      types.emplace_back(*type);
    }
  }
  return types;
}

FhirResult<BundlePager> BundlePager::start(const smart::IssuerAllowlist& allowlist,
                                           std::string_view base_url, std::size_t max_pages) {
  if (max_pages == 0) throw qm_base::ProgrammingError("BundlePager: max_pages must be at least 1");
  std::optional<smart::UrlOrigin> origin = smart::url_origin(base_url);
  if (!origin || !allowlist.is_allowed(base_url)) {
    return qm_base::make_unexpected(FhirError::issuer_not_allowed(std::string(base_url)));
  }
  return BundlePager(std::move(*origin), max_pages);
}

FhirResult<std::optional<std::string>> BundlePager::next(const FhirBundle& page) {
  const std::optional<std::string_view> url = page.next_page_url();
  if (!url) return std::optional<std::string>();
  const std::optional<smart::UrlOrigin> origin = smart::url_origin(*url);
  if (!origin || *origin != origin_) {
    return qm_base::make_unexpected(
        FhirError::invalid_resource("next page link leaves the server"));
  }
  if (pages_ >= max_pages_) {
    return qm_base::make_unexpected(FhirError::invalid_resource("page limit reached"));
  }
  ++pages_;
  return std::optional<std::string>(std::string(*url));
}

}  // namespace qm_fhir::resources
