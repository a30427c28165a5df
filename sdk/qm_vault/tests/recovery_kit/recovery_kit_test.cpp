// The recovery kit file: layout, header checks, cost window, sealing and
// opening, tamper refusal and the generated passphrase. Most tests run the
// file format with a cheap derivation; the Argon2id cost itself is exercised
// by the vector and the default-cost round trip.
#include "qm_vault/recovery_kit.h"

#include <gtest/gtest.h>
#include <qm_base/aead.h>
#include <qm_base/encoding.h>
#include <qm_base/testing.h>

#include <algorithm>
#include <string>
#include <vector>

#include "recovery_kit/recovery_kit_internal.h"

namespace qm_vault::recovery_kit {
namespace {

using K = RecoveryKitErrorKind;
using Bytes = std::vector<std::uint8_t>;

const std::vector<std::string> kWords = {
    "legal winner thank year wave sausage worth useful legal winner thank yellow"};
constexpr std::string_view kPassphrase = "Tq7#mV2x!Lp9wRz4Kd8%";
constexpr KitMeta kMeta{1700000000, 7, 2};
constexpr KitKdfParams kMinCost{131072, 3, 1};

// A cheap derivation with the same passphrase handling, counting its calls.
struct CheapKdf {
  int* calls;
  KitResult<qm_base::SecretBytes> operator()(std::string_view passphrase,
                                             std::span<const std::uint8_t> salt,
                                             const KitKdfParams&) const {
    ++*calls;
    return detail::derive_kit_key(passphrase, salt, KitKdfParams{64, 1, 1});
  }
};

struct Kits : ::testing::Test {
  int calls = 0;
  detail::KitKdf kdf = CheapKdf{&calls};

  Bytes seal_cheap(const std::vector<std::string>& words = kWords,
                   std::string_view passphrase = kPassphrase, const KitMeta& meta = kMeta,
                   const KitKdfParams& params = kMinCost) {
    auto kit = detail::seal_with_kdf(words, passphrase, meta, params, kdf);
    EXPECT_TRUE(kit.has_value()) << (kit ? "" : kit.error().message());
    return kit ? *kit : Bytes{};
  }

  // A kit around any plaintext, sealed with the cheap key.
  Bytes kit_around(std::span<const std::uint8_t> plaintext) {
    Bytes header = {'Z', 'P', 'R', 'K', 1, 1, 0, 2, 0, 0, 0, 0, 0, 3, 0, 0, 0, 1, 16};
    for (int i = 0; i < 16; ++i) header.push_back(static_cast<std::uint8_t>(0xA0 + i));
    for (int i = 0; i < 24; ++i) header.push_back(static_cast<std::uint8_t>(i));
    const std::span<const std::uint8_t> salt(header.data() + 19, 16);
    const std::span<const std::uint8_t> nonce(header.data() + 35, 24);
    auto key = CheapKdf{&calls}(kPassphrase, salt, kMinCost);
    EXPECT_TRUE(key.has_value());
    auto sealed = qm_base::xchacha20poly1305_seal(plaintext, key->span(), nonce, header);
    EXPECT_TRUE(sealed.has_value());
    header.insert(header.end(), sealed->begin(), sealed->end());
    return header;
  }

  Bytes kit_with_json(std::string_view json, std::size_t length_field, std::size_t total = 512,
                      std::uint8_t padding = 0) {
    Bytes plaintext(total, padding);
    plaintext[0] = static_cast<std::uint8_t>(length_field >> 8);
    plaintext[1] = static_cast<std::uint8_t>(length_field & 0xFF);
    std::copy(json.begin(), json.end(), plaintext.begin() + 2);
    return kit_around(plaintext);
  }
};

std::string payload_json(std::string_view v = "1", std::string_view epoch = "7",
                         std::string_view words = "") {
  const std::string list =
      words.empty() ? R"(["legal","winner","thank","year","wave","sausage","worth","useful",)"
                      R"("legal","winner","thank","yellow"])"
                    : std::string(words);
  return std::string(R"({"v":)") + std::string(v) +
         R"(,"kit_id":"00112233445566778899aabbccddeeff","created_at":5,"key_epoch":)" +
         std::string(epoch) + R"(,"phrase_version":3,"words":)" + list + "}";
}

TEST_F(Kits, SealedFileHasTheFixedLayoutAndOpens) {
  const Bytes kit = seal_cheap(
      {"Legal WINNER thank year wave sausage", "worth useful legal", "winner thank yellow"});
  ASSERT_EQ(kit.size(), 603u);
  EXPECT_EQ(Bytes(kit.begin(), kit.begin() + 19),
            (Bytes{'Z', 'P', 'R', 'K', 1, 1, 0, 2, 0, 0, 0, 0, 0, 3, 0, 0, 0, 1, 32}));

  // The plaintext: length, compact JSON in field order, zero padding to 512.
  auto key = CheapKdf{&calls}(kPassphrase, std::span(kit).subspan(19, 32), kMinCost);
  ASSERT_TRUE(key.has_value());
  ASSERT_OK_AND_ASSIGN(
      const auto plaintext,
      qm_base::xchacha20poly1305_open(std::span(kit).subspan(75), key->span(),
                                      std::span(kit).subspan(51, 24), std::span(kit).first(75)));
  ASSERT_EQ(plaintext.size(), 512u);
  const std::size_t length = (std::size_t{plaintext.data()[0]} << 8) | plaintext.data()[1];
  ASSERT_LE(length, 510u);
  const std::string json(reinterpret_cast<const char*>(plaintext.data() + 2), length);
  const std::string head = R"({"v":1,"kit_id":")";
  ASSERT_GT(json.size(), head.size() + 32);
  EXPECT_EQ(json.substr(0, head.size()), head);
  const std::string kit_id = json.substr(head.size(), 32);
  EXPECT_TRUE(std::all_of(kit_id.begin(), kit_id.end(), [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
  })) << kit_id;
  EXPECT_EQ(json.substr(head.size() + 32),
            R"(","created_at":1700000000,"key_epoch":7,"phrase_version":2,"words":["legal",)"
            R"("winner","thank","year","wave","sausage","worth","useful","legal","winner",)"
            R"("thank","yellow"]})");
  for (std::size_t i = 2 + length; i < 512; ++i) ASSERT_EQ(plaintext.data()[i], 0) << i;

  ASSERT_OK_AND_ASSIGN(const KitContents contents, detail::open_with_kdf(kit, kPassphrase, kdf));
  EXPECT_EQ(contents.words,
            (std::vector<std::string>{"legal", "winner", "thank", "year", "wave", "sausage",
                                      "worth", "useful", "legal", "winner", "thank", "yellow"}));
  EXPECT_EQ(contents.created_at, 1700000000);
  EXPECT_EQ(contents.key_epoch, 7u);
  EXPECT_EQ(contents.phrase_version, 2u);
  EXPECT_EQ(contents.kit_id, kit_id);
  const std::string debug = contents.debug_text();
  EXPECT_NE(debug.find("<12 words redacted>"), std::string::npos);
  EXPECT_EQ(debug.find("legal"), std::string::npos);

  // Fresh salt, nonce and kit id every time.
  const Bytes again = seal_cheap();
  EXPECT_NE(Bytes(kit.begin() + 19, kit.begin() + 75),
            Bytes(again.begin() + 19, again.begin() + 75));
}

TEST_F(Kits, EverySingleByteChangeIsRefused) {
  const Bytes kit = seal_cheap();
  ASSERT_EQ(kit.size(), 603u);
  for (const std::uint8_t flip : {0x01, 0x80, 0xFF}) {
    for (std::size_t i = 0; i < kit.size(); ++i) {
      Bytes changed = kit;
      changed[i] ^= flip;
      auto opened = detail::open_with_kdf(changed, kPassphrase, kdf);
      ASSERT_IS_ERROR(opened) << "byte " << i << " flip " << int{flip};
      if (i >= 19) {
        // Salt, nonce, ciphertext and tag: nothing tells which.
        EXPECT_ERROR(opened, K::WrongPassphrase, "the passphrase is wrong or the file was modified")
            << "byte " << i;
      }
    }
  }
  // Cut short or lengthened files are refused too.
  for (const std::size_t keep : {602u, 560u, 92u, 91u, 19u}) {
    EXPECT_IS_ERROR(detail::open_with_kdf(std::span(kit).first(keep), kPassphrase, kdf)) << keep;
  }
  Bytes longer = kit;
  longer.push_back(0);
  EXPECT_ERROR_KIND(detail::open_with_kdf(longer, kPassphrase, kdf), K::WrongPassphrase);
  EXPECT_ERROR(detail::open_with_kdf(kit, "Tq7#mV2x!Lp9wRz4Kd8&", kdf), K::WrongPassphrase,
               "the passphrase is wrong or the file was modified");
}

TEST_F(Kits, PassphraseIsComparedAfterNfkc) {
  // Full-width digits seal and open like their ASCII forms.
  const Bytes kit = seal_cheap(kWords, "Tq\xEF\xBC\x97#mV2x!Lp9wRz4Kd8%");
  EXPECT_OK(detail::open_with_kdf(kit, kPassphrase, kdf));
}

TEST(KitKdfParamsTest, CostWindow) {
  struct Case {
    KitKdfParams params;
    const char* refusal;  // nullptr: accepted
  };
  const Case cases[] = {
      {{262144, 4, 1}, nullptr},
      {{131072, 3, 1}, nullptr},
      {{524288, 4, 4}, nullptr},
      {{131071, 3, 1}, "below the minimum cost"},
      {{131072, 2, 1}, "below the minimum cost"},
      {{0, 0, 0}, "below the minimum cost"},
      {{524288, 5, 1}, "above the maximum cost"},
      {{524289, 3, 1}, "above the maximum cost"},
      {{131072, 9, 1}, "above the maximum cost"},
      {{262144, 4, 0}, "above the maximum cost"},
      {{262144, 4, 5}, "above the maximum cost"},
      {{0xFFFFFFFF, 0xFFFFFFFF, 1}, "above the maximum cost"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.params.memory_kib << "/" << c.params.iterations << "/"
                                      << c.params.parallelism);
    if (c.refusal == nullptr) {
      EXPECT_OK(c.params.validate());
    } else {
      EXPECT_ERROR(c.params.validate(), K::KdfParamsOutOfRange,
                   std::string("recovery kit KDF parameters out of range: ") + c.refusal);
    }
  }
  EXPECT_EQ(KitKdfParams{}, (KitKdfParams{262144, 4, 1}));
}

TEST_F(Kits, CostOutsideTheWindowIsRefusedBeforeAnyDerivation) {
  Bytes kit = seal_cheap();
  calls = 0;
  kit[6] = 0x40;  // 1 GiB memory cost
  EXPECT_ERROR(parse_header(kit), K::KdfParamsOutOfRange,
               "recovery kit KDF parameters out of range: above the maximum cost");
  EXPECT_ERROR_KIND(detail::open_with_kdf(kit, kPassphrase, kdf), K::KdfParamsOutOfRange);
  EXPECT_ERROR_KIND(open(kit, kPassphrase), K::KdfParamsOutOfRange);
  EXPECT_ERROR_KIND(detail::seal_with_kdf(kWords, kPassphrase, kMeta, {1 << 30, 3, 1}, kdf),
                    K::KdfParamsOutOfRange);
  EXPECT_ERROR_KIND(seal_with_params(kWords, kPassphrase, kMeta, {65536, 3, 1}),
                    K::KdfParamsOutOfRange);
  EXPECT_EQ(calls, 0);
}

TEST(KitHeaderTest, ChecksInOrder) {
  Bytes good = {'Z', 'P', 'R', 'K', 1, 1, 0, 4, 0, 0, 0, 0, 0, 4, 0, 0, 0, 1, 32};
  good.resize(32 + 60, 0x5A);
  ASSERT_OK_AND_ASSIGN(const KitHeader header, parse_header(good));
  EXPECT_EQ(header.version, 1);
  EXPECT_EQ(header.params, (KitKdfParams{262144, 4, 1}));
  EXPECT_EQ(header.salt, Bytes(32, 0x5A));
  EXPECT_EQ(header.nonce, Bytes(24, 0x5A));
  EXPECT_EQ(header.header_len, 75u);

  const auto with = [&](std::size_t at, std::uint8_t value) {
    Bytes b = good;
    b[at] = value;
    return b;
  };
  EXPECT_ERROR(parse_header(Bytes{'Z', 'P', 'R', 'K'}), K::Truncated,
               "recovery kit file is truncated or malformed");
  EXPECT_ERROR(parse_header(std::span(good).first(18)), K::Truncated,
               "recovery kit file is truncated or malformed");
  EXPECT_ERROR(parse_header(Bytes{'Z', 'P', 'R'}), K::NotAKit, "not a recovery kit file");
  EXPECT_ERROR(parse_header(Bytes{}), K::NotAKit, "not a recovery kit file");
  EXPECT_ERROR(parse_header(with(0, 'z')), K::NotAKit, "not a recovery kit file");
  EXPECT_ERROR(parse_header(with(4, 2)), K::UnsupportedVersion,
               "unsupported recovery kit version 2");
  EXPECT_ERROR(parse_header(with(5, 2)), K::UnsupportedKdf, "unsupported recovery kit KDF 2");
  EXPECT_ERROR(parse_header(with(13, 2)), K::KdfParamsOutOfRange,
               "recovery kit KDF parameters out of range: below the minimum cost");
  EXPECT_ERROR_KIND(parse_header(with(18, 15)), K::Truncated);
  EXPECT_ERROR_KIND(parse_header(with(18, 65)), K::Truncated);
  EXPECT_ERROR_KIND(parse_header(std::span(good).first(91)), K::Truncated);
  // Salt lengths 16 and 64 are read when the file is long enough.
  EXPECT_OK(parse_header(with(18, 16)));
  Bytes long_salt = with(18, 64);
  long_salt.resize(124, 0);
  EXPECT_OK(parse_header(long_salt));
  EXPECT_ERROR_KIND(parse_header(std::span(long_salt).first(123)), K::Truncated);
}

TEST_F(Kits, RecoveryWordsAreNormalisedAndChecked) {
  const auto seal_words = [&](std::vector<std::string> words) {
    return detail::seal_with_kdf(words, kPassphrase, kMeta, kMinCost, kdf);
  };
  std::vector<std::string> eleven(11, "legal");
  std::vector<std::string> thirteen(13, "legal");
  EXPECT_ERROR(seal_words(eleven), K::InvalidPhrase,
               "recovery phrase is invalid: expected 12 words, got 11");
  EXPECT_ERROR(seal_words(thirteen), K::InvalidPhrase,
               "recovery phrase is invalid: expected 12 words, got 13");
  std::vector<std::string> accented(12, "legal");
  accented[3] = "caf\xC3\xA9";
  EXPECT_ERROR(seal_words(accented), K::InvalidPhrase,
               "recovery phrase is invalid: words must be lowercase ASCII letters");
  std::vector<std::string> digit(12, "legal");
  digit[11] = "legal1";
  EXPECT_ERROR_KIND(seal_words(digit), K::InvalidPhrase);
  std::vector<std::string> capital(12, "legal");
  capital[0] = "LEGAL";
  EXPECT_OK(seal_words(capital));
}

TEST_F(Kits, SealRefusesZeroEpochOrVersionAndWeakPassphrases) {
  EXPECT_ERROR(detail::seal_with_kdf(kWords, kPassphrase, {1, 0, 1}, kMinCost, kdf), K::Encryption,
               "encryption failed");
  EXPECT_ERROR(detail::seal_with_kdf(kWords, kPassphrase, {1, 1, 0}, kMinCost, kdf), K::Encryption,
               "encryption failed");
  EXPECT_ERROR(detail::seal_with_kdf(kWords, "short", kMeta, kMinCost, kdf), K::PassphraseRejected,
               "passphrase rejected: use at least 12 characters");
  EXPECT_ERROR(detail::seal_with_kdf(kWords, "legal-winner-thank-Rq8x", kMeta, kMinCost, kdf),
               K::PassphraseRejected,
               "passphrase rejected: do not reuse words from the recovery phrase");
  EXPECT_ERROR(detail::seal_with_kdf(kWords, "aaaaaaaaaaaaaaaa", kMeta, kMinCost, kdf),
               K::PassphraseRejected,
               "passphrase rejected: too easy to guess; use a longer passphrase or the generated "
               "one");
  EXPECT_EQ(calls, 0);
}

TEST_F(Kits, OpenedPlaintextMustHaveTheExactLayout) {
  const std::string good = payload_json();
  ASSERT_OK(detail::open_with_kdf(kit_with_json(good, good.size()), kPassphrase, kdf));
  // White space may follow the JSON value inside L.
  ASSERT_OK(detail::open_with_kdf(kit_with_json(good + " \n", good.size() + 2), kPassphrase, kdf));

  struct Case {
    const char* name;
    Bytes kit;
    K kind;
  };
  Bytes plain_511(511, 0);
  plain_511[1] = 2;
  plain_511[2] = '{';
  plain_511[3] = '}';
  const std::string missing = R"({"v":1,"kit_id":"ab","created_at":5,"key_epoch":7,"words":[]})";
  const std::string repeated = payload_json().insert(1, R"("v":1,)");
  const std::string wrong_type = payload_json("\"1\"");
  const Case cases[] = {
      {"511-byte plaintext", kit_around(plain_511), K::Truncated},
      {"length over 510", kit_with_json(good, 511), K::Truncated},
      {"non-zero padding", kit_with_json(good, good.size(), 512, 1), K::Truncated},
      {"length cuts the JSON", kit_with_json(good, good.size() - 1), K::Truncated},
      {"missing field", kit_with_json(missing, missing.size()), K::Truncated},
      {"repeated field", kit_with_json(repeated, repeated.size()), K::Truncated},
      {"wrong type", kit_with_json(wrong_type, wrong_type.size()), K::Truncated},
      {"zero key epoch", kit_with_json(payload_json("1", "0"), payload_json("1", "0").size()),
       K::Truncated},
      {"payload version 2", kit_with_json(payload_json("2"), payload_json("2").size()),
       K::UnsupportedVersion},
      {"eleven words",
       kit_with_json(
           payload_json("1", "7", R"(["a","b","c","d","e","f","g","h","i","j","k"])"),
           payload_json("1", "7", R"(["a","b","c","d","e","f","g","h","i","j","k"])").size()),
       K::InvalidPhrase},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_ERROR_KIND(detail::open_with_kdf(c.kit, kPassphrase, kdf), c.kind);
  }
  EXPECT_ERROR_TEXT(
      detail::open_with_kdf(kit_with_json(payload_json("2"), payload_json("2").size()), kPassphrase,
                            kdf),
      "unsupported recovery kit version 2");
}

// The derivation is Argon2id version 0x13 over the NFKC passphrase: the
// reference implementation's published argon2id vector (t=2, m=65536, p=1,
// "password", "somesalt", 32 bytes).
TEST(KitKeyTest, Argon2idReferenceVector) {
  const std::string salt = "somesalt";
  const auto salt_bytes =
      std::span(reinterpret_cast<const std::uint8_t*>(salt.data()), salt.size());
  ASSERT_OK_AND_ASSIGN(const auto key,
                       detail::derive_kit_key("password", salt_bytes, KitKdfParams{65536, 2, 1}));
  EXPECT_EQ(qm_base::hex_encode(key.span()),
            "09316115d5cf24ed5a15a31a3ba326e5cf32edc24702987c02b6566f61913cf7");
  // The full-width form of the password derives the same key.
  ASSERT_OK_AND_ASSIGN(
      const auto wide,
      detail::derive_kit_key("\xEF\xBD\x90\xEF\xBD\x81\xEF\xBD\x93\xEF\xBD\x93\xEF\xBD\x97\xEF\xBD"
                             "\x8F\xEF\xBD\x92\xEF\xBD\x84",
                             salt_bytes, KitKdfParams{65536, 2, 1}));
  EXPECT_TRUE(qm_base::ct_equal(key, wide));
}

// One round trip at the default cost, through the public functions.
TEST(KitDefaultCostTest, SealAndOpen) {
  ASSERT_OK_AND_ASSIGN(const Bytes kit, seal(kWords, kPassphrase, kMeta));
  ASSERT_EQ(kit.size(), 603u);
  ASSERT_OK_AND_ASSIGN(const KitHeader header, parse_header(kit));
  EXPECT_EQ(header.params, KitKdfParams{});
  ASSERT_OK_AND_ASSIGN(const KitContents contents, open(kit, kPassphrase));
  EXPECT_EQ(contents.words.size(), 12u);
  EXPECT_EQ(contents.phrase_version, 2u);
}

TEST(GeneratedPassphraseTest, GroupsOfFourThatRateAcceptable) {
  for (int i = 0; i < 20; ++i) {
    ASSERT_OK_AND_ASSIGN(const std::string passphrase, generate_passphrase(5));
    ASSERT_EQ(passphrase.size(), 24u) << passphrase;
    for (std::size_t at = 0; at < passphrase.size(); ++at) {
      if (at % 5 == 4) {
        EXPECT_EQ(passphrase[at], '-') << passphrase;
      } else {
        EXPECT_NE(kPassphraseAlphabet.find(passphrase[at]), std::string_view::npos) << passphrase;
      }
    }
    EXPECT_TRUE(passphrase_strength(passphrase, {}).acceptable) << passphrase;
  }
  ASSERT_OK_AND_ASSIGN(const std::string fewest, generate_passphrase(0));
  EXPECT_EQ(fewest.size(), 4u * 5 - 1);
  ASSERT_OK_AND_ASSIGN(const std::string most, generate_passphrase(255));
  EXPECT_EQ(most.size(), 8u * 5 - 1);
}

}  // namespace
}  // namespace qm_vault::recovery_kit
