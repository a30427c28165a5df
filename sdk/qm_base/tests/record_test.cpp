// Declared records: the JSON reader and writer and the byte form that follow
// from one declaration, checked against the rules of the hand-written readers.
#include "qm_base/record.h"

#include <gtest/gtest.h>

#include "qm_base/encoding.h"
#include "qm_base/testing.h"

namespace sample {

enum class Kind { kLab, kEvent, kSummaryDocument };
enum class Role { kReader, kWriter };

struct Coding {
  std::string system;
  std::string code;
  std::optional<std::string> display;
  bool operator==(const Coding&) const = default;
};

// Every field kind, rule and value type the declaration offers.
struct Everything {
  std::string id;
  std::int32_t count = 0;
  std::uint64_t size = 0;
  double ratio = 0;
  bool flag = false;
  Kind kind = Kind::kLab;
  std::optional<std::string> note;             // optional, omitted when empty
  std::optional<std::int64_t> offset;          // optional, written as null
  std::optional<Role> role;                    // optional, required in the array form
  std::vector<std::string> tags;               // defaulted, omitted when empty
  std::uint32_t version = 3;                   // defaulted to the record's own default
  std::map<std::string, std::int8_t> weights;  // defaulted, always written
  Coding coding;
  std::vector<Coding> codings;
  std::optional<Coding> extra;
  std::vector<std::uint8_t> key;  // hex text in JSON, a byte string in bytes
  std::optional<float> small;     // f32 in bytes
  bool operator==(const Everything&) const = default;
};

qm_base::Result<std::vector<std::uint8_t>, qm_base::JsonError> read_hex(
    const qm_base::JsonNode& node) {
  auto text = qm_base::JsonRead<std::string>::read(node);
  if (!text) return qm_base::make_unexpected(std::move(text).error());
  auto bytes = qm_base::hex_decode(*text);
  if (!bytes) return qm_base::make_unexpected(qm_base::json_invalid_value(node.value(), "hex"));
  return std::move(*bytes);
}

void write_hex(qm_base::JsonWriter& w, const std::vector<std::uint8_t>& bytes) {
  w.string(qm_base::hex_encode(bytes));
}

}  // namespace sample

template <>
struct qm_base::EnumTexts<sample::Kind> {
  static constexpr std::string_view name = "Kind";
  static constexpr qm_base::EnumText<sample::Kind> table[] = {
      {"lab", sample::Kind::kLab},
      {"event", sample::Kind::kEvent},
      {"summary_document", sample::Kind::kSummaryDocument}};
};

template <>
struct qm_base::EnumTexts<sample::Role> {
  static constexpr std::string_view name = "Role";
  static constexpr qm_base::EnumOtherType other_type = qm_base::EnumOtherType::kInvalidTypeEnum;
  static constexpr qm_base::EnumText<sample::Role> table[] = {{"reader", sample::Role::kReader},
                                                              {"writer", sample::Role::kWriter}};
};

template <>
struct qm_base::RecordFields<sample::Coding> {
  using C = sample::Coding;
  static constexpr std::string_view name = "Coding";
  static inline const auto fields = std::tuple{
      qm_base::required("system", &C::system),
      qm_base::required("code", &C::code),
      qm_base::optional("display", &C::display),
  };
};

template <>
struct qm_base::RecordFields<sample::Everything> {
  using E = sample::Everything;
  static constexpr std::string_view name = "Everything";
  static inline const auto fields = std::tuple{
      qm_base::required("id", &E::id),
      qm_base::required("count", &E::count),
      qm_base::required("size", &E::size),
      qm_base::required("ratio", &E::ratio),
      qm_base::required("flag", &E::flag),
      qm_base::required("kind", &E::kind),
      qm_base::optional("note", &E::note),
      qm_base::optional("offset", &E::offset, qm_base::WriteAbsent::kNull),
      qm_base::optional("role", &E::role, qm_base::ShortArray::kError),
      qm_base::defaulted("tags", &E::tags, qm_base::WriteDefault::kOmitIfDefault),
      qm_base::defaulted("version", &E::version),
      qm_base::defaulted("weights", &E::weights, {{"w", 1}}),
      qm_base::required("coding", &E::coding),
      qm_base::defaulted("codings", &E::codings, {}, qm_base::WriteDefault::kOmitIfDefault),
      qm_base::optional("extra", &E::extra),
      qm_base::required(
          "key", &E::key,
          qm_base::JsonCodec<std::vector<std::uint8_t>>{sample::read_hex, sample::write_hex}),
      qm_base::optional("small", &E::small),
  };
};

// float has no JSON form of its own in qm_base; the sample gives it one.
template <>
struct qm_base::JsonRead<float> {
  static qm_base::Result<float, qm_base::JsonError> read(const qm_base::JsonNode& node) {
    return qm_base::JsonRead<double>::read(node).map(
        [](double d) { return static_cast<float>(d); });
  }
};
template <>
struct qm_base::JsonWrite<float> {
  static void write(qm_base::JsonWriter& w, float v) { w.number(static_cast<double>(v)); }
};

namespace {

using qm_base::Json;
using sample::Coding;
using sample::Everything;
using sample::Kind;
using sample::Role;

Everything full() {
  Everything e;
  e.id = "n1";
  e.count = -7;
  e.size = 18446744073709551615u;
  e.ratio = 1.5;
  e.flag = true;
  e.kind = Kind::kSummaryDocument;
  e.note = "a \"note\"";
  e.offset = -1;
  e.role = Role::kWriter;
  e.tags = {"x", "y"};
  e.version = 9;
  e.weights = {{"a", -2}, {"b", 3}};
  e.coding = {"loinc", "4548-4", "HbA1c"};
  e.codings = {{"s", "c", std::nullopt}};
  e.extra = Coding{"e", "f", std::nullopt};
  e.key = {0x00, 0xab, 0xff};
  e.small = 0.5f;
  return e;
}

// The fewest fields a reader accepts, and what that gives.
constexpr const char* kMinimal =
    R"({"id":"n","count":1,"size":2,"ratio":0,"flag":false,"kind":"lab",)"
    R"("coding":{"system":"s","code":"c"},"key":""})";

Everything minimal() {
  Everything e;
  e.id = "n";
  e.count = 1;
  e.size = 2;
  e.coding = {"s", "c", std::nullopt};
  e.weights = {{"w", 1}};
  return e;
}

TEST(Record, JsonRoundTripOfEveryFieldKind) {
  const Everything e = full();
  const std::string text = qm_base::to_json_text(e);
  EXPECT_EQ(text, R"({"id":"n1","count":-7,"size":18446744073709551615,"ratio":1.5,"flag":true,)"
                  R"("kind":"summary_document","note":"a \"note\"","offset":-1,"role":"writer",)"
                  R"("tags":["x","y"],"version":9,"weights":{"a":-2,"b":3},)"
                  R"("coding":{"system":"loinc","code":"4548-4","display":"HbA1c"},)"
                  R"("codings":[{"system":"s","code":"c"}],"extra":{"system":"e","code":"f"},)"
                  R"("key":"00abff","small":0.5})");
  ASSERT_OK_AND_ASSIGN(const Everything back, qm_base::read_json_text<Everything>(text));
  EXPECT_EQ(back, e);

  // Absent values: left out, null, or written anyway as each field says.
  const std::string minimal_text = qm_base::to_json_text(minimal());
  EXPECT_EQ(minimal_text,
            R"({"id":"n","count":1,"size":2,"ratio":0.0,"flag":false,"kind":"lab",)"
            R"("offset":null,"version":3,"weights":{"w":1},"coding":{"system":"s","code":"c"},)"
            R"("key":""})");
  ASSERT_OK_AND_ASSIGN(const Everything read_minimal,
                       qm_base::read_json_text<Everything>(minimal_text));
  EXPECT_EQ(read_minimal, minimal());

  // The value form holds the same members, with its keys sorted.
  const Json value = qm_base::to_json_value(e);
  ASSERT_OK_AND_ASSIGN(const Json parsed, qm_base::parse_json(text));
  EXPECT_EQ(value, parsed);
  ASSERT_OK_AND_ASSIGN(const Everything from_value, qm_base::read_json_value<Everything>(value));
  EXPECT_EQ(from_value, e);

  qm_base::JsonWriter w;
  w.begin_array();
  qm_base::write_json(w, e.coding);
  qm_base::write_json(w, Kind::kEvent);
  w.end_array();
  EXPECT_EQ(w.take(), R"([{"system":"loinc","code":"4548-4","display":"HbA1c"},"event"])");
  EXPECT_EQ(qm_base::enum_text(Role::kReader), "reader");
}

TEST(Record, ByteRoundTripOfEveryFieldKind) {
  for (const Everything& e : {full(), minimal()}) {
    const auto bytes = qm_base::to_bytes(e);
    ASSERT_OK_AND_ASSIGN(const Everything back, qm_base::from_bytes<Everything>(bytes));
    EXPECT_EQ(back, e);
  }
  // The layout, pinned on a small record: fields in order, lengths and tags.
  const Coding coding{"ab", "", "é"};
  EXPECT_EQ(qm_base::to_bytes(coding), (std::vector<std::uint8_t>{0, 0, 0, 2, 'a', 'b', 0, 0, 0, 0,
                                                                  1, 0, 0, 0, 2, 0xC3, 0xA9}));
  EXPECT_EQ(qm_base::to_bytes(std::vector<Kind>{Kind::kLab, Kind::kSummaryDocument}),
            (std::vector<std::uint8_t>{0, 0, 0, 2, 0, 0, 0, 1, 0, 0, 0, 3}));
  EXPECT_EQ(qm_base::to_bytes(std::optional<Coding>()), (std::vector<std::uint8_t>{0}));
}

TEST(Record, ReaderRules) {
  const std::string base = R"("id":"n","count":1,"size":2,"ratio":0,"flag":false,"kind":"lab",)"
                           R"("coding":{"system":"s","code":"c"})";
  const auto object = [&](const std::string& more, const std::string& key = "") {
    return "{" + base + R"(,"key":")" + key + "\"" + more + "}";
  };
  struct Case {
    std::string name;
    std::string text;
    std::string error;  // empty: reads as minimal() changed by `change`
    void (*change)(Everything&) = nullptr;
  } cases[] = {
      {"minimal", kMinimal, ""},
      {"unknown keys are skipped", object(R"(,"zz":[1,{"a":null}],"zz":2)"), ""},
      {"null optional reads as absent", object(R"(,"note":null,"role":null,"extra":null)"), ""},
      {"defaulted absent takes its fallback", object(""), ""},
      {"enumeration by text", object(R"(,"role":"reader")"), "",
       [](Everything& e) { e.role = Role::kReader; }},
      {"enumeration as a one-key object", object(R"(,"role":{"writer":null})"), "",
       [](Everything& e) { e.role = Role::kWriter; }},
      {"custom field reads through its codec", object("", "0a"), "",
       [](Everything& e) { e.key = {0x0a}; }},
      {"duplicate field", object(R"(,"note":null,"note":"b")"), "duplicate field `note`"},
      {"duplicate field in a nested record",
       object(R"(,"extra":{"system":"a","system":"b","code":"c"})"), "duplicate field `system`"},
      {"missing field", R"({"id":"n","count":1})", "missing field `size`"},
      {"missing nested field", object(R"(,"extra":{"system":"a"})"), "missing field `code`"},
      {"positional, complete",
       R"(["n",1,2,0,false,"lab",null,null,"reader",[],3,{"w":1},["s","c"],[],null,"",null])", "",
       [](Everything& e) { e.role = Role::kReader; }},
      {"positional, short before a required field", R"(["n",1,2,0,false])",
       "invalid length 5, expected struct Everything with 17 elements"},
      {"positional, short before an optional that demands its position",
       R"(["n",1,2,0,false,"lab",null,null])",
       "invalid length 8, expected struct Everything with 17 elements"},
      {"positional, too long",
       R"(["n",1,2,0,false,"lab",null,null,null,[],3,{},["s","c"],[],null,"",null,1])",
       "invalid length 18, expected fewer elements in array"},
      {"wrong shape", "7", "invalid type: integer `7`, expected struct Everything"},
      {"wrong type", object(R"(,"note":1)"), "invalid type: integer `1`, expected a string"},
      {"integer out of range", object(R"(,"weights":{"a":300})"),
       "invalid value: integer `300`, expected i8"},
      {"unknown enumeration text", object(R"(,"role":"admin")"),
       "unknown variant `admin`, expected `reader` or `writer`"},
      {"enumeration of another type, plain wording",
       R"({"id":"n","count":1,"size":2,"ratio":0,"flag":false,"kind":1})", "expected value"},
      {"enumeration of another type, naming the enumeration", object(R"(,"role":true)"),
       "invalid type: boolean `true`, expected enum Role"},
      {"defaulted present null is read as its type", object(R"(,"tags":null)"),
       "invalid type: null, expected a sequence"},
      {"custom codec error", object("", "zz"), "invalid value: string \"zz\", expected hex"},
      {"first failing field in declaration order", R"({"id":"n","count":"1"})",
       "invalid type: string \"1\", expected i32"},
  };
  for (const auto& c : cases) {
    auto read = qm_base::read_json_text<Everything>(c.text);
    if (c.error.empty()) {
      ASSERT_OK(read) << c.name;
      Everything expected = minimal();
      if (c.change) c.change(expected);
      EXPECT_EQ(*read, expected) << c.name;
    } else {
      EXPECT_ERROR_TEXT(read, c.error) << c.name;
    }
  }
}

// ---- record-wide choices ------------------------------------------------------------

struct Strict {
  std::string a;
  std::int32_t b = 0;
  std::optional<std::string> c;
  bool operator==(const Strict&) const = default;
};

}  // namespace

template <>
struct qm_base::RecordFields<Strict> {
  static constexpr std::string_view name = "Strict";
  static constexpr qm_base::RecordForm form = qm_base::RecordForm::kObjectOnly;
  static constexpr qm_base::FieldErrorOrder errors = qm_base::FieldErrorOrder::kTypeBeforeMissing;
  static inline const auto fields = std::tuple{
      qm_base::required("a", &Strict::a),
      qm_base::required("b", &Strict::b),
      qm_base::optional("c", &Strict::c),
  };
};

namespace {

TEST(Record, RecordWideChoices) {
  const struct {
    const char* text;
    const char* error;
  } cases[] = {
      {R"(["x",1])", "invalid type: sequence, expected an object"},
      {R"({"b":"1"})", "invalid type: string \"1\", expected i32"},  // before `a` missing
      {R"({"c":2})", "invalid type: integer `2`, expected a string"},
      {R"({"c":"x","b":2})", "missing field `a`"},
      {R"({"a":"x","a":"y"})", "duplicate field `a`"},
  };
  for (const auto& c : cases) EXPECT_ERROR_TEXT(qm_base::read_json_text<Strict>(c.text), c.error);
  ASSERT_OK_AND_ASSIGN(const Strict s, qm_base::read_json_text<Strict>(R"({"b":2,"a":"x"})"));
  EXPECT_EQ(s, (Strict{"x", 2, std::nullopt}));
}

// ---- the same as a hand-written reader and writer -------------------------------------

// A record shaped like a device attestation, read and written by hand in the
// style of the landed readers.
struct Attestation {
  std::string individual_did;
  std::string device_did;
  Kind device_class = Kind::kLab;
  std::uint64_t version = 0;
  std::optional<Role> role;
  std::vector<Coding> codings;
  bool operator==(const Attestation&) const = default;
};

constexpr qm_base::EnumText<Kind> kKindTexts[] = {
    {"lab", Kind::kLab}, {"event", Kind::kEvent}, {"summary_document", Kind::kSummaryDocument}};
constexpr qm_base::EnumText<Role> kRoleTexts[] = {{"reader", Role::kReader},
                                                  {"writer", Role::kWriter}};

qm_base::Result<Coding, qm_base::JsonError> hand_read_coding(const qm_base::JsonNode& node) {
  static constexpr std::string_view kFields[] = {"system", "code", "display"};
  QM_TRY_ASSIGN(const auto r, qm_base::RecordReader::open(node, "Coding", kFields));
  QM_TRY_ASSIGN(auto system, r.required<std::string>("system"));
  QM_TRY_ASSIGN(auto code, r.required<std::string>("code"));
  QM_TRY_ASSIGN(auto display, r.optional<std::string>("display"));
  return Coding{std::move(system), std::move(code), std::move(display)};
}

qm_base::Result<Attestation, qm_base::JsonError> hand_read(const qm_base::JsonNode& node) {
  static constexpr std::string_view kFields[] = {"individual_did", "device_did", "device_class",
                                                 "version",        "role",       "codings"};
  QM_TRY_ASSIGN(const auto r, qm_base::RecordReader::open(node, "Attestation", kFields));
  Attestation out;
  QM_TRY_ASSIGN(out.individual_did, r.required<std::string>("individual_did"));
  QM_TRY_ASSIGN(out.device_did, r.required<std::string>("device_did"));
  auto class_node = r.field("device_class");
  if (!class_node) return qm_base::make_unexpected(r.missing("device_class"));
  QM_TRY_ASSIGN(out.device_class, qm_base::read_enum(*class_node, kKindTexts));
  QM_TRY_ASSIGN(out.version, r.required<std::uint64_t>("version"));
  auto role_node = r.field("role");
  if (role_node && !role_node->value().is_null()) {
    // Role names itself when the value is neither a text nor an object.
    const Json& v = role_node->value();
    if (!v.is_string() && !v.is_object()) {
      return qm_base::make_unexpected(qm_base::json_invalid_type(v, "enum Role"));
    }
    QM_TRY_ASSIGN(out.role, qm_base::read_enum(*role_node, kRoleTexts));
  }
  if (auto codings = r.field("codings")) {
    const auto* array = qm_base::as_array(codings->value());
    if (array == nullptr) {
      return qm_base::make_unexpected(qm_base::json_invalid_type(codings->value(), "a sequence"));
    }
    for (std::size_t i = 0; i < array->size(); ++i) {
      QM_TRY_ASSIGN(auto coding, hand_read_coding(codings->element(i, (*array)[i])));
      out.codings.push_back(std::move(coding));
    }
  }
  return out;
}

std::string hand_write(const Attestation& a) {
  qm_base::JsonWriter w;
  w.begin_object();
  w.key("individual_did").string(a.individual_did);
  w.key("device_did").string(a.device_did);
  w.key("device_class").string(kKindTexts[static_cast<std::size_t>(a.device_class)].text);
  w.key("version").unsigned_integer(a.version);
  if (a.role) w.key("role").string(kRoleTexts[static_cast<std::size_t>(*a.role)].text);
  if (!a.codings.empty()) {
    w.key("codings").begin_array();
    for (const Coding& c : a.codings) {
      w.begin_object().key("system").string(c.system).key("code").string(c.code);
      if (c.display) w.key("display").string(*c.display);
      w.end_object();
    }
    w.end_array();
  }
  w.end_object();
  return w.take();
}

}  // namespace

template <>
struct qm_base::RecordFields<Attestation> {
  using A = Attestation;
  static constexpr std::string_view name = "Attestation";
  static inline const auto fields = std::tuple{
      qm_base::required("individual_did", &A::individual_did),
      qm_base::required("device_did", &A::device_did),
      qm_base::required("device_class", &A::device_class),
      qm_base::required("version", &A::version),
      qm_base::optional("role", &A::role),
      qm_base::defaulted("codings", &A::codings, qm_base::WriteDefault::kOmitIfDefault),
  };
};

namespace {

TEST(Record, DeclaredReaderAndWriterMatchTheHandWrittenPair) {
  const char* texts[] = {
      R"({"individual_did":"i","device_did":"d","device_class":"event","version":3})",
      // NOLINTNEXTLINE(bugprone-suspicious-missing-comma): one text split over two lines
      R"({"device_did":"d","individual_did":"i","device_class":{"lab":null},"version":0,)"
      R"("role":"writer","codings":[["s","c"],{"system":"t","code":"u","display":null}],"x":1})",
      R"(["i","d","lab",1,null,[]])",
      R"(["i","d","lab",1,"reader",[],7])",
      R"(["i","d"])",
      R"({"individual_did":"i","device_did":"d","version":1})",
      R"({"individual_did":"i","device_did":"d","device_class":"x","version":1})",
      R"({"individual_did":"i","device_did":"d","device_class":7,"version":1})",
      R"({"individual_did":"i","device_did":"d","device_class":"lab","version":-1})",
      R"({"individual_did":"i","device_did":"d","device_class":"lab","version":1,"role":1})",
      R"({"individual_did":"i","device_did":"d","device_class":"lab","version":1,"codings":{}})",
      R"({"individual_did":"i","device_did":"d","device_class":"lab","version":1,)"
      R"("codings":[{"system":"s"}]})",
      R"({"individual_did":"i","device_did":"d","individual_did":"j"})",
      R"({"individual_did":"i","device_did":"d","device_class":"lab","version":1,"role":null,)"
      R"("role":"reader"})",
      R"("text")",
  };
  for (const char* text : texts) {
    const auto parsed = qm_base::parse_json_recording_duplicates(text);
    ASSERT_OK(parsed) << text;
    const auto hand =
        hand_read(qm_base::JsonNode(parsed->value, &parsed->duplicates, std::string()));
    const auto declared = qm_base::read_json_text<Attestation>(text);
    ASSERT_EQ(hand.has_value(), declared.has_value()) << text;
    if (hand) {
      EXPECT_EQ(*hand, *declared) << text;
      EXPECT_EQ(qm_base::to_json_text(*declared), hand_write(*hand)) << text;
    } else {
      EXPECT_EQ(qm_base::testing::error_text(hand.error()),
                qm_base::testing::error_text(declared.error()))
          << text;
    }
  }
}

}  // namespace
