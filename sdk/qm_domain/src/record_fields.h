// Field-by-field reading of the history index records.
//
// `FieldCollector` reads every present field of a record first and only then
// reports a required field that is missing, so a value of the wrong type is
// reported before a missing field, and a missing field is always the first one
// in declaration order. Enumerations of these records are read from their
// text or from a one-key object whose value is null. Private to qm_domain.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "qm_base/json.h"
#include "qm_base/json_record.h"
#include "qm_base/result.h"

namespace qm_domain::record_fields {

class FieldCollector {
 public:
  explicit FieldCollector(const qm_base::RecordReader& reader) : reader_(reader) {}

  // A field that must be present; null is read as T (and so refused by T).
  template <class T>
  void required(std::string_view name, T& out) {
    if (error_) return;
    const auto node = reader_.field(name);
    if (!node) {
      if (!missing_) missing_ = reader_.required<T>(name).error();
      return;
    }
    take(qm_base::JsonRead<T>::read(*node), out);
  }

  // A field that may be absent or null; both leave `out` without a value.
  template <class T>
  void optional(std::string_view name, std::optional<T>& out) {
    if (error_) return;
    take(reader_.optional<T>(name), out);
  }

  // A field that keeps the value already in `out` when absent; a present
  // value, null included, is read as T.
  template <class T>
  void defaulted(std::string_view name, T& out) {
    if (error_) return;
    const auto node = reader_.field(name);
    if (!node) return;
    take(qm_base::JsonRead<T>::read(*node), out);
  }

  // Success when every field read and every required field was present;
  // otherwise the first type error, else the first missing field.
  qm_base::Result<void, qm_base::JsonError> finish() const {
    if (error_) return qm_base::make_unexpected(*error_);
    if (missing_) return qm_base::make_unexpected(*missing_);
    return {};
  }

 private:
  template <class R, class T>
  void take(R&& result, T& out) {
    if (result) {
      out = std::move(*result);
    } else {
      error_ = std::move(result.error());
    }
  }

  const qm_base::RecordReader& reader_;
  std::optional<qm_base::JsonError> error_;
  std::optional<qm_base::JsonError> missing_;
};

// Reads an enumeration value's index from its text or from a one-key object
// with a null value; any other JSON type is refused as
// "invalid type: <found>, expected enum <enum_name>".
inline qm_base::Result<std::size_t, qm_base::JsonError> read_enum_text(
    const qm_base::JsonNode& node, std::string_view enum_name,
    std::span<const std::string_view> texts) {
  const qm_base::Json& value = node.value();
  if (!value.is_string() && !value.is_object()) {
    return qm_base::make_unexpected(
        qm_base::json_invalid_type(value, "enum " + std::string(enum_name)));
  }
  return qm_base::read_enum_index(node, texts);
}

}  // namespace qm_domain::record_fields
