// The JSON form of a device attestation as the transport component reads and
// writes it inside manifests: member order, an optional role, the strict
// enumerations, and the positional array form.
#include <gtest/gtest.h>

#include "qm_base/testing.h"
#include "qm_crypto/attestation.h"

namespace {

using qm_crypto::DeviceAttestation;

constexpr const char* kSix =
    R"("individual_did":"did:i","device_did":"did:d","device_class":"device",)"
    R"("device_public_key":"AB12","signature":"cd34","attested_at":"2026-01-01T00:00:00+00:00")";

std::string object(const std::string& extra = "") {
  return "{" + std::string(kSix) + (extra.empty() ? "" : "," + extra) + "}";
}

TEST(DeviceAttestationJson, ReadsAndWritesTheObjectForm) {
  const struct {
    std::string text;
    std::optional<qm_crypto::DeviceRole> role;
  } accepted[] = {
      {object(), std::nullopt},
      {object(R"("role":null)"), std::nullopt},
      {object(R"("version":[1,{"x":2}])"), std::nullopt},
      {object(R"("role":"reader")"), qm_crypto::DeviceRole::Reader},
      {object(R"("role":{"writer":null})"), qm_crypto::DeviceRole::Writer},
  };
  for (const auto& c : accepted) {
    ASSERT_OK_AND_ASSIGN(auto record, DeviceAttestation::from_json(c.text));
    EXPECT_EQ(record.role, c.role) << c.text;
    EXPECT_EQ(record.device_public_key, "AB12");
    if (!c.role) {
      EXPECT_EQ(record.to_json(), object()) << c.text;
    }
  }
  ASSERT_OK_AND_ASSIGN(auto vyr, DeviceAttestation::from_json(object().replace(
                                     object().find("\"device\","), 9, "\"vyr\",")));
  EXPECT_EQ(vyr.device_class, qm_crypto::DidSubjectClass::Vyr);

  const char* refused[] = {
      R"("role":"Writer")",
      R"("role":{"writer":1})",
      R"("role":{"reader":null,"writer":null})",
      R"("role":{})",
      R"("role":null,"role":"reader")",
      R"("role":1)",
  };
  for (const char* extra : refused) {
    EXPECT_FALSE(DeviceAttestation::from_json(object(extra)).has_value()) << extra;
  }
  std::string capital = object();
  capital.replace(capital.find("\"device\","), 9, "\"Device\",");
  EXPECT_FALSE(DeviceAttestation::from_json(capital).has_value());

  EXPECT_ERROR_TEXT(DeviceAttestation::from_json(
                        R"({"individual_did":"a","device_did":"b","device_class":"device",)"
                        R"("device_public_key":"c"})"),
                    "missing field `signature`");
}

TEST(DeviceAttestationJson, ArrayForm) {
  const std::string six = R"(["did:i","did:d","device","ab","cd","t")";
  ASSERT_OK_AND_ASSIGN(auto plain, DeviceAttestation::from_json(six + "]"));
  EXPECT_EQ(plain.role, std::nullopt);
  ASSERT_OK_AND_ASSIGN(auto reader, DeviceAttestation::from_json(six + R"(,"reader"])"));
  EXPECT_EQ(reader.role, qm_crypto::DeviceRole::Reader);
  ASSERT_OK_AND_ASSIGN(auto null_role, DeviceAttestation::from_json(six + ",null]"));
  EXPECT_EQ(null_role.role, std::nullopt);
  EXPECT_FALSE(DeviceAttestation::from_json(six + ",null,null]").has_value());
  EXPECT_FALSE(DeviceAttestation::from_json(R"(["did:i","did:d","device","ab","cd"])").has_value());
}

}  // namespace
