// The recovery phrase: the embedded word list, BIP39 vectors, canonical
// text, the Memory12 check, the phrase seed (pinned Argon2id vectors) and the
// Individual key derived from it.
#include "qm_crypto/mnemonic.h"

#include <gtest/gtest.h>

#include "embedded_data.h"
#include "qm_base/testing.h"
#include "qm_base/unicode.h"
#include "qm_crypto/crypto.h"
#include "qm_crypto/testing_backend.h"
#include "test_util.h"

namespace qm_crypto {
namespace {

using test::hex;
using test::to_hex;

constexpr const char* kZeroPhrase =
    "abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon about";
constexpr const char* kLegalPhrase =
    "legal winner thank year wave sausage worth useful legal winner thank yellow";

std::vector<std::string> split(std::string_view text) {
  const auto words = qm_base::split_white_space(text);
  return {words.begin(), words.end()};
}

TEST(Bip39WordList, IsTheDebianEnglishList) {
  const std::string_view list = qm_crypto_embedded::file("bip39_english.txt");
  EXPECT_EQ(hash_sha256(list), "2f5eed53a4727b4bf8880d8f3f199efc90e58503646d9ff8eff3a2ed3b24dbda");
}

// The reference BIP39 vectors (entropy to English words).
TEST(Bip39, ReferenceVectorsRoundTrip) {
  const std::pair<const char*, const char*> vectors[] = {
      {"00000000000000000000000000000000", kZeroPhrase},
      {"7f7f7f7f7f7f7f7f7f7f7f7f7f7f7f7f", kLegalPhrase},
      {"80808080808080808080808080808080",
       "letter advice cage absurd amount doctor acoustic avoid letter advice cage above"},
      {"ffffffffffffffffffffffffffffffff", "zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo wrong"},
      {"0000000000000000000000000000000000000000000000000000000000000000",
       "abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon "
       "abandon "
       "abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon "
       "art"},
      {"ffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff",
       "zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo "
       "zoo vote"},
  };
  for (const auto& [entropy, phrase] : vectors) {
    const Bytes bytes = hex(entropy);
    if (bytes.size() == 32) {
      auto generated = generate_recovery_mnemonic(bytes);
      ASSERT_OK(generated);
      EXPECT_EQ(*generated, phrase);
      auto recovered = recover_key_from_mnemonic(split(phrase));
      ASSERT_OK(recovered);
      EXPECT_EQ(to_hex(recovered->span()), entropy);
    }
    EXPECT_TRUE(verify_recovery_mnemonic(split(phrase))) << phrase;
  }
}

TEST(Bip39, InvalidPhrasesAndTheirTexts) {
  EXPECT_FALSE(
      verify_recovery_mnemonic(split("Abandon abandon abandon abandon abandon abandon abandon "
                                     "abandon abandon abandon abandon about")));
  EXPECT_FALSE(
      verify_recovery_mnemonic(split("abandon abandon abandon abandon abandon abandon abandon "
                                     "abandon abandon abandon abandon abandon")));

  const std::pair<const char*, const char*> cases[] = {
      {kZeroPhrase, "Recovery error: Expected 32 bytes entropy, got 16"},
      {"abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon "
       "abandon",
       "Recovery error: Invalid mnemonic: the mnemonic has an invalid checksum"},
      {"abandon abandon",
       "Recovery error: Invalid mnemonic: mnemonic has an invalid word count: 2. "
       "Word count must be 12, 15, 18, 21, or 24"},
  };
  for (const auto& [phrase, message] : cases) {
    auto result = recover_key_from_mnemonic(split(phrase));
    ASSERT_IS_ERROR(result) << phrase;
    EXPECT_ERROR_TEXT(result, message);
  }
}

TEST(GenerateFreshMemory12, TwelveLowerCaseListWords) {
  auto phrase = generate_fresh_memory12();
  ASSERT_OK(phrase);
  const auto words = split(*phrase);
  EXPECT_EQ(words.size(), 12u);
  EXPECT_EQ(canonicalize_mnemonic(*phrase), *phrase);
  EXPECT_TRUE(verify_recovery_mnemonic(words));
  ASSERT_OK_AND_ASSIGN(const std::string another, generate_fresh_memory12());
  EXPECT_NE(*phrase, another);
}

TEST(CanonicalizeMnemonic, WhitespaceAndCase) {
  EXPECT_EQ(canonicalize_mnemonic("  Abandon\tABOUT\n\r\x0b\x0c zoo\xc2\xa0wrong\xe3\x80\x80x "),
            "abandon about zoo wrong x");
  EXPECT_EQ(canonicalize_mnemonic(" \t\n"), "");
  EXPECT_EQ(canonicalize_mnemonic("\xc3\x89T\xc3\x89"), "\xc3\xa9t\xc3\xa9");  // ÉTÉ -> été
}

TEST(CheckMemory12, RefusesBlankShortAndWrongPhrases) {
  EXPECT_TRUE(check_memory12_phrase(kZeroPhrase).has_value());
  EXPECT_TRUE(
      check_memory12_phrase(" ABANDON abandon abandon abandon abandon abandon abandon abandon "
                            "abandon abandon abandon About ")
          .has_value());
  for (const char* refused :
       {"", "   ", "abandon",
        "abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon "
        "abandon abandon",
        "zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo "
        "zoo vote"}) {
    auto result = check_memory12_phrase(refused);
    ASSERT_IS_ERROR(result) << refused;
    EXPECT_ERROR_KIND(result, DidError::Kind::Recovery);
    EXPECT_TRUE(result.error().message().starts_with("Recovery error: Invalid mnemonic: "));
  }
}

// Pinned with the argon2 command-line tool at the production parameters:
//   echo -n "<phrase>" | argon2 zp-mnemonic-seed-v1 -id -t 3 -m 16 -p 1 -l 32 -r
TEST(DeriveMnemonicSeed, ProductionParameterVectors) {
  const testing::TestCryptoBackend backend(testing::Argon2Params::production());
  const std::pair<const char*, const char*> vectors[] = {
      {kZeroPhrase, "54d1644e7450fbd175cd98fea99e465f6fab4572d4bcb1ef247a73095a739cf6"},
      // Spacing and letter case canonicalise away.
      {"  Legal WINNER thank year wave sausage worth useful legal winner thank yellow\n",
       "da35291a36a524eade3a3351ba8be2ca1759af000370f495eccbfe88132467df"},
  };
  for (const auto& [phrase, seed] : vectors) {
    auto derived = derive_mnemonic_seed(backend, phrase);
    ASSERT_OK(derived);
    EXPECT_EQ(to_hex(derived->span()), seed);
  }
}

TEST(DeriveMnemonicSeed, BlankPhraseIsRefusedBeforeArgon2) {
  const testing::TestCryptoBackend backend;
  auto result = derive_mnemonic_seed(backend, " \t ");
  ASSERT_IS_ERROR(result);
  EXPECT_ERROR_KIND(result, DidError::Kind::Recovery);
}

TEST(DeriveMnemonicSeed, BackendFailuresBecomeKdfFailed) {
  // Output of 16 bytes: the length check names it.
  const testing::TestCryptoBackend short_output(testing::Argon2Params{64, 1, 1, 16});
  auto result = derive_mnemonic_seed(short_output, kZeroPhrase);
  ASSERT_IS_ERROR(result);
  EXPECT_ERROR_KIND(result, DidError::Kind::KdfFailed);
  EXPECT_EQ(result.error().detail,
            "Argon2id produced 16 bytes; canonical K_seed requires exactly 32");
  EXPECT_ERROR_TEXT(result, "KDF failed during DID derivation");

  // A memory cost libargon2 refuses: the backend's error travels as a diagnostic.
  const testing::TestCryptoBackend refusing(testing::Argon2Params{1, 1, 1, 32});
  auto refused = derive_mnemonic_seed(refusing, kZeroPhrase);
  ASSERT_IS_ERROR(refused);
  EXPECT_ERROR_KIND(refused, DidError::Kind::KdfFailed);
  EXPECT_TRUE(refused.error().detail.starts_with("KdfFailed(\"")) << refused.error().detail;
}

TEST(DeriveIndividualFromMnemonic, DeterministicKeyFreshTimestamp) {
  const testing::TestCryptoBackend backend;
  auto first = DidKeyPair::derive_individual_from_mnemonic(backend, kZeroPhrase);
  auto second =
      DidKeyPair::derive_individual_from_mnemonic(backend,
                                                  "ABANDON  abandon abandon abandon abandon "
                                                  "abandon abandon abandon abandon abandon "
                                                  "abandon about");
  ASSERT_OK(first);
  ASSERT_OK(second);
  EXPECT_EQ(first->public_key(), second->public_key());
  EXPECT_EQ(first->did().id, second->did().id);
  EXPECT_EQ(first->did().subject_class, DidSubjectClass::Individual);

  // The Ed25519 seed is HKDF(phrase seed, "zp-did-derive-v1", "ed25519-seed").
  auto seed = derive_mnemonic_seed(backend, kZeroPhrase);
  ASSERT_OK(seed);
  const auto ed_seed =
      hkdf_sha256_32(seed->span(), as_bytes("zp-did-derive-v1"), as_bytes("ed25519-seed"));
  EXPECT_EQ(
      DidKeyPair::from_signing_key(ed_seed.span(), DidSubjectClass::Individual, "").public_key(),
      first->public_key());
  auto other = DidKeyPair::derive_individual_from_mnemonic(backend, kLegalPhrase);
  ASSERT_OK(other);
  EXPECT_NE(other->did().id, first->did().id);
}

}  // namespace
}  // namespace qm_crypto
