// The signal-kind table: read from a health-domain vocabulary document, and
// its lookups. See signal_kind_table.h.
#include "signal_kind_table.h"

#include <qm_base/result.h>

#include <algorithm>

#include "json_util.h"

namespace qm_domain::detail {
namespace {

using qm_base::Json;

std::optional<Measure> read_measure(const Json& entry) {
  const auto text = qm_base::get_str(entry, "measure");
  if (text == "count") return Measure::Count;
  if (text == "amount") return Measure::Amount;
  if (text == "duration") return Measure::Duration;
  if (text == "level") return Measure::Level;
  return std::nullopt;
}

std::optional<Aggregation> read_aggregation(const Json& entry) {
  const auto text = qm_base::get_str(entry, "aggregation");
  if (text == "sum") return Aggregation::Sum;
  if (text == "mean") return Aggregation::Mean;
  return std::nullopt;
}

Observes read_observes(const Json& entry) {
  const auto text = qm_base::get_str(entry, "observes");
  if (text == "behavior") return Observes::Behavior;
  if (text == "surroundings") return Observes::Surroundings;
  return Observes::Body;
}

// The string members of an object, key to value; other values are skipped.
TextMap<std::string> string_map(const Json& document, std::string_view key) {
  TextMap<std::string> out;
  const Json* object = qm_base::get_member(document, key);
  if (object == nullptr || !object->is_object()) return out;
  for (const auto& [name, value] : object->items()) {
    if (value.is_string()) out.insert_or_assign(name, value.get<std::string>());
  }
  return out;
}

}  // namespace

SignalKindTable build_signal_kind_table(std::string_view vocabulary_json) {
  const Json document =
      json_util::parse_document(vocabulary_json, "HealthDomain vocabulary parses").value;
  const Json* kinds = qm_base::get_member(document, "signal_kinds");
  if (kinds == nullptr || !kinds->is_object()) throw qm_base::ProgrammingError("signal_kinds");

  SignalKindTable table;
  for (const auto& [name, entry] : kinds->items()) {
    const auto label = qm_base::get_str(entry, "label");
    const auto construct = qm_base::get_str(entry, "construct");
    const auto primary_id = qm_base::get_str(entry, "primary");
    const auto primary = primary_id ? try_from_str<HealthDomain>(*primary_id) : std::nullopt;
    // Rule entries and entries that name no domain carry no signal of their
    // own and stay out of the table.
    if (!label || !construct || !primary) continue;
    SignalKindInfo info;
    info.kind = name;
    info.label = std::string(*label);
    info.construct = std::string(*construct);
    info.primary = *primary;
    info.attributive_label =
        std::string(qm_base::get_str(entry, "attributive_label").value_or(*label));
    if (const Json* linked = qm_base::get_member(entry, "linked_constructs");
        linked != nullptr && linked->is_array()) {
      for (const Json& element : *linked) {
        if (element.is_string()) info.linked_constructs.push_back(element.get<std::string>());
      }
    }
    info.measure = read_measure(entry);
    info.aggregation = read_aggregation(entry);
    info.observes = read_observes(entry);
    const Json* noticeable = qm_base::get_member(entry, "noticeable_day_to_day");
    info.noticeable_day_to_day =
        noticeable != nullptr && noticeable->is_boolean() && noticeable->get<bool>();
    table.kinds.insert_or_assign(name, std::move(info));
  }
  table.aliases = string_map(document, "signal_kind_aliases");
  table.alias_labels = string_map(document, "signal_kind_alias_labels");
  return table;
}

std::optional<SignalKindInfo> signal_kind_info_in(const SignalKindTable& t, std::string_view name) {
  std::string_view canonical = name;
  if (const auto alias = t.aliases.find(name); alias != t.aliases.end()) {
    canonical = alias->second;
  }
  const auto entry = t.kinds.find(canonical);
  if (entry == t.kinds.end()) return std::nullopt;
  SignalKindInfo info = entry->second;
  if (const auto label = t.alias_labels.find(name); label != t.alias_labels.end()) {
    info.label = label->second;
    info.attributive_label = label->second;
  }
  return info;
}

std::vector<std::string_view> signal_kind_names_in(const SignalKindTable& t) {
  std::vector<std::string_view> names;
  names.reserve(t.kinds.size() + t.aliases.size());
  for (const auto& [kind, info] : t.kinds) names.emplace_back(kind);
  for (const auto& [alias, kind] : t.aliases) {
    if (t.kinds.contains(kind)) names.emplace_back(alias);
  }
  std::sort(names.begin(), names.end());
  names.erase(std::unique(names.begin(), names.end()), names.end());
  return names;
}

}  // namespace qm_domain::detail
