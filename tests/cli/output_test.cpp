// SPDX-License-Identifier: GPL-3.0-or-later
// The command line's output stays parseable whatever the names hold: the
// field writers on their own, then the real binary on a catalogued folder
// whose file names hold invalid UTF-8, tabs, backslashes, line breaks and
// control characters, read back by a JSON reader of another language and on a
// terminal.

#include <gtest/gtest.h>
#include <pty.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <sstream>

#include "cli/cli_support.h"
#include "cli_runner.h"
#include "core/base/text.h"
#include "test_support.h"

namespace tessary {
namespace {

using cli::Hex_Bytes;
using cli::Json_String;
using cli::Record;
using cli::Terminal_Safe;
using cli::Tsv_Field;
using testing::Quote;
using testing::Read_All;
using testing::Run_Result;
using testing::Temp_Dir;
using testing::Write_All;

// ---- The field writers ----

TEST(Cli_Output, Tsv_Field_Escapes) {
  struct Case {
    std::string value;
    std::string plain;     // standard output is a file or a pipe
    std::string terminal;  // standard output is a terminal
  };
  const Case cases[] = {
      {"plain.txt", "plain.txt", "plain.txt"},
      {"a\\b", "a\\\\b", "a\\\\b"},
      {"a\tb\nc\rd", "a\\tb\\nc\\rd", "a\\tb\\nc\\rd"},
      // A literal backslash-t stays apart from an escaped tab.
      {"\\t\t", "\\\\t\\t", "\\\\t\\t"},
      // Other control characters only matter to a terminal.
      {"esc\x1b[31m", "esc\x1b[31m", "esc\\x1b[31m"},
      {"bell\x07 del\x7f", "bell\x07 del\x7f", "bell\\x07 del\\x7f"},
      {"csi\xC2\x9B"
       "2J",
       "csi\xC2\x9B"
       "2J",
       "csi\\xc2\\x9b2J"},  // C1 control U+009B
      {"bad\xFF\xFE", "bad\xFF\xFE", "bad\\xff\\xfe"},
      {"cut\xC3", "cut\xC3", "cut\\xc3"},
      {"caf\xC3\xA9 \xE2\x82\xAC", "caf\xC3\xA9 \xE2\x82\xAC", "caf\xC3\xA9 \xE2\x82\xAC"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.plain);
    EXPECT_EQ(Tsv_Field(c.value, false), c.plain);
    EXPECT_EQ(Tsv_Field(c.value, true), c.terminal);
  }
}

TEST(Cli_Output, Json_Strings_Are_Valid_Utf8_And_Escaped) {
  struct Case {
    std::string value;
    std::string json;
  };
  const Case cases[] = {
      {"plain", "\"plain\""},
      {"q\"b\\", "\"q\\\"b\\\\\""},
      {"t\tn\nr\r", "\"t\\tn\\nr\\r\""},
      {"esc\x1b nul", "\"esc\\u001b nul\""},
      {"csi\xC2\x9B", "\"csi\\u009b\""},
      {"del\x7f", "\"del\\u007f\""},
      // One U+FFFD per byte that is not valid UTF-8.
      {"bad\xFF\xFE.txt", "\"bad\xEF\xBF\xBD\xEF\xBF\xBD.txt\""},
      {"\xC3(", "\"\xEF\xBF\xBD(\""},
      {"caf\xC3\xA9", "\"caf\xC3\xA9\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    const std::string json = Json_String(c.value);
    EXPECT_EQ(json, c.json);
    EXPECT_TRUE(Is_Valid_Utf8(json));
  }
  EXPECT_EQ(Hex_Bytes(std::string("a\xFF\x00", 3)), "61ff00");
}

TEST(Cli_Output, Json_Record_Adds_The_Bytes_Of_An_Invalid_Text) {
  Record r;
  r.Add("id", std::int64_t{7}).Add("name", "x\xFFy").Add("path", "ok");
  EXPECT_EQ(r.Format(true, false),
            "{\"id\":7,\"name\":\"x\xEF\xBF\xBDy\",\"name_bytes\":\"78ff79\",\"path\":\"ok\"}");
  EXPECT_EQ(r.Format(false, false), "7\tx\xFFy\tok");
  EXPECT_EQ(r.Format(false, true), "7\tx\\xffy\tok");
}

TEST(Cli_Output, Terminal_Safe_Messages) {
  EXPECT_EQ(Terminal_Safe("no folder \"a\x1b]0;x\x07\" \xFF"),
            "no folder \"a\\x1b]0;x\\x07\" \\xff");
  EXPECT_EQ(Terminal_Safe("caf\xC3\xA9"), "caf\xC3\xA9");
}

// ---- The binary ----

// Every name the file system allows that once broke a line, a field or the
// terminal.
const std::vector<std::string> kNames = {
    "plain.txt",
    "bad\xFF\xFEname.txt",  // not UTF-8
    "cut\xC3.txt",          // a sequence cut short
    "tab\there.txt",
    "back\\slash.txt",
    "back\\tslash.txt",  // a backslash followed by "t"
    "new\nline.txt",
    "cr\rname.txt",
    "esc\x1b[31mred.txt",
    "bell\x07.txt",
    "csi\xC2\x9B"
    "2J.txt",  // C1 control
    "quote\"mark.txt",
    "caf\xC3\xA9.txt",
};
const std::string kFolder = "sub\tfolder\\x";
const std::string kInner = "inner\x01\xFF.txt";

// Undoes the four escapes of a tab-separated field.
std::string Unescape(const std::string& field) {
  std::string out;
  for (std::size_t i = 0; i < field.size(); ++i) {
    if (field[i] != '\\' || i + 1 == field.size()) {
      out += field[i];
      continue;
    }
    const char c = field[++i];
    out += c == 't' ? '\t' : c == 'n' ? '\n' : c == 'r' ? '\r' : c;
  }
  return out;
}

std::vector<std::string> Split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  std::string part;
  std::istringstream in(text);
  while (std::getline(in, part, separator)) parts.push_back(part);
  return parts;
}

class Cli_Output_Test : public ::testing::Test {
 protected:
  Cli_Output_Test() {
    db = home.path() + "/db";
    for (const auto& name : kNames) Write_All(disk.File(name), name);
    std::filesystem::create_directories(disk.File(kFolder));
    Write_All(disk.File(kFolder + "/" + kInner), "x");
  }

  std::string Env() const {
    return "HOME=" + Quote(home.path()) + " XDG_CONFIG_HOME=" + Quote(home.path() + "/config") +
           " XDG_DATA_HOME=" + Quote(home.path() + "/data") +
           " XDG_STATE_HOME=" + Quote(home.path() + "/state") + " ";
  }

  Run_Result Cli(const std::string& args) {
    return testing::Run_Cli(home.path(), "--db " + Quote(db) + " " + args);
  }

  void Catalogue() {
    const auto added = Cli("--yes add --name Odd " + Quote(disk.path()));
    ASSERT_EQ(added.status, 0) << added.err;
  }

  // Reads JSON lines with Python's reader (the bytes must be strict UTF-8);
  // prints the exact name bytes of each record in hex, taken from
  // "name_bytes" when the record has it, checking that the text field then
  // shows U+FFFD.
  std::vector<std::string> Names_Read_By_Python(const std::string& json_lines) {
    const std::string in = home.File("lines.json"), out = home.File("names.txt");
    Write_All(in, json_lines);
    const std::string script =
        "import json, sys\n"
        "for raw in sys.stdin.buffer:\n"
        "    o = json.loads(raw.decode('utf-8'))\n"
        "    for k in o:\n"
        "        if k.endswith('_bytes'):\n"
        "            assert '\\ufffd' in o[k[:-6]], k\n"
        "            assert bytes.fromhex(o[k]).decode('utf-8', 'replace') == o[k[:-6]], k\n"
        "    name = bytes.fromhex(o['name_bytes']) if 'name_bytes' in o else "
        "o['name'].encode('utf-8')\n"
        "    print(name.hex())\n";
    const int status =
        std::system(("python3 -c " + Quote(script) + " <" + Quote(in) + " >" + Quote(out)).c_str());
    EXPECT_EQ(status, 0) << "the JSON reader refused the output:\n" << json_lines;
    std::vector<std::string> names;
    for (const auto& hex : Split(Read_All(out), '\n')) {
      std::string bytes;
      for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
      names.push_back(bytes);
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  // Runs the binary with standard output (and standard error, unless the
  // arguments redirect it) on a terminal; returns what the terminal got.
  Run_Result On_Terminal(const std::string& args) {
    const std::string cmd = Env() + Quote(std::string(TESSARY_PROGRAM_DIR) + "/tessary-cli") +
                            " --db " + Quote(db) + " " + args;
    termios raw{};
    cfmakeraw(&raw);  // no line-break translation: the bytes as written
    int master = -1;
    const pid_t pid = forkpty(&master, nullptr, &raw, nullptr);
    Run_Result r;
    if (pid < 0) {
      ADD_FAILURE() << "forkpty failed";
      return r;
    }
    if (pid == 0) {
      execl("/bin/sh", "sh", "-c", cmd.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    char buf[4096];
    for (;;) {
      const ssize_t n = read(master, buf, sizeof buf);
      if (n > 0) {
        r.out.append(buf, static_cast<std::size_t>(n));
      } else if (n < 0 && errno == EINTR) {
        continue;
      } else {
        break;  // EIO once the terminal's other side is closed
      }
    }
    close(master);
    int status = 0;
    waitpid(pid, &status, 0);
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
  }

  std::vector<std::string> All_Names() const {
    std::vector<std::string> names = kNames;
    names.push_back(kFolder);
    std::sort(names.begin(), names.end());
    return names;
  }

  Temp_Dir home;
  Temp_Dir disk;
  std::string db;
};

TEST_F(Cli_Output_Test, Json_Lines_Are_Valid_And_Keep_The_Exact_Bytes) {
  Catalogue();
  const auto ls = Cli("--json ls 1");
  ASSERT_EQ(ls.status, 0) << ls.err;
  EXPECT_EQ(Names_Read_By_Python(ls.out), All_Names());

  const auto inner = Cli("--json ls 1 " + Quote("/" + kFolder));
  ASSERT_EQ(inner.status, 0) << inner.err;
  EXPECT_EQ(Names_Read_By_Python(inner.out), std::vector<std::string>{kInner});

  // Search results carry the folder in their path as well.
  const auto found = Cli("--json search --files --folders");
  ASSERT_EQ(found.status, 0) << found.err;
  std::vector<std::string> expected = All_Names();
  expected.push_back(kInner);
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(Names_Read_By_Python(found.out), expected);
  EXPECT_NE(found.out.find("\"path\":\"Odd:/sub\\tfolder\\\\x\""), std::string::npos) << found.out;
  // The inner file's name holds a control character and an invalid byte.
  EXPECT_NE(
      found.out.find(
          "\"name\":\"inner\\u0001\xEF\xBF\xBD.txt\",\"name_bytes\":\"696e6e657201ff2e747874\""),
      std::string::npos)
      << found.out;
}

TEST_F(Cli_Output_Test, Tab_Separated_Lines_Keep_Their_Fields) {
  Catalogue();
  const auto ls = Cli("ls 1");
  ASSERT_EQ(ls.status, 0) << ls.err;
  std::vector<std::string> names;
  for (const auto& line : Split(ls.out, '\n')) {
    const auto fields = Split(line + "\t", '\t');  // the extra tab keeps a last empty field
    ASSERT_EQ(fields.size(), 9u) << line;
    names.push_back(Unescape(fields[2]));
  }
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, All_Names());
  EXPECT_NE(ls.out.find("\tback\\\\tslash.txt\t"), std::string::npos);
  EXPECT_NE(ls.out.find("\tcr\\rname.txt\t"), std::string::npos);
  // Not a terminal: other bytes are written as they are.
  EXPECT_NE(ls.out.find("\tesc\x1b[31mred.txt\t"), std::string::npos);
}

TEST_F(Cli_Output_Test, A_Terminal_Gets_No_Control_Character_From_A_Name) {
  Catalogue();
  const auto ls = On_Terminal("ls 1 2>/dev/null");
  ASSERT_EQ(ls.status, 0) << ls.out;
  const std::string& out = ls.out;
  EXPECT_TRUE(Is_Valid_Utf8(out)) << out;
  for (std::size_t i = 0; i < out.size(); ++i) {
    const auto c = static_cast<unsigned char>(out[i]);
    const bool c0 = (c < 0x20 && c != '\t' && c != '\n') || c == 0x7f;
    const bool c1 = c == 0xC2 && i + 1 < out.size() &&
                    static_cast<unsigned char>(out[i + 1]) >= 0x80 &&
                    static_cast<unsigned char>(out[i + 1]) <= 0x9F;
    EXPECT_FALSE(c0 || c1) << "byte " << static_cast<int>(c) << " at " << i << " in:\n" << out;
  }
  for (const char* shown : {"\tesc\\x1b[31mred.txt\t", "\tbell\\x07.txt\t",
                            "\tcsi\\xc2\\x9b2J.txt\t", "\tbad\\xff\\xfename.txt\t",
                            "\tcut\\xc3.txt\t", "\tcaf\xC3\xA9.txt\t", "\tnew\\nline.txt\t"}) {
    EXPECT_NE(out.find(shown), std::string::npos) << shown << " in:\n" << out;
  }

  // An error naming a folder is made safe the same way on a terminal.
  const auto missing = On_Terminal("ls 1 " + Quote("/no\x1b[2Jsuch") + " >/dev/null");
  EXPECT_EQ(missing.status, 1);
  EXPECT_NE(missing.out.find("no folder \"/no\\x1b[2Jsuch\""), std::string::npos) << missing.out;
  EXPECT_EQ(missing.out.find('\x1b'), std::string::npos);
}

}  // namespace
}  // namespace tessary
