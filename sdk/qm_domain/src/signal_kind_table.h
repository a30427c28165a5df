// The signal-kind table behind signal_kinds.h, with its loader and lookups on
// an explicit table so that tests can load other documents.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "qm_domain/signal_kinds.h"
#include "qm_domain/vocabulary.h"

namespace qm_domain::detail {

struct SignalKindTable {
  TextMap<SignalKindInfo> kinds;      // canonical name to entry
  TextMap<std::string> aliases;       // alias to canonical name
  TextMap<std::string> alias_labels;  // alias to the label that narrows its kind
};

// Reads the table from a health-domain vocabulary document. Throws
// qm_base::ProgrammingError "HealthDomain vocabulary parses: ..." or
// "signal_kinds" for a broken document.
SignalKindTable build_signal_kind_table(std::string_view vocabulary_json);

std::optional<SignalKindInfo> signal_kind_info_in(const SignalKindTable& table,
                                                  std::string_view name);
std::vector<std::string_view> signal_kind_names_in(const SignalKindTable& table);

}  // namespace qm_domain::detail
