// Results and programming errors shared by every component.
//
// Expected failures are values: each component returns tl::expected<T, E> with
// its own error enumeration E. A broken invariant that no caller can recover
// from (an embedded document that breaks its loader's rules, say) is a
// ProgrammingError: it is thrown inside a component and caught at the core
// interface, where it becomes an unexpected failure. Nothing calls abort().
#pragma once

#include <stdexcept>
#include <string>
#include <tl/expected.hpp>

namespace qm_base {

template <class T, class E>
using Result = tl::expected<T, E>;

using tl::make_unexpected;
using tl::unexpected;

// A fault in the program itself, never in its input. The message is fixed text
// chosen by the thrower and never carries secrets or record contents.
class ProgrammingError : public std::logic_error {
 public:
  explicit ProgrammingError(const std::string& message) : std::logic_error(message) {}
};

}  // namespace qm_base
