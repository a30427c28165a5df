// Results and programming errors shared by every component.
//
// Expected failures are values: a function that can fail returns
// `Result<T, E>`, where E is the component's error type (error.h gives every
// one the same shape). A Result may not be ignored: the compiler warns when a
// call's Result is dropped. A broken invariant that no caller can recover from
// (an embedded document that breaks its loader's rules, say) is a
// ProgrammingError: it is thrown inside a component and caught at the core
// interface, where it becomes an unexpected failure. Nothing calls abort().
#pragma once

#include <stdexcept>
#include <string>
#include <tl/expected.hpp>
#include <utility>

#include "qm_base/error.h"

namespace qm_base {

// tl::expected that must be looked at. Everything tl::expected offers works
// on it; results of its monadic helpers convert back.
template <class T, class E>
class [[nodiscard]] Result : public tl::expected<T, E> {
 public:
  using Base = tl::expected<T, E>;
  using Base::Base;

  Result() = default;
  Result(const Base& other) : Base(other) {}
  Result(Base&& other) : Base(std::move(other)) {}
};

using tl::make_unexpected;
using tl::unexpected;

// A fault in the program itself, never in its input. The message is fixed text
// chosen by the thrower and never carries secrets or record contents.
class ProgrammingError : public std::logic_error {
 public:
  explicit ProgrammingError(const std::string& message) : std::logic_error(message) {}
};

}  // namespace qm_base
