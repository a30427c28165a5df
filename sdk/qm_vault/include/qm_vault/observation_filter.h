// The per-node step of the observation listing: a LifeMoment node read as an
// observation and kept only when it is of the requested kind. The listing
// applies it to the LifeMoment nodes of the vault and of the history store
// before it orders and cuts the list.
//
// Pure; any thread.
#pragma once

#include <optional>

#include "qm_vault/observations.h"
#include "qm_vault_core/records.h"

namespace qm_vault {

// Returns the observation `node` reads as (observation_from_node) when no
// kind is requested or it is of the requested kind; nothing when the node is
// not an observation or is of another kind. The node is released either way.
std::optional<Observation> observation_of_kind(std::optional<ObservationKind> requested,
                                               qm_vault_core::DecryptedNode node);

}  // namespace qm_vault
