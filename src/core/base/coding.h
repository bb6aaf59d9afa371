// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The one little-endian reader and writer used by every binary format
// (table files, body stores, archives, media tags, executables). Readers are
// bounds-checked and answer "short" instead of reading past the end; nothing
// is ever read by casting bytes to a struct.

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace tessary {

static_assert(std::endian::native == std::endian::little,
              "the file formats are little-endian and so is every supported machine");

inline void Put_U8(std::string& out, std::uint8_t v) { out.push_back(static_cast<char>(v)); }

template <typename T>
inline void Put_Fixed(std::string& out, T v) {
  char bytes[sizeof(T)];
  std::memcpy(bytes, &v, sizeof(T));
  out.append(bytes, sizeof(T));
}

inline void Put_I16(std::string& out, std::int16_t v) { Put_Fixed(out, v); }
inline void Put_I32(std::string& out, std::int32_t v) { Put_Fixed(out, v); }
inline void Put_U32(std::string& out, std::uint32_t v) { Put_Fixed(out, v); }
inline void Put_I64(std::string& out, std::int64_t v) { Put_Fixed(out, v); }
inline void Put_U64(std::string& out, std::uint64_t v) { Put_Fixed(out, v); }
inline void Put_F64(std::string& out, double v) { Put_Fixed(out, v); }

// A varint: 7 bits a byte, the lowest first, the top bit set on every byte
// but the last; 1 to 5 bytes for a 32-bit number.
inline void Put_Varint(std::string& out, std::uint32_t v) {
  while (v >= 0x80) {
    out.push_back(static_cast<char>((v & 0x7F) | 0x80));
    v >>= 7;
  }
  out.push_back(static_cast<char>(v));
}
// The bytes Put_Varint writes for `v`.
inline std::size_t Varint_Size(std::uint32_t v) {
  // Without a loop: an index build asks this once per posting.
  return 1 + (v >= 1u << 7) + (v >= 1u << 14) + (v >= 1u << 21) + (v >= 1u << 28);
}

// Loads a little-endian value from memory the caller has already bounds-checked.
template <typename T>
inline T Load_Fixed(const void* p) {
  T v;
  std::memcpy(&v, p, sizeof(T));
  return v;
}

// A cursor over a byte span. Every Get_* returns false, and leaves the cursor
// where it was, when fewer bytes remain than the value needs.
class Byte_Reader {
 public:
  Byte_Reader() = default;
  Byte_Reader(const void* data, std::size_t size)
      : begin_(static_cast<const unsigned char*>(data)), pos_(begin_), end_(begin_ + size) {}
  explicit Byte_Reader(std::string_view bytes) : Byte_Reader(bytes.data(), bytes.size()) {}

  std::size_t Remaining() const { return static_cast<std::size_t>(end_ - pos_); }
  std::size_t Offset() const { return static_cast<std::size_t>(pos_ - begin_); }
  bool At_End() const { return pos_ == end_; }
  const unsigned char* Current() const { return pos_; }

  bool Seek(std::size_t offset) {
    if (offset > static_cast<std::size_t>(end_ - begin_)) return false;
    pos_ = begin_ + offset;
    return true;
  }

  bool Skip(std::size_t n) {
    if (n > Remaining()) return false;
    pos_ += n;
    return true;
  }

  template <typename T>
  bool Get_Fixed(T& v) {
    if (Remaining() < sizeof(T)) return false;
    std::memcpy(&v, pos_, sizeof(T));
    pos_ += sizeof(T);
    return true;
  }

  bool Get_U8(std::uint8_t& v) { return Get_Fixed(v); }
  bool Get_I16(std::int16_t& v) { return Get_Fixed(v); }
  bool Get_U16(std::uint16_t& v) { return Get_Fixed(v); }
  bool Get_I32(std::int32_t& v) { return Get_Fixed(v); }
  bool Get_U32(std::uint32_t& v) { return Get_Fixed(v); }
  bool Get_I64(std::int64_t& v) { return Get_Fixed(v); }
  bool Get_U64(std::uint64_t& v) { return Get_Fixed(v); }
  bool Get_F64(double& v) { return Get_Fixed(v); }
  // A varint as Put_Varint writes it. False, with the cursor left where it
  // was, when the bytes end first or a sixth byte would be needed; bits past
  // the 32nd of a fifth byte are dropped.
  bool Get_Varint(std::uint32_t& v) {
    std::uint32_t value = 0;
    const unsigned char* p = pos_;
    for (int shift = 0; shift < 35 && p < end_; shift += 7) {
      const unsigned char c = *p++;
      value |= static_cast<std::uint32_t>(c & 0x7F) << shift;
      if ((c & 0x80) == 0) {
        pos_ = p;
        v = value;
        return true;
      }
    }
    return false;
  }

  // A view of the next n bytes (valid while the underlying buffer lives).
  bool Get_Bytes(std::size_t n, std::string_view& v) {
    if (n > Remaining()) return false;
    v = std::string_view(reinterpret_cast<const char*>(pos_), n);
    pos_ += n;
    return true;
  }

 private:
  const unsigned char* begin_ = nullptr;
  const unsigned char* pos_ = nullptr;
  const unsigned char* end_ = nullptr;
};

}  // namespace tessary
