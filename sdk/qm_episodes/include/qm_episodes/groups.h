// Episode groups: dated condition entries grouped into flare-ups (relapsing
// conditions) and episodes (one-off conditions), and runs of days on which a
// signal's rolling value stayed above or below the person's usual range.
//
// Entries chain while each starts less than the grouping window after the
// chain's latest end, and chaining never makes a group touch more calendar
// days than twice the window. With three or more closed flare-ups a relapsing
// condition's window adapts to the median length of the person's own, and
// each flare-up is judged against the earlier ones.
//
// Times are Unix epoch milliseconds, UTC; a day is floor(ms / 86,400,000).
//
// Thread safety: pure functions (the built-in vocabulary is read-only).
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "qm_baseline/baseline.h"
#include "qm_episodes/vocabulary.h"

namespace qm_episodes {

// One dated entry about a condition.
struct ConditionEntry {
  std::string id;
  // A condition id of the vocabulary.
  std::string condition_id;
  std::int64_t start_ms = 0;
  std::optional<std::int64_t> end_ms;
  // The person's rating, 0 to 10.
  std::optional<double> severity;
};

enum class EpisodeKind : std::uint8_t { FlareUp, Episode, OutsideUsual };
enum class EpisodeBasis : std::uint8_t { Typical, Personal, Baseline };
enum class EpisodeJudgement : std::uint8_t { NotJudged, Usual, WorseThanUsual };
enum class WorseOn : std::uint8_t { Severity, Length };
enum class UsualDirection : std::uint8_t { Above, Below };

// "flare_up", "episode", "outside_usual".
std::string_view episode_kind_text(EpisodeKind kind);
// "severity", "length".
std::string_view worse_on_text(WorseOn worse_on);

// One episode group.
struct Group {
  EpisodeKind kind = EpisodeKind::FlareUp;
  std::optional<std::string> condition_id;
  std::optional<std::string> signal_kind;
  std::string domain;
  std::int64_t start_ms = 0;
  // Inclusive.
  std::int64_t end_ms = 0;
  // Calendar days touched (condition groups) or days in the run.
  std::uint32_t days = 0;
  // The group may still grow.
  bool open = false;
  std::vector<std::string> entry_ids;
  EpisodeBasis basis = EpisodeBasis::Typical;
  std::uint32_t window_days = 0;
  std::uint32_t cap_days = 0;
  std::optional<double> peak_severity;
  EpisodeJudgement judgement = EpisodeJudgement::NotJudged;
  std::vector<WorseOn> worse_on;
  // Earlier flare-ups of the same condition it was compared with.
  std::uint32_t compared_with = 0;
  std::optional<UsualDirection> direction;

  // The stable id: "flare_up:migraine:<first entry id>",
  // "outside_usual:resting_heart_rate:<start day>", or "<kind>:<start ms>".
  std::string id() const;
};

// Flare-ups and episodes of all conditions over the built-in vocabulary.
std::vector<Group> condition_groups(std::span<const ConditionEntry> entries, std::int64_t as_of_ms);

// The same over a given vocabulary; ordered by start, ties by id.
std::vector<Group> condition_groups_with(const Vocabulary& vocabulary,
                                         std::span<const ConditionEntry> entries,
                                         std::int64_t as_of_ms);

// Runs of rolling days above or below a known personal usual range, oldest
// first.
std::vector<Group> outside_usual_runs(const qm_baseline::SignalBaseline& baseline,
                                      std::string_view domain);

// "Resting heart rate above your usual · 3 days".
std::string outside_usual_text(std::string_view label, UsualDirection direction,
                               std::uint32_t days);

}  // namespace qm_episodes
