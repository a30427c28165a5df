// Cards of connected-device signals: the vitals table, the per-kind series
// the cards read, the card writer, the date span of a series and the section
// box that groups cards under a heading. Pure; every text from data or from
// the table is HTML-escaped.
#pragma once

#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "qm_vault/trend_chart.h"

namespace qm_policy {
class Redactor;
}

namespace qm_vault {

// One row of the vitals table: the kinds that get a card.
struct VitalSpec {
  std::string_view kind;
  std::string_view label;
  std::string_view unit;  // may be empty
  std::optional<Band> normal;
};
std::optional<VitalSpec> vital_spec(std::string_view kind);

struct DailyAverage {
  std::string day;
  double avg = 0;
};
struct VitalReading {
  std::string time;
  double value = 0;
  std::string unit;
};
// One signal kind's data, in the order found.
struct VitalSeries {
  std::vector<DailyAverage> daily;
  std::vector<VitalReading> readings;
};
using VitalSeriesMap = std::map<std::string, VitalSeries, std::less<>>;
// The series under the name the summary fragments use.
using MetricSeries = VitalSeries;

// The first ten characters (code points) of `text`.
std::string day_prefix(std::string_view text);
// The last 60 points, in order.
std::vector<TrendPoint> keep_last_trend_points(std::vector<TrendPoint> points);
// (first day, last day) over the daily days and the reading days; two empty
// texts without entries.
std::pair<std::string, std::string> series_date_span(const VitalSeries& series);
// "—", one display date, or "first – last".
std::string series_span_text(const VitalSeries& series);
// The table label of a kind, else the kind with "_" written as spaces.
std::string signal_label(std::string_view kind);

// The card of one kind, or nothing when the kind has no series or no row in
// the vitals table. The unit and the days are the device's own texts (a time
// that is no date is shown as it stands), so they pass through the redactor.
std::optional<std::string> lab_card(const VitalSeriesMap& map, std::string_view kind,
                                    const qm_policy::Redactor& redactor);
// <section class="box"> with the title, the note and the cards of the kinds
// that have one (or the section's empty line).
std::string render_signal_section(std::string_view title, std::string_view note,
                                  std::span<const std::string_view> kinds,
                                  const VitalSeriesMap& map, const qm_policy::Redactor& redactor);

}  // namespace qm_vault
