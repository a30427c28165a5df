// The document a lab draw came from: a draw's listing names a document only
// when that document is an active "Document" node of the vault or of the
// attached history store, following each source record to its current
// version.
//
// Reads the store; a memo shared by one listing keeps each answer, so a
// document is read once per listing. Not thread-safe across one memo.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "qm_vault/adapter.h"
#include "qm_vault/edge_resolve.h"
#include "qm_vault_core/records.h"

namespace qm_vault {

// Node id -> whether it is an active document, as answered before.
using SourceDocumentMemo = std::unordered_map<std::string, bool>;

// Whether `node_id` names a node of type "Document" with status "active",
// in the vault or else in the attached history store. A failed read counts as
// no.
bool is_active_document(const adapter::VaultCoreAdapter& adapter, std::string_view node_id,
                        SourceDocumentMemo& memo);

// The first current version, in the edges' order, of an edge's source that
// is an active document. An edge whose source cannot be resolved is passed
// over.
std::optional<std::string> first_source_document(
    const adapter::VaultCoreAdapter& adapter,
    const std::vector<qm_vault_core::EdgeRecord>& derived_from,
    edge_resolve::EdgeResolver& resolver, SourceDocumentMemo& memo);

// The document reference a listed draw keeps: its own when that is an active
// document as written, else the first source document of the records it was
// derived from (newest edge first), else none.
std::optional<std::string> source_document_of(const adapter::VaultCoreAdapter& adapter,
                                              std::string_view node_id,
                                              const std::optional<std::string>& document_ref,
                                              SourceDocumentMemo& memo);

}  // namespace qm_vault
