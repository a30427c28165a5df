// Shared fixture of the edge resolution and joined-read tests: a real vault
// file with its history store beside it, a vault adapter over the same store
// with the history union attached, and writers of the records the resolver
// follows.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "history_union/union_test_util.h"
#include "qm_base/env.h"
#include "qm_vault/adapter.h"
#include "qm_vault/edge_resolve.h"
#include "qm_vault/history_union.h"

namespace qm_vault::testing {

inline constexpr const char* kSubjectRef = "local:patient:default";

class EdgeFixture : public UnionFixture {
 protected:
  qm_base::TestEnv env{qm_base::UnixTime::from_unix_millis(1700000000123)};
  VaultCoreAdapter adapter{vault, "device-1", env};

  void attach() {
    auto overlay = must(StatusOverlayCache::open(path));
    adapter.attach_history(std::make_shared<SqliteHistoryUnion>(
        path, history, std::shared_ptr<StatusOverlayCache>(std::move(overlay)), vault));
  }

  struct NodeSpec {
    std::string node_type = "Signal";
    std::string node_class = "Signal";
    Json payload = Json::object();
    std::optional<std::string> status;
    std::optional<std::string> source_kind;
    std::optional<std::string> dedup_key;
  };

  static qm_vault_core::InsertNodeRequest request_of(NodeSpec spec) {
    qm_vault_core::InsertNodeRequest request;
    request.node_type = std::move(spec.node_type);
    request.node_class = std::move(spec.node_class);
    request.ring = "R1";
    request.schema_version = "0.1";
    request.payload = std::move(spec.payload);
    request.status = std::move(spec.status);
    request.source_kind = std::move(spec.source_kind);
    request.dedup_key = std::move(spec.dedup_key);
    request.wrapped_vmk = qm_vault_core::WrappedVMK::placeholder();
    return request;
  }

  std::string put(NodeSpec spec) { return must(vault->insert_node(request_of(std::move(spec)))); }
  std::string put_history(NodeSpec spec) {
    return must(history->insert_row(request_of(std::move(spec))));
  }

  std::string edge(const std::string& from, const std::string& to,
                   qm_vault_core::EdgeType type = qm_vault_core::EdgeType::RelatedTo,
                   std::optional<std::int64_t> asserted = std::nullopt) {
    qm_vault_core::InsertEdgeRequest request;
    request.from_node_id = from;
    request.to_node_id = to;
    request.edge_type = type;
    request.asserted_time = asserted;
    return must(vault->insert_edge(request));
  }

  // Supersedes `target` by `replacement` through the adapter.
  void replace(const std::string& target, const std::string& replacement) {
    ASSERT_OK_AND_ASSIGN(
        const bool written,
        adapter.supersede_linked(target, "superseded", "restated", kSubjectRef, replacement));
    ASSERT_TRUE(written);
  }

  std::optional<edge_resolve::Resolution> resolve(const std::string& id) {
    edge_resolve::EdgeResolver resolver(adapter);
    return must(resolver.resolve_full(id));
  }
};

}  // namespace qm_vault::testing
