// Insight records: ids, domains, defaults and the stored node form.
#include "qm_vault/insights.h"

#include <algorithm>
#include <cmath>
#include <span>

#include "qm_base/digest.h"
#include "qm_base/encoding.h"
#include "qm_domain/health_domain.h"
#include "qm_domain/signal_kinds.h"

namespace qm_vault {

std::string_view insight_kind_name(InsightKind kind) { return qm_base::enum_text(kind); }

std::vector<std::string> insight_domains(const std::vector<std::string>& signals) {
  std::vector<std::string> out;
  for (const std::string& signal : signals) {
    const auto info = qm_domain::signal_kind_info(signal);
    if (!info || info->primary == qm_domain::HealthDomain::Unplaced) continue;
    std::string name(qm_domain::id(info->primary));
    if (std::find(out.begin(), out.end(), name) == out.end()) out.push_back(std::move(name));
  }
  return out;
}

std::string derive_insight_id(std::string_view dedup_key, std::string_view hash_input) {
  const qm_base::Sha256Digest digest = qm_base::sha256(hash_input);
  std::string id(dedup_key);
  id += '#';
  id += qm_base::hex_encode(std::span<const std::uint8_t>(digest.data(), 6));
  return id;
}

double round1(double x) { return std::round(x * 10.0) / 10.0; }
double round3(double x) { return std::round(x * 1000.0) / 1000.0; }

std::int64_t start_of_day_ms(InsightDay day) { return day * kMsPerDay; }
std::int64_t end_of_day_ms(InsightDay day) { return (day + 1) * kMsPerDay - 1; }

InsightNode build_insight_node(InsightParts parts) {
  InsightNode node;
  node.id = std::move(parts.id);
  node.kind = parts.kind;
  node.signals = {parts.signal};
  node.domains = insight_domains(node.signals);
  node.title = std::move(parts.title);
  node.detail = std::move(parts.detail);
  node.metric = std::move(parts.metric);
  node.confidence = round3(parts.confidence);
  node.window = InsightWindow{parts.window_start_ms, parts.window_end_ms};
  node.evidence_refs = std::move(parts.evidence_refs);
  node.producer = std::string(kDeterministicProducer);
  node.generated_at_ms = parts.generated_at_ms;
  node.expires_at_ms = parts.generated_at_ms + kInsightLifetimeMs;
  node.dedup_key = std::move(parts.dedup_key);
  node.priority = parts.priority;
  node.band = parts.band;
  node.first_seen_ms = parts.generated_at_ms;
  node.changed_at_ms = parts.generated_at_ms;
  return node;
}

qm_base::Json insight_vault_payload(const InsightNode& node) {
  qm_base::Json payload = qm_base::Json::object();
  payload["signal_kind"] = "insight";
  payload["insight"] = qm_base::to_json_value(node);
  return payload;
}

std::optional<std::pair<std::string, InsightNode>> insight_from_vault_node(
    const qm_vault_core::DecryptedNode& node) {
  const qm_base::Json& payload = node.payload;
  if (!payload.is_object()) return std::nullopt;
  const auto kind = payload.find("signal_kind");
  if (kind == payload.end() || !kind->is_string() ||
      kind->get_ref<const std::string&>() != "insight") {
    return std::nullopt;
  }
  const auto insight = payload.find("insight");
  if (insight == payload.end()) return std::nullopt;
  auto read = qm_base::read_json_value<InsightNode>(*insight);
  if (!read) return std::nullopt;
  return std::pair{node.node_id, std::move(*read)};
}

bool is_deterministic_insight(const InsightNode& node) {
  return node.producer == kDeterministicProducer;
}

}  // namespace qm_vault
