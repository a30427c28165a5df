// Ids of health domains and body places, their exact parsing, and the lookup
// of their vocabulary entries.
#include "qm_domain/health_domain.h"

#include "qm_domain/vocabulary.h"

namespace qm_domain {
namespace {

constexpr std::array<std::string_view, kHealthDomainCount> kDomainIds = {
    "mind",      "sleep",     "nerves",    "senses",   "mouth",   "cardio",
    "breathing", "metabolic", "digestion", "immune",   "urinary", "reproductive",
    "movement",  "skin",      "context",   "unplaced",
};

constexpr std::array<std::string_view, kBodyPlaceCount> kPlaceIds = {
    "head",  "eyes",    "ears",    "mouth",  "jaw",    "throat", "neck",  "shoulders",
    "chest", "breasts", "abdomen", "pelvis", "spine",  "arms",   "hands", "legs",
    "knees", "feet",    "sleep",   "mind",   "energy", "immune", "skin",
};

template <class E, std::size_t N>
constexpr std::array<E, N> enumerate_values() {
  std::array<E, N> values{};
  for (std::size_t i = 0; i < N; ++i) values[i] = static_cast<E>(i);
  return values;
}

constexpr auto kAllDomains = enumerate_values<HealthDomain, kHealthDomainCount>();
constexpr auto kAllPlaces = enumerate_values<BodyPlace, kBodyPlaceCount>();

}  // namespace

const std::array<HealthDomain, kHealthDomainCount>& all_health_domains() noexcept {
  return kAllDomains;
}

const std::array<BodyPlace, kBodyPlaceCount>& all_body_places() noexcept { return kAllPlaces; }

std::string_view id(HealthDomain domain) noexcept {
  const auto index = static_cast<std::size_t>(domain);
  return index < kDomainIds.size() ? kDomainIds[index] : std::string_view{};
}

std::string_view id(BodyPlace place) noexcept {
  const auto index = static_cast<std::size_t>(place);
  return index < kPlaceIds.size() ? kPlaceIds[index] : std::string_view{};
}

template <>
std::optional<HealthDomain> try_from_str<HealthDomain>(std::string_view text) noexcept {
  for (std::size_t i = 0; i < kDomainIds.size(); ++i) {
    if (kDomainIds[i] == text) return static_cast<HealthDomain>(i);
  }
  return std::nullopt;
}

template <>
std::optional<BodyPlace> try_from_str<BodyPlace>(std::string_view text) noexcept {
  for (std::size_t i = 0; i < kPlaceIds.size(); ++i) {
    if (kPlaceIds[i] == text) return static_cast<BodyPlace>(i);
  }
  return std::nullopt;
}

const HealthDomainInfo& info(HealthDomain domain) { return vocab().domain_info(domain); }

const BodyPlaceInfo& info(BodyPlace place) { return vocab().place_info(place); }

}  // namespace qm_domain
