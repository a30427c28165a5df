// Literal replace-all over the regex wrapper, with the fail-closed rule: a
// failed match never lets text through as if it had been examined.
#include "pattern_pass.h"

#include <vector>

namespace qm_policy::detail {

qm_base::Result<std::string, qm_base::RegexError> replace_all_literal(
    const qm_base::Regex& pattern, std::string_view text, std::string_view replacement) {
  // One search over the whole text (one UTF-8 check, one match data) gives
  // every span; the output is then assembled without template expansion.
  QM_TRY_ASSIGN(const std::vector<qm_base::Match> matches, pattern.find_iter(text));
  if (matches.empty()) return std::string(text);
  std::string out;
  out.reserve(text.size());
  std::size_t last = 0;
  for (const auto& m : matches) {
    out.append(text.substr(last, m.start - last));
    out.append(replacement);
    last = m.end;
  }
  out.append(text.substr(last));
  return out;
}

std::string replace_all_or_mark(const qm_base::Regex& pattern, std::string_view text,
                                std::string_view replacement) {
  auto replaced = replace_all_literal(pattern, text, replacement);
  if (!replaced) return std::string(replacement);
  return std::move(*replaced);
}

bool matches_or_assume(const qm_base::Regex& pattern, std::string_view text) {
  const auto found = pattern.is_match(text);
  return !found || *found;
}

}  // namespace qm_policy::detail
