// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/serve/password_file.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <vector>

#include "cli/serve/serve_libraries.h"
#include "core/settings/paths.h"

namespace tessary::serve {
namespace {

// Makes, stores and checks the one password hash that guards the web view. A new password goes
// through Hash_Password and then Write_Password_File; later Read_Password_File brings the hash
// back and Verify_Password compares a typed password with it. Both of these put the text through
// Usable_Hash first, so a hash of another form or of excessive cost is refused before Argon2 sees
// it. Hashing and the two file functions give a reason in `error`, while the two checks just
// answer no.
constexpr std::size_t kSalt_Bytes = 16;
constexpr std::size_t kHash_Bytes = 32;
// Verifying spends the memory, passes and lanes named in the hash string itself, so these limits
// bound what the file's content can make the process do. The default cost of 65536 KiB is a
// sixteenth of the first limit.
constexpr unsigned long kMax_Memory_Kib = 1u << 20;  // 1 GiB
constexpr unsigned long kMax_Passes = 16;
constexpr unsigned long kMax_Lanes = 16;

std::string Errno_Text() {
  return std::strerror(errno);
}

// Reads "name=<digits>" at `s[i]`, advancing past it.
bool Read_Parameter(std::string_view s, std::size_t& i, char name, unsigned long& value) {
  if (i + 2 > s.size() || s[i] != name || s[i + 1] != '=') return false;
  i += 2;
  const std::size_t start = i;
  value = 0;
  // At most ten digits are taken; an eleventh stays at `s[i]`, where the caller expects a
  // separator and refuses. For "m=65536," `i` ends on the comma with 65536 in `value`.
  while (i < s.size() && s[i] >= '0' && s[i] <= '9' && i - start < 10) {
    value = value * 10 + static_cast<unsigned long>(s[i] - '0');
    ++i;
  }
  return i > start;
}

bool Fill_Random(unsigned char* out, std::size_t size) {
  std::size_t done = 0;
  while (done < size) {
    // The call may be interrupted by a signal or deliver fewer bytes than asked, so it repeats
    // from `done` until the buffer is full.
    const ssize_t n = ::getrandom(out + done, size - done, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

bool Usable_Hash(std::string_view hash) {
  constexpr std::string_view kPrefix = "$argon2id$v=19$";
  if (hash.substr(0, kPrefix.size()) != kPrefix) return false;
  std::size_t i = kPrefix.size();
  unsigned long m = 0, t = 0, p = 0;
  // The bounds test comes before `hash[i++]`, so a string that ends right after a number is
  // refused and not read past its end.
  if (!Read_Parameter(hash, i, 'm', m) || i >= hash.size() || hash[i++] != ',') return false;
  if (!Read_Parameter(hash, i, 't', t) || i >= hash.size() || hash[i++] != ',') return false;
  if (!Read_Parameter(hash, i, 'p', p) || i >= hash.size() || hash[i++] != '$') return false;
  if (m == 0 || m > kMax_Memory_Kib || t == 0 || t > kMax_Passes || p == 0 || p > kMax_Lanes)
    return false;
  // Salt and hash: base64 without padding, separated by "$".
  const std::string_view rest = hash.substr(i);
  const auto dollar = rest.find('$');
  // In "abc$def" the dollar is at 3. At 0 the salt would be empty, at the last place the hash
  // would be; a second dollar is refused at the end.
  if (dollar == std::string_view::npos || dollar == 0 || dollar + 1 >= rest.size()) return false;
  for (const char c : rest) {
    const bool b64 = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                     c == '+' || c == '/' || c == '$';
    if (!b64) return false;
  }
  return rest.find('$', dollar + 1) == std::string_view::npos;
}

std::optional<std::string> Hash_Password(std::string_view password, std::string& error,
                                         const Hash_Cost& cost) {
  unsigned char salt[kSalt_Bytes];
  if (!Fill_Random(salt, sizeof salt)) {
    error = "no random bytes for the salt: " + Errno_Text();
    return std::nullopt;
  }
  // Callers must keep `cost` within the limits above: a hash made with 17 passes, for example,
  // would be refused by Usable_Hash when it is read back.
  const Argon2_Functions* argon2 = Argon2_Library(error);
  if (argon2 == nullptr) return std::nullopt;
  const std::size_t length = argon2->argon2_encodedlen(cost.passes, cost.memory_kib, cost.lanes,
                                               kSalt_Bytes, kHash_Bytes, Argon2_id);
  std::vector<char> encoded(length + 1, '\0');
  const int rc = argon2->argon2id_hash_encoded(cost.passes, cost.memory_kib, cost.lanes, password.data(),
                                       password.size(), salt, sizeof salt, kHash_Bytes,
                                       encoded.data(), encoded.size());
  if (rc != ARGON2_OK) {
    error = std::string("the password could not be hashed: ") + argon2->argon2_error_message(rc);
    return std::nullopt;
  }
  return std::string(encoded.data());
}

bool Verify_Password(const std::string& hash, std::string_view password) {
  // The cost is checked before the library parses the string, because verifying allocates what the
  // string asks for. A library that cannot be loaded gives the same false as a wrong password.
  if (!Usable_Hash(hash)) return false;
  std::string error;
  const Argon2_Functions* argon2 = Argon2_Library(error);
  return argon2 != nullptr && argon2->argon2id_verify(hash.c_str(), password.data(), password.size()) == ARGON2_OK;
}

bool Write_Password_File(const std::string& path, const std::string& hash, std::string& error) {
  namespace fs = std::filesystem;
  const fs::path target(path);
  const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
  std::error_code ec;
  // Only a folder made here gets mode 0700; one that already exists keeps its mode.
  if (!fs::is_directory(folder, ec)) {
    fs::create_directories(folder, ec);
    if (ec) {
      error = "cannot make the folder \"" + folder.string() + "\": " + ec.message();
      return false;
    }
    ::chmod(folder.c_str(), 0700);
  }
  // The temporary file lies beside the target because a rename replaces a file atomically only
  // within one file system. A leftover from an interrupted run is removed first, else O_EXCL would
  // make the open fail.
  const std::string temp = path + ".new";
  ::unlink(temp.c_str());
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) {
    error = "cannot write \"" + temp + "\": " + Errno_Text();
    return false;
  }
  const std::string line = hash + "\n";
  // The umask can take bits away from the mode given to open, so the mode is set again to exactly
  // 0600.
  bool ok = ::fchmod(fd, 0600) == 0;
  std::size_t done = 0;
  while (ok && done < line.size()) {
    const ssize_t n = ::write(fd, line.data() + done, line.size() - done);
    if (n < 0 && errno == EINTR) continue;
    ok = n > 0;
    if (ok) done += static_cast<std::size_t>(n);
  }
  // The data must reach the disk before the rename, or a crash could leave the final name on an
  // incomplete file.
  ok = ok && ::fsync(fd) == 0;
  // The reason is saved now because close may change errno. If it stays empty, the rename was what
  // failed and errno is read afresh.
  const std::string why = ok ? std::string() : Errno_Text();
  ::close(fd);
  if (!ok || ::rename(temp.c_str(), path.c_str()) != 0) {
    error = "cannot write \"" + path + "\": " + (why.empty() ? Errno_Text() : why);
    ::unlink(temp.c_str());
    return false;
  }
  // Syncing the folder makes the rename itself durable. A failure here is ignored, as the new file
  // is already in place.
  const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
  return true;
}

bool Read_Password_File(const std::string& path, std::string& hash, std::string& error) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) {
    error = "cannot read the password file \"" + path + "\": " + Errno_Text() +
            (errno == ENOENT ? " (make it with tessary-cli serve --set-password)" : "");
    return false;
  }
  struct stat st {};
  std::string text;
  // The checks use the open descriptor, not the path, so they concern the very file that is read
  // even if the name is switched meanwhile.
  bool ok = ::fstat(fd, &st) == 0;
  if (!ok) {
    error = "cannot read the password file \"" + path + "\": " + Errno_Text();
  } else if (!S_ISREG(st.st_mode)) {
    error = "the password file \"" + path + "\" is not a regular file";
    ok = false;
  } else if (st.st_uid != ::geteuid()) {
    error = "the password file \"" + path + "\" belongs to another user";
    // Mode 0600 leaves 0 under the mask 077, while 0640 leaves 040 and is refused.
    ok = false;
  } else if ((st.st_mode & 077) != 0) {
    error = "the password file \"" + path + "\" may be read or written by others (chmod 600 it)";
    ok = false;
  } else if (st.st_size > 4096) {
    error = "the password file \"" + path + "\" is too large to be one";
    ok = false;
  } else {
    char buf[4097];
    ssize_t n = 0;
    while ((n = ::read(fd, buf, sizeof buf)) > 0) text.append(buf, static_cast<std::size_t>(n));
    if (n < 0) {
      error = "cannot read the password file \"" + path + "\": " + Errno_Text();
      ok = false;
    }
  }
  ::close(fd);
  if (!ok) return false;
  // The newline that Write_Password_File adds must go, since Usable_Hash takes no character
  // outside base64 there.
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' '))
    text.pop_back();
  if (!Usable_Hash(text)) {
    error = "the password file \"" + path +
            "\" holds no password hash (make it again with tessary-cli serve --set-password)";
    return false;
  }
  // `hash` is set only on success; after a failure the caller's value is unchanged.
  hash = text;
  return true;
}

std::string Default_Password_File() {
  std::string folder = settings::User_Config_Folder();
  if (!folder.empty() && folder.back() != '/') folder += '/';
  return folder + "serve-password";
}

}  // namespace tessary::serve
