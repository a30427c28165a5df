// Unicode facilities: our own strict UTF-8 decoder (so validation never
// depends on a library's leniency) and ICU for properties, case mapping and
// normalisation. ICU works on UTF-16 with int32 lengths; texts are converted
// once on the way in and once on the way out.
#include "qm_base/unicode.h"

#include <unicode/uchar.h>
#include <unicode/unorm2.h>
#include <unicode/ustring.h>

#include <limits>

#include "qm_base/result.h"

namespace qm_base {
namespace {

constexpr char32_t kReplacementCharacter = 0xFFFD;
constexpr char32_t kMaxCodePoint = 0x10FFFF;
// ICU counts in int32; UTF-16 needs at most one unit per UTF-8 byte, and a
// full case mapping can triple the length. Texts beyond this are refused as
// a caller's fault long before any int32 arithmetic could overflow.
constexpr std::size_t kMaxIcuInputBytes = std::size_t{1} << 28;

bool is_continuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// Converts UTF-8 (ill-formed sequences become U+FFFD) to UTF-16.
std::u16string to_utf16(std::string_view utf8) {
  if (utf8.size() > kMaxIcuInputBytes)
    throw ProgrammingError("text too large for Unicode processing");
  std::u16string out;
  out.reserve(utf8.size());
  std::size_t pos = 0;
  while (pos < utf8.size()) {
    char32_t cp = kReplacementCharacter;
    if (auto decoded = decode_utf8(utf8, pos)) {
      cp = decoded->code_point;
      pos += decoded->length;
    } else {
      ++pos;
    }
    if (cp >= 0x10000) {
      const char32_t value = cp - 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (value >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (value & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(cp));
    }
  }
  return out;
}

std::string from_utf16(const std::u16string& utf16) {
  std::string out;
  out.reserve(utf16.size());
  for (std::size_t i = 0; i < utf16.size(); ++i) {
    char32_t unit = utf16[i];
    if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < utf16.size() && utf16[i + 1] >= 0xDC00 &&
        utf16[i + 1] <= 0xDFFF) {
      unit = 0x10000 + ((unit - 0xD800) << 10) + (utf16[i + 1] - 0xDC00);
      ++i;
    }
    append_utf8(out, unit);  // a lone surrogate becomes U+FFFD
  }
  return out;
}

const UChar* as_uchar(const std::u16string& text) {
  return reinterpret_cast<const UChar*>(text.data());
}

template <class Mapper>
std::string map_utf16(std::string_view utf8, Mapper mapper) {
  const std::u16string source = to_utf16(utf8);
  const auto source_length = static_cast<int32_t>(source.size());
  std::u16string dest(source.size() + 16, u'\0');
  for (int attempt = 0; attempt < 2; ++attempt) {
    UErrorCode status = U_ZERO_ERROR;
    const int32_t length =
        mapper(reinterpret_cast<UChar*>(dest.data()), static_cast<int32_t>(dest.size()),
               as_uchar(source), source_length, &status);
    if (status == U_BUFFER_OVERFLOW_ERROR && attempt == 0 && length > 0) {
      dest.assign(static_cast<std::size_t>(length), u'\0');
      continue;
    }
    if (U_FAILURE(status) || length < 0) throw ProgrammingError("ICU text mapping failed");
    dest.resize(static_cast<std::size_t>(length));
    return from_utf16(dest);
  }
  throw ProgrammingError("ICU text mapping failed");
}

bool is_code_point(char32_t cp) { return cp <= kMaxCodePoint; }

}  // namespace

bool is_white_space(char32_t cp) {
  return is_code_point(cp) && u_isUWhiteSpace(static_cast<UChar32>(cp));
}

bool is_alphabetic(char32_t cp) {
  return is_code_point(cp) && u_isUAlphabetic(static_cast<UChar32>(cp));
}

bool is_numeric(char32_t cp) {
  if (!is_code_point(cp)) return false;
  const int8_t category = u_charType(static_cast<UChar32>(cp));
  return category == U_DECIMAL_DIGIT_NUMBER || category == U_LETTER_NUMBER ||
         category == U_OTHER_NUMBER;
}

bool is_alphanumeric(char32_t cp) { return is_alphabetic(cp) || is_numeric(cp); }

bool is_uppercase(char32_t cp) {
  return is_code_point(cp) && u_isUUppercase(static_cast<UChar32>(cp));
}

bool is_lowercase(char32_t cp) {
  return is_code_point(cp) && u_isULowercase(static_cast<UChar32>(cp));
}

std::string to_lower(std::string_view utf8) {
  return map_utf16(utf8, [](UChar* dest, int32_t capacity, const UChar* src, int32_t length,
                            UErrorCode* status) {
    return u_strToLower(dest, capacity, src, length, "", status);
  });
}

std::string to_upper(std::string_view utf8) {
  return map_utf16(utf8, [](UChar* dest, int32_t capacity, const UChar* src, int32_t length,
                            UErrorCode* status) {
    return u_strToUpper(dest, capacity, src, length, "", status);
  });
}

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

std::string ascii_upper(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

bool eq_ignore_ascii_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i];
    char y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

std::string nfkc(std::string_view utf8) {
  UErrorCode status = U_ZERO_ERROR;
  const UNormalizer2* normalizer = unorm2_getNFKCInstance(&status);
  if (U_FAILURE(status) || normalizer == nullptr)
    throw ProgrammingError("ICU NFKC data unavailable");
  return map_utf16(utf8, [normalizer](UChar* dest, int32_t capacity, const UChar* src,
                                      int32_t length, UErrorCode* map_status) {
    return unorm2_normalize(normalizer, src, length, dest, capacity, map_status);
  });
}

namespace {

// What a lead byte promises: the sequence length (0 for a byte that cannot
// start one) and the range allowed for the second byte, which rules out
// overlong forms, surrogates and values above U+10FFFF (Unicode Table 3-7).
struct LeadByte {
  std::size_t length = 0;
  char32_t bits = 0;
  unsigned char second_min = 0x80;
  unsigned char second_max = 0xBF;
};

LeadByte lead_byte(unsigned char lead) {
  LeadByte info;
  if (lead >= 0xC2 && lead <= 0xDF) {
    info.length = 2;
    info.bits = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    info.length = 3;
    info.bits = lead & 0x0F;
    if (lead == 0xE0) info.second_min = 0xA0;
    if (lead == 0xED) info.second_max = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    info.length = 4;
    info.bits = lead & 0x07;
    if (lead == 0xF0) info.second_min = 0x90;
    if (lead == 0xF4) info.second_max = 0x8F;
  }
  return info;
}

// Whether byte `index` (1 to 3) of a sequence led by `info` is acceptable.
bool fits_position(const LeadByte& info, std::size_t index, unsigned char byte) {
  if (index == 1) return byte >= info.second_min && byte <= info.second_max;
  return is_continuation(byte);
}

// Length of the maximal subpart of an ill-formed sequence at pos: the bytes
// that begin a well-formed sequence but stop short of one, or a single byte.
// Each such subpart becomes one U+FFFD (Unicode's recommended practice).
std::size_t ill_formed_length(std::string_view bytes, std::size_t pos) {
  const LeadByte info = lead_byte(static_cast<unsigned char>(bytes[pos]));
  std::size_t length = 1;
  while (length < info.length && pos + length < bytes.size() &&
         fits_position(info, length, static_cast<unsigned char>(bytes[pos + length]))) {
    ++length;
  }
  return length;
}

}  // namespace

std::optional<DecodedCodePoint> decode_utf8(std::string_view bytes, std::size_t pos) {
  if (pos >= bytes.size()) return std::nullopt;
  const auto lead = static_cast<unsigned char>(bytes[pos]);
  if (lead < 0x80) return DecodedCodePoint{lead, 1};
  const LeadByte info = lead_byte(lead);
  if (info.length == 0 || bytes.size() - pos < info.length) return std::nullopt;
  char32_t cp = info.bits;
  for (std::size_t i = 1; i < info.length; ++i) {
    const auto next = static_cast<unsigned char>(bytes[pos + i]);
    if (!fits_position(info, i, next)) return std::nullopt;
    cp = (cp << 6) | (next & 0x3F);
  }
  return DecodedCodePoint{cp, info.length};
}

std::size_t utf8_valid_up_to(std::string_view bytes) {
  std::size_t pos = 0;
  while (pos < bytes.size()) {
    if (static_cast<unsigned char>(bytes[pos]) < 0x80) {
      ++pos;
      continue;
    }
    const auto decoded = decode_utf8(bytes, pos);
    if (!decoded) break;
    pos += decoded->length;
  }
  return pos;
}

bool is_valid_utf8(std::string_view bytes) { return utf8_valid_up_to(bytes) == bytes.size(); }

std::string utf8_lossy(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  std::size_t pos = 0;
  while (pos < bytes.size()) {
    if (const auto decoded = decode_utf8(bytes, pos)) {
      out.append(bytes.substr(pos, decoded->length));
      pos += decoded->length;
    } else {
      append_utf8(out, kReplacementCharacter);
      pos += ill_formed_length(bytes, pos);
    }
  }
  return out;
}

std::vector<char32_t> code_points(std::string_view utf8) {
  std::vector<char32_t> out;
  out.reserve(utf8.size());
  std::size_t pos = 0;
  while (pos < utf8.size()) {
    if (const auto decoded = decode_utf8(utf8, pos)) {
      out.push_back(decoded->code_point);
      pos += decoded->length;
    } else {
      out.push_back(kReplacementCharacter);
      ++pos;
    }
  }
  return out;
}

void append_utf8(std::string& out, char32_t cp) {
  if ((cp >= 0xD800 && cp <= 0xDFFF) || cp > kMaxCodePoint) cp = kReplacementCharacter;
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

std::string encode_utf8(char32_t cp) {
  std::string out;
  append_utf8(out, cp);
  return out;
}

bool is_char_boundary(std::string_view utf8, std::size_t index) {
  if (index == utf8.size()) return true;
  if (index > utf8.size()) return false;
  return !is_continuation(static_cast<unsigned char>(utf8[index]));
}

namespace {

// Byte length of the code point (or single ill-formed byte) at pos.
std::size_t step_at(std::string_view utf8, std::size_t pos) {
  const auto decoded = decode_utf8(utf8, pos);
  return decoded ? decoded->length : 1;
}

}  // namespace

std::size_t count_code_points(std::string_view utf8) {
  std::size_t count = 0;
  for (std::size_t pos = 0; pos < utf8.size(); pos += step_at(utf8, pos)) ++count;
  return count;
}

std::string_view truncate_code_points(std::string_view utf8, std::size_t max_code_points) {
  std::size_t pos = 0;
  for (std::size_t taken = 0; taken < max_code_points && pos < utf8.size(); ++taken)
    pos += step_at(utf8, pos);
  return utf8.substr(0, pos);
}

std::string_view trim_start_white_space(std::string_view utf8) {
  std::size_t pos = 0;
  while (pos < utf8.size()) {
    const auto decoded = decode_utf8(utf8, pos);
    if (!decoded || !is_white_space(decoded->code_point)) break;
    pos += decoded->length;
  }
  return utf8.substr(pos);
}

std::string_view trim_end_white_space(std::string_view utf8) {
  std::size_t end = utf8.size();
  while (end > 0) {
    // Step back to the start of the last code point (at most 4 bytes).
    std::size_t start = end - 1;
    while (start > 0 && end - start < 4 && is_continuation(static_cast<unsigned char>(utf8[start])))
      --start;
    const auto decoded = decode_utf8(utf8, start);
    if (!decoded || start + decoded->length != end || !is_white_space(decoded->code_point)) break;
    end = start;
  }
  return utf8.substr(0, end);
}

std::string_view trim_white_space(std::string_view utf8) {
  return trim_end_white_space(trim_start_white_space(utf8));
}

std::vector<std::string_view> split_white_space(std::string_view utf8) {
  std::vector<std::string_view> pieces;
  std::size_t start = 0;
  bool in_piece = false;
  for (std::size_t pos = 0; pos < utf8.size();) {
    const auto decoded = decode_utf8(utf8, pos);
    const bool space = decoded && is_white_space(decoded->code_point);
    if (space && in_piece) pieces.push_back(utf8.substr(start, pos - start));
    if (!space && !in_piece) start = pos;
    in_piece = !space;
    pos += decoded ? decoded->length : 1;
  }
  if (in_piece) pieces.push_back(utf8.substr(start));
  return pieces;
}

}  // namespace qm_base
