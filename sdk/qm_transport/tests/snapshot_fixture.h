// Real vault files for the snapshot tests: a vault made by the vault store
// with a few nodes, an edge and a derived node, plus small SQL helpers.
#pragma once

#include <gtest/gtest.h>
#include <qm_base/sqlite.h>
#include <qm_base/temp_dir.h>
#include <qm_base/testing.h>
#include <qm_vault_core/crypto_backend.h>
#include <qm_vault_core/vault.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace qm_transport::testing {

inline qm_base::SecretBytes vmk_of(std::uint8_t fill) {
  qm_base::SecretBytes key(32);
  for (auto& b : key.span()) b = fill;
  return key;
}

inline qm_vault_core::InsertNodeRequest node_of(std::string type, int i) {
  qm_vault_core::InsertNodeRequest request;
  request.node_type = std::move(type);
  request.node_class = "Artifact";
  request.ring = "R2";
  request.schema_version = "0.1";
  request.payload = qm_base::Json::object({{"i", i}});
  request.wrapped_vmk = qm_vault_core::WrappedVMK::placeholder();
  return request;
}

// Opens (creating) the vault at `path` and adds `claims` Claim nodes, an edge
// between the first two and one derived node no edge touches.
inline std::vector<std::string> make_vault(const std::string& path, int claims = 3) {
  auto core = qm_vault_core::VaultCore::open(
      path, std::make_shared<qm_vault_core::ChaChaVaultCryptoBackend>(), vmk_of(7), "dev-a");
  if (!core) throw std::runtime_error("vault open: " + core.error().message());
  std::vector<std::string> ids;
  for (int i = 0; i < claims; ++i) {
    auto id = core->insert_node(node_of("Claim", i));
    if (!id) throw std::runtime_error("insert: " + id.error().message());
    ids.push_back(*id);
  }
  if (ids.size() >= 2) {
    qm_vault_core::InsertEdgeRequest edge;
    edge.from_node_id = ids[0];
    edge.to_node_id = ids[1];
    if (!core->insert_edge(edge)) throw std::runtime_error("edge");
  }
  auto derived = core->insert_node(node_of("KgSnapshot", 99));
  if (!derived) throw std::runtime_error("derived: " + derived.error().message());
  return ids;
}

inline qm_base::sqlite::Connection db(const std::string& path) {
  auto conn = qm_base::sqlite::Connection::open(path);
  if (!conn) throw std::runtime_error("open " + path + ": " + conn.error().message());
  return std::move(*conn);
}

inline void sql(const std::string& path, const std::string& text) {
  auto conn = db(path);
  auto r = conn.exec(text);
  if (!r) throw std::runtime_error(text + ": " + r.error().message());
}

// The first column of the first row as text, "<none>" without a row.
inline std::string scalar(const std::string& path, const std::string& text) {
  auto conn = db(path);
  auto stmt = conn.prepare(text);
  if (!stmt) throw std::runtime_error(text + ": " + stmt.error().message());
  auto row = stmt->step();
  if (!row) throw std::runtime_error(text + ": " + row.error().message());
  if (*row == qm_base::sqlite::Statement::Step::done) return "<none>";
  return stmt->column_text(0);
}

inline std::vector<std::uint8_t> read_all(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

inline void write_all(const std::string& path, std::span<const std::uint8_t> bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

// Names in `dir` that look like staging files.
inline std::vector<std::string> staging_files(const std::filesystem::path& dir) {
  std::vector<std::string> out;
  for (const auto& e : std::filesystem::directory_iterator(dir)) {
    const std::string name = e.path().filename().string();
    if (name.find(".sync-export-") != std::string::npos ||
        name.find(".sync-import-") != std::string::npos) {
      out.push_back(name);
    }
  }
  return out;
}

}  // namespace qm_transport::testing

namespace qm_transport::testing {

// The file's bytes after its write-ahead log was folded in.
inline std::vector<std::uint8_t> read_all_checkpointed(const std::string& path) {
  sql(path, "PRAGMA wal_checkpoint(TRUNCATE)");
  return read_all(path);
}

}  // namespace qm_transport::testing
