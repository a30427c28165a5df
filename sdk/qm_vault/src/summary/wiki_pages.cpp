// The health wiki overview pages: see wiki_pages.h.
#include "qm_vault/wiki_pages.h"

#include <fmt/format.h>

#include <algorithm>
#include <map>
#include <set>

#include "qm_base/unicode.h"
#include "qm_domain/health_domain.h"
#include "qm_domain/placement.h"
#include "qm_domain/vocabulary.h"

namespace qm_vault {
namespace {

int kind_rank(InsightKind kind) {
  switch (kind) {
    case InsightKind::trend:
      return 0;
    case InsightKind::circadian:
      return 1;
    case InsightKind::streak:
      return 2;
    case InsightKind::correlation:
      return 3;
    default:
      return 4;
  }
}

std::vector<std::string> insight_domains(const InsightNode& insight) {
  if (insight.kind == InsightKind::correlation && insight.signals.size() == 2) {
    const qm_domain::Placement placement = qm_domain::place_signal_kind(insight.signals[1]);
    if (placement.primary != qm_domain::HealthDomain::Unplaced) {
      return {std::string(qm_domain::id(placement.primary))};
    }
  }
  return insight.domains;
}

std::string domain_title(const std::string& domain) {
  std::string label;
  if (const auto known = qm_domain::try_from_str<qm_domain::HealthDomain>(domain)) {
    label = qm_domain::info(*known).label;
  } else {
    label = domain;
    std::replace(label.begin(), label.end(), '_', ' ');
  }
  if (const auto first = qm_base::decode_utf8(label, 0)) {
    label = qm_base::to_upper(std::string_view(label).substr(0, first->length)) +
            label.substr(first->length);
  }
  return label + " overview";
}

}  // namespace

std::string insight_sentence(const InsightNode& insight) {
  std::string sentence(qm_base::trim_white_space(insight.title));
  if (sentence.empty() ||
      (sentence.back() != '.' && sentence.back() != '!' && sentence.back() != '?')) {
    sentence += '.';
  }
  return sentence;
}

void first_of_each_sentence(std::vector<const InsightNode*>& insights) {
  std::set<std::string> seen;
  std::size_t kept = 0;
  for (const InsightNode* insight : insights) {
    if (seen.insert(insight_sentence(*insight)).second) insights[kept++] = insight;
  }
  insights.resize(kept);
}

std::vector<std::string> insight_reference_texts(std::span<const InsightNode* const> insights) {
  std::vector<std::string> ids;
  ids.reserve(insights.size());
  for (const InsightNode* insight : insights) ids.push_back(insight->id);
  return ids;
}

std::vector<HealthWiki> build_wiki_pages(std::span<const InsightNode> insights,
                                         std::int64_t as_of) {
  std::set<std::string> seen_keys;
  std::map<std::string, std::vector<const InsightNode*>> groups;
  for (const InsightNode& insight : insights) {
    if (insight.kind == InsightKind::anomaly || insight.kind == InsightKind::coverage) continue;
    if (!seen_keys.insert(insight.dedup_key).second) continue;
    for (const std::string& domain : insight_domains(insight)) groups[domain].push_back(&insight);
  }
  std::vector<HealthWiki> pages;
  for (auto& [domain, group] : groups) {
    std::stable_sort(group.begin(), group.end(), [](const InsightNode* a, const InsightNode* b) {
      const int ra = kind_rank(a->kind), rb = kind_rank(b->kind);
      return ra != rb ? ra < rb : a->id < b->id;
    });
    first_of_each_sentence(group);
    HealthWiki page;
    double confidence_sum = 0;
    for (const InsightNode* insight : group) {
      if (!page.body.empty()) page.body += '\n';
      page.body += insight_sentence(*insight);
      confidence_sum += insight->confidence;
    }
    page.evidence_refs = insight_reference_texts(group);
    page.id = fmt::format("wiki:{}:{}", domain, as_of);
    page.domain = domain;
    page.title = domain_title(domain);
    page.producer = "on-device-synthesis";
    page.confidence = confidence_sum / static_cast<double>(page.evidence_refs.size());
    page.generated_at_ms = as_of;
    pages.push_back(std::move(page));
  }
  return pages;
}

}  // namespace qm_vault
