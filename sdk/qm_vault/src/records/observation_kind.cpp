// The observation kind of a LifeMoment payload.
#include "qm_vault/observation_kind.h"

namespace qm_vault {

std::optional<ObservationKind> observation_kind_of(const qm_base::Json& payload) {
  if (!payload.is_object()) return std::nullopt;
  const auto it = payload.find("moment_kind");
  if (it == payload.end() || !it->is_string()) return std::nullopt;
  const std::string& kind = it->get_ref<const std::string&>();
  if (kind == "symptom_episode" || kind == "sensation") return ObservationKind::Symptom;
  if (kind == "mood") return ObservationKind::Mood;
  if (kind == "routine" || kind == "exercise") return ObservationKind::Activity;
  return std::nullopt;
}

}  // namespace qm_vault
