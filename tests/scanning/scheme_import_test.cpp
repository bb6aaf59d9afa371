// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/scanning/scheme_import.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <map>
#include <optional>

#include "core/settings/paths.h"
#include "support/test_support.h"

namespace tessary::scanning {
namespace {

using testing::Read_All;
using testing::Temp_Dir;
using testing::Write_All;

namespace fs = std::filesystem;

constexpr const char* kScheme =
    "[Scheme_Info]\nName=Mine\nAuthor=Me\nTSY_Version=2\n"
    "[Web]\nMask=*.html\nActive=1\nCmd=mine.dll\n";

// A program folder with an "Is" (a scheme, a converter description and two
// converter libraries) and "Search Queries", and an environment whose data
// folder is under `dir`.
class Data_Folders : public ::testing::Test {
 protected:
  Data_Folders() {
    fs::create_directories(program + "/Is");
    fs::create_directories(program + "/Search Queries");
    Write_All(program + "/Is/mine.tsy_is", kScheme);
    Write_All(program + "/Is/mine.tsy_ic", "[Converter_Info]\n");
    Write_All(program + "/Is/mine.so", "shipped library");
    Write_All(program + "/Is/shipped.so", "shipped only");
    Write_All(program + "/Search Queries/big files.tsy_sq", "query");
    env_values["XDG_DATA_HOME"] = dir.File("data");
    // Opening a scheme seeds the process's own data folder: keep it here.
    const char* old = ::getenv("XDG_DATA_HOME");
    if (old) saved_ = old;
    ::setenv("XDG_DATA_HOME", dir.File("data").c_str(), 1);
  }
  ~Data_Folders() override {
    if (saved_) {
      ::setenv("XDG_DATA_HOME", saved_->c_str(), 1);
    } else {
      ::unsetenv("XDG_DATA_HOME");
    }
  }

  settings::Environment Env() {
    return [this](std::string_view name) -> std::optional<std::string> {
      const auto it = env_values.find(std::string(name));
      if (it == env_values.end()) return std::nullopt;
      return it->second;
    };
  }

  std::vector<std::string> Files(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder))
      names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

  Temp_Dir dir;
  const std::string program = dir.File("program");
  std::map<std::string, std::string> env_values;
  std::optional<std::string> saved_;
};

TEST_F(Data_Folders, Writable_Copies_Are_Seeded_Once_Without_Libraries) {
  settings::Seed_Writable_Data_Folders(program, Env());
  const std::string is = dir.File("data/tessary/Is");
  EXPECT_EQ(Files(is), (std::vector<std::string>{"mine.tsy_ic", "mine.tsy_is"}));
  EXPECT_EQ(Read_All(is + "/mine.tsy_is"), kScheme);
  EXPECT_EQ(Files(dir.File("data/tessary/Search Queries")),
            std::vector<std::string>{"big files.tsy_sq"});
  EXPECT_EQ(Files(dir.File("data/tessary")), (std::vector<std::string>{"Is", "Search Queries"}));

  // The user's folder is theirs: what they removed or changed stays so.
  fs::remove(is + "/mine.tsy_ic");
  Write_All(is + "/mine.tsy_is", "edited");
  EXPECT_EQ(settings::Seeded_Data_Folder("Is", program, Env()), is + "/");
  EXPECT_EQ(Files(is), std::vector<std::string>{"mine.tsy_is"});
  EXPECT_EQ(Read_All(is + "/mine.tsy_is"), "edited");

  // Nothing to seed from: nothing is made.
  EXPECT_EQ(settings::Seeded_Data_Folder("Macros", program, Env()),
            dir.File("data/tessary/Macros/"));
  EXPECT_FALSE(fs::exists(dir.File("data/tessary/Macros")));
}

TEST_F(Data_Folders, Converters_Are_Looked_For_Beside_The_Scheme_Then_In_Is) {
  // The scan opens the scheme by name: the user's seeded copy is found, and
  // its converters are looked for beside it first.
  testing::Scripted_Prompter prompter;
  std::string error;
  auto import = Open_Scheme_Import("mine", program, prompter, error);
  ASSERT_TRUE(import) << error;
  const std::string user_is = dir.File("data/tessary/Is");
  EXPECT_EQ(import->Path(), user_is + "/mine.tsy_is");

  // Only the program has the library: found there.
  EXPECT_EQ(import->Host()->Resolve_Library("mine.dll"), program + "/Is/mine.so");
  // A library the user put beside the scheme comes first.
  Write_All(user_is + "/mine.so", "the user's own");
  EXPECT_EQ(import->Host()->Resolve_Library("mine.dll"), user_is + "/mine.so");
  EXPECT_EQ(import->Host()->Resolve_Library("shipped.dll"), program + "/Is/shipped.so");
  EXPECT_EQ(import->Host()->Resolve_Library("absent.dll"), "");
  EXPECT_EQ(import->Host()->Resolve_Library("../Is/mine.dll"), "");
}

TEST_F(Data_Folders, A_Scheme_Given_By_Path_Finds_Converters_Beside_It) {
  fs::create_directories(dir.File("elsewhere"));
  Write_All(dir.File("elsewhere/mine.tsy_is"), kScheme);
  Write_All(dir.File("elsewhere/mine.so"), "beside the scheme");
  testing::Scripted_Prompter prompter;
  std::string error;
  auto import = Open_Scheme_Import(dir.File("elsewhere/mine.tsy_is"), program, prompter, error);
  ASSERT_TRUE(import) << error;
  EXPECT_EQ(import->Host()->Resolve_Library("mine.dll"), dir.File("elsewhere/mine.so"));
}

}  // namespace
}  // namespace tessary::scanning
