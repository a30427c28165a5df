// The daily roll-up of one signal kind: samples gathered from the day's
// nodes, their statistics, and the summary's Signal node.
#include "qm_ingestion/daily_summary.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "qm_domain/signal_kinds.h"

namespace qm_ingestion {
namespace {

using qm_base::Json;

struct Sample {
  std::int64_t ms;
  double value;
};

constexpr std::string_view kSystolic = "blood_pressure_systolic";
constexpr std::string_view kDiastolic = "blood_pressure_diastolic";

bool is_generic_blood_pressure(std::string_view domain) {
  return domain == "bp" || domain == "blood_pressure";
}

// The blood-pressure component a node is marked with, if any.
std::optional<std::string_view> pressure_component(const CanonicalNode& node) {
  auto component_of = [](std::string_view text) -> std::optional<std::string_view> {
    if (text == kSystolic) return kSystolic;
    if (text == kDiastolic) return kDiastolic;
    return std::nullopt;
  };
  if (node.subtype) {
    if (auto c = component_of(*node.subtype)) return c;
  }
  if (const Json* kind = qm_base::json_pointer(node.payload, "/extensions/hk_signal_kind")) {
    if (auto text = qm_base::as_str(*kind)) return component_of(*text);
  }
  return std::nullopt;
}

// Whether the node's samples belong to `domain`: a marked systolic or
// diastolic node only to the domain of its own name.
bool belongs_to(const CanonicalNode& node, std::string_view domain) {
  const auto component = pressure_component(node);
  if (!component) return true;
  if (domain == kSystolic || domain == kDiastolic) return *component == domain;
  return !is_generic_blood_pressure(domain);
}

// Linear interpolation between closest ranks over ascending values.
double quartile(const std::vector<double>& sorted, double q) {
  if (sorted.size() == 1) return sorted[0];
  const double r = static_cast<double>(sorted.size() - 1) * q;
  const auto lo = static_cast<std::size_t>(std::floor(r));
  const auto hi = static_cast<std::size_t>(std::ceil(r));
  if (lo == hi) return sorted[lo];
  const double f = r - static_cast<double>(lo);
  const double step = sorted[hi] - sorted[lo];
  // Far-apart extremes overflow the difference; the weighted form does not.
  if (!std::isfinite(step)) return (1.0 - f) * sorted[lo] + f * sorted[hi];
  return sorted[lo] + f * step;
}

bool ascii_iequal(std::string_view a, std::string_view b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    auto lower = [](char c) {
      return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    };
    return lower(x) == lower(y);
  });
}

std::string_view trim_blank(std::string_view text) {
  auto blank = [](char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
  };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  return text;
}

// The unit every valid sample carries, or none.
std::optional<std::string> shared_unit(const std::vector<const Json*>& samples) {
  std::optional<std::string> unit;
  for (const Json* sample : samples) {
    const auto text = qm_base::get_str(*sample, "unit");
    if (!text) return std::nullopt;
    const std::string_view trimmed = trim_blank(*text);
    if (trimmed.empty()) return std::nullopt;
    if (!unit) {
      unit = std::string(trimmed);
    } else if (!ascii_iequal(*unit, trimmed)) {
      return std::nullopt;
    }
  }
  return unit;
}

}  // namespace

namespace daily_summary_detail {

qm_base::Result<qm_base::CivilDate, qm_base::JsonError> read_date(const qm_base::JsonNode& node) {
  const auto text = qm_base::as_str(node.value());
  if (!text) return qm_base::make_unexpected(qm_base::json_invalid_type(node.value(), "a date"));
  const auto date = qm_base::parse_ymd(*text);
  if (!date)
    return qm_base::make_unexpected(qm_base::json_invalid_value(node.value(), "a date YYYY-MM-DD"));
  return *date;
}

void write_date(qm_base::JsonWriter& writer, const qm_base::CivilDate& date) {
  writer.string(qm_base::format_ymd(date));
}

}  // namespace daily_summary_detail

std::optional<std::pair<std::int64_t, double>> sample_of(const Json& sample) {
  const auto t = qm_base::get_str(sample, "t");
  if (!t) return std::nullopt;
  const auto parsed = qm_base::parse_rfc3339(*t);
  if (!parsed) return std::nullopt;
  const auto ms = parsed->unix_millis();
  const Json* v = qm_base::get_member(sample, "v");
  if (!ms || v == nullptr || !v->is_number()) return std::nullopt;
  const double value = v->get<double>();
  if (!std::isfinite(value)) return std::nullopt;
  return std::pair{*ms, value};
}

std::optional<DailySummary> compute_daily_summary(std::string_view domain,
                                                  const qm_base::CivilDate& date,
                                                  std::span<const CanonicalNode> nodes) {
  std::vector<Sample> samples;
  std::vector<const Json*> sample_values;
  std::uint32_t contributing = 0;
  for (const CanonicalNode& node : nodes) {
    if (!belongs_to(node, domain)) continue;
    const Json* values = qm_base::json_pointer(node.payload, "/payload/values");
    const Json::array_t* array = values == nullptr ? nullptr : qm_base::as_array(*values);
    if (array == nullptr) continue;
    bool contributed = false;
    for (const Json& element : *array) {
      const auto sample = sample_of(element);
      if (!sample) continue;
      samples.push_back(Sample{sample->first, sample->second});
      sample_values.push_back(&element);
      contributed = true;
    }
    if (contributed) ++contributing;
  }
  if (samples.empty()) return std::nullopt;

  std::stable_sort(samples.begin(), samples.end(),
                   [](const Sample& a, const Sample& b) { return a.ms < b.ms; });
  const auto n = static_cast<double>(samples.size());
  double sum = 0.0;
  double min = samples.front().value;
  double max = min;
  std::vector<double> sorted;
  sorted.reserve(samples.size());
  for (const Sample& s : samples) {
    sum += s.value;
    min = std::min(min, s.value);
    max = std::max(max, s.value);
    sorted.push_back(s.value);
  }
  double avg = sum / n;
  if (!std::isfinite(avg)) {
    // The sum of finite values overflowed; a running mean stays in range.
    avg = 0.0;
    double k = 0.0;
    for (const Sample& s : samples) avg += (s.value - avg) / ++k;
  }
  std::sort(sorted.begin(), sorted.end());

  DailySummary summary;
  summary.domain = std::string(domain);
  summary.date = date;
  summary.count = contributing;
  summary.source_node_count = contributing;
  summary.avg = avg;
  summary.min = min;
  summary.max = max;
  summary.p25 = quartile(sorted, 0.25);
  summary.p50 = quartile(sorted, 0.5);
  summary.p75 = quartile(sorted, 0.75);
  summary.first = samples.front().value;
  summary.last = samples.back().value;
  summary.source_first_seen_ms = samples.front().ms;
  summary.source_last_seen_ms = samples.back().ms;
  const auto info = qm_domain::signal_kind_info(domain);
  // A sum too large to hold is no total.
  if (info && info->aggregation == qm_domain::Aggregation::Sum && std::isfinite(sum))
    summary.total = sum;
  if (!is_generic_blood_pressure(domain)) summary.unit = shared_unit(sample_values);
  return summary;
}

Json to_json(const DailySummary& summary) { return qm_base::to_json_value(summary); }

CanonicalNode DailySummary::into_canonical_node(std::string_view subject_ref,
                                                std::string_view issuer_id) && {
  const std::string day = qm_base::format_ymd(date);
  const std::string event_time = day + "T00:00:00Z";
  CanonicalNode node;
  node.id = std::string(issuer_id) + ":DailySummary:" + domain + ":" + day;
  node.node_type = "Signal";
  node.node_class = "Signal";
  node.subject_ref = std::string(subject_ref);
  node.source_resource_type = "DailySummary";
  node.source_resource_id = domain + ":" + day;
  node.issuer_id = std::string(issuer_id);
  node.ring = "R1";
  node.subtype = "daily_summary";
  node.time = CanonicalTime{event_time, day};
  node.payload = Json{{"signal_kind", "daily_summary"},
                      {"time", Json{{"event_time", event_time}}},
                      {"summary", to_json(*this)}};
  node.provenance_level = ProvenanceLevel::Verified;
  return node;
}

}  // namespace qm_ingestion
