// The declared records of the component: each shape survives its JSON text
// and, where its types allow, the byte form of the core interface unchanged.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "qm_base/testing.h"
#include "qm_crypto/attestation.h"
#include "qm_crypto/bundle_verifier.h"
#include "qm_crypto/health_id_deletion_json.h"
#include "qm_crypto/identity_json.h"
#include "qm_crypto/revocation_list_json.h"
#include "qm_crypto/vmk_wrap.h"

namespace qm_crypto {
namespace {

// Reads back the JSON text and the byte form of `value` and writes them again:
// the same text and the same bytes. For records without equality.
template <class T, class ReadText>
void expect_round_trips(const T& value, ReadText read_text, const std::string& name) {
  const std::string text = qm_base::to_json_text(value);
  const auto from_text = read_text(text);
  ASSERT_OK(from_text) << name;
  EXPECT_EQ(qm_base::to_json_text(*from_text), text) << name;
  const std::vector<std::uint8_t> bytes = qm_base::to_bytes(value);
  ASSERT_OK_AND_ASSIGN(const T from_bytes, qm_base::from_bytes<T>(bytes));
  EXPECT_EQ(qm_base::to_bytes(from_bytes), bytes) << name;
  EXPECT_EQ(qm_base::to_json_text(from_bytes), text) << name;
}

TEST(RecordForms, IdentityEnumerationsKeepTheirTexts) {
  for (const auto c :
       {DidSubjectClass::Individual, DidSubjectClass::Device, DidSubjectClass::Vyr}) {
    EXPECT_EQ(qm_base::enum_text(c), to_text(c));
    ASSERT_OK_AND_ASSIGN(const auto back,
                         qm_base::read_json_text<DidSubjectClass>(qm_base::to_json_text(c)));
    EXPECT_EQ(back, c);
  }
  for (const auto r : {DeviceRole::Reader, DeviceRole::Writer}) {
    EXPECT_EQ(qm_base::enum_text(r), to_text(r));
    ASSERT_OK_AND_ASSIGN(const auto back,
                         qm_base::read_json_text<DeviceRole>(qm_base::to_json_text(r)));
    EXPECT_EQ(back, r);
  }
  EXPECT_EQ(qm_base::to_bytes(DidSubjectClass::Vyr), (std::vector<std::uint8_t>{0, 0, 0, 3}));
  EXPECT_EQ(qm_base::to_bytes(DeviceRole::Reader), (std::vector<std::uint8_t>{0, 0, 0, 1}));
}

TEST(RecordForms, DeviceAttestation) {
  const DeviceAttestation current{"did:i",
                                  "did:d",
                                  DidSubjectClass::Device,
                                  std::string(64, 'a'),
                                  std::string(128, 'b'),
                                  "2024-01-02T03:04:05+00:00",
                                  DeviceRole::Reader};
  DeviceAttestation older = current;
  older.device_class = DidSubjectClass::Vyr;
  older.role.reset();
  const DeviceAttestation empty{};
  const struct {
    const char* name;
    DeviceAttestation record;
  } cases[] = {{"current form", current}, {"older form", older}, {"empty texts", empty}};
  for (const auto& c : cases) {
    ASSERT_OK_AND_ASSIGN(const auto from_text, DeviceAttestation::from_json(c.record.to_json()));
    EXPECT_EQ(from_text, c.record) << c.name;
    EXPECT_EQ(c.record.to_json(), qm_base::to_json_text(c.record)) << c.name;
    ASSERT_OK_AND_ASSIGN(const auto from_bytes,
                         qm_base::from_bytes<DeviceAttestation>(qm_base::to_bytes(c.record)));
    EXPECT_EQ(from_bytes, c.record) << c.name;
  }
}

TEST(RecordForms, WrappedVmk) {
  // JSON only: the parameters are a JSON value, which has no byte form.
  const struct {
    const char* name;
    WrappedVMK wrap;
  } cases[] = {
      {"passkey", {"passkey", Bytes{0, 1, 255}, nlohmann::json{{"rotation_counter", 3}}}},
      {"no parameters", {"recovery_code", Bytes(72, 7), std::nullopt}},
      {"empty material, odd key", {"", Bytes{}, nlohmann::json{{"a\"b", {1, nullptr}}}}},
  };
  for (const auto& c : cases) {
    const std::string text = c.wrap.to_json_text();
    ASSERT_OK_AND_ASSIGN(const WrappedVMK back, WrappedVMK::from_json_text(text));
    EXPECT_EQ(back.method, c.wrap.method) << c.name;
    EXPECT_EQ(back.wrapped_key_material, c.wrap.wrapped_key_material) << c.name;
    EXPECT_EQ(back.kdf_params, c.wrap.kdf_params) << c.name;
    EXPECT_EQ(back.to_json_text(), text) << c.name;
  }
}

TEST(RecordForms, ManifestEntry) {
  for (const ManifestEntry& entry :
       {ManifestEntry{"core.wasm", std::string(64, 'c')}, ManifestEntry{"", ""}}) {
    expect_round_trips(entry, ManifestEntry::from_json, entry.name);
  }
}

TEST(RecordForms, RevocationLists) {
  const std::vector<RevocationEntry> entries = {{"did:a", 1, std::string(64, '1')},
                                                {"did:b", 0, std::string(64, '2')}};
  RevocationListWire empty_wire;
  empty_wire.individual_did = "did:i";
  const RevocationListWire full_wire{"did:i", "did:s",   std::string(64, 'e'), 2, "2024-01-01",
                                     entries, "payload", std::string(128, 'f')};
  for (const RevocationListWire& wire : {empty_wire, full_wire}) {
    ASSERT_OK_AND_ASSIGN(const auto from_text, RevocationListWire::from_json(wire.to_json()));
    EXPECT_EQ(from_text, wire);
    ASSERT_OK_AND_ASSIGN(const auto from_bytes,
                         qm_base::from_bytes<RevocationListWire>(qm_base::to_bytes(wire)));
    EXPECT_EQ(from_bytes, wire);
  }

  const VerifiedRevocationList empty_list = VerifiedRevocationList::empty("did:i");
  const VerifiedRevocationList full_list{
      "did:i", 2, "2024-01-01", entries, std::string(64, 'e'), std::string(128, 'f')};
  for (const VerifiedRevocationList& list : {empty_list, full_list}) {
    ASSERT_OK_AND_ASSIGN(const auto from_text,
                         qm_base::read_json_text<VerifiedRevocationList>(list.to_json()));
    EXPECT_EQ(from_text, list);
    ASSERT_OK_AND_ASSIGN(const auto from_bytes,
                         qm_base::from_bytes<VerifiedRevocationList>(qm_base::to_bytes(list)));
    EXPECT_EQ(from_bytes, list);
  }
  // The wire form is an object only.
  EXPECT_FALSE(qm_base::read_json_text<RevocationEntry>(R"(["did:a",1,"h"])").has_value());
}

TEST(RecordForms, DeletionReceiptsAndTombstones) {
  const ScheduledReceipt scheduled{"scheduled", "r", "h", "settings", "t1", "t2", "k", "s"};
  CompletionReceipt completion{"complete", "id", "h", "retire", "d1", "d2", "d3",
                               0,          1,    2,   "d4",     "k",  "s"};
  completion.rows = UINT64_MAX;
  expect_round_trips(scheduled, ScheduledReceipt::from_json, "scheduled");
  expect_round_trips(completion, CompletionReceipt::from_json, "completion");

  TombstoneChainLink rotation;
  rotation.kind = "rotation";
  rotation.previous_did = "did:a";
  rotation.successor_did = "did:b";
  rotation.successor_pubkey_hex = std::string(64, '0');
  rotation.signature_hex = "s";
  TombstoneChainLink recovery = rotation;
  recovery.canonical_payload = "";
  recovery.finalized_at = "t";
  recovery.key_epoch = 0;
  recovery.vmk_proof_pubkey_hex = "p";
  recovery.stage_payload = "sp";
  recovery.stage_signature_hex = "ss";
  Tombstone without_chain{1, "req", "rs", "rid", "c", std::nullopt, "k", "s"};
  Tombstone empty_chain = without_chain;
  empty_chain.succession_chain = TombstoneChain{"did:i", {}};
  Tombstone with_links = without_chain;
  with_links.succession_chain = TombstoneChain{"did:i", {rotation, recovery}};
  const struct {
    const char* name;
    Tombstone tombstone;
  } cases[] = {{"no chain", without_chain},
               {"empty chain", empty_chain},
               {"rotation and recovery links", with_links}};
  for (const auto& c : cases) expect_round_trips(c.tombstone, Tombstone::from_json, c.name);
}

}  // namespace
}  // namespace qm_crypto
