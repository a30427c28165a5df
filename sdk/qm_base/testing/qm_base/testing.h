// Test helpers for Results: assertions that say which of value or error a
// result holds before anything reads it, so a regression fails one test with
// the error's text instead of stopping the whole test binary.
//
//   ASSERT_OK(vault.insert_node(node));
//   ASSERT_OK_AND_ASSIGN(auto row, vault.get_node(id));
//   EXPECT_ERROR(parse_rfc3339("x"), TimeErrorKind::Syntax, "invalid time: x");
//   EXPECT_ERROR_KIND(open(path), VaultError::Kind::VmkMismatch);
//
// Errors are shown with message() where the type has one.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <type_traits>
#include <utility>

namespace qm_base::testing {

// The display text of an error value, whatever its older or newer shape.
template <class E>
std::string error_text(const E& e) {
  if constexpr (requires { e.message(); }) {
    return std::string(e.message());
  } else if constexpr (requires { e.to_string(); }) {
    return std::string(e.to_string());
  } else if constexpr (requires { e.what(); }) {
    return std::string(e.what());
  } else if constexpr (requires { e.message; }) {
    return std::string(e.message);
  } else {
    return "(error without a text)";
  }
}

template <class R>
::testing::AssertionResult is_ok(const R& r) {
  if (r.has_value()) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure()
         << "expected a value, got the error \"" << error_text(r.error()) << "\"";
}

template <class R>
::testing::AssertionResult is_error(const R& r) {
  if (!r.has_value()) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "expected an error, got a value";
}

template <class R, class K>
::testing::AssertionResult is_error_kind(const R& r, const K& kind) {
  if (r.has_value()) return ::testing::AssertionFailure() << "expected an error, got a value";
  if (r.error().kind == kind) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure()
         << "got another kind of error: \"" << error_text(r.error()) << "\"";
}

template <class R, class K>
::testing::AssertionResult is_error_with(const R& r, const K& kind, const std::string& text) {
  if (r.has_value()) {
    return ::testing::AssertionFailure() << "expected the error \"" << text << "\", got a value";
  }
  const std::string got = error_text(r.error());
  if (r.error().kind == kind && got == text) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure()
         << "expected the error \"" << text << "\", got \"" << got << "\""
         << (r.error().kind == kind ? "" : " of another kind");
}

template <class R>
::testing::AssertionResult is_error_text(const R& r, const std::string& text) {
  if (r.has_value()) {
    return ::testing::AssertionFailure() << "expected the error \"" << text << "\", got a value";
  }
  const std::string got = error_text(r.error());
  if (got == text) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure()
         << "expected the error \"" << text << "\", got \"" << got << "\"";
}

}  // namespace qm_base::testing

#define QM_TESTING_CONCAT_INNER_(a, b) a##b
#define QM_TESTING_CONCAT_(a, b) QM_TESTING_CONCAT_INNER_(a, b)

// The result holds a value.
#define ASSERT_OK(expr) ASSERT_TRUE(::qm_base::testing::is_ok((expr)))
#define EXPECT_OK(expr) EXPECT_TRUE(::qm_base::testing::is_ok((expr)))

// The result holds a value, which is moved into `lhs` (a declaration or an
// assignable expression). Expands to several statements.
#define ASSERT_OK_AND_ASSIGN(lhs, expr) \
  ASSERT_OK_AND_ASSIGN_IMPL_(QM_TESTING_CONCAT_(qm_test_result_, __COUNTER__), lhs, expr)
#define ASSERT_OK_AND_ASSIGN_IMPL_(tmp, lhs, expr) \
  auto tmp = (expr);                               \
  ASSERT_TRUE(::qm_base::testing::is_ok(tmp));     \
  lhs = std::move(*tmp)

// The result holds an error (of any kind).
#define ASSERT_IS_ERROR(expr) ASSERT_TRUE(::qm_base::testing::is_error((expr)))
#define EXPECT_IS_ERROR(expr) EXPECT_TRUE(::qm_base::testing::is_error((expr)))

// The result holds an error of `kind` whose display text is `text`.
#define EXPECT_ERROR(expr, kind, text) \
  EXPECT_TRUE(::qm_base::testing::is_error_with((expr), (kind), std::string(text)))
#define ASSERT_ERROR(expr, kind, text) \
  ASSERT_TRUE(::qm_base::testing::is_error_with((expr), (kind), std::string(text)))

// The result holds an error of `kind`, whatever its text.
#define EXPECT_ERROR_KIND(expr, kind) EXPECT_TRUE(::qm_base::testing::is_error_kind((expr), (kind)))
#define ASSERT_ERROR_KIND(expr, kind) ASSERT_TRUE(::qm_base::testing::is_error_kind((expr), (kind)))

// The result holds an error whose display text is `text`.
#define EXPECT_ERROR_TEXT(expr, text) \
  EXPECT_TRUE(::qm_base::testing::is_error_text((expr), std::string(text)))
#define ASSERT_ERROR_TEXT(expr, text) \
  ASSERT_TRUE(::qm_base::testing::is_error_text((expr), std::string(text)))
