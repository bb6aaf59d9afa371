// SPDX-License-Identifier: GPL-3.0-or-later
// tessary-cli starts with only the libraries every command needs: those of
// one feature (the mount, the web view, pictures, devices, HTTP, spreadsheets)
// are opened when that feature is used, so a search does not wait for the
// dynamic loader to map them.

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace tessary {
namespace {

// The NEEDED entries of the program's dynamic section.
std::vector<std::string> Needed(const std::string& program) {
  std::vector<std::string> needed;
  std::FILE* p = ::popen(("readelf -d '" + program + "' 2>/dev/null").c_str(), "r");
  if (p == nullptr) return needed;
  char line[512];
  while (std::fgets(line, sizeof line, p)) {
    const std::string text = line;
    const auto open = text.find("Shared library: [");
    if (open == std::string::npos) continue;
    const auto start = open + 17;
    needed.push_back(text.substr(start, text.find(']', start) - start));
  }
  ::pclose(p);
  return needed;
}

TEST(Cli_Linking, Libraries_Of_One_Feature_Are_Not_Linked) {
  const std::vector<std::string> needed = Needed(std::string(TESSARY_PROGRAM_DIR) + "/tessary-cli");
  ASSERT_FALSE(needed.empty()) << "readelf cannot read tessary-cli";
  for (const std::string& library : needed) {
    for (const char* feature : {"libfuse3", "libjpeg", "libstb", "libudev", "libtiff", "libcurl", "libgsf", "libheif", "libwebp", "libraw", "libmicrohttpd", "libargon2", "libgnutls"}) {
      EXPECT_NE(library.rfind(feature, 0), 0u) << library << " is linked";
    }
  }
}

}  // namespace
}  // namespace tessary
