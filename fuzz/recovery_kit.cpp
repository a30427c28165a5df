// Recovery kit files and passphrases from outside. The first input byte picks
// what the rest is: a kit file (its header is parsed, and a file whose cost is
// accepted is opened with a cheap derivation), a 512-byte plaintext sealed and
// opened again (the layout and payload checks behind the cipher), or a
// passphrase to rate, once alone and once against recovery words.
#include "qm_vault/recovery_kit.h"

#include <qm_base/aead.h>

#include <array>
#include <string>
#include <vector>

#include "fuzz_check.h"
#include "recovery_kit/recovery_kit_internal.h"

namespace {

using namespace qm_vault::recovery_kit;

KitResult<qm_base::SecretBytes> cheap_kdf(std::string_view passphrase,
                                          std::span<const std::uint8_t> salt, const KitKdfParams&) {
  return detail::derive_kit_key(passphrase, salt, KitKdfParams{8, 1, 1});
}

constexpr std::string_view kPassphrase = "fuzz passphrase";

void open_file(std::span<const std::uint8_t> bytes) {
  auto header = parse_header(bytes);
  auto opened = detail::open_with_kdf(bytes, kPassphrase, cheap_kdf);
  FUZZ_CHECK(header.has_value() || !opened.has_value());
  if (opened) FUZZ_CHECK(opened->words.size() == 12);
}

void open_plaintext(std::span<const std::uint8_t> input) {
  std::vector<std::uint8_t> plaintext(input.begin(), input.end());
  plaintext.resize(512, 0);
  std::vector<std::uint8_t> kit = {'Z', 'P', 'R', 'K', 1, 1, 0, 2, 0, 0,
                                   0,   0,   0,   3,   0, 0, 0, 1, 16};
  kit.resize(kit.size() + 16 + 24, 0x42);
  const auto salt = std::span<const std::uint8_t>(kit).subspan(19, 16);
  const auto nonce = std::span<const std::uint8_t>(kit).subspan(35, 24);
  auto key = cheap_kdf(kPassphrase, salt, {});
  FUZZ_CHECK(key.has_value());
  auto sealed = qm_base::xchacha20poly1305_seal(plaintext, key->span(), nonce, kit);
  FUZZ_CHECK(sealed.has_value());
  kit.insert(kit.end(), sealed->begin(), sealed->end());
  auto opened = detail::open_with_kdf(kit, kPassphrase, cheap_kdf);
  if (opened) FUZZ_CHECK(opened->words.size() == 12 && opened->key_epoch != 0);
}

void rate(std::string_view passphrase) {
  const auto alone = passphrase_strength(passphrase, {});
  FUZZ_CHECK(alone.acceptable == alone.reason.empty());
  FUZZ_CHECK(alone.estimated_bits >= 0.0);
  const std::vector<std::string> words = {std::string(passphrase)};
  (void)passphrase_strength(passphrase, words);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const auto rest = qm_fuzz::bytes_of(data + 1, size - 1);
  switch (data[0] % 3) {
    case 0:
      open_file(rest);
      break;
    case 1:
      open_plaintext(rest.first(std::min<std::size_t>(rest.size(), 512)));
      break;
    default:
      rate(qm_fuzz::text_of(data + 1, size - 1));
      break;
  }
  return 0;
}
