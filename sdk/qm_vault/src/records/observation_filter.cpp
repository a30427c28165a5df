// The kind filter of the observation listing.
#include "qm_vault/observation_filter.h"

#include <utility>

namespace qm_vault {

std::optional<Observation> observation_of_kind(std::optional<ObservationKind> requested,
                                               qm_vault_core::DecryptedNode node) {
  const qm_vault_core::DecryptedNode taken = std::move(node);
  std::optional<Observation> observation = observation_from_node(taken);
  if (!observation || !matches_kind(requested, *observation)) return std::nullopt;
  return observation;
}

}  // namespace qm_vault
