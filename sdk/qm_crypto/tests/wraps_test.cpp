// VMK wraps for passkey and recovery code, recovery codes, the shard-2 blob
// and the phrase wrap and derivation of shard 3.
#include <gtest/gtest.h>

#include <cctype>
#include <cstring>

#include "qm_base/testing.h"
#include "qm_crypto/crypto.h"
#include "qm_crypto/mnemonic.h"
#include "qm_crypto/shard_protection.h"
#include "qm_crypto/testing_backend.h"
#include "qm_crypto/vmk_wrap.h"
#include "test_util.h"

namespace qm_crypto {
namespace {

using Kind = VaultCryptoError::Kind;

constexpr const char* kPhrase =
    "abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon about";
constexpr const char* kDid = "did:zephrane:abc";

Bytes bytes_of(const SecretBytes& s) { return Bytes(s.span().begin(), s.span().end()); }

class WrapTest : public ::testing::Test {
 protected:
  testing::TestCryptoBackend backend;
  Bytes vmk = generate_nonce(32);
};

TEST_F(WrapTest, PasskeyWrapBindsTheRotationCounter) {
  const Bytes material = {1, 2, 3, 4};
  auto wrap = wrap_vmk_passkey(backend, vmk, material, 7);
  ASSERT_OK(wrap);
  EXPECT_EQ(wrap->method, "passkey");
  EXPECT_EQ(wrap->wrapped_key_material.size(), 72u);
  EXPECT_EQ(*wrap->kdf_params, (nlohmann::json{{"aead_scheme", "xchacha20-poly1305-v1"},
                                               {"rotation_counter", 7},
                                               {"salt", "vmk-passkey-wrap-v1"}}));
  auto opened = unwrap_vmk_passkey(backend, *wrap, material);
  ASSERT_OK(opened);
  EXPECT_EQ(bytes_of(*opened), vmk);

  EXPECT_ERROR_TEXT(unwrap_vmk_passkey(backend, *wrap, Bytes{1, 2, 3}), "Decryption failed");
  WrappedVMK changed{wrap->method, wrap->wrapped_key_material, wrap->kdf_params};
  (*changed.kdf_params)["rotation_counter"] = 8;
  EXPECT_ERROR_TEXT(unwrap_vmk_passkey(backend, changed, material), "Decryption failed");
  changed.kdf_params->erase("rotation_counter");
  EXPECT_ERROR_TEXT(unwrap_vmk_passkey(backend, changed, material), "Decryption failed");
}

TEST_F(WrapTest, PasskeyWrapWithoutParamsOpensAtCounterZero) {
  auto wrap = wrap_vmk_passkey(backend, vmk, Bytes{9}, 0);
  ASSERT_OK(wrap);
  wrap->kdf_params.reset();
  EXPECT_TRUE(unwrap_vmk_passkey(backend, *wrap, Bytes{9}).has_value());
  // A negative or fractional counter counts as 0 too.
  wrap->kdf_params = nlohmann::json{{"rotation_counter", -3}};
  EXPECT_TRUE(unwrap_vmk_passkey(backend, *wrap, Bytes{9}).has_value());
  wrap->kdf_params = nlohmann::json{{"rotation_counter", 0.5}};
  EXPECT_TRUE(unwrap_vmk_passkey(backend, *wrap, Bytes{9}).has_value());
}

TEST_F(WrapTest, UnsupportedSchemeIsRefusedBeforeAnyKey) {
  auto passkey = wrap_vmk_passkey(backend, vmk, Bytes{9}, 0);
  ASSERT_OK(passkey);
  (*passkey->kdf_params)["aead_scheme"] = "aes-256-gcm-v0";
  auto refused = unwrap_vmk_passkey(backend, *passkey, Bytes{9});
  ASSERT_IS_ERROR(refused);
  EXPECT_ERROR_KIND(refused, Kind::UnsupportedAeadScheme);
  EXPECT_EQ(refused.error().detail, "aes-256-gcm-v0");

  auto recovery = wrap_vmk_recovery(backend, vmk, as_bytes("CODE"));
  ASSERT_OK(recovery);
  (*recovery->kdf_params)["aead_scheme"] = "aes-256-gcm-v0";
  EXPECT_ERROR_TEXT(unwrap_vmk_recovery(backend, *recovery, as_bytes("CODE")),
                    "Unsupported AEAD scheme");
}

TEST_F(WrapTest, ShortMaterialIsInvalidInput) {
  const WrappedVMK wrap{"passkey", Bytes(23, 0), std::nullopt};
  auto result = unwrap_vmk_passkey(backend, wrap, Bytes{1});
  ASSERT_IS_ERROR(result);
  EXPECT_ERROR_KIND(result, Kind::InvalidInput);
}

TEST_F(WrapTest, RecoveryCodeWrapRoundTripAndSaltHandling) {
  const std::string code = normalize_recovery_code(generate_recovery_code());
  auto first = wrap_vmk_recovery(backend, vmk, as_bytes(code));
  auto second = wrap_vmk_recovery(backend, vmk, as_bytes(code));
  ASSERT_TRUE(first.has_value() && second.has_value());
  EXPECT_EQ(first->method, "recovery_code");
  EXPECT_NE((*first->kdf_params)["salt"], (*second->kdf_params)["salt"]);
  EXPECT_NE(first->wrapped_key_material, second->wrapped_key_material);
  EXPECT_EQ((*first->kdf_params)["algorithm"], "argon2id");
  EXPECT_EQ((*first->kdf_params)["salt"].get<std::string>().size(), 64u);
  for (const WrappedVMK* wrap : {&*first, &*second}) {
    auto opened = unwrap_vmk_recovery(backend, *wrap, as_bytes(code));
    ASSERT_OK(opened);
    EXPECT_EQ(bytes_of(*opened), vmk);
  }

  // Upper-case salt hex is accepted.
  WrappedVMK upper{first->method, first->wrapped_key_material, first->kdf_params};
  std::string salt = (*upper.kdf_params)["salt"];
  for (char& c : salt) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  (*upper.kdf_params)["salt"] = salt;
  EXPECT_TRUE(unwrap_vmk_recovery(backend, upper, as_bytes(code)).has_value());
  // The code is used byte for byte.
  EXPECT_ERROR_TEXT(unwrap_vmk_recovery(backend, *first, as_bytes(code + "x")),
                    "Decryption failed");

  const std::pair<std::optional<nlohmann::json>, const char*> refusals[] = {
      {std::nullopt, "missing KDF salt"},
      {nlohmann::json{{"salt", 5}}, "missing KDF salt"},
      {nlohmann::json{{"salt", "abc"}}, "invalid salt hex"},
      {nlohmann::json{{"salt", "0g"}}, "invalid salt hex"},
  };
  for (const auto& [params, detail] : refusals) {
    const WrappedVMK wrap{"recovery_code", first->wrapped_key_material, params};
    auto result = unwrap_vmk_recovery(backend, wrap, as_bytes(code));
    ASSERT_IS_ERROR(result);
    EXPECT_ERROR_KIND(result, Kind::InvalidInput);
    EXPECT_EQ(result.error().detail, detail);
  }
}

TEST(RecoveryCode, ShapeAndNormalisation) {
  const std::string alphabet = "ABCDEFGHJKLMNPQRSTUVWXYZ23456789";
  for (int round = 0; round < 20; ++round) {
    const std::string code = generate_recovery_code();
    ASSERT_EQ(code.size(), 30u);
    for (std::size_t i = 0; i < code.size(); ++i) {
      if (i == 5 || i == 11 || i == 17 || i == 23) {
        EXPECT_EQ(code[i], '-');
      } else {
        EXPECT_NE(alphabet.find(code[i]), std::string::npos) << code;
      }
    }
    std::string lower = code;
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    const std::string normal = normalize_recovery_code(lower);
    EXPECT_EQ(normal.size(), 26u);
    EXPECT_EQ(normal.find('-'), std::string::npos);
  }
  EXPECT_EQ(normalize_recovery_code("ab-c d\xc3\x9f"), "ABC DSS");
}

TEST(WrappedVmkJson, WritesMembersInOrderAndReadsBack) {
  const WrappedVMK wrap{"passkey", Bytes{0, 255, 7},
                        nlohmann::json{{"salt", "s"}, {"aead_scheme", "x"}}};
  EXPECT_EQ(
      wrap.to_json_text(),
      R"({"method":"passkey","wrapped_key_material":[0,255,7],"kdf_params":{"aead_scheme":"x","salt":"s"}})");
  auto read = WrappedVMK::from_json_text(wrap.to_json_text());
  ASSERT_OK(read);
  EXPECT_EQ(read->method, wrap.method);
  EXPECT_EQ(read->wrapped_key_material, wrap.wrapped_key_material);
  EXPECT_EQ(read->kdf_params, wrap.kdf_params);

  // A parameter key holding a quotation mark is escaped and cannot inject members.
  const WrappedVMK odd_key{"passkey", Bytes{1}, nlohmann::json{{"x\",\"aead_scheme\":\"y", 1}}};
  auto odd_read = WrappedVMK::from_json_text(odd_key.to_json_text());
  ASSERT_OK(odd_read) << odd_key.to_json_text();
  EXPECT_EQ(odd_read->kdf_params, odd_key.kdf_params);

  const WrappedVMK bare{"recovery_code", {}, std::nullopt};
  EXPECT_EQ(bare.to_json_text(),
            R"({"method":"recovery_code","wrapped_key_material":[],"kdf_params":null})");
  auto bare_read = WrappedVMK::from_json_text(bare.to_json_text());
  ASSERT_OK(bare_read);
  EXPECT_FALSE(bare_read->kdf_params.has_value());

  for (const char* bad :
       {R"({"method":"p","method":"q","wrapped_key_material":[]})",
        R"({"wrapped_key_material":[]})", R"({"method":"p","wrapped_key_material":[256]})",
        R"({"method":"p","wrapped_key_material":[-1]})", "[1]", "{"}) {
    EXPECT_FALSE(WrappedVMK::from_json_text(bad).has_value()) << bad;
  }
}

// --- Shard 2 -------------------------------------------------------------------

class Shard2Test : public ::testing::Test {
 protected:
  testing::TestCryptoBackend backend;
  Bytes shard = generate_nonce(32);
  Bytes credential = {0x04, 1, 2, 3};
  Bytes binding = Bytes(32, 0xb1);
  Bytes server = Bytes(32, 0x5e);
};

TEST_F(Shard2Test, BlobLayoutAndRoundTrip) {
  auto blob = encrypt_shard2_v3(backend, shard, credential, binding, server, kDid);
  ASSERT_OK(blob);
  ASSERT_EQ(blob->size(), 73u);
  EXPECT_EQ((*blob)[0], 0x03);
  auto opened = decrypt_shard2_v3(backend, *blob, credential, binding, server, kDid);
  ASSERT_OK(opened);
  EXPECT_EQ(bytes_of(*opened), shard);

  // The key is HKDF over the length-prefixed inputs; the nonce and AAD are as laid out.
  Bytes ikm = {0, 0, 0, 4, 0x04, 1, 2, 3, 0, 0, 0, 32};
  ikm.insert(ikm.end(), binding.begin(), binding.end());
  ikm.insert(ikm.end(), {0, 0, 0, 32});
  ikm.insert(ikm.end(), server.begin(), server.end());
  const SecretBytes key =
      hkdf_sha256_32(ikm, as_bytes("icloud-shard-v3"), as_bytes("shard-encrypt"));
  ASSERT_OK_AND_ASSIGN(const SecretBytes derived,
                       derive_shard2_key_v3(credential, binding, server));
  EXPECT_TRUE(ct_equal(key.span(), derived.span()));
  Bytes aad = {'s', 'h', 'a', 'r', 'd', '-', '2'};
  aad.insert(aad.end(), kDid, kDid + std::strlen(kDid));
  aad.push_back(3);
  ASSERT_OK_AND_ASSIGN(const Bytes built_aad, shard2_aad_v3(kDid));
  EXPECT_EQ(built_aad, aad);
  auto parts = parse_shard2_v3_blob(*blob);
  ASSERT_OK(parts);
  EXPECT_TRUE(backend.decrypt_aead(parts->ciphertext, key.span(), parts->nonce, aad).has_value());
}

TEST_F(Shard2Test, WrongInputsShowAsDecryptionFailed) {
  auto blob = encrypt_shard2_v3(backend, shard, credential, binding, server, kDid);
  ASSERT_OK(blob);
  Bytes other_binding = binding;
  other_binding[0] ^= 1;
  EXPECT_ERROR_TEXT(decrypt_shard2_v3(backend, *blob, credential, other_binding, server, kDid),
                    "Decryption failed");
  EXPECT_ERROR_TEXT(
      decrypt_shard2_v3(backend, *blob, credential, binding, server, "did:zephrane:other"),
      "Decryption failed");
  Bytes tampered = *blob;
  tampered.back() ^= 1;
  EXPECT_ERROR_KIND(decrypt_shard2_v3(backend, tampered, credential, binding, server, kDid),
                    Kind::DecryptionFailed);
}

TEST_F(Shard2Test, RefusalsInOrder) {
  struct Case {
    Bytes blob;
    const char* detail;
    Kind kind;
  };
  Bytes version2(41, 0);
  version2[0] = 0x02;
  Bytes minimal(41, 0);
  minimal[0] = 0x03;
  const Case blobs[] = {
      {Bytes(40, 3), "encrypted shard too short", Kind::InvalidInput},
      {version2, "unsupported shard2 version", Kind::InvalidInput},
      {minimal, "aead::Error", Kind::DecryptionFailed},
  };
  for (const Case& c : blobs) {
    auto result = decrypt_shard2_v3(backend, c.blob, credential, binding, server, kDid);
    ASSERT_IS_ERROR(result);
    EXPECT_ERROR_KIND(result, c.kind);
    if (c.kind == Kind::InvalidInput) {
      EXPECT_EQ(result.error().detail, c.detail);
    }
  }

  auto detail_of = [&](ByteView s, ByteView cred, ByteView bind, ByteView srv,
                       std::string_view did) {
    auto result = encrypt_shard2_v3(backend, s, cred, bind, srv, did);
    return result ? std::string("ok") : result.error().detail;
  };
  EXPECT_EQ(detail_of(Bytes(31, 0), {}, {}, {}, ""), "shard2 plaintext must be 32 bytes");
  EXPECT_EQ(detail_of(Bytes(33, 0), credential, binding, server, kDid),
            "shard2 plaintext must be 32 bytes");
  EXPECT_EQ(detail_of(shard, {}, Bytes(31, 0), {}, kDid),
            "shard2 passkey_credential_pubkey is empty");
  EXPECT_EQ(detail_of(shard, credential, Bytes(31, 0), {}, kDid),
            "shard2 binding_value must be 32 bytes");
  EXPECT_EQ(detail_of(shard, credential, binding, Bytes(31, 0), kDid),
            "shard2 server_secret must be 32 bytes");
  EXPECT_EQ(detail_of(shard, credential, binding, server, ""), "shard2 individual_did is empty");
}

// --- Shard 3 -------------------------------------------------------------------

TEST(Shard3, DerivationIsDeterministicAndBoundToTheDid) {
  const testing::TestCryptoBackend backend;
  auto a = derive_shard3_from_mnemonic(backend, kPhrase, kDid);
  auto b = derive_shard3_from_mnemonic(backend,
                                       std::string("  ") +
                                           "ABANDON abandon abandon abandon abandon abandon "
                                           "abandon abandon abandon abandon abandon About\n",
                                       kDid);
  auto other = derive_shard3_from_mnemonic(backend, kPhrase, "did:zephrane:xyz");
  ASSERT_TRUE(a.has_value() && b.has_value() && other.has_value());
  EXPECT_EQ(a->size(), 32u);
  EXPECT_TRUE(ct_equal(a->span(), b->span()));
  EXPECT_FALSE(ct_equal(a->span(), other->span()));
  EXPECT_TRUE(derive_shard3_from_mnemonic(backend, kPhrase, "").has_value());

  auto seed = derive_mnemonic_seed(backend, kPhrase);
  ASSERT_OK(seed);
  Bytes salt = {'z', 'p', '-', 'r', 'e', 'c', 'o', 'v', 'e', 'r', 'y', '-', 'v', '1'};
  salt.insert(salt.end(), kDid, kDid + std::strlen(kDid));
  EXPECT_TRUE(ct_equal(a->span(), hkdf_sha256_32(seed->span(), salt, as_bytes("shard-3")).span()));

  auto blank = derive_shard3_from_mnemonic(backend, "  ", kDid);
  ASSERT_IS_ERROR(blank);
  EXPECT_ERROR_KIND(blank, DidError::Kind::Recovery);
}

TEST(Shard3, PhraseWrapUsesThePhraseAsTyped) {
  const testing::TestCryptoBackend backend;
  const Bytes shard = generate_nonce(32);
  auto wrapped = wrap_shard3_with_mnemonic(backend, shard, kPhrase, kDid);
  ASSERT_OK(wrapped);
  EXPECT_EQ(wrapped->size(), 24u + 32u + 16u);
  auto opened = unwrap_shard3_from_mnemonic(backend, *wrapped, kPhrase, kDid);
  ASSERT_OK(opened);
  EXPECT_EQ(bytes_of(*opened), shard);

  const std::string upper =
      "ABANDON abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon "
      "about";
  EXPECT_ERROR_TEXT(unwrap_shard3_from_mnemonic(backend, *wrapped, upper, kDid),
                    "Decryption failed");
  EXPECT_ERROR_TEXT(unwrap_shard3_from_mnemonic(backend, *wrapped, kPhrase, "did:zephrane:x"),
                    "Decryption failed");
  {
    auto failed = unwrap_shard3_from_mnemonic(backend, Bytes(24, 0), kPhrase, kDid);
    ASSERT_IS_ERROR(failed);
    EXPECT_EQ(failed.error().detail, "wrapped shard3 too short");
  }
  for (const char* refused : {"", "   ", "abandon about"}) {
    auto result = wrap_shard3_with_mnemonic(backend, shard, refused, kDid);
    ASSERT_IS_ERROR(result);
    EXPECT_EQ(result.error().detail, "recovery phrase is not 12 valid words");
  }
}

}  // namespace
}  // namespace qm_crypto
