// Derived edges (version 1): the about, indexes and precedes edges that follow
// from a set of node records, and the series keys, term normalization and date
// ordering behind the precedes edges.
//
// Observation is one pass that keeps only ids, hub numbers and series members.
// finish() sorts the ids once and resolves each hub by binary search, then
// orders each series by date, so a bundle of n records costs O(n log n).
#include "qm_domain/derived_edges.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <limits>
#include <span>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "qm_base/digest.h"
#include "qm_base/json.h"
#include "qm_base/result.h"
#include "qm_base/unicode.h"

namespace qm_domain {

std::string_view as_str(DerivedEdgeKind kind) {
  switch (kind) {
    case DerivedEdgeKind::About:
      return "about";
    case DerivedEdgeKind::Indexes:
      return "indexes";
    case DerivedEdgeKind::Precedes:
      return "precedes";
  }
  return "about";
}

std::size_t DerivedEdgesV1::count(DerivedEdgeKind kind) const {
  return static_cast<std::size_t>(std::count_if(
      edges.begin(), edges.end(), [kind](const EdgeRef& edge) { return edge.kind == kind; }));
}

namespace {

using Json = qm_base::Json;

bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }
bool is_ascii_alnum(char c) {
  return is_ascii_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// The hub id of a hub key: SHA-256 of its UTF-8 bytes as 64 lower-case hex digits.
std::string hub_id(std::string_view key) { return qm_base::sha256_hex(key); }

std::uint32_t checked_index(std::size_t size) {
  if (size > std::numeric_limits<std::uint32_t>::max()) {
    throw qm_base::ProgrammingError("derived edges: more records than node indexes");
  }
  return static_cast<std::uint32_t>(size);
}

// Whether a trimmed code has the shape of an ICD-10 code: a letter, two digits,
// then letters, digits and dots.
bool looks_like_icd10(std::string_view upper) {
  if (upper.size() < 3) return false;
  if (!(upper[0] >= 'A' && upper[0] <= 'Z') || !is_ascii_digit(upper[1]) ||
      !is_ascii_digit(upper[2]))
    return false;
  return std::all_of(upper.begin(), upper.end(),
                     [](char c) { return is_ascii_alnum(c) || c == '.'; });
}

// The label a coding's system names, or, for an unnamed system, the label its
// code's shape suggests; empty when the coding names nothing usable.
std::string_view coding_label(std::string_view system, std::string_view code) {
  const std::string lowered = qm_base::ascii_lower(system);
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 6> kSystemLabels = {{
      {"icd-10", "icd10"},
      {"icd10", "icd10"},
      {"loinc", "loinc"},
      {"snomed", "snomed"},
      {"rxnorm", "rxnorm"},
      {"ndc", "ndc"},
  }};
  for (const auto& [needle, label] : kSystemLabels) {
    if (lowered.find(needle) != std::string::npos) return label;
  }
  const std::string_view trimmed = qm_base::trim_white_space(code);
  if (trimmed.empty() || trimmed.size() > 24) return {};
  for (const char32_t cp : qm_base::code_points(trimmed)) {
    if (qm_base::is_white_space(cp)) return {};
  }
  const std::string upper = qm_base::ascii_upper(trimmed);
  if (looks_like_icd10(upper)) return "icd10";
  const bool digits_only = std::all_of(upper.begin(), upper.end(), is_ascii_digit);
  if (!digits_only && upper.find('-') != std::string::npos &&
      std::all_of(upper.begin(), upper.end(),
                  [](char c) { return is_ascii_digit(c) || c == '-'; })) {
    return "loinc";
  }
  if (digits_only) return upper.size() >= 8 ? "snomed" : "rxnorm";
  return {};
}

bool in_list(std::string_view word, std::span<const std::string_view> list) {
  return std::find(list.begin(), list.end(), word) != list.end();
}

constexpr std::array<std::string_view, 4> kHourWords = {"hr", "hrs", "hour", "hours"};

constexpr std::array<std::string_view, 52> kDoseFormWords = {
    "tablet",     "tablets",   "tab",      "tabs",      "capsule",    "capsules",   "cap",
    "caps",       "oral",      "po",       "injection", "injectable", "solution",   "suspension",
    "topical",    "cream",     "ointment", "patch",     "inhaler",    "inhalation", "spray",
    "drops",      "extended",  "release",  "er",        "xr",         "sr",         "delayed",
    "actuat",     "actuation", "metered",  "dose",      "mucosal",    "buccal",     "sublingual",
    "ophthalmic", "otic",      "nasal",    "rectal",    "vaginal",    "gel",        "film",
    "lozenge",    "chewable",  "coated",   "prefilled", "syringe",    "pen",        "auto",
    "injector",   "abuse",     "deterrent"};

constexpr std::array<std::string_view, 11> kStatusWords = {
    "held",      "active",    "stopped",    "inactive",    "canceled",    "cancelled",
    "completed", "suspended", "historical", "discontinue", "discontinued"};

constexpr std::array<std::string_view, 6> kMassUnitWords = {"g",   "mg",   "mcg",
                                                            "meq", "unit", "units"};

constexpr std::array<std::pair<std::string_view, std::string_view>, 36> kBrandToGeneric = {{
    {"lipitor", "atorvastatin"},  {"prinivil", "lisinopril"},     {"zestril", "lisinopril"},
    {"glucophage", "metformin"},  {"norvasc", "amlodipine"},      {"prilosec", "omeprazole"},
    {"coumadin", "warfarin"},     {"synthroid", "levothyroxine"}, {"zocor", "simvastatin"},
    {"crestor", "rosuvastatin"},  {"lasix", "furosemide"},        {"toprol", "metoprolol"},
    {"lopressor", "metoprolol"},  {"cozaar", "losartan"},         {"diovan", "valsartan"},
    {"plavix", "clopidogrel"},    {"lantus", "insulin"},          {"ventolin", "albuterol"},
    {"proventil", "albuterol"},   {"neurontin", "gabapentin"},    {"vazalore", "aspirin"},
    {"astagraf", "tacrolimus"},   {"envarsus", "tacrolimus"},     {"prograf", "tacrolimus"},
    {"tylenol", "acetaminophen"}, {"motrin", "ibuprofen"},        {"advil", "ibuprofen"},
    {"amaryl", "glimepiride"},    {"januvia", "sitagliptin"},     {"glucotrol", "glipizide"},
    {"eliquis", "apixaban"},      {"xarelto", "rivaroxaban"},     {"protonix", "pantoprazole"},
    {"nexium", "esomeprazole"},   {"micardis", "telmisartan"},    {"benicar", "olmesartan"},
}};

bool is_product_number(std::string_view word) {
  if (word.size() <= 3 || !(word.starts_with("nda") || word.starts_with("ndc"))) return false;
  return std::all_of(word.begin() + 3, word.end(), is_ascii_digit);
}

// Reads "+n", "-n" or "n" as a signed 64-bit number without exceptions;
// anything else, and a number that does not fit, reads as 0.
std::int64_t read_signed_or_zero(std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  if (text.empty() || !std::all_of(text.begin(), text.end(), is_ascii_digit)) return 0;
  std::uint64_t magnitude = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), magnitude);
  if (error != std::errc() || end != text.data() + text.size()) return 0;
  constexpr std::uint64_t kMaxPositive =
      static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  if (!negative) return magnitude <= kMaxPositive ? static_cast<std::int64_t>(magnitude) : 0;
  if (magnitude <= kMaxPositive) return -static_cast<std::int64_t>(magnitude);
  return magnitude == kMaxPositive + 1 ? std::numeric_limits<std::int64_t>::min() : 0;
}

}  // namespace

std::uint32_t DerivedEdgesV1Builder::hub_number(
    std::map<std::string, std::uint32_t, std::less<>>& hubs, const std::string& ref,
    std::string_view key_prefix) {
  if (const auto it = hubs.find(ref); it != hubs.end()) return it->second;
  const std::uint32_t number = checked_index(hub_ids_.size());
  std::string key(key_prefix);
  key += ref;
  hub_ids_.push_back(hub_id(key));
  hubs.emplace(ref, number);
  return number;
}

void DerivedEdgesV1Builder::observe(const nlohmann::json& record) {
  const std::uint32_t node = checked_index(node_ids_.size());
  const auto id = qm_base::get_str(record, "id");
  node_ids_.push_back(id ? std::optional<std::string>(*id) : std::nullopt);

  if (!id || !qm_base::get_str(record, "identity_sans_date")) return;

  if (const auto subject_ref = qm_base::get_str(record, "subject_ref")) {
    const std::uint32_t hub = hub_number(person_hubs_, std::string(*subject_ref), "entity|person|");
    about_members_.emplace_back(node, hub);
  }

  const auto category = qm_base::get_str(record, "category");
  if (!category) return;
  const std::uint32_t topic = hub_number(topic_hubs_, std::string(*category), "collection|topic|");
  topic_members_.emplace_back(node, topic);

  const auto node_class = qm_base::get_str(record, "node_class");
  const auto clinical_date = qm_base::get_str(record, "clinical_date");
  if (node_class != "Signal" || !clinical_date) return;

  auto key = derived_edges::series_key(record);
  if (!key) return;
  auto series = series_numbers_.find(*key);
  if (series == series_numbers_.end()) {
    series = series_numbers_.emplace(std::move(*key), checked_index(series_numbers_.size())).first;
  }
  const DateOrderKey order = derived_edges::date_order_key(*clinical_date);
  series_members_.push_back(SeriesMember{std::string(*clinical_date), order.value,
                                         static_cast<std::uint8_t>(order.token ? 1 : 0),
                                         series->second, node});
}

DerivedEdgesV1 DerivedEdgesV1Builder::finish() && {
  // Node indexes with an id, sorted by id and then by index, so that the first
  // match of an id is the record observed first.
  std::vector<std::uint32_t> by_id;
  for (std::uint32_t node = 0; node < node_ids_.size(); ++node) {
    if (node_ids_[node]) by_id.push_back(node);
  }
  std::sort(by_id.begin(), by_id.end(), [this](std::uint32_t a, std::uint32_t b) {
    const std::string& id_a = *node_ids_[a];
    const std::string& id_b = *node_ids_[b];
    return id_a != id_b ? id_a < id_b : a < b;
  });

  std::vector<std::optional<std::uint32_t>> resolved;
  resolved.reserve(hub_ids_.size());
  for (const std::string& hub : hub_ids_) {
    const auto it = std::lower_bound(by_id.begin(), by_id.end(), hub,
                                     [this](std::uint32_t node, const std::string& wanted) {
                                       return *node_ids_[node] < wanted;
                                     });
    resolved.push_back(it != by_id.end() && *node_ids_[*it] == hub
                           ? std::optional<std::uint32_t>(*it)
                           : std::nullopt);
  }

  DerivedEdgesV1 out;
  for (const auto& [node, hub] : about_members_) {
    const auto target = resolved[hub];
    // A person hub never points at itself.
    if (target && node_ids_[node] != node_ids_[*target]) {
      out.edges.push_back(EdgeRef{node, *target, DerivedEdgeKind::About});
    }
  }
  for (const auto& [node, hub] : topic_members_) {
    if (const auto source = resolved[hub])
      out.edges.push_back(EdgeRef{*source, node, DerivedEdgeKind::Indexes});
  }

  std::vector<std::uint32_t> rank(series_numbers_.size(), 0);
  std::uint32_t position = 0;
  for (const auto& [key, number] : series_numbers_) rank[number] = position++;

  std::stable_sort(series_members_.begin(), series_members_.end(),
                   [&](const SeriesMember& a, const SeriesMember& b) {
                     if (rank[a.series] != rank[b.series]) return rank[a.series] < rank[b.series];
                     if (a.token != b.token) return a.token < b.token;
                     if (a.order_value != b.order_value) return a.order_value < b.order_value;
                     if (a.token == 0 && a.clinical_date != b.clinical_date)
                       return a.clinical_date < b.clinical_date;
                     const auto& id_a = node_ids_[a.node];
                     const auto& id_b = node_ids_[b.node];
                     if (id_a != id_b) return id_a < id_b;  // an absent id sorts first
                     return a.node < b.node;
                   });
  for (std::size_t i = 1; i < series_members_.size(); ++i) {
    const SeriesMember& a = series_members_[i - 1];
    const SeriesMember& b = series_members_[i];
    if (a.series == b.series && a.clinical_date != b.clinical_date && a.token == b.token &&
        node_ids_[a.node] != node_ids_[b.node]) {
      out.edges.push_back(EdgeRef{a.node, b.node, DerivedEdgeKind::Precedes});
    }
  }

  out.node_ids = std::move(node_ids_);
  return out;
}

namespace derived_edges {

std::vector<DerivedEdge> derive_edges_v1(const std::vector<nlohmann::json>& records) {
  DerivedEdgesV1Builder builder;
  for (const nlohmann::json& record : records) builder.observe(record);
  const DerivedEdgesV1 derived = std::move(builder).finish();
  std::vector<DerivedEdge> out;
  out.reserve(derived.edges.size());
  for (const EdgeRef& edge : derived.edges) {
    out.push_back(DerivedEdge{derived.node_ids[edge.from].value_or(std::string()),
                              std::string(as_str(edge.kind)),
                              derived.node_ids[edge.to].value_or(std::string())});
  }
  return out;
}

std::optional<std::string> series_key(const nlohmann::json& record) {
  const auto category = qm_base::get_str(record, "category");
  if (!category) return std::nullopt;
  const std::string category_part = qm_base::ascii_lower(*category);
  const Json* statement = qm_base::get_member(record, "statement");

  if (category_part != "medication" && statement != nullptr) {
    if (const Json::array_t* codings = qm_base::get_array(*statement, "codings")) {
      for (const Json& coding : *codings) {
        const std::string_view system = qm_base::get_str(coding, "system").value_or("");
        const std::string_view code = qm_base::get_str(coding, "code").value_or("");
        const std::string_view label = coding_label(system, code);
        if (label.empty()) continue;
        std::string key = category_part;
        key += "|c:";
        key += label;
        key += ':';
        key += qm_base::ascii_upper(qm_base::trim_white_space(code));
        return key;
      }
    }
  }
  const std::string_view text =
      statement != nullptr ? qm_base::get_str(*statement, "text").value_or("") : std::string_view{};
  return category_part + "|t:" + normalized_term(text);
}

std::string normalized_term(std::string_view text) {
  const std::string lowered = qm_base::to_lower(text);
  std::vector<std::string> words;
  std::string current;
  for (const char c : lowered) {
    if (is_ascii_alnum(c)) {
      current.push_back(c);
    } else if (!current.empty()) {
      words.push_back(std::move(current));
      current.clear();
    }
  }
  if (!current.empty()) words.push_back(std::move(current));

  // "every 12 hours", "q8 hr": frequency words go, with the number before them.
  std::vector<std::string> kept;
  for (std::size_t i = 0; i < words.size(); ++i) {
    const std::string& word = words[i];
    const bool number = std::all_of(word.begin(), word.end(), is_ascii_digit);
    if (number && i + 1 < words.size() && in_list(words[i + 1], kHourWords)) {
      ++i;
      continue;
    }
    if (in_list(word, kHourWords)) continue;
    if (in_list(word, kDoseFormWords) || in_list(word, kStatusWords) || is_product_number(word))
      continue;
    kept.push_back(word);
  }

  for (std::string& word : kept) {
    const std::string key = qm_base::ascii_lower(qm_base::trim_white_space(word));
    for (const auto& [brand, generic] : kBrandToGeneric) {
      if (key == brand) {
        word = std::string(generic);
        break;
      }
    }
  }

  const bool has_mass_unit = std::any_of(kept.begin(), kept.end(), [](const std::string& word) {
    return in_list(word, kMassUnitWords);
  });
  if (has_mass_unit) std::erase(kept, std::string("ml"));

  std::sort(kept.begin(), kept.end());
  kept.erase(std::unique(kept.begin(), kept.end()), kept.end());
  std::string out;
  for (const std::string& word : kept) {
    if (!out.empty()) out.push_back(' ');
    out += word;
  }
  return out;
}

std::vector<std::pair<std::size_t, std::size_t>> date_token_regions(std::string_view text) {
  std::vector<std::pair<std::size_t, std::size_t>> regions;
  const std::size_t n = text.size();
  std::size_t from = 0;
  while (from < n) {
    const std::size_t start = text.find("day", from);
    if (start == std::string_view::npos) break;
    std::size_t at = start + 3;
    bool accepted = (start == 0 || !is_ascii_alnum(text[start - 1])) && at < n;
    if (accepted) accepted = text[at] == '+' || text[at] == '-';
    if (accepted) {
      ++at;
      const std::size_t digits = at;
      while (at < n && is_ascii_digit(text[at])) ++at;
      accepted = at > digits;
    }
    if (accepted) {
      if (text.substr(at, 2) == "~m") at += 2;
      // What follows must end the token: the end of the text, a character that
      // is not a letter or digit, or a time of day ("T10:00").
      accepted =
          at == n || !is_ascii_alnum(text[at]) ||
          ((text[at] == 'T' || text[at] == 't') && at + 1 < n && is_ascii_digit(text[at + 1]));
    }
    if (accepted) {
      regions.emplace_back(start, at);
      from = at;
    } else {
      from = start + 3;
    }
  }
  return regions;
}

DateOrderKey date_order_key(std::string_view date) {
  const auto regions = date_token_regions(date);
  if (regions.size() == 1 &&
      regions.front() == std::pair<std::size_t, std::size_t>{0, date.size()}) {
    std::string_view number = date.substr(3);
    while (number.ends_with("~m")) number.remove_suffix(2);
    return DateOrderKey{true, read_signed_or_zero(number), std::string()};
  }
  return DateOrderKey{false, 0, std::string(date)};
}

}  // namespace derived_edges
}  // namespace qm_domain
