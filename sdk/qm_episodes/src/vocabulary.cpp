#include "qm_episodes/vocabulary.h"

#include <algorithm>
#include <array>
#include <limits>

#include "embedded_data.h"
#include "qm_base/json.h"
#include "qm_base/unicode.h"
#include "qm_domain/lab.h"

namespace qm_episodes {
namespace {

using qm_base::Json;
using K = EpisodesErrorKind;

qm_base::Result<std::string, EpisodesError> required_string(const Json& object,
                                                            std::string_view key, K kind) {
  const auto value = qm_base::get_str(object, key);
  if (!value) return qm_base::make_unexpected(EpisodesError(kind));
  return std::string(*value);
}

std::optional<std::string> optional_string(const Json& object, std::string_view key) {
  const auto value = qm_base::get_str(object, key);
  if (!value) return std::nullopt;
  return std::string(*value);
}

// The string elements of an array member, in order; nothing when the member
// is no array.
std::vector<std::string> string_list(const Json& object, std::string_view key) {
  std::vector<std::string> out;
  if (const Json::array_t* array = qm_base::get_array(object, key)) {
    for (const Json& element : *array) {
      if (const auto text = qm_base::as_str(element)) out.emplace_back(*text);
    }
  }
  return out;
}

qm_base::Result<ConditionCourse, EpisodesError> read_condition(const Json& object) {
  ConditionCourse c;
  QM_TRY_ASSIGN(c.id, required_string(object, "id", K::ConditionId));
  QM_TRY_ASSIGN(c.label, required_string(object, "label", K::ConditionLabel));
  QM_TRY_ASSIGN(c.domain, required_string(object, "domain", K::ConditionDomain));
  c.terms = string_list(object, "terms");
  const auto course = qm_base::get_str(object, "course");
  if (course == "relapsing") {
    c.course = Course::Relapsing;
  } else if (course == "one_off") {
    c.course = Course::OneOff;
  } else if (course == "ongoing") {
    c.course = Course::Ongoing;
  } else {
    return qm_base::make_unexpected(EpisodesError(K::ConditionCourse));
  }
  // A whole, non-negative number of days; larger ones saturate.
  if (const auto days = qm_base::get_u64(object, "flare_window_days")) {
    c.flare_window_days = static_cast<std::uint32_t>(
        std::min<std::uint64_t>(*days, std::numeric_limits<std::uint32_t>::max()));
  }
  c.basis = optional_string(object, "basis").value_or(std::string());
  c.sources = string_list(object, "sources");
  return c;
}

qm_base::Result<CourseCrosswalk, EpisodesError> read_crosswalk(std::string_view text) {
  QM_TRY_ASSIGN(const Json root, qm_base::parse_json(text), [](const qm_base::JsonError& e) {
    return EpisodesError(K::CrosswalkJson, e.message());
  });
  CourseCrosswalk crosswalk;
  for (std::string& uri : string_list(root, "source_system_uris")) {
    crosswalk.source_system_uris.push_back(qm_base::ascii_lower(uri));
  }
  crosswalk.icd_prefix = qm_base::get_str(root, "match") == "icd_prefix";
  const Json::array_t* entries = qm_base::get_array(root, "entries");
  if (!entries) return qm_base::make_unexpected(EpisodesError(K::CrosswalkEntries));
  for (const Json& e : *entries) {
    CourseCrosswalkEntry entry;
    QM_TRY_ASSIGN(entry.condition, required_string(e, "condition", K::CrosswalkEntryCondition));
    entry.code = optional_string(e, "code");
    entry.prefix = optional_string(e, "prefix");
    crosswalk.entries.push_back(std::move(entry));
  }
  return crosswalk;
}

}  // namespace

std::string_view course_text(Course course) {
  switch (course) {
    case Course::Relapsing:
      return "relapsing";
    case Course::OneOff:
      return "one_off";
    case Course::Ongoing:
      break;
  }
  return "ongoing";
}

qm_base::Result<Vocabulary, EpisodesError> Vocabulary::parse(
    std::string_view vocabulary_json, std::span<const std::string_view> crosswalk_jsons) {
  QM_TRY_ASSIGN(
      const Json root, qm_base::parse_json(vocabulary_json),
      [](const qm_base::JsonError& e) { return EpisodesError(K::VocabularyJson, e.message()); });
  Vocabulary v;
  const Json::array_t* conditions = qm_base::get_array(root, "conditions");
  if (!conditions) return qm_base::make_unexpected(EpisodesError(K::Conditions));
  for (const Json& c : *conditions) {
    QM_TRY_ASSIGN(ConditionCourse condition, read_condition(c));
    v.conditions_.push_back(std::move(condition));
  }
  const Json::array_t* sources = qm_base::get_array(root, "sources");
  if (!sources) return qm_base::make_unexpected(EpisodesError(K::Sources));
  for (const Json& s : *sources) {
    VocabularySource source;
    QM_TRY_ASSIGN(source.id, required_string(s, "id", K::SourceId));
    QM_TRY_ASSIGN(source.citation, required_string(s, "citation", K::SourceCitation));
    source.pmid = optional_string(s, "pmid");
    source.url = optional_string(s, "url");
    v.sources_.push_back(std::move(source));
  }
  v.version_ = optional_string(root, "version").value_or(std::string());
  for (std::string_view text : crosswalk_jsons) {
    QM_TRY_ASSIGN(CourseCrosswalk crosswalk, read_crosswalk(text));
    v.crosswalks_.push_back(std::move(crosswalk));
  }
  return v;
}

const ConditionCourse* Vocabulary::condition(std::string_view id) const {
  for (const ConditionCourse& c : conditions_) {
    if (c.id == id) return &c;
  }
  return nullptr;
}

const VocabularySource* Vocabulary::source(std::string_view id) const {
  for (const VocabularySource& s : sources_) {
    if (s.id == id) return &s;
  }
  return nullptr;
}

const ConditionCourse* Vocabulary::for_term(std::string_view text) const {
  const std::string term = qm_domain::normalize_term(text);
  if (term.empty()) return nullptr;
  for (const ConditionCourse& c : conditions_) {
    for (const std::string& t : c.terms) {
      if (t == term) return &c;
    }
  }
  return nullptr;
}

const ConditionCourse* Vocabulary::for_coding(std::string_view system,
                                              std::string_view code) const {
  if (crosswalks_.empty()) return nullptr;
  const std::string sys = qm_base::ascii_lower(qm_base::trim_white_space(system));
  const std::string_view trimmed = qm_base::trim_white_space(code);
  for (const CourseCrosswalk& crosswalk : crosswalks_) {
    const auto& uris = crosswalk.source_system_uris;
    if (std::find(uris.begin(), uris.end(), sys) == uris.end()) continue;
    const CourseCrosswalkEntry* hit = nullptr;
    if (crosswalk.icd_prefix) {
      std::string key = qm_base::ascii_upper(trimmed);
      std::erase(key, '.');
      for (const CourseCrosswalkEntry& e : crosswalk.entries) {
        if (e.prefix && std::string_view(key).starts_with(*e.prefix)) {
          hit = &e;
          break;
        }
      }
    } else {
      for (const CourseCrosswalkEntry& e : crosswalk.entries) {
        if (e.code && *e.code == trimmed) {
          hit = &e;
          break;
        }
      }
    }
    if (hit) return condition(hit->condition);
  }
  return nullptr;
}

const ConditionCourse* Vocabulary::for_codings(std::span<const Coding> codings) const {
  for (const auto& [system, code] : codings) {
    if (const ConditionCourse* c = for_coding(system, code)) return c;
  }
  return nullptr;
}

const Vocabulary& vocab() {
  // A failed parse is a broken build; the next call tries again.
  static const Vocabulary shared = [] {
    const std::array<std::string_view, 2> crosswalks{
        qm_episodes_embedded::file("crosswalk_icd10cm_condition_course.json"),
        qm_episodes_embedded::file("crosswalk_snomedct_condition_course.json")};
    auto parsed = Vocabulary::parse(qm_episodes_embedded::file("condition_course_vocabulary.json"),
                                    crosswalks);
    if (!parsed) throw qm_base::ProgrammingError(parsed.error().message());
    return std::move(*parsed);
  }();
  return shared;
}

}  // namespace qm_episodes
