// The pattern table shared by the Health Event rules: the dialect is the
// core's regex wrapper (leftmost-first alternation, Unicode-aware \b \d \s),
// every pattern is written in lower case and is applied to text whose ASCII
// letters were lowered. Each pattern is compiled once per process on first
// use; a pattern that does not compile is a fault of the program and throws
// qm_base::ProgrammingError("health event rule pattern").
//
// Apostrophes: people (and phone keyboards) write "didn’t" and "I’ve" with
// the typographic quotes U+2018 and U+2019 as often as with the ASCII one, so
// every pattern that spells an apostrophe accepts all three.
//
// The helpers below never fail: a text the engine cannot search (not UTF-8,
// match limit) counts as no match.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "qm_base/regex.h"

namespace qm_vault::health_event::patterns {

// Shared alternations, for the word tables of the date rules.
inline constexpr std::string_view kMonthNames =
    "january|february|march|april|may|june|july|august|september|october|november|december|"
    "jan|feb|mar|apr|jun|jul|aug|sept|sep|oct|nov|dec";
inline constexpr std::string_view kWeekdayNames =
    "monday|tuesday|wednesday|thursday|friday|saturday|sunday";

const qm_base::Regex& question_re();
const qm_base::Regex& negation_re();
const qm_base::Regex& faint_re();
const qm_base::Regex& past_tense_re();
const qm_base::Regex& body_preposition_re();
const qm_base::Regex& severity_re();
const qm_base::Regex& fall_verb_re();
const qm_base::Regex& fall_idiom_re();
const qm_base::Regex& measurement_subject_re();
const qm_base::Regex& injury_re();
const qm_base::Regex& exposure_re();
const qm_base::Regex& third_party_verb_re();
const qm_base::Regex& lead_in_re();
const qm_base::Regex& clock_time_re();
const qm_base::Regex& long_ago_re();
const qm_base::Regex& all_day_re();
const qm_base::Regex& duration_re();
const qm_base::Regex& until_re();

// The nineteen date rules, in the order they are tried (rule number = index).
inline constexpr std::size_t kDateRuleCount = 19;
const std::vector<qm_base::Regex>& date_rules();

// Whether re matches anywhere in text.
bool matches(const qm_base::Regex& re, std::string_view text);
// The first match, or none.
std::optional<qm_base::Match> find(const qm_base::Regex& re, std::string_view text);
// The groups of the first match, or none.
std::optional<qm_base::Captures> captures(const qm_base::Regex& re, std::string_view text);
// Every non-overlapping match, left to right (empty on an engine failure).
std::vector<qm_base::Match> find_all(const qm_base::Regex& re, std::string_view text);
std::vector<qm_base::Captures> captures_all(const qm_base::Regex& re, std::string_view text);

}  // namespace qm_vault::health_event::patterns
