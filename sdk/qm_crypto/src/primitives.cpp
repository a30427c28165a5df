// The random source for the operations of the cryptography core that cannot
// fail.
#include <qm_base/random.h>
#include <qm_base/result.h>

#include "internal.h"
#include "qm_crypto/secret_bytes.h"

namespace qm_crypto {

namespace detail {

void os_random(std::span<std::uint8_t> out) {
  if (!qm_base::random_bytes(out)) {
    throw qm_base::ProgrammingError("the operating system's random source failed");
  }
}

}  // namespace detail
}  // namespace qm_crypto
