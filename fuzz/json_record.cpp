// The typed record reader and the ordered writer: a few record shapes read
// from JSON text, each written back and read again to the same value.
#include "qm_base/json_record.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "fuzz_check.h"
#include "qm_base/error.h"
#include "qm_base/json.h"

namespace {

enum class Colour : std::uint8_t { Red, Green, Blue };
constexpr qm_base::EnumText<Colour> kColours[] = {
    {"red", Colour::Red}, {"green", Colour::Green}, {"blue", Colour::Blue}};

using Totals = std::map<std::string, std::int64_t>;

struct Sample {
  std::string name;
  std::int32_t count = 0;
  std::optional<std::uint8_t> small;
  std::optional<double> ratio;
  std::vector<std::string> tags;
  std::optional<Colour> colour;
  Totals totals;
  std::optional<bool> flag;
  bool operator==(const Sample&) const = default;
};

std::string_view colour_text(Colour c) {
  for (const auto& entry : kColours) {
    if (entry.value == c) return entry.text;
  }
  return "";
}

std::string write_sample(const Sample& s) {
  qm_base::JsonWriter w;
  w.begin_object();
  w.key("name").string(s.name);
  w.key("count").integer(s.count);
  if (s.small) w.key("small").unsigned_integer(*s.small);
  if (s.ratio) w.key("ratio").number(*s.ratio);
  w.key("tags").begin_array();
  for (const auto& t : s.tags) w.string(t);
  w.end_array();
  if (s.colour) w.key("colour").string(colour_text(*s.colour));
  w.key("totals").begin_object();
  for (const auto& [k, v] : s.totals) w.key(k).integer(v);
  w.end_object();
  if (s.flag) w.key("flag").boolean(*s.flag);
  w.end_object();
  return w.take();
}

}  // namespace

template <>
struct qm_base::JsonRead<Colour> {
  static qm_base::Result<Colour, qm_base::JsonError> read(const qm_base::JsonNode& n) {
    return qm_base::read_enum(n, kColours);
  }
};

template <>
struct qm_base::JsonRead<Sample> {
  static qm_base::Result<Sample, qm_base::JsonError> read(const qm_base::JsonNode& n) {
    static constexpr std::string_view kFields[] = {"name", "count",  "small",  "ratio",
                                                   "tags", "colour", "totals", "flag"};
    auto r = qm_base::RecordReader::open(n, "Sample", kFields);
    if (!r) return qm_base::make_unexpected(r.error());
    Sample s;
    QM_TRY_ASSIGN(s.name, r->required<std::string>("name"));
    QM_TRY_ASSIGN(s.count, r->required<std::int32_t>("count"));
    QM_TRY_ASSIGN(s.small, r->optional<std::uint8_t>("small"));
    QM_TRY_ASSIGN(s.ratio, r->optional<double>("ratio"));
    QM_TRY_ASSIGN(s.tags, r->required<std::vector<std::string>>("tags"));
    QM_TRY_ASSIGN(s.colour, r->optional<Colour>("colour"));
    QM_TRY_ASSIGN(s.totals, r->required<Totals>("totals"));
    QM_TRY_ASSIGN(s.flag, r->optional<bool>("flag"));
    return s;
  }
};

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = qm_fuzz::text_of(data, size);

  auto sample = qm_base::read_json_text<Sample>(text);
  if (sample) {
    const std::string written = write_sample(*sample);
    auto again = qm_base::read_json_text<Sample>(written);
    FUZZ_CHECK(again.has_value());
    FUZZ_CHECK(*again == *sample);
    FUZZ_CHECK(write_sample(*again) == written);
  } else {
    FUZZ_CHECK(!sample.error().message().empty());
  }

  // Other shapes over the same text: lists, maps, optionals and integers of
  // every width, as fields of other records read them.
  (void)qm_base::read_json_text<std::vector<std::optional<std::int8_t>>>(text);
  (void)qm_base::read_json_text<std::map<std::string, std::vector<std::uint64_t>>>(text);
  (void)qm_base::read_json_text<std::vector<Sample>>(text);
  (void)qm_base::read_json_text<std::optional<Colour>>(text);
  if (auto value = qm_base::parse_json(text)) {
    (void)qm_base::read_json_value<Sample>(*value);
    (void)qm_base::read_json_value<std::vector<std::int16_t>>(*value);
  }
  return 0;
}
