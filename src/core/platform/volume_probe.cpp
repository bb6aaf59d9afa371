// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/platform/volume_probe.h"
#include "core/base/text.h"

#include <fcntl.h>
#include <linux/cdrom.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>

#include "core/base/coding.h"
#include "core/platform/volume_formats.h"

namespace tessary::platform {
namespace vf = volume_format;
namespace {

// ---- small helpers over byte strings -------------------------------------

std::uint8_t U8(std::string_view b, std::size_t at) {
  // A field that cannot be read gives 0, here and in the wider readers below. Callers therefore
  // either reject 0 or treat it as "not present"; none of them learns that the read failed.
  Byte_Reader r(b);
  std::uint8_t v = 0;
  if (!r.Seek(at) || !r.Get_U8(v)) return 0;
  return v;
}
std::uint16_t U16(std::string_view b, std::size_t at) {
  Byte_Reader r(b);
  std::uint16_t v = 0;
  if (!r.Seek(at) || !r.Get_U16(v)) return 0;
  return v;
}
std::uint32_t U32(std::string_view b, std::size_t at) {
  Byte_Reader r(b);
  std::uint32_t v = 0;
  if (!r.Seek(at) || !r.Get_U32(v)) return 0;
  return v;
}
std::uint64_t U64(std::string_view b, std::size_t at) {
  Byte_Reader r(b);
  std::uint64_t v = 0;
  if (!r.Seek(at) || !r.Get_U64(v)) return 0;
  return v;
}
// When the n bytes cannot be had the view is empty, so a signature comparison fails and a label
// comes out empty without a check of its own.
std::string_view Bytes(std::string_view b, std::size_t at, std::size_t n) {
  Byte_Reader r(b);
  std::string_view v;
  if (!r.Seek(at) || !r.Get_Bytes(n, v)) return {};
  return v;
}

// UTF-16 of `units` code units, little- or big-endian; stops at a NUL.
std::string Utf16_To_Utf8(std::string_view b, std::size_t units, bool big_endian) {
  std::string out;
  // Both limits are needed: `units` may come from the disk and exceed the bytes at hand, and an
  // odd last byte is no code unit.
  for (std::size_t i = 0; i < units && 2 * i + 1 < b.size(); ++i) {
    const auto hi = static_cast<std::uint8_t>(b[2 * i + (big_endian ? 0 : 1)]);
    const auto lo = static_cast<std::uint8_t>(b[2 * i + (big_endian ? 1 : 0)]);
    std::uint32_t cp = (hi << 8) | lo;
    if (cp == 0) break;
    // A high surrogate needs the next unit as well. D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200
    // = 0x1F600, and the extra ++i skips the second half.
    if (cp >= 0xD800 && cp < 0xDC00 && i + 1 < units && 2 * i + 3 < b.size()) {
      const auto hi2 = static_cast<std::uint8_t>(b[2 * i + 2 + (big_endian ? 0 : 1)]);
      const auto lo2 = static_cast<std::uint8_t>(b[2 * i + 2 + (big_endian ? 1 : 0)]);
      const std::uint32_t low = (hi2 << 8) | lo2;
      if (low >= 0xDC00 && low < 0xE000) {
        cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
        ++i;
      } else {
        // The unit after an unpaired high surrogate is not consumed; the next round decodes it on
        // its own.
        cp = 0xFFFD;
      }
    } else if (cp >= 0xD800 && cp < 0xE000) {
      cp = 0xFFFD;
    }
    Append_Utf8(out, cp);
  }
  return out;
}

std::string Trim_Right(std::string s) {
  while (!s.empty() && (s.back() == ' ' || s.back() == '\0')) s.pop_back();
  return s;
}

// Bytes of a label in a legacy 8-bit field: kept as they are (the front end
// shows bytes that are not UTF-8 in the legacy code page).
std::string Byte_Label(std::string_view field) {
  std::string s(field);
  const auto nul = s.find('\0');
  if (nul != std::string::npos) s.resize(nul);
  return Trim_Right(std::move(s));
}

// Block_Source::Read may succeed with fewer bytes, as Fd_Source does at the end of a file. Parsers
// that need a whole structure use this instead, so a truncated image counts as unreadable.
bool Read_Exact(Block_Source& src, std::uint64_t offset, std::size_t size, std::string& out) {
  return src.Read(offset, size, out) && out.size() == size;
}

// ---- FAT -----------------------------------------------------------------

bool Power_Of_Two(unsigned v) {
  // v & (v - 1) clears the lowest set bit: 8 & 7 is 0, while 12 & 11 leaves 8. Zero would pass
  // that test, so it is excluded first.
  return v != 0 && (v & (v - 1)) == 0;
}

// The label of a FAT root directory: the first entry with the volume-label
// attribute that is neither deleted nor part of a long name.
std::optional<std::string> Fat_Dir_Label(std::string_view dir, bool& at_end) {
  // Tells the two empty results apart: with `at_end` set the directory is finished, otherwise the
  // label may still be in the next cluster of a FAT32 root.
  at_end = false;
  for (std::size_t at = 0; at + vf::kFat_Dir_Entry_Size <= dir.size();
       at += vf::kFat_Dir_Entry_Size) {
    const auto first = static_cast<std::uint8_t>(dir[at]);
    if (first == 0x00) {
      at_end = true;
      return std::nullopt;
    }
    if (first == 0xE5) continue;
    const std::uint8_t attr = U8(dir, at + 11);
    // A long-name entry has attribute 0x0F, which includes the volume-label bit 0x08, so it must
    // be skipped before the label test below.
    if ((attr & 0x3F) == vf::kFat_Attr_Long_Name) continue;
    // The directory bit 0x10 must be clear, while other bits are ignored: 0x28 (archive and label)
    // & 0x18 is 0x08 and matches.
    if ((attr & (vf::kFat_Attr_Volume_Label | 0x10)) == vf::kFat_Attr_Volume_Label) {
      std::string name(dir.substr(at, 11));
      // A name that really starts with 0xE5 is stored with 0x05, because 0xE5 in that place marks
      // a deleted entry.
      if (static_cast<std::uint8_t>(name[0]) == 0x05) name[0] = static_cast<char>(0xE5);
      return Trim_Right(std::move(name));
    }
  }
  return std::nullopt;
}

// FAT is recognised by plausible boot sector values rather than by a signature, so this must run
// after the probes that compare one. `boot` must not be empty, as its first byte is read directly.
std::optional<Probed_Volume> Probe_Fat(Block_Source& src, std::string_view boot) {
  const unsigned bps = U16(boot, vf::kFat_Bytes_Per_Sector);
  const unsigned spc = U8(boot, vf::kFat_Sectors_Per_Cluster);
  const unsigned reserved = U16(boot, vf::kFat_Reserved_Sectors);
  const unsigned fats = U8(boot, vf::kFat_Fat_Count);
  const unsigned root_entries = U16(boot, vf::kFat_Root_Entries);
  const auto jump = static_cast<std::uint8_t>(boot[0]);
  if ((jump != 0xEB && jump != 0xE9) || bps < 512 || bps > 4096 || !Power_Of_Two(bps) ||
      !Power_Of_Two(spc) || reserved == 0 || fats == 0 || fats > 4) {
    return std::nullopt;
  }
  const std::uint32_t fat_size16 = U16(boot, vf::kFat_Fat_Size_16);
  // FAT32 leaves the 16-bit FAT size at 0 and keeps the real one in a 32-bit field. The total
  // sector count below likewise uses its 32-bit field when the 16-bit one is 0.
  const bool fat32 = fat_size16 == 0;
  const std::uint64_t fat_size = fat32 ? U32(boot, vf::kFat32_Fat_Size) : fat_size16;
  const std::uint64_t total = U16(boot, vf::kFat_Total_Sectors_16)
                                  ? U16(boot, vf::kFat_Total_Sectors_16)
                                  : U32(boot, vf::kFat_Total_Sectors_32);
  if (fat_size == 0 || total == 0) return std::nullopt;
  // Rounded up to whole sectors. A 1.44 MB floppy with 224 entries needs (7168 + 511) / 512 = 14;
  // a root entry count of 0 gives 0.
  const std::uint64_t root_sectors = (root_entries * 32ull + bps - 1) / bps;
  // Reserved sectors, FAT copies and the fixed root directory precede the data. For the same
  // floppy that is 1 + 2 * 9 + 14 = 33, which leaves (2880 - 33) / 1 = 2847 clusters and so FAT12.
  const std::uint64_t first_data = reserved + fats * fat_size + root_sectors;
  if (first_data >= total) return std::nullopt;
  const std::uint64_t clusters = (total - first_data) / spc;

  Probed_Volume v;
  v.fs_type = "vfat";
  v.fs_version = fat32 ? "FAT32" : clusters < 4085 ? "FAT12" : "FAT16";
  const std::size_t sig_at = fat32 ? vf::kFat32_Extended_Signature : vf::kFat16_Extended_Signature;
  const std::uint8_t sig = U8(boot, sig_at);
  std::string boot_label;
  // Signature 0x28 vouches for the serial only; 0x29 vouches for the label after it too.
  if (sig == 0x29 || sig == 0x28) v.serial = U32(boot, sig_at + 1);
  if (sig == 0x29) boot_label = Byte_Label(Bytes(boot, sig_at + 5, 11));

  // The label is the root directory's volume-label entry; the boot sector's
  // copy only stands in when the root directory cannot be read.
  std::optional<std::string> label;
  bool root_read = false;
  std::string dir;
  if (!fat32) {
    // FAT12 and FAT16 keep the root directory in a fixed area right behind the last FAT copy, so
    // one read covers it.
    const std::uint64_t at = (reserved + fats * fat_size) * bps;
    if (Read_Exact(src, at, root_entries * 32u, dir)) {
      root_read = true;
      bool end = false;
      label = Fat_Dir_Label(dir, end);
    }
  } else {
    std::uint32_t cluster = U32(boot, vf::kFat32_Root_Cluster);
    const std::size_t cluster_bytes = std::size_t{spc} * bps;
    std::string fat_entry;
    // The FAT32 root is an ordinary cluster chain. Numbers below 2 hold no data, those from
    // 0x0FFFFFF7 mark a bad cluster or the end, and the guard stops a chain that loops back on
    // itself.
    for (int guard = 0; guard < 4096 && cluster >= 2 && cluster < 0x0FFFFFF7; ++guard) {
      // Cluster numbering starts at 2, so cluster 2 lies exactly at first_data.
      const std::uint64_t at = (first_data + std::uint64_t{cluster - 2} * spc) * bps;
      if (!Read_Exact(src, at, cluster_bytes, dir)) break;
      root_read = true;
      bool end = false;
      label = Fat_Dir_Label(dir, end);
      if (label || end) break;
      if (!Read_Exact(src, std::uint64_t{reserved} * bps + 4ull * cluster, 4, fat_entry)) break;
      // The top four bits of a FAT32 entry are reserved and not part of the cluster number.
      cluster = U32(fat_entry, 0) & 0x0FFFFFFF;
    }
  }
  if (label) {
    v.label = *label;
  } else if (!root_read && boot_label != "NO NAME") {
    v.label = boot_label;
  }
  return v;
}

// ---- exFAT ---------------------------------------------------------------

std::optional<Probed_Volume> Probe_Exfat(Block_Source& src, std::string_view boot) {
  if (Bytes(boot, 3, 8) != vf::kExfat_Oem) return std::nullopt;
  const unsigned sector_shift = U8(boot, vf::kExfat_Sector_Shift);
  const unsigned cluster_shift = U8(boot, vf::kExfat_Cluster_Shift);
  // Sectors of 512 to 4096 bytes and clusters of at most 2^25 bytes (32 MiB). The limit also
  // bounds the buffer that holds a whole cluster below.
  if (sector_shift < 9 || sector_shift > 12 || sector_shift + cluster_shift > 25)
    return std::nullopt;
  Probed_Volume v;
  v.fs_type = "exfat";
  v.serial = U32(boot, vf::kExfat_Serial);

  const std::uint64_t sector = 1ull << sector_shift;
  const std::uint64_t cluster_bytes = sector << cluster_shift;
  const std::uint64_t heap = U32(boot, vf::kExfat_Cluster_Heap);
  const std::uint64_t fat = U32(boot, vf::kExfat_Fat_Offset);
  std::uint32_t cluster = U32(boot, vf::kExfat_Root_Cluster);
  std::string dir, fat_entry;
  // From here on a failure only costs the label: the type and serial are already known, so `v` is
  // returned in any case.
  for (int guard = 0; guard < 256 && cluster >= 2 && cluster < 0xFFFFFFF7; ++guard) {
    const std::uint64_t at = (heap * sector) + std::uint64_t{cluster - 2} * cluster_bytes;
    if (!Read_Exact(src, at, static_cast<std::size_t>(cluster_bytes), dir)) break;
    for (std::size_t e = 0; e + 32 <= dir.size(); e += 32) {
      const std::uint8_t type = U8(dir, e);
      // Type 0 ends the directory, so there is no label entry further on.
      if (type == 0x00) return v;
      if (type == vf::kExfat_Entry_Label) {
        // The entry has room for 11 UTF-16 units (22 bytes), so a larger count is cut to that.
        const std::size_t count = U8(dir, e + 1);
        v.label = Utf16_To_Utf8(Bytes(dir, e + 2, 22), count > 11 ? 11 : count, false);
        return v;
      }
    }
    if (!Read_Exact(src, fat * sector + 4ull * cluster, 4, fat_entry)) break;
    // All 32 bits of an exFAT entry count, unlike FAT32, so nothing is masked off.
    cluster = U32(fat_entry, 0);
  }
  return v;
}

// ---- NTFS ----------------------------------------------------------------

std::optional<Probed_Volume> Probe_Ntfs(Block_Source& src, std::string_view boot) {
  if (Bytes(boot, 3, 8) != vf::kNtfs_Oem) return std::nullopt;
  Probed_Volume v;
  v.fs_type = "ntfs";
  v.serial = static_cast<std::uint32_t>(U64(boot, vf::kNtfs_Serial));  // the low 32 bits

  const std::uint64_t bps = U16(boot, vf::kFat_Bytes_Per_Sector);
  std::uint64_t spc = U8(boot, vf::kNtfs_Sectors_Per_Cluster);
  if (spc > 0x80) spc = 1ull << (256 - spc);  // large clusters are stored as -log2
  const std::uint64_t cluster = bps * spc;
  // The sign selects the unit. 0xF6 is -10 and means 2^10 = 1024 bytes; a positive value counts
  // clusters, so 1 with 4096-byte clusters means 4096 bytes.
  const auto record_field = static_cast<std::int8_t>(U8(boot, vf::kNtfs_Record_Size));
  const std::uint64_t record_size =
      record_field < 0 ? (1ull << -record_field) : std::uint64_t(record_field) * cluster;
  // The signature has already settled that this is NTFS, so implausible sizes only end the search
  // for the label. The record limits also bound the read below.
  if (bps < 256 || cluster == 0 || record_size < 512 || record_size > 65536) return v;

  std::string rec;
  // Record 3 is addressed directly from the start of the file table, without following its run
  // list. With the table at cluster 786432, 4096-byte clusters and 1024-byte records this is
  // 3221225472 + 3072.
  const std::uint64_t at =
      U64(boot, vf::kNtfs_Mft_Cluster) * cluster + vf::kNtfs_Volume_Record * record_size;
  if (!Read_Exact(src, at, static_cast<std::size_t>(record_size), rec) ||
      rec.compare(0, 4, "FILE") != 0) {
    return v;
  }
  // Undo the update sequence: the last two bytes of every 512-byte stride
  // were replaced by a check value; the originals follow it in the array.
  const std::size_t usa = U16(rec, 4);
  const std::size_t usa_count = U16(rec, 6);
  // Entry 0 of the array is the check value, hence the start at 1. For a 1024-byte record the
  // count is 3 and bytes 510 and 1022 onwards are restored. This must precede the attribute walk,
  // as a name may span such a place.
  for (std::size_t i = 1; i < usa_count; ++i) {
    const std::size_t end = i * 512 - 2;
    if (end + 2 > rec.size() || usa + 2 * i + 2 > rec.size()) break;
    rec[end] = rec[usa + 2 * i];
    rec[end + 1] = rec[usa + 2 * i + 1];
  }
  std::size_t attr = U16(rec, 20);
  while (attr + 24 <= rec.size()) {
    const std::uint32_t type = U32(rec, attr);
    const std::uint32_t length = U32(rec, attr + 4);
    // A length of at least 24 guarantees that the walk moves forward, and the last test keeps the
    // whole attribute inside the record.
    if (type == vf::kNtfs_Attr_End || length < 24 || attr + length > rec.size()) break;
    // Byte 8 is 0 for a resident attribute, whose value lies in the record itself; the value's
    // offset is counted from the start of the attribute.
    if (type == vf::kNtfs_Attr_Volume_Name && U8(rec, attr + 8) == 0) {
      const std::size_t value_len = U32(rec, attr + 16);
      const std::size_t value_at = U16(rec, attr + 20);
      v.label = Utf16_To_Utf8(Bytes(rec, attr + value_at, value_len), value_len / 2, false);
      break;
    }
    attr += length;
  }
  return v;
}

// ---- ISO 9660 ------------------------------------------------------------

bool Is_Joliet(std::string_view vd) {
  // Only these escape sequences say that the descriptor's text is big-endian UTF-16. A
  // supplementary descriptor without one has its label read as plain bytes.
  const std::string_view esc = Bytes(vd, vf::kIso_Escape_Sequences, 3);
  return esc.size() == 3 && esc[0] == '%' && esc[1] == '/' &&
         (esc[2] == '@' || esc[2] == 'C' || esc[2] == 'E');
}

// `base` is the byte offset of the session to look in. The descriptors start 32768 bytes after it,
// since every session begins with 16 system sectors.
std::optional<Probed_Volume> Probe_Iso9660(Block_Source& src, std::uint64_t base) {
  // The volume descriptor that is used is the first one of the highest type
  // before the terminator: a supplementary (Joliet) descriptor wins over the
  // primary one. The serial is the checksum of that descriptor.
  std::string vd, best;
  int best_type = 0;
  for (int i = 0; i < 64; ++i) {
    // An unreadable or foreign sector ends the scan but does not discard a descriptor found before
    // it.
    if (!Read_Exact(src, base + vf::kDescriptors_Start + i * vf::kSector, vf::kSector, vd)) break;
    if (vd.compare(1, 5, "CD001") != 0) break;
    const std::uint8_t type = U8(vd, 0);
    if (type == vf::kIso_Terminator) break;
    // The strict comparison keeps the first descriptor of each type; a second primary one does not
    // replace it.
    if ((type == vf::kIso_Primary || type == vf::kIso_Supplementary) && type > best_type) {
      best_type = type;
      best = vd;
    }
  }
  if (best_type == 0) return std::nullopt;
  Probed_Volume v;
  v.fs_type = "iso9660";
  const std::string_view id = Bytes(best, vf::kIso_Volume_Id, 32);
  v.label = best_type == vf::kIso_Supplementary && Is_Joliet(best)
                ? Trim_Right(Utf16_To_Utf8(id, 16, true))
                : Byte_Label(id);
  v.serial = Optical_Checksum_Serial(best, false);
  return v;
}

// ---- UDF -----------------------------------------------------------------

// An OSTA CS0 "dstring": byte 0 is 8 (one byte per character) or 16 (UTF-16
// big-endian); the last byte of the field is the number of bytes used.
std::string Udf_Dstring(std::string_view field) {
  // The used count includes the leading type byte. A 32-byte field that starts with 8 and ends
  // with 6 therefore holds five characters, in bytes 1 to 5. An unknown type byte gives an empty
  // string.
  if (field.size() < 2) return {};
  std::size_t used = static_cast<std::uint8_t>(field.back());
  if (used == 0 || used > field.size() - 1) return {};
  const auto comp = static_cast<std::uint8_t>(field[0]);
  const std::string_view chars = field.substr(1, used - 1);
  std::string out;
  if (comp == 8) {
    for (unsigned char c : chars) Append_Utf8(out, c);
  } else if (comp == 16) {
    out = Utf16_To_Utf8(chars, chars.size() / 2, true);
  }
  return Trim_Right(std::move(out));
}

// Walks the recognition sequence until an NSR descriptor shows that UDF is present. Seven bytes
// per sector are enough: a type byte, the five-character identifier and a version byte.
bool Has_Udf_Recognition(Block_Source& src) {
  std::string d;
  for (int i = 0; i < 64; ++i) {
    if (!Read_Exact(src, vf::kDescriptors_Start + i * vf::kSector, 7, d)) return false;
    const std::string_view id = std::string_view(d).substr(1, 5);
    if (id == "NSR02" || id == "NSR03") return true;
    // CD001 has to be passed over, because on a disc with both file systems the ISO 9660
    // descriptors come before the UDF ones.
    if (id != "BEA01" && id != "TEA01" && id != "CD001" && id != "BOOT2" && id != "CDW02") {
      return false;
    }
  }
  return false;
}

std::optional<Probed_Volume> Probe_Udf(Block_Source& src) {
  if (!Has_Udf_Recognition(src)) return std::nullopt;
  Probed_Volume v;
  v.fs_type = "udf";

  std::string block;
  std::uint64_t bs = 0;
  // The block size is not known yet, but the anchor is at block 256, so each size is tried at its
  // own place: byte 524288 for 2048, byte 131072 for 512. The tag must also state location 256,
  // which rejects a match at the wrong size.
  for (std::uint64_t size : {2048u, 512u, 1024u, 4096u}) {
    if (Read_Exact(src, vf::kUdf_Anchor_Block * size, 512, block) &&
        U16(block, 0) == vf::kUdf_Tag_Anchor && U32(block, 12) == vf::kUdf_Anchor_Block) {
      bs = size;
      break;
    }
  }
  // Without an anchor the volume is still reported as UDF, only without label and serial.
  if (bs == 0) return v;
  const std::uint64_t vds_length = U32(block, vf::kUdf_Anchor_Main_Length);
  const std::uint64_t vds_start = U32(block, vf::kUdf_Anchor_Main_Location);

  std::string pvd_label, lvd_label;
  std::optional<std::uint32_t> fsd_block;
  std::optional<std::uint16_t> fsd_partition_number;
  std::string lvd;
  struct Partition {
    std::uint16_t number;
    std::uint32_t start;
  };
  std::optional<Partition> first_partition, wanted_partition;
  // The length comes from the disk, so the walk is capped at 64 blocks. A usual 32768 bytes with
  // 2048-byte blocks make 16.
  const std::uint64_t blocks = vds_length / bs < 64 ? vds_length / bs : 64;
  for (std::uint64_t i = 0; i < blocks; ++i) {
    if (!Read_Exact(src, (vds_start + i) * bs, static_cast<std::size_t>(bs), block)) break;
    const std::uint16_t tag = U16(block, 0);
    if (tag == vf::kUdf_Tag_Terminating) break;
    if (tag == vf::kUdf_Tag_Primary_Volume) {
      pvd_label = Udf_Dstring(Bytes(block, vf::kUdf_Pvd_Volume_Id, 32));
    } else if (tag == vf::kUdf_Tag_Partition) {
      const Partition p{U16(block, vf::kUdf_Pd_Number), U32(block, vf::kUdf_Pd_Start)};
      if (!first_partition) first_partition = p;
      // Can match only after the logical volume descriptor has been read, since that one supplies
      // the number.
      if (fsd_partition_number && p.number == *fsd_partition_number) wanted_partition = p;
    } else if (tag == vf::kUdf_Tag_Logical_Volume) {
      lvd_label = Udf_Dstring(Bytes(block, vf::kUdf_Lvd_Volume_Id, 128));
      // The address has two parts: a block counted from the start of a partition, and a reference
      // that is an index into the partition maps, not a partition number.
      fsd_block = U32(block, vf::kUdf_Lvd_File_Set + 4);
      const std::uint16_t ref = U16(block, vf::kUdf_Lvd_File_Set + 8);
      // Map the partition reference to a partition number through the
      // partition maps (type 1 maps; the first map when none matches).
      std::size_t at = vf::kUdf_Lvd_Maps;
      const std::uint32_t maps = U32(block, vf::kUdf_Lvd_Map_Count);
      for (std::uint32_t m = 0; m < maps && m < 64; ++m) {
        const std::uint8_t type = U8(block, at);
        const std::uint8_t len = U8(block, at + 1);
        // Maps vary in length and each states its own; a length of 0 would keep `at` on the same
        // map.
        if (len == 0) break;
        if (m == ref && type == 1) fsd_partition_number = U16(block, at + 4);
        at += len;
      }
    }
  }
  // The logical volume's name wins; the primary descriptor's only fills in when that is empty.
  v.label = !lvd_label.empty() ? lvd_label : pvd_label;
  if (fsd_block && fsd_partition_number && !wanted_partition && first_partition &&
      first_partition->number == *fsd_partition_number) {
    wanted_partition = first_partition;
  }
  // With no match by number, the first partition descriptor read is used.
  if (!wanted_partition) wanted_partition = first_partition;
  if (fsd_block && wanted_partition) {
    std::string fsd;
    // The block is relative to the partition: start 257 and block 0 with 2048-byte blocks give
    // byte 526336.
    const std::uint64_t at = (std::uint64_t{wanted_partition->start} + *fsd_block) * bs;
    // Plain Read rather than Read_Exact: a block cut short by the end of the image is still
    // summed, provided its tag is that of a file set descriptor.
    if (src.Read(at, vf::kSector, fsd) && U16(fsd, 0) == vf::kUdf_Tag_File_Set) {
      v.serial = Optical_Checksum_Serial(fsd, true);
    }
  }
  return v;
}

// ---- files and devices ---------------------------------------------------

class Fd_Source final : public Block_Source {
 public:
  explicit Fd_Source(int fd) : fd_(fd) {}
  // Reaching the end of the file is not an error: `out` is cut to what was read and the result is
  // true. False means pread failed, and `out` then holds the bytes read before that.
  bool Read(std::uint64_t offset, std::size_t size, std::string& out) override {
    out.resize(size);
    std::size_t got = 0;
    while (got < size) {
      const ssize_t n =
          ::pread(fd_, out.data() + got, size - got, static_cast<off_t>(offset + got));
      if (n < 0) {
        if (errno == EINTR) continue;
        out.resize(got);
        return false;
      }
      if (n == 0) break;
      got += static_cast<std::size_t>(n);
    }
    out.resize(got);
    return true;
  }

 private:
  // Borrowed: Probe_Volume opens the descriptor and closes it after probing.
  int fd_;
};

// The order decides what is reported. UDF comes first, so a disc that also carries ISO 9660 counts
// as UDF. Next comes ISO 9660 in the last session, then at the start of the disc. The boot sector
// formats follow, with FAT last because it has no signature to compare.
std::optional<Probed_Volume> Probe_With_Base(Block_Source& source, std::uint64_t base) {
  if (auto v = Probe_Udf(source)) return v;
  if (base != 0) {
    if (auto v = Probe_Iso9660(source, base)) return v;
  }
  if (auto v = Probe_Iso9660(source, 0)) return v;
  std::string boot;
  if (!Read_Exact(source, 0, 512, boot)) return std::nullopt;
  if (auto v = Probe_Exfat(source, boot)) return v;
  if (auto v = Probe_Ntfs(source, boot)) return v;
  return Probe_Fat(source, boot);
}

}  // namespace

// Adds byte i to sum i % 4, each modulo 256, over at most the first 2048 bytes. The two formats
// differ only in the order of the sums: a block of 01 02 03 04 gives 0x01020304 for ISO 9660 and
// 0x04030201 for UDF.
std::uint32_t Optical_Checksum_Serial(std::string_view block, bool udf) {
  std::uint8_t s[4] = {0, 0, 0, 0};
  const std::size_t n = block.size() < vf::kSector ? block.size() : vf::kSector;
  for (std::size_t i = 0; i < n; ++i)
    s[i % 4] = static_cast<std::uint8_t>(s[i % 4] + static_cast<std::uint8_t>(block[i]));
  if (udf) return (std::uint32_t{s[3]} << 24) | (s[2] << 16) | (s[1] << 8) | s[0];
  return (std::uint32_t{s[0]} << 24) | (s[1] << 16) | (s[2] << 8) | s[3];
}

std::optional<Probed_Volume> Probe_Volume(Block_Source& source) {
  return Probe_With_Base(source, 0);
}

std::optional<Probed_Volume> Probe_Volume(const std::string& device_or_image) {
  // O_NONBLOCK keeps the open from waiting, for instance on a FIFO nobody writes to. The type is
  // checked afterwards on the open descriptor, so the file tested is the one that is read.
  const int fd = ::open(device_or_image.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return std::nullopt;
  struct stat st {};
  std::uint64_t base = 0;
  if (::fstat(fd, &st) != 0 || !(S_ISREG(st.st_mode) || S_ISBLK(st.st_mode))) {
    ::close(fd);
    return std::nullopt;
  }
  if (S_ISBLK(st.st_mode)) {
    // On a multi-session disc the file system of the last session is the
    // one in force; ask the drive where that session starts.
    cdrom_multisession ms{};
    ms.addr_format = CDROM_LBA;
    // The address counts only when xa_flag is set. Devices that refuse the request leave `base` at
    // 0. The address is in 2048-byte sectors, so 11702 becomes byte 23965696.
    if (::ioctl(fd, CDROMMULTISESSION, &ms) == 0 && ms.xa_flag) {
      base = static_cast<std::uint64_t>(ms.addr.lba) * vf::kSector;
    }
  }
  Fd_Source source(fd);
  auto v = Probe_With_Base(source, base);
  ::close(fd);
  return v;
}

// Takes both the names Probe_Volume gives and other names for the same formats. FAT12, FAT16 and
// an unknown FAT version all become "FAT"; a type not listed is returned unchanged.
std::string Windows_File_System_Name(std::string_view fs_type, std::string_view fs_version) {
  if (fs_type == "iso9660") return "CDFS";
  if (fs_type == "udf") return "UDF";
  if (fs_type == "vfat" || fs_type == "msdos" || fs_type == "fat") {
    return fs_version == "FAT32" ? "FAT32" : "FAT";
  }
  if (fs_type == "exfat") return "exFAT";
  if (fs_type == "ntfs" || fs_type == "ntfs3" || fs_type == "fuseblk.ntfs" ||
      fs_type == "ntfs-3g") {
    return "NTFS";
  }
  return std::string(fs_type);
}

// Drops everything but hex digits, so "1A2B-3C4D" gives 0x1A2B3C4D. Of a longer value NTFS keeps
// the last eight digits ("0123456789ABCDEF" gives 0x89ABCDEF), other types the first eight.
std::optional<std::uint32_t> Serial_From_Uuid(std::string_view fs_type, std::string_view uuid) {
  std::string hex;
  for (char c : uuid) {
    if (std::isxdigit(static_cast<unsigned char>(c))) hex.push_back(c);
  }
  if (hex.empty()) return std::nullopt;
  std::string_view digits = hex;
  if ((fs_type == "ntfs" || fs_type == "ntfs3") && digits.size() > 8) {
    digits = digits.substr(digits.size() - 8);  // the low 32 bits of the 64-bit serial
  } else if (digits.size() > 8) {
    digits = digits.substr(0, 8);
  }
  // At least one and at most eight hex digits are left here, so stoul neither throws nor exceeds
  // 32 bits.
  return static_cast<std::uint32_t>(std::stoul(std::string(digits), nullptr, 16));
}

}  // namespace tessary::platform
