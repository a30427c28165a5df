// Tests of history index records: validation, JSON form, dedup keys and the
// vault-home builders.
#include "qm_domain/history_index.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "qm_base/testing.h"

namespace qm_domain {
namespace {

using qm_base::Json;

const std::string kImportId(32, 'a');
const std::string kSegmentId = "0123456789abcdef0123456789abcdef";
const std::string kSha256(64, 'f');

IndexLine line(std::string id, std::optional<std::string> date = std::nullopt) {
  IndexLine out;
  out.node_id = std::move(id);
  out.payload_hash = "h";
  out.node_type = "Signal";
  out.node_class = "c";
  out.kind = EntryKind::Lab;
  out.label = "L";
  out.date = std::move(date);
  return out;
}

HistoryIndexPayload vault_payload() {
  return vault_home_record("run-1", "abc", kImportId, IndexContent{true}, 0,
                           {line("a", "2020"), line("b")});
}

HistoryIndexPayload segment_payload() {
  HistoryIndexPayload payload = vault_payload();
  payload.home = HistoryHome::Segment;
  payload.run.partition.kind = PartitionKind::Domain;
  payload.run.partition.domain = "cardio";
  payload.segment = HistorySegmentRef{kSegmentId, 4096, kSha256, 2, 1, 10, 3};
  return payload;
}

TEST(HistoryIndexValidate, GoodRecordsPass) {
  EXPECT_OK(vault_payload().validate());
  EXPECT_OK(segment_payload().validate());
}

TEST(HistoryIndexValidate, ChecksInOrder) {
  using Code = HistoryIndexErrorKind;
  struct Case {
    const char* name;
    void (*damage)(HistoryIndexPayload&);
    Code expected;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"schema case", [](HistoryIndexPayload& p) { p.schema = "qm_history_index_v1"; },
       Code::UnknownSchema, "history index: unknown schema"},
      {"schema blank, other faults too",
       [](HistoryIndexPayload& p) {
         p.schema = "QM_History_Index_v1 ";
         p.run.run_id = "";
         p.run.import_id = "x";
       },
       Code::UnknownSchema, "history index: unknown schema"},
      {"blank run id", [](HistoryIndexPayload& p) { p.run.run_id = "   "; }, Code::EmptyRunOrHash,
       "history index: run id or hash empty"},
      {"empty hash", [](HistoryIndexPayload& p) { p.run.content_hash = ""; }, Code::EmptyRunOrHash,
       "history index: run id or hash empty"},
      {"upper import id", [](HistoryIndexPayload& p) { p.run.import_id = std::string(32, 'A'); },
       Code::NotHex, "history index: run.import_id is not hex"},
      {"short import id", [](HistoryIndexPayload& p) { p.run.import_id = std::string(31, 'a'); },
       Code::NotHex, "history index: run.import_id is not hex"},
      {"long import id", [](HistoryIndexPayload& p) { p.run.import_id = std::string(33, 'a'); },
       Code::NotHex, "history index: run.import_id is not hex"},
      {"path in import id",
       [](HistoryIndexPayload& p) { p.run.import_id = "../" + std::string(29, 'a'); }, Code::NotHex,
       "history index: run.import_id is not hex"},
      {"vault with segment",
       [](HistoryIndexPayload& p) {
         p.segment = HistorySegmentRef{kSegmentId, 0, kSha256};
       },
       Code::HomeSegmentMismatch, "history index: home and segment disagree"},
      {"segment without segment", [](HistoryIndexPayload& p) { p.home = HistoryHome::Segment; },
       Code::HomeSegmentMismatch, "history index: home and segment disagree"},
      {"duplicate node", [](HistoryIndexPayload& p) { p.lines.push_back(line("a")); },
       Code::DuplicateNode, "history index: a node is listed twice"},
      {"duplicate empty ids",
       [](HistoryIndexPayload& p) {
         p.lines.push_back(line(""));
         p.lines.push_back(line(""));
       },
       Code::DuplicateNode, "history index: a node is listed twice"},
  };
  for (const Case& c : cases) {
    HistoryIndexPayload payload = vault_payload();
    c.damage(payload);
    EXPECT_ERROR(payload.validate(), c.expected, c.message) << c.name;
  }
  HistoryIndexPayload case_differs = vault_payload();
  case_differs.lines.push_back(line("A"));
  EXPECT_OK(case_differs.validate());
}

TEST(HistoryIndexValidate, SegmentIdBeforeDigest) {
  HistoryIndexPayload payload = segment_payload();
  payload.segment->sha256 = std::string(63, 'f');
  EXPECT_ERROR(payload.validate(), HistoryIndexErrorKind::NotHex,
               "history index: segment.sha256 is not hex");
  payload.segment->id[0] = 'A';
  EXPECT_ERROR(payload.validate(), HistoryIndexErrorKind::NotHex,
               "history index: segment.id is not hex");
}

// Each record shape survives the JSON value, the JSON text and the byte form
// of the core interface unchanged.
TEST(HistoryIndexJson, RoundTrip) {
  HistoryIndexPayload no_lines = vault_home_record("r", "h", kImportId, IndexContent{}, 7, {});
  HistoryIndexPayload slice = segment_payload();
  slice.run.partition.kind = PartitionKind::Slice;
  slice.run.partition.domain.reset();
  slice.derivation_version = 0;
  const struct {
    const char* name;
    HistoryIndexPayload payload;
  } cases[] = {
      {"vault home", vault_payload()},
      {"segment home", segment_payload()},
      {"no lines", no_lines},
      {"slice partition, derivation 0", slice},
  };
  for (const auto& c : cases) {
    const HistoryIndexPayload& payload = c.payload;
    ASSERT_OK_AND_ASSIGN(const HistoryIndexPayload back,
                         HistoryIndexPayload::from_value(payload.to_value()));
    EXPECT_EQ(back, payload) << c.name;
    ASSERT_OK_AND_ASSIGN(const HistoryIndexPayload from_text,
                         HistoryIndexPayload::from_slice(payload.to_value().dump()));
    EXPECT_EQ(from_text, payload) << c.name;
    // The text in declaration order holds the same members as the value.
    const std::string text = qm_base::to_json_text(payload);
    EXPECT_EQ(Json::parse(text), payload.to_value()) << c.name;
    ASSERT_OK_AND_ASSIGN(const HistoryIndexPayload from_ordered_text,
                         HistoryIndexPayload::from_slice(text));
    EXPECT_EQ(from_ordered_text, payload) << c.name;
    ASSERT_OK_AND_ASSIGN(const HistoryIndexPayload from_bytes,
                         qm_base::from_bytes<HistoryIndexPayload>(qm_base::to_bytes(payload)));
    EXPECT_EQ(from_bytes, payload) << c.name;
  }
  EXPECT_EQ(history_home_text(HistoryHome::Segment), "segment");
  EXPECT_EQ(partition_kind_text(PartitionKind::Domain), "domain");
  const Json value = segment_payload().to_value();
  EXPECT_EQ(value["home"], "segment");
  EXPECT_EQ(value["segment"]["sealed_size"], 4096u);
  EXPECT_EQ(value["run"]["partition"]["kind"], "domain");
  EXPECT_FALSE(vault_payload().to_value().contains("segment"));
}

TEST(HistoryIndexJson, LenientAndStrictShapes) {
  Json value = vault_payload().to_value();
  value["unknown"] = Json::array({1, 2});
  value.erase("derivation_version");
  value["segment"] = nullptr;
  ASSERT_OK_AND_ASSIGN(const HistoryIndexPayload read, HistoryIndexPayload::from_value(value));
  EXPECT_EQ(read.derivation_version, 0u);
  EXPECT_FALSE(read.segment);

  value["home"] = Json::object({{"vault", nullptr}});
  EXPECT_OK(HistoryIndexPayload::from_value(value));
  value["home"] = "Vault";
  auto bad_home = HistoryIndexPayload::from_value(value);
  ASSERT_ERROR_KIND(bad_home, HistoryIndexErrorKind::Decode);
  EXPECT_EQ(bad_home.error().code(), "decode");
  EXPECT_TRUE(bad_home.error().message().starts_with("history index: "));
}

TEST(HistoryIndexJson, DecodeErrors) {
  const std::string good = vault_payload().to_value().dump();
  using Kind = HistoryIndexErrorKind;
  // The same key twice.
  EXPECT_ERROR(HistoryIndexPayload::from_slice(R"({"schema":"x",)" + good.substr(1)), Kind::Decode,
               "history index: duplicate field `schema`");
  EXPECT_ERROR(HistoryIndexPayload::from_slice("{}"), Kind::Decode,
               "history index: missing field `schema`");
  for (const std::string& text :
       {std::string(), std::string("[1,2,3,4,5,6,7,8,9]"), good + "{}", std::string("\xff")}) {
    EXPECT_ERROR_KIND(HistoryIndexPayload::from_slice(text), Kind::Decode) << text;
  }
  for (const char* ordinal : {"4294967296", "-1", "1.5", "\"1\""}) {
    Json value = vault_payload().to_value();
    value["run"]["partition"]["ordinal"] = Json::parse(ordinal);
    EXPECT_ERROR_KIND(HistoryIndexPayload::from_value(value), Kind::Decode) << ordinal;
  }
  Json value = vault_payload().to_value();
  value["run"]["partition"]["ordinal"] = 4294967295u;
  EXPECT_OK(HistoryIndexPayload::from_value(value));
  value["lines"] = nullptr;
  EXPECT_ERROR_KIND(HistoryIndexPayload::from_value(value), Kind::Decode);
  value["lines"] = Json::array({Json::object({{"node_id", "x"}})});
  EXPECT_ERROR_KIND(HistoryIndexPayload::from_value(value), Kind::Decode);
  // A read payload is validated too.
  Json invalid = vault_payload().to_value();
  invalid["run"]["import_id"] = "XYZ";
  EXPECT_ERROR(HistoryIndexPayload::from_value(invalid), Kind::NotHex,
               "history index: run.import_id is not hex");
}

TEST(HistoryIndexJson, DamagedTextIsAnErrorNeverACrash) {
  HistoryIndexPayload payload = segment_payload();
  payload.lines[0].claim = LineClaim{"condition_claim", std::nullopt, true,         "d",
                                     std::nullopt,      std::nullopt, std::nullopt, {{"s", "c"}}};
  payload.lines[0].placement = LinePlacement{"cardio", "heart", {"mind"}};
  payload.lines[0].value = 1.5;
  const std::string good = payload.to_value().dump();
  ASSERT_OK(HistoryIndexPayload::from_slice(good));
  // Every truncation, and every byte replaced by characters that change the
  // shape of the text; each read gives a payload or an error.
  for (std::size_t cut = 0; cut < good.size(); ++cut) {
    EXPECT_ERROR_KIND(HistoryIndexPayload::from_slice(std::string_view(good).substr(0, cut)),
                      HistoryIndexErrorKind::Decode)
        << cut;
  }
  for (std::size_t pos = 0; pos < good.size(); ++pos) {
    for (const char replacement : {'"', '{', '\\', '\x80'}) {
      std::string damaged = good;
      damaged[pos] = replacement;
      auto read = HistoryIndexPayload::from_slice(damaged);
      if (read) {
        EXPECT_OK(read->validate());
      }
    }
  }
}

TEST(HistoryIndexJson, ArrayForm) {
  const Json object = segment_payload().to_value();
  Json array = Json::array();
  for (const char* key : {"schema", "home", "run", "segment", "rule_version_at_write",
                          "derivation_version", "content", "lines"}) {
    array.push_back(object.at(key));
  }
  ASSERT_OK_AND_ASSIGN(const HistoryIndexPayload read, HistoryIndexPayload::from_value(array));
  EXPECT_EQ(read, segment_payload());
  Json segment_array = Json::array({kSegmentId, 1, kSha256, 2, 3, 4});
  auto short_segment = HistorySegmentRef::deserialize(segment_array);
  ASSERT_IS_ERROR(short_segment);
  EXPECT_NE(short_segment.error().message().find("struct HistorySegmentRef with 7 elements"),
            std::string::npos);
}

TEST(HistoryIndexDedupKey, Vectors) {
  const std::string key = history_index_dedup_key(true, " AbC ", 3);
  // SHA-256 of "vault:abc:3".
  EXPECT_EQ(key, "hix1:d27f31100de3a96c9b946089fbe5a557c6ecaec6c7658ab53c49902e47b8db10");
  EXPECT_EQ(key.size(), 69u);
  EXPECT_EQ(history_index_dedup_key(true, "\u2003ABC\t", 0),
            history_index_dedup_key(true, "abc", 0));
  EXPECT_NE(history_index_dedup_key(false, "abc", 0), history_index_dedup_key(true, "abc", 0));
  EXPECT_NE(history_index_dedup_key(true, "abc", 1), history_index_dedup_key(true, "abc", 0));
  HistoryIndexPayload a = vault_payload();
  HistoryIndexPayload b = vault_payload();
  b.run.run_id = "other";
  b.run.import_id = std::string(32, 'b');
  EXPECT_EQ(a.dedup_key(), b.dedup_key());
  EXPECT_EQ(a.dedup_key(), history_index_dedup_key(true, "abc", 0));
  EXPECT_EQ(segment_payload().dedup_key(), history_index_dedup_key(false, "abc", 0));
}

TEST(HistoryIndexLowerHex, Table) {
  EXPECT_TRUE(is_lower_hex("", 0));
  EXPECT_TRUE(is_lower_hex("09af", 4));
  EXPECT_FALSE(is_lower_hex("09aF", 4));
  EXPECT_FALSE(is_lower_hex("09ag", 4));
  EXPECT_FALSE(is_lower_hex("09a", 4));
}

TEST(VaultHomeRecord, FieldsAndRange) {
  const std::vector<IndexLine> lines = {line("a", "2021-03"), line("b", "2020-12-31"),
                                        line("c", "sometime"), line("d", "2020-12-31T10:00"),
                                        line("e")};
  const HistoryIndexPayload payload =
      vault_home_record("run", " ABC ", kImportId, IndexContent{false}, 4, lines);
  EXPECT_EQ(payload.schema, "QM_History_Index_v1");
  EXPECT_EQ(payload.home, HistoryHome::Vault);
  EXPECT_FALSE(payload.segment);
  EXPECT_EQ(payload.rule_version_at_write, "QM_Slice_Rule_v1");
  EXPECT_EQ(payload.derivation_version, 6u);
  EXPECT_EQ(payload.run.content_hash, "abc");
  EXPECT_EQ(payload.run.partition.ordinal, 4u);
  EXPECT_EQ(payload.run.partition.kind, PartitionKind::Vault);
  EXPECT_FALSE(payload.run.partition.domain);
  EXPECT_EQ(payload.run.partition.from, "2020-12-31");
  EXPECT_EQ(payload.run.partition.to, "2021-03");
  EXPECT_EQ(payload.lines, lines);
  EXPECT_OK(payload.validate());

  // The first day of a period decides: "2021" starts before "2021-03".
  const HistoryIndexPayload years =
      vault_home_record("run", "abc", kImportId, {}, 0, {line("a", "2021-03"), line("b", "2021")});
  EXPECT_EQ(years.run.partition.from, "2021");
  EXPECT_EQ(years.run.partition.to, "2021-03");
  const HistoryIndexPayload undated =
      vault_home_record("run", "abc", kImportId, {}, 0, {line("a")});
  EXPECT_FALSE(undated.run.partition.from);
  EXPECT_FALSE(undated.run.partition.to);
}

TEST(VaultHomeRecord, Chunks) {
  const auto make_lines = [](std::size_t count) {
    std::vector<IndexLine> lines;
    for (std::size_t i = 0; i < count; ++i) lines.push_back(line(std::to_string(i)));
    return lines;
  };
  const auto empty = vault_home_records("run", "abc", kImportId, {}, {});
  ASSERT_EQ(empty.size(), 1u);
  EXPECT_EQ(empty[0].run.partition.ordinal, 0u);
  EXPECT_TRUE(empty[0].lines.empty());

  EXPECT_EQ(vault_home_records("run", "abc", kImportId, {}, make_lines(2000)).size(), 1u);
  const auto two = vault_home_records("run", "abc", kImportId, {}, make_lines(2001));
  ASSERT_EQ(two.size(), 2u);
  EXPECT_EQ(two[0].lines.size(), 2000u);
  EXPECT_EQ(two[1].lines.size(), 1u);
  EXPECT_EQ(two[1].run.partition.ordinal, 1u);
  EXPECT_EQ(two[1].lines[0].node_id, "2000");
  EXPECT_EQ(vault_home_records("run", "abc", kImportId, {}, make_lines(4000)).size(), 2u);
}

}  // namespace
}  // namespace qm_domain
