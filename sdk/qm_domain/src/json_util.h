// Small JSON helpers shared by the loaders of the embedded documents, beside
// the lenient readers of qm_base/json.h.
#pragma once

#include <qm_base/json.h>
#include <qm_base/result.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace qm_domain::json_util {

// A JSON number as an unsigned 32-bit value: 0 when absent, not an integer,
// negative or beyond 32 bits.
inline std::uint32_t u32_or_zero(const qm_base::Json* value) noexcept {
  if (value == nullptr) return 0;
  const auto n = qm_base::as_u64(*value);
  return n && *n <= UINT32_MAX ? static_cast<std::uint32_t>(*n) : 0;
}

// `text` as a quoted string: double quotes, specials escaped.
inline std::string quoted(std::string_view text) {
  std::string out;
  qm_base::write_json_string(out, text);
  return out;
}

// Parses a built-in document. A key given twice in one object keeps its last
// value (the repeats are returned beside the value). Throws
// qm_base::ProgrammingError "<what>: <reader error>" when the text is not
// JSON.
inline qm_base::ParsedJson parse_document(std::string_view text, std::string_view what) {
  auto parsed = qm_base::parse_json_recording_duplicates(text);
  if (!parsed) {
    throw qm_base::ProgrammingError(std::string(what) + ": " + parsed.error().message());
  }
  return std::move(*parsed);
}

}  // namespace qm_domain::json_util
