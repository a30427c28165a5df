// Shard blobs from outside: the version-3 shard-2 blob a server returns, and
// the shard-3 wrap under a recovery phrase. Both are opened as received; and
// the input, sealed as a shard of its own, opens back to itself.
#include <array>
#include <string>

#include "fuzz_check.h"
#include "qm_base/encoding.h"
#include "qm_crypto/mnemonic.h"
#include "qm_crypto/shard_protection.h"
#include "qm_crypto/testing_backend.h"

namespace {

const qm_crypto::testing::TestCryptoBackend& backend() {
  static const qm_crypto::testing::TestCryptoBackend b;
  return b;
}

const std::string& phrase() {
  static const std::string p = [] {
    const std::array<std::uint8_t, 16> entropy{};
    auto words = qm_crypto::generate_recovery_mnemonic(entropy);
    FUZZ_CHECK(words.has_value());
    return *words;
  }();
  return p;
}

constexpr std::string_view kDid = "did:zephrane:fuzz";
const std::array<std::uint8_t, 33> kCredential = {4, 1, 2, 3};
const std::array<std::uint8_t, 32> kBinding = {5};
const std::array<std::uint8_t, 32> kServerSecret = {6};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto bytes = qm_fuzz::bytes_of(data, size);

  if (auto parts = qm_crypto::parse_shard2_v3_blob(bytes)) {
    FUZZ_CHECK(parts->nonce.size() == 24);
    FUZZ_CHECK(parts->nonce.data() == data + 1);
    FUZZ_CHECK(parts->ciphertext.size() == size - 25);
  }
  (void)qm_crypto::decrypt_shard2_v3(backend(), bytes, kCredential, kBinding, kServerSecret, kDid);
  (void)qm_crypto::unwrap_shard3_from_mnemonic(backend(), bytes, phrase(), kDid);

  // The first 32 bytes as a shard, the rest as the DID it is bound to.
  if (size < 32) return 0;
  const auto shard = bytes.first(32);
  const std::string_view did = qm_fuzz::text_of(data + 32, size - 32);
  if (auto blob = qm_crypto::encrypt_shard2_v3(backend(), shard, kCredential, kBinding,
                                               kServerSecret, did)) {
    auto opened =
        qm_crypto::decrypt_shard2_v3(backend(), *blob, kCredential, kBinding, kServerSecret, did);
    FUZZ_CHECK(opened.has_value());
    FUZZ_CHECK(
        std::equal(opened->span().begin(), opened->span().end(), shard.begin(), shard.end()));
  } else {
    FUZZ_CHECK(did.empty());
  }
  return 0;
}
