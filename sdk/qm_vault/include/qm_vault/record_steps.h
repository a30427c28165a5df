// One-pass steps over vault nodes and document rows that the printable
// documents and the time-paged readers apply before they render or page:
// which withdrawn records leave a list, which lines a note section shows,
// which medication rows carry a day, which rows of a query page lie past a
// cursor. Each step keeps its input order and never sorts, queries or fails.
#pragma once

#include <cstdint>
#include <set>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "qm_base/json.h"
#include "qm_vault/printable_rows.h"
#include "qm_vault_core/vault.h"

namespace qm_vault::selection {

// Removes from `nodes` every node whose status is not "active" and whose id
// is in `withdrawn`; active nodes stay whatever the set holds.
void without_listed_inactive(std::vector<qm_vault_core::DecryptedNode>& nodes,
                             const std::set<std::string>& withdrawn);

// "key: value text" for every member of a note's "subjective" object, in key
// order; nothing for a value that is no object.
std::vector<std::string> subjective_lines(const qm_base::Json& subjective);

// (day, name) of every medication row whose day is not empty.
std::vector<std::pair<std::string, std::string>> dated_medication_names(
    std::span<const MedicationRow> rows);

// Appends to `list` the nodes of `batch` created strictly after `cursor`, in
// batch order; the rest of the batch is released.
void nodes_created_after(std::vector<qm_vault_core::DecryptedNode>& list,
                         std::vector<qm_vault_core::DecryptedNode>&& batch, std::int64_t cursor);

}  // namespace qm_vault::selection
