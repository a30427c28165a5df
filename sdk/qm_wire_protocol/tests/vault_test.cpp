#include "qm_wire_protocol/vault.h"

#include <gtest/gtest.h>
#include <qm_base/encoding.h>
#include <sodium.h>

#include <array>
#include <cctype>
#include <functional>
#include <string>

#include "qm_base/testing.h"

namespace qm_wire_protocol {
namespace {

using K = ManifestVerifyErrorKind;

CloudVaultManifest example() {
  CloudVaultManifest m;
  m.individual_ref = "ind-1";
  m.vault_version = 7;
  m.vault_blob_key = "blobs/ind-1/7";
  m.vault_blob_hash = "ab12";
  m.vault_blob_size_bytes = 4096;
  m.updated_at = "2025-01-01T00:00:00Z";
  m.epoch = 2;
  return m;
}

struct DeviceKey {
  std::array<std::uint8_t, crypto_sign_PUBLICKEYBYTES> pk{};
  std::array<std::uint8_t, crypto_sign_SECRETKEYBYTES> sk{};
  DeviceKey() {
    std::array<std::uint8_t, crypto_sign_SEEDBYTES> seed{};
    seed.fill(7);
    crypto_sign_seed_keypair(pk.data(), sk.data(), seed.data());
  }
  void sign(CloudVaultManifest& m) const {
    const std::string payload = m.canonical_signing_payload();
    std::array<std::uint8_t, crypto_sign_BYTES> sig{};
    crypto_sign_detached(sig.data(), nullptr,
                         reinterpret_cast<const unsigned char*>(payload.data()), payload.size(),
                         sk.data());
    m.device_did = "did:key:device";
    m.device_pubkey_hex = qm_base::hex_encode(pk);
    m.manifest_signature = qm_base::hex_encode(sig);
  }
};

std::string upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

TEST(CloudVaultManifestTest, CanonicalTextForms) {
  struct Case {
    std::optional<std::uint64_t> epoch, rotation;
    std::optional<std::string> prev;
    std::string_view text;
  };
  const Case cases[] = {
      {2, {}, {}, "manifest-v2:ind-1:7:2:0:ab12:4096:-:2025-01-01T00:00:00Z"},
      {{}, {}, {}, "manifest:ind-1:7:ab12:4096:2025-01-01T00:00:00Z"},
      {{}, {}, "ff00", "manifest-v2:ind-1:7:0:0:ab12:4096:ff00:2025-01-01T00:00:00Z"},
      {{}, 3, {}, "manifest-v2:ind-1:7:0:3:ab12:4096:-:2025-01-01T00:00:00Z"},
      // A previous hash of "-" and an absent one with an epoch present read alike.
      {{}, {}, "-", "manifest-v2:ind-1:7:0:0:ab12:4096:-:2025-01-01T00:00:00Z"},
      {0, {}, {}, "manifest-v2:ind-1:7:0:0:ab12:4096:-:2025-01-01T00:00:00Z"},
  };
  for (const Case& c : cases) {
    CloudVaultManifest m = example();
    m.epoch = c.epoch;
    m.rotation_counter = c.rotation;
    m.prev_manifest_hash = c.prev;
    EXPECT_EQ(m.canonical_signing_payload(), c.text);
  }
}

TEST(CloudVaultManifestTest, SignatureCoversTheCanonicalFieldsOnly) {
  const DeviceKey key;
  CloudVaultManifest m = example();
  key.sign(m);
  ASSERT_OK(m.verify_signature());

  CloudVaultManifest outside = m;
  outside.vault_blob_key = "elsewhere";
  outside.client_metadata = qm_base::Json{{"app", "1.2"}};
  outside.device_did = "did:key:other";
  EXPECT_OK(outside.verify_signature());

  CloudVaultManifest upper_hex = m;
  upper_hex.device_pubkey_hex = upper(*m.device_pubkey_hex);
  upper_hex.manifest_signature = upper(*m.manifest_signature);
  EXPECT_OK(upper_hex.verify_signature());

  const std::function<void(CloudVaultManifest&)> changes[] = {
      [](CloudVaultManifest& x) { x.individual_ref = "ind-2"; },
      [](CloudVaultManifest& x) { x.vault_version = 8; },
      [](CloudVaultManifest& x) { x.vault_blob_hash = "ab13"; },
      [](CloudVaultManifest& x) { x.vault_blob_size_bytes = 4097; },
      [](CloudVaultManifest& x) { x.updated_at = "2025-01-01T00:00:01Z"; },
      [](CloudVaultManifest& x) { x.epoch = 3; },
      [](CloudVaultManifest& x) { x.rotation_counter = 1; },
      [](CloudVaultManifest& x) { x.prev_manifest_hash = "aa"; },
  };
  for (const auto& change : changes) {
    CloudVaultManifest changed = m;
    change(changed);
    EXPECT_ERROR(changed.verify_signature(), K::SignatureMismatch,
                 "signature does not match canonical payload");
  }
}

TEST(CloudVaultManifestTest, MalformedAndUnsignedManifests) {
  const DeviceKey key;
  CloudVaultManifest signed_m = example();
  key.sign(signed_m);

  CloudVaultManifest no_did = signed_m;
  no_did.device_did.reset();
  EXPECT_ERROR(no_did.verify_signature(), K::NotSigned,
               "manifest is not signed (missing DID or signature fields)");

  const std::string sig = *signed_m.manifest_signature;
  for (const std::string& bad :
       {sig.substr(0, 127), sig + "0", sig.substr(0, 126), sig.substr(0, 127) + "g"}) {
    CloudVaultManifest m = signed_m;
    m.manifest_signature = bad;
    EXPECT_ERROR(m.verify_signature(), K::MalformedSignature,
                 "signature is malformed (not 64-byte hex)");
  }
  CloudVaultManifest short_key = signed_m;
  short_key.device_pubkey_hex = short_key.device_pubkey_hex->substr(0, 62);
  EXPECT_ERROR_KIND(short_key.verify_signature(), K::MalformedPublicKey);

  // Bytes that are no curve point, with a bad signature too: the signature's
  // form is reported first.
  CloudVaultManifest not_point = signed_m;
  not_point.device_pubkey_hex = std::string(62, 'f') + "7f";
  not_point.manifest_signature = "00";
  EXPECT_ERROR_KIND(not_point.verify_signature(), K::MalformedSignature);

  // The identity point (small order) with the signature (R = identity, S = 0)
  // passes the ordinary check for every message; it is refused as a key.
  CloudVaultManifest small_order = example();
  small_order.device_did = "did:key:forger";
  small_order.device_pubkey_hex = "01" + std::string(62, '0');
  small_order.manifest_signature = "01" + std::string(126, '0');
  EXPECT_ERROR(small_order.verify_signature(), K::MalformedPublicKey,
               "device public key is malformed (not 32-byte hex)");
}

TEST(VaultWireRecordsTest, ManifestJsonRoundTripAndAbsentMembers) {
  const CloudVaultManifest m = example();
  const std::string text = qm_base::to_json_text(m);
  EXPECT_EQ(text, R"({"individual_ref":"ind-1","vault_version":7,"vault_blob_key":"blobs/ind-1/7",)"
                  R"("vault_blob_hash":"ab12","vault_blob_size_bytes":4096,"client_metadata":null,)"
                  R"("updated_at":"2025-01-01T00:00:00Z","epoch":2})");
  ASSERT_OK_AND_ASSIGN(const CloudVaultManifest back,
                       qm_base::read_json_text<CloudVaultManifest>(text));
  EXPECT_EQ(back, m);

  EXPECT_ERROR_TEXT(
      qm_base::read_json_text<CloudVaultManifest>(R"({"individual_ref":"a","individual_ref":"b"})"),
      "duplicate field `individual_ref`");
  EXPECT_IS_ERROR(qm_base::read_json_text<CloudVaultManifest>(
      R"({"individual_ref":"a","vault_version":-1,"vault_blob_key":"k","vault_blob_hash":"h",)"
      R"("vault_blob_size_bytes":1,"updated_at":"t"})"));
  EXPECT_IS_ERROR(qm_base::read_json_text<CloudVaultManifest>(R"(["ind-1"])"));
}

// An answer may come as an array of its members in table order: exactly one
// value per member, null standing for an absent optional one.
TEST(VaultWireRecordsTest, AnswersReadFromTheArrayForm) {
  ASSERT_OK_AND_ASSIGN(const VaultUpsertResponse upsert,
                       qm_base::read_json_text<VaultUpsertResponse>(R"(["ind-1",7,"blobs/7"])"));
  EXPECT_EQ(upsert.individual_ref, "ind-1");
  EXPECT_EQ(upsert.vault_version, 7u);
  EXPECT_EQ(upsert.vault_blob_key, "blobs/7");
  EXPECT_ERROR_TEXT(qm_base::read_json_text<VaultUpsertResponse>(R"(["ind-1",7])"),
                    "invalid length 2, expected struct VaultUpsertResponse with 3 elements");
  EXPECT_IS_ERROR(qm_base::read_json_text<VaultUpsertResponse>(R"(["ind-1",7,"b","extra"])"));

  ASSERT_OK_AND_ASSIGN(const CloudWrappedVMK wrap,
                       qm_base::read_json_text<CloudWrappedVMK>(R"(["w","passkey","AAA",null,3])"));
  EXPECT_FALSE(wrap.kdf_params.has_value());
  EXPECT_EQ(wrap.rotation_counter, 3u);
  EXPECT_IS_ERROR(qm_base::read_json_text<CloudWrappedVMK>(R"(["w","passkey","AAA"])"));

  const CloudVaultManifest m = example();
  ASSERT_OK_AND_ASSIGN(const CloudVaultManifest back,
                       qm_base::read_json_text<CloudVaultManifest>(
                           R"(["ind-1",7,"blobs/ind-1/7","ab12",4096,null,"2025-01-01T00:00:00Z",)"
                           R"(null,null,null,2,null,null])"));
  EXPECT_EQ(back, m);
  EXPECT_IS_ERROR(qm_base::read_json_text<CloudVaultManifest>(
      R"(["ind-1",7,"blobs/ind-1/7","ab12",4096,null,"2025-01-01T00:00:00Z"])"));
}

TEST(VaultWireRecordsTest, RequestAndAnswerBodies) {
  EXPECT_EQ(qm_base::to_json_text(PresignDownloadRequest{}), R"({"vault_version":null})");
  EXPECT_EQ(
      qm_base::to_json_text(PresignUploadRequest{3, "application/octet-stream", {}}),
      R"({"vault_version":3,"content_type":"application/octet-stream","expected_sha256":null})");
  ManifestUpsertBody body{example(), {WrappedVMKInput{"passkey", "AAA", {}}}};
  EXPECT_NE(
      qm_base::to_json_text(body).find(
          R"("wraps":[{"method":"passkey","wrapped_key_material":"AAA","kdf_params":null}]})"),
      std::string::npos);
  PresignUploadVerifyRequest verify{"k", "h", 4, {}, {}};
  EXPECT_EQ(qm_base::to_json_text(verify),
            R"({"blob_key":"k","vault_blob_hash":"h","vault_version":4,"wrapped_vmks":[],)"
            R"("client_metadata":null})");

  EXPECT_ERROR_TEXT(qm_base::read_json_text<CloudWrappedVMK>(
                        R"({"wrap_id":"w","method":"m","wrapped_key_material":"x"})"),
                    "missing field `rotation_counter`");
  ASSERT_OK_AND_ASSIGN(const CloudWrappedVMK wrap,
                       qm_base::read_json_text<CloudWrappedVMK>(
                           R"({"wrap_id":"w","method":"m","wrapped_key_material":"x",)"
                           R"("rotation_counter":2,"extra":1})"));
  EXPECT_FALSE(wrap.kdf_params.has_value());

  EXPECT_ERROR_TEXT(qm_base::read_json_text<PresignUploadResponse>(
                        R"({"upload_url":"u","blob_key":"b","expires_at":"e"})"),
                    "missing field `required_headers`");
  ASSERT_OK_AND_ASSIGN(const PresignUploadResponse presign,
                       qm_base::read_json_text<PresignUploadResponse>(
                           R"({"upload_url":"u","blob_key":"b","expires_at":"e",)"
                           R"("required_headers":{}})"));
  EXPECT_TRUE(presign.required_headers.is_object());
}

}  // namespace
}  // namespace qm_wire_protocol
