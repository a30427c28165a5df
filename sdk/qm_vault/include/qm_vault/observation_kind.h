// The person's self-observations (LifeMoment nodes) by kind: the kind a
// moment kind stands for, and the filter the observation listing applies to
// every LifeMoment node it reads, from the vault and from the history store,
// before it orders and cuts the list.
//
// Pure; any thread.
#pragma once

#include <qm_base/json.h>
#include <qm_vault_core/records.h>

#include <concepts>
#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>

namespace qm_vault {

enum class ObservationKind : std::uint8_t { Symptom, Mood, Activity };

// The kind of a LifeMoment payload's "moment_kind" ("symptom_episode" and
// "sensation": Symptom; "mood": Mood; "routine" and "exercise": Activity),
// compared exactly; nothing for any other text, a non-string or no member.
std::optional<ObservationKind> observation_kind_of(const qm_base::Json& payload);

// Reads `node` with `read` (the observation reader: a DecryptedNode, handed
// over, to an optional observation with a `kind` member) and keeps the
// observation when no kind is requested or its kind is the requested one.
// The node is released whatever the result.
template <class Read>
requires std::invocable<Read, qm_vault_core::DecryptedNode>
auto observation_of_kind(std::optional<ObservationKind> requested,
                         qm_vault_core::DecryptedNode node, Read&& read)
    -> std::invoke_result_t<Read, qm_vault_core::DecryptedNode> {
  auto observation = std::forward<Read>(read)(std::move(node));
  if (!observation) return std::nullopt;
  if (!requested || observation->kind == *requested) return observation;
  return std::nullopt;
}

}  // namespace qm_vault
