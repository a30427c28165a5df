// Vaccine families: loading the family vocabulary and the CVX crosswalk into
// their prepared form, and placing an immunization in its series by code or by
// name.
//
// Names are matched by whole words after normalization. Before the family terms
// are tried, carrier-protein phrases are cut out of the name (a conjugate
// vaccine names the protein it is bound to, not what it protects against), and
// a name of passive protection (immune globulin, antitoxin) reaches nothing.
// Weak words (tetanus, diphtheria, toxoid) count only when no conjugate family
// is reached, since they often name the carrier of such a vaccine.
#include "qm_domain/vaccine.h"

#include <algorithm>
#include <cstddef>
#include <map>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "embedded_data.h"
#include "qm_base/record.h"
#include "qm_base/result.h"
#include "qm_base/unicode.h"

namespace qm_domain {
namespace {

using qm_base::JsonError;

using Words = std::vector<std::string>;

// The family document as read, before preparation.
struct FamilyFile {
  std::string version;
  std::vector<VaccineFamily> families;
  std::vector<std::string> carrier_phrases;
  std::map<std::string, std::vector<std::string>> weak_terms;
  std::vector<std::string> conjugate_families;
  std::vector<std::string> not_a_vaccine_phrases;
};

// The crosswalk document as read.
struct CvxFile {
  std::vector<std::string> source_system_uris;
  std::string mapping_version;
  std::vector<CvxRow> entries;
};

std::vector<std::string_view> words_of(std::string_view normalized) {
  std::vector<std::string_view> words;
  std::size_t start = 0;
  while (start < normalized.size()) {
    std::size_t end = normalized.find(' ', start);
    if (end == std::string_view::npos) end = normalized.size();
    words.push_back(normalized.substr(start, end - start));
    start = end + 1;
  }
  return words;
}

// The words of a document text: its normalized form split at spaces.
Words document_words(std::string_view text) {
  const std::string normalized = normalize_vaccine_name(text);
  Words words;
  for (const std::string_view word : words_of(normalized)) words.emplace_back(word);
  return words;
}

// Whether `phrase` occurs in `name` starting at word `at`.
bool occurs_at(const Words& phrase, const std::vector<std::string_view>& name, std::size_t at) {
  if (phrase.size() > name.size() || at > name.size() - phrase.size()) return false;
  for (std::size_t j = 0; j < phrase.size(); ++j) {
    if (name[at + j] != phrase[j]) return false;
  }
  return true;
}

// Whether `phrase` occurs anywhere in `name`. A phrase with no words (a
// document text without letters or digits) matches nothing.
bool occurs(const Words& phrase, const std::vector<std::string_view>& name) {
  if (phrase.empty() || phrase.size() > name.size()) return false;
  for (std::size_t at = 0; at + phrase.size() <= name.size(); ++at) {
    if (occurs_at(phrase, name, at)) return true;
  }
  return false;
}

// Removes Unicode white space at both ends, then every leading "0"; a code of
// zeros only becomes "0".
std::string_view normalize_cvx_code(std::string_view code) {
  const std::string_view trimmed = qm_base::trim_white_space(code);
  const std::size_t first = trimmed.find_first_not_of('0');
  if (first == std::string_view::npos)
    return trimmed.empty() ? trimmed : trimmed.substr(trimmed.size() - 1);
  return trimmed.substr(first);
}

[[noreturn]] void fail_load(std::string_view document, const JsonError& error) {
  throw qm_base::ProgrammingError(std::string(document) + ": " + error.message());
}

}  // namespace
}  // namespace qm_domain

// The records of the two documents. Lists the documents may leave out read as
// empty.

template <>
struct qm_base::RecordFields<qm_domain::VaccineFamily> {
  using R = qm_domain::VaccineFamily;
  static constexpr std::string_view name = "VaccineFamily";
  static inline const auto fields = std::tuple{
      qm_base::required("id", &R::id),
      qm_base::required("display", &R::display),
      qm_base::required("terms", &R::terms),
  };
};

template <>
struct qm_base::RecordFields<qm_domain::FamilyFile> {
  using R = qm_domain::FamilyFile;
  static constexpr std::string_view name = "FamilyFile";
  static inline const auto fields = std::tuple{
      qm_base::required("version", &R::version),
      qm_base::required("families", &R::families),
      qm_base::defaulted("carrier_phrases", &R::carrier_phrases),
      qm_base::defaulted("weak_terms", &R::weak_terms),
      qm_base::defaulted("conjugate_families", &R::conjugate_families),
      qm_base::defaulted("not_a_vaccine_phrases", &R::not_a_vaccine_phrases),
  };
};

template <>
struct qm_base::RecordFields<qm_domain::Fit> {
  using R = qm_domain::Fit;
  static constexpr std::string_view name = "Fit";
  static inline const auto fields = std::tuple{
      qm_base::required("grade", &R::grade),
      qm_base::required("basis", &R::basis),
  };
};

template <>
struct qm_base::RecordFields<qm_domain::CvxRow> {
  using R = qm_domain::CvxRow;
  static constexpr std::string_view name = "CvxRow";
  static inline const auto fields = std::tuple{
      qm_base::required("code", &R::code),     qm_base::required("display", &R::display),
      qm_base::required("family", &R::family), qm_base::defaulted("also", &R::also),
      qm_base::required("fit", &R::fit),
  };
};

template <>
struct qm_base::RecordFields<qm_domain::CvxFile> {
  using R = qm_domain::CvxFile;
  static constexpr std::string_view name = "CvxFile";
  static inline const auto fields = std::tuple{
      qm_base::required("source_system_uris", &R::source_system_uris),
      qm_base::required("mapping_version", &R::mapping_version),
      qm_base::required("entries", &R::entries),
  };
};

namespace qm_domain {

std::string normalize_vaccine_name(std::string_view name) {
  std::string spaced;
  spaced.reserve(name.size());
  for (const char32_t cp : qm_base::code_points(name)) {
    if (qm_base::is_alphabetic(cp) || qm_base::is_numeric(cp)) {
      // The first character of the full lower-case mapping: 'İ' gives 'i'.
      const std::string lowered = qm_base::to_lower(qm_base::encode_utf8(cp));
      const auto first = qm_base::decode_utf8(lowered, 0);
      qm_base::append_utf8(spaced, first ? first->code_point : cp);
    } else {
      spaced.push_back(' ');
    }
  }
  // Every separator became one ASCII space above, so splitting at spaces is
  // splitting at white space.
  std::string out;
  for (const std::string_view word : words_of(spaced)) {
    if (word.empty()) continue;
    if (!out.empty()) out.push_back(' ');
    out.append(word);
  }
  return out;
}

VaccineFamilies VaccineFamilies::load(std::string_view family_document,
                                      std::string_view crosswalk_document) {
  auto family_file = qm_base::read_json_text<FamilyFile>(family_document);
  if (!family_file) fail_load("vaccine family vocabulary", family_file.error());
  auto cvx_file = qm_base::read_json_text<CvxFile>(crosswalk_document);
  if (!cvx_file) fail_load("CVX vaccine family crosswalk", cvx_file.error());

  VaccineFamilies out;
  out.version = std::move(family_file->version);
  out.mapping_version = std::move(cvx_file->mapping_version);
  out.families = std::move(family_file->families);
  out.cvx_rows = std::move(cvx_file->entries);

  for (const std::string& uri : cvx_file->source_system_uris)
    out.cvx_systems.push_back(qm_base::ascii_lower(uri));

  const auto position_of = [&out](std::string_view id) -> std::optional<std::size_t> {
    for (std::size_t i = 0; i < out.families.size(); ++i) {
      if (out.families[i].id == id) return i;
    }
    return std::nullopt;
  };

  for (std::size_t position = 0; position < out.families.size(); ++position) {
    for (const std::string& term : out.families[position].terms) {
      out.term_index.emplace_back(document_words(term), position);
    }
  }

  for (const std::string& phrase : family_file->carrier_phrases)
    out.carrier_words.push_back(document_words(phrase));
  std::stable_sort(out.carrier_words.begin(), out.carrier_words.end(),
                   [](const Words& a, const Words& b) { return a.size() > b.size(); });

  // std::map walks the weak-term members in ascending byte order of their keys.
  for (const auto& [family_id, texts] : family_file->weak_terms) {
    const auto position = position_of(family_id);
    if (!position) continue;
    for (const std::string& text : texts)
      out.weak_index.emplace_back(document_words(text), *position);
  }

  for (const std::string& id : family_file->conjugate_families) {
    if (const auto position = position_of(id)) out.conjugate_positions.push_back(*position);
  }

  for (const std::string& phrase : family_file->not_a_vaccine_phrases) {
    out.not_a_vaccine_words.push_back(document_words(phrase));
  }
  return out;
}

std::vector<const VaccineFamily*> VaccineFamilies::families_by_name(std::string_view name) const {
  const std::string normalized = normalize_vaccine_name(name);
  std::vector<std::string_view> words = words_of(normalized);

  // Cut out every occurrence of every carrier phrase, longer phrases first.
  // One pass per phrase: after a cut, the words that follow it are the next
  // candidates, so reading at `read` and keeping words below `kept` removes
  // the same occurrences as erasing and testing the same position again, in
  // linear rather than quadratic time on a long name.
  for (const Words& carrier : carrier_words) {
    if (carrier.empty()) continue;
    std::size_t kept = 0;
    std::size_t read = 0;
    while (read < words.size()) {
      if (occurs_at(carrier, words, read)) {
        read += carrier.size();
      } else {
        words[kept++] = words[read++];
      }
    }
    words.resize(kept);
  }

  for (const Words& phrase : not_a_vaccine_words) {
    if (occurs(phrase, words)) return {};
  }

  std::vector<bool> reached(families.size(), false);
  for (const auto& [term, position] : term_index) {
    if (position < reached.size() && !reached[position] && occurs(term, words))
      reached[position] = true;
  }
  const bool conjugate_reached =
      std::any_of(conjugate_positions.begin(), conjugate_positions.end(),
                  [&](std::size_t p) { return p < reached.size() && reached[p]; });
  if (!conjugate_reached) {
    for (const auto& [term, position] : weak_index) {
      if (position < reached.size() && !reached[position] && occurs(term, words))
        reached[position] = true;
    }
  }

  std::vector<const VaccineFamily*> out;
  for (std::size_t position = 0; position < families.size(); ++position) {
    if (reached[position]) out.push_back(&families[position]);
  }
  return out;
}

const VaccineFamily* VaccineFamilies::by_name(std::string_view name) const {
  const auto found = families_by_name(name);
  return found.empty() ? nullptr : found.front();
}

const VaccineFamily* VaccineFamilies::family(std::string_view id) const {
  for (const VaccineFamily& candidate : families) {
    if (candidate.id == id) return &candidate;
  }
  return nullptr;
}

const CvxRow* VaccineFamilies::by_cvx(std::string_view system, std::string_view code) const {
  const std::string lowered_system = qm_base::ascii_lower(qm_base::trim_white_space(system));
  if (std::find(cvx_systems.begin(), cvx_systems.end(), lowered_system) == cvx_systems.end())
    return nullptr;
  const std::string_view wanted = normalize_cvx_code(code);
  for (const CvxRow& row : cvx_rows) {
    if (normalize_cvx_code(row.code) == wanted) return &row;
  }
  return nullptr;
}

std::optional<VaccineSeries> VaccineFamilies::series(std::string_view name,
                                                     std::span<const CodingRef> codings) const {
  // A code the crosswalk maps decides, even where the name says otherwise.
  for (const CodingRef& coding : codings) {
    if (const CvxRow* row = by_cvx(coding.system, coding.code))
      return VaccineSeries{row->family, row->also};
  }
  const auto reached = families_by_name(name);
  if (!reached.empty()) {
    VaccineSeries series{reached.front()->id, {}};
    for (std::size_t i = 1; i < reached.size(); ++i) series.also.push_back(reached[i]->id);
    return series;
  }
  std::string normalized = normalize_vaccine_name(name);
  if (normalized.empty()) return std::nullopt;
  return VaccineSeries{"unmapped:" + normalized, {}};
}

std::optional<std::string> VaccineFamilies::series_key(std::string_view name,
                                                       std::span<const CodingRef> codings) const {
  auto found = series(name, codings);
  if (!found) return std::nullopt;
  return std::move(found->key);
}

const VaccineFamilies& vaccine_families() {
  // Built once; a throwing build leaves it unbuilt, so every later call fails
  // the same way.
  static const VaccineFamilies instance =
      VaccineFamilies::load(qm_domain_embedded::file("QM_Vaccine_Family.json"),
                            qm_domain_embedded::file("QM_Crosswalk_CVX_VaccineFamily.json"));
  return instance;
}

std::optional<VaccineSeries> vaccine_series(std::string_view name,
                                            std::span<const CodingRef> codings) {
  return vaccine_families().series(name, codings);
}

std::optional<std::string> vaccine_series_key(std::string_view name,
                                              std::span<const CodingRef> codings) {
  return vaccine_families().series_key(name, codings);
}

std::optional<std::string> vaccine_family_display(std::string_view id) {
  const VaccineFamily* found = vaccine_families().family(id);
  if (found == nullptr) return std::nullopt;
  return found->display;
}

}  // namespace qm_domain
