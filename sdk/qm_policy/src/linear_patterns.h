// The forms in which the component writes its three e-mail and record-number
// patterns, so that a backtracking engine stays linear on hostile text.
//
// Each is equivalent to the plain form noted above it: it finds exactly the
// same matches (tests compare both on many random texts).
//
// E-mail addresses: a local part cannot contain "@", so the local part of a
// match is always the whole run of local-part characters from its start to the
// next non-member. A start inside that run therefore reaches the same "@" and
// the same rest as the first start in it, and fails where that one failed.
// The plain form retries every start inside a failed run and takes quadratic
// time on a long run ("a.a.a...@", tens of kilobytes). Here the run is taken
// possessively and (*SKIP) moves the next attempt to its end.
//
// Record numbers: the separators between the keyword and the number
// (`\s*#?\s*[:.]?\s*`) can split a run of spaces in cubically many ways, all of
// which fail alike, because the number that follows starts with none of those
// characters. The greedy split is the only one that can lead on to a number, so
// the separators are taken as one atomic group.
#pragma once

#include <string_view>

namespace qm_policy::detail {

// Plain: \b[A-Za-z0-9._%+-]+@[A-Za-z0-9.-]+\.[A-Za-z]{2,}\b
inline constexpr std::string_view kMessageEmailPattern =
    R"(\b[A-Za-z0-9._%+-]++(*SKIP)@[A-Za-z0-9.-]+\.[A-Za-z]{2,}\b)";

// Plain: \b[\w.+-]+@[\w-]+\.[\w.-]+\b
inline constexpr std::string_view kDocumentEmailPattern = R"(\b[\w.+-]++(*SKIP)@[\w-]+\.[\w.-]+\b)";

// Plain: (?i)\b(?:MRN|Acct|Account|Record)\s*#?\s*[:.]?\s*[\w-]*\d[\w-]*\b
inline constexpr std::string_view kDocumentRecordNumberPattern =
    R"((?i)\b(?:MRN|Acct|Account|Record)(?>\s*#?\s*[:.]?\s*)[\w-]*\d[\w-]*\b)";

}  // namespace qm_policy::detail
