// The JSON records in which Primora material travels between the Primora
// service, the person's devices and the core: packets sealed to an X25519
// key, archived FHIR pulls, held-record envelopes with the wraps of their
// keys, one bundle part's plaintext, two probes that tell what a decrypted
// record is before it is read in full, an archive recipient's key pair, and
// the de-identification state of one run.
//
// Every record reads with the tree's strict record rules (keys in any order,
// unknown keys skipped, a named key given twice refused, a missing required
// key refused, the positional array form accepted, nothing but white space
// after the value). Byte fields stay text here: the operations that use them
// decode them and report their own failures.
//
// Records holding a private key or a token key wipe that text when they die.
// Thread safety: plain values.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "qm_base/json.h"
#include "qm_base/record.h"
#include "qm_base/result.h"

namespace qm_deident::primora_crypto {

// The cost of the Argon2id stretch of a claim code.
struct Kdf {
  std::uint32_t m = 0;  // memory in KiB
  std::uint32_t t = 0;  // passes
  std::uint32_t p = 0;  // lanes

  friend bool operator==(const Kdf&, const Kdf&) = default;
};

// One wrapping of an envelope's data key. Byte fields in URL-safe Base64.
struct Wrap {
  std::string kind;
  std::string wrapped;
  std::string iv;
  std::optional<std::string> salt;
  std::optional<Kdf> kdf;

  friend bool operator==(const Wrap&, const Wrap&) = default;
};

// An encrypted payload and the wraps of its data key.
struct Envelope {
  std::uint32_t v = 0;
  std::string ciphertext;
  std::string iv;
  std::vector<Wrap> wraps;

  friend bool operator==(const Envelope&, const Envelope&) = default;
};

// Bytes sealed to one X25519 public key; the three fields in standard Base64.
struct SealedPacket {
  std::string epk_b64;
  std::string nonce_b64;
  std::string ciphertext_b64;  // ciphertext followed by the 16-byte tag

  friend bool operator==(const SealedPacket&, const SealedPacket&) = default;
};

// How many resources of one FHIR resource type an archive holds.
struct ArchiveResourceType {
  std::string type;
  std::uint64_t count = 0;

  friend bool operator==(const ArchiveResourceType&, const ArchiveResourceType&) = default;
};

// One pull of FHIR data from one source during one run, sealed to the archive
// recipient's key and bound to `run_id` and `source_id`.
struct ArchivePacket {
  std::uint32_t v = 0;
  std::string run_id;
  std::string source_id;
  std::string sha256;  // hex, compared without regard to letter case
  std::uint64_t byte_length = 0;
  std::vector<ArchiveResourceType> resource_types;
  std::optional<std::string> pulled_at;
  std::optional<std::string> fhir_version;
  SealedPacket sealed;

  friend bool operator==(const ArchivePacket&, const ArchivePacket&) = default;
};

// The plaintext of one part of a released bundle.
struct BundlePartPlain {
  std::string format;
  std::uint32_t index = 0;
  std::string sha256;
  std::uint64_t byte_length = 0;
  std::string bytes_b64;
};

// The mark of a field whose value is not read, only seen: present when the key
// is there with any value other than null.
struct Presence {
  friend bool operator==(const Presence&, const Presence&) = default;
};

// A probe of a decrypted record: its format tag and which of an archive
// part's fields it carries.
struct PartHeader {
  std::optional<std::string> format;
  std::optional<Presence> bytes_b64;
  std::optional<Presence> sha256;
  std::optional<Presence> byte_length;
  std::optional<Presence> run_id;
  std::optional<Presence> doc_id;
};

// A probe of a decrypted record's format tag alone.
struct FormatHeader {
  std::optional<std::string> format;
};

// An archive recipient's X25519 key pair, both keys in standard Base64. The
// private key text is wiped when the record dies; `debug_text` never shows it.
struct ArchiveKeypair {
  std::string priv_b64;
  std::string pub_b64;

  ArchiveKeypair() = default;
  ArchiveKeypair(std::string priv, std::string pub)
      : priv_b64(std::move(priv)), pub_b64(std::move(pub)) {}
  ~ArchiveKeypair();
  ArchiveKeypair(const ArchiveKeypair&) = delete;
  ArchiveKeypair& operator=(const ArchiveKeypair&) = delete;
  ArchiveKeypair(ArchiveKeypair&& other) noexcept;
  ArchiveKeypair& operator=(ArchiveKeypair&& other) noexcept;
};

// `ArchiveKeypair { priv_b64: "<redacted>", pub_b64: "<the key>" }`.
std::string debug_text(const ArchiveKeypair& keypair);

// The de-identification state of one run. The token key text is wiped when
// the record dies.
struct RunState {
  std::uint8_t v = 0;
  std::string token_key;  // 64 lower-case hex characters
  std::string map_salt;   // 32 lower-case hex characters
  std::int64_t anchor_civil_day = 0;
  std::int64_t reference_day = 0;
  std::optional<std::int64_t> birth_year;
  std::optional<std::int64_t> median_day;

  RunState() = default;
  ~RunState();
  RunState(const RunState& other) = default;
  RunState& operator=(const RunState& other) = default;
  RunState(RunState&& other) noexcept = default;
  RunState& operator=(RunState&& other) noexcept = default;
};

// Reads a FormatHeader from raw bytes (the tag must be valid UTF-8). Returns
// the header or the reader's error.
qm_base::Result<FormatHeader, qm_base::JsonError> read_format_header(
    std::span<const std::uint8_t> bytes);

}  // namespace qm_deident::primora_crypto

template <>
struct qm_base::JsonRead<qm_deident::primora_crypto::Presence> {
  static qm_base::Result<qm_deident::primora_crypto::Presence, qm_base::JsonError> read(
      const qm_base::JsonNode&) {
    return qm_deident::primora_crypto::Presence{};
  }
};

template <>
struct qm_base::RecordFields<qm_deident::primora_crypto::Kdf> {
  using R = qm_deident::primora_crypto::Kdf;
  static constexpr std::string_view name = "Kdf";
  static inline const auto fields = std::tuple{
      qm_base::required("m", &R::m),
      qm_base::required("t", &R::t),
      qm_base::required("p", &R::p),
  };
};

template <>
struct qm_base::RecordFields<qm_deident::primora_crypto::Wrap> {
  using R = qm_deident::primora_crypto::Wrap;
  static constexpr std::string_view name = "Wrap";
  static inline const auto fields = std::tuple{
      qm_base::required("kind", &R::kind),
      qm_base::required("wrapped", &R::wrapped),
      qm_base::required("iv", &R::iv),
      qm_base::optional("salt", &R::salt, qm_base::WriteAbsent::kNull),
      qm_base::optional("kdf", &R::kdf, qm_base::WriteAbsent::kNull),
  };
};

template <>
struct qm_base::RecordFields<qm_deident::primora_crypto::Envelope> {
  using R = qm_deident::primora_crypto::Envelope;
  static constexpr std::string_view name = "Envelope";
  static inline const auto fields = std::tuple{
      qm_base::required("v", &R::v),
      qm_base::required("ciphertext", &R::ciphertext),
      qm_base::required("iv", &R::iv),
      qm_base::required("wraps", &R::wraps),
  };
};

template <>
struct qm_base::RecordFields<qm_deident::primora_crypto::SealedPacket> {
  using R = qm_deident::primora_crypto::SealedPacket;
  static constexpr std::string_view name = "SealedPacket";
  static inline const auto fields = std::tuple{
      qm_base::required("epk_b64", &R::epk_b64),
      qm_base::required("nonce_b64", &R::nonce_b64),
      qm_base::required("ciphertext_b64", &R::ciphertext_b64),
  };
};

template <>
struct qm_base::RecordFields<qm_deident::primora_crypto::ArchiveResourceType> {
  using R = qm_deident::primora_crypto::ArchiveResourceType;
  static constexpr std::string_view name = "ArchiveResourceType";
  static inline const auto fields = std::tuple{
      qm_base::required("type", &R::type),
      qm_base::required("count", &R::count),
  };
};

template <>
struct qm_base::RecordFields<qm_deident::primora_crypto::ArchivePacket> {
  using R = qm_deident::primora_crypto::ArchivePacket;
  static constexpr std::string_view name = "ArchivePacket";
  static inline const auto fields = std::tuple{
      qm_base::required("v", &R::v),
      qm_base::required("run_id", &R::run_id),
      qm_base::required("source_id", &R::source_id),
      qm_base::required("sha256", &R::sha256),
      qm_base::required("byte_length", &R::byte_length),
      qm_base::defaulted("resource_types", &R::resource_types),
      qm_base::optional("pulled_at", &R::pulled_at),
      qm_base::optional("fhir_version", &R::fhir_version),
      qm_base::required("sealed", &R::sealed),
  };
};

template <>
struct qm_base::RecordFields<qm_deident::primora_crypto::BundlePartPlain> {
  using R = qm_deident::primora_crypto::BundlePartPlain;
  static constexpr std::string_view name = "BundlePartPlain";
  static inline const auto fields = std::tuple{
      qm_base::required("format", &R::format),
      qm_base::required("index", &R::index),
      qm_base::required("sha256", &R::sha256),
      qm_base::required("byte_length", &R::byte_length),
      qm_base::required("bytes_b64", &R::bytes_b64),
  };
};

template <>
struct qm_base::RecordFields<qm_deident::primora_crypto::PartHeader> {
  using R = qm_deident::primora_crypto::PartHeader;
  static constexpr std::string_view name = "PartHeader";
  static inline const auto fields = std::tuple{
      qm_base::optional("format", &R::format), qm_base::optional("bytes_b64", &R::bytes_b64),
      qm_base::optional("sha256", &R::sha256), qm_base::optional("byte_length", &R::byte_length),
      qm_base::optional("run_id", &R::run_id), qm_base::optional("doc_id", &R::doc_id),
  };
};

template <>
struct qm_base::RecordFields<qm_deident::primora_crypto::FormatHeader> {
  using R = qm_deident::primora_crypto::FormatHeader;
  static constexpr std::string_view name = "FormatHeader";
  static inline const auto fields = std::tuple{
      qm_base::optional("format", &R::format),
  };
};

template <>
struct qm_base::RecordFields<qm_deident::primora_crypto::ArchiveKeypair> {
  using R = qm_deident::primora_crypto::ArchiveKeypair;
  static constexpr std::string_view name = "ArchiveKeypair";
  static inline const auto fields = std::tuple{
      qm_base::required("priv_b64", &R::priv_b64),
      qm_base::required("pub_b64", &R::pub_b64),
  };
};

template <>
struct qm_base::RecordFields<qm_deident::primora_crypto::RunState> {
  using R = qm_deident::primora_crypto::RunState;
  static constexpr std::string_view name = "RunState";
  static inline const auto fields = std::tuple{
      qm_base::required("v", &R::v),
      qm_base::required("token_key", &R::token_key),
      qm_base::required("map_salt", &R::map_salt),
      qm_base::required("anchor_civil_day", &R::anchor_civil_day),
      qm_base::required("reference_day", &R::reference_day),
      qm_base::optional("birth_year", &R::birth_year, qm_base::WriteAbsent::kNull),
      qm_base::optional("median_day", &R::median_day, qm_base::WriteAbsent::kNull),
  };
};
