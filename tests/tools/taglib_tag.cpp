// SPDX-License-Identifier: GPL-3.0-or-later
// Writes tags into an audio file with TagLib, for the plug-in tests (the
// audio converter must read what TagLib itself writes, as well as what
// python3-mutagen writes). Usage:
//   tessary-taglib-tag FILE KEY=VALUE...
// with the keys of TagLib's property map (ARTIST, TITLE, ALBUM, DATE,
// TRACKNUMBER, GENRE, COMMENT, ALBUMARTIST, COMPOSER, DISCNUMBER).

#include <taglib/fileref.h>
#include <taglib/tpropertymap.h>

#include <cstdio>
#include <string>

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s FILE KEY=VALUE...\n", argv[0]);
    return 2;
  }
  TagLib::FileRef file(argv[1]);
  if (file.isNull()) {
    std::fprintf(stderr, "%s: not an audio file TagLib writes\n", argv[1]);
    return 1;
  }
  TagLib::PropertyMap map = file.file()->properties();
  for (int i = 2; i < argc; ++i) {
    std::string pair = argv[i];
    std::size_t eq = pair.find('=');
    if (eq == std::string::npos) return 2;
    map.replace(TagLib::String(pair.substr(0, eq), TagLib::String::UTF8),
                TagLib::StringList(TagLib::String(pair.substr(eq + 1), TagLib::String::UTF8)));
  }
  file.file()->setProperties(map);
  return file.save() ? 0 : 1;
}
