// A point in the chain from which a ledger can be reopened without reading
// its entries: the last covered entry's sequence and hash.
#pragma once

#include <qm_base/record.h>

#include <cstdint>
#include <string>

namespace qm_audit_ledger {

struct Checkpoint {
  std::uint64_t sequence = 0;
  std::string entry_hash;
  friend bool operator==(const Checkpoint&, const Checkpoint&) = default;
};

}  // namespace qm_audit_ledger

template <>
struct qm_base::RecordFields<qm_audit_ledger::Checkpoint> {
  using R = qm_audit_ledger::Checkpoint;
  static constexpr std::string_view name = "Checkpoint";
  static inline const auto fields = std::tuple{qm_base::required("sequence", &R::sequence),
                                               qm_base::required("entry_hash", &R::entry_hash)};
};
