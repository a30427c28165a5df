// The policy component's one error type.
//
// The sanitiser, the gate and the redactor never fail on text: what they
// cannot examine they replace. Errors arise only where a caller hands over
// something unusable: a list of sensitive field names that cannot form a
// pattern, or JSON text that the strict reader refuses.
//
// Thread safety: errors are plain values.
#pragma once

#include <cstdint>

#include "qm_base/error.h"

namespace qm_policy {

enum class PolicyErrorKind : std::uint8_t {
  // The configured sensitive field names do not compile into one pattern
  // (bytes that are not UTF-8, or more than the engine accepts).
  SensitivePatternInvalid,
  // JSON text handed to a walk was refused by the strict reader (syntax,
  // nesting deeper than 128, a repeated key).
  InvalidJson,
};

}  // namespace qm_policy

template <>
struct qm_base::ErrorCases<qm_policy::PolicyErrorKind> {
  using K = qm_policy::PolicyErrorKind;
  static constexpr qm_base::ErrorCase<K> table[] = {
      {K::SensitivePatternInvalid, "sensitive_pattern_invalid",
       "The sensitive field names cannot be used: {}"},
      {K::InvalidJson, "invalid_json", "The JSON text cannot be read: {}"},
  };
};

namespace qm_policy {

struct PolicyError : qm_base::Error<PolicyErrorKind> {
  using Error::Error;
};

}  // namespace qm_policy
