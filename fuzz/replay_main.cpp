// SPDX-License-Identifier: GPL-3.0-or-later
// Runs a fuzz target's LLVMFuzzerTestOneInput without libFuzzer, so every
// target is compiled and exercised by the ordinary build and test run:
//
//   <target>_replay FOLDER_OR_FILE...
//
// Each argument is a file or a folder whose regular files are all run (in
// name order); a few built-in inputs (empty, zeros, 0xff runs, a counting
// pattern) run first. A crash or a trap in the target ends the process
// abnormally, which fails the test. A missing argument, or a folder with no
// files, is an error: a replay over nothing would prove nothing.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {

namespace fs = std::filesystem;

void Run_One(const std::string& bytes) {
  // A copy of exactly the input's size, so a read past the end is a read
  // past the allocation (visible to a sanitizer build of the replay).
  std::vector<std::uint8_t> copy(bytes.begin(), bytes.end());
  LLVMFuzzerTestOneInput(copy.empty() ? nullptr : copy.data(), copy.size());
}

std::vector<std::string> Built_In_Inputs() {
  std::vector<std::string> inputs;
  inputs.emplace_back();
  inputs.emplace_back(1, '\0');
  inputs.emplace_back(4, '\xff');
  inputs.emplace_back(64, '\0');
  inputs.emplace_back(64, '\xff');
  std::string counting(4096, '\0');
  for (std::size_t i = 0; i < counting.size(); ++i)
    counting[i] = static_cast<char>(i * 7 + (i >> 8));
  inputs.push_back(std::move(counting));
  return inputs;
}

bool Read_File(const fs::path& path, std::string& out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s FOLDER_OR_FILE...\n", argv[0]);
    return 2;
  }
  for (const std::string& input : Built_In_Inputs()) Run_One(input);

  std::size_t runs = 0;
  for (int i = 1; i < argc; ++i) {
    const fs::path arg = argv[i];
    std::error_code ec;
    std::vector<fs::path> files;
    if (fs::is_directory(arg, ec)) {
      for (const fs::directory_entry& e : fs::directory_iterator(arg, ec)) {
        if (e.is_regular_file()) files.push_back(e.path());
      }
      if (ec) {
        std::fprintf(stderr, "%s: cannot list the folder: %s\n", arg.c_str(), ec.message().c_str());
        return 2;
      }
      if (files.empty()) {
        std::fprintf(stderr, "%s: the folder holds no inputs\n", arg.c_str());
        return 2;
      }
      std::sort(files.begin(), files.end());
    } else if (fs::is_regular_file(arg, ec)) {
      files.push_back(arg);
    } else {
      std::fprintf(stderr, "%s: no such file or folder\n", arg.c_str());
      return 2;
    }
    for (const fs::path& file : files) {
      std::string bytes;
      if (!Read_File(file, bytes)) {
        std::fprintf(stderr, "%s: cannot be read\n", file.c_str());
        return 2;
      }
      // Named before it runs, so the output of a crash ends with the culprit.
      std::printf("%s\n", file.c_str());
      std::fflush(stdout);
      Run_One(bytes);
      ++runs;
    }
  }
  std::printf("%zu inputs and %zu built-in inputs ran\n", runs, Built_In_Inputs().size());
  return 0;
}
