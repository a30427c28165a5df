// Shared fixture of the vault adapter tests: a real vault file in a temporary
// directory with its history store beside it, a fixed clock, and a capture
// consent to write under.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

#include "qm_base/env.h"
#include "qm_base/temp_dir.h"
#include "qm_base/testing.h"
#include "qm_base/time.h"
#include "qm_vault/adapter.h"
#include "qm_vault/history_store.h"

namespace qm_vault::testing {

inline qm_base::SecretBytes vmk_of(std::uint8_t fill) {
  qm_base::SecretBytes key(32);
  for (auto& b : key.span()) b = fill;
  return key;
}

// 2026-10-13T09:30:00Z
inline constexpr std::int64_t kNowMillis = 1791883800000;
inline constexpr const char* kSubject = "local:patient:7f3a";
inline constexpr const char* kDevice = "device-mac-1";

class AdapterFixture : public ::testing::Test {
 protected:
  AdapterFixture() : env_(qm_base::UnixTime::from_unix_millis(kNowMillis)) {}

  void SetUp() override {
    auto opened = open_vault_adapter_with_vmk(path(), kDevice, vmk_of(7), env_);
    ASSERT_OK(opened);
    adapter_.emplace(std::move(*opened));
    // The history store lives beside the vault file, as the runtime keeps it.
    ASSERT_OK(ResidencyStore::open(path(), vmk_of(7), kDevice));
  }

  std::string path() const { return dir_.file("vault.db"); }
  VaultCoreAdapter& adapter() { return *adapter_; }
  qm_vault_core::VaultCore& vault() { return *adapter_->vault(); }

  // A fresh onboarding capture consent of kSubject.
  std::string capture_consent() {
    auto id = adapter().mint_onboarding_consent_snapshot(kSubject);
    EXPECT_TRUE(qm_base::testing::is_ok(id));
    return id ? *id : std::string();
  }

  // Inserts a snapshot payload as the adapter's writers do.
  std::string insert_snapshot(qm_base::Json payload) {
    qm_vault_core::InsertNodeRequest request;
    request.node_type = "ConsentSnapshot";
    request.node_class = "Audit";
    request.ring = "R4";
    request.schema_version = "1.4.0";
    request.payload = std::move(payload);
    request.wrapped_vmk = placeholder_wrapped_vmk();
    auto id = vault().insert_node(std::move(request));
    EXPECT_TRUE(qm_base::testing::is_ok(id));
    return id ? *id : std::string();
  }

  std::int64_t node_count() {
    auto status = vault().status();
    EXPECT_TRUE(qm_base::testing::is_ok(status));
    return status ? status->node_count : -1;
  }

  qm_base::testing::TempDir dir_{"qm-adapter"};
  qm_base::TestEnv env_;
  std::optional<VaultCoreAdapter> adapter_;
};

}  // namespace qm_vault::testing
