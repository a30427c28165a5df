// The signal-kind table: built once from the embedded health-domain
// vocabulary by its own loader, then read without locks. See signal_kinds.h.
#include "qm_domain/signal_kinds.h"

#include <algorithm>

#include "signal_kind_table.h"

namespace qm_domain {
namespace {

const detail::SignalKindTable& table() {
  // A throwing build leaves the table unbuilt; the next call builds again.
  static const detail::SignalKindTable shared =
      detail::build_signal_kind_table(embedded_vocabulary_document());
  return shared;
}

bool contains(const std::vector<std::string>& list, std::string_view text) {
  return std::find(list.begin(), list.end(), text) != list.end();
}

}  // namespace

bool SignalKindInfo::tied_to(const SignalKindInfo& other) const {
  return construct == other.construct || contains(linked_constructs, other.construct) ||
         contains(other.linked_constructs, construct);
}

std::optional<SignalKindInfo> signal_kind_info(std::string_view name) {
  return detail::signal_kind_info_in(table(), name);
}

std::vector<std::string_view> signal_kind_names() { return detail::signal_kind_names_in(table()); }

}  // namespace qm_domain
