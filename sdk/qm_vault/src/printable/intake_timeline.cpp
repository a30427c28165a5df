// The longitudinal timeline page of the intake document.
#include "qm_vault/intake_timeline.h"

#include <algorithm>
#include <array>
#include <optional>
#include <vector>

#include "qm_base/numbers.h"
#include "qm_base/time.h"
#include "qm_vault/record_text.h"

namespace qm_vault {
namespace {

enum class Marker { Circle, Diamond, Square };

struct Lane {
  std::string_view label;
  std::string_view colour;
  Marker marker;
  std::string_view title;
};

constexpr std::array<Lane, 3> kLanes{{
    {"Neuro episodes / spells", "#6d3bd1", Marker::Circle, "Episodes"},
    {"Diagnostic studies", "#b45309", Marker::Diamond, "Diagnostic studies"},
    {"Medication starts", "#0891b2", Marker::Square, "Medication starts"},
}};

constexpr std::size_t kColumnEntries = 12;

// Days since the Unix epoch of a usable day text; differences are all the
// chart needs and the count converts back to calendar years.
std::optional<std::int64_t> day_number(std::string_view day) {
  if (day.size() < 10) return std::nullopt;
  auto date = qm_base::parse_ymd(day.substr(0, 10));
  if (!date) return std::nullopt;
  return qm_base::days_from_civil(*date);
}

std::string f1(double v) { return qm_base::fixed_text(v, 1); }

std::string chart(const std::array<std::span<const TimelineItem>, 3>& lanes) {
  std::optional<std::int64_t> d0;
  std::optional<std::int64_t> d1;
  for (const auto& items : lanes) {
    for (const auto& item : items) {
      if (auto d = day_number(item.date)) {
        d0 = d0 ? std::min(*d0, *d) : *d;
        d1 = d1 ? std::max(*d1, *d) : *d;
      }
    }
  }
  if (!d0) return "<div class=\"nochart\">no timeline data</div>";
  std::int64_t span = *d1 - *d0;
  if (span < 2) span = 1;
  auto x_of = [&](std::int64_t d) {
    return 562.0 * static_cast<double>(d - *d0) / static_cast<double>(span) + 116;
  };
  std::string out =
      "<svg viewBox=\"0 0 692 156\" width=\"692\" height=\"156\" class=\"tl\" role=\"img\" "
      "aria-label=\"longitudinal timeline\">";
  const std::int64_t first_year = qm_base::civil_from_days(*d0).year;
  const std::int64_t last_year = qm_base::civil_from_days(*d1).year;
  for (std::int64_t year = first_year; year <= last_year; ++year) {
    auto jan1 = qm_base::days_from_civil(qm_base::CivilDate{year, 1, 1});
    if (!jan1) continue;
    const double x = x_of(*jan1);
    if (x < 115 || x > 679) continue;
    out += "<line x1=\"" + f1(x) + "\" y1=\"12\" x2=\"" + f1(x) +
           "\" y2=\"141\" stroke=\"#d9dee6\" stroke-width=\"0.7\"/>";
    out += "<text x=\"" + f1(x) +
           "\" y=\"152\" text-anchor=\"middle\" font-size=\"8\" fill=\"#5a6675\">" +
           std::to_string(year) + "</text>";
  }
  for (std::size_t k = 0; k < kLanes.size(); ++k) {
    const Lane& lane = kLanes[k];
    const double y = 36.0 + 40.0 * static_cast<double>(k);
    const std::string colour(lane.colour);
    out += "<line x1=\"116\" y1=\"" + f1(y) + "\" x2=\"678\" y2=\"" + f1(y) +
           "\" stroke=\"#e6eaf0\" stroke-width=\"1\"/>";
    out += "<text x=\"108\" y=\"" + f1(y + 2.6) +
           "\" text-anchor=\"end\" font-size=\"8\" font-weight=\"600\" fill=\"" + colour + "\">" +
           escape_html(lane.label) + "</text>";
    std::vector<std::int64_t> days;
    for (const auto& item : lanes[k]) {
      if (auto d = day_number(item.date)) days.push_back(*d);
    }
    std::stable_sort(days.begin(), days.end());
    for (std::int64_t d : days) {
      const double x = x_of(d);
      switch (lane.marker) {
        case Marker::Circle:
          out += "<circle cx=\"" + f1(x) + "\" cy=\"" + f1(y) + "\" r=\"3.6\" fill=\"" + colour +
                 "\" stroke=\"#fff\" stroke-width=\"1\"/>";
          break;
        case Marker::Diamond:
          out += "<path d=\"M" + f1(x) + "," + f1(y - 4) + " L" + f1(x + 4) + "," + f1(y) + " L" +
                 f1(x) + "," + f1(y + 4) + " L" + f1(x - 4) + "," + f1(y) + " Z\" fill=\"" +
                 colour + "\" stroke=\"#fff\" stroke-width=\"1\"/>";
          break;
        case Marker::Square:
          out += "<rect x=\"" + f1(x - 3.4) + "\" y=\"" + f1(y - 3.4) +
                 "\" width=\"6.8\" height=\"6.8\" rx=\"1.2\" fill=\"" + colour +
                 "\" stroke=\"#fff\" stroke-width=\"1\"/>";
          break;
      }
    }
  }
  out += "</svg>";
  return out;
}

std::string column(const Lane& lane, std::span<const TimelineItem> items,
                   const qm_policy::Redactor& redactor) {
  std::string list;
  if (items.empty()) {
    list = "<div class=\"ev-empty\">none recorded</div>";
  } else {
    std::vector<TimelineItem> sorted(items.begin(), items.end());
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const TimelineItem& a, const TimelineItem& b) { return a.date > b.date; });
    list = "<ul class=\"ev-list\">";
    render_evidence_items(sorted, kColumnEntries, redactor, list);
    list += "</ul>";
  }
  return "<div class=\"ev-col\"><div class=\"ev-h\" style=\"color:" + std::string(lane.colour) +
         "\">" + std::string(lane.title) + "</div>" + list + "</div>";
}

}  // namespace

std::string intake_timeline_html(std::span<const TimelineItem> episodes,
                                 std::span<const TimelineItem> studies,
                                 std::span<const TimelineItem> medication_starts,
                                 const qm_policy::Redactor& redactor) {
  const std::array<std::span<const TimelineItem>, 3> lanes = {episodes, studies, medication_starts};
  std::string out =
      "<h2 class=\"ph\">Longitudinal timeline <span class=\"ph-note\">episodes overlaid with "
      "diagnostic studies &amp; medication starts</span></h2><div class=\"tl-legend\"><span><span "
      "class=\"tl-key\" style=\"background:#6d3bd1\"></span>Symptom episode</span><span><span "
      "class=\"tl-key tl-diamond\" style=\"background:#b45309\"></span>Diagnostic "
      "study</span><span><span class=\"tl-key tl-square\" "
      "style=\"background:#0891b2\"></span>Medication start</span></div>";
  out += chart(lanes);
  out += "<div class=\"ev-log\">";
  for (std::size_t k = 0; k < kLanes.size(); ++k) out += column(kLanes[k], lanes[k], redactor);
  out += "</div>";
  return out;
}

}  // namespace qm_vault
