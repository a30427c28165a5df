// The health wiki: one plain-language page per health domain, stored as a
// derived artifact. Writing a page inserts it before the domain's earlier
// pages are retired, so a failed write never leaves a domain without a page.
//
// Thread safety: no lock of its own; each store call takes the store's lock.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "qm_vault/clinical_records.h"
#include "qm_vault/insights.h"
#include "qm_vault/wiki_pages.h"
#include "qm_vault_core/errors.h"
#include "qm_vault_core/vault.h"

namespace qm_vault {

namespace adapter {
class VaultCoreAdapter;
}

namespace wiki {

// The active stored pages of the vault with their node ids, newest node
// first (at most 20000 read; a failed read gives none). Nodes that do not
// read as a page are skipped.
std::vector<std::pair<std::string, HealthWiki>> stored_wiki_nodes(
    const adapter::VaultCoreAdapter& adapter);

// Writes the page (true), or finds it stored under its key (false), then
// retires the domain's other active pages through supersede_linked, naming
// the stored page as their replacement. An insert error is returned and the
// earlier pages stay active.
qm_vault_core::VaultResult<bool> write_health_wiki(const adapter::VaultCoreAdapter& adapter,
                                                   const HealthWiki& page,
                                                   std::string_view subject_ref);

// The stored pages by generated time (newest first), then page id; at most
// `limit`.
std::vector<HealthWiki> query_health_wikis(const adapter::VaultCoreAdapter& adapter,
                                           std::size_t limit);

// Retires the pages whose domain is not a health domain of the vocabulary;
// the number retired.
std::uint32_t retire_wikis_outside_health_domains(const adapter::VaultCoreAdapter& adapter,
                                                  std::string_view subject_ref);

// The domain of every page, in page order (repeats kept).
std::vector<std::string> current_wiki_domains(std::span<const HealthWiki> pages);

// Builds the pages of the insights in effect, given the current time; the
// pass uses build_wikis_from_insights unless a test hands it another.
using WikiPageBuilder =
    std::function<std::vector<HealthWiki>(const std::vector<InsightNode>&, std::int64_t now_ms)>;

struct WikiPassReport {
  std::uint32_t written = 0;
  std::uint32_t built = 0;

  friend bool operator==(const WikiPassReport&, const WikiPassReport&) = default;
};

// Brings the wiki in line with the insights in effect on `day` (the 500 best
// with confidence at least 0.5): retires pages outside the vocabulary and
// pages of domains without a current insight, then writes each built page
// unless a stored page has the same domain, title, body and references.
// Never fails; a page that cannot be written is skipped.
WikiPassReport run_wiki_pass_as_of(const adapter::VaultCoreAdapter& adapter, InsightDay day,
                                   std::string_view subject_ref,
                                   const WikiPageBuilder& build = build_wikis_from_insights);
// The same for the current UTC day.
WikiPassReport run_wiki_pass(const adapter::VaultCoreAdapter& adapter, std::string_view subject_ref,
                             const WikiPageBuilder& build = build_wikis_from_insights);

}  // namespace wiki
}  // namespace qm_vault
