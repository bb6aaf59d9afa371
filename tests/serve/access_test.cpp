// SPDX-License-Identifier: GPL-3.0-or-later
// Who may use the web view: the password file (hash only, mode 0600),
// sessions, the slowdown of wrong passwords per client, and the parsing of
// the headers that carry credentials.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "cli/serve/access_control.h"
#include "cli/serve/password_file.h"
#include "support/test_support.h"

namespace tessary::serve {
namespace {

using std::chrono::seconds;

// A cheap hash: the tests check the rules, not the cost.
const Hash_Cost kCheap{64, 1, 1};

// Each call draws a new salt, so two calls with one password give different strings; a test that
// compares hashes has to keep one result. A failed hash is recorded as a test failure and "" is
// returned, so the calling test runs on.
std::string Cheap_Hash(const std::string& password) {
  std::string error;
  const auto hash = Hash_Password(password, error, kCheap);
  EXPECT_TRUE(hash) << error;
  return hash.value_or("");
}

TEST(Password_File, Holds_A_Salted_Hash_Readable_By_Its_Owner_Only) {
  tessary::testing::Temp_Dir dir;
  const std::string path = dir.File("conf/serve-password");
  const std::string hash = Cheap_Hash("correct horse");
  EXPECT_NE(hash, Cheap_Hash("correct horse"));  // a fresh salt each time
  EXPECT_EQ(hash.find("correct"), std::string::npos);
  std::string error;
  ASSERT_TRUE(Write_Password_File(path, hash, error)) << error;
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  // st_mode also carries the file type bits; the mask leaves the nine permission bits, which must
  // be read and write for the owner and nothing else.
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  std::string read;
  ASSERT_TRUE(Read_Password_File(path, read, error)) << error;
  EXPECT_EQ(read, hash);
  EXPECT_TRUE(Verify_Password(read, "correct horse"));
  EXPECT_FALSE(Verify_Password(read, "correct hors"));

  // Refused: readable by others, a link, not a hash, missing.
  ::chmod(path.c_str(), 0640);
  // 0640 adds only the group's read bit, and that alone is enough for a refusal. The message has
  // to name the remedy.
  EXPECT_FALSE(Read_Password_File(path, read, error));
  EXPECT_NE(error.find("chmod 600"), std::string::npos) << error;
  ::chmod(path.c_str(), 0600);
  // The target is back at 0600 and holds a good hash, so being a link is the one thing left to
  // refuse.
  const std::string link = dir.File("link");
  std::filesystem::create_symlink(path, link);
  EXPECT_FALSE(Read_Password_File(link, read, error));
  const std::string plain = dir.File("plain");
  tessary::testing::Write_All(plain, "correct horse\n");
  ::chmod(plain.c_str(), 0600);
  // The mode is 0600 here, so the file gets past the permission rule and is refused for its
  // content.
  EXPECT_FALSE(Read_Password_File(plain, read, error));
  EXPECT_NE(error.find("no password hash"), std::string::npos) << error;
  EXPECT_FALSE(Read_Password_File(dir.File("none"), read, error));
  EXPECT_NE(error.find("--set-password"), std::string::npos) << error;
}

TEST(Password_File, Hashes_That_Ask_Too_Much_Are_Not_Used) {
  const std::string ok = Cheap_Hash("correct horse");
  EXPECT_TRUE(Usable_Hash(ok));
  // The search starts behind the "$argon2id$v=19$" prefix and so finds the "$" that ends the cost
  // fields. The tail keeps the real salt and hash, and the strings below differ from a good one
  // only in algorithm or costs.
  const auto tail = ok.substr(ok.find("$", std::string("$argon2id$v=19$").size()));
  EXPECT_FALSE(Usable_Hash("$argon2id$v=19$m=4194304,t=3,p=1" + tail));  // 4 GiB
  // The memory is moderate here; the 1000 passes are what is refused.
  EXPECT_FALSE(Usable_Hash("$argon2id$v=19$m=65536,t=1000,p=1" + tail));
  EXPECT_FALSE(Usable_Hash("$argon2i$v=19$m=65536,t=3,p=1" + tail));
  // The costs are those of kCheap, but only one field follows them where a whole hash has salt and
  // hash.
  EXPECT_FALSE(Usable_Hash("$argon2id$v=19$m=64,t=1,p=1$c2FsdA"));
  EXPECT_FALSE(Verify_Password("$argon2id$v=19$m=4194304,t=3,p=1" + tail, "correct horse"));
}

// A clock that moves only when a test adds to it. It starts 1000 hours after the zero time point,
// so looking back an hour stays in range.
struct Fake_Time {
  Steady_Clock::time_point now = Steady_Clock::time_point{} + std::chrono::hours(1000);
};

// The clock function holds a reference to the caller's Fake_Time, so each change of time.now is
// seen at once. The Fake_Time must outlive the Access_Control built from these options; the tests
// declare it first.
Access_Options Options_With(Fake_Time& time, const std::string& hash) {
  Access_Options o;
  o.password_hash = hash;
  o.now = [&time] { return time.now; };
  return o;
}

TEST(Access_Control, Sessions_Live_Until_Idle_Or_Old_And_End_On_Logout) {
  Fake_Time time;
  Access_Options o = Options_With(time, Cheap_Hash("correct horse"));
  o.session_idle = seconds(100);
  o.session_lifetime = seconds(250);
  o.max_sessions = 3;
  Access_Control access(o);
  EXPECT_TRUE(access.Password_Required());
  const std::string a = access.Start_Session();
  EXPECT_GE(a.size(), 40u);
  EXPECT_TRUE(access.Session_Live(a));
  // A token counts only as a whole; one with a character added is unknown.
  EXPECT_FALSE(access.Session_Live(a + "x"));
  EXPECT_FALSE(access.Session_Live(""));
  // Three steps of 90 s each stay under the idle limit of 100 s as long as every check counts as
  // use. At 180 s the session lives; at 270 s it is past the lifetime of 250 s and ends, although
  // it was idle for only 90 s.
  time.now += seconds(90);
  EXPECT_TRUE(access.Session_Live(a));  // used: idle time starts again
  time.now += seconds(90);
  EXPECT_TRUE(access.Session_Live(a));
  time.now += seconds(90);  // 270 s old
  EXPECT_FALSE(access.Session_Live(a));

  const std::string b = access.Start_Session();
  // 101 s is one past the idle limit and well within the lifetime, so only idleness can end this
  // session.
  time.now += seconds(101);
  EXPECT_FALSE(access.Session_Live(b));  // idle too long

  const std::string c = access.Start_Session();
  access.End_Session(c);
  EXPECT_FALSE(access.Session_Live(c));

  // Bounded: the one used least recently goes.
  const std::string s1 = access.Start_Session(), s2 = access.Start_Session(),
                    s3 = access.Start_Session();
  // The second in between makes the use of s1 and s3 later than that of s2. Without it all three
  // would carry the same time and none would be the least recently used.
  time.now += seconds(1);
  EXPECT_TRUE(access.Session_Live(s1));
  EXPECT_TRUE(access.Session_Live(s3));
  const std::string s4 = access.Start_Session();
  EXPECT_LE(access.Session_Count(), 3u);
  EXPECT_TRUE(access.Session_Live(s1));
  EXPECT_TRUE(access.Session_Live(s3));
  EXPECT_FALSE(access.Session_Live(s2));
  EXPECT_TRUE(access.Session_Live(s4));
}

// The wait doubles from 1 s and stops at 60: over the eight rounds it is 1, 2, 4, 8, 16, 32, 60,
// 60. Each round makes one wrong guess, tries again while locked out, then waits.
TEST(Access_Control, Wrong_Passwords_Lock_The_Client_Out_For_Longer_Each_Time) {
  Fake_Time time;
  Access_Control access(Options_With(time, Cheap_Hash("correct horse")));
  const std::string client = "192.0.2.7";
  std::int64_t expected = 1;
  for (int i = 0; i < 8; ++i) {
    const auto wrong = access.Check_Password(client, "guess " + std::to_string(i));
    ASSERT_EQ(wrong.outcome, Access_Control::Outcome::Wrong) << i;
    EXPECT_EQ(wrong.retry_after.count(), expected) << i;
    // The answer itself is held back by one second, the same for every failure, while retry_after
    // grows.
    EXPECT_EQ(wrong.answer_not_before, time.now + seconds(1));
    // Locked out: not even the right password is looked at.
    const auto locked = access.Check_Password(client, "correct horse");
    // The refused try does not count as a failure either, or the next round's wait would exceed
    // the expected one.
    EXPECT_EQ(locked.outcome, Access_Control::Outcome::Locked_Out) << i;
    // Counted from the answer, a second later.
    EXPECT_EQ(access.Lockout(client).count(), expected + 1);
    // Another client is not slowed down by this one.
    EXPECT_EQ(access.Lockout("192.0.2.8").count(), 0);
    // This lands exactly on the end of the lock-out, and the next guess must already be looked at:
    // the end does not belong to the locked time.
    time.now += seconds(expected + 1);
    expected = std::min<std::int64_t>(expected * 2, 60);
  }
  EXPECT_EQ(access.Check_Password(client, "correct horse").outcome,
            Access_Control::Outcome::Accepted);
  // A success forgets the failures.
  EXPECT_EQ(access.Check_Password(client, "wrong").retry_after.count(), 1);
}

TEST(Access_Control, Failures_Are_Forgotten_After_An_Hour_And_The_Table_Stays_Bounded) {
  Fake_Time time;
  Access_Options o = Options_With(time, Cheap_Hash("correct horse"));
  o.max_clients = 4;
  Access_Control access(o);
  access.Check_Password("198.51.100.1", "a");
  time.now += seconds(3);
  access.Check_Password("198.51.100.1", "b");  // second failure: 2 s
  // More than an hour after the second failure the count starts afresh, so "c" waits 1 s and not
  // 4.
  time.now += seconds(3601);
  EXPECT_EQ(access.Check_Password("198.51.100.1", "c").retry_after.count(),
            1);  // a first one again
  // With "c" as the first failure these three bring waits of 2, 4 and 8 s. The 16 s steps outlast
  // each of them, so no guess meets a lock-out and goes uncounted.
  for (const char* guess : {"d", "e", "f"}) {
    time.now += seconds(16);
    access.Check_Password("198.51.100.1", guess);
  }
  // 8 s for the fourth failure plus the second by which the answer is held back.
  EXPECT_EQ(access.Lockout("198.51.100.1").count(), 9);
  time.now += seconds(1);
  // Eight new clients pass through a table of four. The first client would still have 8 s to wait,
  // so a lock-out of 0 below shows that its entry is gone.
  for (int i = 2; i < 10; ++i) access.Check_Password("198.51.100." + std::to_string(i), "x");
  // The clients whose last failure is oldest made room: the first one's
  // lock-out went with it.
  EXPECT_EQ(access.Lockout("198.51.100.1").count(), 0);
  EXPECT_EQ(access.Lockout("198.51.100.9").count(), 2);
}

TEST(Access_Control, Clients_Are_Addresses_And_IPv6_Networks) {
  EXPECT_EQ(Client_Key("192.0.2.7"), "192.0.2.7");
  // An IPv4 address in its IPv6-mapped form is the same client, so both spellings share one count
  // of failures.
  EXPECT_EQ(Client_Key("::ffff:192.0.2.7"), "192.0.2.7");
  // Only the first 64 bits count; changing the lower half of the address does not give a new
  // client.
  EXPECT_EQ(Client_Key("2001:db8:1:2:aaaa:bbbb:cccc:dddd"), "2001:db8:1:2::/64");
  EXPECT_EQ(Client_Key("2001:db8:1:2::99"), Client_Key("2001:db8:1:2:ffff::1"));
}

TEST(Access_Control, Credentials_Are_Read_From_Their_Headers) {
  EXPECT_EQ(Basic_Password("Basic dXNlcjpjb3JyZWN0IGhvcnNl"),
            "correct horse");                            // user:correct horse
  // The scheme is matched without regard to case.
  EXPECT_EQ(Basic_Password("basic OnA6YjpD"), "p:b:C");  // ":p:b:C": the first colon ends the user
  EXPECT_FALSE(Basic_Password("Bearer abc"));
  EXPECT_FALSE(Basic_Password("Basic !!!"));
  EXPECT_FALSE(Basic_Password("Basic dXNlcg=="));  // "user": no colon
  EXPECT_EQ(Cookie_Value("a=1; tessary_session=tok; b=2", "tessary_session"), "tok");
  // The cookie's name must match whole, not as the end of a longer name.
  EXPECT_FALSE(Cookie_Value("xtessary_session=tok", "tessary_session"));
  EXPECT_FALSE(Cookie_Value("", "tessary_session"));
}

}  // namespace
}  // namespace tessary::serve
