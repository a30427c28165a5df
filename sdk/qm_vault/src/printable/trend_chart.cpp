// Line charts of the printable documents, hex text and small record sets.
#include "qm_vault/trend_chart.h"

#include <cmath>

#include "qm_base/numbers.h"

namespace qm_vault {

using qm_base::Json;

std::vector<std::string> chart_points(std::span<const double> values, std::size_t first,
                                      const PlotBox& box) {
  std::vector<std::string> out;
  out.reserve(values.size());
  const double inner = box.width - box.left - box.right;
  const double range = box.vmax - box.vmin;
  const bool flat = !(range > 0) || !std::isfinite(range);
  for (std::size_t k = 0; k < values.size(); ++k) {
    const double i = static_cast<double>(first + k);
    const double x =
        box.n == 1 ? box.left + inner * 0.5 : box.left + inner * i / static_cast<double>(box.n - 1);
    const double share = flat ? 0.5 : (values[k] - box.vmin) / range;
    const double y = box.top + (box.height - box.top - box.bottom) * (1 - share);
    out.push_back(qm_base::fixed_text(x, 1) + "," + qm_base::fixed_text(y, 1));
  }
  return out;
}

void hex_text(std::span<const std::uint8_t> bytes, std::string& out) {
  static constexpr char kHex[] = "0123456789abcdef";
  for (std::uint8_t b : bytes) {
    out += kHex[b >> 4];
    out += kHex[b & 0x0f];
  }
}

void hex_text_prefix(std::span<const std::uint8_t> bytes, std::size_t n, std::string& out) {
  hex_text(bytes.first(std::min(n, bytes.size())), out);
}

void replaced_ids(std::span<const qm_vault_core::DecryptedNode> nodes,
                  std::unordered_set<std::string>& ids) {
  for (const auto& node : nodes) {
    const Json& p = node.payload;
    if (!p.is_object()) continue;
    auto ext = p.find("extensions");
    if (ext == p.end() || !ext->is_object()) continue;
    auto rep = ext->find("replaces");
    if (rep == ext->end() || !rep->is_array()) continue;
    for (const Json& id : *rep) {
      if (id.is_string()) ids.insert(id.get<std::string>());
    }
  }
}

std::vector<Json> normalised_codings(std::span<const Json> codings) {
  std::vector<Json> out;
  out.reserve(codings.size());
  for (const Json& c : codings) {
    auto text = [&](const char* key) -> const Json* {
      if (!c.is_object()) return nullptr;
      auto it = c.find(key);
      return it != c.end() && it->is_string() ? &*it : nullptr;
    };
    Json n = Json::object();
    n["system"] = text("system") ? *text("system") : Json("");
    n["code"] = text("code") ? *text("code") : Json("");
    n["display"] = text("display") ? *text("display") : Json(nullptr);
    out.push_back(std::move(n));
  }
  return out;
}

std::vector<std::pair<std::string, double>> daily_means(
    std::map<std::string, std::pair<double, std::size_t>> day_sums) {
  std::vector<std::pair<std::string, double>> out;
  out.reserve(day_sums.size());
  for (auto& [day, sum] : day_sums) {
    if (sum.second == 0) continue;
    out.emplace_back(day, sum.first / static_cast<double>(sum.second));
  }
  return out;
}

std::string trend_sparkline_svg(std::span<const TrendPoint> points, std::optional<Band> band) {
  if (points.empty()) return "<div class=\"nochart\">no encoded values</div>";
  double lo = NAN;
  double hi = NAN;
  for (const auto& p : points) {
    lo = std::fmin(lo, p.value);
    hi = std::fmax(hi, p.value);
  }
  if (band) {
    lo = std::fmin(lo, band->low);
    hi = std::fmax(hi, band->high);
  }
  double pad = (hi - lo) * 0.12;
  if (pad == 0) pad = 1;
  const double y_min = lo - pad;
  const double y_max = hi + pad;
  auto y_of = [&](double v) { return (1 - (v - y_min) / (y_max - y_min)) * 46 + 8; };
  auto f1 = [](double v) { return qm_base::fixed_text(v, 1); };
  const std::size_t n = points.size();
  auto x_of = [&](std::size_t j) {
    return n == 1 ? 148.0 : 6 + 284 * static_cast<double>(j) / static_cast<double>(n - 1);
  };
  std::string out =
      "<svg viewBox=\"0 0 300 66\" width=\"300\" height=\"66\" class=\"spark\" role=\"img\" "
      "aria-label=\"trend\">";
  if (band) {
    const double y_high = y_of(band->high);
    const double y_low = y_of(band->low);
    out += "<rect x=\"6\" y=\"" + f1(y_high) + "\" width=\"284\" height=\"" +
           f1(std::fmax(y_low - y_high, 0)) + "\" fill=\"#5a48d6\" opacity=\"0.08\"/>";
    for (double y : {y_low, y_high}) {
      out += "<line x1=\"6\" y1=\"" + f1(y) + "\" x2=\"290\" y2=\"" + f1(y) +
             "\" stroke=\"#8592a1\" stroke-width=\"0.6\" stroke-dasharray=\"2 2\"/>";
    }
  }
  out += "<polyline points=\"";
  for (std::size_t j = 0; j < n; ++j) {
    if (j > 0) out += ' ';
    out += f1(x_of(j)) + "," + f1(y_of(points[j].value));
  }
  out +=
      "\" fill=\"none\" stroke=\"#5a48d6\" stroke-width=\"2\" stroke-linejoin=\"round\" "
      "stroke-linecap=\"round\"/>";
  for (std::size_t j = 0; j < n; ++j) {
    const double v = points[j].value;
    const bool out_of_band = band && (v > band->high || v < band->low);
    out += "<circle cx=\"" + f1(x_of(j)) + "\" cy=\"" + f1(y_of(v)) + "\" r=\"" +
           (j + 1 == n ? "3.2" : "2") + "\" fill=\"" + (out_of_band ? "#B89B6D" : "#5a48d6") +
           "\" stroke=\"#fff\" stroke-width=\"0.8\"/>";
  }
  out += "</svg>";
  return out;
}

}  // namespace qm_vault
