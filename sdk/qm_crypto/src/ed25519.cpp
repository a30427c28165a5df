// Curve25519 building blocks. Ed25519: key expansion and signing (libsodium), the strict
// verification (libsodium) and the ordinary one (OpenSSL), and our own point
// decompression and small-order test on the twisted Edwards curve
// -x^2 + y^2 = 1 + d x^2 y^2 over GF(2^255 - 19). X25519 (RFC 7748) key agreement, libsodium.
//
// The point arithmetic below only ever sees public keys, so it uses OpenSSL's
// variable-time big numbers and affine formulas; the curve's addition law is
// complete (d is not a square), so no denominator can vanish.
#include "ed25519.h"

#include <openssl/bn.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <qm_base/result.h>
#include <sodium.h>

#include <algorithm>
#include <memory>
#include <optional>

#include "internal.h"

namespace qm_crypto::detail {
namespace {

struct BnDeleter {
  void operator()(BIGNUM* bn) const { BN_free(bn); }
};
struct CtxDeleter {
  void operator()(BN_CTX* ctx) const { BN_CTX_free(ctx); }
};
using Bn = std::unique_ptr<BIGNUM, BnDeleter>;
using Ctx = std::unique_ptr<BN_CTX, CtxDeleter>;

Bn new_bn() {
  Bn bn(BN_new());
  if (!bn) throw qm_base::ProgrammingError("out of memory in big-number arithmetic");
  return bn;
}

void check(int ok) {
  if (ok != 1) throw qm_base::ProgrammingError("big-number arithmetic failed");
}

// The field and curve constants, built once.
struct Curve {
  Bn p = new_bn();
  Bn d = new_bn();
  Curve() {
    Ctx ctx(BN_CTX_new());
    check(BN_set_word(p.get(), 1) && BN_lshift(p.get(), p.get(), 255) ? 1 : 0);
    check(BN_sub_word(p.get(), 19));
    // d = -121665 / 121666 mod p
    Bn num = new_bn();
    Bn den = new_bn();
    check(BN_set_word(num.get(), 121665));
    check(BN_sub(num.get(), p.get(), num.get()));
    check(BN_set_word(den.get(), 121666));
    if (BN_mod_inverse(den.get(), den.get(), p.get(), ctx.get()) == nullptr) check(0);
    check(BN_mod_mul(d.get(), num.get(), den.get(), p.get(), ctx.get()));
  }
};

const Curve& curve() {
  static const Curve c;
  return c;
}

struct Point {
  Bn x = new_bn();
  Bn y = new_bn();
};

// Decodes the RFC 8032 encoding: y is the low 255 bits (taken modulo p), the
// top bit is the sign of x. Returns nullopt when x^2 has no square root.
std::optional<Point> decompress(ByteView encoded) {
  if (encoded.size() != kEd25519PublicKeySize) return std::nullopt;
  const Curve& c = curve();
  Ctx ctx(BN_CTX_new());
  if (!ctx) check(0);
  std::array<std::uint8_t, 32> y_bytes{};
  std::copy(encoded.begin(), encoded.end(), y_bytes.begin());
  const bool x_negative = (y_bytes[31] >> 7) != 0;
  y_bytes[31] &= 0x7f;

  Point pt;
  if (BN_lebin2bn(y_bytes.data(), 32, pt.y.get()) == nullptr) check(0);
  check(BN_nnmod(pt.y.get(), pt.y.get(), c.p.get(), ctx.get()));

  Bn yy = new_bn(), u = new_bn(), v = new_bn(), x2 = new_bn();
  check(BN_mod_sqr(yy.get(), pt.y.get(), c.p.get(), ctx.get()));
  check(BN_mod_sub(u.get(), yy.get(), BN_value_one(), c.p.get(), ctx.get()));
  check(BN_mod_mul(v.get(), c.d.get(), yy.get(), c.p.get(), ctx.get()));
  check(BN_mod_add(v.get(), v.get(), BN_value_one(), c.p.get(), ctx.get()));
  if (BN_mod_inverse(v.get(), v.get(), c.p.get(), ctx.get()) == nullptr) check(0);
  check(BN_mod_mul(x2.get(), u.get(), v.get(), c.p.get(), ctx.get()));

  if (BN_is_zero(x2.get())) {
    BN_zero(pt.x.get());
    return pt;
  }
  if (BN_mod_sqrt(pt.x.get(), x2.get(), c.p.get(), ctx.get()) == nullptr) {
    ERR_clear_error();
    return std::nullopt;
  }
  // Take the even root, then apply the encoded sign.
  if (BN_is_odd(pt.x.get())) check(BN_sub(pt.x.get(), c.p.get(), pt.x.get()));
  if (x_negative && !BN_is_zero(pt.x.get())) check(BN_sub(pt.x.get(), c.p.get(), pt.x.get()));
  return pt;
}

// Affine doubling: x' = 2xy / (1 + d x^2 y^2), y' = (y^2 + x^2) / (1 - d x^2 y^2).
void double_point(Point& pt, BN_CTX* ctx) {
  const Curve& c = curve();
  Bn xx = new_bn(), yy = new_bn(), t = new_bn(), num = new_bn(), den = new_bn();
  check(BN_mod_sqr(xx.get(), pt.x.get(), c.p.get(), ctx));
  check(BN_mod_sqr(yy.get(), pt.y.get(), c.p.get(), ctx));
  check(BN_mod_mul(t.get(), xx.get(), yy.get(), c.p.get(), ctx));
  check(BN_mod_mul(t.get(), t.get(), c.d.get(), c.p.get(), ctx));

  Bn new_x = new_bn(), new_y = new_bn();
  check(BN_mod_mul(num.get(), pt.x.get(), pt.y.get(), c.p.get(), ctx));
  check(BN_mod_add(num.get(), num.get(), num.get(), c.p.get(), ctx));
  check(BN_mod_add(den.get(), BN_value_one(), t.get(), c.p.get(), ctx));
  if (BN_mod_inverse(den.get(), den.get(), c.p.get(), ctx) == nullptr) check(0);
  check(BN_mod_mul(new_x.get(), num.get(), den.get(), c.p.get(), ctx));

  check(BN_mod_add(num.get(), yy.get(), xx.get(), c.p.get(), ctx));
  check(BN_mod_sub(den.get(), BN_value_one(), t.get(), c.p.get(), ctx));
  if (BN_mod_inverse(den.get(), den.get(), c.p.get(), ctx) == nullptr) check(0);
  check(BN_mod_mul(new_y.get(), num.get(), den.get(), c.p.get(), ctx));

  pt.x = std::move(new_x);
  pt.y = std::move(new_y);
}

struct EvpKeyDeleter {
  void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct MdCtxDeleter {
  void operator()(EVP_MD_CTX* ctx) const { EVP_MD_CTX_free(ctx); }
};

}  // namespace

bool ed25519_is_curve_point(ByteView public_key) { return decompress(public_key).has_value(); }

bool ed25519_is_weak_public_key(ByteView public_key) {
  std::optional<Point> pt = decompress(public_key);
  if (!pt) return true;
  Ctx ctx(BN_CTX_new());
  if (!ctx) check(0);
  for (int doubling = 0; doubling < 3; ++doubling) double_point(*pt, ctx.get());
  return BN_is_zero(pt->x.get()) && BN_is_one(pt->y.get());
}

PublicKey ed25519_public_key_from_seed(ByteView seed) {
  if (seed.size() != kEd25519SeedSize)
    throw qm_base::ProgrammingError("Ed25519 seed must be 32 bytes");
  ensure_sodium();
  PublicKey pk{};
  SecretBytes sk(crypto_sign_SECRETKEYBYTES);
  crypto_sign_seed_keypair(pk.data(), sk.data(), seed.data());
  return pk;
}

Signature ed25519_sign(ByteView seed, ByteView message) {
  if (seed.size() != kEd25519SeedSize)
    throw qm_base::ProgrammingError("Ed25519 seed must be 32 bytes");
  ensure_sodium();
  PublicKey pk{};
  SecretBytes sk(crypto_sign_SECRETKEYBYTES);
  crypto_sign_seed_keypair(pk.data(), sk.data(), seed.data());
  Signature sig{};
  crypto_sign_detached(sig.data(), nullptr, message.data(), message.size(), sk.data());
  return sig;
}

bool ed25519_verify_ordinary(ByteView signature, ByteView public_key, ByteView message) {
  if (signature.size() != kEd25519SignatureSize || public_key.size() != kEd25519PublicKeySize) {
    return false;
  }
  std::unique_ptr<EVP_PKEY, EvpKeyDeleter> key(
      EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, public_key.data(), public_key.size()));
  if (!key) {
    ERR_clear_error();
    return false;
  }
  std::unique_ptr<EVP_MD_CTX, MdCtxDeleter> md(EVP_MD_CTX_new());
  if (!md || EVP_DigestVerifyInit(md.get(), nullptr, nullptr, nullptr, key.get()) != 1) {
    ERR_clear_error();
    return false;
  }
  static const std::uint8_t kEmpty = 0;
  const int rc = EVP_DigestVerify(md.get(), signature.data(), signature.size(),
                                  message.empty() ? &kEmpty : message.data(), message.size());
  ERR_clear_error();
  return rc == 1;
}

bool ed25519_verify_strict(ByteView signature, ByteView public_key, ByteView message) {
  if (signature.size() != kEd25519SignatureSize || public_key.size() != kEd25519PublicKeySize) {
    return false;
  }
  ensure_sodium();
  return crypto_sign_verify_detached(signature.data(), message.data(), message.size(),
                                     public_key.data()) == 0;
}

}  // namespace qm_crypto::detail
