// Values of the personal summary in words and pictures: see summary_values.h.
#include "qm_vault/summary_values.h"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <set>

#include "qm_base/regex.h"
#include "qm_base/unicode.h"
#include "qm_policy/deident.h"
#include "qm_vault/record_text.h"
#include "qm_vault/selection_steps.h"
#include "qm_vault/summary_collection.h"
#include "qm_vault/summary_rows.h"
#include "qm_vault/summary_sections.h"

namespace qm_vault::personal_summary_html {
namespace {

std::optional<double> to_double(std::string_view text) {
  double value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size() || !std::isfinite(value)) {
    return std::nullopt;
  }
  return value;
}

std::optional<std::pair<double, double>> two_sided(const qm_base::Regex& pattern,
                                                   std::string_view text) {
  auto caps = pattern.captures(text);
  if (!caps || !*caps) return std::nullopt;
  const auto low = to_double((*caps)->str(1));
  const auto high = to_double((*caps)->str(2));
  if (!low || !high || !(*low < *high)) return std::nullopt;
  return std::pair{*low, *high};
}

std::string scrubbed(const qm_policy::Redactor& redactor, std::string_view text) {
  return escape_html(redactor.scrub(text));
}

std::string replace_all(std::string text, std::string_view from, std::string_view to) {
  for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

std::string trimmed(std::string_view text) { return std::string(qm_base::trim_white_space(text)); }

}  // namespace

std::optional<std::pair<double, double>> parse_reference_range(std::string_view text) {
  static const qm_base::Regex hyphen =
      qm_base::Regex::compile_static(R"(^\s*(\d+(?:\.\d+)?)\s*-\s*(\d+(?:\.\d+)?)\s*$)");
  static const qm_base::Regex words =
      qm_base::Regex::compile_static(R"(^\s*(-?\d+(?:\.\d+)?)\s+to\s+(-?\d+(?:\.\d+)?)\s*$)");
  if (hyphen.is_match(text).value_or(false)) return two_sided(hyphen, text);
  if (words.is_match(text).value_or(false)) return two_sided(words, text);
  return std::nullopt;
}

std::optional<RangeBounds> parse_range_bounds(std::string_view text) {
  if (const auto range = parse_reference_range(text))
    return RangeBounds{range->first, range->second};
  static const qm_base::Regex comparator =
      qm_base::Regex::compile_static(R"(^\s*([<>]=?)\s*(-?\d+(?:\.\d+)?)\s*$)");
  auto caps = comparator.captures(text);
  if (!caps || !*caps) return std::nullopt;
  const auto bound = to_double((*caps)->str(2));
  if (!bound) return std::nullopt;
  if ((*caps)->str(1).starts_with('<')) return RangeBounds{std::nullopt, *bound};
  return RangeBounds{*bound, std::nullopt};
}

std::string display_value(const SummaryEntry& entry) {
  std::string unit = replace_all(entry.unit.value_or(""), "mm[Hg]", "mmHg");
  std::erase_if(unit, [](char c) { return c == '{' || c == '}'; });
  static const qm_base::Regex numeric_text = qm_base::Regex::compile_static(R"(^[\d./\s]+$)");
  if (entry.value_text && !qm_base::trim_white_space(*entry.value_text).empty()) {
    const std::string& text = *entry.value_text;
    const bool use_number = entry.value && text.find('/') == std::string::npos;
    if (!use_number) {
      if (numeric_text.is_match(text).value_or(false) && !unit.empty()) {
        return trimmed(fmt::format("{} {}", text, unit));
      }
      return text;
    }
  }
  if (!entry.value) return {};
  return trimmed(fmt::format("{} {}", format_number(*entry.value), unit));
}

std::string range_strip_svg(const RangeBounds& bounds, bool flagged, double x) {
  double lo = x, hi = x;
  for (const auto& bound : {bounds.low, bounds.high}) {
    if (bound) {
      lo = std::min(lo, *bound);
      hi = std::max(hi, *bound);
    }
  }
  double h = hi - lo;
  if (h == 0) h = std::abs(x) * 0.5;
  if (h == 0) h = 1;
  const double a = 0.35 * h;
  double m = 0, l = 0, s = 6, e = 214;
  if (bounds.low) {
    m = std::min(*bounds.low, x) - a;
    l = bounds.high ? std::max(*bounds.high, x) + a : std::max(*bounds.low, x) + 0.6 * h;
  } else if (bounds.high) {
    m = std::min(*bounds.high, x) - 0.6 * h;
    l = std::max(*bounds.high, x) + a;
  } else {
    m = x - h;
    l = x + h;
  }
  const auto position = [&](double v) { return (v - m) * 208 / (l - m) + 6; };
  if (bounds.low) s = position(*bounds.low);
  if (bounds.high) e = position(*bounds.high);
  std::string out = fmt::format(
      "<svg viewBox=\"0 0 {} {}\" width=\"{}\" height=\"{}\" class=\"lab-bar-svg\" role=\"img\" "
      "aria-label=\"value against the range the lab listed\">",
      220, 22, 220, 22);
  out += fmt::format(
      "<line x1=\"{}\" y1=\"{}\" x2=\"{}\" y2=\"{}\" stroke=\"{}\" stroke-width=\"1\"/>", 6, 8, 214,
      8, "#e0e3e8");
  out += fmt::format(
      "<rect x=\"{:.1f}\" y=\"{}\" width=\"{:.1f}\" height=\"6\" rx=\"3\" fill=\"{}\" "
      "opacity=\"0.28\"/>",
      s, 5, std::max(e - s, 0.0), "#6b7684");
  constexpr std::string_view kBoundText =
      "<text x=\"{:.1f}\" y=\"{}\" text-anchor=\"middle\" font-size=\"7\" fill=\"{}\">{}</text>";
  if (bounds.low) out += fmt::format(kBoundText, s, 20, "#5d6772", format_number(*bounds.low));
  if (bounds.high) out += fmt::format(kBoundText, e, 20, "#5d6772", format_number(*bounds.high));
  out += fmt::format(
      "<circle cx=\"{:.1f}\" cy=\"{}\" r=\"4\" fill=\"{}\" stroke=\"#fff\" stroke-width=\"1.2\"/>",
      position(x), 8, flagged ? "#B89B6D" : "#20272f");
  out += "</svg>";
  return out;
}

std::string most_common_text(const std::map<std::string, std::size_t>& counts) {
  std::size_t greatest = 0;
  for (const auto& [text, count] : counts) greatest = std::max(greatest, count);
  const std::string* best = nullptr;
  for (const auto& [text, count] : counts) {
    if (count != greatest) continue;
    if (best == nullptr || text.size() < best->size()) best = &text;
  }
  return best == nullptr ? std::string() : *best;
}

std::string most_common_name(std::span<const SummaryEntry* const> entries) {
  std::map<std::string, std::size_t> counts;
  for (const SummaryEntry* entry : entries) {
    if (entry != nullptr) ++counts[entry->text];
  }
  return most_common_text(counts);
}

std::string title_case_word(std::string_view word) {
  static const qm_base::Regex pattern =
      qm_base::Regex::compile_static(R"(^([^0-9A-Za-z]*)([A-Za-z][A-Za-z\-']*)([^0-9A-Za-z]*)$)");
  auto caps = pattern.captures(word);
  if (!caps || !*caps) return std::string(word);
  const std::string_view core = (*caps)->str(2);
  return std::string((*caps)->str(1)) + qm_base::ascii_upper(core.substr(0, 1)) +
         qm_base::ascii_lower(core.substr(1)) + std::string((*caps)->str(3));
}

std::optional<std::string> icd_code_of(const qm_base::Json& payload) {
  const qm_base::Json* codings = qm_base::json_pointer(payload, "/statement/codings");
  if (codings == nullptr || !codings->is_array()) return std::nullopt;
  const auto code_of = [](const qm_base::Json& coding) -> std::optional<std::string> {
    if (!coding.is_object()) return std::nullopt;
    const auto code = qm_base::get_str(coding, "code");
    if (!code) return std::nullopt;
    std::string text = trimmed(*code);
    if (text.empty()) return std::nullopt;
    return text;
  };
  for (const qm_base::Json& coding : *codings) {
    if (!coding.is_object()) continue;
    const auto system = qm_base::get_str(coding, "system");
    if (!system || qm_base::to_lower(*system).find("icd") == std::string::npos) continue;
    if (auto code = code_of(coding)) return code;
    break;
  }
  for (const qm_base::Json& coding : *codings) {
    if (auto code = code_of(coding)) return code;
  }
  return std::nullopt;
}

std::string source_note(std::string_view text, const std::optional<std::string>& label) {
  return fmt::format(
      "<p class=\"src-note\">{}{}</p>", escape_html(text),
      label ? fmt::format("<span class=\"trust\">{}</span>", escape_html(*label)) : std::string());
}

void render_lab_picks(std::span<const SummaryEntry* const> entries, std::size_t first_index,
                      std::size_t selected_index, const qm_policy::Redactor& redactor,
                      std::string_view result_count_text, std::string_view span_text,
                      std::size_t result_count, std::string& out) {
  for (std::size_t k = 0; k < entries.size(); ++k) {
    const SummaryEntry* entry = entries[k];
    if (entry == nullptr) continue;
    const std::size_t position = first_index + k;
    const std::optional<RangeBounds> bounds =
        entry->ref_range ? parse_range_bounds(*entry->ref_range) : std::nullopt;
    const bool out_of_range = entry->value && bounds &&
                              ((bounds->low && *entry->value < *bounds->low) ||
                               (bounds->high && *entry->value > *bounds->high));
    std::string note;
    if (entry->abnormal_flag) {
      note = fmt::format("<div class=\"lab-oor\">{}, lab\u2019s flag</div>",
                         scrubbed(redactor, *entry->abnormal_flag));
    } else if (out_of_range) {
      note = "<div class=\"lab-oor\">outside the lab\u2019s listed range</div>";
    }
    std::string bar;
    if (entry->value && bounds) {
      bar = fmt::format("<div class=\"lab-bar\">{}</div>",
                        range_bar_svg(*bounds, out_of_range, *entry->value));
    }
    std::string range_cell;
    if (!entry->ref_range) {
      range_cell = fmt::format(
          "<div class=\"lab-cl\">Results recorded</div><div class=\"lab-cv "
          "lab-cv-ref\">{}</div><div class=\"lab-cd\">{}</div>",
          result_count, scrubbed(redactor, span_text));
    } else {
      const std::string label = entry->source
                                    ? "Range as listed by " + scrubbed(redactor, *entry->source)
                                    : std::string("Range as listed in your record");
      range_cell = fmt::format(
          "<div class=\"lab-cl\">{}</div><div class=\"lab-cv lab-cv-ref\">{}</div><div "
          "class=\"lab-cd\">{}{}</div>",
          label, scrubbed(redactor, *entry->ref_range), escape_html(result_count_text),
          span_text.empty() ? std::string() : ", " + scrubbed(redactor, span_text));
    }
    std::string marks = " data-primora-candidate";
    if (entry->date)
      marks += fmt::format(" data-primora-date=\"{}\"", scrubbed(redactor, *entry->date));
    if (position != selected_index) marks += " hidden";
    const std::string when = entry->date ? scrubbed(redactor, month_year(*entry->date)) : "No date";
    out += fmt::format(
        "<div class=\"lab-pick\"{}><div class=\"lab-nums\"><div class=\"lab-cell\"><div "
        "class=\"lab-cl\">Most recent</div><div class=\"lab-cv{}\">{}</div>{}<div "
        "class=\"lab-cd\">{}</div></div><div class=\"lab-cell\">{}</div></div>{}</div>",
        marks, note.empty() ? "" : " lab-cv-oor", scrubbed(redactor, display_value(*entry)), note,
        when, range_cell, bar);
  }
}

// ---- groupings of the summary's entries --------------------------------------

namespace {

// The text in lower case with its white-space runs read as one blank.
std::string word_key(std::string_view text) {
  std::string joined;
  for (std::string_view word : qm_base::split_white_space(text)) {
    if (!joined.empty()) joined += ' ';
    joined += word;
  }
  return qm_base::to_lower(joined);
}

// Groups in order of the first appearance of their key.
class OrderedGroups {
 public:
  void add(std::string key, const SummaryEntry* entry) {
    auto [it, inserted] = index_.try_emplace(key, groups_.size());
    if (inserted) groups_.emplace_back(std::move(key), std::vector<const SummaryEntry*>{});
    groups_[it->second].second.push_back(entry);
  }
  std::vector<EntryGroup> take() && { return std::move(groups_); }

 private:
  std::map<std::string, std::size_t> index_;
  std::vector<EntryGroup> groups_;
};

std::vector<const SummaryEntry*> by_lowercase_name(std::vector<const SummaryEntry*> entries) {
  std::stable_sort(
      entries.begin(), entries.end(),
      [](const SummaryEntry* a, const SummaryEntry* b) { return by_lowercase_text(*a, *b); });
  return entries;
}

std::vector<const SummaryEntry*> medication_refs(std::span<const SummaryEntry> medications,
                                                 bool current) {
  std::vector<const SummaryEntry*> refs;
  for (const SummaryEntry& e : medications) {
    if (selection::is_current_medication_entry(e) == current) refs.push_back(&e);
  }
  return refs;
}

// The form and unit words that never name what a medicine contains.
constexpr std::string_view kFormWords[] = {
    "hr",         "ml",         "mg",       "mcg",     "day",     "pack",        "oral",
    "tablet",     "tab",        "tabs",     "capsule", "cap",     "caps",        "extended",
    "release",    "er",         "xr",       "sr",      "dr",      "xl",          "injection",
    "injectable", "suspension", "solution", "topical", "the",     "of",          "and",
    "unt",        "units",      "unit",     "actuat",  "inhaler", "chewable",    "delayed",
    "film",       "coated",     "drug",     "implant", "system",  "intrauterine"};

std::string ingredient_key(std::string_view name) {
  static const qm_base::Regex word = qm_base::Regex::compile_static(R"([A-Za-z][A-Za-z\-']+)");
  if (auto matches = word.find_iter(name)) {
    for (const qm_base::Match& m : *matches) {
      if (m.text.size() <= 2) continue;
      std::string lower = qm_base::ascii_lower(m.text);
      if (std::find(std::begin(kFormWords), std::end(kFormWords), lower) == std::end(kFormWords)) {
        return lower;
      }
    }
  }
  return qm_base::to_lower(qm_base::trim_white_space(name));
}

std::size_t distinct_sources(const std::vector<DiscrepancyRow>& rows) {
  const auto sources = selection::entry_source_systems(rows);
  return std::set<std::string_view>(sources.begin(), sources.end()).size();
}

std::size_t distinct_values(const std::vector<DiscrepancyRow>& rows) {
  std::set<std::string_view> values;
  for (const DiscrepancyRow& row : rows) values.insert(row.value_text);
  return values.size();
}

bool differs(const std::vector<DiscrepancyRow>& rows) {
  return distinct_values(rows) >= 2 && distinct_sources(rows) >= 2;
}

std::set<std::string> source_set(const std::vector<const SummaryEntry*>& entries) {
  auto sources = selection::entry_source_system_copies(entries);
  return std::set<std::string>(std::make_move_iterator(sources.begin()),
                               std::make_move_iterator(sources.end()));
}

}  // namespace

std::vector<ConditionRow> condition_rows(std::span<const SummaryEntry> entries) {
  OrderedGroups groups;
  for (const SummaryEntry* e : selection::entries_of_kind(entries, SummaryEntryKind::Condition)) {
    groups.add(word_key(e->text), e);
  }
  std::vector<ConditionRow> rows = dated_group_row(std::move(groups).take());
  std::stable_sort(rows.begin(), rows.end(), [](const ConditionRow& a, const ConditionRow& b) {
    if (a.dates.empty() != b.dates.empty()) return b.dates.empty();
    if (!a.dates.empty() && a.dates.front() != b.dates.front()) {
      return a.dates.front() > b.dates.front();
    }
    return a.name < b.name;
  });
  return rows;
}

std::vector<CurrentMedicineRow> current_medication_groups(
    std::span<const SummaryEntry> medications) {
  OrderedGroups groups;
  for (const SummaryEntry* e : by_lowercase_name(medication_refs(medications, true))) {
    groups.add(leading_word(e->text), e);
  }
  return instruction_group_row(std::move(groups).take());
}

std::vector<const SummaryEntry*> past_medications(std::span<const SummaryEntry> medications) {
  std::map<std::string, const SummaryEntry*> kept;
  for (const SummaryEntry* e : by_lowercase_name(medication_refs(medications, false))) {
    auto [it, inserted] = kept.try_emplace(leading_word(e->text), e);
    if (!inserted && !it->second->correction && e->correction) it->second = e;
  }
  std::vector<const SummaryEntry*> past;
  past.reserve(kept.size());
  for (const auto& [key, e] : kept) past.push_back(e);
  return past;
}

std::vector<SourceDifference> find_source_differences(std::span<const SummaryEntry> entries) {
  std::vector<SourceDifference> found;

  std::map<std::string, std::vector<const SummaryEntry*>> medicines;
  for (const SummaryEntry* e : selection::entries_of_kind(entries, SummaryEntryKind::Medication)) {
    medicines[ingredient_key(e->text)].push_back(e);
  }
  for (const auto& [key, group] : medicines) {
    std::vector<DiscrepancyRow> doses;
    std::vector<DiscrepancyRow> statuses;
    for (const SummaryEntry* e : group) {
      if (auto dose = entry_dose(*e)) doses.push_back(DiscrepancyRow{e, std::move(dose->dose)});
      if (e->fhir_status) statuses.push_back(DiscrepancyRow{e, *e->fhir_status});
    }
    if (differs(doses)) {
      found.push_back(
          {DifferenceKind::Dose, most_common_name(group), std::nullopt, std::move(doses)});
    }
    if (differs(statuses)) {
      found.push_back(
          {DifferenceKind::Status, most_common_name(group), std::nullopt, std::move(statuses)});
    }
  }

  for (const SummaryEntryKind kind : {SummaryEntryKind::Lab, SummaryEntryKind::Vital}) {
    std::map<std::pair<std::string, std::string>, std::vector<const SummaryEntry*>> same_day;
    for (const SummaryEntry* e : selection::entries_of_kind(entries, kind)) {
      if (!e->date) continue;
      same_day[{qm_base::to_lower(qm_base::trim_white_space(e->text)), *e->date}].push_back(e);
    }
    for (const auto& [key, group] : same_day) {
      std::vector<DiscrepancyRow> values;
      for (const SummaryEntry* e : group) values.push_back(DiscrepancyRow{e, display_value(*e)});
      if (differs(values)) {
        found.push_back({DifferenceKind::SameDateValue, most_common_name(group), key.second,
                         std::move(values)});
      }
    }
  }

  const auto allergies = selection::entries_of_kind(entries, SummaryEntryKind::Allergy);
  const auto [none_known, listed] = split_matching_entries(allergies, no_known_allergy_pattern());
  if (!none_known.empty() && !listed.empty() && source_set(none_known) != source_set(listed)) {
    SourceDifference difference{DifferenceKind::Allergy, std::string(), std::nullopt, {}};
    for (const auto* side : {&none_known, &listed}) {
      for (const SummaryEntry* e : *side)
        difference.recordings.push_back(DiscrepancyRow{e, e->text});
    }
    found.push_back(std::move(difference));
  }
  return found;
}

}  // namespace qm_vault::personal_summary_html
