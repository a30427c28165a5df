// The Health Event pattern table: every pattern of the rules, compiled once
// per process as function-local statics (C++ guarantees one initialisation
// under concurrent first use).
#include "health_event/patterns.h"

#include <string>

#include "qm_base/result.h"

namespace qm_vault::health_event::patterns {
namespace {

// The apostrophe as people type it: ASCII, or the typographic quotes.
#define QM_APOS "['\u2018\u2019]"

constexpr std::string_view kCountWords =
    R"(\d+|a couple of|a couple|couple of|a few|few|an|a|one|two|three|four|five|six|seven|eight|nine|ten|eleven|twelve|fifteen|twenty|thirty)";
constexpr std::string_view kUnitWords = R"(minutes?|mins?|hours?|hrs?|days?|weeks?|months?|years?)";

std::string long_ago_phrases() {
  return std::string(
      R"(when i was (?:\d+|a (?:kid|child|teen|teenager|baby|toddler|boy|girl)|an infant|young|little|small|(?:one|two|three|four|five|six|seven|eight|nine|ten|eleven|twelve|thirteen|fourteen|fifteen|sixteen|seventeen|eighteen|nineteen|twenty)(?: years old)?))"
      R"(|as a (?:kid|child|teenager|teen|baby))"
      R"(|in (?:high school|middle school|grade school|college|university))"
      R"(|(?:years|ages|a while|a long time) ago)"
      R"(|growing up)"
      R"(|once)");
}

qm_base::Regex compile(std::string_view pattern) {
  auto compiled = qm_base::Regex::compile(pattern);
  if (!compiled) throw qm_base::ProgrammingError("health event rule pattern");
  return std::move(*compiled);
}

std::string cat(std::initializer_list<std::string_view> parts) {
  std::string out;
  for (std::string_view part : parts) out += part;
  return out;
}

}  // namespace

#define QM_PATTERN(name, ...)                                    \
  const qm_base::Regex& name() {                                 \
    static const qm_base::Regex compiled = compile(__VA_ARGS__); \
    return compiled;                                             \
  }

QM_PATTERN(
    question_re,
    R"(^(?:what|when|where|why|how|who|which|did|do|does|is|are|was i|were i|was it|should|could|can|would|will|have|has|had i|am i|tell me|show me|remind me)\b)")
QM_PATTERN(negation_re,
           R"(\b(?:didn)" QM_APOS R"(t|did not|didnt|never|haven)" QM_APOS
           R"(t|have not|hasn)" QM_APOS R"(t|wasn)" QM_APOS R"(t|was not|no longer|not)\b)")
QM_PATTERN(faint_re, R"(\b(?:fainted|passed out|blacked out|collapsed)\b)")
QM_PATTERN(past_tense_re,
           R"(\b(?:had|got|was|were|felt|came|woke|started|began|went|ended|lasted|[a-z]{3,}ed)\b)")
QM_PATTERN(body_preposition_re, R"(\b(?:in my|on my|to my|of my|both my|both|my|the)\s)")
QM_PATTERN(severity_re, R"(\b(mild|moderate|severe)\b)")
QM_PATTERN(fall_verb_re, R"(\b(fell|tripped|slipped)\b)")
QM_PATTERN(
    fall_idiom_re,
    R"(^\s+(?:asleep|ill|sick|behind|apart|in love|for|my mind|out of|through|short|off the wagon)\b)")
QM_PATTERN(
    measurement_subject_re,
    R"(\b(?:steps|weight|score|scores|pressure|sugar|sugars|level|levels|number|numbers|temperature|temp|rate|count|it|prices?|reading|readings|oxygen|glucose|hrv)\s+(?:has\s+|have\s+|had\s+)?$)")
QM_PATTERN(injury_re, R"((?x)
    \b(?:had|took)\s(?:a\s)?(?:bad\s)?(?:fall|tumble)\b
  | \bhit\s(?:my|the\sback\sof\smy)\b
  | \bbanged\smy\b
  | \bcut\s(?:my|myself)\b
  | \b(?:burned|burnt|scalded)\s(?:my|myself)\b
  | \bgot\s(?:burned|burnt|scalded|stung|bitten|cut|hurt|injured)\b
  | \b(?:sprained|fractured|dislocated|bruised)\b
  | \btwisted\s(?:my|a|an|his|her|their|both)\b
  | \b(?:broke|injured|strained|hurt)\s(?:my|a|an|his|her|their|both)\b
  | \bpulled\s(?:a\smuscle|my)\b
  | \bstung\b
  | \b(?:bitten|bit)\sby\b
  | \bcrashed\b
  | \b(?:car|bike|bicycle|skiing|work)\saccident\b
  | \bwas\sin\san\saccident\b)")
QM_PATTERN(
    exposure_re,
    R"(\b(?:smoke|wildfire|wildfires|heat wave|heatwave|mold|fumes|chemicals?|exposed to|exposure to)\b)")
QM_PATTERN(
    third_party_verb_re,
    R"(^(?:fell|tripped|slipped|fainted|passed|cut|burned|burnt|sprained|twisted|broke|fractured|was|got|had|hit)\b)")
QM_PATTERN(lead_in_re,
           R"(^(?:so |well |um |oh )?(?:i)" QM_APOS R"(ve had an? |i)" QM_APOS
           R"(ve had |i had an? |i got an? |i)" QM_APOS R"(ve got an? |had an? |got an? |i)" QM_APOS
           R"(ve |i was |i am |i)" QM_APOS R"(m |i ))")
QM_PATTERN(
    clock_time_re,
    R"(\b(?:at |around |about )?(\d{1,2})(?::(\d{2}))? ?(am\b|pm\b|a\.m\.|p\.m\.)|\bat (\d{1,2}):(\d{2})\b)")
QM_PATTERN(long_ago_re, cat({R"(\b(?:)", long_ago_phrases(), R"()\b)"}))
QM_PATTERN(all_day_re, R"(\ball (?:day|afternoon)\b)")
QM_PATTERN(duration_re,
           cat({R"(\bfor (?:about |around )?()", kCountWords, ") (", kUnitWords, R"()\b)"}))
QM_PATTERN(until_re, cat({R"(\buntil (today|yesterday|this morning|)", kWeekdayNames, R"()\b)"}))

#undef QM_PATTERN
#undef QM_APOS

const std::vector<qm_base::Regex>& date_rules() {
  static const std::vector<qm_base::Regex> rules = [] {
    const std::string m(kMonthNames);
    const std::string w(kWeekdayNames);
    const std::string c(kCountWords);
    const std::string u(kUnitWords);
    const std::vector<std::string> texts = {
        R"(\b(?:on )?(\d{4})-(\d{2})-(\d{2})\b)",
        R"(\b(?:on )?()" + m + R"()\.? (\d{1,2})(?:st|nd|rd|th)?,? (\d{4})\b)",
        R"(\b(?:on )?(?:the )?(\d{1,2})(?:st|nd|rd|th)? (?:of )?()" + m + R"()\.?,? (\d{4})\b)",
        R"(\b(?:in )?()" + m + R"()\.?,? (?:of )?(\d{4})\b)",
        R"(\b(?:on )?()" + m + R"()\.? (\d{1,2})(?:st|nd|rd|th)?\b)",
        R"(\b(?:on )?(?:the )?(\d{1,2})(?:st|nd|rd|th)? (?:of )?()" + m + R"()\b)",
        R"(\b(?:in|last|this) ()" + m + R"()\b)",
        R"(\b(?:in|back in|during) ((?:19|20)\d{2})\b)",
        R"(\b()" + c + ") (" + u + R"() ago\b)",
        R"(\bthe day before yesterday\b)",
        R"(\blast night\b)",
        R"(\byesterday(?: (?:morning|afternoon|evening|night))?\b)",
        R"(\b(?:today|this morning|this afternoon|this evening|tonight|earlier today)\b)",
        R"(\b(?:on |last |this past )?()" + w + R"()(?: (?:morning|afternoon|evening|night))?\b)",
        R"(\blast week\b)",
        R"(\blast month\b)",
        R"(\blast year\b)",
        R"(\b(?:tomorrow|next (?:week|month|year|monday|tuesday|wednesday|thursday|friday|saturday|sunday))\b)",
        R"(\b((?:19|20)\d{2})\b)",
    };
    std::vector<qm_base::Regex> out;
    out.reserve(texts.size());
    for (const std::string& text : texts) out.push_back(compile(text));
    return out;
  }();
  return rules;
}

bool matches(const qm_base::Regex& re, std::string_view text) {
  auto found = re.is_match(text);
  return found && *found;
}

std::optional<qm_base::Match> find(const qm_base::Regex& re, std::string_view text) {
  auto found = re.find(text);
  if (!found) return std::nullopt;
  return *found;
}

std::optional<qm_base::Captures> captures(const qm_base::Regex& re, std::string_view text) {
  auto found = re.captures(text);
  if (!found) return std::nullopt;
  return *found;
}

std::vector<qm_base::Match> find_all(const qm_base::Regex& re, std::string_view text) {
  auto found = re.find_iter(text);
  if (!found) return {};
  return std::move(*found);
}

std::vector<qm_base::Captures> captures_all(const qm_base::Regex& re, std::string_view text) {
  auto found = re.captures_iter(text);
  if (!found) return {};
  return std::move(*found);
}

}  // namespace qm_vault::health_event::patterns
