// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The entry list of a RAR archive, read from its block headers: RAR 1.5 to
// 4.x (RAR 3 Unicode names included) and RAR 5, one volume at a time.
// Listing needs no data to be unpacked, so solid archives and archives
// whose data is encrypted list every entry; archives whose headers are
// encrypted are read with a password (AES-128 with the RAR 3 key
// derivation, or AES-256 with PBKDF2-HMAC-SHA256 for RAR 5).

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace tessary::scanning {

struct Rar_Entry {
  std::string path;  // UTF-8 where the archive says which code it uses; "/" between parts
  std::uint64_t size = 0;
  std::uint16_t dos_date = 0;  // local date and time, as DOS packs them
  std::uint16_t dos_time = 0;
  std::uint32_t attributes = 0;  // 16 folder or 32, plus 1 when read-only
  bool is_folder = false;
  // The entry's data began in an earlier volume: the entry was listed there.
  bool split_before = false;
  // Its data goes on in the next volume.
  bool split_after = false;
};

enum class Rar_Status {
  End,             // the volume was read to its end
  Not_Rar,         // no RAR signature
  Header_Broken,   // the archive's main header is damaged
  File_Header_Broken,  // a later header is damaged or cut short
  No_Password,     // the headers are encrypted and no password was given
  Wrong_Password,  // the headers are encrypted and the password does not open them
  Read_Error,      // the file could not be read (read_error holds the errno)
};

struct Rar_Volume_Listing {
  Rar_Status status = Rar_Status::End;
  int read_error = 0;
  // The main header says that this is a volume of a set, and whether it is
  // the set's first one.
  bool is_volume = false;
  bool first_volume = false;
  // The set goes on in another volume (the end block says so; without an
  // end block, the last entry is split into the next volume).
  bool next_volume_follows = false;
  bool headers_encrypted = false;
  std::vector<Rar_Entry> entries;
};

// Reads up to `n` bytes at `offset`; the count read (short only at the end
// of the file), or -errno.
using Rar_Read = std::function<std::int64_t(std::uint64_t offset, void* buffer, std::size_t n)>;

// The password of an archive whose headers are encrypted, asked for once
// for all its volumes, and the keys made from it (the key derivations are
// slow on purpose: each salt is worked once).
class Rar_Password {
 public:
  explicit Rar_Password(std::function<std::optional<std::string>()> ask) : ask_(std::move(ask)) {}
  // The password; null when it was not given. Asks at the first call only.
  const std::string* Get();

  // AES-128 key and IV of RAR 3 for an 8-byte salt.
  const std::string& Rar3_Key(const std::string& salt);
  // AES-256 key and password check value of RAR 5 for a 16-byte salt and
  // 2^log2_count rounds.
  struct Rar5_Key {
    std::string key;    // 32 bytes
    std::string check;  // 8 bytes
  };
  const Rar5_Key& Rar5_Key_For(const std::string& salt, int log2_count);

 private:
  std::function<std::optional<std::string>()> ask_;
  bool asked_ = false;
  std::optional<std::string> password_;
  std::map<std::string, std::string> rar3_keys_;
  std::map<std::string, Rar5_Key> rar5_keys_;
};

// Reads the block headers of one volume of `size` bytes. A self-extracting
// archive (an executable with the archive after it) is found by its
// signature in its first 4 MiB.
Rar_Volume_Listing Read_Rar_Volume(const Rar_Read& read, std::uint64_t size,
                                   Rar_Password& password);

// The key derivations, for the tests: RAR 3's (16-byte key, then 16-byte
// IV) and PBKDF2-HMAC-SHA256 with the two values RAR 5 takes after the key
// (16 and 32 rounds further on).
std::string Rar3_Derive_Key(const std::string& password_utf8, const std::string& salt);
void Rar5_Derive_Keys(const std::string& password_utf8, const std::string& salt, int log2_count,
                      std::string& key, std::string& hash_key, std::string& check);

}  // namespace tessary::scanning
