// The state of one Primora run: what must stay fixed across every document of
// the run so that each is de-identified the same way and the answers can be
// turned back into real values (the token key, the date-map salt, the anchor
// day, the reference day, the birth year and the median date), its JSON form,
// the per-document scan a run can be prepared from, and the run's errors.
//
// The token key and the map salt are secrets of the run, made from the
// caller's run entropy; a RunState wipes its key text when it goes away.
// Every function is pure and takes its randomness only from the caller.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "qm_base/error.h"
#include "qm_base/record.h"
#include "qm_base/result.h"
#include "qm_deident/primora_records.h"

namespace qm_deident::primora {

inline constexpr std::size_t kRunEntropyBytes = 64;
inline constexpr std::size_t kTokenKeyBytes = 32;
inline constexpr std::size_t kMapSaltBytes = 16;

enum class RunErrorKind : std::uint8_t { EntropyTooShort, Malformed };

}  // namespace qm_deident::primora

template <>
struct qm_base::ErrorCases<qm_deident::primora::RunErrorKind> {
  using K = qm_deident::primora::RunErrorKind;
  static constexpr qm_base::ErrorCase<K> table[] = {
      {K::EntropyTooShort, "entropy_too_short", "run entropy must be 64 bytes"},
      {K::Malformed, "malformed", "run state is malformed"},
  };
};

namespace qm_deident::primora {

struct RunError : qm_base::Error<RunErrorKind> {
  using Error::Error;
};

// The run state is the Primora record of the archive formats; this module
// prepares it and reads and writes its JSON text.
using RunState = primora_crypto::RunState;

// One compact object with the keys v, token_key, map_salt, anchor_civil_day,
// reference_day, birth_year, median_day in this order (an absent year or
// median written as null). Does not fail.
std::string run_state_to_json(const RunState& state);
// Reads the JSON form (keys in any order, unknown keys ignored, birth_year
// and median_day null or missing). Fails with Malformed when the text does
// not read, v is not 1, or the key or salt is not hex of 32 or 16 bytes.
qm_base::Result<RunState, RunError> run_state_from_json(std::string_view text);

// What the scan of one document found.
struct DocScan {
  std::optional<std::int64_t> birth_year;
  std::vector<std::int64_t> days;
  std::optional<std::int64_t> earliest;
  friend bool operator==(const DocScan&, const DocScan&) = default;
};

// The birth year, the date days and the earliest date of a document.
DocScan scan_document(std::string_view text);

// A run state from the scans of the run's documents and at least 64 bytes of
// fresh run entropy (bytes 0-31 the token key, 32-47 the map salt, 48-55 the
// anchor's distance of 1 to 1000 days before the earliest date or the
// reference day, 56-63 reserved). A known birth date wins over the scans.
// Fails with EntropyTooShort for fewer than 64 bytes. The caller wipes its
// entropy afterwards.
qm_base::Result<RunState, RunError> prepare_run_from_scans(
    std::span<const DocScan> scans, std::span<const std::uint8_t> entropy,
    std::int64_t reference_day, std::optional<std::int64_t> known_birth_date);

// Scans every text, then prepare_run_from_scans.
qm_base::Result<RunState, RunError> prepare_run(const std::vector<std::string>& texts,
                                                std::span<const std::uint8_t> entropy,
                                                std::int64_t reference_day,
                                                std::optional<std::int64_t> known_birth_date);

}  // namespace qm_deident::primora

template <>
struct qm_base::RecordFields<qm_deident::primora::DocScan> {
  using T = qm_deident::primora::DocScan;
  static constexpr std::string_view name = "DocScan";
  static constexpr qm_base::RecordForm form = qm_base::RecordForm::kObjectOnly;
  static inline const auto fields = std::tuple{
      qm_base::optional("birth_year", &T::birth_year, qm_base::WriteAbsent::kNull),
      qm_base::required("days", &T::days),
      qm_base::optional("earliest", &T::earliest, qm_base::WriteAbsent::kNull),
  };
};
