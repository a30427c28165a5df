// The bundle verifier: trust, signature, bundle and module hashes.
#include "qm_crypto/bundle_verifier.h"

#include <gtest/gtest.h>

#include <cctype>

#include "qm_base/testing.h"
#include "qm_crypto/identity.h"

namespace qm_crypto {
namespace {

class BundleTest : public ::testing::Test {
 protected:
  DidKeyPair signer = DidKeyPair::from_signing_key(Bytes(32, 4), DidSubjectClass::Device, "");
  Bytes bundle = {'b', 'u', 'n', 'd', 'l', 'e'};
  Bytes module_a = {'a'};
  Bytes module_b = {'b'};
  BundleVerifier verifier{{Bytes(signer.public_key().begin(), signer.public_key().end())}};

  BundleManifest manifest() {
    BundleManifest m;
    m.bundle_hash = hash_sha256(bundle);
    m.signer.assign(signer.public_key().begin(), signer.public_key().end());
    const auto sig = signer.sign(as_bytes(m.bundle_hash));
    m.signature.assign(sig.begin(), sig.end());
    m.modules = {{"a", hash_sha256(module_a)}, {"b", hash_sha256(module_b)}};
    return m;
  }
};

TEST_F(BundleTest, AcceptsAGoodBundleWithAndWithoutModules) {
  const ModuleMap modules = {{"a", module_a}, {"b", module_b}, {"unlisted", Bytes{9}}};
  EXPECT_EQ(verifier.verify_bundle(manifest(), bundle, &modules), true);
  EXPECT_EQ(verifier.verify_bundle(manifest(), bundle), true);
  EXPECT_EQ(verifier.verify_manifest_signature(manifest()), true);
}

TEST_F(BundleTest, FalseAnswers) {
  const BundleVerifier nobody({});
  BundleManifest bad_sig = manifest();
  bad_sig.signature.resize(63);
  EXPECT_EQ(nobody.verify_bundle(bad_sig, bundle), false);  // untrusted: signature not looked at

  BundleManifest upper = manifest();
  for (char& c : upper.bundle_hash)
    c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  const auto sig = signer.sign(as_bytes(upper.bundle_hash));
  upper.signature.assign(sig.begin(), sig.end());
  EXPECT_EQ(verifier.verify_bundle(upper, bundle), false);

  BundleManifest forged = manifest();
  forged.signature[0] ^= 1;
  EXPECT_EQ(verifier.verify_bundle(forged, bundle), false);
  EXPECT_EQ(verifier.verify_bundle(manifest(), Bytes{'x'}), false);
}

TEST_F(BundleTest, Errors) {
  BundleManifest short_sig = manifest();
  short_sig.signature.resize(63);
  EXPECT_ERROR_TEXT(verifier.verify_bundle(short_sig, bundle), "Signature verification failed");

  const ModuleMap only_b = {{"b", module_b}};
  EXPECT_ERROR_TEXT(verifier.verify_bundle(manifest(), bundle, &only_b), "Missing module: a");
  const ModuleMap wrong_b = {{"a", module_a}, {"b", Bytes{'c'}}};
  EXPECT_ERROR_TEXT(verifier.verify_module_hashes(manifest(), wrong_b), "Module hash mismatch: b");
  BundleManifest none = manifest();
  none.modules.clear();
  EXPECT_EQ(verifier.verify_module_hashes(none, {}), true);
}

TEST(BundleVerifierTrust, SmallOrderSignerIsNeverTrusted) {
  // With the neutral point as key, R = neutral and s = 0 pass the ordinary
  // check for any message; listing such a key must not make it a root.
  Bytes neutral(32, 0);
  neutral[0] = 1;
  const BundleVerifier verifier({neutral});
  BundleManifest forged;
  forged.bundle_hash = hash_sha256(Bytes{'x'});
  forged.signer = neutral;
  forged.signature.assign(64, 0);
  forged.signature[0] = 1;
  EXPECT_EQ(verifier.verify_bundle(forged, Bytes{'x'}), false);
}

TEST(BundleVerifierTrust, MalformedTrustedSignerIsAnErrorNotAFalse) {
  Bytes not_point(32, 0);
  not_point[0] = 2;
  const Bytes short_key(31, 7);
  const BundleVerifier verifier({not_point, short_key});
  BundleManifest manifest;
  manifest.bundle_hash = hash_sha256(Bytes{'x'});
  manifest.signature.assign(64, 0);
  manifest.signer = not_point;
  EXPECT_ERROR_TEXT(verifier.verify_bundle(manifest, Bytes{'x'}),
                    "Invalid public key: signature error: Cannot decompress Edwards point");
  manifest.signer = short_key;
  EXPECT_ERROR_TEXT(verifier.verify_bundle(manifest, Bytes{'x'}),
                    "Invalid public key: public key must be 32 bytes");
}

TEST(ManifestEntryJson, Reads) {
  auto entry = ManifestEntry::from_json(R"({"hash":"h","name":"n","other":1})");
  ASSERT_OK(entry);
  EXPECT_EQ(entry->name, "n");
  EXPECT_EQ(entry->hash, "h");
  EXPECT_FALSE(ManifestEntry::from_json(R"({"name":"n"})").has_value());
  EXPECT_FALSE(ManifestEntry::from_json(R"({"name":"n","name":"m","hash":"h"})").has_value());
}

}  // namespace
}  // namespace qm_crypto
