// The random source for the operations of the cryptography core that cannot
// fail, and the time text of identity records.
#include "internal.h"

#include <qm_base/random.h>
#include <qm_base/result.h>
#include <qm_base/time.h>

#include "qm_crypto/secret_bytes.h"

namespace qm_crypto {

namespace detail {

void os_random(const qm_base::Env& env, std::span<std::uint8_t> out) {
  if (!env.random_bytes(out)) {
    throw qm_base::ProgrammingError("the random source failed");
  }
}

std::string now_time_text(const qm_base::Env& env) {
  auto text = qm_base::format_rfc3339(env.now(), qm_base::SecondsFormat::AutoSi,
                                      /*use_z=*/false);
  if (!text) throw qm_base::ProgrammingError("the system clock is out of the calendar's range");
  return std::move(*text);
}

}  // namespace detail
}  // namespace qm_crypto
