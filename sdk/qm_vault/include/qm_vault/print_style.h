// The print stylesheet shared by the intake document and the health summary:
// US Letter pages with a page counter, the masthead, banner, boxes, lists,
// lab cards, timeline, coverage tables and footer, and a screen view that
// draws each page as a sheet.
#pragma once

#include <string_view>

namespace qm_vault {

std::string_view print_stylesheet();

}  // namespace qm_vault
