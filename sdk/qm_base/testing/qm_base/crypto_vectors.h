// Published and pinned vectors of the core's cipher and key stretching, in one
// table that every test of an implementation or a backend interface runs
// through: qm_base's primitives, the vault store's backend, the cryptography
// core's test backend and the core interface's adapter all meet the same
// rows.
#pragma once

#include <string_view>

#include "qm_base/argon2id.h"

namespace qm_base::testing {

struct AeadVector {
  std::string_view source;
  std::string_view key_hex;
  std::string_view nonce_hex;
  std::string_view aad_hex;
  std::string_view plaintext;
  std::string_view sealed_hex;  // ciphertext followed by the 16-byte tag
};

// XChaCha20-Poly1305.
inline constexpr AeadVector kXChaCha20Poly1305Vectors[] = {
    {"draft-irtf-cfrg-xchacha-03 A.3.1",
     "808182838485868788898a8b8c8d8e8f909192939495969798999a9b9c9d9e9f",
     "404142434445464748494a4b4c4d4e4f5051525354555657", "50515253c0c1c2c3c4c5c6c7",
     "Ladies and Gentlemen of the class of '99: If I could offer you only one tip for the future, "
     "sunscreen would be it.",
     "bd6d179d3e83d43b9576579493c0e939572a1700252bfaccbed2902c21396cbb"
     "731c7f1b0b4aa6440bf3a82f4eda7e39ae64c6708c54c216cb96b72e1213b452"
     "2f8c9ba40db5d945b11b69b982c1bb9e3f3fac2bc369488f76b2383565d3fff9"
     "21f9664c97637da9768812f615c68b13b52e"
     "c0875924c1c7987947deafd8780acf49"},
};

struct Argon2idVector {
  std::string_view source;
  std::string_view password;
  std::string_view salt;
  Argon2idCost cost;
  std::string_view key_hex;
};

// Argon2id at the stored cost (64 MiB each: vector tests only). Pinned with
// the argon2 command-line tool:
//   echo -n "<password>" | argon2 <salt> -id -t 3 -m 16 -p 1 -l 32 -r
inline constexpr Argon2idVector kArgon2idVectors[] = {
    {"phrase seed of the all-zero Memory12 phrase",
     "abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon "
     "about",
     "zp-mnemonic-seed-v1", kArgon2idStoredCost,
     "54d1644e7450fbd175cd98fea99e465f6fab4572d4bcb1ef247a73095a739cf6"},
    {"phrase seed of \"legal winner ... yellow\"",
     "legal winner thank year wave sausage worth useful legal winner thank yellow",
     "zp-mnemonic-seed-v1", kArgon2idStoredCost,
     "da35291a36a524eade3a3351ba8be2ca1759af000370f495eccbfe88132467df"},
};

}  // namespace qm_base::testing
