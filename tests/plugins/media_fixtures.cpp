// SPDX-License-Identifier: GPL-3.0-or-later
#include "media_fixtures.h"

#include <cstring>

#include "core/base/coding.h"

namespace tessary::testing::media {
namespace {

// Builds small media and executable files as byte strings in memory, field by field, keeping no
// state between calls. The MP3, ID3v1 and Ogg builders lay out their bytes directly. The PE
// builder works from the inside out: text becomes UTF-16, nodes nest into a version tree, the tree
// goes into a resource section, and the headers go in front. Many offsets are constants that
// depend on the exact sizes appended before them.
void Put_U16(std::string& out, std::uint16_t v) {
  Put_Fixed(out, v);
}
void Pad4(std::string& s) {
  while (s.size() % 4) s.push_back('\0');
}

std::u16string Utf8_To_Utf16(const std::string& s) {
  std::u16string out;
  for (std::size_t i = 0; i < s.size();) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    std::uint32_t cp;
    int n;
    if (c < 0x80) {
      cp = c;
      n = 1;
    } else if (c < 0xE0) {
      cp = c & 0x1F;
      n = 2;
    } else if (c < 0xF0) {
      cp = c & 0x0F;
      n = 3;
    } else {
      cp = c & 0x07;
      n = 4;
    }
    // Each continuation byte adds six bits: E2 82 AC gives 0x02, 0x82, then 0x20AC. The size check
    // stops a sequence cut off at the end from reading past the string.
    for (int k = 1; k < n && i + k < s.size(); ++k) cp = cp << 6 | (s[i + k] & 0x3F);
    i += n;
    if (cp >= 0x10000) {
      // Larger code points become a surrogate pair: 0x1F600 leaves 0xF600, which gives 0xD83D and
      // 0xDE00.
      cp -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(cp));
    }
  }
  return out;
}

// One node of a version resource.
std::string Node(const std::string& key, const std::string& value, std::uint16_t value_length,
                 std::uint16_t type, const std::vector<std::string>& children) {
  std::string body;
  Put_U16(body, 0);  // length, set below
  Put_U16(body, value_length);
  Put_U16(body, type);
  for (char16_t u : Utf8_To_Utf16(key)) Put_U16(body, u);
  Put_U16(body, 0);
  Pad4(body);
  body += value;
  for (const std::string& child : children) {
    Pad4(body);
    body += child;
  }
  // Taken before the last padding, so the stored length covers the value and children but not the
  // fill that aligns the next sibling.
  std::uint16_t length = static_cast<std::uint16_t>(body.size());
  std::memcpy(body.data(), &length, 2);
  Pad4(body);
  return body;
}

std::string String_Node(const std::string& key, const std::string& text) {
  std::string value;
  std::u16string units = Utf8_To_Utf16(text);
  for (char16_t u : units) Put_U16(value, u);
  Put_U16(value, 0);
  // The value length counts UTF-16 units with the terminator, not bytes: "1.0" gives 4 for a value
  // of 8 bytes.
  return Node(key, value, static_cast<std::uint16_t>(units.size() + 1), 1, {});
}

}  // namespace

std::string Mp3_Frames(std::size_t audio_bytes) {
  // 144 * 128000 / 44100 is 417 when rounded down, the frame size without a padding byte.
  std::string frame(417, '\0');
  frame[0] = static_cast<char>(0xFF);
  frame[1] = static_cast<char>(0xFB);
  frame[2] = static_cast<char>(0x90);
  frame[3] = 0x00;
  std::string out;
  out.reserve(audio_bytes);
  while (out.size() < audio_bytes)
    out += frame.substr(0, std::min(frame.size(), audio_bytes - out.size()));
  return out;
}

std::string Id3v1_Tag(const std::string& title, const std::string& artist, const std::string& album,
                      const std::string& year, const std::string& comment, int track, int genre) {
  std::string tag(128, '\0');
  std::memcpy(tag.data(), "TAG", 3);
  auto put = [&](std::size_t at, const std::string& s, std::size_t n) {
    std::memcpy(tag.data() + at, s.data(), std::min(n, s.size()));
  };
  put(3, title, 30);
  put(33, artist, 30);
  put(63, album, 30);
  put(93, year, 4);
  // With a track number, bytes 125 and 126 hold a zero marker and the track, so the comment must
  // stop after 28 bytes.
  put(97, comment, track ? 28 : 30);
  if (track) {
    tag[125] = 0;
    tag[126] = static_cast<char>(track);
  }
  tag[127] = static_cast<char>(genre);
  return tag;
}

std::string Ogg_File(int channels, std::uint32_t sample_rate, std::int32_t nominal_bit_rate,
                     const std::vector<std::string>& comments, std::uint32_t samples,
                     std::size_t total_size) {
  auto page = [](std::uint64_t granule, const std::string& packet) {
    std::string p = "OggS";
    Put_U8(p, 0);
    Put_U8(p, 0);
    Put_I64(p, static_cast<std::int64_t>(granule));
    Put_U32(p, 1);  // serial
    Put_U32(p, 0);  // sequence
    Put_U32(p, 0);  // checksum (not checked by the reader)
    Put_U8(p, 1);
    Put_U8(p, static_cast<std::uint8_t>(std::min<std::size_t>(packet.size(), 255)));
    return p + packet;
  };
  std::string id = "\x01vorbis";
  Put_U32(id, 0);
  Put_U8(id, static_cast<std::uint8_t>(channels));
  Put_U32(id, sample_rate);
  Put_I32(id, 0);
  Put_I32(id, nominal_bit_rate);
  Put_I32(id, 0);
  Put_U8(id, 0xB8);
  Put_U8(id, 1);
  std::string comment = "\x03vorbis";
  std::string vendor = "test vendor";
  Put_U32(comment, static_cast<std::uint32_t>(vendor.size()));
  comment += vendor;
  Put_U32(comment, static_cast<std::uint32_t>(comments.size()));
  for (const std::string& c : comments) {
    Put_U32(comment, static_cast<std::uint32_t>(c.size()));
    comment += c;
  }
  std::string out = page(0, id) + page(0, comment);
  std::string last = page(samples, std::string(20, '\x55'));
  // The zeros go before the last page so that it ends the file. Without comments the pages take 58
  // + 54 + 48 = 160 bytes; a smaller total_size adds no padding and cuts nothing.
  if (out.size() + last.size() < total_size)
    out.append(total_size - out.size() - last.size(), '\0');
  return out + last;
}

std::string Pe_File(bool pe32_plus, const std::vector<std::pair<std::string, std::string>>& strings,
                    bool translation, const std::string& table_key) {
  // The version resource.
  std::string fixed;
  Put_U32(fixed, 0xFEEF04BD);
  fixed.resize(52, '\0');
  std::vector<std::string> string_nodes;
  for (const auto& [key, value] : strings) string_nodes.push_back(String_Node(key, value));
  std::string table = Node(table_key, "", 0, 1, string_nodes);
  std::vector<std::string> blocks{Node("StringFileInfo", "", 0, 1, {table})};
  if (translation) {
    std::string pair;
    // The pair spells the default table_key, 040904B0; passing another key makes the string table
    // and the translation disagree.
    Put_U16(pair, 0x0409);
    Put_U16(pair, 0x04B0);
    blocks.push_back(Node("VarFileInfo", "", 0, 1, {Node("Translation", pair, 4, 0, {})}));
  }
  std::string version = Node("VS_VERSION_INFO", fixed, 52, 0, blocks);

  // The resource section: type 16 -> name 1 -> language 0x409 -> data.
  constexpr std::uint32_t kRva = 0x1000;
  std::string rsrc;
  auto directory = [&](std::uint32_t id, std::uint32_t target) {
    rsrc.append(12, '\0');
    Put_U16(rsrc, 0);
    Put_U16(rsrc, 1);
    Put_U32(rsrc, id);
    Put_U32(rsrc, target);
  };
  // A directory is 16 bytes plus one 8-byte entry, so the levels start at 0, 0x18 and 0x30, and
  // the data entry at 0x48. The high bit marks a target that is another directory; the last level
  // leaves it clear.
  directory(16, 0x80000000u | 0x18);
  directory(1, 0x80000000u | 0x30);
  directory(0x409, 0x48);
  // Unlike the section-relative targets above, this is an image address. The version block follows
  // the 16-byte data entry, at 0x58.
  Put_U32(rsrc, kRva + 0x58);
  Put_U32(rsrc, static_cast<std::uint32_t>(version.size()));
  Put_U32(rsrc, 0);
  Put_U32(rsrc, 0);
  rsrc += version;
  std::uint32_t raw_size = static_cast<std::uint32_t>((rsrc.size() + 511) / 512 * 512);

  std::string pe(0x40, '\0');
  pe[0] = 'M';
  pe[1] = 'Z';
  std::uint32_t lfanew = 0x40;
  std::memcpy(pe.data() + 0x3C, &lfanew, 4);
  pe += std::string("PE\0\0", 4);
  Put_U16(pe, pe32_plus ? 0x8664 : 0x014C);
  Put_U16(pe, 1);
  Put_U32(pe, 0);
  Put_U32(pe, 0);
  Put_U32(pe, 0);
  std::uint16_t optional_size = pe32_plus ? 240 : 224;
  Put_U16(pe, optional_size);
  Put_U16(pe, 0x0102);
  std::string optional(optional_size, '\0');
  std::uint16_t magic = pe32_plus ? 0x20B : 0x10B;
  std::memcpy(optional.data(), &magic, 2);
  std::uint32_t count = 16;
  std::memcpy(optional.data() + (pe32_plus ? 108 : 92), &count, 4);
  // Sixteen 8-byte directories fill the rest of the optional header: 112 + 128 = 240, or 96 + 128
  // = 224. The resource entry is the third, hence the 16 added below.
  std::size_t dirs = pe32_plus ? 112 : 96;
  std::uint32_t rsrc_size = static_cast<std::uint32_t>(rsrc.size());
  std::memcpy(optional.data() + dirs + 16, &kRva, 4);
  std::memcpy(optional.data() + dirs + 20, &rsrc_size, 4);
  pe += optional;
  std::string section(".rsrc\0\0\0", 8);
  Put_U32(section, rsrc_size);
  Put_U32(section, kRva);
  Put_U32(section, raw_size);
  Put_U32(section, 0x200);
  section.resize(40, '\0');
  pe += section;
  // The headers end at 0x160 or 0x170, so this only pads, up to the raw data offset stored in the
  // section header.
  pe.resize(0x200, '\0');
  // Padded after rsrc_size was taken, so the headers keep the unpadded size beside the rounded
  // raw_size.
  rsrc.resize(raw_size, '\0');
  return pe + rsrc;
}

}  // namespace tessary::testing::media
