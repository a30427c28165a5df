// The personal summary's own stylesheet: Letter pages with a running header
// and footer and a page counter, a cover, mastheads, callouts, condition,
// medicine and test cards, the timeline, the gap and comparison lists and
// the topic table, in a calm grey palette with gold marks for flagged
// values; on screen each page is drawn as a sheet.
#pragma once

#include <string_view>

namespace qm_vault::personal_summary_html::detail {

std::string_view personal_summary_stylesheet();

}  // namespace qm_vault::personal_summary_html::detail
