// AES-256-GCM over OpenSSL's EVP interface. The context holding the key
// schedule is cleansed by EVP_CIPHER_CTX_free.
#include "primora_crypto/aes_gcm.h"

#include <openssl/evp.h>

#include <climits>
#include <memory>

namespace qm_deident::primora_crypto::detail {
namespace {

struct CtxFree {
  void operator()(EVP_CIPHER_CTX* ctx) const { EVP_CIPHER_CTX_free(ctx); }
};
using Ctx = std::unique_ptr<EVP_CIPHER_CTX, CtxFree>;

bool sizes_ok(std::size_t length, std::span<const std::uint8_t> key,
              std::span<const std::uint8_t> nonce) {
  return key.size() == kGcmKeyBytes && nonce.size() == kGcmNonceBytes &&
         length <= static_cast<std::size_t>(INT_MAX);
}

}  // namespace

std::optional<std::vector<std::uint8_t>> aes256gcm_seal(std::span<const std::uint8_t> plaintext,
                                                        std::span<const std::uint8_t> key,
                                                        std::span<const std::uint8_t> nonce) {
  if (!sizes_ok(plaintext.size(), key, nonce)) return std::nullopt;
  Ctx ctx(EVP_CIPHER_CTX_new());
  if (!ctx) return std::nullopt;
  std::vector<std::uint8_t> out(plaintext.size() + kGcmTagBytes);
  int len = 0;
  int tail = 0;
  if (EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, key.data(), nonce.data()) != 1 ||
      EVP_EncryptUpdate(ctx.get(), out.data(), &len, plaintext.data(),
                        static_cast<int>(plaintext.size())) != 1 ||
      EVP_EncryptFinal_ex(ctx.get(), out.data() + len, &tail) != 1 ||
      static_cast<std::size_t>(len + tail) != plaintext.size() ||
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, static_cast<int>(kGcmTagBytes),
                          out.data() + plaintext.size()) != 1) {
    return std::nullopt;
  }
  return out;
}

std::optional<qm_base::SecretBytes> aes256gcm_open(std::span<const std::uint8_t> sealed,
                                                   std::span<const std::uint8_t> key,
                                                   std::span<const std::uint8_t> nonce) {
  if (sealed.size() < kGcmTagBytes || !sizes_ok(sealed.size(), key, nonce)) return std::nullopt;
  const std::size_t length = sealed.size() - kGcmTagBytes;
  Ctx ctx(EVP_CIPHER_CTX_new());
  if (!ctx) return std::nullopt;
  qm_base::SecretBytes out(length);
  std::uint8_t tag[kGcmTagBytes];
  for (std::size_t i = 0; i < kGcmTagBytes; ++i) tag[i] = sealed[length + i];
  int len = 0;
  int tail = 0;
  if (EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, key.data(), nonce.data()) != 1 ||
      EVP_DecryptUpdate(ctx.get(), out.data(), &len, sealed.data(), static_cast<int>(length)) !=
          1 ||
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, static_cast<int>(kGcmTagBytes), tag) !=
          1 ||
      EVP_DecryptFinal_ex(ctx.get(), out.data() + len, &tail) != 1) {
    return std::nullopt;  // `out` is wiped as it goes
  }
  return out;
}

}  // namespace qm_deident::primora_crypto::detail
