// Preparing a Primora run from its documents and the caller's entropy, and
// the run state's JSON form.
#include "qm_deident/primora_run_state.h"

#include <algorithm>
#include <limits>

#include "qm_base/encoding.h"
#include "qm_base/json_record.h"
#include "qm_base/secret.h"
#include "qm_deident/calendar.h"
#include "qm_deident/entry_points.h"
#include "qm_deident/relative_dates.h"

namespace qm_deident::primora {

namespace {

// Whether `text` is hex (either case) of exactly `size` bytes; the decoded
// bytes are wiped at once.
bool hex_of_size(std::string_view text, std::size_t size) {
  if (text.size() != 2 * size) return false;
  qm_base::SecretBytes decoded(size);
  return qm_base::hex_decode_into(text, decoded.span());
}

}  // namespace

std::string run_state_to_json(const RunState& state) { return qm_base::to_json_text(state); }

qm_base::Result<RunState, RunError> run_state_from_json(std::string_view text) {
  auto read = qm_base::read_json_text<RunState>(text);
  if (!read || read->v != 1 || !hex_of_size(read->token_key, kTokenKeyBytes) ||
      !hex_of_size(read->map_salt, kMapSaltBytes)) {
    return qm_base::make_unexpected(RunError(RunErrorKind::Malformed));
  }
  return std::move(*read);
}

DocScan scan_document(std::string_view text) {
  return DocScan{birth_year_in(text), civil_days_in(text), earliest_date_civil_day(text)};
}

qm_base::Result<RunState, RunError> prepare_run_from_scans(
    std::span<const DocScan> scans, std::span<const std::uint8_t> entropy,
    std::int64_t reference_day, std::optional<std::int64_t> known_birth_date) {
  if (entropy.size() < kRunEntropyBytes) {
    return qm_base::make_unexpected(RunError(RunErrorKind::EntropyTooShort));
  }
  RunState state;
  state.token_key = qm_base::hex_encode(entropy.subspan(0, kTokenKeyBytes));
  state.map_salt = qm_base::hex_encode(entropy.subspan(32, kMapSaltBytes));
  std::uint64_t raw = 0;
  for (std::size_t i = 48; i < 56; ++i) raw = (raw << 8) | entropy[i];
  const auto offset = static_cast<std::int64_t>(raw % 1000);

  if (known_birth_date) {
    if (auto date = civil_from_days(*known_birth_date)) state.birth_year = date->year;
  }
  if (!state.birth_year) {
    for (const auto& scan : scans) {
      if (scan.birth_year) {
        state.birth_year = scan.birth_year;
        break;
      }
    }
  }
  std::vector<std::int64_t> days;
  for (const auto& scan : scans) days.insert(days.end(), scan.days.begin(), scan.days.end());
  state.median_day = upper_median(days);

  std::optional<std::int64_t> earliest;
  for (const auto& scan : scans) {
    if (scan.earliest) earliest = earliest ? std::min(*earliest, *scan.earliest) : *scan.earliest;
  }
  // A reference day near the end of the integer range would overflow; the
  // anchor then stops at the smallest day there is.
  std::int64_t anchor = 0;
  if (__builtin_sub_overflow(earliest.value_or(reference_day), 1 + offset, &anchor)) {
    anchor = std::numeric_limits<std::int64_t>::min();
  }
  state.anchor_civil_day = anchor;
  state.reference_day = reference_day;
  state.v = 1;
  return state;
}

qm_base::Result<RunState, RunError> prepare_run(const std::vector<std::string>& texts,
                                                std::span<const std::uint8_t> entropy,
                                                std::int64_t reference_day,
                                                std::optional<std::int64_t> known_birth_date) {
  if (entropy.size() < kRunEntropyBytes) {
    return qm_base::make_unexpected(RunError(RunErrorKind::EntropyTooShort));
  }
  std::vector<DocScan> scans;
  scans.reserve(texts.size());
  for (const auto& text : texts) scans.push_back(scan_document(text));
  return prepare_run_from_scans(scans, entropy, reference_day, known_birth_date);
}

}  // namespace qm_deident::primora
