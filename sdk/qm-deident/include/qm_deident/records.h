// The records every part of the de-identification engine shares: identifier
// categories, detector spans, planned replacements, the transform every mode
// returns (with its JSON form), the relative-strict options, and the few
// helpers that assemble a rewritten text and compute run statistics.
//
// Positions are byte offsets into UTF-8 text, end exclusive, always on
// character boundaries. Every function is pure and may run on any thread.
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
#include "qm_base/secret.h"

namespace qm_deident {

// The kind of an identifier. The discriminants are fixed: they order the tag
// table and are shared with the interface layer.
enum class IdentifierCategory : std::uint8_t {
  Name = 0,
  Ssn = 1,
  Mrn = 2,
  Phone = 3,
  Fax = 4,
  Email = 5,
  Date = 6,
  Age = 7,
  Zip = 8,
  Url = 9,
  Ip = 10,
  Account = 11,
  HealthPlan = 12,
  License = 13,
  Vehicle = 14,
  Device = 15,
  TokenEscape = 16,
  Dob = 17,
  Address = 18,
};

// The word inside a value tag ("NAME", "HEALTHPLAN", ...).
std::string_view tag_name(IdentifierCategory category);

// One finding of the detector or of a verification.
struct DeidentSpan {
  std::uint64_t start = 0;
  std::uint64_t end = 0;
  std::string matched;
  IdentifierCategory category = IdentifierCategory::Name;

  friend bool operator==(const DeidentSpan&, const DeidentSpan&) = default;
};

// Appends a span whose `matched` is the text from start to end.
// REQUIRES: start <= end <= text.size(), both on character boundaries.
void push_span(std::vector<DeidentSpan>& spans, std::string_view text, std::size_t start,
               std::size_t end, IdentifierCategory category);

// The answer of the gate and of every verification.
struct DeidentResult {
  std::vector<DeidentSpan> findings;  // ordered by (start, end)
  bool passed = true;                 // findings.empty()
};

// What an applied replacement counts as in a transform's totals.
enum class ReplacementKind : std::uint8_t {
  DateShifted = 0,
  AgeGeneralized = 1,
  IdentifierRedacted = 2,
  Adjusted = 3,  // counted nowhere
};

// One planned edit: `text` takes the place of [start, end); start == end
// inserts.
struct Replacement {
  std::string text;
  std::uint64_t start = 0;
  std::uint64_t end = 0;
  ReplacementKind kind = ReplacementKind::Adjusted;
  IdentifierCategory category = IdentifierCategory::Name;
};

// One applied edit as reported to the caller.
struct TransformSpan {
  std::uint64_t start = 0;
  std::uint64_t end = 0;
  IdentifierCategory category = IdentifierCategory::Name;
  std::string original;
  std::string replacement;

  friend bool operator==(const TransformSpan&, const TransformSpan&) = default;
};

// The result of every rewriting mode.
struct DeidentTransform {
  std::string text;
  std::int64_t offset_days = 0;
  std::int64_t date_offset_days = 0;
  std::uint64_t dates_shifted = 0;
  std::uint64_t ages_generalized = 0;
  std::uint64_t identifiers_redacted = 0;
  std::vector<TransformSpan> spans;
  std::vector<std::string> century_inferred;  // relative-strict only

  friend bool operator==(const DeidentTransform&, const DeidentTransform&) = default;
};

// Settings of a relative-strict transform. Days are civil days (days from
// 1970-01-01). The token key keys every value tag of the text; it lives in a
// wiped buffer, and a copy of the options is an explicit second copy of it.
struct RelativeStrictOptions {
  std::optional<std::int64_t> anchor_civil_day;
  std::optional<std::int64_t> reference_day;
  std::optional<std::int64_t> birth_year;
  std::optional<std::int64_t> median_day;
  std::optional<qm_base::SecretBytes> token_key;
  bool keep_existing_tokens = false;
  bool server_tokens = false;

  RelativeStrictOptions() = default;
  RelativeStrictOptions(RelativeStrictOptions&&) noexcept = default;
  RelativeStrictOptions& operator=(RelativeStrictOptions&&) noexcept = default;
  RelativeStrictOptions(const RelativeStrictOptions& other);
  RelativeStrictOptions& operator=(const RelativeStrictOptions& other);
  ~RelativeStrictOptions() = default;
};

enum class OptionsErrorKind : std::uint8_t { MissingTokenKey, MissingTagKey };

}  // namespace qm_deident

template <>
struct qm_base::ErrorCases<qm_deident::OptionsErrorKind> {
  using K = qm_deident::OptionsErrorKind;
  static constexpr qm_base::ErrorCase<K> table[] = {
      {K::MissingTokenKey, "missing_token_key", "RelativeStrict needs a token key"},
      {K::MissingTagKey, "missing_tag_key", "De-identification needs a value-tag key"},
  };
};

namespace qm_deident {
struct OptionsError : qm_base::Error<OptionsErrorKind> {
  using Error::Error;
};

// The output of `apply_replacements`.
struct AppliedReplacements {
  std::string text;
  std::vector<TransformSpan> spans;
  std::uint64_t dates_shifted = 0;
  std::uint64_t ages_generalized = 0;
  std::uint64_t identifiers_redacted = 0;
};

// Rewrites `input` with the replacements (any order). They are sorted stably
// by (start, end); one that starts before the end of one already applied is
// dropped, so the earlier start wins, then the shorter stretch, then the one
// added first.
// REQUIRES: every replacement lies within the input, start <= end.
AppliedReplacements apply_replacements(std::string_view input,
                                       std::vector<Replacement> replacements);

// The element at index n/2 of the numbers sorted ascending; none when empty.
std::optional<std::int64_t> upper_median(std::span<const std::int64_t> values);

// The tier-2 date offset of a run: -1 - (first 8 bytes of SHA-256(seed),
// big-endian, mod 730), so always in -730..=-1.
std::int64_t per_run_date_offset(std::span<const std::uint8_t> seed);

}  // namespace qm_deident

template <>
struct qm_base::EnumTexts<qm_deident::IdentifierCategory> {
  using C = qm_deident::IdentifierCategory;
  static constexpr std::string_view name = "IdentifierCategory";
  static constexpr qm_base::EnumText<C> table[] = {
      {"name", C::Name},
      {"ssn", C::Ssn},
      {"mrn", C::Mrn},
      {"phone", C::Phone},
      {"fax", C::Fax},
      {"email", C::Email},
      {"date", C::Date},
      {"age", C::Age},
      {"zip", C::Zip},
      {"url", C::Url},
      {"ip", C::Ip},
      {"account", C::Account},
      {"health_plan", C::HealthPlan},
      {"license", C::License},
      {"vehicle", C::Vehicle},
      {"device", C::Device},
      {"token_escape", C::TokenEscape},
      {"dob", C::Dob},
      {"address", C::Address},
  };
};

template <>
struct qm_base::RecordFields<qm_deident::TransformSpan> {
  using T = qm_deident::TransformSpan;
  static constexpr std::string_view name = "TransformSpan";
  static inline const auto fields = std::tuple{
      qm_base::required("start", &T::start),
      qm_base::required("end", &T::end),
      qm_base::required("category", &T::category),
      qm_base::required("original", &T::original),
      qm_base::required("replacement", &T::replacement),
  };
};

template <>
struct qm_base::RecordFields<qm_deident::DeidentTransform> {
  using T = qm_deident::DeidentTransform;
  static constexpr std::string_view name = "DeidentTransform";
  static inline const auto fields = std::tuple{
      qm_base::required("text", &T::text),
      qm_base::required("offset_days", &T::offset_days),
      qm_base::required("date_offset_days", &T::date_offset_days),
      qm_base::required("dates_shifted", &T::dates_shifted),
      qm_base::required("ages_generalized", &T::ages_generalized),
      qm_base::required("identifiers_redacted", &T::identifiers_redacted),
      qm_base::required("spans", &T::spans),
      qm_base::defaulted("century_inferred", &T::century_inferred,
                         qm_base::WriteDefault::kOmitIfDefault),
  };
};
