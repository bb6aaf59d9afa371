// SPDX-License-Identifier: GPL-3.0-or-later
// tessary-cli props and search --prop on a disk of media files imported with
// the default scheme's converters (audio tags, photo, film and PDF
// properties).

#include <gtest/gtest.h>

#include <filesystem>

#include "cli_runner.h"
#include "test_support.h"

namespace tessary {
namespace {

using testing::Quote;
using testing::Read_All;
using testing::Temp_Dir;
using testing::Write_All;

// All tests share one catalogued disk, because importing the media once is enough for commands
// that only read. A test that changed the database would affect the others.
class Props_Test : public ::testing::Test {
 protected:
  // Runs once before the first test. Both folders must exist before Cli() or Db() is called, as
  // these dereference home_. The media are copied under new names, so photos/photo.jpg is known to
  // the tests as Photos/eiffel.jpg.
  static void SetUpTestSuite() {
    home_ = new Temp_Dir;
    disk_ = new Temp_Dir;
    const std::string media = TESSARY_MEDIA_FIXTURES;
    std::filesystem::create_directories(disk_->File("Music"));
    std::filesystem::create_directories(disk_->File("Photos"));
    Write_All(disk_->File("Music/song.flac"), Read_All(media + "/audio/mutagen-song.flac"));
    Write_All(disk_->File("Music/other.mp3"), Read_All(media + "/audio/taglib-id3v24.mp3"));
    Write_All(disk_->File("Photos/eiffel.jpg"), Read_All(media + "/photos/photo.jpg"));
    Write_All(disk_->File("Photos/odd.jpg"), Read_All(media + "/photos/controls.jpg"));
    Write_All(disk_->File("film.mkv"), Read_All(media + "/films/film.mkv"));
    Write_All(disk_->File("report.pdf"), Read_All(media + "/pdf/report.pdf"));
    const auto added = Cli("--yes " + Db() + " add --import default " + Quote(disk_->path()));
    ASSERT_EQ(added.status, 0) << added.err;
  }
  // The folders are held by pointer so that they live from the suite's set-up to this point, not
  // until static destruction at program exit.
  static void TearDownTestSuite() {
    delete home_;
    delete disk_;
  }
  // Does not add the database option; each caller puts Db() among the arguments, after any global
  // option such as --json.
  static testing::Run_Result Cli(const std::string& args) {
    return testing::Run_Cli(home_->path(), args);
  }
  static std::string Db() { return "--db " + Quote(home_->path() + "/db"); }
  // The names of the files a search finds, in order.
  static std::string Found(const std::string& conditions) {
    // Expects success, so searches meant to be refused call Cli() directly. Names are joined with
    // single spaces, which stays unambiguous because no fixture name contains one.
    const auto r = Cli(Db() + " search " + conditions);
    EXPECT_EQ(r.status, 0) << conditions << ": " << r.err;
    std::string names;
    std::size_t start = 0;
    while (start < r.out.size()) {
      std::size_t end = r.out.find('\n', start);
      std::string line = r.out.substr(start, end - start);
      // kind disk path name size date
      std::size_t a = line.find('\t'), b = line.find('\t', a + 1), c = line.find('\t', b + 1),
                  d = line.find('\t', c + 1);
      // The name lies between the third and fourth tab. With tabs at 1, 3, 5 and 15, substr(6, 9)
      // yields a nine-character name such as song.flac.
      names += (names.empty() ? "" : " ") + line.substr(c + 1, d - c - 1);
      // Without a final line break, end is npos and end + 1 would wrap to 0, starting the scan
      // over without end.
      if (end == std::string::npos) break;
      start = end + 1;
    }
    return names;
  }

  static Temp_Dir* home_;
  static Temp_Dir* disk_;
};
Temp_Dir* Props_Test::home_ = nullptr;
Temp_Dir* Props_Test::disk_ = nullptr;

// Most expected texts end in a line break to pin the whole value: "Pages: 3\n" would not accept 30
// pages.
TEST_F(Props_Test, PrintsAFilesPropertiesAsTextAndJson) {
  const auto text = Cli(Db() + " props 1 /Music/song.flac");
  ASSERT_EQ(text.status, 0) << text.err;
  EXPECT_NE(text.out.find("Artist: Les Artistes Café\n"), std::string::npos) << text.out;
  EXPECT_NE(text.out.find("Album artist: Various Artists\n"), std::string::npos);
  const auto json = Cli("--json " + Db() + " props 1 /Photos/eiffel.jpg");
  ASSERT_EQ(json.status, 0) << json.err;
  EXPECT_NE(json.out.find("\"Camera\":\"Canon EOS 5D Mark IV\""), std::string::npos) << json.out;
  EXPECT_NE(json.out.find("\"Date taken\":\"2019-06-01 14:30:05\""), std::string::npos);
  // The film's properties travel inside its picture.
  const auto film = Cli(Db() + " props 1 /film.mkv");
  EXPECT_NE(film.out.find("Resolution: 320 x 240\n"), std::string::npos) << film.out << film.err;
  // A PDF shows its properties, not its text.
  const auto pdf = Cli(Db() + " props 1 /report.pdf");
  EXPECT_NE(pdf.out.find("Pages: 3\n"), std::string::npos) << pdf.out;
  EXPECT_EQ(pdf.out.find("aardvark"), std::string::npos);
  // Line breaks and control bytes stay escaped on one line.
  const auto odd = Cli(Db() + " props 1 /Photos/odd.jpg");
  EXPECT_NE(odd.out.find("Title: Line one\\nLine two\\x07\\xFFend\n"), std::string::npos) << odd.out;
  EXPECT_EQ(Cli(Db() + " props 1 /nothing.here").status, 1);
}

TEST_F(Props_Test, SearchByProperty) {
  EXPECT_EQ(Found("--prop Artist contains artistes"), "other.mp3 song.flac");
  EXPECT_EQ(Found("'*.flac' --prop Artist contains artistes"), "song.flac");
  EXPECT_EQ(Found("--prop Camera contains canon --prop 'Date taken' = 2019"), "eiffel.jpg");
  EXPECT_EQ(Found("--prop 'Date taken' = 2018"), "");
  EXPECT_EQ(Found("--prop 'Date taken' range 2019-05-01..2019-06-30"), "eiffel.jpg");
  // The photo was taken at 14:30:05 that day, so a limit read as midnight would wrongly find it.
  EXPECT_EQ(Found("--prop 'Date taken' '>' 2019-06-01"), "");  // the whole day is not after it
  // The operator is quoted to keep the shell from treating it as a redirection. This limit and the
  // 0:00:03 below are the same three seconds, written in two ways.
  EXPECT_EQ(Found("--prop Duration '>' 3"), "film.mkv");
  EXPECT_EQ(Found("--prop Duration '<' 0:00:03"), "other.mp3 song.flac");
  EXPECT_EQ(Found("--prop Pages range 2..5"), "report.pdf");
  EXPECT_EQ(Found("--prop Track = 7 --prop Year = 2019"), "other.mp3 song.flac");
  // Refused with status 2: an unknown operator, a text where a number is needed, and a property
  // condition on folders.
  EXPECT_EQ(Cli(Db() + " search --prop Pages between 2").status, 2);
  EXPECT_EQ(Cli(Db() + " search --prop Pages '<' many").status, 2);
  EXPECT_EQ(Cli(Db() + " search --folders --prop Pages = 3").status, 2);
}

}  // namespace
}  // namespace tessary
