// The personal summary's test and vital cards: see lab_cards.h.
#include "qm_vault/lab_cards.h"

#include <fmt/format.h>

#include <algorithm>
#include <map>
#include <set>

#include "qm_base/unicode.h"
#include "qm_policy/deident.h"
#include "qm_vault/record_text.h"
#include "qm_vault/summary_collection.h"
#include "qm_vault/summary_entries.h"
#include "qm_vault/summary_rows.h"
#include "qm_vault/summary_values.h"

namespace qm_vault::personal_summary_html {
namespace {

constexpr double kPlotLeft = 6, kPlotWidth = 284, kPlotTop = 8, kPlotHeight = 46;

bool outside(const SummaryEntry& entry) {
  if (!entry.value || !entry.ref_range) return false;
  const auto bounds = parse_range_bounds(*entry.ref_range);
  return bounds && ((bounds->low && *entry.value < *bounds->low) ||
                    (bounds->high && *entry.value > *bounds->high));
}

std::string group_key(std::string_view name) {
  return qm_base::to_lower(qm_base::trim_white_space(name));
}

std::string trend_html(const std::vector<const SummaryEntry*>& points,
                       const qm_policy::Redactor& redactor) {
  const std::size_t k = points.size();
  std::set<std::pair<std::optional<std::string>, std::optional<std::string>>> pairs;
  for (const SummaryEntry* p : points) pairs.emplace(p->ref_range, p->source);
  std::optional<std::pair<double, double>> band;
  std::string band_source;
  if (pairs.size() == 1 && pairs.begin()->first && pairs.begin()->second) {
    band = parse_reference_range(*pairs.begin()->first);
    if (band) band_source = *pairs.begin()->second;
  }
  const std::vector<double> values = selection::reading_values(points);
  const std::vector<bool> flags = selection::reading_flags(points);
  double lo = *std::min_element(values.begin(), values.end());
  double hi = *std::max_element(values.begin(), values.end());
  if (band) {
    lo = std::min(lo, band->first);
    hi = std::max(hi, band->second);
  }
  double pad = (hi - lo) * 0.12;
  if (pad == 0) pad = 1;
  const double ymin = lo - pad, ymax = hi + pad;
  const auto y = [&](double v) {
    return (1 - (v - ymin) / (ymax - ymin)) * kPlotHeight + kPlotTop;
  };
  const auto x = [&](std::size_t i) {
    return kPlotLeft + kPlotWidth * static_cast<double>(i) / static_cast<double>(k - 1);
  };
  std::string svg =
      "<svg viewBox=\"0 0 300 66\" width=\"300\" height=\"66\" class=\"spark\" role=\"img\" "
      "aria-label=\"trend\">";
  if (band) {
    const double top = y(band->second), bottom = y(band->first);
    svg += fmt::format(
        "<rect x=\"6\" y=\"{:.1f}\" width=\"284\" height=\"{:.1f}\" fill=\"#5a48d6\" "
        "opacity=\"0.08\"/>",
        top, std::max(bottom - top, 0.0));
    for (const double at : {bottom, top}) {
      svg += fmt::format(
          "<line x1=\"6\" y1=\"{0:.1f}\" x2=\"290\" y2=\"{0:.1f}\" stroke=\"#8a939d\" "
          "stroke-width=\"0.6\" stroke-dasharray=\"2 2\"/>",
          at);
    }
  }
  std::string line;
  for (std::size_t i = 0; i < k; ++i) {
    if (i > 0) line += ' ';
    line += fmt::format("{:.1f},{:.1f}", x(i), y(values[i]));
  }
  svg += fmt::format(
      "<polyline points=\"{}\" fill=\"none\" stroke=\"#5a48d6\" stroke-width=\"2\" "
      "stroke-linejoin=\"round\" stroke-linecap=\"round\"/>",
      line);
  for (std::size_t i = 0; i < k; ++i) {
    svg += fmt::format(
        "<circle cx=\"{:.1f}\" cy=\"{:.1f}\" r=\"{}\" fill=\"{}\" stroke=\"#fff\" "
        "stroke-width=\"0.8\"/>",
        x(i), y(values[i]), i + 1 == k ? "3.2" : "2", flags[i] ? "#B89B6D" : "#5a48d6");
  }
  svg += "</svg>";
  std::string caption = fmt::format("{} results, oldest to newest", k);
  if (band) caption += ", range as listed by " + band_source;
  return fmt::format("<div class=\"lab-trend\">{}<div class=\"lab-cd\">{}</div></div>", svg,
                     escape_html(redactor.scrub(caption)));
}

}  // namespace

bool is_out_of_range(const SummaryEntry& entry) { return entry.abnormal_flag || outside(entry); }

LabCards render_lab_cards(std::span<const SummaryEntry> entries,
                          const qm_policy::Redactor& redactor) {
  std::map<std::string, std::vector<const SummaryEntry*>> groups;
  for (const SummaryEntry& entry : entries) {
    if (display_value(entry).empty()) continue;
    groups[group_key(entry.text)].push_back(&entry);
  }
  LabCards result;
  for (auto& [key, group] : groups) {
    std::stable_sort(group.begin(), group.end(), [](const SummaryEntry* a, const SummaryEntry* b) {
      return date_before(*a, *b);
    });
    const std::size_t n = group.size();
    std::map<std::string, std::size_t> names;
    for (const SummaryEntry* e : group) ++names[e->text];
    const std::string name = escape_html(redactor.scrub(most_common_text(names)));
    const auto dates = selection::reading_dates(group);
    const std::string span =
        dates.size() == n && n >= 2
            ? fmt::format("{} to {}", month_year(dates.front()), month_year(dates.back()))
            : std::string();
    const std::string count = fmt::format("{} result{}", n, n == 1 ? "" : "s");
    std::string picks;
    render_lab_picks(group, 0, n - 1, redactor, count, span, n, picks);
    const std::vector<const SummaryEntry*> points = selection::charted_readings(group);
    const std::string trend = points.size() >= 2 ? trend_html(points, redactor) : std::string();
    const bool newest_out = is_out_of_range(*group.back());
    result.newest_out_of_range = result.newest_out_of_range || newest_out;
    result.cards.push_back(fmt::format(
        "<div class=\"lab-card{}\" data-primora-latest><div class=\"lab-name\">{}</div>{}{}</div>",
        newest_out ? " lab-card-oor" : "", name, picks, trend));
  }
  return result;
}

}  // namespace qm_vault::personal_summary_html
