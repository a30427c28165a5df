// Held-record envelopes: claim codes, the key chain (Argon2id, HKDF-SHA256,
// AES-256-GCM), import packages, archive parts and bundle parts.
#include "qm_deident/parked_records.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "primora_crypto/aes_gcm.h"
#include "primora_crypto/gzip_inflate.h"
#include "primora_crypto/parked_records_entropy.h"
#include "qm_base/argon2id.h"
#include "qm_base/digest.h"
#include "qm_base/encoding.h"
#include "qm_base/json.h"
#include "qm_base/record.h"
#include "qm_base/unicode.h"

namespace qm_deident::primora_crypto {
namespace {

using qm_base::Base64Alphabet;
using qm_base::Base64Padding;
using qm_base::SecretArray;
using qm_base::SecretBytes;
using K = ParkedErrorKind;

constexpr std::size_t kKeyBytes = 32;
constexpr std::size_t kNonceBytes = detail::kGcmNonceBytes;
constexpr std::size_t kSaltBytes = 16;
constexpr std::string_view kKekInfo = "zp-parked-kek-v1";
constexpr std::string_view kImportFormats[] = {
    "zp-primora-import-package-v1", "zp-primora-import-package-v2", "zp-primora-import-package-v3",
    "zp-primora-import-package-v4"};

tl::unexpected<ParkedError> fail(K kind, const char* detail = "") {
  return tl::make_unexpected(ParkedError(kind, detail));
}

std::string_view as_text(std::span<const std::uint8_t> bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

std::string b64url(std::span<const std::uint8_t> bytes) {
  return qm_base::base64_encode(bytes, Base64Alphabet::kUrl, Base64Padding::kUnpadded);
}

// Decodes URL-safe Base64 of exactly N bytes.
template <std::size_t N>
bool b64url_exact(std::string_view text, std::array<std::uint8_t, N>& out) {
  std::array<std::uint8_t, N + 1> room{};
  const auto n =
      qm_base::base64_decode_into(text, room, Base64Alphabet::kUrl, Base64Padding::kUnpadded);
  if (!n || *n != N) return false;
  std::copy_n(room.begin(), N, out.begin());
  return true;
}

bool is_lower_hex64(std::string_view text) {
  return text.size() == 64 && std::all_of(text.begin(), text.end(), [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
         });
}

// Overwrites every string value of a parsed document (object keys cannot be
// reached) before it is freed: the document held decrypted text.
void wipe_strings(qm_base::Json& value) noexcept {
  if (auto* text = value.get_ptr<std::string*>()) {
    qm_base::wipe(*text);
  } else if (auto* object = value.get_ptr<qm_base::Json::object_t*>()) {
    for (auto& member : *object) wipe_strings(member.second);
  } else if (auto* array = value.get_ptr<qm_base::Json::array_t*>()) {
    for (auto& element : *array) wipe_strings(element);
  }
}

// A parsed document of decrypted text, wiped when it dies.
struct WipedDocument {
  qm_base::ParsedJson parsed;
  ~WipedDocument() { wipe_strings(parsed.value); }
};

// Reads a declared record from decrypted text without leaving an unwiped
// parse tree behind.
template <class T>
std::optional<T> read_secret_record(std::string_view text) {
  auto parsed = qm_base::parse_json_recording_duplicates(text);
  if (!parsed) return std::nullopt;
  WipedDocument doc{std::move(*parsed)};
  auto record = qm_base::JsonRead<T>::read(
      qm_base::JsonNode(doc.parsed.value, &doc.parsed.duplicates, std::string()));
  if (!record) return std::nullopt;
  return std::move(*record);
}

// ---- key chain ----------------------------------------------------------------------

qm_base::Result<SecretArray<kKeyBytes>, ParkedError> stretch_claim_code(
    std::string_view claim_code, std::span<const std::uint8_t> salt, const Kdf& kdf) {
  if (kdf.m > kMaxKdfMemoryKib || kdf.t > kMaxKdfPasses || kdf.p > kMaxKdfLanes) {
    return fail(K::KeyParametersTooLarge);
  }
  if (kdf.p == 0 || kdf.t == 0 || kdf.m < 8 || kdf.m < 8 * kdf.p) {
    return fail(K::EnvelopeMalformed, "key parameters");
  }
  const SecretBytes password = normalise_claim_code(claim_code);
  QM_TRY_ASSIGN(
      const SecretBytes stretched,
      qm_base::argon2id(password.span(), salt,
                        qm_base::Argon2idCost{kdf.m, kdf.t, kdf.p, kKeyBytes}),
      [](const qm_base::Argon2Error&) { return ParkedError(K::EnvelopeMalformed, "argon2id"); });
  return SecretArray<kKeyBytes>(stretched.span().first<kKeyBytes>());
}

qm_base::Result<ParkedKek, ParkedError> combine_parked_kek(const SecretArray<kKeyBytes>& stretched,
                                                           std::span<const std::uint8_t> share) {
  if (share.size() != kKeyBytes) return fail(K::ShareLength);
  SecretArray<2 * kKeyBytes> ikm;
  std::memcpy(ikm.data(), stretched.data(), kKeyBytes);
  std::memcpy(ikm.data() + kKeyBytes, share.data(), kKeyBytes);
  ParkedKek kek;
  qm_base::hkdf_sha256({}, ikm.span(), qm_base::as_bytes(kKekInfo), kek.span());
  return kek;
}

struct ParsedEnvelope {
  Envelope envelope;
  std::array<std::uint8_t, kSaltBytes> salt{};
  Kdf kdf;
};

qm_base::Result<ParsedEnvelope, ParkedError> parse_parked_envelope(std::string_view text) {
  if (text.size() > kMaxEnvelopeTextBytes) return fail(K::EnvelopeMalformed, "too long");
  QM_TRY_ASSIGN(
      Envelope envelope, qm_base::read_json_text<Envelope>(text),
      [](const qm_base::JsonError& e) { return ParkedError(K::EnvelopeMalformed, e.message()); });
  if (envelope.v != 1) return fail(K::EnvelopeMalformed, "version");
  if (envelope.wraps.size() != 1) return fail(K::EnvelopeMalformed, "wrap count");
  const Wrap& wrap = envelope.wraps.front();
  if (wrap.kind != kWrapKind) return fail(K::EnvelopeMalformed, "wrap kind");
  ParsedEnvelope out;
  if (!wrap.salt || !b64url_exact(*wrap.salt, out.salt)) return fail(K::EnvelopeMalformed, "salt");
  if (!wrap.kdf) return fail(K::EnvelopeMalformed, "kdf");
  out.kdf = *wrap.kdf;
  out.envelope = std::move(envelope);
  return out;
}

qm_base::Result<ParkedKek, ParkedError> kek_of(const ParsedEnvelope& parsed,
                                               std::string_view claim_code,
                                               std::span<const std::uint8_t> share) {
  QM_TRY_ASSIGN(const SecretArray<kKeyBytes> stretched,
                stretch_claim_code(claim_code, parsed.salt, parsed.kdf));
  return combine_parked_kek(stretched, share);
}

qm_base::Result<SecretArray<kKeyBytes>, ParkedError> unwrap_data_key(
    const Wrap& wrap, std::span<const std::uint8_t> kek) {
  std::array<std::uint8_t, kNonceBytes> iv{};
  if (!b64url_exact(wrap.iv, iv)) return fail(K::EnvelopeMalformed, "wrap iv");
  const auto wrapped =
      qm_base::base64_decode(wrap.wrapped, Base64Alphabet::kUrl, Base64Padding::kUnpadded);
  if (!wrapped) return fail(K::EnvelopeMalformed, "wrapped key");
  const auto key = detail::aes256gcm_open(*wrapped, kek, iv);
  if (!key) return fail(K::WrongClaimCodeOrShare);
  if (key->size() != kKeyBytes) return fail(K::EnvelopeMalformed, "data key length");
  return SecretArray<kKeyBytes>(key->span().first<kKeyBytes>());
}

qm_base::Result<SecretBytes, ParkedError> open_envelope_payload(
    const Envelope& envelope, const SecretArray<kKeyBytes>& data_key) {
  std::array<std::uint8_t, kNonceBytes> iv{};
  if (!b64url_exact(envelope.iv, iv)) return fail(K::EnvelopeMalformed, "iv");
  const auto ciphertext =
      qm_base::base64_decode(envelope.ciphertext, Base64Alphabet::kUrl, Base64Padding::kUnpadded);
  if (!ciphertext) return fail(K::EnvelopeMalformed, "ciphertext");
  auto plain = detail::aes256gcm_open(*ciphertext, data_key.span(), iv);
  if (!plain) return fail(K::WrongClaimCodeOrShare);
  return std::move(*plain);
}

// Unwraps and opens a part's payload with a key derived once: a key that does
// not unwrap is PartKeyMismatch, any payload failure EnvelopeMalformed.
qm_base::Result<SecretBytes, ParkedError> open_part_payload(std::string_view envelope_json,
                                                            const ParkedKek& kek) {
  QM_TRY_ASSIGN(const ParsedEnvelope parsed, parse_parked_envelope(envelope_json));
  QM_TRY_ASSIGN(const SecretArray<kKeyBytes> data_key,
                unwrap_data_key(parsed.envelope.wraps.front(), kek.span()), [](ParkedError e) {
                  if (e.kind == K::WrongClaimCodeOrShare) e.kind = K::PartKeyMismatch;
                  return e;
                });
  QM_TRY_ASSIGN(SecretBytes plain, open_envelope_payload(parsed.envelope, data_key),
                [](ParkedError e) {
                  e.kind = K::EnvelopeMalformed;
                  return e;
                });
  return plain;
}

// ---- packing ------------------------------------------------------------------------

struct SealedEnvelope {
  std::string text;
  SecretArray<kKeyBytes> share;
};

qm_base::Result<SealedEnvelope, ParkedError> seal_parked_envelope(
    std::span<const std::uint8_t> payload, std::string_view claim_code,
    std::span<const std::uint8_t> entropy, const Kdf& kdf) {
  if (entropy.size() < kMinPackEntropy) return fail(K::NeedsMoreEntropy);
  const auto data_key = entropy.subspan(0, kKeyBytes);
  const auto share = entropy.subspan(32, kKeyBytes);
  const auto nonce = entropy.subspan(64, kNonceBytes);
  const auto wrap_nonce = entropy.subspan(76, kNonceBytes);
  const auto salt = entropy.subspan(88, kSaltBytes);

  const auto ciphertext = detail::aes256gcm_seal(payload, data_key, nonce);
  if (!ciphertext) return fail(K::EnvelopeMalformed, "payload too long");
  QM_TRY_ASSIGN(const SecretArray<kKeyBytes> stretched, stretch_claim_code(claim_code, salt, kdf));
  QM_TRY_ASSIGN(const ParkedKek kek, combine_parked_kek(stretched, share));
  const auto wrapped = detail::aes256gcm_seal(data_key, kek.span(), wrap_nonce);
  if (!wrapped) return fail(K::EnvelopeMalformed, "wrap");

  const Envelope envelope{
      1,
      b64url(*ciphertext),
      b64url(nonce),
      {Wrap{std::string(kWrapKind), b64url(*wrapped), b64url(wrap_nonce), b64url(salt), kdf}}};
  return SealedEnvelope{qm_base::to_json_text(envelope),
                        SecretArray<kKeyBytes>(share.first<kKeyBytes>())};
}

bool all_zero(std::span<const std::uint8_t> bytes) {
  return std::all_of(bytes.begin(), bytes.end(), [](std::uint8_t b) { return b == 0; });
}

qm_base::Result<void, ParkedError> check_part_entropy(std::span<const std::uint8_t> entropy) {
  if (entropy.size() < kMinPackEntropy) return fail(K::NeedsMoreEntropy);
  const auto key = entropy.subspan(0, kKeyBytes);
  const auto nonce = entropy.subspan(64, kNonceBytes);
  const auto wrap_nonce = entropy.subspan(76, kNonceBytes);
  if (all_zero(key) || all_zero(nonce) || all_zero(wrap_nonce) ||
      std::equal(nonce.begin(), nonce.end(), wrap_nonce.begin())) {
    return fail(K::StaleKeyOrNonces);
  }
  return {};
}

bool is_archive_part(std::string_view text) {
  const auto header = read_secret_record<PartHeader>(text);
  return header && header->format == kArchivePartFormat && header->bytes_b64 && header->sha256 &&
         header->byte_length && header->run_id && header->doc_id;
}

// ---- import packages ----------------------------------------------------------------

std::optional<BundleParts> parse_bundle_parts(const qm_base::Json& value) {
  const auto* object = qm_base::as_object(value);
  if (object == nullptr) return std::nullopt;
  const auto member = [&](const qm_base::Json::object_t& o,
                          const char* key) -> const qm_base::Json* {
    const auto it = o.find(key);
    return it == o.end() ? nullptr : &it->second;
  };
  static const qm_base::Json kNull;
  const auto get = [&](const qm_base::Json::object_t& o, const char* key) -> const qm_base::Json& {
    const auto* found = member(o, key);
    return found == nullptr ? kNull : *found;
  };
  if (qm_base::as_str(get(*object, "encoding")) != "gzip") return std::nullopt;
  const auto sha = qm_base::as_str(get(*object, "sha256"));
  if (!sha || !is_lower_hex64(*sha)) return std::nullopt;
  const auto total = qm_base::as_u64(get(*object, "byte_length"));
  if (!total) return std::nullopt;
  const auto* parts = qm_base::as_array(get(*object, "parts"));
  if (parts == nullptr || parts->empty() || parts->size() > kMaxBundleParts) return std::nullopt;
  BundleParts out{std::string(*sha), *total, {}};
  std::uint64_t sum = 0;
  for (std::size_t position = 0; position < parts->size(); ++position) {
    const auto* entry = qm_base::as_object((*parts)[position]);
    if (entry == nullptr) return std::nullopt;
    const auto index = qm_base::as_u64(get(*entry, "index"));
    if (!index) return std::nullopt;
    const auto part_sha = qm_base::as_str(get(*entry, "sha256"));
    if (!part_sha || !is_lower_hex64(*part_sha)) return std::nullopt;
    const auto length = qm_base::as_u64(get(*entry, "byte_length"));
    if (!length || *index != position || *length < 1 || *length > kMaxBundlePartBytes) {
      return std::nullopt;
    }
    sum += *length;
    out.parts.push_back(BundlePartRef{std::string(*part_sha), *length, *index});
  }
  if (sum != *total) return std::nullopt;
  return out;
}

}  // namespace

ParkedImport::~ParkedImport() {
  qm_base::wipe(bundle);
  for (auto* text : {&date_map, &documents, &archive}) {
    if (*text) qm_base::wipe(**text);
  }
}

SecretBytes normalise_claim_code(std::string_view claim_code) {
  std::string kept;
  const auto keep = [&](char c) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) {
      if (kept.size() == kept.capacity()) {
        // Grow by hand so that no unwiped copy of the code is left behind.
        std::string bigger;
        bigger.reserve(kept.capacity() * 2 + 16);
        bigger = kept;
        qm_base::wipe(kept);
        kept.swap(bigger);
      }
      kept.push_back(c);
    }
  };
  std::size_t pos = 0;
  while (pos < claim_code.size()) {
    const auto decoded = qm_base::decode_utf8(claim_code, pos);
    if (!decoded) {
      ++pos;  // an ill-formed byte is neither a letter nor a digit
      continue;
    }
    const std::string_view one = claim_code.substr(pos, decoded->length);
    if (decoded->length == 1) {
      keep(one[0]);
    } else {
      std::string upper = qm_base::to_upper(one);
      for (char c : upper) keep(c);
      qm_base::wipe(upper);
    }
    pos += decoded->length;
  }
  SecretBytes out(qm_base::as_bytes(kept));
  qm_base::wipe(kept);
  return out;
}

qm_base::Result<ParkedKek, ParkedError> derive_parked_kek(std::string_view envelope_json,
                                                          std::string_view claim_code,
                                                          std::span<const std::uint8_t> share) {
  QM_TRY_ASSIGN(const ParsedEnvelope parsed, parse_parked_envelope(envelope_json));
  return kek_of(parsed, claim_code, share);
}

namespace detail {

qm_base::Result<ParkedImport, ParkedError> read_import_package(SecretBytes decrypted,
                                                               std::string release_digest) {
  SecretBytes inflated;
  std::span<const std::uint8_t> bytes = decrypted.span();
  if (bytes.size() >= 2 && bytes[0] == 0x1F && bytes[1] == 0x8B) {
    QM_TRY_ASSIGN(inflated, inflate_gzip(bytes, kMaxParkedPackageBytes), [](InflateFailure f) {
      return ParkedError(f == InflateFailure::OverLimit ? K::OverSizeLimit
                                                        : K::CompressionUnreadable);
    });
    decrypted.clear();
    bytes = inflated.span();
  } else if (bytes.size() > kMaxParkedPackageBytes) {
    return fail(K::OverSizeLimit);
  }

  const auto header = read_secret_record<FormatHeader>(as_text(bytes));
  if (!header || !header->format) return fail(K::NotImportPackage, "format");
  const auto* label =
      std::find(std::begin(kImportFormats), std::end(kImportFormats), *header->format);
  if (label == std::end(kImportFormats)) return fail(K::NotImportPackage, "format");
  const auto version = static_cast<int>(label - std::begin(kImportFormats)) + 1;

  auto parsed = qm_base::parse_json_recording_duplicates(as_text(bytes));
  if (!parsed) return fail(K::NotImportPackage, "json");
  const WipedDocument doc{std::move(*parsed)};
  const auto* object = qm_base::as_object(doc.parsed.value);
  if (object == nullptr) return fail(K::NotImportPackage, "not an object");
  const auto find = [&](const char* key) -> const qm_base::Json* {
    const auto it = object->find(key);
    return it == object->end() || it->second.is_null() ? nullptr : &it->second;
  };
  // An optional member of the given type: absent or null gives none.
  const auto optional_member =
      [&](const char* key, bool want_object,
          std::optional<std::string>& out) -> qm_base::Result<void, ParkedError> {
    const auto* m = find(key);
    if (m == nullptr) return {};
    if (want_object ? !m->is_object() : !m->is_array()) return fail(K::NotImportPackage, key);
    out = qm_base::json_text(*m);
    return {};
  };

  ParkedImport out;
  if (version < 4) {
    const auto* bundle = find("bundle");
    if (bundle == nullptr || !bundle->is_object()) return fail(K::NotImportPackage, "bundle");
    out.bundle = qm_base::json_text(*bundle);
  } else {
    if (find("bundle") != nullptr) return fail(K::NotImportPackage, "bundle");
    const auto* parts = find("bundle_parts");
    if (parts == nullptr) return fail(K::NotImportPackage, "bundle_parts");
    out.bundle_parts = parse_bundle_parts(*parts);
    if (!out.bundle_parts) return fail(K::NotImportPackage, "bundle_parts");
  }
  QM_TRY(optional_member("date_map", true, out.date_map));
  if (version >= 2) QM_TRY(optional_member("documents", false, out.documents));
  if (version >= 3) QM_TRY(optional_member("archive", true, out.archive));
  out.release_digest = std::move(release_digest);
  return out;
}

qm_base::Result<ParkedPack, ParkedError> pack_parked_with_entropy(
    std::span<const std::uint8_t> payload, std::string_view claim_code,
    std::span<const std::uint8_t> entropy, const Kdf& kdf) {
  QM_TRY_ASSIGN(SealedEnvelope sealed, seal_parked_envelope(payload, claim_code, entropy, kdf));
  return ParkedPack{std::move(sealed.text), release_proof(payload).second,
                    SecretBytes(sealed.share.span())};
}

qm_base::Result<std::string, ParkedError> pack_parked_part_with_entropy(
    std::string_view part_text, std::string_view claim_code, std::span<const std::uint8_t> entropy,
    const Kdf& kdf) {
  QM_TRY(check_part_entropy(entropy));
  if (!is_archive_part(part_text)) return fail(K::NotArchivePart);
  QM_TRY_ASSIGN(SealedEnvelope sealed,
                seal_parked_envelope(qm_base::as_bytes(part_text), claim_code, entropy, kdf));
  return std::move(sealed.text);
}

qm_base::Result<std::string, ParkedError> pack_parked_bundle_part_with_entropy(
    std::span<const std::uint8_t> bytes, std::uint32_t index, std::string_view claim_code,
    std::span<const std::uint8_t> entropy, const Kdf& kdf) {
  QM_TRY(check_part_entropy(entropy));
  if (bytes.empty() || bytes.size() > kMaxBundlePartBytes || index >= kMaxBundleParts) {
    return fail(K::NotBundlePart);
  }
  // Written by hand into one wiping buffer sized up front; the Base64 is
  // streamed in 768-byte pieces so no whole unwiped copy of the part exists.
  std::string head = R"({"format":")" + std::string(kBundlePartFormat) + R"(","index":)" +
                     std::to_string(index) + R"(,"sha256":")" + qm_base::sha256_hex(bytes) +
                     R"(","byte_length":)" + std::to_string(bytes.size()) + R"(,"bytes_b64":")";
  constexpr std::string_view kTail = "\"}";
  const std::size_t b64_len = (bytes.size() + 2) / 3 * 4;
  SecretBytes plain(head.size() + b64_len + kTail.size());
  std::size_t at = 0;
  const auto put = [&](std::string_view text) {
    std::memcpy(plain.data() + at, text.data(), text.size());
    at += text.size();
  };
  put(head);
  constexpr std::size_t kChunk = 768;
  for (std::size_t offset = 0; offset < bytes.size(); offset += kChunk) {
    std::string piece =
        qm_base::base64_encode(bytes.subspan(offset, std::min(kChunk, bytes.size() - offset)));
    put(piece);
    qm_base::wipe(piece);
  }
  put(kTail);
  QM_TRY_ASSIGN(SealedEnvelope sealed,
                seal_parked_envelope(plain.span(), claim_code, entropy, kdf));
  return std::move(sealed.text);
}

}  // namespace detail

qm_base::Result<ParkedImport, ParkedError> open_parked(std::string_view envelope_json,
                                                       std::string_view claim_code,
                                                       std::span<const std::uint8_t> share) {
  QM_TRY_ASSIGN(const ParsedEnvelope parsed, parse_parked_envelope(envelope_json));
  QM_TRY_ASSIGN(const ParkedKek kek, kek_of(parsed, claim_code, share));
  QM_TRY_ASSIGN(const SecretArray<kKeyBytes> data_key,
                unwrap_data_key(parsed.envelope.wraps.front(), kek.span()));
  QM_TRY_ASSIGN(SecretBytes decrypted, open_envelope_payload(parsed.envelope, data_key));
  std::string digest = release_proof(decrypted.span()).first;
  return detail::read_import_package(std::move(decrypted), std::move(digest));
}

qm_base::Result<std::string, ParkedError> open_parked_part_with_kek(std::string_view envelope_json,
                                                                    const ParkedKek& kek) {
  QM_TRY_ASSIGN(const SecretBytes plain, open_part_payload(envelope_json, kek));
  const std::string_view text = as_text(plain.span());
  if (!qm_base::is_valid_utf8(text) || !is_archive_part(text)) return fail(K::NotArchivePart);
  return std::string(text);
}

qm_base::Result<std::string, ParkedError> open_parked_part(std::string_view envelope_json,
                                                           std::string_view claim_code,
                                                           std::span<const std::uint8_t> share) {
  QM_TRY_ASSIGN(const ParkedKek kek, derive_parked_kek(envelope_json, claim_code, share));
  return open_parked_part_with_kek(envelope_json, kek).map_error([](ParkedError e) {
    if (e.kind == K::PartKeyMismatch) e.kind = K::WrongClaimCodeOrShare;
    return e;
  });
}

qm_base::Result<OpenedBundlePart, ParkedError> open_parked_bundle_part_with_kek(
    std::string_view envelope_json, const ParkedKek& kek) {
  QM_TRY_ASSIGN(const SecretBytes plain, open_part_payload(envelope_json, kek));
  const std::string_view text = as_text(plain.span());
  if (!qm_base::is_valid_utf8(text)) return fail(K::NotBundlePart, "utf-8");
  auto part = read_secret_record<BundlePartPlain>(text);
  if (!part) return fail(K::NotBundlePart, "record");
  struct Wiper {
    std::string& text;
    ~Wiper() { qm_base::wipe(text); }
  } wiper{part->bytes_b64};
  if (part->format != kBundlePartFormat || part->index >= kMaxBundleParts ||
      !is_lower_hex64(part->sha256) || part->byte_length < 1 ||
      part->byte_length > kMaxBundlePartBytes) {
    return fail(K::NotBundlePart, "fields");
  }
  SecretBytes bytes(static_cast<std::size_t>(part->byte_length));
  const auto decoded = qm_base::base64_decode_into(part->bytes_b64, bytes.span());
  if (!decoded || *decoded != bytes.size()) return fail(K::NotBundlePart, "bytes");
  if (qm_base::sha256_hex(bytes.span()) != part->sha256) return fail(K::NotBundlePart, "digest");
  return OpenedBundlePart{part->index, std::move(part->sha256), std::move(bytes)};
}

qm_base::Result<ParkedPack, ParkedError> pack_parked(std::span<const std::uint8_t> payload,
                                                     std::string_view claim_code, const Kdf& kdf,
                                                     const qm_base::Env& env) {
  SecretArray<kMinPackEntropy> entropy;
  QM_TRY(env.random_bytes(entropy.span()),
         [](const qm_base::RandomError&) { return ParkedError(K::NeedsMoreEntropy); });
  return detail::pack_parked_with_entropy(payload, claim_code, entropy.span(), kdf);
}

qm_base::Result<std::string, ParkedError> pack_parked_part(std::string_view part_text,
                                                           std::string_view claim_code,
                                                           const Kdf& kdf,
                                                           const qm_base::Env& env) {
  SecretArray<kMinPackEntropy> entropy;
  QM_TRY(env.random_bytes(entropy.span()),
         [](const qm_base::RandomError&) { return ParkedError(K::NeedsMoreEntropy); });
  return detail::pack_parked_part_with_entropy(part_text, claim_code, entropy.span(), kdf);
}

qm_base::Result<std::string, ParkedError> pack_parked_bundle_part(
    std::span<const std::uint8_t> bytes, std::uint32_t index, std::string_view claim_code,
    const Kdf& kdf, const qm_base::Env& env) {
  SecretArray<kMinPackEntropy> entropy;
  QM_TRY(env.random_bytes(entropy.span()),
         [](const qm_base::RandomError&) { return ParkedError(K::NeedsMoreEntropy); });
  return detail::pack_parked_bundle_part_with_entropy(bytes, index, claim_code, entropy.span(),
                                                      kdf);
}

std::pair<std::string, std::string> release_proof(std::span<const std::uint8_t> bytes) {
  std::string digest = qm_base::sha256_hex(bytes);
  std::string proof = qm_base::sha256_hex(digest);
  return {std::move(digest), std::move(proof)};
}

std::string pairing_fingerprint(std::string_view first, std::string_view second) {
  std::string joined;
  joined.reserve(first.size() + 1 + second.size());
  joined.append(first).append("|").append(second);
  const std::string digest = qm_base::sha256_hex(joined);
  return digest.substr(0, 4) + " " + digest.substr(4, 4) + " " + digest.substr(8, 4) + " " +
         digest.substr(12, 4);
}

}  // namespace qm_deident::primora_crypto
