// Hostile texts for the pattern tables: long runs of the characters the
// patterns repeat over, with a real identifier before, inside or after them,
// and a clock to show that a scrub of them ends quickly.
#pragma once

#include <chrono>
#include <string>
#include <utility>
#include <vector>

namespace qm_policy::testing {

// Tens of kilobytes: far beyond any message, note or question.
inline constexpr std::size_t kRun = 40'000;

struct HostileText {
  std::string name;
  std::string text;
};

inline std::string run(std::string_view unit, std::size_t bytes = kRun) {
  std::string out;
  while (out.size() < bytes) out.append(unit);
  return out;
}

// Runs of spaces, digits, "@" and the separators the patterns allow, alone
// and around the openings of every pattern (keywords, house numbers, titles,
// local parts of addresses), ASCII-only and with one non-ASCII letter (which
// makes the engine use its slower Unicode classes).
inline std::vector<HostileText> hostile_texts() {
  std::vector<HostileText> texts = {
      {"spaces", run(" ")},
      {"digits", run("7")},
      {"ats", run("@")},
      {"digit_space", run("1 ")},
      {"digit_dash", run("12-")},
      {"digit_dot", run("1.")},
      {"digit_slash", run("12/")},
      {"local_part_then_at", run("a.") + "@" + run("b.") + "c"},
      {"at_between_words", run("a@")},
      {"dotted_domain", "x@" + run("a.") + "1"},
      {"record_then_spaces", "Record" + run(" ") + "#" + run(" ") + ":" + run(" ") + "A12345"},
      {"mrn_then_separators", "MRN" + run(": #") + "12345"},
      {"keywords", run("Record MRN Acct ")},
      {"record_dashes", "Account " + run("-1")},
      {"house_number_words", "12 " + run("Abc ") + "Street"},
      {"titles", run("Dr. Mrs Prof ")},
      {"title_spaces", "Dr" + run(" ") + "Lee"},
      {"phone_parts", run("(555) ")},
      {"names", run("Ann ann Lee ")},
  };
  const std::size_t ascii_count = texts.size();
  for (std::size_t i = 0; i < ascii_count; ++i) {
    texts.push_back({texts[i].name + "_unicode", "é " + texts[i].text});
  }
  return texts;
}

// Seconds taken by fn().
template <class F>
double seconds_for(F&& fn) {
  const auto start = std::chrono::steady_clock::now();
  std::forward<F>(fn)();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Generous for a sanitizer build on a shared machine; a backtracking pattern
// takes minutes on these texts.
inline constexpr double kQuickSeconds = 3.0;

}  // namespace qm_policy::testing
