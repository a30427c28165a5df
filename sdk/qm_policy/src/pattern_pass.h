// One replacement pass of a pattern over outside text.
//
// The sanitiser, the policy gate and the redactor all replace every match of a
// fixed pattern by a literal tag. They share one rule for a match that cannot
// finish (a match limit, text that is not UTF-8, an engine failure): the text
// is never passed on unscrubbed. A pass reports the failure as a value and the
// caller replaces the whole text by the tag of the pattern that failed.
//
// Thread safety: pure functions; a compiled Regex may be shared by threads.
#pragma once

#include <string>
#include <string_view>

#include "qm_base/regex.h"
#include "qm_base/result.h"

namespace qm_policy::detail {

// Returns `text` with every non-overlapping match of `pattern`, found left to
// right, replaced by `replacement` inserted literally (no "$" expansion).
// Returns the engine's RegexError when the matching could not be completed.
qm_base::Result<std::string, qm_base::RegexError> replace_all_literal(const qm_base::Regex& pattern,
                                                                      std::string_view text,
                                                                      std::string_view replacement);

// As replace_all_literal, but a failed match makes the whole text
// `replacement`: text that could not be examined is treated as all sensitive.
std::string replace_all_or_mark(const qm_base::Regex& pattern, std::string_view text,
                                std::string_view replacement);

// Whether `pattern` matches anywhere in `text`; a match that could not be
// completed counts as found, so a caller never takes it for clean text.
bool matches_or_assume(const qm_base::Regex& pattern, std::string_view text);

}  // namespace qm_policy::detail
