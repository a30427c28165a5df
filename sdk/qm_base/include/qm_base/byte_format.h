// The core interface's byte form of values: a compact, unaligned, big-endian
// encoding that both sides of the interface read and write the same way.
//
//   boolean       one byte, 0 or 1
//   integer       8/16/32/64 bits, two's complement, big-endian
//   f32 / f64     the IEEE bit pattern, big-endian
//   string        signed 32-bit byte length, then the UTF-8 bytes
//   byte string   signed 32-bit count, then the bytes
//   sequence      signed 32-bit count, then the elements
//   map           signed 32-bit count, then key, value pairs (a repeated key:
//                 the later entry replaces the earlier)
//   optional      tag byte 0 (absent) or 1 (present), then the value
//   enumeration   signed 32-bit case index counted from 1 in declaration order
//   record        each field in declaration order, nothing else
//
// `ByteCodec<T>` says how one type is written and read; this header gives it
// for the basic types, strings, vectors, maps and optionals, and record.h adds
// declared records and enumerations. `to_bytes(value)` writes a value;
// `from_bytes<T>(bytes)` lifts a whole buffer into one value and refuses
// bytes left over. Reading never throws; writing a string, byte string,
// sequence or map longer than 2^31-1 is a ProgrammingError.
//
// Thread safety: writers and readers are plain values used by one thread.
#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "qm_base/error.h"
#include "qm_base/result.h"

namespace qm_base {

enum class ByteFormatErrorKind : std::uint8_t {
  NotEnoughBytes,
  UnexpectedBoolean,
  UnexpectedOptionTag,
  NegativeLength,
  InvalidUtf8,
  InvalidEnumValue,
  JunkData,
};

}  // namespace qm_base

template <>
struct qm_base::ErrorCases<qm_base::ByteFormatErrorKind> {
  using K = qm_base::ByteFormatErrorKind;
  static constexpr qm_base::ErrorCase<K> table[] = {
      {K::NotEnoughBytes, "not_enough_bytes", "not enough bytes remaining in buffer ({})"},
      {K::UnexpectedBoolean, "unexpected_boolean", "unexpected byte for Boolean"},
      {K::UnexpectedOptionTag, "unexpected_option_tag", "unexpected tag byte for Option"},
      {K::NegativeLength, "negative_length", "out of range integral type conversion attempted"},
      // The decoder's whole sentence is the detail: its wording depends on
      // whether the bad sequence was cut short by the end of the string.
      {K::InvalidUtf8, "invalid_utf8", "{}"},
      {K::InvalidEnumValue, "invalid_enum_value", "Invalid {}"},
      {K::JunkData, "junk_data", "junk data left in buffer after lifting (count: {})"},
  };
};

namespace qm_base {

// A failed read of the byte form.
struct ByteFormatError : Error<ByteFormatErrorKind> {
  using Error::Error;

  // "not enough bytes remaining in buffer (<remaining> < <needed>)".
  static ByteFormatError not_enough_bytes(std::size_t remaining, std::size_t needed,
                                          SourceLocation where = SourceLocation::current());
  // "Invalid <enum_name> enum value: <value>".
  static ByteFormatError invalid_enum_value(std::string_view enum_name, std::int32_t value,
                                            SourceLocation where = SourceLocation::current());
  // "junk data left in buffer after lifting (count: <count>)".
  static ByteFormatError junk_data(std::size_t count,
                                   SourceLocation where = SourceLocation::current());
};

// Appends values in the byte form.
class ByteWriter {
 public:
  void boolean(bool value) { out_.push_back(value ? 1 : 0); }
  void u8(std::uint8_t value) { out_.push_back(value); }
  void u16(std::uint16_t value) { put_be(value); }
  void u32(std::uint32_t value) { put_be(value); }
  void u64(std::uint64_t value) { put_be(value); }
  void i8(std::int8_t value) { u8(static_cast<std::uint8_t>(value)); }
  void i16(std::int16_t value) { put_be(static_cast<std::uint16_t>(value)); }
  void i32(std::int32_t value) { put_be(static_cast<std::uint32_t>(value)); }
  void i64(std::int64_t value) { put_be(static_cast<std::uint64_t>(value)); }
  void f32(float value) { put_be(std::bit_cast<std::uint32_t>(value)); }
  void f64(double value) { put_be(std::bit_cast<std::uint64_t>(value)); }
  // A length or count as a signed 32-bit number. Throws ProgrammingError above
  // 2^31-1.
  void length(std::size_t count);
  // Length, then the bytes.
  void string(std::string_view text);
  void byte_string(std::span<const std::uint8_t> bytes);

  const std::vector<std::uint8_t>& bytes() const noexcept { return out_; }
  std::vector<std::uint8_t> take() { return std::move(out_); }

 private:
  template <class U>
  void put_be(U value) {
    for (int shift = static_cast<int>(sizeof(U)) * 8 - 8; shift >= 0; shift -= 8) {
      out_.push_back(static_cast<std::uint8_t>(value >> shift));
    }
  }

  std::vector<std::uint8_t> out_;
};

// Reads values in the byte form from a buffer that must outlive the reader.
class ByteReader {
 public:
  explicit ByteReader(std::span<const std::uint8_t> bytes) noexcept : bytes_(bytes) {}

  std::size_t remaining() const noexcept { return bytes_.size() - pos_; }

  Result<bool, ByteFormatError> boolean();
  Result<std::uint8_t, ByteFormatError> u8();
  Result<std::uint16_t, ByteFormatError> u16() { return get_be<std::uint16_t>(); }
  Result<std::uint32_t, ByteFormatError> u32() { return get_be<std::uint32_t>(); }
  Result<std::uint64_t, ByteFormatError> u64() { return get_be<std::uint64_t>(); }
  Result<std::int8_t, ByteFormatError> i8();
  Result<std::int16_t, ByteFormatError> i16();
  Result<std::int32_t, ByteFormatError> i32();
  Result<std::int64_t, ByteFormatError> i64();
  Result<float, ByteFormatError> f32();
  Result<double, ByteFormatError> f64();
  // A signed 32-bit length or count; a negative one is refused.
  Result<std::size_t, ByteFormatError> length();
  // A length, then that many bytes of well-formed UTF-8.
  Result<std::string, ByteFormatError> string();
  // A count, then that many bytes.
  Result<std::vector<std::uint8_t>, ByteFormatError> byte_string();
  // The tag byte of an optional: true for present.
  Result<bool, ByteFormatError> option_tag();
  // A signed 32-bit case index from 1 to `count`; returns it counted from 0.
  // Otherwise "Invalid <enum_name> enum value: <value>".
  Result<std::size_t, ByteFormatError> enum_index(std::string_view enum_name, std::size_t count);

 private:
  Result<std::span<const std::uint8_t>, ByteFormatError> take(std::size_t n);

  template <class U>
  Result<U, ByteFormatError> get_be() {
    auto raw = take(sizeof(U));
    if (!raw) return make_unexpected(std::move(raw).error());
    U value = 0;
    for (std::uint8_t b : *raw) value = static_cast<U>((value << 8) | b);
    return value;
  }

  std::span<const std::uint8_t> bytes_;
  std::size_t pos_ = 0;
};

// How a type is written to and read from the byte form. Specialise it with
// `static void write(ByteWriter&, const T&)` and
// `static Result<T, ByteFormatError> read(ByteReader&)`.
template <class T, class Enable = void>
struct ByteCodec;

template <>
struct ByteCodec<bool> {
  static void write(ByteWriter& w, bool v) { w.boolean(v); }
  static Result<bool, ByteFormatError> read(ByteReader& r) { return r.boolean(); }
};

template <class T>
struct ByteCodec<T, std::enable_if_t<std::is_integral_v<T> && !std::is_same_v<T, bool>>> {
  using U = std::make_unsigned_t<T>;
  static void write(ByteWriter& w, T v) {
    if constexpr (sizeof(T) == 1) {
      w.u8(static_cast<std::uint8_t>(v));
    } else if constexpr (sizeof(T) == 2) {
      w.u16(static_cast<std::uint16_t>(v));
    } else if constexpr (sizeof(T) == 4) {
      w.u32(static_cast<std::uint32_t>(v));
    } else {
      static_assert(sizeof(T) == 8, "integers of 8, 16, 32 or 64 bits");
      w.u64(static_cast<std::uint64_t>(v));
    }
  }
  static Result<T, ByteFormatError> read(ByteReader& r) {
    if constexpr (sizeof(T) == 1) {
      return r.u8().map([](std::uint8_t u) { return static_cast<T>(u); });
    } else if constexpr (sizeof(T) == 2) {
      return r.u16().map([](std::uint16_t u) { return static_cast<T>(u); });
    } else if constexpr (sizeof(T) == 4) {
      return r.u32().map([](std::uint32_t u) { return static_cast<T>(u); });
    } else {
      return r.u64().map([](std::uint64_t u) { return static_cast<T>(u); });
    }
  }
};

template <>
struct ByteCodec<float> {
  static void write(ByteWriter& w, float v) { w.f32(v); }
  static Result<float, ByteFormatError> read(ByteReader& r) { return r.f32(); }
};

template <>
struct ByteCodec<double> {
  static void write(ByteWriter& w, double v) { w.f64(v); }
  static Result<double, ByteFormatError> read(ByteReader& r) { return r.f64(); }
};

template <>
struct ByteCodec<std::string> {
  static void write(ByteWriter& w, const std::string& v) { w.string(v); }
  static Result<std::string, ByteFormatError> read(ByteReader& r) { return r.string(); }
};

// Bytes are a byte string (the same layout as a sequence of u8, read at once).
template <>
struct ByteCodec<std::vector<std::uint8_t>> {
  static void write(ByteWriter& w, const std::vector<std::uint8_t>& v) { w.byte_string(v); }
  static Result<std::vector<std::uint8_t>, ByteFormatError> read(ByteReader& r) {
    return r.byte_string();
  }
};

template <class T>
struct ByteCodec<std::vector<T>, std::enable_if_t<!std::is_same_v<T, std::uint8_t>>> {
  static void write(ByteWriter& w, const std::vector<T>& v) {
    w.length(v.size());
    for (const T& element : v) ByteCodec<T>::write(w, element);
  }
  static Result<std::vector<T>, ByteFormatError> read(ByteReader& r) {
    auto count = r.length();
    if (!count) return make_unexpected(std::move(count).error());
    std::vector<T> out;
    // Never trust a count beyond what the buffer could hold.
    out.reserve(std::min(*count, r.remaining()));
    for (std::size_t i = 0; i < *count; ++i) {
      auto element = ByteCodec<T>::read(r);
      if (!element) return make_unexpected(std::move(element).error());
      out.push_back(std::move(*element));
    }
    return out;
  }
};

template <class K, class V>
struct ByteCodec<std::map<K, V>> {
  static void write(ByteWriter& w, const std::map<K, V>& v) {
    w.length(v.size());
    for (const auto& [key, value] : v) {
      ByteCodec<K>::write(w, key);
      ByteCodec<V>::write(w, value);
    }
  }
  static Result<std::map<K, V>, ByteFormatError> read(ByteReader& r) {
    auto count = r.length();
    if (!count) return make_unexpected(std::move(count).error());
    std::map<K, V> out;
    for (std::size_t i = 0; i < *count; ++i) {
      auto key = ByteCodec<K>::read(r);
      if (!key) return make_unexpected(std::move(key).error());
      auto value = ByteCodec<V>::read(r);
      if (!value) return make_unexpected(std::move(value).error());
      out.insert_or_assign(std::move(*key), std::move(*value));
    }
    return out;
  }
};

template <class T>
struct ByteCodec<std::optional<T>> {
  static void write(ByteWriter& w, const std::optional<T>& v) {
    w.u8(v ? 1 : 0);
    if (v) ByteCodec<T>::write(w, *v);
  }
  static Result<std::optional<T>, ByteFormatError> read(ByteReader& r) {
    auto present = r.option_tag();
    if (!present) return make_unexpected(std::move(present).error());
    if (!*present) return std::optional<T>();
    auto value = ByteCodec<T>::read(r);
    if (!value) return make_unexpected(std::move(value).error());
    return std::optional<T>(std::move(*value));
  }
};

// The byte form of `value`.
template <class T>
std::vector<std::uint8_t> to_bytes(const T& value) {
  ByteWriter w;
  ByteCodec<T>::write(w, value);
  return w.take();
}

// Reads one T from the whole of `bytes`. A read error comes first; otherwise
// bytes left over are refused ("junk data left in buffer after lifting
// (count: N)").
template <class T>
Result<T, ByteFormatError> from_bytes(std::span<const std::uint8_t> bytes) {
  ByteReader r(bytes);
  auto value = ByteCodec<T>::read(r);
  if (!value) return value;
  if (r.remaining() != 0) return make_unexpected(ByteFormatError::junk_data(r.remaining()));
  return value;
}

}  // namespace qm_base
