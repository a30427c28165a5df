// The lab reader and its two listings, and the face-scan writer.
#include "qm_vault/labs.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "qm_base/unicode.h"
#include "qm_protocol/schema_payload_builders.h"
#include "qm_vault/adapter.h"
#include "qm_vault/facts.h"
#include "qm_vault/history_union.h"
#include "qm_vault/lab_source_documents.h"
#include "qm_vault/record_steps.h"

namespace qm_vault::labs {

using qm_base::Json;
using qm_vault_core::DecryptedNode;
using qm_vault_core::VaultError;
using qm_vault_core::VaultErrorKind;
using qm_vault_core::VaultResult;

namespace {

constexpr std::uint64_t kPage = 20000;
constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();

qm_vault_core::NodeQuery primora_signals() {
  qm_vault_core::NodeQuery query;
  query.node_type = "Signal";
  query.source_kind = "PRIMORA";
  return query;
}

// Every active Primora Signal of the vault, newest first, paged by creation
// time alone: the rows at a full page's oldest time are read once by an
// exact-time query, and the next page starts strictly below it.
VaultResult<void> read_vault_signals(qm_vault_core::VaultCore& vault,
                                     std::vector<DecryptedNode>& out) {
  std::optional<std::pair<std::int64_t, std::int64_t>> window;
  for (;;) {
    qm_vault_core::NodeQuery page_query = primora_signals();
    page_query.limit = kPage;
    page_query.created_between = window;
    QM_TRY_ASSIGN(std::vector<DecryptedNode> page, vault.query_nodes(page_query));
    if (page.size() < kPage) {
      for (DecryptedNode& node : page) out.push_back(std::move(node));
      return {};
    }
    const std::int64_t last = page.back().created_at;
    selection::nodes_created_after(out, std::move(page), last);
    qm_vault_core::NodeQuery exact = primora_signals();
    exact.limit = kPage + 1;
    exact.created_between = std::make_pair(last, last);
    QM_TRY_ASSIGN(std::vector<DecryptedNode> same, vault.query_nodes(exact));
    if (same.size() > kPage) {
      return tl::make_unexpected(
          VaultError::invalid_input("lab readers: more than " + std::to_string(kPage) +
                                    " PRIMORA Signal rows share created_at " +
                                    std::to_string(last) + "; the result cannot be paged by time"));
    }
    for (DecryptedNode& node : same) out.push_back(std::move(node));
    if (last == kMin) return {};
    window = std::make_pair(kMin, last - 1);
  }
}

}  // namespace

VaultResult<std::vector<LabRow>> lab_rows(const adapter::VaultCoreAdapter& adapter) {
  qm_vault_core::NodeQuery claims_query;
  claims_query.node_type = "Claim";
  claims_query.limit = kPage;
  QM_TRY_ASSIGN(std::vector<DecryptedNode> claims, adapter.query_nodes_union(claims_query));
  std::vector<DecryptedNode> signals;
  if (const auto history = adapter.history()) {
    QM_TRY_ASSIGN(signals, history->rows(primora_signals()));
  }
  QM_TRY(read_vault_signals(*adapter.vault(), signals));

  std::vector<LabRow> rows;
  for (DecryptedNode& node : claims) {
    if (auto result = lab_result_from_claim(node)) {
      rows.push_back(LabRow{std::move(node), std::move(*result)});
    }
  }
  for (DecryptedNode& node : signals) {
    if (auto result = lab_result_from_signal(node)) {
      rows.push_back(LabRow{std::move(node), std::move(*result)});
    }
  }
  return rows;
}

VaultResult<std::vector<LabDraw>> lab_results(const adapter::VaultCoreAdapter& adapter,
                                              const std::optional<std::string>& analyte_key,
                                              std::uint32_t limit) {
  std::optional<std::string> key;
  if (analyte_key) key = std::string(qm_base::trim_white_space(*analyte_key));
  QM_TRY_ASSIGN(std::vector<LabRow> rows, lab_rows(adapter));
  std::vector<LabDraw> draws;
  for (LabRow& row : rows) {
    if (key && row.result.analyte_key != *key) continue;
    draws.push_back(lab_draw_from_result(row.node, std::move(row.result)));
  }
  std::stable_sort(draws.begin(), draws.end(), [](const LabDraw& a, const LabDraw& b) {
    if (a.taken_at_ms != b.taken_at_ms) return a.taken_at_ms > b.taken_at_ms;
    if (a.analyte_key != b.analyte_key) return a.analyte_key < b.analyte_key;
    return a.node_id < b.node_id;
  });
  if (limit < draws.size()) draws.resize(limit);
  SourceDocumentMemo memo;
  for (LabDraw& draw : draws) {
    draw.document_ref =
        qm_vault::source_document_of(adapter, draw.node_id, draw.document_ref, memo);
  }
  return draws;
}

VaultResult<std::vector<LabResult>> latest_lab_results(const adapter::VaultCoreAdapter& adapter,
                                                       std::uint32_t limit) {
  QM_TRY_ASSIGN(std::vector<LabRow> rows, lab_rows(adapter));
  std::map<std::string, LabResult> latest;
  for (LabRow& row : rows) {
    auto it = latest.find(row.result.analyte_key);
    if (it == latest.end()) {
      latest.emplace(row.result.analyte_key, std::move(row.result));
    } else if (row.result.taken_at_ms > it->second.taken_at_ms) {
      it->second = std::move(row.result);
    }
  }
  std::vector<LabResult> out;
  out.reserve(latest.size());
  for (auto& [key, result] : latest) out.push_back(std::move(result));
  std::stable_sort(out.begin(), out.end(), [](const LabResult& a, const LabResult& b) {
    if (a.taken_at_ms != b.taken_at_ms) return a.taken_at_ms > b.taken_at_ms;
    return a.analyte_key < b.analyte_key;
  });
  if (limit < out.size()) out.resize(limit);
  return out;
}

VaultResult<std::uint32_t> write_scan_session(const adapter::VaultCoreAdapter& adapter,
                                              const BaselineScan& scan,
                                              std::string_view subject_ref,
                                              const std::optional<std::string>& consent_ref) {
  std::optional<std::string_view> consent;
  if (consent_ref) consent = *consent_ref;
  QM_TRY(adapter.require_capture_consent(consent, {NodeKindRing{"Signal", "R1"}}),
         [](const CaptureConsentError& e) { return e.to_vault_error(); });
  const std::optional<std::string> time = facts::rfc3339_of_ms(scan.completed_at_ms);
  if (!time) {
    return tl::make_unexpected(VaultError::invalid_input(
        "completed_at_ms is not epoch milliseconds within the years 1 to 9999"));
  }
  struct Metric {
    const char* label;
    const char* unit;
    qm_protocol::SignalKind kind;
    std::optional<double> value;
    const char* metric;
  };
  using K = qm_protocol::SignalKind;
  const Metric metrics[] = {
      {"heart_rate", "bpm", K::heart_rate, scan.heart_rate_bpm, nullptr},
      {"hrv_sdnn", "ms", K::heart_rate_variability, scan.hrv_sdnn_ms, nullptr},
      {"blood_pressure_systolic", "mmHg", K::blood_pressure, scan.systolic_bp_mmhg, nullptr},
      {"blood_pressure_diastolic", "mmHg", K::blood_pressure, scan.diastolic_bp_mmhg, nullptr},
      {"respiration_rate", "breaths/min", K::respiration_rate, scan.breathing_rate_bpm, nullptr},
      {"stress_index", "index", K::other, scan.stress_index, "stress_index"},
      {"parasympathetic_activity", "index", K::other, scan.parasympathetic_activity,
       "parasympathetic_activity"},
      {"cardiac_workload", "mmHg/s", K::other, scan.cardiac_workload_mmhg_per_sec,
       "cardiac_workload"},
  };
  for (const Metric& metric : metrics) {
    if (metric.value && !std::isfinite(*metric.value)) {
      return tl::make_unexpected(
          VaultError::invalid_input(std::string(metric.label) + " is not a finite number"));
    }
  }
  std::uint32_t inserted = 0;
  for (const Metric& metric : metrics) {
    if (!metric.value) continue;
    Json extensions = {{"scan_session_id", scan.scan_session_id}, {"source_kind", "dira_ai"}};
    if (metric.metric != nullptr) extensions["metric"] = metric.metric;
    if (scan.quality_json) extensions["quality"] = *scan.quality_json;

    qm_protocol::SignalPayloadInput input;
    input.event_time = *time;
    input.subject_ref = std::string(subject_ref);
    input.signal_kind = metric.kind;
    input.granularity = qm_protocol::SignalGranularity::instant;
    qm_protocol::SignalSource source;
    source.app = "Dira.AI";
    input.source = std::move(source);
    input.units = metric.unit;
    input.storage = qm_protocol::StoragePointer::inline_storage();
    qm_protocol::SignalValuePoint point;
    point.t = *time;
    point.v = *metric.value;
    point.unit = metric.unit;
    input.values.push_back(std::move(point));
    input.extensions = std::move(extensions);
    Json payload = qm_protocol::build_signal_payload(std::move(input));
    if (consent_ref) payload = stamp_consent_ref(std::move(payload), *consent_ref);

    qm_vault_core::InsertNodeRequest request;
    request.node_type = "Signal";
    request.node_class = "Signal";
    request.ring = "R1";
    request.schema_version = "0.1";
    request.source_kind = "dira_ai";
    request.device_id = adapter.device_id();
    request.dedup_key = "dira_scan:" + scan.scan_session_id + ":" + metric.label;
    request.wrapped_vmk = placeholder_wrapped_vmk();
    request.payload = std::move(payload);
    auto id = adapter.vault()->insert_node(std::move(request));
    if (id) {
      ++inserted;
    } else if (id.error().kind != VaultErrorKind::DuplicateDedupKey) {
      return tl::make_unexpected(std::move(id.error()));
    }
  }
  return inserted;
}

}  // namespace qm_vault::labs
