// Line charts of the printable documents, hex text of bytes and small record
// sets shared by the document writers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "qm_base/json.h"
#include "qm_vault_core/records.h"

namespace qm_vault {

// The plot box of a line chart: margins, plot size and the value range shown.
struct PlotBox {
  std::size_t n = 0;  // number of points
  double left = 0;
  double width = 0;
  double right = 0;
  double top = 0;
  double height = 0;
  double bottom = 0;
  double vmin = 0;
  double vmax = 1;
};

// "x,y" of each value (one decimal each), the first value at index `first`.
// A range without width (vmax not above vmin) draws the values at the
// vertical middle of the plot instead of dividing by zero.
std::vector<std::string> chart_points(std::span<const double> values, std::size_t first,
                                      const PlotBox& box);

// Two lower-case hex digits per byte appended to `out`; the prefix form takes
// at most the first `n` bytes.
void hex_text(std::span<const std::uint8_t> bytes, std::string& out);
void hex_text_prefix(std::span<const std::uint8_t> bytes, std::size_t n, std::string& out);

// Adds the string elements of each node's "extensions"."replaces" array.
void replaced_ids(std::span<const qm_vault_core::DecryptedNode> nodes,
                  std::unordered_set<std::string>& ids);

// {"system": text or "", "code": text or "", "display": text or null} per value.
std::vector<qm_base::Json> normalised_codings(std::span<const qm_base::Json> codings);

// (day, sum / count) per day, ascending day. A day with a zero count is
// left out rather than divided by zero.
std::vector<std::pair<std::string, double>> daily_means(
    std::map<std::string, std::pair<double, std::size_t>> day_sums);

// One dated reading of a trend chart.
struct TrendPoint {
  std::string day;
  double value = 0;
};
// A reference band: low and high bound.
struct Band {
  double low = 0;
  double high = 0;
};

// The 300 by 66 sparkline of the readings with the band shaded, or
// <div class="nochart">no encoded values</div> without readings.
std::string trend_sparkline_svg(std::span<const TrendPoint> points, std::optional<Band> band);
// The same chart under the name the lab card writers use.
inline std::string lab_trend_svg(std::span<const TrendPoint> points, std::optional<Band> band) {
  return trend_sparkline_svg(points, band);
}

}  // namespace qm_vault
