// SPDX-License-Identifier: GPL-3.0-or-later
// RAR listings of real archives (libarchive's published test archives, see
// tests/fixtures/rar/README.md), compared with what lsar (Debian's unar,
// which shares no code with this program) lists, and the encrypted cases
// that lsar cannot read compared with their plain twins.

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <gtest/gtest.h>
#include <zlib.h>

#include <optional>
#include <string>
#include <vector>

#include "core/scanning/archive_contents.h"
#include "core/scanning/rar_reader.h"
#include "support/test_support.h"

namespace tessary::scanning {
namespace {

using testing::Scripted_Prompter;

const std::string kFixtures = std::string(TESSARY_SOURCE_DIR) + "/tests/fixtures/rar/";

// Times are compared in UTC: RAR 5 stores UTC and the listing shows local
// time; RAR 3 stores the archiver's local time as it is.
class Utc_Zone {
 public:
  Utc_Zone() {
    if (const char* tz = std::getenv("TZ")) saved_ = tz;
    setenv("TZ", "UTC", 1);
    tzset();
  }
  ~Utc_Zone() {
    if (saved_) {
      setenv("TZ", saved_->c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }

 private:
  std::optional<std::string> saved_;
};

// "path<TAB>size<TAB>date" for each file entry (folders left out), the
// date to the DOS two seconds.
std::vector<std::string> Our_Lines(const Archive_Listing& listing) {
  std::vector<std::string> lines;
  for (const Archive_Entry& e : listing.entries) {
    if (e.is_folder) continue;
    lines.push_back(e.path + "\t" + std::to_string(e.size) + "\t" +
                    Format_Stamp_Iso(Stamp_From_Dos(e.dos_date, e.dos_time)));
  }
  return lines;
}

Archive_Listing List(const std::string& name, Scripted_Prompter& prompter) {
  return List_Archive_Entries(kFixtures + name, Archive_Kind::Rar, prompter);
}

std::optional<std::string> Run(const std::string& command) {
  std::FILE* p = ::popen(command.c_str(), "r");
  if (p == nullptr) return std::nullopt;
  std::string out;
  char buffer[4096];
  std::size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, p)) > 0) out.append(buffer, n);
  const int status = ::pclose(p);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
  return out;
}

bool Have_Lsar() { return Run("command -v lsar >/dev/null 2>&1").has_value(); }

// lsar's listing in the same lines: its JSON read by python, the time cut
// to even seconds as DOS keeps it.
std::vector<std::string> Lsar_Lines(const std::string& name) {
  const std::string script =
      "import json, sys\n"
      "for e in json.load(sys.stdin)['lsarContents']:\n"
      "    if e.get('XADIsDirectory'): continue\n"
      "    d = e['XADLastModificationDate']\n"
      "    s = int(d[17:19]) // 2 * 2\n"
      "    print('%s\\t%d\\t%s%02d' % (e['XADFileName'], e['XADFileSize'], d[:17], s))\n";
  const auto out = Run("TZ=UTC lsar -j '" + kFixtures + name +
                       "' | PYTHONIOENCODING=utf-8 /usr/bin/python3 -c \"" + script + "\"");
  std::vector<std::string> lines;
  if (!out) return lines;
  std::size_t start = 0;
  while (start < out->size()) {
    std::size_t end = out->find('\n', start);
    if (end == std::string::npos) end = out->size();
    lines.push_back(out->substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

// Unicode names (RAR 3's UTF-16 and RAR 5's UTF-8, in the C locale as in a
// UTF-8 one), the sizes of links, solid archives whose data is encrypted,
// and volume sets read to their last volume: the listing is lsar's.
TEST(Rar_Listing, Agrees_With_Lsar) {
  if (!Have_Lsar()) GTEST_SKIP() << "lsar (package unar) is not installed (scripts/setup)";
  const Utc_Zone utc;
  const char* archives[] = {
      "test_read_format_rar_unicode.rar",
      "test_read_format_rar5_unicode.rar",
      "test_read_format_rar.rar",
      "test_read_format_rar5_symlink.rar",
      "test_read_format_rar4_solid_encrypted.rar",
      "test_read_format_rar4_encrypted.rar",
      "test_read_format_rar_encryption_data.rar",
      "test_read_format_rar5_solid.rar",
      "test_rar_multivolume_single_file.part1.rar",
      "test_read_format_rar5_multiarchive_solid.part01.rar",
  };
  const std::string saved_locale = std::setlocale(LC_ALL, nullptr);
  for (const char* name : archives) {
    SCOPED_TRACE(name);
    const std::vector<std::string> expected = Lsar_Lines(name);
    ASSERT_FALSE(expected.empty());
    for (const char* locale : {"C", "C.UTF-8"}) {
      SCOPED_TRACE(locale);
      std::setlocale(LC_ALL, locale);
      Scripted_Prompter prompter;
      const Archive_Listing listing = List(name, prompter);
      EXPECT_TRUE(listing.ok);
      EXPECT_EQ(listing.problem, "");
      EXPECT_EQ(Our_Lines(listing), expected);
      // Nothing is asked: no password for data, every volume beside the first.
      EXPECT_TRUE(prompter.records.empty());
    }
  }
  std::setlocale(LC_ALL, saved_locale.c_str());
}

// RAR 5 keeps the time of an encrypted entry in a record after its
// encryption record. The four files are those of the RAR 3 twin, whose
// DOS times lsar reads as 10:59:08, 10:59:14, 10:59:28 and 12:34:26 in the
// archiver's zone, seven hours behind UTC.
TEST(Rar_Listing, Encrypted_Rar5_Entries_Keep_Their_Times) {
  const Utc_Zone utc;
  Scripted_Prompter prompter;
  const Archive_Listing listing = List("test_read_format_rar5_encrypted.rar", prompter);
  EXPECT_EQ(Our_Lines(listing),
            (std::vector<std::string>{"a.txt\t18\t2024-03-22 17:59:08", "b.txt\t18\t2024-03-22 17:59:14",
                                      "c.txt\t18\t2024-03-22 17:59:28",
                                      "d.txt\t18\t2024-03-22 19:34:26"}));
}

// Encrypted headers: the password is asked for once, with the message of
// the RAR library's callback; the right one lists what the plain twin
// lists, a wrong one or none lists nothing and says why, and nothing calls
// the archive "not RAR archive".
TEST(Rar_Listing, Encrypted_Headers_Ask_For_The_Password) {
  const Utc_Zone utc;
  const std::vector<std::string> four = {
      "a.txt\t18\t2024-03-22 10:59:08", "b.txt\t18\t2024-03-22 10:59:14",
      "c.txt\t18\t2024-03-22 10:59:28", "d.txt\t18\t2024-03-22 12:34:26"};
  const std::vector<std::string> four_utc = {
      "a.txt\t18\t2024-03-22 17:59:08", "b.txt\t18\t2024-03-22 17:59:14",
      "c.txt\t18\t2024-03-22 17:59:28", "d.txt\t18\t2024-03-22 19:34:26"};
  const std::vector<std::string> two = {"foo.txt\t16\t2013-09-17 09:37:10",
                                        "bar.txt\t16\t2013-09-17 09:37:12"};
  // The plain twins say what the encrypted archives hold.
  if (Have_Lsar()) {
    EXPECT_EQ(Lsar_Lines("test_read_format_rar4_encrypted.rar"), four);
    EXPECT_EQ(Lsar_Lines("test_read_format_rar_encryption_data.rar"), two);
  }
  struct Case {
    const char* archive;
    std::optional<std::string> answer;
    std::vector<std::string> lines;
    const char* problem;
  } cases[] = {
      {"test_read_format_rar4_encrypted_filenames.rar", "password", four, ""},
      {"test_read_format_rar_encryption_header.rar", "12345678", two, ""},
      {"test_read_format_rar5_encrypted_filenames.rar", "password", four_utc, ""},
      {"test_read_format_rar4_encrypted_filenames.rar", "wrong", {},
       "the password does not open the archive's headers"},
      {"test_read_format_rar5_encrypted_filenames.rar", "wrong", {},
       "the password does not open the archive's headers"},
      {"test_read_format_rar5_encrypted_filenames.rar", std::nullopt, {},
       "the archive's headers are encrypted and no password was given"},
      {"test_read_format_rar_encryption_header.rar", std::nullopt, {},
       "the archive's headers are encrypted and no password was given"},
  };
  // The RAR 5 archive without its password check value: a wrong password
  // is told by the first header it does not open.
  testing::Temp_Dir temp;
  {
    std::string rar = testing::Read_All(kFixtures + "test_read_format_rar5_encrypted_filenames.rar");
    // The encryption header: CRC (4), size (1), type, flags, version, then
    // the encryption flags; the CRC covers what follows it.
    const std::size_t header = 8, flags = header + 8, size = static_cast<unsigned char>(rar[12]);
    ASSERT_EQ(rar[13], '\x04');
    ASSERT_EQ(rar[flags], '\x01');
    rar[flags] = '\0';
    const std::uint32_t crc = static_cast<std::uint32_t>(
        crc32(0, reinterpret_cast<const Bytef*>(rar.data() + header + 4), static_cast<uInt>(size + 1)));
    for (int i = 0; i < 4; ++i) rar[header + i] = static_cast<char>(crc >> (8 * i));
    testing::Write_All(temp.File("unchecked.rar"), rar);
  }
  const std::string unchecked = temp.File("unchecked.rar");
  struct Unchecked_Case {
    const char* answer;
    std::vector<std::string> lines;
    const char* problem;
  } unchecked_cases[] = {
      {"password", four_utc, ""},
      {"wrong", {}, "the password does not open the archive's headers"},
  };
  for (const Unchecked_Case& c : unchecked_cases) {
    SCOPED_TRACE(std::string("without check value, ") + c.answer);
    Scripted_Prompter prompter;
    prompter.text_answers.push_back(std::string(c.answer));
    const Archive_Listing listing = List_Archive_Entries(unchecked, Archive_Kind::Rar, prompter);
    EXPECT_EQ(Our_Lines(listing), c.lines);
    EXPECT_EQ(listing.problem, c.problem);
    EXPECT_EQ(prompter.records.size(), 1u);  // the question, and no error shown
  }

  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.archive) + " " + c.answer.value_or("(no answer)"));
    Scripted_Prompter prompter;
    prompter.text_answers.push_back(c.answer);
    const Archive_Listing listing = List(c.archive, prompter);
    EXPECT_TRUE(listing.ok);
    EXPECT_EQ(Our_Lines(listing), c.lines);
    EXPECT_EQ(listing.problem, c.problem);
    ASSERT_EQ(prompter.records.size(), 1u);
    EXPECT_EQ(prompter.records[0].prompt.key, "msg_Rar_Password");
    EXPECT_EQ(prompter.records[0].prompt.text, "Please enter the password for this archive: ");
  }
}

// RAR 5's key derivation is PBKDF2-HMAC-SHA256: RFC 7914's test vector.
// (RAR 3's has no published vector: the archives above open only with their
// password.)
TEST(Rar_Listing, Pbkdf2_Matches_The_Published_Vector) {
  std::string key, hash_key, check;
  // RFC 7914, section 11: P = "passwd", S = "salt", c = 1, the first 32 bytes.
  Rar5_Derive_Keys("passwd", "salt", 0, key, hash_key, check);
  std::string hex;
  for (unsigned char c : key) {
    char two_digits[3];
    std::snprintf(two_digits, sizeof two_digits, "%02x", c);
    hex += two_digits;
  }
  EXPECT_EQ(hex, "55ac046e56e3089fec1691c22544b605f94185216dde0465e68b9d57c20dacbc");
}

}  // namespace
}  // namespace tessary::scanning
