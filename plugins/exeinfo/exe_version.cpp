// SPDX-License-Identifier: GPL-3.0-or-later
#include "exe_version.h"

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string_view>
#include <vector>

#include "core/base/coding.h"

namespace tessary::exeinfo {
namespace {

// Turns the version resource of a PE image into ten fixed text lines. Control runs in two stages:
// first the headers, section table and three-level resource directory are followed to a byte range
// that is copied into a string, then that string is walked as a tree of nested nodes. The nodes
// hold views into the copy rather than text of their own, so the copy must outlive them. Each
// length and offset comes from the file, so it is checked or clamped before use, and a failed step
// ends the search with no result.
constexpr std::uint16_t kDosMagic = 0x5A4D;         // "MZ"
constexpr std::uint32_t kPeSignature = 0x00004550;  // "PE\0\0"
constexpr std::uint16_t kPe32Magic = 0x10B;
constexpr std::uint16_t kPe32PlusMagic = 0x20B;
constexpr std::uint32_t kResourceDirectoryIndex = 2;
constexpr std::uint32_t kVersionResourceType = 16;  // RT_VERSION
constexpr std::size_t kSectionHeaderSize = 40;
// Together with the 40-byte header size this bounds the section table to 96 * 40 = 3840 bytes.
constexpr std::uint32_t kMaxSections = 96;
// A resource directory nests three levels (type, name, language); deeper
// or looping trees are malformed.
constexpr int kResourceLevels = 3;
// Version resources are at most 64 KiB: their length field has 16 bits.
constexpr std::uint32_t kMaxVersionSize = 0x10000;

// The order here is the order of the output lines. Letter case need not match the file's, since
// keys are compared through Key_Equals.
const char* const kVersionNames[] = {
    "CompanyName",     "FileDescription",  "FileVersion", "InternalName",   "LegalCopyright",
    "LegalTrademarks", "OriginalFileName", "ProductName", "ProductVersion", "Comments"};

// The four section header fields that map an address in the loaded image to a position in the
// file.
struct Section {
  std::uint32_t virtual_address;
  std::uint32_t virtual_size;
  std::uint32_t raw_size;
  std::uint32_t raw_offset;
};

// Finds the section holding `rva` and sets `available` to the raw bytes left in it from there;
// `available` is untouched on failure. With virtual_address 0x1000, raw_size 0x200 and raw_offset
// 0x400, rva 0x1010 gives offset 0x410 and 0x1F0 bytes available.
std::optional<std::uint64_t> Rva_To_Offset(const std::vector<Section>& sections, std::uint32_t rva,
                                           std::uint32_t* available) {
  for (const Section& s : sections) {
    // Either size may be the larger: raw data is padded to the file alignment, while memory may
    // extend past the raw data.
    std::uint32_t span = std::max(s.virtual_size, s.raw_size);
    // Subtracting after the first test avoids virtual_address + span, which could wrap in 32 bits.
    if (rva >= s.virtual_address && rva - s.virtual_address < span) {
      std::uint32_t delta = rva - s.virtual_address;
      if (delta >= s.raw_size) return std::nullopt;  // lies in uninitialised data
      *available = s.raw_size - delta;
      // Widened before adding, so a large raw_offset gives a large offset instead of wrapping to a
      // small one.
      return static_cast<std::uint64_t>(s.raw_offset) + delta;
    }
  }
  return std::nullopt;
}

// UTF-16LE to UTF-8; unpaired surrogates become U+FFFD.
void Append_Utf8(std::string& out, std::uint32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    // Three bytes carry 4 + 6 + 6 bits: U+20AC becomes E2 82 AC.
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

std::string Utf16_To_Utf8(const std::vector<std::uint16_t>& units) {
  std::string out;
  for (std::size_t i = 0; i < units.size(); ++i) {
    std::uint32_t u = units[i];
    if (u >= 0xD800 && u <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 &&
        units[i + 1] <= 0xDFFF) {
      // Each surrogate carries 10 bits above the 0x10000 base: D83D DE00 gives 0x10000 + 0xF400 +
      // 0x200 = U+1F600. The largest pair gives U+10FFFF, so four UTF-8 bytes always suffice.
      Append_Utf8(out, 0x10000 + ((u - 0xD800) << 10) + (units[i + 1] - 0xDC00));
      // The low half is used up as well; without this step it would be seen again as unpaired.
      ++i;
    } else if (u >= 0xD800 && u <= 0xDFFF) {
      Append_Utf8(out, 0xFFFD);
    } else {
      Append_Utf8(out, u);
    }
  }
  return out;
}

// One node of the version resource tree: a length, a value length, a type,
// a UTF-16 key, then a value and child nodes, each aligned to 4 bytes.
struct Version_Node {
  std::vector<std::uint16_t> key;
  std::string_view value;  // raw value bytes (may be empty)
  bool text = false;       // wType 1: the value is UTF-16 text
  std::size_t value_units = 0;
  std::string_view children;  // bytes of the child nodes
};

// Rounds up to a multiple of 4: 38 becomes 40, and 40 stays 40.
std::size_t Align4(std::size_t n) {
  return (n + 3) & ~static_cast<std::size_t>(3);
}

// Parses the node starting at the beginning of `bytes`; `consumed` is the
// node's aligned length.
bool Parse_Node(std::string_view bytes, Version_Node& node, std::size_t& consumed) {
  Byte_Reader r(bytes);
  std::uint16_t length, value_length, type;
  if (!r.Get_U16(length) || !r.Get_U16(value_length) || !r.Get_U16(type)) return false;
  // The stated length must cover its own three header fields and stay within the bytes given. The
  // minimum of 6 also means `consumed` is at least 8, so a walk over siblings always advances.
  if (length < 6 || length > bytes.size()) return false;
  std::string_view node_bytes = bytes.substr(0, length);
  // A second reader limited to this node keeps an unterminated key from running on into the next
  // sibling.
  Byte_Reader n(node_bytes);
  n.Skip(6);
  node.key.clear();
  for (;;) {
    std::uint16_t unit;
    if (!n.Get_U16(unit)) return false;
    if (unit == 0) break;
    node.key.push_back(unit);
  }
  // Alignment is counted from the node's start. For the root, 6 header bytes and the 15-letter key
  // with its zero end at 38, so the value starts at 40.
  std::size_t pos = Align4(n.Offset());
  node.text = type == 1;
  node.value_units = value_length;
  // The length field counts UTF-16 units for text and bytes for binary values.
  std::size_t value_bytes = node.text ? static_cast<std::size_t>(value_length) * 2 : value_length;
  // A node may end right after its key without padding, which puts the aligned position past its
  // end. Clamping keeps the subtraction below from wrapping and substr in range.
  if (pos > node_bytes.size()) pos = node_bytes.size();
  value_bytes = std::min(value_bytes, node_bytes.size() - pos);
  node.value = node_bytes.substr(pos, value_bytes);
  pos = Align4(pos + value_bytes);
  node.children = pos < node_bytes.size() ? node_bytes.substr(pos) : std::string_view();
  // May exceed the bytes given when the last node lacks its padding; For_Each_Child tests for that
  // before it moves on.
  consumed = Align4(length);
  return true;
}

// Compares without regard to ASCII case. Key units stay 16 bits wide, so a character such as
// U+0141 cannot match 'A' through its low byte.
bool Key_Equals(const std::vector<std::uint16_t>& key, std::string_view ascii) {
  if (key.size() != ascii.size()) return false;
  for (std::size_t i = 0; i < key.size(); ++i) {
    std::uint16_t a = key[i];
    unsigned char b = static_cast<unsigned char>(ascii[i]);
    if (a >= 'a' && a <= 'z') a = static_cast<std::uint16_t>(a - 32);
    if (b >= 'a' && b <= 'z') b = static_cast<unsigned char>(b - 32);
    if (a != b) return false;
  }
  return true;
}

// Calls `visit` for every child node in `children`; stops on malformed data.
template <typename Visit>
void For_Each_Child(std::string_view children, Visit visit) {
  while (children.size() >= 6) {
    Version_Node child;
    std::size_t consumed = 0;
    if (!Parse_Node(children, child, consumed)) return;
    if (!visit(child)) return;
    // Tested before remove_prefix, whose argument must not exceed the view's size.
    if (consumed >= children.size()) return;
    children.remove_prefix(consumed);
  }
}

// Stops at the first zero unit or at the value's end, so a terminator is not required.
std::string Text_Value(const Version_Node& node) {
  std::vector<std::uint16_t> units;
  Byte_Reader r(node.value);
  std::uint16_t u;
  while (r.Get_U16(u) && u != 0) units.push_back(u);
  return Utf16_To_Utf8(units);
}

// Reads the bytes of the version resource: the first language of the first
// name of resource type 16.
std::optional<std::string> Read_Version_Resource(const plugin::Source& src) {
  std::uint64_t size = src.Size();
  unsigned char dos[64];
  if (!src.Read_Exact(0, dos, sizeof dos)) return std::nullopt;
  if (Load_Fixed<std::uint16_t>(dos) != kDosMagic) return std::nullopt;
  // The PE header's offset is the last field of the 64-byte DOS header.
  std::uint32_t pe_offset = Load_Fixed<std::uint32_t>(dos + 0x3C);
  // Four signature bytes and the 20-byte COFF header; the section count is at 4 + 2 and the
  // optional header's size at 4 + 16.
  unsigned char coff[24];
  if (pe_offset > size || !src.Read_Exact(pe_offset, coff, sizeof coff)) return std::nullopt;
  if (Load_Fixed<std::uint32_t>(coff) != kPeSignature) return std::nullopt;
  std::uint16_t section_count = Load_Fixed<std::uint16_t>(coff + 6);
  std::uint16_t optional_size = Load_Fixed<std::uint16_t>(coff + 20);
  if (section_count == 0 || section_count > kMaxSections) return std::nullopt;

  std::string optional;
  src.Read_Into(pe_offset + 24, optional_size, optional);
  if (optional.size() != optional_size) return std::nullopt;
  Byte_Reader opt(optional);
  std::uint16_t magic;
  if (!opt.Get_U16(magic)) return std::nullopt;
  std::size_t count_offset, directories_offset;
  if (magic == kPe32Magic) {
    // PE32+ has wider address and size fields, so its directory count and table lie 16 bytes
    // further on than in PE32.
    count_offset = 92;
    directories_offset = 96;
  } else if (magic == kPe32PlusMagic) {
    count_offset = 108;
    directories_offset = 112;
  } else {
    return std::nullopt;
  }
  std::uint32_t directory_count, resource_rva, resource_size;
  if (!opt.Seek(count_offset) || !opt.Get_U32(directory_count)) return std::nullopt;
  // The count must exceed the index, or the slot read next would not be a directory entry.
  if (directory_count <= kResourceDirectoryIndex) return std::nullopt;
  if (!opt.Seek(directories_offset + 8 * kResourceDirectoryIndex) || !opt.Get_U32(resource_rva) ||
      !opt.Get_U32(resource_size))
    return std::nullopt;
  if (resource_rva == 0 || resource_size == 0) return std::nullopt;

  std::string table;
  // The section table follows the optional header directly, so its place depends on the stated
  // size, not on the magic.
  std::uint64_t table_offset = static_cast<std::uint64_t>(pe_offset) + 24 + optional_size;
  src.Read_Into(table_offset, kSectionHeaderSize * section_count, table);
  if (table.size() != kSectionHeaderSize * section_count) return std::nullopt;
  std::vector<Section> sections;
  Byte_Reader t(table);
  for (unsigned i = 0; i < section_count; ++i) {
    Section s;
    // Skips the 8-byte section name. The exact table size was checked above, so these reads stay
    // inside it.
    t.Seek(i * kSectionHeaderSize + 8);
    t.Get_U32(s.virtual_size);
    t.Get_U32(s.virtual_address);
    t.Get_U32(s.raw_size);
    t.Get_U32(s.raw_offset);
    sections.push_back(s);
  }

  // The resource directory: read what the data directory says, bounded by
  // its section's raw data and by the file.
  std::uint32_t available = 0;
  auto dir_offset = Rva_To_Offset(sections, resource_rva, &available);
  if (!dir_offset) return std::nullopt;
  // Directory entries point anywhere inside the section; a resource section
  // beyond 32 MiB holds no version resource worth the read.
  std::uint32_t want = std::min<std::uint32_t>(available, 32u << 20);
  std::string rsrc;
  src.Read_Into(*dir_offset, want, rsrc);
  Byte_Reader res(rsrc);

  std::uint32_t offset = 0;  // of the current directory, from the resource start
  for (int level = 0; level < kResourceLevels; ++level) {
    std::uint16_t named, ids;
    // The two counts are the last fields of a 16-byte directory header, which leaves the reader at
    // the first 8-byte entry. Offsets have their top bit cleared, so adding 12 cannot wrap.
    if (!res.Seek(offset + 12) || !res.Get_U16(named) || !res.Get_U16(ids)) return std::nullopt;
    std::optional<std::uint32_t> next;
    std::uint32_t entries = static_cast<std::uint32_t>(named) + ids;
    for (std::uint32_t i = 0; i < entries; ++i) {
      std::uint32_t name, target;
      if (!res.Get_U32(name) || !res.Get_U32(target)) return std::nullopt;
      // Level 0 picks the version type; the name and language levels take
      // the first entry.
      if (level == 0 && name != kVersionResourceType) continue;
      next = target;
      break;
    }
    if (!next) return std::nullopt;
    // The top bit tells a subdirectory from a data entry. The first two levels must lead to a
    // directory and the last to data, so a looping tree ends after three steps.
    bool is_directory = (*next & 0x80000000u) != 0;
    std::uint32_t target = *next & 0x7FFFFFFFu;
    if (level < kResourceLevels - 1) {
      if (!is_directory) return std::nullopt;
      offset = target;
    } else {
      if (is_directory) return std::nullopt;
      offset = target;
    }
  }
  // The data entry: RVA and size of the version bytes.
  std::uint32_t data_rva, data_size;
  if (!res.Seek(offset) || !res.Get_U32(data_rva) || !res.Get_U32(data_size)) return std::nullopt;
  if (data_size == 0) return std::nullopt;
  data_size = std::min(data_size, kMaxVersionSize);
  // Unlike the directory's offsets, the data entry's address is relative to the image, so it goes
  // through the section table again and may lie in another section.
  auto data_offset = Rva_To_Offset(sections, data_rva, &available);
  if (!data_offset) return std::nullopt;
  std::string version;
  src.Read_Into(*data_offset, std::min(data_size, available), version);
  if (version.size() < 6) return std::nullopt;
  return version;
}

}  // namespace

// Parses the root, collects the table key and the string tables, then fills one slot per name.
// `out` is touched only in the last loop. Without a translation or a matching table the result is
// still true, with ten lines of empty values.
bool Exe_Version_Report(const plugin::Source& source, std::string& out) {
  std::optional<std::string> version = Read_Version_Resource(source);
  if (!version) return false;
  Version_Node root;
  std::size_t consumed = 0;
  if (!Parse_Node(*version, root, consumed) || !Key_Equals(root.key, "VS_VERSION_INFO"))
    return false;

  // The translation: the first (language, code page) pair of
  // VarFileInfo\Translation gives the key of the string table to use.
  std::string key;
  // Held until the walk is over because the StringFileInfo block may come before the VarFileInfo
  // block that names the table.
  std::optional<std::string_view> string_tables;
  For_Each_Child(root.children, [&](const Version_Node& block) {
    if (Key_Equals(block.key, "VarFileInfo")) {
      For_Each_Child(block.children, [&](const Version_Node& var) {
        if (!Key_Equals(var.key, "Translation")) return true;
        Byte_Reader r(var.value);
        std::uint16_t language, code_page;
        if (key.empty() && r.Get_U16(language) && r.Get_U16(code_page)) {
          char text[9];
          // Language first, then code page: 0x0409 and 0x04B0 give "040904B0", eight digits plus
          // the zero in text[9].
          std::snprintf(text, sizeof text, "%04X%04X", language, code_page);
          key = text;
        }
        return false;
      });
    } else if (Key_Equals(block.key, "StringFileInfo") && !string_tables) {
      string_tables = block.children;
    }
    return true;
  });

  std::string values[std::size(kVersionNames)];
  if (!key.empty() && string_tables) {
    For_Each_Child(*string_tables, [&](const Version_Node& table) {
      // True moves on to the next table; once the matching one has been read, the walk ends.
      if (!Key_Equals(table.key, key)) return true;
      For_Each_Child(table.children, [&](const Version_Node& entry) {
        for (std::size_t i = 0; i < std::size(kVersionNames); ++i) {
          // The first non-empty value of a name wins; an empty one leaves the slot open for a
          // later duplicate.
          if (values[i].empty() && Key_Equals(entry.key, kVersionNames[i]))
            values[i] = Text_Value(entry);
        }
        return true;
      });
      return false;
    });
  }

  for (std::size_t i = 0; i < std::size(kVersionNames); ++i) {
    char name[32];
    // Pads the name to 20 columns; the longest has 16 letters, so the buffer is large enough.
    std::snprintf(name, sizeof name, "%-20s", kVersionNames[i]);
    out += name;
    out += " : ";
    out += values[i];
    out += "\r\n";
  }
  return true;
}

}  // namespace tessary::exeinfo
