// The one shape of every error in the tree, and the one way to pass it on.
//
// Each component declares its error cases once, as an enumeration and a table
// that gives every case a stable snake_case code and a fixed display text:
//
//   enum class ShamirErrorKind : std::uint8_t { InvalidThreshold, InsufficientShards };
//
//   template <>
//   struct qm_base::ErrorCases<qm_crypto::ShamirErrorKind> {
//     using K = qm_crypto::ShamirErrorKind;
//     static constexpr qm_base::ErrorCase<K> table[] = {
//         {K::InvalidThreshold, "invalid_threshold", "Invalid threshold"},
//         {K::InsufficientShards, "insufficient_shards", "Insufficient shards: {}"},
//     };
//   };
//
//   struct ShamirError : qm_base::Error<ShamirErrorKind> {
//     using Error::Error;
//   };
//
// A text holds at most one "{}": that is where the error's detail goes. A text
// without "{}" is a fixed sentence; a detail given with it is kept for
// diagnostics but never displayed. `message()` is the one display function.
// Components add fields (an SQLite code, say) and named constructors in their
// own type derived from `Error<Kind>`.
//
// Errors travel in `Result<T, E>` (result.h). `QM_TRY` and `QM_TRY_ASSIGN`
// return early with the error of a failed result, optionally mapped to the
// caller's error type:
//
//   QM_TRY(db.exec("BEGIN"), to_vault_error);
//   QM_TRY_ASSIGN(auto row, read_row(id));
//   QM_TRY_ASSIGN(const Json value, parse_json(text), [](JsonError e) {
//     return VaultError::serialization(e.message());
//   });
//
// Thread safety: errors are plain values; tables are constant.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <tl/expected.hpp>
#include <type_traits>
#include <utility>

namespace qm_base {

// Where an error was made: the file and line of the code that built it. Cheap
// to carry and never part of an error's equality or display. (std::source_location
// is not usable by every compiler the tree builds with.)
struct SourceLocation {
  const char* file = "";
  std::uint32_t line = 0;

  static constexpr SourceLocation current(const char* file = __builtin_FILE(),
                                          std::uint32_t line = __builtin_LINE()) noexcept {
    return SourceLocation{file, line};
  }
};

// One case of an error enumeration: its snake_case code (stable: it crosses
// logs and the core interface) and its display text ("{}" marks the detail).
template <class Kind>
struct ErrorCase {
  Kind kind;
  std::string_view code;
  std::string_view text;
};

// Specialise for each error enumeration with `static constexpr
// ErrorCase<Kind> table[]`, one entry per case in declaration order.
template <class Kind>
struct ErrorCases;

namespace error_detail {

constexpr bool is_snake_case(std::string_view code) {
  if (code.empty() || code.front() == '_' || code.back() == '_') return false;
  for (char c : code) {
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_')) return false;
  }
  return true;
}

constexpr std::size_t count_placeholders(std::string_view text) {
  std::size_t n = 0;
  for (std::size_t pos = text.find("{}"); pos != std::string_view::npos;
       pos = text.find("{}", pos + 2)) {
    ++n;
  }
  return n;
}

// Builds the display text of `text` with `detail` in place of its "{}".
std::string compose(std::string_view text, std::string_view detail);

}  // namespace error_detail

// True when `table` lists every case in declaration order, with unique
// snake_case codes and at most one "{}" per text. Each table is checked at
// compile time by `Error<Kind>`.
template <class Kind, std::size_t N>
constexpr bool error_table_is_valid(const ErrorCase<Kind> (&table)[N]) {
  for (std::size_t i = 0; i < N; ++i) {
    if (static_cast<std::size_t>(table[i].kind) != i) return false;
    if (!error_detail::is_snake_case(table[i].code)) return false;
    if (table[i].text.empty() || error_detail::count_placeholders(table[i].text) > 1) return false;
    for (std::size_t j = 0; j < i; ++j) {
      if (table[j].code == table[i].code) return false;
    }
  }
  return true;
}

// The table entry of `kind`. REQUIRES: `kind` is a declared case.
template <class Kind>
constexpr const ErrorCase<Kind>& error_case(Kind kind) {
  return ErrorCases<Kind>::table[static_cast<std::size_t>(kind)];
}

// The snake_case code of `kind`.
template <class Kind>
constexpr std::string_view error_code(Kind kind) {
  return error_case(kind).code;
}

// An error: the case, an optional detail, and where it was made.
template <class KindT>
struct Error {
  using Kind = KindT;
  static_assert(std::is_enum_v<Kind>, "an error kind is an enumeration");
  static_assert(error_table_is_valid(ErrorCases<Kind>::table),
                "error table: every case once, in order, with a unique snake_case code");

  Kind kind{};
  // The text that fills the case's "{}", or diagnostics for a fixed sentence.
  // Never key material, record contents or a secret.
  std::string detail;
  SourceLocation where;

  Error() = default;
  Error(Kind kind, std::string detail = {}, SourceLocation where = SourceLocation::current())
      : kind(kind), detail(std::move(detail)), where(where) {}

  // The display text: the case's text with the detail in place of its "{}".
  std::string message() const { return error_detail::compose(error_case(kind).text, detail); }
  // The case's stable snake_case code.
  std::string_view code() const { return error_case(kind).code; }

  friend bool operator==(const Error& a, const Error& b) {
    return a.kind == b.kind && a.detail == b.detail;
  }
};

// True for the types built on Error<Kind>.
template <class E>
concept ErrorShape = requires(const E& e) {
  typename E::Kind;
  { e.message() } -> std::convertible_to<std::string>;
  { e.kind } -> std::convertible_to<typename E::Kind>;
};

namespace try_detail {

template <class E>
E&& pass(E&& error) {
  return std::forward<E>(error);
}
template <class E, class Map>
decltype(auto) pass(E&& error, Map&& map) {
  return std::forward<Map>(map)(std::forward<E>(error));
}

}  // namespace try_detail
}  // namespace qm_base

#define QM_TRY_CONCAT_INNER_(a, b) a##b
#define QM_TRY_CONCAT_(a, b) QM_TRY_CONCAT_INNER_(a, b)

// Evaluates `expr`, a Result; when it failed, returns its error from the
// enclosing function, passed through `map` when one is given.
#define QM_TRY(expr, ...)                                                 \
  do {                                                                    \
    auto&& qm_try_result_ = (expr);                                       \
    if (!qm_try_result_) [[unlikely]] {                                   \
      return ::tl::make_unexpected(::qm_base::try_detail::pass(           \
          std::move(qm_try_result_).error() __VA_OPT__(, ) __VA_ARGS__)); \
    }                                                                     \
  } while (false)

// Evaluates `expr`, a Result; when it failed, returns its error (mapped as in
// QM_TRY); otherwise moves its value into `lhs` (a declaration such as
// `auto x` or an assignable expression). Expands to several statements: do not
// use it as the lone body of an unbraced if or loop.
#define QM_TRY_ASSIGN(lhs, expr, ...) \
  QM_TRY_ASSIGN_IMPL_(QM_TRY_CONCAT_(qm_try_value_, __COUNTER__), lhs, expr, __VA_ARGS__)

#define QM_TRY_ASSIGN_IMPL_(tmp, lhs, expr, ...)                                         \
  auto&& tmp = (expr);                                                                   \
  if (!tmp) [[unlikely]] {                                                               \
    return ::tl::make_unexpected(                                                        \
        ::qm_base::try_detail::pass(std::move(tmp).error() __VA_OPT__(, ) __VA_ARGS__)); \
  }                                                                                      \
  lhs = std::move(*tmp)
