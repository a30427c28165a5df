// Count phrases, list items, signal notes and coverage rows of the summaries.
#include "qm_vault/summary_fragments.h"

#include <array>
#include <string_view>

#include "qm_base/numbers.h"
#include "qm_policy/deident.h"
#include "qm_vault/record_text.h"

namespace qm_vault {
namespace {

struct KindWords {
  std::string_view one;
  std::string_view many;
};

constexpr std::array<KindWords, 9> kKindWords{{
    {"condition", "conditions"},
    {"medication", "medications"},
    {"allergy", "allergies"},
    {"test result", "test results"},
    {"vital sign", "vital signs"},
    {"procedure", "procedures"},
    {"immunization", "immunizations"},
    {"visit", "visits"},
    {"other entry", "other entries"},
}};

void item(std::string& out, std::string_view html) {
  out += "<li>";
  out += html;
  out += "</li>";
}

}  // namespace

std::vector<std::pair<std::uint64_t, std::uint8_t>> kind_counts(
    const std::map<std::uint8_t, std::uint64_t>& counts) {
  std::vector<std::pair<std::uint64_t, std::uint8_t>> out;
  out.reserve(counts.size());
  for (const auto& [kind, count] : counts) out.emplace_back(count, kind);
  return out;
}

std::vector<std::string> count_phrases(
    std::span<const std::pair<std::uint64_t, std::uint8_t>> pairs) {
  std::vector<std::string> out;
  out.reserve(pairs.size());
  for (const auto& [count, kind] : pairs) {
    const KindWords& words = kKindWords[std::min<std::size_t>(kind, kKindWords.size() - 1)];
    out.push_back(std::to_string(count) + " " + std::string(count == 1 ? words.one : words.many));
  }
  return out;
}

void render_escaped_items(std::span<const std::string> texts, std::string& out) {
  for (const auto& t : texts) item(out, escape_html(t));
}

void render_wording_set_items(const std::set<std::string>& texts,
                              const qm_policy::Redactor& redactor, std::string& out) {
  for (const auto& t : texts) item(out, escape_html(redactor.scrub(t)));
}

void render_html_items(std::span<const std::string> texts, std::string& out) {
  for (const auto& t : texts) item(out, t);
}

void render_signal_notes(std::span<const SignalNote> notes, const qm_policy::Redactor& redactor,
                         std::string& out) {
  for (const SignalNote& note : notes) {
    out += "<div class=\"gaps\"><strong>";
    out += escape_html(redactor.scrub(tidy_prose(note.title)));
    out += "</strong> — ";
    out += escape_html(redactor.scrub(tidy_prose(note.body)));
    out += " <span class=\"chip chip-working\">";
    out += std::to_string(qm_base::round_half_away_to_i64(note.confidence * 100));
    out += "% confidence</span></div>";
  }
}

void render_device_coverage_rows(std::span<const std::string> keys, const VitalSeriesMap& series,
                                 const qm_policy::Redactor& redactor, std::string& out) {
  for (const std::string& key : keys) {
    auto it = series.find(key);
    if (it == series.end()) continue;
    out += "<tr><td>";
    out += escape_html(redactor.scrub(signal_label(key)));
    out += "</td><td>";
    out += std::to_string(std::max(it->second.readings.size(), it->second.daily.size()));
    out += "</td><td>";
    out += escape_html(redactor.scrub(series_span_text(it->second)));
    out += "</td></tr>";
  }
}

}  // namespace qm_vault
