// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/exchange/exchange_format.h"

#include <cstring>
#include <set>

#include "core/base/coding.h"
#include "core/platform/file_crc32.h"

namespace tessary::exchange {
namespace {

// Builds and recognises the names of files in an exchange folder, and turns the record of an
// export into bytes and back. The name checks work by rebuilding the name from a disk id and
// comparing, so builders and checks cannot drift apart. The decoder passes each entry through the
// same checks, so a record can name only the exchange table or a file of the disk it states.
// Nothing here touches the disk or keeps state between calls.
constexpr std::size_t kMax_Cover_Extension = 50;

bool Starts_With(std::string_view s, std::string_view head) {
  return s.size() >= head.size() && s.substr(0, head.size()) == head;
}

}  // namespace

std::string Disk_File_Name(std::string_view prefix, std::int64_t disk_id) {
  return std::string(prefix) + std::to_string(disk_id) + ".dat";
}

std::string Cover_File_Name(std::int64_t disk_id, std::string_view extension) {
  return kCover_Prefix + std::to_string(disk_id) + std::string(extension);
}

bool Is_Cover_Extension(std::string_view extension) {
  if (extension.size() < 2 || extension.size() > kMax_Cover_Extension || extension[0] != '.')
    return false;
  // The search starts after the leading dot, so ".jpg" passes while ".tar.gz" or one holding a
  // slash fails. The explicit length 3 keeps the NUL in the set.
  return extension.find_first_of(std::string_view("./\0", 3), 1) == std::string_view::npos;
}

bool Is_Disk_File_Name(std::string_view name, std::int32_t disk_id) {
  if (disk_id <= 0) return false;
  for (const char* prefix : kListing_Prefixes) {
    if (name == Disk_File_Name(prefix, disk_id)) return true;
  }
  const std::string cover = kCover_Prefix + std::to_string(disk_id);
  // The rest must begin with a dot, which keeps ids apart: for disk 1, a cover of disk 12 leaves
  // "2.jpg" and is refused.
  return Starts_With(name, cover) && Is_Cover_Extension(name.substr(cover.size()));
}

bool Is_Exchange_File_Name(std::string_view name) {
  if (name == kExchange_Table || name == kManifest_Name || name == kPending_Manifest_Name)
    return true;
  // The disk id is the run of digits after the prefix.
  for (const std::string_view prefix :
       {std::string_view("folders_"), std::string_view("files_"), std::string_view("tags_"),
        std::string_view("fs_"), std::string_view(kCover_Prefix)}) {
    if (!Starts_With(name, prefix)) continue;
    std::size_t end = prefix.size();
    std::int64_t id = 0;
    // Ten digits are enough for INT32_MAX and cannot overflow the 64-bit id.
    while (end < name.size() && end - prefix.size() < 10 && name[end] >= '0' && name[end] <= '9') {
      id = id * 10 + (name[end] - '0');
      ++end;
    }
    // Comparing with the rebuilt name also refuses leading zeros: "files_007.dat" gives id 7,
    // whose name is "files_7.dat".
    if (id > 0 && id <= INT32_MAX && Is_Disk_File_Name(name, static_cast<std::int32_t>(id)))
      return true;
  }
  return false;
}

std::string Encode_Manifest(const std::vector<Manifest_File>& files) {
  std::string out(kManifest_Magic, 4);
  Put_U32(out, kManifest_Version);
  Put_U32(out, static_cast<std::uint32_t>(files.size()));
  for (const Manifest_File& f : files) {
    Put_I32(out, f.disk_id);
    // The length takes two bytes, so a name must stay below 65536 bytes.
    Put_Fixed<std::uint16_t>(out, static_cast<std::uint16_t>(f.name.size()));
    out += f.name;
    Put_I64(out, f.size);
    Put_U32(out, f.crc);
  }
  // The checksum is computed before its own four bytes are appended, so it covers everything ahead
  // of it, magic included.
  Put_U32(out, platform::Crc32(out));
  return out;
}

// On false, `files` may still hold the entries read before the failure; use it only after true.
bool Decode_Manifest(std::string_view bytes, std::vector<Manifest_File>& files,
                     std::string& error) {
  files.clear();
  // The smallest record is 16 bytes: magic, version, count and checksum, four each.
  if (bytes.size() < 16 || std::memcmp(bytes.data(), kManifest_Magic, 4) != 0) {
    error = "not a record of an export";
    return false;
  }
  const std::string_view body = bytes.substr(0, bytes.size() - 4);
  if (Load_Fixed<std::uint32_t>(bytes.data() + body.size()) != platform::Crc32(body)) {
    error = "its checksum does not match";
    return false;
  }
  Byte_Reader in(body);
  in.Skip(4);
  std::uint32_t version = 0, count = 0;
  if (!in.Get_U32(version) || version != kManifest_Version) {
    error = "unknown version";
    return false;
  }
  // Each entry takes at least 18 bytes: a count beyond that is damage.
  if (!in.Get_U32(count) || count > in.Remaining() / 18) {
    error = "its entry count does not fit";
    return false;
  }
  std::set<std::string> names;
  int tables = 0;
  for (std::uint32_t i = 0; i < count; ++i) {
    Manifest_File f;
    std::uint16_t length = 0;
    std::string_view name;
    const std::string entry = "entry " + std::to_string(i + 1);
    // The reads must keep the field order of Encode_Manifest.
    if (!in.Get_I32(f.disk_id) || !in.Get_U16(length) || !in.Get_Bytes(length, name) ||
        !in.Get_I64(f.size) || !in.Get_U32(f.crc)) {
      error = entry + " is cut short";
      return false;
    }
    f.name = std::string(name);
    // Disk id 0 is reserved for the table; Is_Disk_File_Name refuses it for other names.
    const bool table = f.disk_id == 0 && f.name == kExchange_Table;
    if (!table && !Is_Disk_File_Name(f.name, f.disk_id)) {
      error = entry + " names no file of disk " + std::to_string(f.disk_id);
      return false;
    }
    if (f.size < 0) {
      error = entry + " has a negative size";
      return false;
    }
    if (!names.insert(f.name).second) {
      error = entry + " names " + f.name + " again";
      return false;
    }
    tables += table ? 1 : 0;
    files.push_back(std::move(f));
  }
  if (!in.At_End()) {
    error = "bytes follow its last entry";
    return false;
  }
  // Repeated names were refused above, so this catches a record without the table.
  if (tables != 1) {
    error = "it records no size for ecd.dat";
    return false;
  }
  return true;
}

}  // namespace tessary::exchange
