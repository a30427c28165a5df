// The typed record reader and the ordered writer, exercised through a small
// record family shaped like the core's index lines: required and optional
// texts, a number, an enumeration, a defaulted flag, a list of nested records
// and an optional nested record.
#include "qm_base/json_record.h"

#include <gtest/gtest.h>

namespace {

using qm_base::Json;
using qm_base::JsonError;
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
    auto r = RecordReader::open(node, "Coding", kFields);
    if (!r) return make_unexpected(r.error());
    Coding c;
    auto system = r->required<std::string>("system");
    if (!system) return make_unexpected(system.error());
    auto code = r->required<std::string>("code");
    if (!code) return make_unexpected(code.error());
    return Coding{*system, *code};
  }
};

template <>
struct qm_base::JsonRead<Place> {
  static Result<Place, JsonError> read(const JsonNode& node) {
    static constexpr std::string_view kFields[] = {"domain", "place", "secondary"};
    auto r = RecordReader::open(node, "Place", kFields);
    if (!r) return make_unexpected(r.error());
    auto domain = r->required<std::string>("domain");
    if (!domain) return make_unexpected(domain.error());
    auto place = r->optional<std::string>("place");
    if (!place) return make_unexpected(place.error());
    auto secondary = r->defaulted<std::vector<std::string>>("secondary", {});
    if (!secondary) return make_unexpected(secondary.error());
    return Place{*domain, *place, *secondary};
  }
};

template <>
struct qm_base::JsonRead<Line> {
  static Result<Line, JsonError> read(const JsonNode& node) {
    static constexpr std::string_view kFields[] = {
        "node_id", "dedup_key", "kind", "label", "value", "self_reported", "codings", "placement"};
    auto r = RecordReader::open(node, "Line", kFields);
    if (!r) return make_unexpected(r.error());
    Line line;
#define READ_INTO(target, expr)                \
  {                                            \
    auto v = (expr);                           \
    if (!v) return make_unexpected(v.error()); \
    target = std::move(*v);                    \
  }
    READ_INTO(line.node_id, r->required<std::string>("node_id"));
    READ_INTO(line.dedup_key, r->optional<std::string>("dedup_key"));
    READ_INTO(line.kind, r->required<Kind>("kind"));
    READ_INTO(line.label, r->required<std::string>("label"));
    READ_INTO(line.value, r->optional<double>("value"));
    READ_INTO(line.self_reported, r->defaulted<bool>("self_reported", false));
    READ_INTO(line.codings, r->defaulted<std::vector<Coding>>("codings", {}));
    READ_INTO(line.placement, r->optional<Place>("placement"));
#undef READ_INTO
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

std::string read_error(std::string_view text) {
  auto line = qm_base::read_json_text<Line>(text);
  EXPECT_FALSE(line.has_value()) << text;
  return line ? std::string() : line.error().message();
}

constexpr const char* kMinimal = R"({"node_id":"n1","kind":"lab","label":"HbA1c"})";

TEST(RecordReader, ReadsAMinimalObjectWithDefaults) {
  auto line = qm_base::read_json_text<Line>(kMinimal);
  ASSERT_TRUE(line.has_value()) << line.error().message();
  EXPECT_EQ(line->node_id, "n1");
  EXPECT_EQ(line->kind, Kind::kLab);
  EXPECT_FALSE(line->dedup_key);
  EXPECT_FALSE(line->value);
  EXPECT_FALSE(line->self_reported);
  EXPECT_TRUE(line->codings.empty());
  EXPECT_FALSE(line->placement);
  EXPECT_EQ(write_line(*line), kMinimal);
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
    auto line = qm_base::read_json_text<Line>(c.text);
    ASSERT_TRUE(line.has_value()) << c.name << ": " << line.error().message();
    EXPECT_EQ(*line, c.expected) << c.name;
  }
}

TEST(RecordReader, RefusalsCarryTheirFixedWording) {
  struct Case {
    const char* text;
    const char* message;
  } cases[] = {
      // missing fields: the first in declaration order
      {R"({"node_id":"n","kind":"lab"})", "missing field `label`"},
      {R"({"label":"l"})", "missing field `node_id`"},
      {R"({"node_id":"n","label":"l"})", "missing field `kind`"},
      // repeated fields, also after null and with equal values
      {R"({"node_id":"n","dedup_key":null,"kind":"lab","label":"l","dedup_key":"a"})",
       "duplicate field `dedup_key`"},
      {R"({"node_id":"n","node_id":"n","kind":"lab","label":"l"})", "duplicate field `node_id`"},
      {R"({"node_id":"n","kind":"lab","label":"l","placement":{"domain":"a","domain":"b"}})",
       "duplicate field `domain`"},
      {R"({"node_id":"n","kind":"lab","label":"l","codings":[{"system":"s","code":"c","code":"d"}]})",
       "duplicate field `code`"},
      // positional lengths
      {R"(["n",null,"lab"])", "invalid length 3, expected struct Line with 8 elements"},
      {R"(["n",null])", "invalid length 2, expected struct Line with 8 elements"},
      {R"(["n",null,"lab","l",null,false,[],null,1])",
       "invalid length 9, expected fewer elements in array"},
      {R"({"node_id":"n","kind":"lab","label":"l","codings":[["loinc"]]})",
       "invalid length 1, expected struct Coding with 2 elements"},
      // shapes and types
      {R"("n")", "invalid type: string \"n\", expected struct Line"},
      {"null", "invalid type: null, expected struct Line"},
      {R"({"node_id":"n","kind":"lab","label":null})", "invalid type: null, expected a string"},
      {R"({"node_id":7,"kind":"lab","label":"l"})", "invalid type: integer `7`, expected a string"},
      {R"({"node_id":"n","kind":"lab","label":"l","value":"7"})",
       "invalid type: string \"7\", expected f64"},
      {R"({"node_id":"n","kind":"lab","label":"l","self_reported":null})",
       "invalid type: null, expected a boolean"},
      {R"({"node_id":"n","kind":"lab","label":"l","codings":null})",
       "invalid type: null, expected a sequence"},
      {R"({"node_id":"n","kind":"lab","label":"l","codings":{}})",
       "invalid type: map, expected a sequence"},
      {R"({"node_id":"n","kind":"lab","label":"l","placement":true})",
       "invalid type: boolean `true`, expected struct Place"},
      // enumerations
      {R"({"node_id":"n","kind":"Lab","label":"l"})",
       "unknown variant `Lab`, expected one of `lab`, `event`, `summary_document`"},
      {R"({"node_id":"n","kind":{"lab":1},"label":"l"})",
       "invalid type: integer `1`, expected unit"},
      {R"({"node_id":"n","kind":{},"label":"l"})",
       "invalid value: map, expected map with a single key"},
      {R"({"node_id":"n","kind":{"lab":null,"event":null},"label":"l"})",
       "invalid value: map, expected map with a single key"},
      {R"({"node_id":"n","kind":{"nope":null},"label":"l"})",
       "unknown variant `nope`, expected one of `lab`, `event`, `summary_document`"},
      {R"({"node_id":"n","kind":3,"label":"l"})", "expected value"},
      {R"({"node_id":"n","kind":null,"label":"l"})", "expected value"},
      // the reader's own limits
      {"1e999", "number out of range"},
  };
  for (const auto& c : cases) EXPECT_EQ(read_error(c.text), c.message) << c.text;
}

TEST(RecordReader, NestingBeyond128LevelsIsRefusedInText) {
  std::string deep = R"({"node_id":"n","kind":"lab","label":"l","x":)" + std::string(127, '[') +
                     std::string(127, ']') + "}";
  EXPECT_TRUE(qm_base::read_json_text<Line>(deep).has_value());
  std::string deeper = R"({"node_id":"n","kind":"lab","label":"l","x":)" + std::string(128, '[') +
                       std::string(128, ']') + "}";
  EXPECT_EQ(read_error(deeper), "recursion limit exceeded");
}

TEST(RecordReader, ValuesCarryNoDuplicateInformation) {
  // Read from a parsed value: the value holds one of each key, so it reads.
  Json v = Json::parse(kMinimal);
  auto line = qm_base::read_json_value<Line>(v);
  ASSERT_TRUE(line.has_value());
  EXPECT_EQ(line->label, "HbA1c");
}

TEST(RecordReader, OptionalFieldMayDemandItsArrayPosition) {
  static constexpr std::string_view kFields[] = {"a", "b"};
  Json v = Json::array({1});
  auto r = qm_base::RecordReader::open(JsonNode(v), "Pair", kFields);
  ASSERT_TRUE(r.has_value());
  EXPECT_TRUE(r->positional());
  auto lenient = r->optional<int>("b");
  ASSERT_TRUE(lenient.has_value());
  EXPECT_FALSE(*lenient);
  auto strict = r->optional<int>("b", qm_base::ShortArray::kError);
  ASSERT_FALSE(strict.has_value());
  EXPECT_EQ(strict.error().message(), "invalid length 1, expected struct Pair with 2 elements");
  EXPECT_THROW((void)r->field("c"), qm_base::ProgrammingError);
}

TEST(JsonRead, IntegersAreRangeCheckedByType) {
  struct Case {
    std::string text;
    std::string message;  // empty: reads
  } i32_cases[] = {
      {"-2147483648", ""},
      {"2147483647", ""},
      {"2147483648", "invalid value: integer `2147483648`, expected i32"},
      {"1.5", "invalid type: floating point `1.5`, expected i32"},
      {"1.0", "invalid type: floating point `1.0`, expected i32"},
      {"\"1\"", "invalid type: string \"1\", expected i32"},
  };
  for (const auto& c : i32_cases) {
    auto v = qm_base::read_json_text<std::int32_t>(c.text);
    EXPECT_EQ(v ? std::string() : v.error().message(), c.message) << c.text;
  }
  EXPECT_EQ(qm_base::read_json_text<std::uint64_t>("18446744073709551615").value(), UINT64_MAX);
  EXPECT_EQ(qm_base::read_json_text<std::uint64_t>("-1").error().message(),
            "invalid value: integer `-1`, expected u64");
  EXPECT_EQ(qm_base::read_json_text<std::int64_t>("18446744073709551615").error().message(),
            "invalid value: integer `18446744073709551615`, expected i64");
  EXPECT_EQ(qm_base::read_json_text<std::uint64_t>("1e20").error().message(),
            "invalid type: floating point `100000000000000000000.0`, expected u64");
  EXPECT_EQ(qm_base::read_json_text<std::optional<std::uint8_t>>("null").value(), std::nullopt);
}

TEST(JsonRead, StringsInMessagesAreEscaped) {
  EXPECT_EQ(qm_base::read_json_text<bool>(R"("a\"b\n\u0001")").error().message(),
            "invalid type: string \"a\\\"b\\n\\u{1}\", expected a boolean");
  // As Rust's debug form: NUL is "\0", other controls "\u{..}".
  EXPECT_EQ(qm_base::read_json_text<bool>(R"("\u0000\u007f")").error().message(),
            "invalid type: string \"\\0\\u{7f}\", expected a boolean");
}

TEST(JsonRead, MapsTakeAnyKeys) {
  auto m = qm_base::read_json_text<std::map<std::string, int>>(R"({"b":2,"a":1,"a":3})");
  ASSERT_TRUE(m.has_value());
  EXPECT_EQ(*m, (std::map<std::string, int>{{"a", 3}, {"b", 2}}));
  EXPECT_EQ((qm_base::read_json_text<std::map<std::string, int>>("[]").error().message()),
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
  auto back = qm_base::read_json_text<Line>(text);
  ASSERT_TRUE(back.has_value()) << back.error().message();
  EXPECT_EQ(*back, line);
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
