// Health wiki pages: storing, listing and retiring them.
#include "qm_vault/wiki.h"

#include <algorithm>

#include "qm_base/time.h"
#include "qm_domain/health_domain.h"
#include "qm_protocol/schema_payload_builders.h"
#include "qm_vault/adapter.h"
#include "qm_vault/facts.h"
#include "qm_vault/insight_pass.h"

namespace qm_vault::wiki {

using qm_base::Json;
using qm_vault_core::DecryptedNode;
using qm_vault_core::VaultErrorKind;
using qm_vault_core::VaultResult;

namespace {

constexpr std::uint64_t kWikiReadLimit = 20000;
constexpr std::string_view kRetireReason = "wiki page replaced";

}  // namespace

std::vector<std::pair<std::string, HealthWiki>> stored_wiki_nodes(
    const adapter::VaultCoreAdapter& adapter) {
  qm_vault_core::NodeQuery query;
  query.node_type = "DerivedArtifact";
  query.source_kind = "health-wiki";
  query.limit = kWikiReadLimit;
  std::vector<std::pair<std::string, HealthWiki>> out;
  auto nodes = adapter.vault()->query_nodes(query);
  if (!nodes) return out;
  for (const DecryptedNode& node : *nodes) {
    if (auto page = HealthWiki::from_decrypted(node)) out.emplace_back(node.node_id, *page);
  }
  return out;
}

VaultResult<bool> write_health_wiki(const adapter::VaultCoreAdapter& adapter,
                                    const HealthWiki& page, std::string_view subject_ref) {
  const auto earlier = stored_wiki_nodes(adapter);
  std::string generated_at;
  if (auto text = facts::rfc3339_of_ms(page.generated_at_ms)) {
    generated_at = std::move(*text);
  } else {
    generated_at = facts::rfc3339_of_ms(adapter.env().now().unix_millis().value_or(0))
                       .value_or("1970-01-01T00:00:00+00:00");
  }
  qm_protocol::DerivedArtifactPayloadInput input;
  input.derived_kind = qm_protocol::DerivedKind::summary;
  input.description = page.title;
  input.source_refs = page.evidence_refs;
  if (input.source_refs.empty()) input.source_refs.push_back("wiki:" + page.domain);
  input.generated_at = std::move(generated_at);
  input.producer = page.producer;
  input.confidence = page.confidence;
  input.extensions = Json{{"subject_ref", std::string(subject_ref)},
                          {"wiki", write_health_wiki_json(page)},
                          {"domain", page.domain}};

  const std::string key = "health_wiki:" + page.domain + ":" + std::to_string(page.generated_at_ms);
  qm_vault_core::InsertNodeRequest request;
  request.node_type = "DerivedArtifact";
  request.node_class = "Derived";
  request.ring = "R5";
  request.schema_version = "0.1";
  request.source_kind = "health-wiki";
  request.device_id = adapter.device_id();
  request.dedup_key = key;
  request.wrapped_vmk = placeholder_wrapped_vmk();
  request.payload = qm_protocol::build_derived_artifact_payload(std::move(input));
  auto inserted = adapter.vault()->insert_node(std::move(request));
  std::optional<std::string> current;
  bool written = false;
  if (inserted) {
    current = *inserted;
    written = true;
  } else if (inserted.error().kind == VaultErrorKind::DuplicateDedupKey) {
    QM_TRY_ASSIGN(std::optional<DecryptedNode> stored, adapter.vault()->get_node_by_dedup_key(key));
    if (stored) current = stored->node_id;
  } else {
    return tl::make_unexpected(std::move(inserted.error()));
  }
  // The page stands; only now are the domain's other pages retired.
  std::optional<std::string_view> replaced_by;
  if (current) replaced_by = *current;
  for (const auto& [id, stored] : earlier) {
    if (stored.domain != page.domain || id == current) continue;
    (void)adapter.supersede_linked(id, "superseded", kRetireReason, subject_ref, replaced_by);
  }
  return written;
}

std::vector<HealthWiki> query_health_wikis(const adapter::VaultCoreAdapter& adapter,
                                           std::size_t limit) {
  std::vector<HealthWiki> pages;
  for (auto& [id, page] : stored_wiki_nodes(adapter)) pages.push_back(std::move(page));
  std::stable_sort(pages.begin(), pages.end(), [](const HealthWiki& a, const HealthWiki& b) {
    if (a.generated_at_ms != b.generated_at_ms) return a.generated_at_ms > b.generated_at_ms;
    return a.id < b.id;
  });
  if (limit < pages.size()) pages.resize(limit);
  return pages;
}

std::uint32_t retire_wikis_outside_health_domains(const adapter::VaultCoreAdapter& adapter,
                                                  std::string_view subject_ref) {
  std::uint32_t retired = 0;
  for (const auto& [id, page] : stored_wiki_nodes(adapter)) {
    if (qm_domain::try_from_str<qm_domain::HealthDomain>(page.domain)) continue;
    auto done = adapter.supersede_linked(id, "superseded", "wiki domain is not a health domain",
                                         subject_ref, std::nullopt);
    if (done && *done) ++retired;
  }
  return retired;
}

std::vector<std::string> current_wiki_domains(std::span<const HealthWiki> pages) {
  std::vector<std::string> domains;
  domains.reserve(pages.size());
  for (const HealthWiki& page : pages) domains.push_back(page.domain);
  return domains;
}

WikiPassReport run_wiki_pass_as_of(const adapter::VaultCoreAdapter& adapter, InsightDay day,
                                   std::string_view subject_ref, const WikiPageBuilder& build) {
  constexpr std::size_t kWikiPassLimit = 500;
  WikiPassReport report;
  (void)retire_wikis_outside_health_domains(adapter, subject_ref);
  const std::vector<InsightNode> insights =
      insight_pass::query_insights_as_of(adapter, kWikiPassLimit, day, 0.5);
  const std::int64_t now = adapter.env().now().unix_millis().value_or(0);
  const std::vector<HealthWiki> pages = build ? build(insights, now) : std::vector<HealthWiki>{};
  report.built = static_cast<std::uint32_t>(pages.size());
  std::vector<std::string> domains = current_wiki_domains(pages);
  std::sort(domains.begin(), domains.end());
  domains.erase(std::unique(domains.begin(), domains.end()), domains.end());
  for (const auto& [id, stored] : stored_wiki_nodes(adapter)) {
    if (std::binary_search(domains.begin(), domains.end(), stored.domain)) continue;
    (void)adapter.supersede_linked(id, "superseded", "wiki domain has no current insight",
                                   subject_ref, std::nullopt);
  }
  const std::vector<HealthWiki> stored = query_health_wikis(adapter, kWikiPassLimit);
  for (const HealthWiki& page : pages) {
    const bool same = std::any_of(stored.begin(), stored.end(), [&](const HealthWiki& s) {
      return s.domain == page.domain && s.title == page.title && s.body == page.body &&
             s.evidence_refs == page.evidence_refs;
    });
    if (same) continue;
    auto written = write_health_wiki(adapter, page, subject_ref);
    if (written && *written) ++report.written;
  }
  return report;
}

WikiPassReport run_wiki_pass(const adapter::VaultCoreAdapter& adapter, std::string_view subject_ref,
                             const WikiPageBuilder& build) {
  const std::int64_t now = adapter.env().now().unix_millis().value_or(0);
  return run_wiki_pass_as_of(adapter, qm_base::days_from_unix_millis(now), subject_ref, build);
}

}  // namespace qm_vault::wiki
