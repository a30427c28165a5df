// Count phrases, list items, signal notes and coverage rows of the printable
// summaries. Each writer appends one block per input element to `out`, in
// input order, with no separator; none fails.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <set>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "qm_vault/device_vitals.h"

namespace qm_policy {
class Redactor;
}

namespace qm_vault {

// (count, kind code) per map entry, ascending kind code.
std::vector<std::pair<std::uint64_t, std::uint8_t>> kind_counts(
    const std::map<std::uint8_t, std::uint64_t>& counts);
// "12 conditions", "1 allergy", ... one per pair.
std::vector<std::string> count_phrases(
    std::span<const std::pair<std::uint64_t, std::uint8_t>> pairs);

// <li>escaped text</li> per text.
void render_escaped_items(std::span<const std::string> texts, std::string& out);
// <li>scrubbed, escaped text</li> per text, ascending.
void render_wording_set_items(const std::set<std::string>& texts,
                              const qm_policy::Redactor& redactor, std::string& out);
// <li>text</li> per text already written as HTML.
void render_html_items(std::span<const std::string> texts, std::string& out);

// A device-derived note: title, body and a confidence fraction.
struct SignalNote {
  std::string title;
  std::string body;
  double confidence = 0;
};
using InsightLine = SignalNote;

// <div class="gaps"><strong>title</strong> — body <span ...>N% confidence</span></div>
void render_signal_notes(std::span<const SignalNote> notes, const qm_policy::Redactor& redactor,
                         std::string& out);
// <tr><td>metric</td><td>readings</td><td>date span</td></tr> per key; a key
// that is not in the map writes no row. The metric and the date span come
// from the device's records, so they pass through the redactor like any
// other text from there.
void render_device_coverage_rows(std::span<const std::string> keys, const VitalSeriesMap& series,
                                 const qm_policy::Redactor& redactor, std::string& out);

// The same writers under the names the health summary's table code uses.
inline std::string render_signal_rows(std::span<const std::string> kinds,
                                      const VitalSeriesMap& coverage,
                                      const qm_policy::Redactor& redactor) {
  std::string out;
  render_device_coverage_rows(kinds, coverage, redactor, out);
  return out;
}
inline std::string render_gap_rows(std::span<const InsightLine> lines,
                                   const qm_policy::Redactor& redactor) {
  std::string out;
  render_signal_notes(lines, redactor, out);
  return out;
}

}  // namespace qm_vault
