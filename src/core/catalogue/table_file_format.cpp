// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/catalogue/table_file_format.h"

#include <cstdio>
#include <cstring>

#include "core/base/coding.h"
#include "core/base/error.h"

namespace tessary::catalogue::table_file {

std::string Offset_Text(std::size_t offset) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "0x%zx", offset);
  return buf;
}

void Throw_Corruption(std::string_view source, std::size_t offset, std::string_view what) {
  throw Error(Error::Kind::Corruption,
              std::string(source) + " @ " + Offset_Text(offset) + ": " + std::string(what));
}

Header Decode_Header(std::string_view bytes, std::string_view source) {
  Header h;
  Byte_Reader in(bytes);
  // The size is tested first so that memcmp does not read past a file shorter than the magic.
  if (bytes.size() >= kMagic_Size && std::memcmp(bytes.data(), kMagic, kMagic_Size) == 0) {
    in.Skip(kMagic_Size);
    double version = 0;
    // Any version from 1.0 up has flag bytes; one below 1.0 counts as 1.0.
    if (!in.Get_F64(version)) {
      // Nothing was decoded, so the unread part begins at 0, and rows_offset at the end leaves no
      // rows to read.
      h.cut = true;
      h.cut_at = 0;
      h.rows_offset = bytes.size();
      return h;
    }
  } else {
    h.flags = false;  // version 0: no "Ver" header, no flag bytes
  }
  std::int32_t count = 0;
  if (!in.Get_I32(count)) {
    h.cut = true;
    h.cut_at = 0;
    h.rows_offset = bytes.size();
    return h;
  }
  // A count of zero or below gives no columns and is not a cut.
  for (std::int32_t i = 0; i < count; ++i) {
    Column_Descriptor d;
    d.offset = in.Offset();
    std::int16_t name_length = 0;
    if (!in.Get_I32(d.data_size) || !in.Get_I16(d.code) || !in.Get_I16(name_length)) {
      h.cut = true;
      h.cut_at = d.offset;
      break;
    }
    // The name length follows 4 bytes of size and 2 of code: for a descriptor at 15 the error
    // names 21, "0x15".
    if (name_length > kMax_Name_Length) Throw_Corruption(source, d.offset + 6, kData_Incorrect);
    std::string_view raw_name;
    // A negative length counts as a cut and is tested before the cast, which would turn it into a
    // huge size.
    if (name_length < 0 || !in.Get_Bytes(static_cast<std::size_t>(name_length), raw_name)) {
      h.cut = true;
      h.cut_at = d.offset;
      break;
    }
    // The reader has already passed the full name_length, so shortening the name does not shift
    // the next descriptor. The name is a view: `bytes` must outlive the Header.
    const std::size_t nul = raw_name.find('\0');
    d.name = nul == std::string_view::npos ? raw_name : raw_name.substr(0, nul);
    h.columns.push_back(d);
  }
  h.rows_offset = h.cut ? bytes.size() : in.Offset();
  return h;
}

}  // namespace tessary::catalogue::table_file
