// The parts of declared records that need no template.
#include "qm_base/record.h"

#include <algorithm>
#include <limits>

namespace qm_base::record_detail {

void check_unique_field_names(std::span<const std::string_view> names) {
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (std::find(names.begin(), names.begin() + static_cast<std::ptrdiff_t>(i), names[i]) !=
        names.begin() + static_cast<std::ptrdiff_t>(i)) {
      throw ProgrammingError("record declaration names a field twice");
    }
  }
}

Json parse_own_json_text(const std::string& text) {
  // The text comes from JsonWriter, so it is well-formed whatever its depth.
  auto value = parse_json(text, std::numeric_limits<std::size_t>::max());
  if (!value) throw ProgrammingError("JSON writer produced text its reader refuses");
  return std::move(*value);
}

}  // namespace qm_base::record_detail
