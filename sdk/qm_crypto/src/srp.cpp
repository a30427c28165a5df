// SRP-6a verifier and client over OpenSSL big numbers. Secret exponents use
// the constant-time modular exponentiation; secret numbers are cleared when
// freed.
#include "qm_crypto/srp.h"

#include <openssl/bn.h>
#include <qm_base/unicode.h>

#include <limits>
#include <memory>

#include "internal.h"
#include "qm_crypto/crypto.h"
#include "qm_crypto/labels.h"
#include "qm_crypto/mnemonic.h"
#include "qm_crypto/vault_crypto.h"

namespace qm_crypto {
namespace {

// RFC 5054, appendix A, the 2048-bit group.
constexpr const char* kGroupPrimeHex =
    "AC6BDB41324A9A9BF166DE5E1389582FAF72B6651987EE07FC3192943DB56050A37329CBB4A099ED8193E0757767A1"
    "3DD52312AB4B"
    "03310DCD7F48A9DA04FD50E8083969EDB767B0CF6095179A163AB3661A05FBD5FAAAE82918A9962F0B93B855F97993"
    "EC975EEAA80D"
    "740ADBF4FF747359D041D5C33EA71D281E446B14773BCA97B43A23FB801676BD207A436C6481F1D2B9078717461A5B"
    "9D32E688F877"
    "48544523B524B0D57D5EA77A2775D2ECFA032CFBDBF52FB3786160279004E57AE6AF874E7303CE53299CCC041C7BC3"
    "08D82A5698F3"
    "A8D0C38271AE35F8E9DBFBB694B5C803D89F7AE435DE236D525F54759B65E372FCD68EF20FA7111F9E4AFF73";
constexpr unsigned kGenerator = 2;
constexpr std::size_t kPrimeBytes = 256;
constexpr std::size_t kPrivateBytes = 64;

struct BnFree {
  void operator()(BIGNUM* bn) const { BN_clear_free(bn); }
};
struct CtxFree {
  void operator()(BN_CTX* ctx) const { BN_CTX_free(ctx); }
};
using Bn = std::unique_ptr<BIGNUM, BnFree>;
using Ctx = std::unique_ptr<BN_CTX, CtxFree>;

void check(bool ok) {
  if (!ok) throw qm_base::ProgrammingError("big-number arithmetic failed");
}

Bn new_bn() {
  Bn bn(BN_new());
  check(bn != nullptr);
  return bn;
}

Bn secret_bn() {
  Bn bn = new_bn();
  BN_set_flags(bn.get(), BN_FLG_CONSTTIME);
  return bn;
}

Bn from_bytes(ByteView bytes, bool secret = false) {
  Bn bn = secret ? secret_bn() : new_bn();
  check(BN_bin2bn(bytes.data(), static_cast<int>(bytes.size()), bn.get()) != nullptr);
  return bn;
}

// Minimal big-endian form; zero is the single byte 0x00.
Bytes to_bytes(const BIGNUM* bn) {
  const int size = BN_num_bytes(bn);
  if (size == 0) return Bytes{0};
  Bytes out(static_cast<std::size_t>(size));
  BN_bn2bin(bn, out.data());
  return out;
}

SecretBytes to_secret_bytes(const BIGNUM* bn) {
  const int size = BN_num_bytes(bn);
  if (size == 0) return SecretBytes(ByteView(Bytes{0}));
  SecretBytes out(static_cast<std::size_t>(size));
  BN_bn2bin(bn, out.data());
  return out;
}

std::array<std::uint8_t, 32> sha256(std::initializer_list<ByteView> parts) {
  Bytes joined;
  for (ByteView part : parts) joined.insert(joined.end(), part.begin(), part.end());
  auto digest = hash_sha256_bytes(joined);
  wipe(joined);
  return digest;
}

struct Group {
  Bn n = new_bn();
  Bn g = new_bn();
  Bytes n_bytes;
  Bytes padded_g;
  Group() {
    BIGNUM* raw = n.get();
    check(BN_hex2bn(&raw, kGroupPrimeHex) != 0);
    check(BN_set_word(g.get(), kGenerator) == 1);
    n_bytes = to_bytes(n.get());
    padded_g.assign(kPrimeBytes, 0);
    padded_g.back() = static_cast<std::uint8_t>(kGenerator);
  }
};

const Group& group() {
  static const Group instance;
  return instance;
}

// x = H(salt, H(I, ":", P)) as a number.
Bn private_key_x(ByteView salt, std::string_view identity, std::string_view password) {
  auto inner = sha256({as_bytes(identity), as_bytes(":"), as_bytes(password)});
  auto outer = sha256({salt, inner});
  Bn x = from_bytes(outer, /*secret=*/true);
  wipe(inner);
  wipe(outer);
  return x;
}

}  // namespace

qm_base::Result<SrpVerifier, SrpVerifierError> derive_srp_verifier(
    std::string_view phrase, std::string_view individual_did) {
  std::string password = canonicalize_mnemonic(phrase);
  if (password.empty())
    return qm_base::make_unexpected(SrpVerifierError{SrpVerifierError::Kind::EmptyMnemonic});
  if (qm_base::trim_white_space(individual_did).empty()) {
    wipe(password);
    return qm_base::make_unexpected(SrpVerifierError{SrpVerifierError::Kind::EmptyIndividualDid});
  }
  const SecretBytes salt =
      hkdf_sha256_32(as_bytes(individual_did), as_bytes(labels::kSrpSaltHkdfSalt),
                     as_bytes(labels::kSrpSaltHkdfInfo));
  const Group& grp = group();
  Ctx ctx(BN_CTX_new());
  check(ctx != nullptr);
  Bn x = private_key_x(salt.span(), individual_did, password);
  wipe(password);
  Bn v = new_bn();
  check(BN_mod_exp_mont_consttime(v.get(), grp.g.get(), x.get(), grp.n.get(), ctx.get(), nullptr) ==
        1);
  return SrpVerifier{Bytes(salt.span().begin(), salt.span().end()), to_bytes(v.get())};
}

qm_base::Result<SrpClientHandshake, SrpClientError> compute_srp_client_handshake(
    std::string_view phrase, std::string_view individual_did, ByteView salt, ByteView b_pub,
    const qm_base::Env& env) {
  using Kind = SrpClientError::Kind;
  std::string password = canonicalize_mnemonic(phrase);
  struct PasswordWiper {
    std::string& text;
    ~PasswordWiper() { wipe(text); }
  } password_wiper{password};
  if (password.empty()) return qm_base::make_unexpected(SrpClientError{Kind::EmptyMnemonic, {}});
  if (qm_base::trim_white_space(individual_did).empty()) {
    return qm_base::make_unexpected(SrpClientError{Kind::EmptyIndividualDid, {}});
  }
  if (salt.empty()) return qm_base::make_unexpected(SrpClientError{Kind::EmptySalt, {}});
  if (b_pub.empty()) return qm_base::make_unexpected(SrpClientError{Kind::EmptyBPub, {}});

  const Group& grp = group();
  Ctx ctx(BN_CTX_new());
  check(ctx != nullptr);

  SecretBytes a_bytes(kPrivateBytes);
  detail::os_random(env, a_bytes.span());
  Bn a = from_bytes(a_bytes.span(), /*secret=*/true);
  a_bytes.clear();
  Bn big_a = new_bn();
  check(BN_mod_exp_mont_consttime(big_a.get(), grp.g.get(), a.get(), grp.n.get(), ctx.get(),
                                  nullptr) == 1);

  // The big-number library takes lengths as int; no honest B comes near that.
  if (b_pub.size() > static_cast<std::size_t>(std::numeric_limits<int>::max())) {
    return qm_base::make_unexpected(
        SrpClientError{Kind::ProcessReplyFailed, "server public value B is too long"});
  }
  Bn big_b = from_bytes(b_pub);
  Bn b_mod_n = new_bn();
  check(BN_nnmod(b_mod_n.get(), big_b.get(), grp.n.get(), ctx.get()) == 1);
  if (BN_is_zero(b_mod_n.get())) {
    return qm_base::make_unexpected(
        SrpClientError{Kind::ProcessReplyFailed, "server public value B is 0 mod N"});
  }

  const Bytes a_pub = to_bytes(big_a.get());
  const Bytes b_min = to_bytes(big_b.get());
  const Bn u = from_bytes(sha256({a_pub, b_min}));
  const Bn k = from_bytes(sha256({grp.n_bytes, grp.padded_g}));
  Bn x = private_key_x(salt, individual_did, password);

  // base = (N + B - (k * g^x mod N)) mod N
  Bn gx = secret_bn();
  check(BN_mod_exp_mont_consttime(gx.get(), grp.g.get(), x.get(), grp.n.get(), ctx.get(),
                                  nullptr) == 1);
  Bn kgx = secret_bn();
  check(BN_mod_mul(kgx.get(), k.get(), gx.get(), grp.n.get(), ctx.get()) == 1);
  Bn base = secret_bn();
  check(BN_add(base.get(), grp.n.get(), big_b.get()) == 1);
  check(BN_sub(base.get(), base.get(), kgx.get()) == 1);
  check(BN_nnmod(base.get(), base.get(), grp.n.get(), ctx.get()) == 1);

  // exponent = a + u * x
  Bn exponent = secret_bn();
  check(BN_mul(exponent.get(), u.get(), x.get(), ctx.get()) == 1);
  check(BN_add(exponent.get(), exponent.get(), a.get()) == 1);
  BN_set_flags(exponent.get(), BN_FLG_CONSTTIME);

  Bn s = secret_bn();
  check(BN_mod_exp_mont_consttime(s.get(), base.get(), exponent.get(), grp.n.get(), ctx.get(),
                                  nullptr) == 1);

  SrpClientHandshake handshake;
  handshake.session_key = to_secret_bytes(s.get());
  const auto m1 = sha256({a_pub, b_min, handshake.session_key.span()});
  const auto m2 = sha256({a_pub, m1, handshake.session_key.span()});
  handshake.a_pub = a_pub;
  handshake.m1.assign(m1.begin(), m1.end());
  handshake.expected_m2.assign(m2.begin(), m2.end());
  return handshake;
}

bool verify_server_m2(ByteView expected_m2, ByteView received_m2) {
  return ct_equal(expected_m2, received_m2);
}

}  // namespace qm_crypto
