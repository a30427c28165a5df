#include "qm_transport/cloud_head.h"

#include <gtest/gtest.h>
#include <qm_crypto/attestation.h>

#include <cctype>
#include <string>

#include "qm_base/testing.h"

namespace qm_transport {
namespace {

using qm_base::Json;
using qm_crypto::Bytes;
using qm_crypto::DeviceAttestation;
using qm_crypto::DeviceRole;
using qm_crypto::DidKeyPair;
using qm_crypto::DidSubjectClass;

class CloudHeadTest : public ::testing::Test {
 protected:
  DidKeyPair individual =
      DidKeyPair::from_signing_key(Bytes(32, 1), DidSubjectClass::Individual, "");
  DidKeyPair device = DidKeyPair::from_signing_key(Bytes(32, 2), DidSubjectClass::Device, "");

  Json endorsement(DeviceRole role) {
    auto a = qm_crypto::endorse_device(individual, device.did().id, device.public_key(), role);
    EXPECT_TRUE(a.has_value());
    return qm_base::parse_json(a->to_json()).value();
  }
  // A copy of an endorsement signed without a role (the older form).
  Json roleless() {
    auto a = qm_crypto::create_device_attestation(individual, device.did());
    EXPECT_TRUE(a.has_value());
    return qm_base::parse_json(a->to_json()).value();
  }
  SignerAttestation check(std::optional<Json> metadata) {
    qm_wire_protocol::CloudVaultManifest m;
    m.client_metadata = std::move(metadata);
    return attested_by(m, device.did().id, device.public_key(), individual.did().id,
                       individual.public_key());
  }
  static Json wrap(Json attestation) {
    return Json{{"device_attestation", std::move(attestation)}};
  }
};

TEST_F(CloudHeadTest, RolesAndTheirForms) {
  EXPECT_EQ(check(wrap(endorsement(DeviceRole::Reader))), SignerAttestation::Reader);
  EXPECT_EQ(check(wrap(endorsement(DeviceRole::Writer))), SignerAttestation::Writer);
  EXPECT_EQ(check(wrap(roleless())), SignerAttestation::Writer);

  Json object_role = endorsement(DeviceRole::Reader);
  object_role["role"] = Json{{"reader", nullptr}};
  EXPECT_EQ(check(wrap(object_role)), SignerAttestation::Reader);

  Json null_role = roleless();
  null_role["role"] = nullptr;
  EXPECT_EQ(check(wrap(null_role)), SignerAttestation::Writer);

  const std::pair<std::string, Json> refused[] = {
      {"role", "Reader"},
      {"role", Json{{"reader", true}}},
      {"device_class", Json{{"device", nullptr}, {"individual", nullptr}}},
      {"role", 1},
  };
  for (const auto& [key, value] : refused) {
    Json a = endorsement(DeviceRole::Reader);
    a[key] = value;
    EXPECT_EQ(check(wrap(a)), SignerAttestation::Unattested) << key << " " << value.dump();
  }
}

TEST_F(CloudHeadTest, MissingOrForeignEndorsements) {
  EXPECT_EQ(check(std::nullopt), SignerAttestation::Unattested);
  EXPECT_EQ(check(Json::array({wrap(endorsement(DeviceRole::Writer))})),
            SignerAttestation::Unattested);
  EXPECT_EQ(check(Json{{"other", 1}}), SignerAttestation::Unattested);

  Json other_device = endorsement(DeviceRole::Writer);
  std::string did = other_device["device_did"];
  did.back() = did.back() == 'a' ? 'b' : 'a';
  other_device["device_did"] = did;
  EXPECT_EQ(check(wrap(other_device)), SignerAttestation::Unattested);

  // A role with the class "individual" is refused before the signature.
  Json individual_class = endorsement(DeviceRole::Writer);
  individual_class["device_class"] = "individual";
  EXPECT_EQ(check(wrap(individual_class)), SignerAttestation::Unattested);

  Json upper_key = endorsement(DeviceRole::Writer);
  std::string key = upper_key["device_public_key"];
  for (char& c : key) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  upper_key["device_public_key"] = key;
  EXPECT_EQ(check(wrap(upper_key)), SignerAttestation::Unattested);

  Json forged = endorsement(DeviceRole::Writer);
  forged["attested_at"] = "2030-01-01T00:00:00+00:00";
  EXPECT_EQ(check(wrap(forged)), SignerAttestation::Unattested);
}

TEST_F(CloudHeadTest, HeadHash) {
  ManifestHead head;
  head.manifest.individual_ref = "ind-1";
  head.manifest.vault_version = 7;
  head.manifest.vault_blob_hash = "ab12";
  head.manifest.vault_blob_size_bytes = 4096;
  head.manifest.updated_at = "2025-01-01T00:00:00Z";
  head.manifest.epoch = 2;
  head.canonical_payload_hash = canonical_payload_hash(head.manifest);
  EXPECT_EQ(
      head.canonical_payload_hash,
      sha256_hex(std::string_view("manifest-v2:ind-1:7:2:0:ab12:4096:-:2025-01-01T00:00:00Z")));
  EXPECT_TRUE(head_hash_verified(head));
  for (char& c : head.canonical_payload_hash) c = static_cast<char>(std::toupper(c));
  EXPECT_FALSE(head_hash_verified(head));
}

}  // namespace
}  // namespace qm_transport
