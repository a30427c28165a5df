// Lost history segments; see history_lost.h.
//
// The first record of a segment uses the dedup key "hsl1:<id>"; a segment
// recorded again after its earlier fact was withdrawn uses "hsl1:<id>:<n>"
// for its n-th record, so the store's dedup check (which covers every
// status) still settles two callers racing on the same record.
#include "qm_vault/history_lost.h"

#include <map>

#include "qm_base/json.h"
#include "qm_base/log.h"
#include "qm_base/unicode.h"

namespace qm_vault::history_lost {

namespace {

constexpr std::string_view kNodeType = "HistorySegmentLost";
constexpr std::string_view kDedupPrefix = "hsl1:";

std::string normalise(std::string_view segment_id) {
  std::string out(qm_base::trim_white_space(segment_id));
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

bool is_segment_id(std::string_view id) {
  if (id.size() != 32) return false;
  for (const char c : id) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

std::string lower_ascii(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

}  // namespace

std::string segment_lost_dedup_key(std::string_view segment_id) {
  return std::string(kDedupPrefix) + normalise(segment_id);
}

VaultResult<bool> record_segment_lost(qm_vault_core::VaultCore& vault, std::string_view segment_id,
                                      std::optional<std::string> device_id) {
  const std::string id = normalise(segment_id);
  if (!is_segment_id(id)) {
    return qm_base::make_unexpected(VaultError::invalid_input("segment id"));
  }
  std::size_t earlier = 0;
  QM_TRY_ASSIGN(const auto all, facts(vault));
  for (const auto& fact : all) {
    if (fact.segment_id != id) continue;
    if (fact.active) return false;  // newest first: a loss in force
    ++earlier;
  }
  qm_vault_core::InsertNodeRequest request;
  request.node_type = std::string(kNodeType);
  request.node_class = "Audit";
  request.ring = "R4";
  request.schema_version = "0.1";
  request.payload = qm_base::Json::object({{"segment_id", id}});
  request.source_kind = "HISTORY";
  request.device_id = std::move(device_id);
  std::string dedup_key = segment_lost_dedup_key(id);
  if (earlier > 0) {
    dedup_key.push_back(':');
    dedup_key.append(std::to_string(earlier + 1));
  }
  request.dedup_key = std::move(dedup_key);
  request.wrapped_vmk = qm_vault_core::WrappedVMK::placeholder();
  auto inserted = vault.insert_node(std::move(request));
  if (inserted) return true;
  if (inserted.error().kind == qm_vault_core::VaultErrorKind::DuplicateDedupKey) return false;
  return qm_base::make_unexpected(std::move(inserted.error()));
}

VaultResult<FactListing> fact_listing(qm_vault_core::VaultCore& vault) {
  qm_vault_core::NodeQuery query;
  query.node_type = std::string(kNodeType);
  query.include_inactive = true;
  // Heads first, then each node on its own: one audit node whose payload
  // does not open is counted and passed over instead of failing the list.
  QM_TRY_ASSIGN(const auto heads, vault.query_node_heads(query));
  FactListing out;
  for (const auto& head : heads) {
    auto node = vault.get_node(head.node_id);
    if (!node) {
      const auto kind = node.error().kind;
      if (kind != qm_vault_core::VaultErrorKind::Crypto &&
          kind != qm_vault_core::VaultErrorKind::Serialization) {
        return qm_base::make_unexpected(std::move(node.error()));
      }
      ++out.unreadable;
      continue;
    }
    if (!*node) continue;
    const auto id = qm_base::get_str((*node)->payload, "segment_id");
    if (!id) continue;
    const std::string lowered = lower_ascii(*id);
    if (!is_segment_id(lowered)) continue;
    out.facts.push_back(SegmentLostFact{(*node)->node_id, lowered, (*node)->status == "active"});
  }
  if (out.unreadable > 0) {
    qm_base::log_line(qm_base::LogLevel::warn, "vault/history_lost",
                      fmt::format("{} lost-segment record(s) could not be opened and were skipped",
                                  out.unreadable));
  }
  return out;
}

VaultResult<std::vector<SegmentLostFact>> facts(qm_vault_core::VaultCore& vault) {
  QM_TRY_ASSIGN(auto listing, fact_listing(vault));
  return std::move(listing.facts);
}

VaultResult<std::optional<SegmentLostFact>> fact_for(qm_vault_core::VaultCore& vault,
                                                     std::string_view segment_id) {
  const std::string id = normalise(segment_id);
  QM_TRY_ASSIGN(auto all, facts(vault));
  // At most one fact of a segment is in force; it speaks for the segment.
  std::optional<SegmentLostFact> found;
  for (auto& fact : all) {
    if (fact.segment_id != id) continue;
    if (fact.active) return std::move(fact);
    if (!found) found = std::move(fact);
  }
  return found;
}

namespace {

// A segment is lost while one of its facts is in force, withdrawn when it
// has facts and none is.
VaultResult<std::set<std::string>> segments_where(qm_vault_core::VaultCore& vault, bool active) {
  QM_TRY_ASSIGN(const auto all, facts(vault));
  std::map<std::string, bool> in_force;
  for (const auto& fact : all) in_force[fact.segment_id] |= fact.active;
  std::set<std::string> out;
  for (const auto& [id, is_active] : in_force) {
    if (is_active == active) out.insert(id);
  }
  return out;
}

}  // namespace

VaultResult<std::set<std::string>> lost_segments(qm_vault_core::VaultCore& vault) {
  return segments_where(vault, true);
}

VaultResult<std::set<std::string>> withdrawn_segments(qm_vault_core::VaultCore& vault) {
  return segments_where(vault, false);
}

}  // namespace qm_vault::history_lost
