// Device attestations and revocations: both signed forms, strict checks, the
// JSON form and the refusals of endorsement.
#include "qm_crypto/attestation.h"

#include <gtest/gtest.h>
#include <qm_base/encoding.h>

#include <cctype>

#include "qm_base/testing.h"
#include "test_util.h"

namespace qm_crypto {
namespace {

class AttestationTest : public ::testing::Test {
 protected:
  DidKeyPair individual =
      DidKeyPair::from_signing_key(Bytes(32, 1), DidSubjectClass::Individual, "");
  DidKeyPair device = DidKeyPair::from_signing_key(Bytes(32, 2), DidSubjectClass::Device, "");

  DidResult<DeviceAttestation> endorsed(DeviceRole role = DeviceRole::Writer) {
    return endorse_device(individual, device.did().id, device.public_key(), role);
  }
};

TEST_F(AttestationTest, EndorsementSignsTheCurrentForm) {
  ASSERT_OK_AND_ASSIGN(const DeviceAttestation a, endorsed());
  EXPECT_EQ(a.individual_did, individual.did().id);
  EXPECT_EQ(a.device_class, DidSubjectClass::Device);
  EXPECT_EQ(a.device_public_key, test::to_hex(device.public_key()));
  EXPECT_EQ(a.signature.size(), 128u);
  EXPECT_TRUE(a.attested_at.ends_with("+00:00"));
  EXPECT_EQ(a.signed_string(), "zp-device-attest-v2|" + a.individual_did + "|" + a.device_did +
                                   "|" + a.device_public_key + "|device|writer|" + a.attested_at);
  EXPECT_EQ(a.verify(individual.public_key()), true);

  DeviceAttestation vyr = a;
  vyr.device_class = DidSubjectClass::Vyr;
  EXPECT_EQ(vyr.verify(individual.public_key()), false);
  EXPECT_EQ(a.verify(device.public_key()), false);

  DeviceAttestation upper = a;
  for (char& c : upper.signature)
    c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  EXPECT_EQ(upper.verify(individual.public_key()), true);
}

TEST_F(AttestationTest, BarInAFieldVerifiesFalseEvenWhenSigned) {
  ASSERT_OK_AND_ASSIGN(DeviceAttestation a, endorsed());
  a.attested_at += "|x";
  a.signature = qm_base::hex_encode(individual.sign(as_bytes(a.signed_string())));
  EXPECT_EQ(a.verify(individual.public_key()), false);
}

TEST_F(AttestationTest, OlderFormAndRevocation) {
  auto older = create_device_attestation(individual, device.did());
  ASSERT_OK(older);
  EXPECT_FALSE(older->role.has_value());
  EXPECT_EQ(older->signed_string(), "attest:" + older->individual_did + ":" + older->device_did +
                                        ":" + older->device_public_key + ":" + older->attested_at);
  EXPECT_EQ(older->verify(individual.public_key()), true);
  DeviceAttestation reclassed = *older;
  reclassed.device_class = DidSubjectClass::Vyr;  // not signed in the older form
  EXPECT_EQ(reclassed.verify(individual.public_key()), true);

  const auto vyr = DidKeyPair::from_signing_key(Bytes(32, 3), DidSubjectClass::Vyr, "");
  auto vyr_attestation = create_device_attestation(individual, vyr.did());
  ASSERT_OK(vyr_attestation);
  EXPECT_EQ(vyr_attestation->device_class, DidSubjectClass::Vyr);

  auto revocation = create_device_revocation(individual, device.did().id, "lost: left on a train");
  ASSERT_OK(revocation);
  EXPECT_EQ(revocation->signed_string(), "revoke:" + device.did().id + ":" + individual.did().id +
                                             ":lost: left on a train:" + revocation->revoked_at);
  EXPECT_EQ(revocation->verify(individual.public_key()), true);
  DeviceRevocation changed = *revocation;
  changed.reason = "stolen";
  EXPECT_EQ(changed.verify(individual.public_key()), false);
}

TEST_F(AttestationTest, Refusals) {
  EXPECT_ERROR_TEXT(
      endorse_device(device, device.did().id, device.public_key(), DeviceRole::Reader),
      "Wrong subject class: expected individual, got device");
  EXPECT_ERROR_TEXT(
      endorse_device(individual, individual.did().id, individual.public_key(), DeviceRole::Reader),
      "Invalid public key: device key is the Individual DID key");
  Bytes not_point(32, 0);
  not_point[0] = 2;
  EXPECT_ERROR_TEXT(endorse_device(individual, "did:zephrane:x", not_point, DeviceRole::Reader),
                    "Invalid public key: signature error: Cannot decompress Edwards point");
  EXPECT_ERROR_TEXT(
      endorse_device(individual, "did:zephrane:x", device.public_key(), DeviceRole::Reader),
      "Invalid public key: device DID does not match the device public key");
  EXPECT_ERROR_TEXT(create_device_attestation(individual, individual.did()),
                    "Wrong subject class: expected device, got individual");
  EXPECT_ERROR_KIND(create_device_revocation(device, "d", "r"), DidError::Kind::WrongSubjectClass);

  ASSERT_OK_AND_ASSIGN(const DeviceAttestation good, endorsed());
  DeviceAttestation a = good;
  a.signature = "zz";
  EXPECT_ERROR_TEXT(a.verify(individual.public_key()), "Invalid signature: hex decode failed");
  a.signature = "abc";
  EXPECT_ERROR_TEXT(a.verify(individual.public_key()), "Invalid signature: hex decode failed");
  a.signature = std::string(126, 'a');
  EXPECT_ERROR_TEXT(a.verify(individual.public_key()),
                    "Invalid signature: signature must be 64 bytes");
  EXPECT_ERROR_KIND(good.verify(not_point), DidError::Kind::InvalidPublicKey);
}

TEST_F(AttestationTest, JsonFormRoundTrips) {
  ASSERT_OK_AND_ASSIGN(const DeviceAttestation current, endorsed(DeviceRole::Reader));
  const std::string text = current.to_json();
  EXPECT_EQ(text, R"({"individual_did":")" + current.individual_did + R"(","device_did":")" +
                      current.device_did + R"(","device_class":"device","device_public_key":")" +
                      current.device_public_key + R"(","signature":")" + current.signature +
                      R"(","attested_at":")" + current.attested_at + R"(","role":"reader"})");
  EXPECT_EQ(DeviceAttestation::from_json(text), current);

  auto older = create_device_attestation(individual, device.did());
  ASSERT_OK(older);
  EXPECT_EQ(older->to_json().find("role"), std::string::npos);
  EXPECT_EQ(DeviceAttestation::from_json(older->to_json()), *older);
}

TEST(AttestationJson, ReadingRules) {
  const std::string fields =
      R"("attested_at":"t","signature":"s","device_public_key":"k","device_class":"device","device_did":"d","individual_did":"i")";
  auto with_null_role = DeviceAttestation::from_json("{" + fields + R"(,"role":null,"extra":[1]})");
  ASSERT_OK(with_null_role);
  EXPECT_FALSE(with_null_role->role.has_value());
  auto object_form = DeviceAttestation::from_json("{" + fields + R"(,"role":{"writer":null}})");
  ASSERT_OK(object_form);
  EXPECT_EQ(object_form->role, DeviceRole::Writer);

  auto repeated = DeviceAttestation::from_json("{" + fields + R"(,"signature":"s"})");
  ASSERT_IS_ERROR(repeated);
  EXPECT_TRUE(repeated.error().message().starts_with("duplicate field"))
      << repeated.error().message();
  EXPECT_NE(repeated.error().message().find("signature"), std::string::npos);

  auto missing = DeviceAttestation::from_json(
      R"({"attested_at":"t","device_public_key":"k","device_class":"device","device_did":"d","individual_did":"i"})");
  ASSERT_IS_ERROR(missing);
  EXPECT_TRUE(missing.error().message().starts_with("missing field")) << missing.error().message();
  EXPECT_NE(missing.error().message().find("signature"), std::string::npos);

  EXPECT_FALSE(DeviceAttestation::from_json("{" + fields + "} x").has_value());
  EXPECT_FALSE(DeviceAttestation::from_json("{" + fields + R"(,"role":"Writer"})").has_value());
}

}  // namespace
}  // namespace qm_crypto
