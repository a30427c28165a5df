// The FHIR R4 Bundle as a server returns a page of search results: its paging
// links and its entries, each entry's resource kept as a JSON tree so that a
// page of any resource types reads. Beside the record, the two reads a fetch
// loop needs (the next page's address and the types a page holds) and
// `BundlePager`, which decides whether a next-page address may be followed.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "qm_base/json.h"
#include "qm_base/record.h"
#include "qm_fhir/error.h"
#include "qm_fhir/resources/common.h"
#include "qm_fhir/smart/issuer_allowlist.h"

namespace qm_fhir::resources {

struct BundleLink {
  // The link relation ("next", "self", ...), exactly as received.
  std::optional<std::string> relation;
  std::optional<std::string> url;
};

struct BundleEntrySearch {
  std::optional<std::string> mode;
  std::optional<double> score;
};

struct BundleEntry {
  std::optional<std::string> full_url;
  std::optional<qm_base::Json> resource;
  std::optional<BundleEntrySearch> search;
};

struct FhirBundle {
  std::optional<std::string> resource_type;
  std::optional<std::string> id;
  std::optional<FhirMeta> meta;
  std::optional<std::string> type;
  std::optional<std::string> timestamp;
  std::optional<std::uint64_t> total;
  std::optional<std::vector<BundleLink>> link;
  std::optional<std::vector<BundleEntry>> entry;

  // The url of the first link whose relation is exactly "next" (byte
  // equality), or none: when there is no such link, or when that first
  // "next" link has no url (a later one is never consulted). The view points
  // into this bundle.
  std::optional<std::string_view> next_page_url() const;

  // The "resourceType" text of each entry whose resource is an object with a
  // string "resourceType", in entry order, duplicates kept, copied unchanged.
  // Other entries are passed over.
  std::vector<std::string> entry_resource_types() const;
};

// How many pages one fetch follows at most, the first page included.
inline constexpr std::size_t kDefaultMaxPages = 1000;

// Guards a fetch loop against next-page addresses that lead elsewhere. A
// server chooses its own "next" links; following one blindly would send the
// access token to whatever host a hostile or broken server names, and a
// server that keeps answering with more pages would never let the loop end.
// A pager admits a next page only when its address has the same origin
// (scheme, host, port) as the server's base address, which itself must be
// admitted by the issuer allowlist, and only up to a number of pages.
class BundlePager {
 public:
  // A pager for the server at `base_url`, which the first page came from.
  // Fails with IssuerNotAllowed (carrying `base_url`) when the address does
  // not parse as an http(s) origin or the allowlist refuses it.
  // REQUIRES: max_pages >= 1.
  static FhirResult<BundlePager> start(const smart::IssuerAllowlist& allowlist,
                                       std::string_view base_url,
                                       std::size_t max_pages = kDefaultMaxPages);

  // The address of the page after `page`, or none when `page` is the last.
  // Fails with InvalidResource when the address leaves the server's origin
  // ("next page link leaves the server") or when following it would exceed
  // the page limit ("page limit reached"); the caller ends the fetch there
  // and reports it as incomplete. Each admitted address counts one page.
  FhirResult<std::optional<std::string>> next(const FhirBundle& page);

  std::size_t pages() const noexcept { return pages_; }

 private:
  BundlePager(smart::UrlOrigin origin, std::size_t max_pages)
      : origin_(std::move(origin)), max_pages_(max_pages) {}

  smart::UrlOrigin origin_;
  std::size_t max_pages_;
  std::size_t pages_ = 1;
};

}  // namespace qm_fhir::resources

template <>
struct qm_base::RecordFields<qm_fhir::resources::BundleLink> {
  using T = qm_fhir::resources::BundleLink;
  static constexpr std::string_view name = "BundleLink";
  static inline const auto fields = std::tuple{
      qm_base::optional("relation", &T::relation),
      qm_base::optional("url", &T::url),
  };
};

template <>
struct qm_base::RecordFields<qm_fhir::resources::BundleEntrySearch> {
  using T = qm_fhir::resources::BundleEntrySearch;
  static constexpr std::string_view name = "BundleEntrySearch";
  static inline const auto fields = std::tuple{
      qm_base::optional("mode", &T::mode),
      qm_base::optional("score", &T::score),
  };
};

template <>
struct qm_base::RecordFields<qm_fhir::resources::BundleEntry> {
  using T = qm_fhir::resources::BundleEntry;
  static constexpr std::string_view name = "BundleEntry";
  static inline const auto fields = std::tuple{
      qm_base::optional("fullUrl", &T::full_url),
      qm_base::optional("resource", &T::resource),
      qm_base::optional("search", &T::search),
  };
};

template <>
struct qm_base::RecordFields<qm_fhir::resources::FhirBundle> {
  using T = qm_fhir::resources::FhirBundle;
  static constexpr std::string_view name = "FhirBundle";
  static inline const auto fields = std::tuple{
      qm_base::optional("resourceType", &T::resource_type),
      qm_base::optional("id", &T::id),
      qm_base::optional("meta", &T::meta),
      qm_base::optional("type", &T::type),
      qm_base::optional("timestamp", &T::timestamp),
      qm_base::optional("total", &T::total),
      qm_base::optional("link", &T::link),
      qm_base::optional("entry", &T::entry),
  };
};
