// Shared records of the engine, the assembly of a rewritten text from planned
// replacements, and the run statistics helpers.
#include "qm_deident/records.h"

#include <algorithm>

#include "qm_base/digest.h"

namespace qm_deident {

std::string_view tag_name(IdentifierCategory category) {
  static constexpr std::string_view kTags[] = {
      "NAME",    "SSN",    "MRN",         "PHONE", "FAX",     "EMAIL",      "DATE",
      "AGE",     "ZIP",    "URL",         "IP",    "ACCOUNT", "HEALTHPLAN", "LICENSE",
      "VEHICLE", "DEVICE", "TOKENESCAPE", "DOB",   "ADDRESS"};
  const auto index = static_cast<std::size_t>(category);
  return index < std::size(kTags) ? kTags[index] : std::string_view{};
}

void push_span(std::vector<DeidentSpan>& spans, std::string_view text, std::size_t start,
               std::size_t end, IdentifierCategory category) {
  spans.push_back(DeidentSpan{start, end, std::string(text.substr(start, end - start)), category});
}

AppliedReplacements apply_replacements(std::string_view input,
                                       std::vector<Replacement> replacements) {
  std::stable_sort(replacements.begin(), replacements.end(),
                   [](const Replacement& a, const Replacement& b) {
                     return std::tie(a.start, a.end) < std::tie(b.start, b.end);
                   });
  AppliedReplacements out;
  out.text.reserve(input.size());
  std::size_t last = 0;
  for (auto& r : replacements) {
    if (r.start < last) continue;  // overlaps an edit already applied
    out.text.append(input.substr(last, r.start - last));
    out.text.append(r.text);
    out.spans.push_back(TransformSpan{r.start, r.end, r.category,
                                      std::string(input.substr(r.start, r.end - r.start)),
                                      std::move(r.text)});
    switch (r.kind) {
      case ReplacementKind::DateShifted:
        ++out.dates_shifted;
        break;
      case ReplacementKind::AgeGeneralized:
        ++out.ages_generalized;
        break;
      case ReplacementKind::IdentifierRedacted:
        ++out.identifiers_redacted;
        break;
      case ReplacementKind::Adjusted:
        break;
    }
    last = r.end;
  }
  out.text.append(input.substr(last));
  return out;
}

RelativeStrictOptions::RelativeStrictOptions(const RelativeStrictOptions& other)
    : anchor_civil_day(other.anchor_civil_day),
      reference_day(other.reference_day),
      birth_year(other.birth_year),
      median_day(other.median_day),
      keep_existing_tokens(other.keep_existing_tokens),
      server_tokens(other.server_tokens) {
  if (other.token_key) token_key = other.token_key->clone();
}

RelativeStrictOptions& RelativeStrictOptions::operator=(const RelativeStrictOptions& other) {
  if (this != &other) *this = RelativeStrictOptions(other);
  return *this;
}

std::optional<std::int64_t> upper_median(std::span<const std::int64_t> values) {
  if (values.empty()) return std::nullopt;
  std::vector<std::int64_t> sorted(values.begin(), values.end());
  const auto mid = sorted.begin() + static_cast<std::ptrdiff_t>(sorted.size() / 2);
  std::nth_element(sorted.begin(), mid, sorted.end());
  return *mid;
}

std::int64_t per_run_date_offset(std::span<const std::uint8_t> seed) {
  const auto digest = qm_base::sha256(seed);
  std::uint64_t v = 0;
  for (std::size_t i = 0; i < 8; ++i) v = (v << 8) | digest[i];
  return -1 - static_cast<std::int64_t>(v % 730);
}

}  // namespace qm_deident
