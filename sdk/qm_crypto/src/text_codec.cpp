// The time text of identity records.
#include <qm_base/result.h>
#include <qm_base/time.h>

#include "internal.h"

namespace qm_crypto::detail {

std::string now_time_text() {
  auto text = qm_base::format_rfc3339(qm_base::SystemClock::instance().now(),
                                      qm_base::SecondsFormat::AutoSi,
                                      /*use_z=*/false);
  if (!text) throw qm_base::ProgrammingError("the system clock is out of the calendar's range");
  return std::move(*text);
}

}  // namespace qm_crypto::detail
