// The local wipe of a vault's files.
#include "qm_transport/local_wipe.h"

#include <gtest/gtest.h>
#include <qm_base/temp_dir.h>

#include <filesystem>
#include <fstream>

namespace qm_transport {
namespace {

namespace fs = std::filesystem;
using qm_base::testing::TempDir;

void touch(const fs::path& p) {
  fs::create_directories(p.parent_path());
  std::ofstream(p) << "x";
}

const WipeStep& step(const WipeReport& r, const std::string& name) {
  for (const auto& s : r.steps) {
    if (s.name == name) return s;
  }
  throw std::runtime_error("no step " + name);
}

TEST(LocalWipeTest, EverythingBesideTheVaultGoes) {
  TempDir dir;
  const std::string v = dir.file("vault.db");
  std::vector<std::string> files = vault_database_files(v);
  for (const auto& f : sync_state_files(v)) files.push_back(f);
  for (const auto& f : derived_store_files(v)) files.push_back(f);
  for (const auto& f : maintenance_files(v)) files.push_back(f);
  files.push_back(v + ".sync-export-a");
  files.push_back(v + ".sync-import-");
  files.push_back(history_dir(v) + "/sub/history.db");
  for (const auto& f : files) touch(f);
  touch(dir.file("vault.db.sync-exportb"));
  touch(dir.file("other.db"));
  const WipeReport report = wipe_local_vault_files(v, {});
  ASSERT_EQ(report.steps.size(), 7u);
  const char* names[] = {"vault_database", "sync_state",        "sync_staging", "derived_store",
                         "history_store",  "vault_maintenance", "host_paths"};
  for (std::size_t i = 0; i < 7; ++i) EXPECT_EQ(report.steps[i].name, names[i]);
  EXPECT_TRUE(report.complete());
  for (const auto& f : files) EXPECT_FALSE(fs::exists(f)) << f;
  EXPECT_FALSE(fs::exists(derived_store_dir(v)));
  EXPECT_FALSE(fs::exists(history_dir(v)));
  EXPECT_TRUE(fs::exists(dir.file("vault.db.sync-exportb")));
  EXPECT_TRUE(fs::exists(dir.file("other.db")));
  EXPECT_TRUE(wipe_sdk_files(v).complete());  // a second run finds nothing left
  EXPECT_TRUE(WipeReport{}.complete());
}

TEST(LocalWipeTest, RelativeOrEmptyVaultPathsTouchNothing) {
  for (const std::string& v : {std::string(), std::string("vault.db")}) {
    const WipeReport report = wipe_local_vault_files(v, {});
    ASSERT_EQ(report.steps.size(), 7u);
    for (std::size_t i = 0; i < 6; ++i) {
      EXPECT_FALSE(report.steps[i].done);
      EXPECT_EQ(report.steps[i].remaining, std::vector<std::string>{v});
    }
    EXPECT_TRUE(report.steps[6].done);
  }
}

TEST(LocalWipeTest, WhatCannotGoIsReported) {
  TempDir dir;
  const std::string v = dir.file("vault.db");
  fs::create_directories(v);                       // a directory at the vault path
  fs::create_directories(v + ".sync-import-dir");  // a staging entry that is a directory
  touch(derived_store_dir(v) + "/other.db");       // a stranger in the derived store
  touch(derived_store_dir(v) + "/derived.db");
  touch(dir.file("target/keep"));
  fs::create_symlink(dir.file("target"), history_dir(v));  // removed as a link
  const WipeReport report = wipe_sdk_files(v);
  EXPECT_EQ(step(report, "vault_database").remaining, std::vector<std::string>{v});
  EXPECT_EQ(step(report, "sync_staging").remaining,
            std::vector<std::string>{v + ".sync-import-dir"});
  EXPECT_EQ(step(report, "derived_store").remaining,
            std::vector<std::string>{derived_store_dir(v)});
  EXPECT_FALSE(fs::exists(derived_store_dir(v) + "/derived.db"));
  EXPECT_TRUE(step(report, "history_store").done);
  EXPECT_FALSE(fs::is_symlink(history_dir(v)));
  EXPECT_TRUE(fs::exists(dir.file("target/keep")));
  EXPECT_FALSE(report.complete());
}

TEST(LocalWipeTest, HostPathsAreRemovedWithTheirSideFiles) {
  TempDir dir;
  const std::string tree = dir.file("cache");
  touch(tree + "/a/b");
  touch(tree + "-wal");
  touch(tree + "-journal");
  const WipeStep s = wipe_host_paths({"", "caches", tree});
  EXPECT_EQ(s.remaining, (std::vector<std::string>{"", "caches"}));
  EXPECT_FALSE(fs::exists(tree));
  EXPECT_FALSE(fs::exists(tree + "-wal"));
  EXPECT_FALSE(fs::exists(tree + "-journal"));
}

// The root, and paths that climb through "." or "..", are never removed; a
// link is removed as itself and its target stays.
TEST(LocalWipeTest, DangerousHostPathsAreRefused) {
  TempDir dir;
  touch(dir.file("victim/file"));
  fs::create_directories(dir.file("inner"));
  fs::create_symlink(dir.file("victim"), dir.file("link"));
  const std::vector<std::string> refused = {"/",
                                            "//",
                                            dir.file("inner/.."),
                                            dir.file("inner/../victim"),
                                            dir.file("./victim"),
                                            dir.file("victim/.")};
  for (const auto& p : refused) {
    const WipeStep s = wipe_host_paths({p});
    EXPECT_FALSE(s.done) << p;
    ASSERT_FALSE(s.remaining.empty()) << p;
    EXPECT_EQ(s.remaining.front(), p);
  }
  EXPECT_TRUE(fs::exists(dir.file("victim/file")));
  EXPECT_TRUE(fs::exists(dir.file("inner")));
  const WipeStep link = wipe_host_paths({dir.file("link")});
  EXPECT_TRUE(link.done);
  EXPECT_FALSE(fs::is_symlink(dir.file("link")));
  EXPECT_TRUE(fs::exists(dir.file("victim/file")));
}

}  // namespace
}  // namespace qm_transport
