// Display texts of errors.
#include "qm_base/error.h"

namespace qm_base::error_detail {

std::string compose(std::string_view text, std::string_view detail) {
  const std::size_t at = text.find("{}");
  if (at == std::string_view::npos) return std::string(text);
  std::string out;
  out.reserve(text.size() - 2 + detail.size());
  out.append(text.substr(0, at));
  out.append(detail);
  out.append(text.substr(at + 2));
  return out;
}

}  // namespace qm_base::error_detail
