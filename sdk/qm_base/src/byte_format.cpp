// The byte form's reader and writer and its error texts.
#include "qm_base/byte_format.h"

#include <string>

namespace qm_base {
namespace {

// The first ill-formed UTF-8 sequence of `bytes`, worded as a decoder reports
// it: "invalid utf-8 sequence of N bytes from index I" where N (1 to 3) is the
// length of the maximal ill-formed subpart, or "incomplete utf-8 byte sequence
// from index I" when the text ends inside a sequence that was valid so far.
// Nothing when the bytes are well-formed.
std::optional<std::string> utf8_fault(std::span<const std::uint8_t> bytes) {
  std::size_t i = 0;
  const std::size_t n = bytes.size();
  while (i < n) {
    const std::uint8_t lead = bytes[i];
    if (lead < 0x80) {
      ++i;
      continue;
    }
    std::size_t width = 0;
    std::uint8_t lo = 0x80;
    std::uint8_t hi = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
      width = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      width = 3;
      if (lead == 0xE0) lo = 0xA0;
      if (lead == 0xED) hi = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      width = 4;
      if (lead == 0xF0) lo = 0x90;
      if (lead == 0xF4) hi = 0x8F;
    }
    const auto invalid = [&](std::size_t length) {
      return "invalid utf-8 sequence of " + std::to_string(length) + " bytes from index " +
             std::to_string(i);
    };
    if (width == 0) return invalid(1);
    for (std::size_t k = 1; k < width; ++k) {
      if (i + k >= n) return "incomplete utf-8 byte sequence from index " + std::to_string(i);
      const std::uint8_t next = bytes[i + k];
      const std::uint8_t min = k == 1 ? lo : 0x80;
      const std::uint8_t max = k == 1 ? hi : 0xBF;
      if (next < min || next > max) return invalid(k);
    }
    i += width;
  }
  return std::nullopt;
}

}  // namespace

// ---- errors --------------------------------------------------------------------------

ByteFormatError ByteFormatError::not_enough_bytes(std::size_t remaining, std::size_t needed,
                                                  SourceLocation where) {
  return ByteFormatError(ByteFormatErrorKind::NotEnoughBytes,
                         std::to_string(remaining) + " < " + std::to_string(needed), where);
}

ByteFormatError ByteFormatError::invalid_enum_value(std::string_view enum_name, std::int32_t value,
                                                    SourceLocation where) {
  return ByteFormatError(ByteFormatErrorKind::InvalidEnumValue,
                         std::string(enum_name) + " enum value: " + std::to_string(value), where);
}

ByteFormatError ByteFormatError::junk_data(std::size_t count, SourceLocation where) {
  return ByteFormatError(ByteFormatErrorKind::JunkData, std::to_string(count), where);
}

// ---- writer --------------------------------------------------------------------------

void ByteWriter::length(std::size_t count) {
  if (count > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max())) {
    throw ProgrammingError("byte form: a length above 2^31-1 cannot be written");
  }
  i32(static_cast<std::int32_t>(count));
}

void ByteWriter::string(std::string_view text) {
  length(text.size());
  out_.insert(out_.end(), text.begin(), text.end());
}

void ByteWriter::byte_string(std::span<const std::uint8_t> bytes) {
  length(bytes.size());
  out_.insert(out_.end(), bytes.begin(), bytes.end());
}

// ---- reader --------------------------------------------------------------------------

Result<std::span<const std::uint8_t>, ByteFormatError> ByteReader::take(std::size_t n) {
  if (remaining() < n) return make_unexpected(ByteFormatError::not_enough_bytes(remaining(), n));
  auto out = bytes_.subspan(pos_, n);
  pos_ += n;
  return out;
}

Result<std::uint8_t, ByteFormatError> ByteReader::u8() {
  QM_TRY_ASSIGN(const auto raw, take(1));
  return raw[0];
}

Result<bool, ByteFormatError> ByteReader::boolean() {
  QM_TRY_ASSIGN(const std::uint8_t b, u8());
  if (b > 1) return make_unexpected(ByteFormatError(ByteFormatErrorKind::UnexpectedBoolean));
  return b == 1;
}

Result<std::int8_t, ByteFormatError> ByteReader::i8() {
  QM_TRY_ASSIGN(const std::uint8_t v, u8());
  return static_cast<std::int8_t>(v);
}

Result<std::int16_t, ByteFormatError> ByteReader::i16() {
  QM_TRY_ASSIGN(const std::uint16_t v, u16());
  return static_cast<std::int16_t>(v);
}

Result<std::int32_t, ByteFormatError> ByteReader::i32() {
  QM_TRY_ASSIGN(const std::uint32_t v, u32());
  return static_cast<std::int32_t>(v);
}

Result<std::int64_t, ByteFormatError> ByteReader::i64() {
  QM_TRY_ASSIGN(const std::uint64_t v, u64());
  return static_cast<std::int64_t>(v);
}

Result<float, ByteFormatError> ByteReader::f32() {
  QM_TRY_ASSIGN(const std::uint32_t v, u32());
  return std::bit_cast<float>(v);
}

Result<double, ByteFormatError> ByteReader::f64() {
  QM_TRY_ASSIGN(const std::uint64_t v, u64());
  return std::bit_cast<double>(v);
}

Result<std::size_t, ByteFormatError> ByteReader::length() {
  QM_TRY_ASSIGN(const std::int32_t v, i32());
  if (v < 0) return make_unexpected(ByteFormatError(ByteFormatErrorKind::NegativeLength));
  return static_cast<std::size_t>(v);
}

Result<std::string, ByteFormatError> ByteReader::string() {
  QM_TRY_ASSIGN(const std::size_t n, length());
  QM_TRY_ASSIGN(const auto raw, take(n));
  if (auto fault = utf8_fault(raw)) {
    return make_unexpected(ByteFormatError(ByteFormatErrorKind::InvalidUtf8, std::move(*fault)));
  }
  return std::string(reinterpret_cast<const char*>(raw.data()), raw.size());
}

Result<std::vector<std::uint8_t>, ByteFormatError> ByteReader::byte_string() {
  QM_TRY_ASSIGN(const std::size_t n, length());
  QM_TRY_ASSIGN(const auto raw, take(n));
  return std::vector<std::uint8_t>(raw.begin(), raw.end());
}

Result<bool, ByteFormatError> ByteReader::option_tag() {
  QM_TRY_ASSIGN(const std::uint8_t b, u8());
  if (b > 1) return make_unexpected(ByteFormatError(ByteFormatErrorKind::UnexpectedOptionTag));
  return b == 1;
}

Result<std::size_t, ByteFormatError> ByteReader::enum_index(std::string_view enum_name,
                                                            std::size_t count) {
  QM_TRY_ASSIGN(const std::int32_t v, i32());
  if (v < 1 || static_cast<std::size_t>(v) > count) {
    return make_unexpected(ByteFormatError::invalid_enum_value(enum_name, v));
  }
  return static_cast<std::size_t>(v) - 1;
}

}  // namespace qm_base
