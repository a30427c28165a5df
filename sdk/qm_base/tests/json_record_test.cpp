// The typed record reader and the ordered writer, exercised through a small
// record family shaped like the core's index lines: required and optional
// texts, a number, an enumeration, a defaulted flag, a list of nested records
// and an optional nested record.
#include "qm_base/json_record.h"

#include <gtest/gtest.h>

#include "qm_base/testing.h"

namespace {

using qm_base::Json;
using qm_base::JsonError;
using qm_base::JsonErrorKind;
using qm_base::JsonNode;
using qm_base::Result;

enum class Kind { kLab, kEvent, kSummaryDocument };

constexpr qm_base::EnumText<Kind> kKindTexts[] = {
    {"lab", Kind::kLab}, {"event", Kind::kEvent}, {"summary_document", Kind::kSummaryDocument}};

struct Coding {
  std::string system;
  std::string code;
  bool operator==(const Coding&) const = default;
};

struct Place {
  std::string domain;
  std::optional<std::string> place;
  std::vector<std::string> secondary;
  bool operator==(const Place&) const = default;
};

struct Line {
  std::string node_id;
  std::optional<std::string> dedup_key;
  Kind kind = Kind::kLab;
  std::string label;
  std::optional<double> value;
  bool self_reported = false;
  std::vector<Coding> codings;
  std::optional<Place> placement;
  bool operator==(const Line&) const = default;
};

}  // namespace

template <>
struct qm_base::JsonRead<Kind> {
  static Result<Kind, JsonError> read(const JsonNode& node) {
    return qm_base::read_enum(node, kKindTexts);
  }
};

template <>
struct qm_base::JsonRead<Coding> {
  static Result<Coding, JsonError> read(const JsonNode& node) {
    static constexpr std::string_view kFields[] = {"system", "code"};
    QM_TRY_ASSIGN(const RecordReader r, RecordReader::open(node, "Coding", kFields));
    QM_TRY_ASSIGN(std::string system, r.required<std::string>("system"));
    QM_TRY_ASSIGN(std::string code, r.required<std::string>("code"));
    return Coding{std::move(system), std::move(code)};
  }
};

template <>
struct qm_base::JsonRead<Place> {
  static Result<Place, JsonError> read(const JsonNode& node) {
    static constexpr std::string_view kFields[] = {"domain", "place", "secondary"};
    QM_TRY_ASSIGN(const RecordReader r, RecordReader::open(node, "Place", kFields));
    Place place;
    QM_TRY_ASSIGN(place.domain, r.required<std::string>("domain"));
    QM_TRY_ASSIGN(place.place, r.optional<std::string>("place"));
    QM_TRY_ASSIGN(place.secondary, r.defaulted<std::vector<std::string>>("secondary", {}));
    return place;
  }
};

template <>
struct qm_base::JsonRead<Line> {
  static Result<Line, JsonError> read(const JsonNode& node) {
    static constexpr std::string_view kFields[] = {
        "node_id", "dedup_key", "kind", "label", "value", "self_reported", "codings", "placement"};
    QM_TRY_ASSIGN(const RecordReader r, RecordReader::open(node, "Line", kFields));
    Line line;
    QM_TRY_ASSIGN(line.node_id, r.required<std::string>("node_id"));
    QM_TRY_ASSIGN(line.dedup_key, r.optional<std::string>("dedup_key"));
    QM_TRY_ASSIGN(line.kind, r.required<Kind>("kind"));
    QM_TRY_ASSIGN(line.label, r.required<std::string>("label"));
    QM_TRY_ASSIGN(line.value, r.optional<double>("value"));
    QM_TRY_ASSIGN(line.self_reported, r.defaulted<bool>("self_reported", false));
    QM_TRY_ASSIGN(line.codings, r.defaulted<std::vector<Coding>>("codings", {}));
    QM_TRY_ASSIGN(line.placement, r.optional<Place>("placement"));
    return line;
  }
};

namespace {

std::string kind_text(Kind kind) {
  for (const auto& entry : kKindTexts) {
    if (entry.value == kind) return std::string(entry.text);
  }
  return {};
}

// Writes a line as text in declaration order, leaving out absent values, empty
// lists and a false flag.
std::string write_line(const Line& line) {
  qm_base::JsonWriter w;
  w.begin_object();
  w.key("node_id").string(line.node_id);
  if (line.dedup_key) w.key("dedup_key").string(*line.dedup_key);
  w.key("kind").string(kind_text(line.kind));
  w.key("label").string(line.label);
  if (line.value) w.key("value").number(*line.value);
  if (line.self_reported) w.key("self_reported").boolean(true);
  if (!line.codings.empty()) {
    w.key("codings").begin_array();
    for (const auto& c : line.codings) {
      w.begin_object().key("system").string(c.system).key("code").string(c.code).end_object();
    }
    w.end_array();
  }
  if (line.placement) {
    w.key("placement").begin_object().key("domain").string(line.placement->domain);
    if (line.placement->place) w.key("place").string(*line.placement->place);
    w.end_object();
  }
  w.end_object();
  return w.take();
}

constexpr const char* kMinimal = R"({"node_id":"n1","kind":"lab","label":"HbA1c"})";

TEST(RecordReader, ReadsAMinimalObjectWithDefaults) {
  ASSERT_OK_AND_ASSIGN(const Line line, qm_base::read_json_text<Line>(kMinimal));
  EXPECT_EQ(line.node_id, "n1");
  EXPECT_EQ(line.kind, Kind::kLab);
  EXPECT_FALSE(line.dedup_key);
  EXPECT_FALSE(line.value);
  EXPECT_FALSE(line.self_reported);
  EXPECT_TRUE(line.codings.empty());
  EXPECT_FALSE(line.placement);
  EXPECT_EQ(write_line(line), kMinimal);
}

TEST(RecordReader, AcceptedVariantsOfTheObjectForm) {
  struct Case {
    const char* name;
    const char* text;
    Line expected;
  } cases[] = {
      {"unknown keys are skipped whatever their value",
       R"({"x":[1,{"y":2}],"node_id":"n","kind":"lab","label":"","z":{"a":null}})",
       {"n", {}, Kind::kLab, ""}},
      {"a repeated unknown key is no error",
       R"({"x":1,"x":2,"node_id":"n","kind":"lab","label":"l"})",
       {"n", {}, Kind::kLab, "l"}},
      {"null optional reads as absent",
       R"({"node_id":"n","dedup_key":null,"kind":"lab","label":"l"})",
       {"n", {}, Kind::kLab, "l"}},
      {"an integer value becomes a double",
       R"({"node_id":"n","kind":"lab","label":"l","value":7})",
       {"n", {}, Kind::kLab, "l", 7.0}},
      {"enumeration as an object with a null value",
       R"({"node_id":"n","kind":{"summary_document":null},"label":"l"})",
       {"n", {}, Kind::kSummaryDocument, "l"}},
      {"empty list reads like a missing one",
       R"({"node_id":"n","kind":"event","label":"l","codings":[]})",
       {"n", {}, Kind::kEvent, "l"}},
      {"nested records and positional nested records",
       R"({"node_id":"n","kind":"lab","label":"l","codings":[["loinc","4548-4"]],
           "placement":{"domain":"metabolic"},"self_reported":true})",
       {"n", {}, Kind::kLab, "l", {}, true, {{"loinc", "4548-4"}}, Place{"metabolic", {}, {}}}},
      {"positional form with optional trailing fields left out",
       R"(["n",null,"lab","l"])",
       {"n", {}, Kind::kLab, "l"}},
      {"positional form complete",
       R"(["n","dk","lab","l",1.5,false,[],["d","p",["x"]]])",
       {"n", "dk", Kind::kLab, "l", 1.5, false, {}, Place{"d", "p", {"x"}}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_OK_AND_ASSIGN(const Line line, qm_base::read_json_text<Line>(c.text));
    EXPECT_EQ(line, c.expected);
  }
}

TEST(RecordReader, RefusalsCarryTheirFixedWording) {
  struct Case {
    const char* text;
    JsonErrorKind kind;
    const char* message;
  } cases[] = {
      // missing fields: the first in declaration order
      {R"({"node_id":"n","kind":"lab"})", JsonErrorKind::MissingField, "missing field `label`"},
      {R"({"label":"l"})", JsonErrorKind::MissingField, "missing field `node_id`"},
      {R"({"node_id":"n","label":"l"})", JsonErrorKind::MissingField, "missing field `kind`"},
      // repeated fields, also after null and with equal values
      {R"({"node_id":"n","dedup_key":null,"kind":"lab","label":"l","dedup_key":"a"})",
       JsonErrorKind::DuplicateField, "duplicate field `dedup_key`"},
      {R"({"node_id":"n","node_id":"n","kind":"lab","label":"l"})", JsonErrorKind::DuplicateField,
       "duplicate field `node_id`"},
      {R"({"node_id":"n","kind":"lab","label":"l","placement":{"domain":"a","domain":"b"}})",
       JsonErrorKind::DuplicateField, "duplicate field `domain`"},
      {R"({"node_id":"n","kind":"lab","label":"l","codings":[{"system":"s","code":"c","code":"d"}]})",
       JsonErrorKind::DuplicateField, "duplicate field `code`"},
      // positional lengths
      {R"(["n",null,"lab"])", JsonErrorKind::InvalidLength,
       "invalid length 3, expected struct Line with 8 elements"},
      {R"(["n",null])", JsonErrorKind::InvalidLength,
       "invalid length 2, expected struct Line with 8 elements"},
      {R"(["n",null,"lab","l",null,false,[],null,1])", JsonErrorKind::InvalidLength,
       "invalid length 9, expected fewer elements in array"},
      {R"({"node_id":"n","kind":"lab","label":"l","codings":[["loinc"]]})",
       JsonErrorKind::InvalidLength, "invalid length 1, expected struct Coding with 2 elements"},
      // shapes and types
      {R"("n")", JsonErrorKind::InvalidType, "invalid type: string \"n\", expected struct Line"},
      {"null", JsonErrorKind::InvalidType, "invalid type: null, expected struct Line"},
      {R"({"node_id":"n","kind":"lab","label":null})", JsonErrorKind::InvalidType,
       "invalid type: null, expected a string"},
      {R"({"node_id":7,"kind":"lab","label":"l"})", JsonErrorKind::InvalidType,
       "invalid type: integer `7`, expected a string"},
      {R"({"node_id":"n","kind":"lab","label":"l","value":"7"})", JsonErrorKind::InvalidType,
       "invalid type: string \"7\", expected f64"},
      {R"({"node_id":"n","kind":"lab","label":"l","self_reported":null})",
       JsonErrorKind::InvalidType, "invalid type: null, expected a boolean"},
      {R"({"node_id":"n","kind":"lab","label":"l","codings":null})", JsonErrorKind::InvalidType,
       "invalid type: null, expected a sequence"},
      {R"({"node_id":"n","kind":"lab","label":"l","codings":{}})", JsonErrorKind::InvalidType,
       "invalid type: map, expected a sequence"},
      {R"({"node_id":"n","kind":"lab","label":"l","placement":true})", JsonErrorKind::InvalidType,
       "invalid type: boolean `true`, expected struct Place"},
      // enumerations
      {R"({"node_id":"n","kind":"Lab","label":"l"})", JsonErrorKind::UnknownVariant,
       "unknown variant `Lab`, expected one of `lab`, `event`, `summary_document`"},
      {R"({"node_id":"n","kind":{"lab":1},"label":"l"})", JsonErrorKind::InvalidType,
       "invalid type: integer `1`, expected unit"},
      {R"({"node_id":"n","kind":{},"label":"l"})", JsonErrorKind::InvalidValue,
       "invalid value: map, expected map with a single key"},
      {R"({"node_id":"n","kind":{"lab":null,"event":null},"label":"l"})",
       JsonErrorKind::InvalidValue, "invalid value: map, expected map with a single key"},
      {R"({"node_id":"n","kind":{"nope":null},"label":"l"})", JsonErrorKind::UnknownVariant,
       "unknown variant `nope`, expected one of `lab`, `event`, `summary_document`"},
      {R"({"node_id":"n","kind":3,"label":"l"})", JsonErrorKind::Other, "expected value"},
      {R"({"node_id":"n","kind":null,"label":"l"})", JsonErrorKind::Other, "expected value"},
      // the reader's own limits
      {"1e999", JsonErrorKind::NumberOutOfRange, "number out of range"},
  };
  for (const auto& c : cases) {
    EXPECT_ERROR(qm_base::read_json_text<Line>(c.text), c.kind, c.message) << c.text;
  }
}

TEST(RecordReader, NestingBeyond128LevelsIsRefusedInText) {
  std::string deep = R"({"node_id":"n","kind":"lab","label":"l","x":)" + std::string(127, '[') +
                     std::string(127, ']') + "}";
  EXPECT_OK(qm_base::read_json_text<Line>(deep));
  std::string deeper = R"({"node_id":"n","kind":"lab","label":"l","x":)" + std::string(128, '[') +
                       std::string(128, ']') + "}";
  EXPECT_ERROR(qm_base::read_json_text<Line>(deeper), JsonErrorKind::DepthLimit,
               "recursion limit exceeded");
}

TEST(RecordReader, ValuesCarryNoDuplicateInformation) {
  // Read from a parsed value: the value holds one of each key, so it reads.
  Json v = Json::parse(kMinimal);
  ASSERT_OK_AND_ASSIGN(const Line line, qm_base::read_json_value<Line>(v));
  EXPECT_EQ(line.label, "HbA1c");
}

TEST(RecordReader, OptionalFieldMayDemandItsArrayPosition) {
  static constexpr std::string_view kFields[] = {"a", "b"};
  Json v = Json::array({1});
  ASSERT_OK_AND_ASSIGN(const qm_base::RecordReader r,
                       qm_base::RecordReader::open(JsonNode(v), "Pair", kFields));
  EXPECT_TRUE(r.positional());
  ASSERT_OK_AND_ASSIGN(const std::optional<int> lenient, r.optional<int>("b"));
  EXPECT_FALSE(lenient);
  EXPECT_ERROR(r.optional<int>("b", qm_base::ShortArray::kError), JsonErrorKind::InvalidLength,
               "invalid length 1, expected struct Pair with 2 elements");
  EXPECT_THROW((void)r.field("c"), qm_base::ProgrammingError);
}

TEST(JsonRead, IntegersAreRangeCheckedByType) {
  struct Case {
    std::string text;
    JsonErrorKind kind;
    std::string message;
  } i32_refusals[] = {
      {"2147483648", JsonErrorKind::InvalidValue,
       "invalid value: integer `2147483648`, expected i32"},
      {"1.5", JsonErrorKind::InvalidType, "invalid type: floating point `1.5`, expected i32"},
      {"1.0", JsonErrorKind::InvalidType, "invalid type: floating point `1.0`, expected i32"},
      {"\"1\"", JsonErrorKind::InvalidType, "invalid type: string \"1\", expected i32"},
  };
  for (const auto& c : i32_refusals) {
    EXPECT_ERROR(qm_base::read_json_text<std::int32_t>(c.text), c.kind, c.message) << c.text;
  }
  ASSERT_OK_AND_ASSIGN(const std::int32_t i32_min,
                       qm_base::read_json_text<std::int32_t>("-2147483648"));
  EXPECT_EQ(i32_min, INT32_MIN);
  ASSERT_OK_AND_ASSIGN(const std::int32_t i32_max,
                       qm_base::read_json_text<std::int32_t>("2147483647"));
  EXPECT_EQ(i32_max, INT32_MAX);
  ASSERT_OK_AND_ASSIGN(const std::uint64_t u64_max,
                       qm_base::read_json_text<std::uint64_t>("18446744073709551615"));
  EXPECT_EQ(u64_max, UINT64_MAX);
  EXPECT_ERROR(qm_base::read_json_text<std::uint64_t>("-1"), JsonErrorKind::InvalidValue,
               "invalid value: integer `-1`, expected u64");
  EXPECT_ERROR(qm_base::read_json_text<std::int64_t>("18446744073709551615"),
               JsonErrorKind::InvalidValue,
               "invalid value: integer `18446744073709551615`, expected i64");
  EXPECT_ERROR(qm_base::read_json_text<std::uint64_t>("1e20"), JsonErrorKind::InvalidType,
               "invalid type: floating point `100000000000000000000.0`, expected u64");
  ASSERT_OK_AND_ASSIGN(const std::optional<std::uint8_t> none,
                       qm_base::read_json_text<std::optional<std::uint8_t>>("null"));
  EXPECT_EQ(none, std::nullopt);
}

TEST(JsonRead, StringsInMessagesAreEscaped) {
  EXPECT_ERROR(qm_base::read_json_text<bool>(R"("a\"b\n\u0001")"), JsonErrorKind::InvalidType,
               "invalid type: string \"a\\\"b\\n\\u{1}\", expected a boolean");
  // As Rust's debug form: NUL is "\0", other controls "\u{..}".
  EXPECT_ERROR(qm_base::read_json_text<bool>(R"("\u0000\u007f")"), JsonErrorKind::InvalidType,
               "invalid type: string \"\\0\\u{7f}\", expected a boolean");
}

TEST(JsonRead, MapsTakeAnyKeys) {
  using Map = std::map<std::string, int>;
  ASSERT_OK_AND_ASSIGN(const Map m, qm_base::read_json_text<Map>(R"({"b":2,"a":1,"a":3})"));
  EXPECT_EQ(m, (Map{{"a", 3}, {"b", 2}}));
  EXPECT_ERROR(qm_base::read_json_text<Map>("[]"), JsonErrorKind::InvalidType,
               "invalid type: sequence, expected a map");
}

TEST(UnknownVariant, ListsTheTextsByCount) {
  constexpr std::string_view one[] = {"a"};
  constexpr std::string_view two[] = {"a", "b"};
  EXPECT_EQ(qm_base::json_unknown_variant("x", {}).message(),
            "unknown variant `x`, expected there are no variants");
  EXPECT_EQ(qm_base::json_unknown_variant("x", one).message(), "unknown variant `x`, expected `a`");
  EXPECT_EQ(qm_base::json_unknown_variant("x", two).message(),
            "unknown variant `x`, expected `a` or `b`");
}

TEST(JsonWriter, KeepsDeclarationOrderAndRoundTrips) {
  Line line{"n1",
            "dk",
            Kind::kSummaryDocument,
            "Label \"q\"",
            1e16,
            true,
            {{"loinc", "1-8"}, {"snomed", "22"}},
            Place{"heart", "chest", {}}};
  const std::string text = write_line(line);
  EXPECT_EQ(text,
            R"({"node_id":"n1","dedup_key":"dk","kind":"summary_document","label":"Label \"q\"",)"
            R"("value":1e+16,"self_reported":true,"codings":[{"system":"loinc","code":"1-8"},)"
            R"({"system":"snomed","code":"22"}],"placement":{"domain":"heart","place":"chest"}})");
  ASSERT_OK_AND_ASSIGN(const Line back, qm_base::read_json_text<Line>(text));
  EXPECT_EQ(back, line);
  // Through a Json value the keys come out sorted instead.
  EXPECT_EQ(qm_base::json_text(Json::parse(text)).substr(0, 12), R"({"codings":[)");
}

TEST(JsonWriter, WritesNonFiniteNumbersAsNullAndRefusesMisuse) {
  qm_base::JsonWriter w;
  w.begin_array()
      .number(std::numeric_limits<double>::infinity())
      .number(1.0)
      .integer(-2)
      .unsigned_integer(3)
      .null()
      .json(Json::object({{"b", 1}, {"a", 2}}))
      .raw("[1]")
      .end_array();
  EXPECT_EQ(w.take(), R"([null,1.0,-2,3,null,{"a":2,"b":1},[1]])");

  EXPECT_THROW(qm_base::JsonWriter().begin_object().string("no key"), qm_base::ProgrammingError);
  EXPECT_THROW(qm_base::JsonWriter().key("k"), qm_base::ProgrammingError);
  EXPECT_THROW(qm_base::JsonWriter().begin_array().end_object(), qm_base::ProgrammingError);
  EXPECT_THROW(qm_base::JsonWriter().begin_object().key("k").end_object(),
               qm_base::ProgrammingError);
  EXPECT_THROW(qm_base::JsonWriter().begin_array().take(), qm_base::ProgrammingError);
  EXPECT_THROW(qm_base::JsonWriter().null().null(), qm_base::ProgrammingError);
  qm_base::JsonWriter scalar;
  scalar.string("s");
  EXPECT_EQ(scalar.take(), "\"s\"");
}

}  // namespace
