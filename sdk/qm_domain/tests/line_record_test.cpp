// Tests of the JSON form of history index lines and their parts.
#include "qm_domain/line_record.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "qm_base/testing.h"

namespace qm_domain {
namespace {

using qm_base::Json;

constexpr std::string_view kMinimalLine =
    R"({"node_id":"n1","payload_hash":"h","node_type":"Claim","node_class":"c","kind":"lab","label":"L"})";

IndexLine read_line(std::string_view text) {
  auto line = deserialize_text<IndexLine>(text);
  EXPECT_OK(line) << text;
  return line.value_or(IndexLine{});
}

std::string line_error(std::string_view text) {
  auto line = deserialize_text<IndexLine>(text);
  EXPECT_IS_ERROR(line) << text;
  return line ? std::string() : line.error().message();
}

IndexLine full_line() {
  IndexLine line;
  line.node_id = "n1";
  line.payload_hash = "";
  line.node_type = "Claim";
  line.node_class = "clinical";
  line.dedup_key = "d";
  line.identity_sans_date = "";
  line.kind = EntryKind::SummaryDocument;
  line.label = "Résumé \"quoted\"";
  line.date = "2021-03";
  line.end = "2022";
  line.status_src = "active";
  line.series = "s";
  line.series_also = {"a", "b"};
  line.value = 7.25;
  line.unit = "mg";
  line.flag = "H";
  line.placement = LinePlacement{"cardio", "heart", {"breathing"}};
  line.codings = {{"http://loinc.org", "4548-4"}};
  line.source_document = "doc";
  line.claim = LineClaim{"condition_claim", "confirmed", true,          "stmt2:condition:x", "2023",
                         "active",          "own",       {{"sct", "1"}}};
  return line;
}

TEST(LineRecord, MinimalLineReadsAndWritesSixKeys) {
  const IndexLine line = read_line(kMinimalLine);
  EXPECT_EQ(line.kind, EntryKind::Lab);
  EXPECT_FALSE(line.dedup_key);
  EXPECT_FALSE(line.value);
  EXPECT_TRUE(line.series_also.empty());
  EXPECT_TRUE(line.codings.empty());
  EXPECT_FALSE(line.placement);
  EXPECT_FALSE(line.claim);
  EXPECT_EQ(serialize_text(line), kMinimalLine);
}

TEST(LineRecord, RoundTripsThroughTextAndValue) {
  const IndexLine line = full_line();
  EXPECT_EQ(read_line(serialize_text(line)), line);
  ASSERT_OK_AND_ASSIGN(const IndexLine from_value, deserialize<IndexLine>(serialize(line)));
  EXPECT_EQ(from_value, line);
  // Declaration order as text, byte order as a value.
  const std::string text = serialize_text(line);
  EXPECT_LT(text.find("\"node_id\""), text.find("\"payload_hash\""));
  EXPECT_LT(text.find("\"value\""), text.find("\"claim\""));
  const std::string printed = serialize(line).dump();
  EXPECT_EQ(printed.find("\"claim\""), 1u);
  EXPECT_LT(printed.find("\"unit\""), printed.find("\"value\""));
  EXPECT_EQ(printed.rfind("\"value\":7.25}"),
            printed.size() - std::string_view("\"value\":7.25}").size());
}

// Each line shape survives the JSON text, the JSON value and the byte form of
// the core interface unchanged.
TEST(LineRecord, RoundTripsOfEachShapeIncludingBytes) {
  IndexLine empty_claim = read_line(kMinimalLine);
  empty_claim.claim = LineClaim{};
  IndexLine empty_texts = full_line();
  empty_texts.label = "";
  empty_texts.dedup_key = "";
  empty_texts.placement = LinePlacement{"", std::nullopt, {}};
  IndexLine edge_values = read_line(kMinimalLine);
  edge_values.value = -0.0;
  IndexLine large_value = read_line(kMinimalLine);
  large_value.value = 1e16;
  const struct {
    const char* name;
    IndexLine line;
  } cases[] = {
      {"minimal", read_line(kMinimalLine)}, {"every field", full_line()},
      {"empty claim", empty_claim},         {"empty texts", empty_texts},
      {"negative zero", edge_values},       {"large value", large_value},
  };
  for (const auto& c : cases) {
    ASSERT_OK_AND_ASSIGN(const IndexLine from_text,
                         deserialize_text<IndexLine>(serialize_text(c.line)));
    EXPECT_EQ(from_text, c.line) << c.name;
    ASSERT_OK_AND_ASSIGN(const IndexLine from_value, deserialize<IndexLine>(serialize(c.line)));
    EXPECT_EQ(from_value, c.line) << c.name;
    ASSERT_OK_AND_ASSIGN(const IndexLine from_bytes,
                         qm_base::from_bytes<IndexLine>(qm_base::to_bytes(c.line)));
    EXPECT_EQ(from_bytes, c.line) << c.name;
    if (c.line.value) {
      EXPECT_EQ(std::signbit(*from_text.value), std::signbit(*c.line.value)) << c.name;
    }
  }
  // The byte form numbers the kinds from 1 in their stored order.
  EXPECT_EQ(qm_base::to_bytes(EntryKind::Condition), (std::vector<std::uint8_t>{0, 0, 0, 1}));
  EXPECT_EQ(qm_base::to_bytes(EntryKind::Unknown), (std::vector<std::uint8_t>{0, 0, 0, 14}));
  EXPECT_EQ(qm_base::to_bytes(LineCoding{"s", ""}),
            (std::vector<std::uint8_t>{0, 0, 0, 1, 's', 0, 0, 0, 0}));
}

TEST(LineRecord, MissingFieldsAreNamedInDeclarationOrder) {
  EXPECT_EQ(
      line_error(
          R"({"node_id":"n","payload_hash":"h","node_type":"t","node_class":"c","kind":"lab"})"),
      "missing field `label`");
  EXPECT_EQ(line_error(R"({"node_id":"n","payload_hash":"h","node_class":"c","label":"l"})"),
            "missing field `node_type`");
}

TEST(LineRecord, NullAndDuplicateKeys) {
  const IndexLine line = read_line(
      R"({"node_id":"n","payload_hash":"h","node_type":"t","node_class":"c","kind":"lab","label":"l","dedup_key":null})");
  EXPECT_FALSE(line.dedup_key);
  EXPECT_EQ(
      line_error(
          R"({"dedup_key":null,"node_id":"n","payload_hash":"h","node_type":"t","node_class":"c",)"
          R"("kind":"lab","label":"l","dedup_key":"x"})"),
      "duplicate field `dedup_key`");
  // A repeated key that names no field is not a repeated field.
  read_line(
      R"({"x":1,"node_id":"n","payload_hash":"h","node_type":"t","node_class":"c","kind":"lab","label":"l","x":2})");
  for (const char* bad : {R"("label":null)", R"("series_also":null)", R"("codings":null)"}) {
    const std::string text =
        std::string(R"({"node_id":"n","payload_hash":"h","node_type":"t","node_class":"c",)") +
        R"("kind":"lab",)" +
        (std::string_view(bad).starts_with("\"label") ? "" : R"("label":"l",)") + bad + "}";
    line_error(text);
  }
}

TEST(LineRecord, Values) {
  const std::string head =
      R"({"node_id":"n","payload_hash":"h","node_type":"t","node_class":"c","kind":"lab","label":"l",)";
  EXPECT_EQ(read_line(head + R"("value":7})").value, 7.0);
  EXPECT_EQ(read_line(head + R"("value":-0.5})").value, -0.5);
  line_error(head + R"("value":"7"})");
  IndexLine line = read_line(kMinimalLine);
  line.value = std::numeric_limits<double>::quiet_NaN();
  EXPECT_NE(serialize_text(line).find("\"value\":null"), std::string::npos);
  EXPECT_TRUE(serialize(line)["value"].is_null());
  EXPECT_FALSE(read_line(serialize_text(line)).value);
  line.value = std::numeric_limits<double>::infinity();
  EXPECT_FALSE(read_line(serialize_text(line)).value);
}

TEST(LineRecord, ListsEmptyOrAbsentAlike) {
  const std::string head =
      R"({"node_id":"n","payload_hash":"h","node_type":"t","node_class":"c","kind":"lab","label":"l")";
  const IndexLine empty = read_line(head + R"(,"series_also":[],"codings":[]})");
  EXPECT_EQ(empty, read_line(head + "}"));
  EXPECT_EQ(serialize_text(empty), head + "}");
}

TEST(LineRecord, EntryKindForms) {
  struct Case {
    std::string json;
    std::optional<EntryKind> expected;
  };
  const std::vector<Case> cases = {
      {R"("lab")", EntryKind::Lab},
      {R"({"lab":null})", EntryKind::Lab},
      {R"("summary_document")", EntryKind::SummaryDocument},
      {R"("Lab")", std::nullopt},
      {R"({"lab":1})", std::nullopt},
      {R"({})", std::nullopt},
      {R"({"lab":null,"event":null})", std::nullopt},
      {"3", std::nullopt},
      {"null", std::nullopt},
      {R"(["lab"])", std::nullopt},
  };
  for (const Case& c : cases) {
    auto kind = deserialize<EntryKind>(Json::parse(c.json));
    if (!c.expected) {
      EXPECT_IS_ERROR(kind) << c.json;
      continue;
    }
    ASSERT_OK(kind) << c.json;
    EXPECT_EQ(*kind, *c.expected) << c.json;
  }
  auto unknown = deserialize<EntryKind>(Json("Lab"));
  ASSERT_IS_ERROR(unknown);
  EXPECT_NE(unknown.error().message().find("`summary_document`"), std::string::npos);
  for (std::size_t i = 0; i < 14; ++i) {
    const auto kind = static_cast<EntryKind>(i);
    ASSERT_OK_AND_ASSIGN(const EntryKind back, deserialize<EntryKind>(serialize(kind)));
    EXPECT_EQ(back, kind);
  }
}

TEST(LineRecord, UnknownKeysAreSkippedAndDropped) {
  const IndexLine line = read_line(
      R"({"extra":[1,{"deep":[]}],"node_id":"n1","payload_hash":"h","node_type":"Claim","node_class":"c",)"
      R"("other":{"a":null},"kind":"lab","label":"L"})");
  EXPECT_EQ(serialize_text(line), kMinimalLine);
}

TEST(LineRecord, ArrayForm) {
  const IndexLine line = read_line(R"(["n","h","t","c",null,null,"lab","l"])");
  EXPECT_EQ(line.node_id, "n");
  EXPECT_EQ(line.kind, EntryKind::Lab);
  EXPECT_EQ(line.label, "l");
  EXPECT_NE(line_error(R"(["n","h","t","c",null,null,"lab"])").find("invalid length 7"),
            std::string::npos);
  std::string long_array = R"(["n","h","t","c",null,null,"lab","l")";
  for (int i = 0; i < 13; ++i) long_array += ",null";
  long_array += "]";
  line_error(long_array);
  // All twenty positions.
  const IndexLine full = full_line();
  Json array = Json::array();
  const Json object = serialize(full);
  for (const char* key : {"node_id",
                          "payload_hash",
                          "node_type",
                          "node_class",
                          "dedup_key",
                          "identity_sans_date",
                          "kind",
                          "label",
                          "date",
                          "end",
                          "status_src",
                          "series",
                          "series_also",
                          "value",
                          "unit",
                          "flag",
                          "placement",
                          "codings",
                          "source_document",
                          "claim"}) {
    array.push_back(object.at(key));
  }
  ASSERT_OK_AND_ASSIGN(const IndexLine from_array, deserialize<IndexLine>(array));
  EXPECT_EQ(from_array, full);
}

TEST(LineRecord, Placement) {
  ASSERT_OK_AND_ASSIGN(const LinePlacement placement,
                       deserialize_text<LinePlacement>(R"({"domain":"cardio"})"));
  EXPECT_FALSE(placement.place);
  EXPECT_TRUE(placement.secondary.empty());
  EXPECT_EQ(serialize_text(placement), R"({"domain":"cardio"})");
  EXPECT_IS_ERROR(deserialize_text<LinePlacement>(R"({"place":"heart"})"));
  EXPECT_IS_ERROR(deserialize_text<LinePlacement>(R"({"domain":"cardio","secondary":null})"));
  ASSERT_OK_AND_ASSIGN(const LinePlacement positional,
                       deserialize_text<LinePlacement>(R"(["cardio",null,["mind"]])"));
  EXPECT_EQ(positional, (LinePlacement{"cardio", std::nullopt, {"mind"}}));
  EXPECT_IS_ERROR(deserialize_text<LinePlacement>(R"([])"));
}

TEST(LineRecord, Claim) {
  ASSERT_OK_AND_ASSIGN(const LineClaim empty, deserialize_text<LineClaim>("{}"));
  EXPECT_EQ(empty, LineClaim{});
  IndexLine line = read_line(kMinimalLine);
  line.claim = LineClaim{};
  EXPECT_NE(serialize_text(line).find(R"("claim":{})"), std::string::npos);
  EXPECT_EQ(serialize_text(LineClaim{}), "{}");
  ASSERT_OK_AND_ASSIGN(const LineClaim not_self,
                       deserialize_text<LineClaim>(R"({"self_reported":false})"));
  EXPECT_EQ(serialize_text(not_self), "{}");
  EXPECT_IS_ERROR(deserialize_text<LineClaim>(R"({"self_reported":null})"));
  EXPECT_OK(deserialize_text<LineClaim>("[]"));
}

TEST(LineRecord, CodingAndContent) {
  EXPECT_IS_ERROR(deserialize_text<LineCoding>(R"({"system":"s"})"));
  ASSERT_OK_AND_ASSIGN(const LineCoding coding, deserialize_text<LineCoding>(R"(["sys","code"])"));
  EXPECT_EQ(coding, (LineCoding{"sys", "code"}));
  EXPECT_IS_ERROR(deserialize_text<LineCoding>(R"(["sys"])"));
  EXPECT_IS_ERROR(deserialize_text<LineCoding>(R"(["sys","code","x"])"));

  ASSERT_OK_AND_ASSIGN(const IndexContent content,
                       deserialize_text<IndexContent>(R"({"values":false})"));
  EXPECT_FALSE(content.values);
  EXPECT_EQ(serialize_text(content), R"({"values":false})");
  EXPECT_IS_ERROR(deserialize_text<IndexContent>("{}"));
  ASSERT_OK_AND_ASSIGN(const IndexContent extra,
                       deserialize_text<IndexContent>(R"({"values":true,"more":"x"})"));
  EXPECT_TRUE(extra.values);
  EXPECT_OK(deserialize_text<IndexContent>("[true]"));
}

TEST(LineRecord, HostileText) {
  const std::string nested_unknown =
      std::string(R"({"x":)") + std::string(130, '[') + std::string(130, ']') + "}";
  for (const std::string& text :
       {std::string(), std::string("\"line\""), std::string(kMinimalLine) + " x",
        std::string(200, '[') + std::string(200, ']'), nested_unknown}) {
    EXPECT_IS_ERROR(deserialize_text<IndexLine>(text)) << text;
  }
  EXPECT_IS_ERROR(deserialize_text<IndexContent>(nested_unknown));
}

}  // namespace
}  // namespace qm_domain
