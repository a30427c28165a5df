#include "signing_failure.h"

#include "qm_policy/sanitizer.h"

namespace qm_consent {

std::string sanitized_signing_failure(std::string_view failure) {
  return qm_policy::sanitize_error_message(failure).as_str();
}

}  // namespace qm_consent
