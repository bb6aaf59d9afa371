// SPDX-License-Identifier: GPL-3.0-or-later
#include "archive_fixtures.h"

#include <zlib.h>

#include "core/base/coding.h"

namespace tessary::testing::archives {
namespace {

// Builds ZIP and RAR 4 archives in memory, byte by byte, with members stored uncompressed.
// Zip_File appends each member's local header and data to its output while collecting the matching
// directory record in a second string, then adds that directory and the end records. Offsets are
// read from the growing output, so the order of writes matters. Rar4_File and Rar4_Volume both go
// through Rar4, which wraps each header in a checksummed block.
void Put_U16(std::string& out, std::uint16_t v) {
  Put_Fixed(out, v);
}
void Put_U64(std::string& out, std::uint64_t v) {
  Put_Fixed(out, v);
}

std::uint32_t Crc(const std::string& s) {
  return static_cast<std::uint32_t>(
      crc32(0, reinterpret_cast<const Bytef*>(s.data()), static_cast<uInt>(s.size())));
}

}  // namespace

std::string Zip_File(const std::vector<Member>& members, const Zip_Options& o) {
  std::string out = o.prefix;
  std::string central;
  for (const Member& m : members) {
    // Taken before the local header is written, because the directory record must point at its
    // first byte. A prefix counts: with a 10-byte prefix the first member is at 10.
    std::uint64_t offset = out.size();
    std::uint32_t crc = Crc(m.data);
    // Bit 3 tells readers that the CRC and sizes follow the data.
    std::uint16_t flags = o.data_descriptor ? 8 : 0;
    std::uint32_t size32 = o.zip64 ? 0xFFFFFFFF : static_cast<std::uint32_t>(m.data.size());
    std::string local_extra;
    if (o.zip64) {
      // Extra field id 1 (zip64), then its payload length: two 8-byte sizes make 16.
      Put_U16(local_extra, 1);
      Put_U16(local_extra, 16);
      Put_U64(local_extra, o.data_descriptor ? 0 : m.data.size());
      Put_U64(local_extra, o.data_descriptor ? 0 : m.data.size());
    }
    Put_U32(out, 0x04034B50);
    Put_U16(out, o.zip64 ? 45 : 20);
    Put_U16(out, flags);
    Put_U16(out, 0);
    Put_U16(out, m.dos_time);
    Put_U16(out, m.dos_date);
    Put_U32(out, o.data_descriptor ? 0 : crc);
    // With zip64 the 32-bit sizes stay 0xFFFFFFFF even when a descriptor is used, as that value
    // sends readers to the extra field.
    Put_U32(out, o.data_descriptor && !o.zip64 ? 0 : size32);
    Put_U32(out, o.data_descriptor && !o.zip64 ? 0 : size32);
    Put_U16(out, static_cast<std::uint16_t>(m.name.size()));
    Put_U16(out, static_cast<std::uint16_t>(local_extra.size()));
    out += m.name + local_extra + m.data;
    if (o.data_descriptor) {
      Put_U32(out, 0x08074B50);
      Put_U32(out, crc);
      // The descriptor's sizes are 8 bytes wide in zip64 mode and 4 otherwise.
      if (o.zip64) {
        Put_U64(out, m.data.size());
        Put_U64(out, m.data.size());
      } else {
        Put_U32(out, static_cast<std::uint32_t>(m.data.size()));
        Put_U32(out, static_cast<std::uint32_t>(m.data.size()));
      }
    }
    std::string central_extra;
    if (o.zip64) {
      Put_U16(central_extra, 1);
      // Three 8-byte values here, as the directory's 32-bit offset is masked too. The sizes are
      // the real ones even with a descriptor.
      Put_U16(central_extra, 24);
      Put_U64(central_extra, m.data.size());
      Put_U64(central_extra, m.data.size());
      Put_U64(central_extra, offset);
    }
    Put_U32(central, 0x02014B50);
    Put_U16(central, 0x031E);
    Put_U16(central, o.zip64 ? 45 : 20);
    Put_U16(central, flags);
    Put_U16(central, 0);
    Put_U16(central, m.dos_time);
    Put_U16(central, m.dos_date);
    Put_U32(central, crc);
    Put_U32(central, size32);
    Put_U32(central, size32);
    Put_U16(central, static_cast<std::uint16_t>(m.name.size()));
    Put_U16(central, static_cast<std::uint16_t>(central_extra.size()));
    Put_U16(central, 0);
    Put_U16(central, 0);
    Put_U16(central, 0);
    Put_U32(central, 0);
    Put_U32(central, o.zip64 ? 0xFFFFFFFF : static_cast<std::uint32_t>(offset));
    central += m.name + central_extra;
  }
  // Must be read before the directory is appended, or it would point past its start.
  std::uint64_t cd_offset = out.size();
  out += central;
  if (o.zip64) {
    std::uint64_t z_offset = out.size();
    Put_U32(out, 0x06064B50);
    // Counts the bytes after this field: 2 + 2 + 4 + 4 + 4 * 8 = 44.
    Put_U64(out, 44);
    Put_U16(out, 45);
    Put_U16(out, 45);
    Put_U32(out, 0);
    Put_U32(out, 0);
    Put_U64(out, members.size());
    Put_U64(out, members.size());
    Put_U64(out, central.size());
    Put_U64(out, cd_offset);
    Put_U32(out, 0x07064B50);
    Put_U32(out, 0);
    // The locator leads back to the zip64 end record, hence the offset saved before that record
    // was written.
    Put_U64(out, z_offset);
    Put_U32(out, 1);
  }
  Put_U32(out, 0x06054B50);
  Put_U16(out, 0);
  Put_U16(out, 0);
  Put_U16(out, o.zip64 ? 0xFFFF : static_cast<std::uint16_t>(members.size()));
  Put_U16(out, o.zip64 ? 0xFFFF : static_cast<std::uint16_t>(members.size()));
  Put_U32(out, o.zip64 ? 0xFFFFFFFF : static_cast<std::uint32_t>(central.size()));
  Put_U32(out, o.zip64 ? 0xFFFFFFFF : static_cast<std::uint32_t>(cd_offset));
  Put_U16(out, 0);
  return out;
}

namespace {

std::string Rar4(const std::vector<Rar_Part>& parts, bool multi, bool first, bool more) {
  // Blocks: CRC16 (low half of the CRC-32 from the type byte on), type,
  // flags, header size, then the fields of the block.
  auto block = [](std::uint8_t type, std::uint16_t flags, const std::string& fields) {
    std::string h;
    Put_U8(h, type);
    Put_U16(h, flags);
    // The size includes the CRC's own two bytes, though the CRC does not cover them. The main
    // block's 6 field bytes give 13.
    Put_U16(h, static_cast<std::uint16_t>(2 + 1 + 2 + 2 + fields.size()));
    h += fields;
    std::string out;
    Put_U16(out, static_cast<std::uint16_t>(Crc(h) & 0xFFFF));
    return out + h;
  };
  // The explicit length keeps the final zero byte, which a plain C string would lose.
  std::string out("Rar!\x1A\x07\x00", 7);
  // Volume flags: 0x0001 a volume, 0x0010 new numbering (name.partN.rar),
  // 0x0100 the first volume.
  std::uint16_t main_flags = multi ? (0x0001 | 0x0010 | (first ? 0x0100 : 0)) : 0;
  out += block(0x73, main_flags, std::string(6, '\0'));
  for (const Rar_Part& part : parts) {
    const Member& m = part.member;
    bool folder = !m.name.empty() && m.name.back() == '/';
    // Flags mark a folder, so its slash is dropped: "a/b/" is stored as "a\b".
    std::string name = folder ? m.name.substr(0, m.name.size() - 1) : m.name;
    for (char& c : name)
      if (c == '/') c = '\\';
    std::string f;
    Put_U32(f, static_cast<std::uint32_t>(m.data.size()));  // packed
    Put_U32(f, static_cast<std::uint32_t>(m.data.size()));  // unpacked
    Put_U8(f, 2);                                           // Windows
    Put_U32(f, Crc(m.data));
    // Date in the high half, time in the low: the default member gives 0x586F53C4.
    Put_U32(f, static_cast<std::uint32_t>(m.dos_date) << 16 | m.dos_time);
    Put_U8(f, 20);
    Put_U8(f, 0x30);  // stored
    Put_U16(f, static_cast<std::uint16_t>(name.size()));
    Put_U32(f, folder ? 0x10 : 0x20);
    f += name;
    // 0x8000 says that data follows the header, its length being the first field. A part split on
    // both sides gets 0x8003.
    std::uint16_t flags = 0x8000 | (folder ? 0xE0 : 0) | (part.split_before ? 0x01 : 0) |
                          (part.split_after ? 0x02 : 0);
    out += block(0x74, flags, f);
    // Outside the block, so neither the header size nor the header CRC includes it.
    out += m.data;
  }
  out += block(0x7B, static_cast<std::uint16_t>(0x4000 | (more ? 0x0001 : 0)), "");
  return out;
}

}  // namespace

std::string Rar4_File(const std::vector<Member>& members) {
  std::vector<Rar_Part> parts;
  // Both split flags keep their default, false.
  for (const Member& m : members) parts.push_back({m});
  return Rar4(parts, false, true, false);
}

std::string Rar4_Volume(const std::vector<Rar_Part>& parts, bool first_volume,
                        bool next_volume_follows) {
  // Volume flags are set even when this is the only volume.
  return Rar4(parts, true, first_volume, next_volume_follows);
}

}  // namespace tessary::testing::archives
