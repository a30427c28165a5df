// HealthKit identifiers and the names other callers use, mapped onto the
// canonical vocabularies: quantity types and event names onto a SignalKind,
// category types onto a MomentKind with a display label, and whether a
// category sample is the person's own entry.
//
// Matching: the whole text is compared byte for byte with the table; on a
// miss its ASCII lower-case copy is tried once. So snake_case names match in
// any letter case, while HealthKit identifiers match only as Apple spells
// them. No trimming and no prefix handling.
//
// Thread safety: constant tables built once; pure functions.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>

#include "qm_protocol/schema_payload.h"

namespace qm_protocol {

// The signal kind of a quantity identifier or event name; `other` for
// anything unmapped.
SignalKind map_hk_event_to_signal_kind(std::string_view name);

// The moment kind and display label of a category identifier or name; none
// for anything unmapped.
std::optional<std::pair<MomentKind, std::string_view>> map_hk_category_to_moment_kind(
    std::string_view name);

enum class HkCategoryOrigin : std::uint8_t { PersonLogged, DeviceDetected, Unmapped };

// Whether a mapped category is one the person logs or one a device detects.
HkCategoryOrigin hk_category_origin(std::string_view name);

// True when `user_entered` is set, or the category is person-logged.
bool hk_category_sample_is_person_entered(std::string_view name, bool user_entered);

// The canonical text of a moment kind, else the kind of a mapped category.
std::optional<MomentKind> canonical_moment_kind(std::string_view text);

}  // namespace qm_protocol
