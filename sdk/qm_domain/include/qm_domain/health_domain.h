// Health domains and body places: the two closed enumerations with which every
// placed item of the record is put into the areas of health it belongs to and,
// where it can be told, into the parts of the body it concerns.
//
// Their lower-case ids are the only text form in which domains and places cross
// a boundary (vocabulary and crosswalk documents, index lines, placement bases,
// interface records), and parsing them is exact: no trimming, no case folding,
// no aliases. Several ids are spelled the same in both enumerations ("mind",
// "sleep", "mouth", "immune", "skin"); they are still distinct values of
// distinct types. The declaration order is the order used everywhere (sorting,
// the `order` member of the vocabulary documents) and is stored on disk through
// the ids, so it never changes.
//
// Thread safety: everything here is pure except `info`, which builds the shared
// vocabulary once on first use (see vocabulary.h) and then only reads it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace qm_domain {

struct HealthDomainInfo;
struct BodyPlaceInfo;

// The 16 health domains, in domain order. `Unplaced` is an ordinary value (the
// domain labelled "Not placed yet"); `Context` is the person's life around the
// body.
enum class HealthDomain : std::uint8_t {
  Mind,
  Sleep,
  Nerves,
  Senses,
  Mouth,
  Cardio,
  Breathing,
  Metabolic,
  Digestion,
  Immune,
  Urinary,
  Reproductive,
  Movement,
  Skin,
  Context,
  Unplaced,
};

// The 23 body places: 18 places a person can point to (`Head` to `Feet`) and
// five layers, experienced wholes with no single place (`Sleep` to `Skin`).
enum class BodyPlace : std::uint8_t {
  Head,
  Eyes,
  Ears,
  Mouth,
  Jaw,
  Throat,
  Neck,
  Shoulders,
  Chest,
  Breasts,
  Abdomen,
  Pelvis,
  Spine,
  Arms,
  Hands,
  Legs,
  Knees,
  Feet,
  Sleep,
  Mind,
  Energy,
  Immune,
  Skin,
};

inline constexpr std::size_t kHealthDomainCount = 16;
inline constexpr std::size_t kBodyPlaceCount = 23;

// Every value, in declaration order.
const std::array<HealthDomain, kHealthDomainCount>& all_health_domains() noexcept;
const std::array<BodyPlace, kBodyPlaceCount>& all_body_places() noexcept;

// The id text of a value ("mind", "knees"); the inverse of `try_from_str`.
std::string_view id(HealthDomain domain) noexcept;
std::string_view id(BodyPlace place) noexcept;

// Parses an id exactly, byte for byte. Returns the value whose id equals
// `text`, or nullopt for anything else (the empty text, a capital letter,
// surrounding spaces, an id of the other enumeration such as "energy").
// Use as `try_from_str<HealthDomain>(text)` or `try_from_str<BodyPlace>(text)`.
template <class E>
std::optional<E> try_from_str(std::string_view text) noexcept;
template <>
std::optional<HealthDomain> try_from_str<HealthDomain>(std::string_view text) noexcept;
template <>
std::optional<BodyPlace> try_from_str<BodyPlace>(std::string_view text) noexcept;

// The vocabulary entry of a domain or place from the shared vocabulary
// (`vocab()`), building it on first use. The reference lives for the rest of
// the process. Throws qm_base::ProgrammingError "vocabulary covers every
// HealthDomain (tested)" / "... BodyPlace (tested)" when the embedded
// vocabulary lacks the entry (never with the shipped documents).
const HealthDomainInfo& info(HealthDomain domain);
const BodyPlaceInfo& info(BodyPlace place);

}  // namespace qm_domain
