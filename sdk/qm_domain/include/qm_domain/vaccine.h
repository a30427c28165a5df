// Vaccine families: which vaccine series an immunization belongs to.
//
// A series is a vaccine family, the disease or antigen group a dose protects
// against, so that the doses of a childhood series and a later booster fall into
// one series. Two documents compiled into the program define the families
// ("QM_Vaccine_Family": families with display labels and name terms, plus the
// rules that keep carrier proteins and passive products from placing a name) and
// how CVX codes reach them ("QM_Crosswalk_CVX_VaccineFamily").
//
// From an immunization's codings and its vaccine name, `series` yields a series
// key (a family id, or "unmapped:" followed by the normalized name when neither
// a code nor the name places the vaccine) and the further families that a
// combination dose also counts for.
//
// Thread safety: a VaccineFamilies value is immutable once loaded and may be read
// from any number of threads. The process-wide instance is built once, on first
// use; concurrent first callers wait for that one build.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qm_domain {

// One family of the family document.
struct VaccineFamily {
  std::string id;                  // the series key of the family
  std::string display;             // short label for user-facing lines
  std::vector<std::string> terms;  // whole words or phrases of a name that reach the family
};

// How well a crosswalk row fits its family; reference text only.
struct Fit {
  std::string grade;
  std::string basis;
};

// One row of the CVX crosswalk.
struct CvxRow {
  std::string code;               // the CVX code as written (leading zeros allowed)
  std::string display;            // short product description; reference only
  std::string family;             // the family id of the row
  std::vector<std::string> also;  // further family ids of a combination product, as written
  Fit fit;                        // reference only
};

// One coding of an immunization, as texts borrowed from the caller.
struct CodingRef {
  std::string_view system;
  std::string_view code;
};

// The series of an immunization.
struct VaccineSeries {
  std::string key;                // a family id, or "unmapped:" and the normalized name
  std::vector<std::string> also;  // further family ids a combination dose counts for

  bool operator==(const VaccineSeries&) const = default;
};

// A list of words (the normalized form of a document text split at spaces)
// paired with the position of the family it reaches.
using FamilyWords = std::pair<std::vector<std::string>, std::size_t>;

// The two documents in prepared form. Immutable after load().
struct VaccineFamilies {
  std::string version;                                  // the family document's "version"
  std::string mapping_version;                          // the crosswalk's "mapping_version"
  std::vector<VaccineFamily> families;                  // document order
  std::vector<CvxRow> cvx_rows;                         // document order
  std::vector<std::string> cvx_systems;                 // system URIs, ASCII-lower-cased
  std::vector<FamilyWords> term_index;                  // each family's terms, in order
  std::vector<std::vector<std::string>> carrier_words;  // most words first, stable
  std::vector<FamilyWords> weak_index;                  // weak words of known families
  std::vector<std::size_t> conjugate_positions;         // conjugate families that exist
  std::vector<std::vector<std::string>> not_a_vaccine_words;

  // Builds the prepared value from the two document texts.
  // Throws qm_base::ProgrammingError ("vaccine family vocabulary: ..." or "CVX
  // vaccine family crosswalk: ..." followed by the reader's description) when a
  // document is not JSON or breaks its record (missing, repeated or mistyped
  // required key). Keys no record names are ignored; rule-list ids that name no
  // family are dropped; crosswalk family ids are passed on unchecked.
  static VaccineFamilies load(std::string_view family_document,
                              std::string_view crosswalk_document);

  // The families the name reaches, in family document order; empty when none
  // does (or when the name names passive protection such as immune globulin).
  std::vector<const VaccineFamily*> families_by_name(std::string_view name) const;
  // The first family of families_by_name(), or nullptr.
  const VaccineFamily* by_name(std::string_view name) const;
  // The first family whose id equals `id` exactly, or nullptr.
  const VaccineFamily* family(std::string_view id) const;
  // The crosswalk row of a CVX coding (system matched after trimming and ASCII
  // lower-casing, code after trimming and dropping leading zeros), or nullptr.
  const CvxRow* by_cvx(std::string_view system, std::string_view code) const;
  // The series of an immunization: the first coding the crosswalk maps decides;
  // else the families the name reaches; else "unmapped:" and the normalized
  // name; nullopt when the name has no letter or digit either.
  std::optional<VaccineSeries> series(std::string_view name,
                                      std::span<const CodingRef> codings) const;
  // The key of series() alone.
  std::optional<std::string> series_key(std::string_view name,
                                        std::span<const CodingRef> codings) const;
};

// The process-wide families built from the built-in documents on first use.
// Throws qm_base::ProgrammingError when a built-in document is malformed (and
// again on every later call).
const VaccineFamilies& vaccine_families();

// Lower-cased words of letters and digits separated by single spaces: every
// letter or digit becomes the first character of its full lower-case mapping,
// everything else a separator. Empty when the name has no letter or digit.
std::string normalize_vaccine_name(std::string_view name);

// series() and series_key() on the process-wide families.
std::optional<VaccineSeries> vaccine_series(std::string_view name,
                                            std::span<const CodingRef> codings);
std::optional<std::string> vaccine_series_key(std::string_view name,
                                              std::span<const CodingRef> codings);

// The display of the built-in family whose id equals `id` exactly; nullopt for
// any other text, including every "unmapped:" series key.
std::optional<std::string> vaccine_family_display(std::string_view id);

}  // namespace qm_domain
