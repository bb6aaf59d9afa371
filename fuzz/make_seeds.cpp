// Writes seed inputs for the fuzz targets, made by the builders the tests use.
#include <filesystem>
#include <fstream>
#include <string>

#include "archive_fixtures.h"
#include "media_fixtures.h"

namespace media = tessary::testing::media;
namespace arc = tessary::testing::archives;

static void Put(const std::filesystem::path& dir, const std::string& name,
                const std::string& bytes) {
  std::filesystem::create_directories(dir);
  std::ofstream(dir / name, std::ios::binary) << bytes;
}

int main(int argc, char** argv) {
  std::filesystem::path out = argc > 1 ? argv[1] : "seeds";
  Put(out / "tagprobe", "cbr.mp3", media::Mp3_Frames(4000));
  Put(out / "tagprobe", "tag.mp3",
      media::Mp3_Frames(2000) + media::Id3v1_Tag("t", "a", "b", "2000", "c", 7, 3));
  Put(out / "tagprobe", "v.ogg",
      media::Ogg_File(2, 44100, 128000, {"TITLE=x", "TRACKNUMBER=3/12"}, 44100, 600));
  Put(out / "exeinfo", "pe32.exe", media::Pe_File(false, {{"CompanyName", "X"}}));
  Put(out / "exeinfo", "pe64.exe", media::Pe_File(true, {{"FileVersion", "1.0"}}));
  Put(out / "htmstrip", "a.html",
      "<html><head><title>t</title></head><body>a<br>b &amp; &copy; &#8364;<ul><li>x</ul></p>");
  std::vector<arc::Member> members = {{"a.txt", "hello"}, {"d/", ""}, {"d/b.txt", "bb"}};
  Put(out / "zip", "plain.zip", arc::Zip_File(members));
  Put(out / "zip", "dd.zip", arc::Zip_File(members, {true, false, ""}));
  Put(out / "zip", "z64.zip", arc::Zip_File(members, {true, true, ""}));
  Put(out / "builtin", "a.rtf",
      R"({\rtf1\ansi\ansicpg1251{\fonttbl{\f0 A;}}\'cf\u1044?{\*\x y}\par\bin2 ab})");
  Put(out / "builtin", "a.pbm", "P1\n3 2\n1 0 1\n0 1 0\n");
  Put(out / "builtin", "a.ppm", "P6\n2 1\n255\nabcdef");
  return 0;
}
