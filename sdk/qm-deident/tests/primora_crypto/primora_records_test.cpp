// Reading and writing the Primora records: presence rules, integer widths,
// the positional form, repeated keys and the probes.
#include "qm_deident/primora_records.h"

#include <gtest/gtest.h>

#include "qm_base/encoding.h"
#include "qm_base/record.h"
#include "qm_base/testing.h"

namespace qm_deident::primora_crypto {
namespace {

using qm_base::JsonErrorKind;
using qm_base::read_json_text;

constexpr std::string_view kSealed = R"({"epk_b64":"e","nonce_b64":"n","ciphertext_b64":"c"})";

std::string packet_with(std::string_view members) {
  return std::string(R"({"v":1,"run_id":"r","source_id":"s","sha256":"h","byte_length":3,)") +
         std::string(members) + R"("sealed":)" + std::string(kSealed) + "}";
}

TEST(SealedPacketRecord, NeedsAllThreeFieldsAndSkipsUnknownKeys) {
  EXPECT_ERROR(read_json_text<SealedPacket>(R"({"epk_b64":"a","nonce_b64":"b"})"),
               JsonErrorKind::MissingField, "missing field `ciphertext_b64`");
  ASSERT_OK_AND_ASSIGN(
      const SealedPacket packet,
      read_json_text<SealedPacket>(
          R"({"epk_b64":"a","x":[1,{"y":2}],"nonce_b64":"b","ciphertext_b64":"c"})"));
  EXPECT_EQ(packet, (SealedPacket{"a", "b", "c"}));
  EXPECT_ERROR_KIND(read_json_text<SealedPacket>(std::string(kSealed) + " x"),
                    JsonErrorKind::Syntax);
  EXPECT_OK(read_json_text<SealedPacket>(std::string(kSealed) + " \n"));
}

TEST(ArchivePacketRecord, OptionalAndEmptyIfMissingFields) {
  ASSERT_OK_AND_ASSIGN(const ArchivePacket bare, read_json_text<ArchivePacket>(packet_with("")));
  EXPECT_TRUE(bare.resource_types.empty());
  EXPECT_FALSE(bare.pulled_at.has_value());
  EXPECT_FALSE(bare.fhir_version.has_value());
  EXPECT_EQ(bare.sealed, (SealedPacket{"e", "n", "c"}));

  ASSERT_OK_AND_ASSIGN(
      const ArchivePacket full,
      read_json_text<ArchivePacket>(packet_with(
          R"("resource_types":[{"type":"Patient","count":2}],"pulled_at":"t","fhir_version":null,)")));
  ASSERT_EQ(full.resource_types.size(), 1u);
  EXPECT_EQ(full.resource_types[0], (ArchiveResourceType{"Patient", 2}));
  EXPECT_EQ(full.pulled_at, "t");
  EXPECT_FALSE(full.fhir_version.has_value());

  EXPECT_ERROR_KIND(read_json_text<ArchivePacket>(packet_with(R"("resource_types":null,)")),
                    JsonErrorKind::InvalidType);
}

TEST(ArchivePacketRecord, IntegerWidths) {
  const std::string base = packet_with("");
  auto with = [&](std::string_view from, std::string_view to) {
    std::string text = base;
    text.replace(text.find(from), from.size(), to);
    return text;
  };
  EXPECT_ERROR_KIND(read_json_text<ArchivePacket>(with(R"("v":1)", R"("v":4294967296)")),
                    JsonErrorKind::InvalidValue);
  EXPECT_ERROR_KIND(
      read_json_text<ArchivePacket>(with(R"("byte_length":3)", R"("byte_length":-1)")),
      JsonErrorKind::InvalidValue);
  EXPECT_ERROR_KIND(
      read_json_text<ArchivePacket>(with(R"("byte_length":3)", R"("byte_length":3.0)")),
      JsonErrorKind::InvalidType);
  ASSERT_OK_AND_ASSIGN(const ArchivePacket v2,
                       read_json_text<ArchivePacket>(with(R"("v":1)", R"("v":2)")));
  EXPECT_EQ(v2.v, 2u);
}

TEST(WrapRecord, NullSaltAndKdfReadAbsentAndWriteBackAsNull) {
  ASSERT_OK_AND_ASSIGN(
      const Wrap wrap,
      read_json_text<Wrap>(R"({"kind":"k","wrapped":"w","iv":"i","salt":null,"kdf":null})"));
  EXPECT_FALSE(wrap.salt.has_value());
  EXPECT_FALSE(wrap.kdf.has_value());
  EXPECT_EQ(qm_base::to_json_text(wrap),
            R"({"kind":"k","wrapped":"w","iv":"i","salt":null,"kdf":null})");
  const Envelope envelope{1, "C", "N", {Wrap{"claim-code-share", "W", "M", "S", Kdf{8, 1, 1}}}};
  EXPECT_EQ(qm_base::to_json_text(envelope),
            R"({"v":1,"ciphertext":"C","iv":"N","wraps":[{"kind":"claim-code-share",)"
            R"("wrapped":"W","iv":"M","salt":"S","kdf":{"m":8,"t":1,"p":1}}]})");
}

TEST(KdfRecord, ArrayFormAndRepeatedKeys) {
  ASSERT_OK_AND_ASSIGN(const Kdf kdf, read_json_text<Kdf>("[65536,3,1]"));
  EXPECT_EQ(kdf, (Kdf{65536, 3, 1}));
  EXPECT_ERROR_KIND(read_json_text<Kdf>("[65536,3]"), JsonErrorKind::InvalidLength);
  EXPECT_ERROR_KIND(read_json_text<Kdf>("[65536,3,1,0]"), JsonErrorKind::InvalidLength);
  EXPECT_ERROR(read_json_text<Kdf>(R"({"m":1,"m":2,"t":3,"p":1})"), JsonErrorKind::DuplicateField,
               "duplicate field `m`");
  EXPECT_OK(read_json_text<Kdf>(R"({"x":1,"x":2,"m":1,"t":3,"p":1})"));
  EXPECT_EQ(qm_base::to_json_text(Kdf{65536, 3, 1}), R"({"m":65536,"t":3,"p":1})");
}

TEST(PartHeaderRecord, RecordsPresenceOnly) {
  ASSERT_OK_AND_ASSIGN(
      const PartHeader header,
      read_json_text<PartHeader>(
          R"({"format":"zp-primora-archive-part-v1","run_id":null,"doc_id":0,"sha256":[],)"
          R"("byte_length":"x","bytes_b64":{}})"));
  EXPECT_EQ(header.format, "zp-primora-archive-part-v1");
  EXPECT_FALSE(header.run_id.has_value());
  EXPECT_TRUE(header.doc_id.has_value());
  EXPECT_TRUE(header.sha256.has_value());
  EXPECT_TRUE(header.byte_length.has_value());
  EXPECT_TRUE(header.bytes_b64.has_value());

  ASSERT_OK_AND_ASSIGN(const PartHeader empty, read_json_text<PartHeader>("{}"));
  EXPECT_FALSE(empty.format || empty.bytes_b64 || empty.sha256 || empty.byte_length ||
               empty.run_id || empty.doc_id);
}

TEST(FormatHeaderRecord, ReadsFromBytes) {
  ASSERT_OK_AND_ASSIGN(const FormatHeader none, read_format_header(qm_base::as_bytes("{}")));
  EXPECT_FALSE(none.format.has_value());
  ASSERT_OK_AND_ASSIGN(const FormatHeader tag,
                       read_format_header(qm_base::as_bytes(R"({"format":"a","z":1})")));
  EXPECT_EQ(tag.format, "a");
  EXPECT_IS_ERROR(read_format_header(qm_base::as_bytes("{\"format\":\"\xff\"}")));
  EXPECT_IS_ERROR(read_format_header(qm_base::as_bytes(R"({"format":1})")));
}

TEST(ArchiveKeypairRecord, DebugTextHidesThePrivateKey) {
  const ArchiveKeypair pair("c2VjcmV0", "cHVibGlj");
  const std::string text = debug_text(pair);
  EXPECT_EQ(text, R"(ArchiveKeypair { priv_b64: "<redacted>", pub_b64: "cHVibGlj" })");
  EXPECT_EQ(text.find("c2VjcmV0"), std::string::npos);
}

TEST(RunStateRecord, ReadsAndWritesAllSevenKeys) {
  const std::string key(64, 'a');
  const std::string salt(32, 'b');
  const std::string text = R"({"v":1,"token_key":")" + key + R"(","map_salt":")" + salt +
                           R"(","anchor_civil_day":-5,"reference_day":20000,"birth_year":null})";
  ASSERT_OK_AND_ASSIGN(const RunState state, read_json_text<RunState>(text));
  EXPECT_FALSE(state.birth_year.has_value());
  EXPECT_FALSE(state.median_day.has_value());
  EXPECT_EQ(state.anchor_civil_day, -5);
  EXPECT_EQ(qm_base::to_json_text(state),
            R"({"v":1,"token_key":")" + key + R"(","map_salt":")" + salt +
                R"(","anchor_civil_day":-5,"reference_day":20000,"birth_year":null,)"
                R"("median_day":null})");
  std::string v256 = text;
  v256.replace(0, 6, R"({"v":256)");
  EXPECT_ERROR_KIND(read_json_text<RunState>(v256), JsonErrorKind::InvalidValue);
}

}  // namespace
}  // namespace qm_deident::primora_crypto
