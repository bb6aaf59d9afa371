// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/scanning/rar_reader.h"

#include <nettle/aes.h>
#include <nettle/cbc.h>
#include <nettle/hmac.h>
#include <nettle/sha1.h>
#include <nettle/sha2.h>
#include <utf8proc.h>
#include <zlib.h>

#include <cerrno>
#include <cstring>
#include <ctime>

#include "core/base/text.h"

namespace tessary::scanning {
namespace {

constexpr char kRar4_Signature[] = "Rar!\x1a\x07\x00";
constexpr char kRar5_Signature[] = "Rar!\x1a\x07\x01\x00";
constexpr std::size_t kRar4_Signature_Size = 7;
constexpr std::size_t kRar5_Signature_Size = 8;
// How far into an executable the archive of a self-extractor is looked for.
constexpr std::size_t kSfx_Search = 4 << 20;
// RAR 5 headers are at most 2 MB; RAR 4 sizes are 16-bit.
constexpr std::uint64_t kMax_Rar5_Header = 2 << 20;
// The largest RAR 5 key derivation count (2^24 rounds), as the format allows.
constexpr int kMax_Rar5_Log2_Count = 24;

// RAR 4 block types and flags.
constexpr unsigned char kMain_Head = 0x73;
constexpr unsigned char kFile_Head = 0x74;
constexpr unsigned char kNew_Sub_Head = 0x7A;
constexpr unsigned char kEnd_Head = 0x7B;
constexpr unsigned kMain_Volume = 0x0001;
constexpr unsigned kMain_Password = 0x0080;
constexpr unsigned kMain_First_Volume = 0x0100;
constexpr unsigned kFile_Split_Before = 0x0001;
constexpr unsigned kFile_Split_After = 0x0002;
constexpr unsigned kFile_Large = 0x0100;
constexpr unsigned kFile_Unicode = 0x0200;
constexpr unsigned kFile_Directory = 0x00E0;
constexpr unsigned kLong_Block = 0x8000;
constexpr unsigned kEnd_Next_Volume = 0x0001;

// RAR 5 header types and flags.
constexpr std::uint64_t kRar5_Main = 1;
constexpr std::uint64_t kRar5_File = 2;
constexpr std::uint64_t kRar5_Encryption = 4;
constexpr std::uint64_t kRar5_End = 5;
constexpr std::uint64_t kRar5_Extra_Area = 0x0001;
constexpr std::uint64_t kRar5_Data_Area = 0x0002;
constexpr std::uint64_t kRar5_Split_Before = 0x0008;
constexpr std::uint64_t kRar5_Split_After = 0x0010;
constexpr std::uint64_t kRar5_Volume = 0x0001;
constexpr std::uint64_t kRar5_Volume_Number = 0x0002;
constexpr std::uint64_t kRar5_Directory = 0x0001;
constexpr std::uint64_t kRar5_Time = 0x0002;
constexpr std::uint64_t kRar5_Crc = 0x0004;
constexpr std::uint64_t kRar5_Size_Unknown = 0x0008;
constexpr std::uint64_t kRar5_Time_Record = 3;
constexpr std::uint64_t kRar5_Time_Unix = 0x0001;
constexpr std::uint64_t kRar5_Time_Modified = 0x0002;
constexpr std::uint64_t kRar5_Password_Check = 0x0001;
constexpr std::uint64_t kRar5_End_Next_Volume = 0x0001;

constexpr std::uint32_t kFolder_Attribute = 16;
constexpr std::uint32_t kArchive_Attribute = 32;
constexpr std::uint32_t kRead_Only_Attribute = 1;

std::uint16_t Le16(const unsigned char* p) { return static_cast<std::uint16_t>(p[0] | p[1] << 8); }
std::uint32_t Le32(const unsigned char* p) {
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}
std::uint64_t Le64(const unsigned char* p) {
  return static_cast<std::uint64_t>(Le32(p)) | static_cast<std::uint64_t>(Le32(p + 4)) << 32;
}
const unsigned char* Bytes(const std::string& s) {
  return reinterpret_cast<const unsigned char*>(s.data());
}
std::uint32_t Crc32(const unsigned char* p, std::size_t n) {
  uLong crc = crc32(0L, Z_NULL, 0);
  while (n > 0) {
    const uInt chunk = static_cast<uInt>(std::min<std::size_t>(n, 1u << 30));
    crc = crc32(crc, p, chunk);
    p += chunk;
    n -= chunk;
  }
  return static_cast<std::uint32_t>(crc);
}
std::size_t Align16(std::size_t n) { return (n + 15) & ~std::size_t{15}; }

// Reads of one volume, telling a short read (the file ends) from an error.
class Volume_Reader {
 public:
  Volume_Reader(const Rar_Read& read, std::uint64_t size) : read_(read), size_(size) {}
  std::uint64_t Size() const { return size_; }
  int Error() const { return error_; }
  // The `n` bytes at `offset`; false when the file ends first or cannot be read.
  bool Read(std::uint64_t offset, std::size_t n, std::string& out) {
    out.resize(n);
    std::size_t done = 0;
    while (done < n) {
      const std::int64_t got = read_(offset + done, out.data() + done, n - done);
      if (got < 0) {
        error_ = static_cast<int>(-got);
        return false;
      }
      if (got == 0) return false;
      done += static_cast<std::size_t>(got);
    }
    return true;
  }

 private:
  const Rar_Read& read_;
  std::uint64_t size_;
  int error_ = 0;
};

// A little-endian variable-length number of RAR 5: 7 bits a byte, the top
// bit set on every byte but the last.
bool Read_Vint(const unsigned char*& p, const unsigned char* end, std::uint64_t& value) {
  value = 0;
  for (int shift = 0; p < end && shift < 64; shift += 7) {
    const unsigned char b = *p++;
    value |= static_cast<std::uint64_t>(b & 0x7F) << shift;
    if ((b & 0x80) == 0) return true;
  }
  return false;
}

// A UTF-16 text (code units) as UTF-8; a lone surrogate becomes U+FFFD.
std::string Utf16_To_Utf8(const std::vector<std::uint16_t>& units) {
  std::string out;
  for (std::size_t i = 0; i < units.size(); ++i) {
    std::uint32_t cp = units[i];
    if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 &&
        units[i + 1] <= 0xDFFF) {
      cp = 0x10000 + ((cp - 0xD800) << 10) + (units[++i] - 0xDC00);
    } else if (cp >= 0xD800 && cp <= 0xDFFF) {
      cp = 0xFFFD;
    }
    Append_Utf8(out, cp);
  }
  return out;
}

// The name field of a RAR 3 file header with the Unicode flag: the name in
// the archiver's code page, a zero byte, then the UTF-16 name packed
// against it. Each pair of flag bits tells how the next characters come: a
// low byte alone, a low byte under the shared high byte, a whole 16-bit
// unit, or a run copied from the code-page name (with a correction added to
// each byte and the shared high byte). A field without the zero byte holds
// the name in UTF-8.
std::string Rar3_Unicode_Name(const unsigned char* field, std::size_t size) {
  const unsigned char* zero = static_cast<const unsigned char*>(std::memchr(field, 0, size));
  if (zero == nullptr) return std::string(reinterpret_cast<const char*>(field), size);
  const std::size_t ansi_size = static_cast<std::size_t>(zero - field);
  std::size_t at = ansi_size + 1;
  std::vector<std::uint16_t> units;
  if (at >= size) return Utf16_To_Utf8(units);
  const unsigned high = field[at++];
  unsigned flags = 0;
  int flag_bits = 0;
  // The UTF-16 name has at most as many units as the field has bytes.
  while (at < size && units.size() < size) {
    if (flag_bits == 0) {
      flags = field[at++];
      flag_bits = 8;
      if (at >= size) break;
    }
    flag_bits -= 2;
    switch ((flags >> flag_bits) & 3) {
      case 0:
        units.push_back(field[at++]);
        break;
      case 1:
        units.push_back(static_cast<std::uint16_t>(field[at++] | high << 8));
        break;
      case 2:
        if (at + 1 >= size) return Utf16_To_Utf8(units);
        units.push_back(static_cast<std::uint16_t>(field[at] | field[at + 1] << 8));
        at += 2;
        break;
      default: {
        unsigned length = field[at++];
        unsigned correction = 0, run_high = 0;
        if (length & 0x80) {
          if (at >= size) return Utf16_To_Utf8(units);
          correction = field[at++];
          run_high = high;
        }
        for (length = (length & 0x7F) + 2; length > 0 && units.size() < size; --length) {
          const std::size_t from = units.size();
          const unsigned low = from < ansi_size ? (field[from] + correction) & 0xFF : 0;
          units.push_back(static_cast<std::uint16_t>(low | run_high << 8));
        }
        break;
      }
    }
  }
  return Utf16_To_Utf8(units);
}

// A time in seconds since 1970 as the local DOS date and time fields; 1
// January 1980 when it falls outside the years DOS can hold.
void Set_Dos_Time(std::int64_t seconds, Rar_Entry& e) {
  std::time_t t = static_cast<std::time_t>(seconds);
  std::tm local{};
  if (localtime_r(&t, &local) != nullptr && local.tm_year >= 80 && local.tm_year <= 207) {
    e.dos_date = static_cast<std::uint16_t>(((local.tm_year - 80) << 9) | ((local.tm_mon + 1) << 5) |
                                            local.tm_mday);
    e.dos_time =
        static_cast<std::uint16_t>((local.tm_hour << 11) | (local.tm_min << 5) | (local.tm_sec / 2));
  } else {
    e.dos_date = (1 << 5) | 1;
    e.dos_time = 0;
  }
}

void Aes_Cbc_Decrypt(const std::string& key, std::string iv, std::string& data) {
  auto* d = reinterpret_cast<std::uint8_t*>(data.data());
  auto* v = reinterpret_cast<std::uint8_t*>(iv.data());
  if (key.size() == AES128_KEY_SIZE) {
    aes128_ctx ctx;
    aes128_set_decrypt_key(&ctx, Bytes(key));
    cbc_decrypt(&ctx, reinterpret_cast<nettle_cipher_func*>(aes128_decrypt), AES_BLOCK_SIZE, v,
                data.size(), d, d);
  } else {
    aes256_ctx ctx;
    aes256_set_decrypt_key(&ctx, Bytes(key));
    cbc_decrypt(&ctx, reinterpret_cast<nettle_cipher_func*>(aes256_decrypt), AES_BLOCK_SIZE, v,
                data.size(), d, d);
  }
}

// What the walks of both formats share: the volume, the password, the
// listing they fill, and the step over a block's data.
class Volume_Walk {
 protected:
  Volume_Walk(Volume_Reader& r, Rar_Password& password, Rar_Volume_Listing& out)
      : r_(r), password_(password), out_(out) {}

  void Fail(Rar_Status status) {
    out_.status = status;
    out_.read_error = r_.Error();
  }

  // Moves `pos` past a block of `block` header bytes and `data` data bytes.
  // False when the data runs past the end of the volume: the set goes on
  // in the next volume when the last entry is split into it, else the
  // archive is cut short.
  bool Step(std::uint64_t& pos, std::uint64_t block, std::uint64_t data, bool last_split_after) {
    if (data > r_.Size() || block + data > r_.Size() - pos) {
      out_.next_volume_follows = out_.is_volume && last_split_after;
      if (!out_.next_volume_follows) Fail(Rar_Status::File_Header_Broken);
      return false;
    }
    pos += block + data;
    return true;
  }

  Volume_Reader& r_;
  Rar_Password& password_;
  Rar_Volume_Listing& out_;
};

// ---- RAR 1.5 to 4.x ----

class Rar4_Walk : Volume_Walk {
 public:
  Rar4_Walk(Volume_Reader& r, Rar_Password& password, Rar_Volume_Listing& out)
      : Volume_Walk(r, password, out) {}

  void Run(std::uint64_t start) {
    std::uint64_t pos = start + kRar4_Signature_Size;
    std::string h;
    if (!r_.Read(pos, 7, h)) return Fail(r_.Error() ? Rar_Status::Read_Error : Rar_Status::Header_Broken);
    std::size_t size = Le16(Bytes(h) + 5);
    if (Bytes(h)[2] != kMain_Head || size < 13 || !r_.Read(pos, size, h) || !Crc_Ok(h))
      return Fail(r_.Error() ? Rar_Status::Read_Error : Rar_Status::Header_Broken);
    const unsigned flags = Le16(Bytes(h) + 3);
    out_.is_volume = (flags & kMain_Volume) != 0;
    out_.first_volume = (flags & kMain_First_Volume) != 0;
    out_.headers_encrypted = (flags & kMain_Password) != 0;
    pos += size;
    bool read_one = false;
    bool last_split_after = false;
    for (;;) {
      if (pos >= r_.Size()) {
        // No end block (older archivers write none): a last entry split
        // into the next volume says that one follows.
        out_.next_volume_follows = out_.is_volume && last_split_after;
        return;
      }
      std::uint64_t block = 0;
      const Rar_Status status = Read_Block(pos, h, block);
      if (status != Rar_Status::End) {
        return Fail(status == Rar_Status::File_Header_Broken && out_.headers_encrypted && !read_one
                        ? Rar_Status::Wrong_Password
                        : status);
      }
      read_one = true;
      const unsigned char* b = Bytes(h);
      const unsigned char type = b[2];
      const unsigned block_flags = Le16(b + 3);
      std::uint64_t data = 0;
      if (type == kFile_Head || type == kNew_Sub_Head || (block_flags & kLong_Block)) {
        if (h.size() < 11) return Fail(Rar_Status::File_Header_Broken);
        data = Le32(b + 7);
        if ((type == kFile_Head || type == kNew_Sub_Head) && (block_flags & kFile_Large)) {
          if (h.size() < 40) return Fail(Rar_Status::File_Header_Broken);
          data |= static_cast<std::uint64_t>(Le32(b + 32)) << 32;
        }
      }
      if (type == kFile_Head) {
        if (!Add_Entry(h)) return Fail(Rar_Status::File_Header_Broken);
        last_split_after = (block_flags & kFile_Split_After) != 0;
      } else if (type == kEnd_Head) {
        out_.next_volume_follows = (block_flags & kEnd_Next_Volume) != 0;
        return;
      }
      if (!Step(pos, block, data, last_split_after)) return;
    }
  }

 private:
  // The header CRC: the low 16 bits of the CRC-32 of the header after its
  // CRC field.
  static bool Crc_Ok(const std::string& h) {
    return (Crc32(Bytes(h) + 2, h.size() - 2) & 0xFFFF) == Le16(Bytes(h));
  }

  // One block header at `pos` into `h`; `block` is the bytes it takes in the
  // file (an encrypted header comes after its salt, padded to 16 bytes).
  Rar_Status Read_Block(std::uint64_t pos, std::string& h, std::uint64_t& block) {
    auto cut = [&] { return r_.Error() ? Rar_Status::Read_Error : Rar_Status::File_Header_Broken; };
    if (!out_.headers_encrypted) {
      if (!r_.Read(pos, 7, h)) return cut();
      const std::size_t size = Le16(Bytes(h) + 5);
      if (size < 7 || !r_.Read(pos, size, h)) return size < 7 ? Rar_Status::File_Header_Broken : cut();
      block = size;
    } else {
      const std::string* password = password_.Get();
      if (password == nullptr) return Rar_Status::No_Password;
      std::string salt;
      if (!r_.Read(pos, 8, salt)) return cut();
      const std::string& key_iv = password_.Rar3_Key(salt);
      const std::string key = key_iv.substr(0, 16), iv = key_iv.substr(16, 16);
      std::string first;
      if (!r_.Read(pos + 8, 16, first)) return cut();
      Aes_Cbc_Decrypt(key, iv, first);
      const std::size_t size = Le16(Bytes(first) + 5);
      if (size < 7) return Rar_Status::File_Header_Broken;
      if (!r_.Read(pos + 8, Align16(size), h)) return cut();
      Aes_Cbc_Decrypt(key, iv, h);
      h.resize(size);
      block = 8 + Align16(size);
    }
    const unsigned char type = Bytes(h)[2];
    const bool checked =
        type == kMain_Head || type == kFile_Head || type == kNew_Sub_Head || type == kEnd_Head;
    if (checked && !Crc_Ok(h)) return Rar_Status::File_Header_Broken;
    return Rar_Status::End;
  }

  bool Add_Entry(const std::string& h) {
    const unsigned char* b = Bytes(h);
    if (h.size() < 32) return false;
    const unsigned flags = Le16(b + 3);
    Rar_Entry e;
    e.size = Le32(b + 11);
    const unsigned host = b[15];
    const std::uint32_t time = Le32(b + 20);
    const std::size_t name_size = Le16(b + 26);
    const std::uint32_t attributes = Le32(b + 28);
    std::size_t at = 32;
    if (flags & kFile_Large) {
      if (h.size() < 40) return false;
      e.size |= static_cast<std::uint64_t>(Le32(b + 36)) << 32;
      at = 40;
    }
    if (at + name_size > h.size()) return false;
    e.path = (flags & kFile_Unicode) ? Rar3_Unicode_Name(b + at, name_size)
                                     : std::string(reinterpret_cast<const char*>(b + at), name_size);
    // Archives made on DOS and Windows part paths with "\".
    for (char& c : e.path)
      if (c == '\\') c = '/';
    // Hosts 0-2 (DOS, OS/2, Windows) store DOS attributes; the others a
    // Unix mode.
    const bool dos_host = host <= 2;
    e.is_folder = (flags & kFile_Directory) == kFile_Directory ||
                  (dos_host ? (attributes & kFolder_Attribute) != 0
                            : (attributes & 0xF000) == 0x4000);
    e.attributes = e.is_folder ? kFolder_Attribute : kArchive_Attribute;
    if (dos_host ? (attributes & kRead_Only_Attribute) != 0 : (attributes & 0222) == 0)
      e.attributes |= kRead_Only_Attribute;
    if (e.is_folder) e.size = 0;
    e.dos_time = static_cast<std::uint16_t>(time & 0xFFFF);
    e.dos_date = static_cast<std::uint16_t>(time >> 16);
    e.split_before = (flags & kFile_Split_Before) != 0;
    e.split_after = (flags & kFile_Split_After) != 0;
    out_.entries.push_back(std::move(e));
    return true;
  }

};

// ---- RAR 5 ----

class Rar5_Walk : Volume_Walk {
 public:
  Rar5_Walk(Volume_Reader& r, Rar_Password& password, Rar_Volume_Listing& out)
      : Volume_Walk(r, password, out) {}

  void Run(std::uint64_t start) {
    std::uint64_t pos = start + kRar5_Signature_Size;
    bool read_one = false;
    bool decrypted_one = false;
    bool last_split_after = false;
    for (;;) {
      if (pos >= r_.Size()) {
        out_.next_volume_follows = out_.is_volume && last_split_after;
        if (!read_one) Fail(Rar_Status::Header_Broken);
        return;
      }
      std::string h;
      std::uint64_t block = 0;
      Rar_Status status = Read_Block(pos, h, block);
      if (status != Rar_Status::End) {
        // The first header the key opens tells a wrong password when the
        // archive carries no check value.
        if (status == Rar_Status::File_Header_Broken && encrypted_ && !decrypted_one)
          status = Rar_Status::Wrong_Password;
        if (status == Rar_Status::File_Header_Broken && !read_one) status = Rar_Status::Header_Broken;
        return Fail(status);
      }
      if (encrypted_) decrypted_one = true;
      const unsigned char* p = Bytes(h) + 4;
      const unsigned char* end = Bytes(h) + h.size();
      std::uint64_t size = 0, type = 0, flags = 0, extra = 0, data = 0;
      if (!Read_Vint(p, end, size) || !Read_Vint(p, end, type) || !Read_Vint(p, end, flags) ||
          ((flags & kRar5_Extra_Area) && !Read_Vint(p, end, extra)) ||
          ((flags & kRar5_Data_Area) && !Read_Vint(p, end, data)) ||
          extra > static_cast<std::uint64_t>(end - p)) {
        return Fail(read_one ? Rar_Status::File_Header_Broken : Rar_Status::Header_Broken);
      }
      const unsigned char* extra_area = end - extra;
      if (!read_one && type != kRar5_Main && type != kRar5_Encryption)
        return Fail(Rar_Status::Header_Broken);
      read_one = true;
      if (type == kRar5_Encryption) {
        if (!Take_Encryption(p, extra_area)) return;
      } else if (type == kRar5_Main) {
        std::uint64_t archive_flags = 0, number = 0;
        if (!Read_Vint(p, extra_area, archive_flags)) return Fail(Rar_Status::Header_Broken);
        out_.is_volume = (archive_flags & kRar5_Volume) != 0;
        const bool numbered =
            (archive_flags & kRar5_Volume_Number) && Read_Vint(p, extra_area, number);
        out_.first_volume = out_.is_volume && (!numbered || number == 0);
      } else if (type == kRar5_File) {
        if (!Add_Entry(p, extra_area, end, flags)) return Fail(Rar_Status::File_Header_Broken);
        last_split_after = (flags & kRar5_Split_After) != 0;
      } else if (type == kRar5_End) {
        std::uint64_t end_flags = 0;
        Read_Vint(p, extra_area, end_flags);
        out_.next_volume_follows = (end_flags & kRar5_End_Next_Volume) != 0;
        return;
      }
      if (!Step(pos, block, data, last_split_after)) return;
    }
  }

 private:

  // One header at `pos`: CRC-32 (4 bytes), its size (a number of up to 3
  // bytes), then that many bytes. Encrypted headers follow their 16-byte
  // IV, padded to 16 bytes.
  Rar_Status Read_Block(std::uint64_t pos, std::string& h, std::uint64_t& block) {
    auto cut = [&] { return r_.Error() ? Rar_Status::Read_Error : Rar_Status::File_Header_Broken; };
    std::string iv, first;
    std::uint64_t at = pos;
    if (encrypted_) {
      if (!r_.Read(pos, 16, iv) || !r_.Read(pos + 16, 16, first)) return cut();
      Aes_Cbc_Decrypt(key_, iv, first);
      at = pos + 16;
    } else {
      const std::size_t n =
          static_cast<std::size_t>(std::min<std::uint64_t>(7, r_.Size() - pos));
      if (!r_.Read(pos, n, first)) return cut();
    }
    const unsigned char* p = Bytes(first) + 4;
    const unsigned char* vint_end = Bytes(first) + std::min<std::size_t>(first.size(), 7);
    std::uint64_t size = 0;
    if (first.size() < 5 || !Read_Vint(p, vint_end, size) || size == 0 || size > kMax_Rar5_Header)
      return Rar_Status::File_Header_Broken;
    const std::size_t total = static_cast<std::size_t>(p - Bytes(first) + size);
    if (encrypted_) {
      if (!r_.Read(at, Align16(total), h)) return cut();
      Aes_Cbc_Decrypt(key_, iv, h);
      h.resize(total);
      block = 16 + Align16(total);
    } else {
      if (!r_.Read(at, total, h)) return cut();
      block = total;
    }
    if (Crc32(Bytes(h) + 4, h.size() - 4) != Le32(Bytes(h))) return Rar_Status::File_Header_Broken;
    return Rar_Status::End;
  }

  // The archive encryption header: every header after it is encrypted
  // with the key made from the password and its salt. The password check
  // value, when present, tells a wrong password at once.
  bool Take_Encryption(const unsigned char* p, const unsigned char* end) {
    std::uint64_t version = 0, flags = 0;
    if (!Read_Vint(p, end, version) || !Read_Vint(p, end, flags) || version != 0 || end - p < 17) {
      Fail(Rar_Status::Header_Broken);
      return false;
    }
    const int log2_count = *p++;
    const std::string salt(reinterpret_cast<const char*>(p), 16);
    p += 16;
    out_.headers_encrypted = true;
    if (log2_count > kMax_Rar5_Log2_Count) {
      Fail(Rar_Status::Header_Broken);
      return false;
    }
    if (password_.Get() == nullptr) {
      Fail(Rar_Status::No_Password);
      return false;
    }
    const Rar_Password::Rar5_Key& key = password_.Rar5_Key_For(salt, log2_count);
    if ((flags & kRar5_Password_Check) && end - p >= 12) {
      // 8 bytes of check value and the first 4 bytes of its SHA-256.
      std::uint8_t digest[SHA256_DIGEST_SIZE];
      sha256_ctx sha;
      sha256_init(&sha);
      sha256_update(&sha, 8, p);
      sha256_digest(&sha, sizeof digest, digest);
      if (std::memcmp(digest, p + 8, 4) == 0 && std::memcmp(p, key.check.data(), 8) != 0) {
        Fail(Rar_Status::Wrong_Password);
        return false;
      }
    }
    key_ = key.key;
    encrypted_ = true;
    return true;
  }

  bool Add_Entry(const unsigned char* p, const unsigned char* extra_area,
                 const unsigned char* end, std::uint64_t header_flags) {
    std::uint64_t file_flags = 0, size = 0, attributes = 0, compression = 0, host = 0,
                  name_size = 0;
    if (!Read_Vint(p, extra_area, file_flags) || !Read_Vint(p, extra_area, size) ||
        !Read_Vint(p, extra_area, attributes))
      return false;
    Rar_Entry e;
    bool dated = false;
    if (file_flags & kRar5_Time) {
      if (extra_area - p < 4) return false;
      Set_Dos_Time(Le32(p), e);
      dated = true;
      p += 4;
    }
    if (file_flags & kRar5_Crc) {
      if (extra_area - p < 4) return false;
      p += 4;
    }
    if (!Read_Vint(p, extra_area, compression) || !Read_Vint(p, extra_area, host) ||
        !Read_Vint(p, extra_area, name_size) ||
        name_size > static_cast<std::uint64_t>(extra_area - p))
      return false;
    e.path.assign(reinterpret_cast<const char*>(p), static_cast<std::size_t>(name_size));
    // The extra area's records: the time record holds the modification
    // time of entries (an encrypted one among them) whose header has none.
    for (const unsigned char* q = extra_area; q < end;) {
      std::uint64_t record = 0, record_type = 0;
      if (!Read_Vint(q, end, record) || record > static_cast<std::uint64_t>(end - q)) break;
      const unsigned char* record_end = q + record;
      if (Read_Vint(q, record_end, record_type) && record_type == kRar5_Time_Record) {
        std::uint64_t time_flags = 0;
        if (Read_Vint(q, record_end, time_flags) && (time_flags & kRar5_Time_Modified)) {
          if ((time_flags & kRar5_Time_Unix) && record_end - q >= 4) {
            Set_Dos_Time(Le32(q), e);
            dated = true;
          } else if (!(time_flags & kRar5_Time_Unix) && record_end - q >= 8) {
            // Windows FILETIME: 100 ns steps since 1601.
            Set_Dos_Time(static_cast<std::int64_t>(Le64(q) / 10000000) - 11644473600LL, e);
            dated = true;
          }
        }
      }
      q = record_end;
    }
    if (!dated) Set_Dos_Time(0, e);  // 1 January 1980
    const bool windows_host = host == 0;
    e.is_folder = (file_flags & kRar5_Directory) != 0;
    e.attributes = e.is_folder ? kFolder_Attribute : kArchive_Attribute;
    if (windows_host ? (attributes & kRead_Only_Attribute) != 0 : (attributes & 0222) == 0)
      e.attributes |= kRead_Only_Attribute;
    e.size = e.is_folder || (file_flags & kRar5_Size_Unknown) ? 0 : size;
    e.split_before = (header_flags & kRar5_Split_Before) != 0;
    e.split_after = (header_flags & kRar5_Split_After) != 0;
    out_.entries.push_back(std::move(e));
    return true;
  }

  bool encrypted_ = false;
  std::string key_;
};

// SHA-1 as RAR 3's key derivation computes it: its own implementation
// writes the expanded message words of every 64-byte block it takes straight
// from the caller's buffer back into that buffer, and the derivation hashes
// the same buffer again and again, so passwords of 29 characters and more
// depend on it.
class Rar3_Sha1 {
 public:
  Rar3_Sha1() { sha1_init(&ctx_); }
  void Update(std::uint8_t* data, std::size_t n, bool overwrite) {
    sha1_update(&ctx_, n, data);
    const std::size_t buffered = count_ & 63;
    count_ += n;
    if (!overwrite || n <= 64) return;
    for (std::size_t at = 64 - buffered; at + 64 <= n; at += 64) Expand(data + at);
  }
  void Digest(std::uint8_t* out) const {
    sha1_ctx copy = ctx_;
    sha1_digest(&copy, SHA1_DIGEST_SIZE, out);
  }

 private:
  static void Expand(std::uint8_t* block) {
    std::uint32_t w[16];
    for (int i = 0; i < 16; ++i) {
      w[i] = static_cast<std::uint32_t>(block[4 * i]) << 24 |
             static_cast<std::uint32_t>(block[4 * i + 1]) << 16 |
             static_cast<std::uint32_t>(block[4 * i + 2]) << 8 | block[4 * i + 3];
    }
    for (int t = 16; t < 80; ++t) {
      const std::uint32_t x = w[(t - 3) & 15] ^ w[(t - 8) & 15] ^ w[(t - 14) & 15] ^ w[t & 15];
      w[t & 15] = x << 1 | x >> 31;
    }
    for (int i = 0; i < 16; ++i) {
      block[4 * i] = static_cast<std::uint8_t>(w[i]);
      block[4 * i + 1] = static_cast<std::uint8_t>(w[i] >> 8);
      block[4 * i + 2] = static_cast<std::uint8_t>(w[i] >> 16);
      block[4 * i + 3] = static_cast<std::uint8_t>(w[i] >> 24);
    }
  }

  sha1_ctx ctx_;
  std::uint64_t count_ = 0;
};

// Where the archive starts: at 0, or after the executable of a
// self-extractor. Nothing when there is no RAR signature.
std::optional<std::uint64_t> Find_Signature(Volume_Reader& r, bool& rar5) {
  auto signature_at = [&](const std::string& bytes, std::size_t at) {
    if (bytes.compare(at, kRar4_Signature_Size, kRar4_Signature, kRar4_Signature_Size) == 0) {
      rar5 = false;
      return true;
    }
    if (bytes.compare(at, kRar5_Signature_Size, kRar5_Signature, kRar5_Signature_Size) == 0) {
      rar5 = true;
      return true;
    }
    return false;
  };
  std::string head;
  const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(r.Size(), 8));
  if (n < kRar4_Signature_Size || !r.Read(0, n, head)) return std::nullopt;
  if (signature_at(head, 0)) return 0;
  if (head.compare(0, 2, "MZ") != 0 && head.compare(0, 4, "\x7F" "ELF") != 0) return std::nullopt;
  const std::size_t search =
      static_cast<std::size_t>(std::min<std::uint64_t>(r.Size(), kSfx_Search));
  if (!r.Read(0, search, head)) return std::nullopt;
  for (std::size_t at = head.find("Rar!\x1a\x07", 1); at != std::string::npos;
       at = head.find("Rar!\x1a\x07", at + 1)) {
    if (signature_at(head, at)) return at;
  }
  return std::nullopt;
}

}  // namespace

const std::string* Rar_Password::Get() {
  if (!asked_) {
    asked_ = true;
    password_ = ask_ ? ask_() : std::nullopt;
  }
  return password_ ? &*password_ : nullptr;
}

const std::string& Rar_Password::Rar3_Key(const std::string& salt) {
  auto it = rar3_keys_.find(salt);
  if (it == rar3_keys_.end())
    it = rar3_keys_.emplace(salt, Rar3_Derive_Key(password_.value_or(""), salt)).first;
  return it->second;
}

const Rar_Password::Rar5_Key& Rar_Password::Rar5_Key_For(const std::string& salt,
                                                         int log2_count) {
  const std::string id = salt + static_cast<char>(log2_count);
  auto it = rar5_keys_.find(id);
  if (it == rar5_keys_.end()) {
    Rar5_Key k;
    std::string hash_key;
    Rar5_Derive_Keys(password_.value_or(""), salt, log2_count, k.key, hash_key, k.check);
    it = rar5_keys_.emplace(id, std::move(k)).first;
  }
  return it->second;
}

std::string Rar3_Derive_Key(const std::string& password_utf8, const std::string& salt) {
  // The password in UTF-16LE (at most 127 characters, as the archiver
  // takes), then the salt.
  std::vector<std::uint8_t> seed;
  const auto* p = reinterpret_cast<const utf8proc_uint8_t*>(password_utf8.data());
  utf8proc_ssize_t left = static_cast<utf8proc_ssize_t>(password_utf8.size());
  std::size_t characters = 0;
  while (left > 0 && characters < 127) {
    utf8proc_int32_t cp = 0;
    utf8proc_ssize_t n = utf8proc_iterate(p, left, &cp);
    if (n <= 0) {
      cp = 0xFFFD;
      n = 1;
    }
    p += n;
    left -= n;
    auto unit = [&](std::uint32_t u) {
      seed.push_back(static_cast<std::uint8_t>(u));
      seed.push_back(static_cast<std::uint8_t>(u >> 8));
    };
    if (cp >= 0x10000) {
      unit(0xD800 + ((cp - 0x10000) >> 10));
      unit(0xDC00 + ((cp - 0x10000) & 0x3FF));
    } else {
      unit(static_cast<std::uint32_t>(cp));
    }
    ++characters;
  }
  seed.insert(seed.end(), salt.begin(), salt.end());

  constexpr std::uint32_t kRounds = 0x40000;
  Rar3_Sha1 sha;
  std::uint8_t iv[16];
  std::uint8_t digest[SHA1_DIGEST_SIZE];
  for (std::uint32_t i = 0; i < kRounds; ++i) {
    sha.Update(seed.data(), seed.size(), true);
    std::uint8_t count[3] = {static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(i >> 8),
                             static_cast<std::uint8_t>(i >> 16)};
    sha.Update(count, 3, false);
    if (i % (kRounds / 16) == 0) {
      sha.Digest(digest);
      iv[i / (kRounds / 16)] = digest[19];
    }
  }
  sha.Digest(digest);
  // The key is the first four words of the digest, each in little-endian order.
  std::string key(32, '\0');
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) key[i * 4 + j] = static_cast<char>(digest[i * 4 + 3 - j]);
  std::memcpy(key.data() + 16, iv, 16);
  return key;
}

void Rar5_Derive_Keys(const std::string& password_utf8, const std::string& salt, int log2_count,
                      std::string& key, std::string& hash_key, std::string& check) {
  hmac_sha256_ctx ctx;
  hmac_sha256_set_key(&ctx, password_utf8.size(), Bytes(password_utf8));
  std::uint8_t u[SHA256_DIGEST_SIZE], f[SHA256_DIGEST_SIZE];
  const std::string first_block = salt + std::string("\0\0\0\1", 4);
  hmac_sha256_update(&ctx, first_block.size(), Bytes(first_block));
  hmac_sha256_digest(&ctx, sizeof u, u);
  std::memcpy(f, u, sizeof f);
  const std::uint64_t rounds[3] = {(std::uint64_t{1} << log2_count) - 1, 16, 16};
  std::string* values[3] = {&key, &hash_key, &check};
  for (int stage = 0; stage < 3; ++stage) {
    for (std::uint64_t r = 0; r < rounds[stage]; ++r) {
      hmac_sha256_update(&ctx, sizeof u, u);
      hmac_sha256_digest(&ctx, sizeof u, u);
      for (std::size_t k = 0; k < sizeof f; ++k) f[k] ^= u[k];
    }
    values[stage]->assign(reinterpret_cast<const char*>(f), sizeof f);
  }
  // The password check value is the last one folded to 8 bytes.
  std::string folded(8, '\0');
  for (std::size_t i = 0; i < check.size(); ++i) folded[i % 8] ^= check[i];
  check = folded;
}

Rar_Volume_Listing Read_Rar_Volume(const Rar_Read& read, std::uint64_t size,
                                   Rar_Password& password) {
  Rar_Volume_Listing out;
  Volume_Reader r(read, size);
  bool rar5 = false;
  const std::optional<std::uint64_t> start = Find_Signature(r, rar5);
  if (!start) {
    out.status = r.Error() ? Rar_Status::Read_Error : Rar_Status::Not_Rar;
    out.read_error = r.Error();
    return out;
  }
  if (rar5) {
    Rar5_Walk(r, password, out).Run(*start);
  } else {
    Rar4_Walk(r, password, out).Run(*start);
  }
  return out;
}

}  // namespace tessary::scanning
