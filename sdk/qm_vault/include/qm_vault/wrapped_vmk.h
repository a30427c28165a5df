// The text form of the wrapped vault-master-key record kept in every envelope
// row (`vmk_wrapped` column) of the vault and the history store.
//
// The record and its writer are the vault store's (`qm_vault_core::WrappedVMK`,
// `qm_vault_core::wrapped_vmk_json`), so the two stores can never write it
// differently; these are their names here:
//   {"method":"...","wrapped_key_material":[0,7,255],"kdf_params":{...}|null}
// compact, members always in that order, key bytes as decimal numbers, the
// parameters' object members in ascending byte order of their names, strings
// escaped only where JSON requires (quotation mark, reverse solidus, controls
// below U+0020); the solidus, U+007F and non-ASCII are written as they are.
//
// Pure; any thread.
#pragma once

#include <qm_vault_core/records.h>
#include <qm_vault_core/vault.h>

#include <string>

namespace qm_vault {

using WrappedVMK = qm_vault_core::WrappedVMK;

// Returns the compact JSON text of `wrap`. An absent `kdf_params` and one
// holding JSON null both give null. Fails only for parameters nested deeper
// than the stored form allows.
[[nodiscard]] inline qm_vault_core::VaultResult<std::string> to_json(const WrappedVMK& wrap) {
  return qm_vault_core::wrapped_vmk_json(wrap);
}

}  // namespace qm_vault
