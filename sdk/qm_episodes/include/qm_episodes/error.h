// Errors of the episodes component: the faults of a condition-course
// vocabulary or crosswalk text. The built-in texts are always well formed; a
// fault there is a broken build and surfaces as a ProgrammingError.
#pragma once

#include <cstdint>

#include "qm_base/error.h"

namespace qm_episodes {

enum class EpisodesErrorKind : std::uint8_t {
  VocabularyJson,
  Conditions,
  ConditionId,
  ConditionLabel,
  ConditionDomain,
  ConditionCourse,
  Sources,
  SourceId,
  SourceCitation,
  CrosswalkJson,
  CrosswalkEntries,
  CrosswalkEntryCondition,
};

}  // namespace qm_episodes

template <>
struct qm_base::ErrorCases<qm_episodes::EpisodesErrorKind> {
  using K = qm_episodes::EpisodesErrorKind;
  static constexpr qm_base::ErrorCase<K> table[] = {
      {K::VocabularyJson, "vocabulary_json", "condition vocabulary parses: {}"},
      {K::Conditions, "conditions", "conditions"},
      {K::ConditionId, "condition_id", "condition id"},
      {K::ConditionLabel, "condition_label", "condition label"},
      {K::ConditionDomain, "condition_domain", "condition domain"},
      {K::ConditionCourse, "condition_course", "condition course"},
      {K::Sources, "sources", "sources"},
      {K::SourceId, "source_id", "source id"},
      {K::SourceCitation, "source_citation", "source citation"},
      {K::CrosswalkJson, "crosswalk_json", "condition crosswalk parses: {}"},
      {K::CrosswalkEntries, "crosswalk_entries", "crosswalk entries"},
      {K::CrosswalkEntryCondition, "crosswalk_entry_condition", "crosswalk entry condition"},
  };
};

namespace qm_episodes {

struct EpisodesError : qm_base::Error<EpisodesErrorKind> {
  using Error::Error;
};

}  // namespace qm_episodes
