// The label words of the history index code: full Unicode lower-casing, then
// maximal runs of Unicode Alphabetic or Numeric (Nd, Nl, No) characters.
// Private to qm_domain.
#pragma once

#include <string>
#include <string_view>

namespace qm_domain::index_text {

// Words of `text` after full lower-casing, joined with one blank.
// "Blood Pressure (Systolic)" gives "blood pressure systolic".
std::string label_words(std::string_view text);

}  // namespace qm_domain::index_text
