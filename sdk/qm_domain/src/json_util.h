// Lenient member reads on nlohmann JSON values, shared by the loaders of the
// embedded documents and the readers of record payloads: a member of the wrong
// JSON type counts as missing, and nothing here throws.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace qm_domain::json_util {

using Json = nlohmann::json;

// The member `key` of `value` when `value` is an object holding it, else null.
inline const Json* member(const Json& value, std::string_view key) noexcept {
  if (!value.is_object()) return nullptr;
  const auto it = value.find(key);
  return it == value.end() ? nullptr : &*it;
}

// The member as a string, or nullopt when absent or not a string.
inline std::optional<std::string_view> string_member(const Json& value,
                                                     std::string_view key) noexcept {
  const Json* m = member(value, key);
  if (m == nullptr || !m->is_string()) return std::nullopt;
  return std::string_view(m->get_ref<const std::string&>());
}

// The value at a JSON pointer ("/statement/text"), or null when any step is
// missing. Only object members are followed (payload pointers name no array
// indexes).
inline const Json* at_pointer(const Json& value, std::string_view pointer) noexcept {
  const Json* current = &value;
  while (!pointer.empty()) {
    if (pointer.front() != '/') return nullptr;
    pointer.remove_prefix(1);
    const std::size_t slash = pointer.find('/');
    const std::string_view token = pointer.substr(0, slash);
    current = member(*current, token);
    if (current == nullptr) return nullptr;
    pointer = slash == std::string_view::npos ? std::string_view{} : pointer.substr(slash);
  }
  return current;
}

inline std::optional<std::string_view> string_at(const Json& value,
                                                 std::string_view pointer) noexcept {
  const Json* m = at_pointer(value, pointer);
  if (m == nullptr || !m->is_string()) return std::nullopt;
  return std::string_view(m->get_ref<const std::string&>());
}

// A JSON number as an unsigned 32-bit value: 0 when not a number, negative,
// fractional or beyond 32 bits.
inline std::uint32_t u32_or_zero(const Json* value) noexcept {
  if (value == nullptr) return 0;
  if (value->is_number_unsigned()) {
    const auto n = value->get<std::uint64_t>();
    return n <= UINT32_MAX ? static_cast<std::uint32_t>(n) : 0;
  }
  if (value->is_number_integer()) {
    const auto n = value->get<std::int64_t>();
    return n >= 0 && n <= static_cast<std::int64_t>(UINT32_MAX) ? static_cast<std::uint32_t>(n)
                                                                : 0;
  }
  return 0;
}

// `text` as a JSON string literal: double quotes, specials escaped.
inline std::string quoted(std::string_view text) {
  return Json(std::string(text)).dump(-1, ' ', false, Json::error_handler_t::replace);
}

}  // namespace qm_domain::json_util
