// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The web view's password: never stored itself, only a slow salted hash of
// it (Argon2id, libargon2) in a file that only its owner may read. The file
// holds one line, the hash in the PHC string form
// ("$argon2id$v=19$m=65536,t=3,p=1$<salt>$<hash>"), so the cost the hash was
// made with travels with it.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace tessary::serve {

// Passwords shorter than this are refused when set.
inline constexpr std::size_t kMin_Password_Chars = 8;

// The cost of a new hash: 64 MiB, three passes, one lane (about 0.1 to 0.3 s
// on a desktop machine).
struct Hash_Cost {
  unsigned memory_kib = 65536;
  unsigned passes = 3;
  unsigned lanes = 1;
};

// A new hash of the password with a fresh random salt; nothing (with the
// reason) when it cannot be made.
std::optional<std::string> Hash_Password(std::string_view password, std::string& error,
                                         const Hash_Cost& cost = {});

// Whether the password matches the hash. A hash that is not an Argon2id
// string, or asks for more than 1 GiB of memory or 16 passes, matches
// nothing.
bool Verify_Password(const std::string& hash, std::string_view password);

// Whether a hash is one Verify_Password accepts (form and cost).
bool Usable_Hash(std::string_view hash);

// Writes the hash to `path` atomically (a temporary file of mode 0600 in the
// same folder, synced, renamed over the old one); the folder is made when
// missing (mode 0700). False with the reason when that fails.
bool Write_Password_File(const std::string& path, const std::string& hash, std::string& error);

// Reads the hash from `path`: the file must be a regular file owned by this
// user that nobody else may read or write (mode 0600 or stricter), holding
// one usable hash. False with the reason otherwise.
bool Read_Password_File(const std::string& path, std::string& hash, std::string& error);

// The default place of the file: "<user config folder>/serve-password".
std::string Default_Password_File();

}  // namespace tessary::serve
