// Held-record envelopes: claim codes, the key chain, import packages, archive
// parts, bundle parts and their limits.
#include "qm_deident/parked_records.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <functional>

#include "primora_crypto/aes_gcm.h"
#include "primora_crypto/gzip_inflate.h"
#include "primora_crypto/parked_records_entropy.h"
#include "qm_base/digest.h"
#include "qm_base/encoding.h"
#include "qm_base/env.h"
#include "qm_base/record.h"
#include "qm_base/testing.h"
#include "qm_base/unicode.h"

namespace qm_deident::primora_crypto {
namespace {

using Bytes = std::vector<std::uint8_t>;
using K = ParkedErrorKind;
using qm_base::as_bytes;

constexpr Kdf kCheap{8, 1, 1};
constexpr std::string_view kCode = "ABCD-1234-wxyz";
constexpr std::string_view kPackageV1 =
    R"({"format":"zp-primora-import-package-v1","bundle":{"b":1,"a":"x\u0001é"}})";
constexpr std::string_view kArchivePart =
    R"({"format":"zp-primora-archive-part-v1","bytes_b64":"","sha256":"","byte_length":0,)"
    R"("run_id":"r","doc_id":"d"})";

Bytes entropy(std::uint8_t seed = 1) {
  Bytes e(104);
  for (std::size_t i = 0; i < e.size(); ++i) e[i] = static_cast<std::uint8_t>(seed + i);
  return e;
}

Bytes share_of(const Bytes& e) { return Bytes(e.begin() + 32, e.begin() + 64); }

std::string text_of(std::span<const std::uint8_t> bytes) {
  return std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

// gzip of `size` bytes from `fill` (streamed, so large outputs stay cheap).
Bytes gzip_stream(std::size_t size, const std::function<void(std::size_t, Bytes&)>& fill) {
  z_stream s{};
  EXPECT_EQ(deflateInit2(&s, 9, Z_DEFLATED, 16 + MAX_WBITS, 9, Z_DEFAULT_STRATEGY), Z_OK);
  Bytes out;
  Bytes chunk;
  Bytes buffer(1 << 16);
  std::size_t done = 0;
  for (;;) {
    const std::size_t n = std::min<std::size_t>(1 << 20, size - done);
    chunk.assign(n, 0);
    fill(done, chunk);
    done += n;
    s.next_in = chunk.data();
    s.avail_in = static_cast<uInt>(n);
    const int flush = done == size ? Z_FINISH : Z_NO_FLUSH;
    int rc;
    do {
      s.next_out = buffer.data();
      s.avail_out = static_cast<uInt>(buffer.size());
      rc = deflate(&s, flush);
      out.insert(out.end(), buffer.data(), buffer.data() + (buffer.size() - s.avail_out));
    } while (s.avail_out == 0);
    if (rc == Z_STREAM_END) break;
  }
  deflateEnd(&s);
  return out;
}

Bytes gzip(std::string_view text) {
  return gzip_stream(text.size(), [&](std::size_t at, Bytes& chunk) {
    std::memcpy(chunk.data(), text.data() + at, chunk.size());
  });
}

std::string pack(std::span<const std::uint8_t> payload, const Bytes& e = entropy(),
                 const Kdf& kdf = kCheap) {
  auto packed = detail::pack_parked_with_entropy(payload, kCode, e, kdf);
  EXPECT_TRUE(packed.has_value());
  return packed ? packed->envelope : std::string();
}

ParkedKek kek_for(const std::string& envelope, const Bytes& share) {
  return derive_parked_kek(envelope, kCode, share).value();
}

TEST(ParkedWorkedExamples, FingerprintAndReleaseProof) {
  EXPECT_EQ(pairing_fingerprint("abc", "def"), "0def 6826 e591 afbb");
  const auto [digest, proof] = release_proof(as_bytes("abc"));
  EXPECT_EQ(digest, "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(proof, "dfe7a23fefeea519e9bbfdd1a6be94c4b2e4529dd6b7cbea83f9959c2621b13c");
}

TEST(ParkedClaimCode, Normalises) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"abcd-1234 ef!", "ABCD1234EF"},
      {"stra\xc3\x9f"
       "e",
       "STRASSE"},          // sharp s
      {"\xc4\xb1z", "IZ"},  // dotless i
      {"caf\xc3\xa9 \xd9\xa3"
       "7",
       "CAF7"},  // accented letter and Arabic-Indic digit dropped
      {"--- !!", ""},
  };
  for (const auto& [in, want] : cases) {
    EXPECT_EQ(text_of(normalise_claim_code(in).span()), want) << in;
  }
}

// NIST GCM specification, test cases 13 and 14 (AES-256, 96-bit IV).
TEST(ParkedCipher, AesGcmPublishedVectors) {
  const Bytes key(32, 0);
  const Bytes iv(12, 0);
  EXPECT_EQ(qm_base::hex_encode(detail::aes256gcm_seal({}, key, iv).value()),
            "530f8afbc74536b9a963b4f1c4cb738b");
  const Bytes sealed = detail::aes256gcm_seal(Bytes(16, 0), key, iv).value();
  EXPECT_EQ(qm_base::hex_encode(sealed),
            "cea7403d4d606b6e074ec5d3baf39d18d0d1c8a799996bf0265b98b5d48ab919");
  ASSERT_TRUE(detail::aes256gcm_open(sealed, key, iv).has_value());
  Bytes altered = sealed;
  altered[3] ^= 1;
  EXPECT_FALSE(detail::aes256gcm_open(altered, key, iv).has_value());
  EXPECT_FALSE(detail::aes256gcm_open(Bytes(15, 0), key, iv).has_value());
}

TEST(ParkedPackage, RoundTripsPlainAndGzippedPayloads) {
  const Bytes e = entropy();
  for (const Bytes& payload :
       {Bytes(as_bytes(kPackageV1).begin(), as_bytes(kPackageV1).end()), gzip(kPackageV1)}) {
    ASSERT_OK_AND_ASSIGN(const ParkedPack packed,
                         detail::pack_parked_with_entropy(payload, kCode, e, kCheap));
    EXPECT_EQ(Bytes(packed.share.span().begin(), packed.share.span().end()), share_of(e));
    // The claim code is used in its normalised form only.
    ASSERT_OK_AND_ASSIGN(const ParkedImport opened,
                         open_parked(packed.envelope, "abcd 1234 WXYZ", share_of(e)));
    EXPECT_EQ(opened.bundle, "{\"a\":\"x\\u0001é\",\"b\":1}");
    EXPECT_FALSE(opened.date_map || opened.documents || opened.archive || opened.bundle_parts);
    EXPECT_EQ(opened.release_digest, release_proof(payload).first);
    EXPECT_EQ(release_proof(as_bytes(opened.release_digest)).first, packed.release_proof);
  }
}

TEST(ParkedPackage, EnvelopeIsWrittenInItsFixedShape) {
  const Bytes e = entropy();
  const std::string envelope = pack(as_bytes(kPackageV1), e);
  ASSERT_OK_AND_ASSIGN(const Envelope read, qm_base::read_json_text<Envelope>(envelope));
  EXPECT_EQ(qm_base::to_json_text(read), envelope);
  ASSERT_EQ(read.wraps.size(), 1u);
  const Wrap& wrap = read.wraps[0];
  EXPECT_EQ(wrap.kind, "claim-code-share");
  EXPECT_EQ(read.iv, qm_base::base64_encode(Bytes(e.begin() + 64, e.begin() + 76),
                                            qm_base::Base64Alphabet::kUrl,
                                            qm_base::Base64Padding::kUnpadded));
  EXPECT_EQ(read.iv.size(), 16u);
  EXPECT_EQ(wrap.iv.size(), 16u);
  EXPECT_EQ(wrap.wrapped.size(), 64u);
  EXPECT_EQ(wrap.salt->size(), 22u);
  EXPECT_EQ(wrap.kdf, kCheap);
  EXPECT_EQ(envelope.find(R"("kdf":{"m":8,"t":1,"p":1}}]})"), envelope.size() - 28);
  EXPECT_EQ(pack(as_bytes(kPackageV1), e), envelope) << "same entropy, same envelope";
}

TEST(ParkedPackage, EntryPointsDrawFreshKeyMaterial) {
  ASSERT_OK_AND_ASSIGN(const ParkedPack a, pack_parked(as_bytes(kPackageV1), kCode, kCheap));
  ASSERT_OK_AND_ASSIGN(const ParkedPack b, pack_parked(as_bytes(kPackageV1), kCode, kCheap));
  EXPECT_NE(a.envelope, b.envelope);
  EXPECT_FALSE(qm_base::ct_equal(a.share, b.share));
  EXPECT_EQ(a.release_proof, b.release_proof);
  ASSERT_OK(open_parked(a.envelope, kCode, a.share.span()));

  qm_base::TestEnv env;
  env.fail_at_call(1);
  EXPECT_ERROR(pack_parked(as_bytes(kPackageV1), kCode, kCheap, env), K::NeedsMoreEntropy,
               "parked record packing needs more entropy");
  ASSERT_OK_AND_ASSIGN(const std::string part, pack_parked_part(kArchivePart, kCode, kCheap));
  ASSERT_OK_AND_ASSIGN(const std::string bundle_part,
                       pack_parked_bundle_part(as_bytes("xyz"), 2, kCode, kCheap));
  EXPECT_NE(part, bundle_part);
}

TEST(ParkedEnvelope, MalformedEnvelopesAreCodeZero) {
  const Bytes e = entropy();
  const std::string good = pack(as_bytes(kPackageV1), e);
  const Envelope base = qm_base::read_json_text<Envelope>(good).value();
  std::vector<std::string> bad;
  {
    Envelope v = base;
    v.v = 2;
    bad.push_back(qm_base::to_json_text(v));
  }
  {
    Envelope v = base;
    v.wraps.push_back(v.wraps[0]);
    bad.push_back(qm_base::to_json_text(v));
  }
  {
    Envelope v = base;
    v.wraps.clear();
    bad.push_back(qm_base::to_json_text(v));
  }
  {
    Envelope v = base;
    v.wraps[0].kind = "claim-code";
    bad.push_back(qm_base::to_json_text(v));
  }
  {
    Envelope v = base;
    v.wraps[0].salt = qm_base::base64_encode(Bytes(15, 1), qm_base::Base64Alphabet::kUrl,
                                             qm_base::Base64Padding::kUnpadded);
    bad.push_back(qm_base::to_json_text(v));
  }
  {
    Envelope v = base;
    v.wraps[0].kdf.reset();
    bad.push_back(qm_base::to_json_text(v));
  }
  {
    Envelope v = base;
    v.iv += "==";
    bad.push_back(qm_base::to_json_text(v));
  }
  {
    Envelope v = base;
    v.wraps[0].iv = qm_base::base64_encode(Bytes(11, 1), qm_base::Base64Alphabet::kUrl,
                                           qm_base::Base64Padding::kUnpadded);
    bad.push_back(qm_base::to_json_text(v));
  }
  bad.push_back("{");
  bad.push_back(good + "x");
  for (const std::string& text : bad) {
    EXPECT_ERROR(open_parked(text, kCode, share_of(e)), K::EnvelopeMalformed,
                 "parked record envelope is malformed")
        << text;
  }
}

TEST(ParkedEnvelope, OversizedTextIsRefusedBeforeParsing) {
  // Not JSON at all: a parse would report a syntax error, the size check
  // comes first and costs nothing.
  const std::string huge(kMaxEnvelopeTextBytes + 1, ' ');
  EXPECT_ERROR(open_parked(huge, kCode, Bytes(32)), K::EnvelopeMalformed,
               "parked record envelope is malformed");
  EXPECT_EQ(open_parked(huge, kCode, Bytes(32)).error().detail, "too long");
}

TEST(ParkedEnvelope, KdfLimits) {
  const Bytes e = entropy();
  const std::string good = pack(as_bytes(kPackageV1), e);
  const auto with_kdf = [&](Kdf kdf) {
    Envelope v = qm_base::read_json_text<Envelope>(good).value();
    v.wraps[0].kdf = kdf;
    return qm_base::to_json_text(v);
  };
  const std::pair<Kdf, K> refused[] = {
      {{262145, 1, 1}, K::KeyParametersTooLarge}, {{64, 11, 1}, K::KeyParametersTooLarge},
      {{64, 1, 5}, K::KeyParametersTooLarge},     {{64, 1, 0}, K::EnvelopeMalformed},
      {{64, 0, 1}, K::EnvelopeMalformed},         {{7, 1, 1}, K::EnvelopeMalformed},
      {{31, 1, 4}, K::EnvelopeMalformed},
  };
  for (const auto& [kdf, kind] : refused) {
    EXPECT_ERROR_KIND(derive_parked_kek(with_kdf(kdf), kCode, share_of(e)), kind)
        << kdf.m << " " << kdf.t << " " << kdf.p;
  }
  EXPECT_ERROR_KIND(detail::pack_parked_with_entropy(as_bytes("x"), kCode, e, Kdf{64, 11, 1}),
                    K::KeyParametersTooLarge);
  // The ceilings themselves are accepted.
  EXPECT_OK(derive_parked_kek(with_kdf({32, 10, 4}), kCode, share_of(e)));
  EXPECT_OK(derive_parked_kek(with_kdf({262144, 1, 4}), kCode, share_of(e)));
}

TEST(ParkedEnvelope, ShareAndClaimCodeFailures) {
  const Bytes e = entropy();
  const std::string envelope = pack(as_bytes(kPackageV1), e);
  const std::string part_envelope =
      detail::pack_parked_part_with_entropy(kArchivePart, kCode, e, kCheap).value();
  for (std::size_t length : {31u, 33u}) {
    EXPECT_ERROR(open_parked(envelope, kCode, Bytes(length, 1)), K::ShareLength,
                 "parked record share must be 32 bytes");
    EXPECT_ERROR_KIND(open_parked_part(part_envelope, kCode, Bytes(length, 1)), K::ShareLength);
  }
  Bytes wrong_share = share_of(e);
  wrong_share[0] ^= 1;
  const ParkedKek right = kek_for(part_envelope, share_of(e));
  const ParkedKek by_share = kek_for(part_envelope, wrong_share);
  const ParkedKek by_code = derive_parked_kek(part_envelope, "ABCD1234WXYA", share_of(e)).value();
  EXPECT_ERROR(open_parked(envelope, kCode, wrong_share), K::WrongClaimCodeOrShare,
               "parked record did not open: the claim code or share is wrong");
  EXPECT_ERROR_KIND(open_parked(envelope, "ABCD1234WXYA", share_of(e)), K::WrongClaimCodeOrShare);
  EXPECT_ERROR_KIND(open_parked_part(part_envelope, kCode, wrong_share), K::WrongClaimCodeOrShare);
  EXPECT_ERROR_KIND(open_parked_part(part_envelope, "ABCD1234WXYA", share_of(e)),
                    K::WrongClaimCodeOrShare);
  for (const ParkedKek* kek : {&by_share, &by_code}) {
    EXPECT_ERROR(open_parked_part_with_kek(part_envelope, *kek), K::PartKeyMismatch,
                 "archive part did not open with the claim's key: it was sealed under a "
                 "different salt or share");
  }
  ASSERT_OK_AND_ASSIGN(const std::string text, open_parked_part_with_kek(part_envelope, right));
  EXPECT_EQ(text, kArchivePart);
}

// Once the key has unwrapped, a payload that fails authentication is a
// malformed envelope for the part openers but a wrong code or share for a
// whole record.
TEST(ParkedEnvelope, AlteredPayloadAfterTheKeyUnwraps) {
  const Bytes e = entropy();
  const auto altered = [](std::string envelope) {
    Envelope v = qm_base::read_json_text<Envelope>(envelope).value();
    v.ciphertext[0] = v.ciphertext[0] == 'A' ? 'B' : 'A';
    return qm_base::to_json_text(v);
  };
  const std::string part =
      altered(detail::pack_parked_part_with_entropy(kArchivePart, kCode, e, kCheap).value());
  const std::string bundle_part = altered(
      detail::pack_parked_bundle_part_with_entropy(as_bytes("abc"), 0, kCode, e, kCheap).value());
  const ParkedKek kek = kek_for(part, share_of(e));
  EXPECT_ERROR_KIND(open_parked_part_with_kek(part, kek), K::EnvelopeMalformed);
  EXPECT_ERROR_KIND(open_parked_part(part, kCode, share_of(e)), K::EnvelopeMalformed);
  EXPECT_ERROR_KIND(open_parked_bundle_part_with_kek(bundle_part, kek), K::EnvelopeMalformed);
  EXPECT_ERROR_KIND(open_parked(altered(pack(as_bytes(kPackageV1), e)), kCode, share_of(e)),
                    K::WrongClaimCodeOrShare);
}

TEST(ParkedEnvelope, EverySingleByteChangeIsRefused) {
  const Bytes e = entropy();
  const std::string envelope = pack(as_bytes(kPackageV1), e);
  ASSERT_OK(open_parked(envelope, kCode, share_of(e)));
  for (std::size_t i = 0; i < envelope.size(); ++i) {
    std::string changed = envelope;
    changed[i] = static_cast<char>(changed[i] ^ 0x01);
    EXPECT_IS_ERROR(open_parked(changed, kCode, share_of(e))) << i << ": " << changed;
  }
}

TEST(ParkedGzip, UnreadableStreamsAreCodeTen) {
  const Bytes stream = gzip(kPackageV1);
  Bytes trailing = stream;
  trailing.push_back(0);
  Bytes two_members = stream;
  two_members.insert(two_members.end(), stream.begin(), stream.end());
  Bytes bad_crc = stream;
  bad_crc[bad_crc.size() - 8] ^= 1;
  Bytes bad_length = stream;
  bad_length[bad_length.size() - 4] ^= 1;
  const Bytes cases[] = {
      {0x1F, 0x8B}, Bytes(stream.begin(), stream.begin() + 19), trailing, two_members, bad_crc,
      bad_length,
  };
  const Bytes e = entropy();
  for (const Bytes& payload : cases) {
    EXPECT_ERROR(open_parked(pack(payload, e), kCode, share_of(e)), K::CompressionUnreadable,
                 "parked package compression unreadable")
        << payload.size();
  }
}

// A 20-byte stream whose trailer claims 4 GiB once made a 256 MiB reservation.
TEST(ParkedGzip, FirstReservationIsCappedByTheCompressedLength) {
  EXPECT_EQ(detail::inflate_reserve(20, 0xFFFFFFFFu, kMaxParkedPackageBytes), 20u * 1032u);
  EXPECT_EQ(detail::inflate_reserve(20, 100, kMaxParkedPackageBytes), 100u);
  EXPECT_EQ(detail::inflate_reserve(1u << 20, 0xFFFFFFFFu, kMaxParkedPackageBytes),
            kMaxParkedPackageBytes);
  Bytes lying = gzip("{}");
  lying[lying.size() - 4] = lying[lying.size() - 3] = lying[lying.size() - 2] =
      lying[lying.size() - 1] = 0xFF;
  EXPECT_EQ(detail::inflate_gzip(lying, kMaxParkedPackageBytes).error(),
            detail::InflateFailure::Unreadable);
}

TEST(ParkedGzip, SizeLimitIsExactly256MiB) {
  const auto zeros = [](std::size_t, Bytes&) {};
  const Bytes at_limit = gzip_stream(kMaxParkedPackageBytes, zeros);
  ASSERT_OK_AND_ASSIGN(const qm_base::SecretBytes inflated,
                       detail::inflate_gzip(at_limit, kMaxParkedPackageBytes));
  EXPECT_EQ(inflated.size(), kMaxParkedPackageBytes);
  const Bytes over = gzip_stream(kMaxParkedPackageBytes + 1, zeros);
  const Bytes e = entropy();
  EXPECT_ERROR(open_parked(pack(over, e), kCode, share_of(e)), K::OverSizeLimit,
               "parked package over the size limit");
}

// A plain payload over the limit is refused like an inflated one, before it
// is parsed.
TEST(ParkedGzip, PlainPayloadOverTheLimitIsRefused) {
  qm_base::SecretBytes plain(kMaxParkedPackageBytes + 1);
  plain.data()[0] = '{';
  EXPECT_ERROR_KIND(detail::read_import_package(std::move(plain), ""), K::OverSizeLimit);
}

qm_base::Result<ParkedImport, ParkedError> read_package(std::string_view text) {
  return detail::read_import_package(qm_base::SecretBytes(as_bytes(text)), "d");
}

std::string parts_json(std::string_view parts, std::string_view total = "3") {
  return R"({"format":"zp-primora-import-package-v4","bundle_parts":{"encoding":"gzip","sha256":")" +
         std::string(64, 'a') + R"(","byte_length":)" + std::string(total) + R"(,"parts":[)" +
         std::string(parts) + "]}}";
}

std::string part_entry(int index, std::string_view length, char hex = 'b') {
  return R"({"index":)" + std::to_string(index) + R"(,"sha256":")" + std::string(64, hex) +
         R"(","byte_length":)" + std::string(length) + "}";
}

TEST(ParkedImportPackage, VersionTable) {
  ASSERT_OK_AND_ASSIGN(
      const ParkedImport v1,
      read_package(
          R"({"format":"zp-primora-import-package-v1","bundle":{},"documents":5,"archive":1,"date_map":{"k":[1,2]}})"));
  EXPECT_EQ(v1.bundle, "{}");
  EXPECT_FALSE(v1.documents.has_value());
  EXPECT_FALSE(v1.archive.has_value());
  EXPECT_EQ(v1.date_map, R"({"k":[1,2]})");
  EXPECT_EQ(v1.release_digest, "d");

  ASSERT_OK_AND_ASSIGN(
      const ParkedImport v3,
      read_package(
          R"({"format":"zp-primora-import-package-v3","bundle":{"x":1.5},"documents":[ "a" ],"archive":{"z":null,"y":true}})"));
  EXPECT_EQ(v3.bundle, R"({"x":1.5})");
  EXPECT_EQ(v3.documents, R"(["a"])");
  EXPECT_EQ(v3.archive, R"({"y":true,"z":null})");

  ASSERT_OK_AND_ASSIGN(
      const ParkedImport v2null,
      read_package(R"({"format":"zp-primora-import-package-v2","bundle":{},"documents":null})"));
  EXPECT_FALSE(v2null.documents.has_value());

  ASSERT_OK_AND_ASSIGN(const ParkedImport v4,
                       read_package(parts_json(part_entry(0, "1") + "," + part_entry(1, "2"))));
  EXPECT_EQ(v4.bundle, "");
  ASSERT_TRUE(v4.bundle_parts.has_value());
  EXPECT_EQ(v4.bundle_parts->byte_length, 3u);
  ASSERT_EQ(v4.bundle_parts->parts.size(), 2u);
  EXPECT_EQ(v4.bundle_parts->parts[1], (BundlePartRef{std::string(64, 'b'), 2, 1}));

  std::string v4_null_bundle = parts_json(part_entry(0, "3"));
  v4_null_bundle.insert(1, R"("bundle":null,)");
  EXPECT_OK(read_package(v4_null_bundle));

  const std::string refused[] = {
      R"({"format":"zp-primora-import-package-v5","bundle":{}})",
      R"({"format":"ZP-PRIMORA-IMPORT-PACKAGE-V1","bundle":{}})",
      R"({"bundle":{}})",
      R"({"format":"zp-primora-import-package-v1"})",
      R"({"format":"zp-primora-import-package-v1","bundle":[]})",
      R"({"format":"zp-primora-import-package-v1","bundle":{},"date_map":[]})",
      R"({"format":"zp-primora-import-package-v2","bundle":{},"documents":5})",
      R"({"format":"zp-primora-import-package-v3","bundle":{},"archive":"a"})",
      R"(["zp-primora-import-package-v1"])",
      R"({"format":"zp-primora-import-package-v4","bundle":{},"bundle_parts":null})",
      "{\"format\":\"zp-primora-import-package-v1\",\"bundle\":{}} x",
      "\xff",
  };
  for (const std::string& text : refused) {
    EXPECT_ERROR(read_package(text), K::NotImportPackage,
                 "parked record is not a Primora import package")
        << text;
  }
  std::string v4_bundle = parts_json(part_entry(0, "3"));
  v4_bundle.insert(1, R"("bundle":{},)");
  EXPECT_ERROR_KIND(read_package(v4_bundle), K::NotImportPackage);
}

TEST(ParkedImportPackage, BundlePartIndexRules) {
  std::string nine;
  for (int i = 0; i < 9; ++i) nine += (i ? "," : "") + part_entry(i, "1");
  std::string eight;
  for (int i = 0; i < 8; ++i) eight += (i ? "," : "") + part_entry(i, "1");
  EXPECT_OK(read_package(parts_json(eight, "8")));
  EXPECT_OK(read_package(parts_json(part_entry(0, "14680064"), "14680064")));
  const std::string refused[] = {
      parts_json(""),
      parts_json(nine, "9"),
      parts_json(part_entry(1, "3")),
      parts_json(part_entry(0, "0"), "0"),
      parts_json(part_entry(0, "14680065"), "14680065"),
      parts_json(part_entry(0, "3", 'B')),
      parts_json(part_entry(0, "2")),
      parts_json(part_entry(0, "3.0")),
      parts_json(part_entry(0, "-3")),
      parts_json("1"),
  };
  for (const std::string& text : refused) {
    EXPECT_ERROR_KIND(read_package(text), K::NotImportPackage) << text;
  }
  std::string wrong_encoding = parts_json(part_entry(0, "3"));
  wrong_encoding.replace(wrong_encoding.find("gzip"), 4, "zstd");
  EXPECT_ERROR_KIND(read_package(wrong_encoding), K::NotImportPackage);
  std::string upper_top = parts_json(part_entry(0, "3"));
  upper_top.replace(upper_top.find("aaaa"), 1, "A");
  EXPECT_ERROR_KIND(read_package(upper_top), K::NotImportPackage);
}

TEST(ParkedArchivePart, PacksAndOpensOnlyArchiveParts) {
  const Bytes e = entropy();
  ASSERT_OK_AND_ASSIGN(const std::string envelope,
                       detail::pack_parked_part_with_entropy(kArchivePart, kCode, e, kCheap));
  ASSERT_OK_AND_ASSIGN(const std::string text, open_parked_part(envelope, kCode, share_of(e)));
  EXPECT_EQ(text, kArchivePart);

  const std::string not_parts[] = {
      R"({"format":"zp-primora-archive-part-v1","bytes_b64":"","sha256":"","byte_length":0,"run_id":"r"})",
      R"({"format":"zp-primora-archive-part-v1","bytes_b64":"","sha256":"","byte_length":0,"run_id":null,"doc_id":1})",
      R"({"format":"zp-primora-archive-part-v2","bytes_b64":"","sha256":"","byte_length":0,"run_id":1,"doc_id":1})",
      "not json",
  };
  for (const std::string& part : not_parts) {
    EXPECT_ERROR(detail::pack_parked_part_with_entropy(part, kCode, e, kCheap), K::NotArchivePart,
                 "parked record is not a Primora archive part");
    // Sealed as a plain payload, it is refused on opening too.
    EXPECT_ERROR_KIND(open_parked_part(pack(as_bytes(part), e), kCode, share_of(e)),
                      K::NotArchivePart);
  }
  EXPECT_ERROR_KIND(open_parked_part(pack(Bytes{0xFF, 0xFE}, e), kCode, share_of(e)),
                    K::NotArchivePart);
}

TEST(ParkedPartEntropy, ShortOrStaleEntropyIsRefused) {
  Bytes zero_key = entropy();
  std::fill(zero_key.begin(), zero_key.begin() + 32, 0);
  Bytes zero_nonce = entropy();
  std::fill(zero_nonce.begin() + 64, zero_nonce.begin() + 76, 0);
  Bytes zero_wrap_nonce = entropy();
  std::fill(zero_wrap_nonce.begin() + 76, zero_wrap_nonce.begin() + 88, 0);
  Bytes equal_nonces = entropy();
  std::copy(equal_nonces.begin() + 64, equal_nonces.begin() + 76, equal_nonces.begin() + 76);
  for (const Bytes& stale : {zero_key, zero_nonce, zero_wrap_nonce, equal_nonces}) {
    EXPECT_ERROR(
        detail::pack_parked_bundle_part_with_entropy(as_bytes("abc"), 0, kCode, stale, kCheap),
        K::StaleKeyOrNonces, "archive part packing needs a fresh bundle key and fresh IVs");
    EXPECT_ERROR_KIND(detail::pack_parked_part_with_entropy(kArchivePart, kCode, stale, kCheap),
                      K::StaleKeyOrNonces);
  }
  const Bytes short_entropy(103, 7);
  EXPECT_ERROR_KIND(detail::pack_parked_bundle_part_with_entropy(as_bytes("abc"), 0, kCode,
                                                                 short_entropy, kCheap),
                    K::NeedsMoreEntropy);
  EXPECT_ERROR_KIND(
      detail::pack_parked_part_with_entropy(kArchivePart, kCode, short_entropy, kCheap),
      K::NeedsMoreEntropy);
  EXPECT_ERROR_KIND(detail::pack_parked_with_entropy(as_bytes("x"), kCode, short_entropy, kCheap),
                    K::NeedsMoreEntropy);
}

TEST(ParkedBundlePart, RoundTripAndLimits) {
  const Bytes e = entropy();
  Bytes bytes(2000);
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 7);
  ASSERT_OK_AND_ASSIGN(const std::string envelope,
                       detail::pack_parked_bundle_part_with_entropy(bytes, 7, kCode, e, kCheap));
  const ParkedKek kek = kek_for(envelope, share_of(e));
  ASSERT_OK_AND_ASSIGN(const OpenedBundlePart part,
                       open_parked_bundle_part_with_kek(envelope, kek));
  EXPECT_EQ(part.index, 7u);
  EXPECT_EQ(part.sha256, qm_base::sha256_hex(bytes));
  EXPECT_EQ(Bytes(part.bytes.span().begin(), part.bytes.span().end()), bytes);

  // A bundle part is not an archive part.
  ASSERT_OK_AND_ASSIGN(const std::string small, detail::pack_parked_bundle_part_with_entropy(
                                                    as_bytes("abc"), 3, kCode, e, kCheap));
  EXPECT_ERROR_KIND(open_parked_part(small, kCode, share_of(e)), K::NotArchivePart);

  EXPECT_ERROR(detail::pack_parked_bundle_part_with_entropy(as_bytes("abc"), 8, kCode, e, kCheap),
               K::NotBundlePart, "parked record is not a Primora bundle part");
  EXPECT_ERROR_KIND(detail::pack_parked_bundle_part_with_entropy({}, 0, kCode, e, kCheap),
                    K::NotBundlePart);
  EXPECT_ERROR_KIND(detail::pack_parked_bundle_part_with_entropy(Bytes(kMaxBundlePartBytes + 1), 0,
                                                                 kCode, e, kCheap),
                    K::NotBundlePart);
}

TEST(ParkedBundlePart, PlaintextShapeAndBadPartsAreRefused) {
  const Bytes e = entropy();
  const std::string abc_sha = qm_base::sha256_hex(std::string_view("abc"));
  const std::string good = R"({"format":"zp-primora-bundle-part-v1","index":3,"sha256":")" +
                           abc_sha + R"(","byte_length":3,"bytes_b64":"YWJj"})";
  // Sealed by hand as a plain payload, the well-formed text opens as a part.
  {
    const std::string envelope = pack(as_bytes(good), e);
    ASSERT_OK_AND_ASSIGN(
        const OpenedBundlePart part,
        open_parked_bundle_part_with_kek(envelope, kek_for(envelope, share_of(e))));
    EXPECT_EQ(part.index, 3u);
  }
  const auto with = [&](std::string_view from, std::string_view to) {
    std::string text = good;
    text.replace(text.find(from), from.size(), to);
    return text;
  };
  const std::string refused[] = {
      with(abc_sha, std::string(64, '0')),
      with(R"("byte_length":3)", R"("byte_length":2)"),
      with(R"("index":3)", R"("index":8)"),
      with("YWJj", "YWJk"),
      with("YWJj", "YWJjZA=="),
      with("YWJj", "YWJj\\n"),
      with("zp-primora-bundle-part-v1", "zp-primora-bundle-part-v2"),
      with(R"("byte_length":3)", R"("byte_length":0)"),
      with(abc_sha, qm_base::ascii_upper(abc_sha)),
      "[]",
      "\xff",
  };
  for (const std::string& text : refused) {
    const std::string envelope = pack(as_bytes(text), e);
    EXPECT_ERROR_KIND(open_parked_bundle_part_with_kek(envelope, kek_for(envelope, share_of(e))),
                      K::NotBundlePart)
        << text;
  }
}

}  // namespace
}  // namespace qm_deident::primora_crypto
