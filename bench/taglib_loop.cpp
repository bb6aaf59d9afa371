// SPDX-License-Identifier: GPL-3.0-or-later
// The baseline of the audio converter's benchmark (media_vs_tools.sh): a
// minimal TagLib loop that reads every file's tag and audio properties,
// as TagLib's own tag reader example does.
#include <taglib/fileref.h>
#include <taglib/tag.h>

#include <cstdio>

int main(int argc, char** argv) {
  unsigned long sum = 0;
  for (int i = 1; i < argc; ++i) {
    TagLib::FileRef f(argv[i]);
    if (f.isNull() || f.tag() == nullptr) continue;
    sum += f.tag()->artist().size() + f.tag()->title().size();
    if (f.audioProperties() != nullptr) sum += static_cast<unsigned long>(f.audioProperties()->lengthInMilliseconds());
  }
  std::printf("%lu\n", sum);
  return 0;
}
