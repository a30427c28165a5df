// The records in which the core and the vault service exchange the cloud head
// of a vault: the signed manifest, the wrapped vault keys, and the bodies of
// the upload, upload-verify, manifest-commit and download steps.
//
// Every record is declared once below; its JSON reader and writer follow from
// the declaration (compact, members in declaration order, objects only).
// `CloudVaultManifest::canonical_signing_payload` is the text the device
// signs; `verify_signature` proves only that the manifest was signed by the
// key it carries, and refuses keys of small order, under which the ordinary
// Ed25519 check accepts forged signatures.
//
// Thread safety: plain values and pure functions.
#pragma once

#include <qm_base/error.h>
#include <qm_base/json.h>
#include <qm_base/record.h>
#include <qm_base/result.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace qm_wire_protocol {

enum class ManifestVerifyErrorKind : std::uint8_t {
  NotSigned,
  MalformedPublicKey,
  MalformedSignature,
  SignatureMismatch,
};

}  // namespace qm_wire_protocol

template <>
struct qm_base::ErrorCases<qm_wire_protocol::ManifestVerifyErrorKind> {
  using K = qm_wire_protocol::ManifestVerifyErrorKind;
  static constexpr qm_base::ErrorCase<K> table[] = {
      {K::NotSigned, "not_signed", "manifest is not signed (missing DID or signature fields)"},
      {K::MalformedPublicKey, "malformed_public_key",
       "device public key is malformed (not 32-byte hex)"},
      {K::MalformedSignature, "malformed_signature", "signature is malformed (not 64-byte hex)"},
      {K::SignatureMismatch, "signature_mismatch", "signature does not match canonical payload"},
  };
};

namespace qm_wire_protocol {

struct ManifestVerifyError : qm_base::Error<ManifestVerifyErrorKind> {
  using Error::Error;
};

struct CloudVaultManifest {
  std::string individual_ref;
  std::uint64_t vault_version = 0;
  std::string vault_blob_key;
  std::string vault_blob_hash;
  std::uint64_t vault_blob_size_bytes = 0;
  std::optional<qm_base::Json> client_metadata;
  std::string updated_at;
  std::optional<std::string> device_did;
  std::optional<std::string> device_pubkey_hex;
  std::optional<std::string> manifest_signature;
  std::optional<std::uint64_t> epoch;
  std::optional<std::uint64_t> rotation_counter;
  std::optional<std::string> prev_manifest_hash;

  // "manifest:" and five fields for a legacy manifest (none of epoch,
  // rotation_counter, prev_manifest_hash), else "manifest-v2:" and eight,
  // absent counters as 0 and an absent previous hash as "-".
  std::string canonical_signing_payload() const;
  // NotSigned, MalformedPublicKey (not 32 bytes of hex, not a curve point, or
  // a point of small order), MalformedSignature (not 64 bytes of hex; tested
  // before the key is read as a point) or SignatureMismatch.
  qm_base::Result<void, ManifestVerifyError> verify_signature() const;

  friend bool operator==(const CloudVaultManifest&, const CloudVaultManifest&) = default;
};

struct CloudWrappedVMK {
  std::string wrap_id;
  std::string method;
  std::string wrapped_key_material;
  std::optional<qm_base::Json> kdf_params;
  std::uint64_t rotation_counter = 0;

  friend bool operator==(const CloudWrappedVMK&, const CloudWrappedVMK&) = default;
};

struct WrappedVMKInput {
  std::string method;
  std::string wrapped_key_material;
  std::optional<qm_base::Json> kdf_params;
};

struct PresignUploadRequest {
  std::uint64_t vault_version = 0;
  std::string content_type;
  std::optional<std::string> expected_sha256;
};

struct PresignUploadResponse {
  std::string upload_url;
  std::string blob_key;
  std::string expires_at;
  qm_base::Json required_headers;
};

struct PresignUploadVerifyRequest {
  std::string blob_key;
  std::string vault_blob_hash;
  std::uint64_t vault_version = 0;
  std::vector<WrappedVMKInput> wrapped_vmks;
  std::optional<qm_base::Json> client_metadata;
};

struct ManifestUpsertBody {
  CloudVaultManifest manifest;
  std::vector<WrappedVMKInput> wraps;
};

struct VaultUpsertResponse {
  std::string individual_ref;
  std::uint64_t vault_version = 0;
  std::string vault_blob_key;
};

struct PresignDownloadRequest {
  std::optional<std::uint64_t> vault_version;
};

struct PresignDownloadResponse {
  std::string download_url;
  std::string blob_key;
  std::string expires_at;
  std::uint64_t vault_version = 0;
  std::string vault_blob_hash;
};

}  // namespace qm_wire_protocol

// The service's answers and the records inside them are read as an object or,
// in its place, as an array holding one value per member in table order; an
// array that ends before the last member is too short, null in an optional
// member's place is none.
namespace qm_wire_protocol::detail {
inline constexpr qm_base::ShortArray kWhole = qm_base::ShortArray::kError;
}  // namespace qm_wire_protocol::detail

template <>
struct qm_base::RecordFields<qm_wire_protocol::CloudVaultManifest> {
  using R = qm_wire_protocol::CloudVaultManifest;
  static constexpr std::string_view name = "CloudVaultManifest";
  static inline const auto fields = std::tuple{
      qm_base::required("individual_ref", &R::individual_ref),
      qm_base::required("vault_version", &R::vault_version),
      qm_base::required("vault_blob_key", &R::vault_blob_key),
      qm_base::required("vault_blob_hash", &R::vault_blob_hash),
      qm_base::required("vault_blob_size_bytes", &R::vault_blob_size_bytes),
      qm_base::optional(
          "client_metadata", &R::client_metadata,
          qm_base::OptionalRules{qm_base::WriteAbsent::kNull, qm_wire_protocol::detail::kWhole}),
      qm_base::required("updated_at", &R::updated_at),
      qm_base::optional("device_did", &R::device_did, qm_wire_protocol::detail::kWhole),
      qm_base::optional("device_pubkey_hex", &R::device_pubkey_hex,
                        qm_wire_protocol::detail::kWhole),
      qm_base::optional("manifest_signature", &R::manifest_signature,
                        qm_wire_protocol::detail::kWhole),
      qm_base::optional("epoch", &R::epoch, qm_wire_protocol::detail::kWhole),
      qm_base::optional("rotation_counter", &R::rotation_counter, qm_wire_protocol::detail::kWhole),
      qm_base::optional("prev_manifest_hash", &R::prev_manifest_hash,
                        qm_wire_protocol::detail::kWhole),
  };
};

template <>
struct qm_base::RecordFields<qm_wire_protocol::CloudWrappedVMK> {
  using R = qm_wire_protocol::CloudWrappedVMK;
  static constexpr std::string_view name = "CloudWrappedVMK";
  static inline const auto fields = std::tuple{
      qm_base::required("wrap_id", &R::wrap_id),
      qm_base::required("method", &R::method),
      qm_base::required("wrapped_key_material", &R::wrapped_key_material),
      qm_base::optional("kdf_params", &R::kdf_params, qm_wire_protocol::detail::kWhole),
      qm_base::required("rotation_counter", &R::rotation_counter),
  };
};

template <>
struct qm_base::RecordFields<qm_wire_protocol::WrappedVMKInput> {
  using R = qm_wire_protocol::WrappedVMKInput;
  static constexpr std::string_view name = "WrappedVMKInput";
  static inline const auto fields = std::tuple{
      qm_base::required("method", &R::method),
      qm_base::required("wrapped_key_material", &R::wrapped_key_material),
      qm_base::optional("kdf_params", &R::kdf_params, qm_base::WriteAbsent::kNull),
  };
};

template <>
struct qm_base::RecordFields<qm_wire_protocol::PresignUploadRequest> {
  using R = qm_wire_protocol::PresignUploadRequest;
  static constexpr std::string_view name = "PresignUploadRequest";
  static inline const auto fields = std::tuple{
      qm_base::required("vault_version", &R::vault_version),
      qm_base::required("content_type", &R::content_type),
      qm_base::optional("expected_sha256", &R::expected_sha256, qm_base::WriteAbsent::kNull),
  };
};

template <>
struct qm_base::RecordFields<qm_wire_protocol::PresignUploadResponse> {
  using R = qm_wire_protocol::PresignUploadResponse;
  static constexpr std::string_view name = "PresignUploadResponse";
  static inline const auto fields = std::tuple{
      qm_base::required("upload_url", &R::upload_url),
      qm_base::required("blob_key", &R::blob_key),
      qm_base::required("expires_at", &R::expires_at),
      qm_base::required("required_headers", &R::required_headers),
  };
};

template <>
struct qm_base::RecordFields<qm_wire_protocol::PresignUploadVerifyRequest> {
  using R = qm_wire_protocol::PresignUploadVerifyRequest;
  static constexpr std::string_view name = "PresignUploadVerifyRequest";
  static inline const auto fields = std::tuple{
      qm_base::required("blob_key", &R::blob_key),
      qm_base::required("vault_blob_hash", &R::vault_blob_hash),
      qm_base::required("vault_version", &R::vault_version),
      qm_base::required("wrapped_vmks", &R::wrapped_vmks),
      qm_base::optional("client_metadata", &R::client_metadata, qm_base::WriteAbsent::kNull),
  };
};

template <>
struct qm_base::RecordFields<qm_wire_protocol::ManifestUpsertBody> {
  using R = qm_wire_protocol::ManifestUpsertBody;
  static constexpr std::string_view name = "ManifestUpsertBody";
  static inline const auto fields = std::tuple{
      qm_base::required("manifest", &R::manifest),
      qm_base::required("wraps", &R::wraps),
  };
};

template <>
struct qm_base::RecordFields<qm_wire_protocol::VaultUpsertResponse> {
  using R = qm_wire_protocol::VaultUpsertResponse;
  static constexpr std::string_view name = "VaultUpsertResponse";
  static inline const auto fields = std::tuple{
      qm_base::required("individual_ref", &R::individual_ref),
      qm_base::required("vault_version", &R::vault_version),
      qm_base::required("vault_blob_key", &R::vault_blob_key),
  };
};

template <>
struct qm_base::RecordFields<qm_wire_protocol::PresignDownloadRequest> {
  using R = qm_wire_protocol::PresignDownloadRequest;
  static constexpr std::string_view name = "PresignDownloadRequest";
  static inline const auto fields = std::tuple{
      qm_base::optional("vault_version", &R::vault_version, qm_base::WriteAbsent::kNull),
  };
};

template <>
struct qm_base::RecordFields<qm_wire_protocol::PresignDownloadResponse> {
  using R = qm_wire_protocol::PresignDownloadResponse;
  static constexpr std::string_view name = "PresignDownloadResponse";
  static inline const auto fields = std::tuple{
      qm_base::required("download_url", &R::download_url),
      qm_base::required("blob_key", &R::blob_key),
      qm_base::required("expires_at", &R::expires_at),
      qm_base::required("vault_version", &R::vault_version),
      qm_base::required("vault_blob_hash", &R::vault_blob_hash),
  };
};
