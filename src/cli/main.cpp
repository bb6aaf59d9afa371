#include <cstdio>
#include <cstring>

#include "core/base/version.h"

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--version") == 0) {
      std::printf("tessary-cli %s\n", tessary::kVersion_Text);
      return 0;
    }
  }
  std::fprintf(stderr, "tessary-cli: no command given (try --help)\n");
  return 2;
}
