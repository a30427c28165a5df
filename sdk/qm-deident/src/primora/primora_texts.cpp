// De-identification and re-identification of a Primora run's texts.
#include "qm_deident/primora_texts.h"

#include <fmt/format.h>

#include <algorithm>
#include <optional>
#include <unordered_map>

#include "qm_base/encoding.h"
#include "qm_base/error.h"
#include "qm_base/secret.h"
#include "qm_deident/calendar.h"
#include "qm_deident/detector.h"
#include "qm_deident/entry_points.h"
#include "qm_deident/relative_dates.h"
#include "qm_deident/transforms.h"

namespace qm_deident::primora {

namespace {

qm_base::SecretBytes token_key_of(const RunState& state) {
  qm_base::SecretBytes key(kTokenKeyBytes);
  if (state.token_key.size() != 2 * kTokenKeyBytes ||
      !qm_base::hex_decode_into(state.token_key, key.span())) {
    throw qm_base::ProgrammingError("run state without a readable token key");
  }
  return key;
}

struct DateMap {
  std::int64_t anchor_civil_day = 0;
  std::vector<std::string> century_inferred;
  std::string run_id;
  std::string salt;
  std::vector<std::string> tokens;
  std::uint8_t v = 1;
};

// A value tag with its hex suffix: one value under one key.
bool is_keyed_tag(std::string_view text) {
  const auto regions = redaction_tag_regions(text);
  return regions.size() == 1 && regions[0] == ByteRange{0, text.size()} && text.size() >= 20 &&
         text[text.size() - 10] == '-';
}

}  // namespace

}  // namespace qm_deident::primora

template <>
struct qm_base::RecordFields<qm_deident::primora::DateMap> {
  using T = qm_deident::primora::DateMap;
  static constexpr std::string_view name = "DateMap";
  static inline const auto fields = std::tuple{
      qm_base::required("anchor_civil_day", &T::anchor_civil_day),
      qm_base::required("century_inferred", &T::century_inferred),
      qm_base::required("run_id", &T::run_id),
      qm_base::required("salt", &T::salt),
      qm_base::required("tokens", &T::tokens),
      qm_base::required("v", &T::v),
  };
};

namespace qm_deident::primora {

DeidentTransform deidentify(const RunState& state, std::string_view text,
                            const std::vector<std::string>& known_identifiers) {
  RelativeStrictOptions options;
  options.anchor_civil_day = state.anchor_civil_day;
  options.reference_day = state.reference_day;
  options.birth_year = state.birth_year;
  options.median_day = state.median_day;
  options.token_key = token_key_of(state);
  auto result = transform_relative_strict_with(text, known_identifiers, options);
  if (!result) throw qm_base::ProgrammingError("run state without a token key");
  return std::move(*result);
}

std::string dob_token(const RunState& state, std::int64_t birth_date) {
  const auto date = civil_from_days(birth_date);
  if (!date) throw qm_base::ProgrammingError("birth date out of range");
  const auto key = token_key_of(state);
  return value_tag(IdentifierCategory::Dob,
                   fmt::format("{:04}-{:02}-{:02}", date->year, date->month, date->day),
                   key.span());
}

std::vector<std::string> doc_tokens(std::string_view text) {
  std::vector<std::string> out;
  for (const auto& [s, e] : date_token_regions(text)) out.emplace_back(text.substr(s, e - s));
  return out;
}

bool carries_tokens(std::string_view text) {
  return !date_token_regions(text).empty() || !redaction_tag_regions(text).empty() ||
         !server_token_regions(text).empty();
}

std::string date_map_from_tokens(const RunState& state, std::string_view run_id,
                                 const std::vector<std::string>& tokens,
                                 const std::vector<std::string>& century_inferred) {
  DateMap map;
  map.anchor_civil_day = state.anchor_civil_day;
  map.century_inferred = century_inferred;
  map.run_id = std::string(run_id);
  map.salt = state.map_salt;
  map.tokens = tokens;
  return qm_base::to_json_text(map);
}

std::string date_map(const RunState& state, std::string_view run_id,
                     const std::vector<DeidentTransform>& transforms) {
  std::vector<std::string> tokens;
  std::vector<std::string> century;
  for (const auto& t : transforms) {
    auto found = doc_tokens(t.text);
    tokens.insert(tokens.end(), std::make_move_iterator(found.begin()),
                  std::make_move_iterator(found.end()));
  }
  for (const auto& t : transforms) {
    century.insert(century.end(), t.century_inferred.begin(), t.century_inferred.end());
  }
  return date_map_from_tokens(state, run_id, tokens, century);
}

std::string reidentify(std::string_view text, const std::vector<TransformSpan>& spans) {
  // Replacement text to original; none marks a tag two different originals
  // share, which cannot be put back.
  std::unordered_map<std::string_view, std::optional<std::string_view>> lookup;
  for (const auto& s : spans) {
    if (s.category == IdentifierCategory::Age || s.category == IdentifierCategory::TokenEscape ||
        s.category == IdentifierCategory::Dob) {
      continue;
    }
    const std::string_view rep = s.replacement;
    if (is_keyed_tag(rep)) {
      auto [it, inserted] = lookup.try_emplace(rep, s.original);
      if (!inserted && it->second && *it->second != s.original) it->second = std::nullopt;
    } else if (!rep.starts_with("[REDACTED-")) {
      lookup[rep] = s.original;
    }
  }
  auto regions = date_token_regions(text);
  const auto tags = redaction_tag_regions(text);
  regions.insert(regions.end(), tags.begin(), tags.end());
  std::sort(regions.begin(), regions.end());
  std::string out(text);
  for (auto it = regions.rbegin(); it != regions.rend(); ++it) {
    const auto found = lookup.find(text.substr(it->first, it->second - it->first));
    if (found != lookup.end() && found->second) {
      out.replace(it->first, it->second - it->first, *found->second);
    }
  }
  return out;
}

}  // namespace qm_deident::primora
