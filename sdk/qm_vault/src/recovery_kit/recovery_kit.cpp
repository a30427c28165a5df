// The recovery kit file: header, key derivation, sealing and opening, and the
// generated passphrase. See recovery_kit.h for the layout.
#include "qm_vault/recovery_kit.h"

#include <qm_base/aead.h>
#include <qm_base/argon2id.h>
#include <qm_base/encoding.h>
#include <qm_base/json.h>
#include <qm_base/json_record.h>
#include <qm_base/random.h>
#include <qm_base/record.h>
#include <qm_base/secret.h>
#include <qm_base/unicode.h>

#include <algorithm>
#include <array>
#include <string>

#include "recovery_kit/recovery_kit_internal.h"

namespace qm_vault::recovery_kit {
namespace {

// The record sealed inside the file. Its words are wiped on destruction.
struct KitPayload {
  std::uint8_t v = 0;
  std::string kit_id;
  std::int64_t created_at = 0;
  std::uint64_t key_epoch = 0;
  std::uint32_t phrase_version = 0;
  std::vector<std::string> words;

  KitPayload() = default;
  KitPayload(const KitPayload&) = delete;
  KitPayload& operator=(const KitPayload&) = delete;
  KitPayload(KitPayload&&) noexcept = default;
  KitPayload& operator=(KitPayload&& other) noexcept {
    wipe_words(words);
    v = other.v;
    kit_id = std::move(other.kit_id);
    created_at = other.created_at;
    key_epoch = other.key_epoch;
    phrase_version = other.phrase_version;
    words = std::move(other.words);
    return *this;
  }
  ~KitPayload() { wipe_words(words); }
};

}  // namespace
}  // namespace qm_vault::recovery_kit

template <>
struct qm_base::RecordFields<qm_vault::recovery_kit::KitPayload> {
  using P = qm_vault::recovery_kit::KitPayload;
  static constexpr std::string_view name = "KitPayload";
  static constexpr qm_base::RecordForm form = qm_base::RecordForm::kObjectOnly;
  static inline const auto fields = std::tuple{
      qm_base::required("v", &P::v),
      qm_base::required("kit_id", &P::kit_id),
      qm_base::required("created_at", &P::created_at),
      qm_base::required("key_epoch", &P::key_epoch),
      qm_base::required("phrase_version", &P::phrase_version),
      qm_base::required("words", &P::words),
  };
};

namespace qm_vault::recovery_kit {
namespace {

using qm_base::make_unexpected;
using qm_base::SecretBytes;
using K = RecoveryKitErrorKind;

constexpr std::array<std::uint8_t, 4> kMagic = {'Z', 'P', 'R', 'K'};
constexpr std::uint8_t kFormatVersion = 1;
constexpr std::uint8_t kKdfArgon2id = 1;
constexpr std::uint8_t kPayloadVersion = 1;
constexpr std::size_t kSaltLen = 32;
constexpr std::size_t kMinSaltLen = 16;
constexpr std::size_t kMaxSaltLen = 64;
constexpr std::size_t kKitIdLen = 16;
constexpr std::size_t kNonceLen = qm_base::kAeadNonceLen;
constexpr std::size_t kFixedHeaderLen = 19;  // through the salt length byte
constexpr std::size_t kPlaintextLen = 512;
constexpr std::size_t kMaxJsonLen = kPlaintextLen - 2;
constexpr std::size_t kRecoveryWordCount = 12;
constexpr std::uint32_t kMinMemoryKib = 131072;
constexpr std::uint32_t kMaxMemoryKib = 524288;
constexpr std::uint32_t kMinIterations = 3;
constexpr std::uint32_t kMaxIterations = 8;
constexpr std::uint64_t kMaxMemoryTimesIterations = 2097152;
constexpr std::uint32_t kMaxParallelism = 4;

RecoveryKitError error(K kind, std::string detail = {},
                       qm_base::SourceLocation where = qm_base::SourceLocation::current()) {
  return RecoveryKitError(kind, std::move(detail), where);
}

std::uint32_t read_be32(std::span<const std::uint8_t> bytes, std::size_t at) {
  return (std::uint32_t{bytes[at]} << 24) | (std::uint32_t{bytes[at + 1]} << 16) |
         (std::uint32_t{bytes[at + 2]} << 8) | std::uint32_t{bytes[at + 3]};
}

void append_be32(std::vector<std::uint8_t>& out, std::uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8)
    out.push_back(static_cast<std::uint8_t>(value >> shift));
}

// 12 words of the letters a to z.
KitResult<void> check_recovery_words(const std::vector<std::string>& words) {
  if (words.size() != kRecoveryWordCount) {
    return make_unexpected(
        error(K::InvalidPhrase, "expected 12 words, got " + std::to_string(words.size())));
  }
  for (const std::string& word : words) {
    if (!std::all_of(word.begin(), word.end(), [](char c) { return c >= 'a' && c <= 'z'; })) {
      return make_unexpected(error(K::InvalidPhrase, "words must be lowercase ASCII letters"));
    }
  }
  return {};
}

// The normalised words of `texts`, wiped on every path.
struct NormalisedWords {
  std::vector<std::string> words;
  explicit NormalisedWords(std::span<const std::string> texts)
      : words(normalize_recovery_words(texts)) {}
  NormalisedWords(const NormalisedWords&) = delete;
  NormalisedWords& operator=(const NormalisedWords&) = delete;
  ~NormalisedWords() { wipe_words(words); }
};

}  // namespace

KitResult<void> KitKdfParams::validate() const {
  if (memory_kib < kMinMemoryKib || iterations < kMinIterations) {
    return make_unexpected(error(K::KdfParamsOutOfRange, "below the minimum cost"));
  }
  if (memory_kib > kMaxMemoryKib || iterations > kMaxIterations ||
      std::uint64_t{memory_kib} * iterations > kMaxMemoryTimesIterations || parallelism < 1 ||
      parallelism > kMaxParallelism) {
    return make_unexpected(error(K::KdfParamsOutOfRange, "above the maximum cost"));
  }
  return {};
}

KitContents& KitContents::operator=(KitContents&& other) noexcept {
  wipe_words(words);
  words = std::move(other.words);
  created_at = other.created_at;
  kit_id = std::move(other.kit_id);
  key_epoch = other.key_epoch;
  phrase_version = other.phrase_version;
  return *this;
}

KitContents::~KitContents() { wipe_words(words); }

std::string KitContents::debug_text() const {
  return "KitContents { words: <" + std::to_string(words.size()) +
         " words redacted>, created_at: " + std::to_string(created_at) + ", kit_id: \"" + kit_id +
         "\", key_epoch: " + std::to_string(key_epoch) +
         ", phrase_version: " + std::to_string(phrase_version) + " }";
}

KitResult<KitHeader> parse_header(std::span<const std::uint8_t> bytes) {
  if (bytes.size() < kMagic.size() || !std::equal(kMagic.begin(), kMagic.end(), bytes.begin())) {
    return make_unexpected(error(K::NotAKit));
  }
  if (bytes.size() < kFixedHeaderLen) return make_unexpected(error(K::Truncated));
  if (bytes[4] != kFormatVersion) {
    return make_unexpected(error(K::UnsupportedVersion, std::to_string(bytes[4])));
  }
  if (bytes[5] != kKdfArgon2id) {
    return make_unexpected(error(K::UnsupportedKdf, std::to_string(bytes[5])));
  }
  KitHeader header;
  header.version = bytes[4];
  header.params = KitKdfParams{read_be32(bytes, 6), read_be32(bytes, 10), read_be32(bytes, 14)};
  QM_TRY(header.params.validate());
  const std::size_t salt_len = bytes[18];
  // The header, then at least the tag and one byte of ciphertext.
  if (salt_len < kMinSaltLen || salt_len > kMaxSaltLen || bytes.size() < salt_len + 60) {
    return make_unexpected(error(K::Truncated));
  }
  header.salt.assign(bytes.begin() + kFixedHeaderLen,
                     bytes.begin() + static_cast<std::ptrdiff_t>(kFixedHeaderLen + salt_len));
  const auto nonce_at = static_cast<std::ptrdiff_t>(kFixedHeaderLen + salt_len);
  header.nonce.assign(bytes.begin() + nonce_at,
                      bytes.begin() + nonce_at + static_cast<std::ptrdiff_t>(kNonceLen));
  header.header_len = kFixedHeaderLen + salt_len + kNonceLen;
  return header;
}

namespace detail {

KitResult<SecretBytes> derive_kit_key(std::string_view passphrase,
                                      std::span<const std::uint8_t> salt,
                                      const KitKdfParams& params) {
  std::string normalised = qm_base::nfkc(passphrase);
  auto key = qm_base::argon2id(
      std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(normalised.data()),
                                    normalised.size()),
      salt,
      qm_base::Argon2idCost{params.memory_kib, params.iterations, params.parallelism,
                            qm_base::kAeadKeyLen});
  qm_base::wipe(normalised);
  if (!key) return make_unexpected(error(K::KeyDerivation));
  return std::move(*key);
}

KitResult<std::vector<std::uint8_t>> seal_with_kdf(std::span<const std::string> words,
                                                   std::string_view passphrase, const KitMeta& meta,
                                                   const KitKdfParams& params, const KitKdf& kdf) {
  std::array<std::uint8_t, kSaltLen> salt{};
  std::array<std::uint8_t, kKitIdLen> kit_id{};
  std::array<std::uint8_t, kNonceLen> nonce{};
  if (!qm_base::random_bytes(salt) || !qm_base::random_bytes(kit_id) ||
      !qm_base::random_bytes(nonce)) {
    return make_unexpected(error(K::Encryption));
  }
  QM_TRY(params.validate());
  if (meta.key_epoch == 0 || meta.phrase_version == 0) return make_unexpected(error(K::Encryption));

  NormalisedWords normalised(words);
  QM_TRY(check_recovery_words(normalised.words));
  const PassphraseStrength strength = passphrase_strength(passphrase, normalised.words);
  if (!strength.acceptable) return make_unexpected(error(K::PassphraseRejected, strength.reason));

  KitPayload payload;
  payload.v = kPayloadVersion;
  payload.kit_id = qm_base::hex_encode(kit_id);
  payload.created_at = meta.created_at;
  payload.key_epoch = meta.key_epoch;
  payload.phrase_version = meta.phrase_version;
  payload.words = normalised.words;
  std::string json = qm_base::to_json_text(payload);
  if (json.size() > kMaxJsonLen) {
    qm_base::wipe(json);
    return make_unexpected(error(K::Encryption));
  }

  SecretBytes plaintext(kPlaintextLen);  // zero padding included
  plaintext.data()[0] = static_cast<std::uint8_t>(json.size() >> 8);
  plaintext.data()[1] = static_cast<std::uint8_t>(json.size() & 0xFF);
  std::copy(json.begin(), json.end(), plaintext.data() + 2);
  qm_base::wipe(json);

  std::vector<std::uint8_t> kit;
  kit.reserve(kFixedHeaderLen + kSaltLen + kNonceLen + kPlaintextLen + qm_base::kAeadTagLen);
  kit.insert(kit.end(), kMagic.begin(), kMagic.end());
  kit.push_back(kFormatVersion);
  kit.push_back(kKdfArgon2id);
  append_be32(kit, params.memory_kib);
  append_be32(kit, params.iterations);
  append_be32(kit, params.parallelism);
  kit.push_back(static_cast<std::uint8_t>(kSaltLen));
  kit.insert(kit.end(), salt.begin(), salt.end());
  kit.insert(kit.end(), nonce.begin(), nonce.end());

  QM_TRY_ASSIGN(const SecretBytes key, kdf(passphrase, salt, params));
  QM_TRY_ASSIGN(const std::vector<std::uint8_t> sealed,
                qm_base::xchacha20poly1305_seal(plaintext.span(), key.span(), nonce, kit),
                [](const qm_base::AeadError&) { return error(K::Encryption); });
  kit.insert(kit.end(), sealed.begin(), sealed.end());
  return kit;
}

KitResult<KitContents> open_with_kdf(std::span<const std::uint8_t> bytes,
                                     std::string_view passphrase, const KitKdf& kdf) {
  QM_TRY_ASSIGN(const KitHeader header, parse_header(bytes));
  QM_TRY_ASSIGN(const SecretBytes key, kdf(passphrase, header.salt, header.params));
  const auto clear_header = bytes.first(header.header_len);
  QM_TRY_ASSIGN(const SecretBytes plaintext,
                qm_base::xchacha20poly1305_open(bytes.subspan(header.header_len), key.span(),
                                                header.nonce, clear_header),
                [](const qm_base::AeadError&) { return error(K::WrongPassphrase); });

  if (plaintext.size() != kPlaintextLen) return make_unexpected(error(K::Truncated));
  const std::size_t json_len =
      (std::size_t{plaintext.data()[0]} << 8) | std::size_t{plaintext.data()[1]};
  if (json_len > kMaxJsonLen) return make_unexpected(error(K::Truncated));
  if (!std::all_of(plaintext.data() + 2 + json_len, plaintext.data() + kPlaintextLen,
                   [](std::uint8_t b) { return b == 0; })) {
    return make_unexpected(error(K::Truncated));
  }

  const std::string_view json(reinterpret_cast<const char*>(plaintext.data() + 2), json_len);
  auto parsed = qm_base::parse_json(json);
  if (!parsed) return make_unexpected(error(K::Truncated));
  auto read = qm_base::read_json_value<KitPayload>(*parsed);
  // The parsed tree holds its own copies of the words: wipe them before it goes.
  if (parsed->is_object()) {
    const auto it = parsed->find("words");
    if (it != parsed->end() && it->is_array()) {
      for (auto& word : *it) {
        if (word.is_string()) qm_base::wipe(word.get_ref<std::string&>());
      }
    }
  }
  if (!read) return make_unexpected(error(K::Truncated));
  const KitPayload payload = std::move(*read);
  if (payload.v != kPayloadVersion) {
    return make_unexpected(error(K::UnsupportedVersion, std::to_string(payload.v)));
  }
  NormalisedWords normalised(payload.words);
  QM_TRY(check_recovery_words(normalised.words));
  if (payload.key_epoch == 0 || payload.phrase_version == 0) {
    return make_unexpected(error(K::Truncated));
  }

  KitContents contents;
  contents.words = std::move(normalised.words);
  contents.created_at = payload.created_at;
  contents.kit_id = payload.kit_id;
  contents.key_epoch = payload.key_epoch;
  contents.phrase_version = payload.phrase_version;
  return contents;
}

}  // namespace detail

KitResult<std::vector<std::uint8_t>> seal_with_params(std::span<const std::string> words,
                                                      std::string_view passphrase,
                                                      const KitMeta& meta,
                                                      const KitKdfParams& params) {
  return detail::seal_with_kdf(words, passphrase, meta, params, detail::derive_kit_key);
}

KitResult<std::vector<std::uint8_t>> seal(std::span<const std::string> words,
                                          std::string_view passphrase, const KitMeta& meta) {
  return seal_with_params(words, passphrase, meta, KitKdfParams{});
}

KitResult<KitContents> open(std::span<const std::uint8_t> bytes, std::string_view passphrase) {
  return detail::open_with_kdf(bytes, passphrase, detail::derive_kit_key);
}

KitResult<std::string> generate_passphrase(std::uint8_t groups) {
  constexpr std::size_t kGroupSize = 4;
  const std::size_t count = std::clamp<std::size_t>(groups, 4, 8);
  SecretBytes bytes(kGroupSize * count);
  for (;;) {
    if (!qm_base::random_bytes(bytes.span())) return make_unexpected(error(K::Encryption));
    std::vector<char32_t> chars = passphrase_chars(bytes.span());
    std::vector<std::string> pieces = passphrase_groups(chars, kGroupSize);
    std::fill(chars.begin(), chars.end(), U'\0');
    std::string candidate;
    candidate.reserve(pieces.size() * (kGroupSize + 1));  // no reallocation leaves a copy
    for (std::size_t i = 0; i < pieces.size(); ++i) {
      if (i != 0) candidate.push_back('-');
      candidate += pieces[i];
    }
    wipe_words(pieces);
    if (passphrase_strength(candidate, {}).acceptable) return candidate;
    qm_base::wipe(candidate);
  }
}

}  // namespace qm_vault::recovery_kit
