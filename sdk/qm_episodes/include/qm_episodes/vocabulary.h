// The condition-course vocabulary: for a small set of conditions, how each
// runs over time (relapsing, one-off, ongoing), the typical length of one
// flare or episode where a published source gives one, and the sources. Two
// inbound crosswalks map ICD-10-CM and SNOMED CT codes onto its condition ids;
// a code that no entry lists maps to no condition.
//
// The built-in vocabulary (`vocab()`) is parsed once, on first use, and shared
// read-only for the life of the process. Lookups are linear scans in file
// order and return pointers into the vocabulary (nullptr for none).
//
// Thread safety: a parsed Vocabulary is immutable; `vocab()` initialises under
// a once-only guard.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "qm_base/result.h"
#include "qm_episodes/error.h"

namespace qm_episodes {

// How a condition runs: flare-ups, one episode at a time, or no distinct flares.
enum class Course : std::uint8_t { Relapsing, OneOff, Ongoing };

// The JSON text of a course: "relapsing", "one_off", "ongoing".
std::string_view course_text(Course course);

struct ConditionCourse {
  std::string id;
  std::string label;
  // A domain id of the health-domain vocabulary.
  std::string domain;
  // Phrases in normalised form (lower-case letters and single spaces).
  std::vector<std::string> terms;
  Course course = Course::Ongoing;
  // Typical length of one flare or episode.
  std::optional<std::uint32_t> flare_window_days;
  std::string basis;
  // Ids of VocabularySource entries.
  std::vector<std::string> sources;
};

struct VocabularySource {
  std::string id;
  std::string citation;
  std::optional<std::string> pmid;
  std::optional<std::string> url;
};

struct CourseCrosswalkEntry {
  std::string condition;
  std::optional<std::string> code;
  std::optional<std::string> prefix;
};

struct CourseCrosswalk {
  // Names and URIs of the coding system, ASCII lower-cased.
  std::vector<std::string> source_system_uris;
  // File order is matching order.
  std::vector<CourseCrosswalkEntry> entries;
  // Prefix matching on ICD-10-CM codes; exact matching otherwise.
  bool icd_prefix = false;
};

// A (system, code) pair.
using Coding = std::pair<std::string_view, std::string_view>;

class Vocabulary {
 public:
  // Parses a vocabulary text and its crosswalk texts, in order.
  static qm_base::Result<Vocabulary, EpisodesError> parse(
      std::string_view vocabulary_json, std::span<const std::string_view> crosswalk_jsons);

  const std::string& version() const { return version_; }
  const std::vector<ConditionCourse>& conditions() const { return conditions_; }
  const std::vector<VocabularySource>& sources() const { return sources_; }
  const std::vector<CourseCrosswalk>& crosswalks() const { return crosswalks_; }

  // The condition or source of that id (byte for byte), or nullptr.
  const ConditionCourse* condition(std::string_view id) const;
  const VocabularySource* source(std::string_view id) const;

  // The condition a free-text phrase names, after term normalisation.
  const ConditionCourse* for_term(std::string_view text) const;

  // The condition one coding maps to. The system is trimmed and ASCII
  // lower-cased; an ICD-10-CM code is trimmed, upper-cased and stripped of
  // dots and matched by prefix, other codes are trimmed and matched exactly.
  const ConditionCourse* for_coding(std::string_view system, std::string_view code) const;

  // The first of the codings that maps to a condition.
  const ConditionCourse* for_codings(std::span<const Coding> codings) const;

 private:
  std::string version_;
  std::vector<ConditionCourse> conditions_;
  std::vector<VocabularySource> sources_;
  std::vector<CourseCrosswalk> crosswalks_;
};

// The built-in vocabulary with its ICD-10-CM and SNOMED CT crosswalks. Throws
// ProgrammingError if the built-in texts do not parse.
const Vocabulary& vocab();

}  // namespace qm_episodes
