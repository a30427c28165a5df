// Freeze control: word count, key derivation, signatures and texts.
#include "qm_crypto/freeze_control.h"

#include <gtest/gtest.h>

#include "internal.h"
#include "qm_base/testing.h"
#include "qm_crypto/mnemonic.h"
#include "qm_crypto/testing_backend.h"

namespace qm_crypto {
namespace {

namespace fc = freeze_control;

class FreezeControlTest : public ::testing::Test {
 protected:
  testing::TestCryptoBackend backend;
  std::string phrase;

  void SetUp() override { ASSERT_OK_AND_ASSIGN(phrase, generate_fresh_memory12()); }

  // The same words separated by spaces, tabs and a line feed, with spaces around.
  std::string loosely_spaced() const {
    std::string out = "  ";
    std::size_t word = 0;
    for (char c : phrase) {
      if (c == ' ') {
        out += (++word % 3 == 0) ? "\n" : (word % 3 == 1 ? "\t " : "  ");
      } else {
        out += c;
      }
    }
    return out + " \t";
  }
};

TEST_F(FreezeControlTest, WordCountIsCheckedFirst) {
  const auto thirteen = fc::freeze_control_public_key(backend, phrase + " abandon");
  ASSERT_IS_ERROR(thirteen);
  EXPECT_ERROR_TEXT(thirteen, "Recovery error: freeze-control phrase must be 12 words, got 13");
  const auto eleven =
      fc::individual_did_sign(backend, phrase.substr(0, phrase.rfind(' ')), as_bytes("m"));
  EXPECT_ERROR_TEXT(eleven, "Recovery error: freeze-control phrase must be 12 words, got 11");
  EXPECT_ERROR_TEXT(fc::individual_and_freeze_control_sign(backend, "", as_bytes("m")),
                    "Recovery error: freeze-control phrase must be 12 words, got 0");
}

TEST_F(FreezeControlTest, KeysAreStableAndDistinct) {
  ASSERT_OK_AND_ASSIGN(const auto key, fc::freeze_control_public_key(backend, phrase));
  ASSERT_OK_AND_ASSIGN(const auto loose_key,
                       fc::freeze_control_public_key(backend, loosely_spaced()));
  EXPECT_EQ(loose_key, key);
  ASSERT_OK_AND_ASSIGN(const auto individual,
                       DidKeyPair::derive_individual_from_mnemonic(backend, phrase));
  EXPECT_NE(individual.public_key(), key);

  const Bytes message = {1, 2, 3};
  ASSERT_OK_AND_ASSIGN(const auto freeze_signature,
                       fc::freeze_control_sign(backend, phrase, message));
  EXPECT_TRUE(detail::ed25519_verify_strict(freeze_signature, key, message));
  ASSERT_OK_AND_ASSIGN(const auto single, fc::individual_did_sign(backend, phrase, message));
  EXPECT_EQ(single.individual_did, individual.did().id);
  EXPECT_EQ(single.individual_public_key, individual.public_key());
  ASSERT_OK_AND_ASSIGN(const auto dual,
                       fc::individual_and_freeze_control_sign(backend, phrase, message));
  EXPECT_EQ(dual.individual_did, single.individual_did);
  EXPECT_EQ(dual.individual_signature, single.signature);
  EXPECT_EQ(dual.freeze_control_signature, freeze_signature);
}

TEST(FreezeControlTexts, Payloads) {
  EXPECT_EQ(
      fc::freeze_control_register_payload("ref", "did:x", "ab"),
      "freeze_control_register:individual_ref=ref|individual_did=did:x|freeze_control_pubkey=ab");
  EXPECT_EQ(fc::freeze_control_succession_payload("ref", "did:y", "cd"),
            "freeze_control_succession:individual_ref=ref|successor_did=did:y|successor_freeze_"
            "control_pubkey=cd");
  EXPECT_EQ(
      fc::shard2_unfreeze_payload("did:\"q\"\\", "2026-01-01T00:00:00Z"),
      R"({"action":"shard2_unfreeze","individual_did":"did:\"q\"\\","issued_at":"2026-01-01T00:00:00Z"})");
}

}  // namespace
}  // namespace qm_crypto
