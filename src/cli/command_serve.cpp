// SPDX-License-Identifier: GPL-3.0-or-later
// The serve command: the catalogue as a read-only web view (pages and a JSON
// API) for any browser in the house or office. It reads the catalogue
// without taking its lock and follows other processes' changes.

#include <arpa/inet.h>
#include <signal.h>
#include <sys/resource.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "cli/serve/access_control.h"
#include "cli/serve/http_server.h"
#include "cli/serve/password_file.h"
#include "cli/serve/web_app.h"
#include "cli/serve/web_texts.h"
#include "cli/session.h"
#include "core/catalogue/catalogue_follower.h"
#include "core/catalogue/dm.h"
#include "core/platform/file_system.h"
#include "core/settings/settings.h"

namespace tessary::cli {
namespace {

// Turns the command line into a running web server or, with --set-password, only writes a password
// hash. Command_Serve checks the options, opens the catalogue once to prove it readable and to
// resolve the group, loads the page assets and keys, then builds the app and the server around
// them. The hash that Set_Password writes is what a later run reads back, and Loopback decides
// whether a run may do without one. Stop signals are blocked before the server is built, and the
// calling thread then waits for one. Failures found here leave as Cli_Error with a usage or a
// failed status.
const char* const kServe_Help =
    "Usage: tessary-cli serve [--listen ADDR:PORT] [--group PATH|ID] [--password-file FILE]\n"
    "                         [--cert FILE --key FILE] [--threads N]\n"
    "                         [--timeout SECONDS]\n"
    "       tessary-cli serve --set-password [--password-file FILE]\n"
    "The catalogue as a read-only web view: search as you type, groups, disks, folders,\n"
    "files and their stored bodies, from any browser; and a JSON API under /api/ with\n"
    "the records of --json (docs/cli/serve.md). Runs in the foreground; Ctrl+C or\n"
    "SIGTERM stops it. The catalogue is read without its lock: disks that another\n"
    "process adds or deletes show within a second.\n"
    "\n"
    "  --listen ADDR:PORT   where to listen (default 127.0.0.1:8470; [::1]:8470 for IPv6,\n"
    "                       0.0.0.0 or [::] for every address). Any address but the\n"
    "                       loopback needs a password\n"
    "  --group PATH|ID      show only this group and what lies below it\n"
    "  --password-file FILE the password's hash (default ~/.config/tessary/serve-password\n"
    "                       when it exists): every page then asks to log in, and the API\n"
    "                       takes the password by HTTP basic auth\n"
    "  --set-password       ask for a new password (twice on a terminal, one line from\n"
    "                       standard input otherwise) and write its hash to the file\n"
    "  --cert FILE --key FILE\n"
    "                       serve HTTPS with this PEM certificate and private key\n"
    "  --threads N          catalogue threads, each with its own reading of the\n"
    "                       catalogue (default: the cores, at most 4)\n"
    "  --timeout SECONDS    the time a request may take to arrive, and a connection may\n"
    "                       stay idle (default 20)\n"
    "\n"
    "Prints the address it serves at (\"http://127.0.0.1:8470/\") on standard output.\n";

// The parsed form of --listen: the address is numeric and without brackets, and the port keeps its
// default when the text gives none.
struct Listen_Address {
  std::string address;
  std::uint16_t port = 8470;
};

Listen_Address Parse_Listen(const std::string& text) {
  Listen_Address out;
  std::string port;
  if (!text.empty() && text[0] == '[') {
    const auto close = text.find(']');
    if (close == std::string::npos)
      throw Cli_Error(kExit_Usage, "--listen: no \"]\" in \"" + text + "\"");
    out.address = text.substr(1, close - 1);
    // "[::1]" ends at the bracket and keeps the default port. Anything after the bracket must
    // start with a colon, so "[::1]8470" is refused.
    if (close + 1 < text.size()) {
      if (text[close + 1] != ':')
        throw Cli_Error(kExit_Usage, "--listen takes ADDR:PORT, not \"" + text + "\"");
      port = text.substr(close + 2);
    }
  } else {
    const auto colon = text.rfind(':');
    // One colon separates address and port. With several, as in "::1", the text must be a bare
    // IPv6 address, because its last group could not be told from a port.
    if (colon == std::string::npos || text.find(':') != colon) {
      out.address = text;
    } else {
      out.address = text.substr(0, colon);
      port = text.substr(colon + 1);
    }
  }
  if (out.address.empty()) out.address = "127.0.0.1";
  in_addr a4{};
  in6_addr a6{};
  // inet_pton takes numeric addresses only, so a host name such as "localhost" is refused here and
  // no name lookup happens.
  if (::inet_pton(AF_INET, out.address.c_str(), &a4) != 1 &&
      ::inet_pton(AF_INET6, out.address.c_str(), &a6) != 1) {
    throw Cli_Error(
        kExit_Usage,
        "--listen needs an IP address (such as 127.0.0.1 or [::1]), not \"" + out.address + "\"");
  }
  if (!port.empty()) {
    // At most five digits keeps strtol far from overflow and shuts out signs and spaces. "70000"
    // passes this test and is stopped by the range check below; 0 is accepted.
    bool digits = port.size() <= 5;
    for (const char c : port) digits = digits && c >= '0' && c <= '9';
    const long value = digits ? std::strtol(port.c_str(), nullptr, 10) : -1;
    if (!digits || value < 0 || value > 65535)
      throw Cli_Error(kExit_Usage, "--listen: not a port: \"" + port + "\"");
    out.port = static_cast<std::uint16_t>(value);
  }
  return out;
}

// Whether only this machine can reach the address.
bool Loopback(const std::string& address) {
  in_addr a4{};
  if (::inet_pton(AF_INET, address.c_str(), &a4) == 1) return (ntohl(a4.s_addr) >> 24) == 127;
  in6_addr a6{};
  if (::inet_pton(AF_INET6, address.c_str(), &a6) == 1) {
    if (IN6_IS_ADDR_LOOPBACK(&a6)) return true;
    return IN6_IS_ADDR_V4MAPPED(&a6) && a6.s6_addr[12] == 127;
  }
  return false;
}

// Returns the file's bytes unchanged, since binary mode translates no line ends. `what` only names
// the file's role in the error message.
std::string Read_Text_File(const std::string& path, const char* what) {
  std::ifstream in(path, std::ios::binary);
  if (!in)
    throw Cli_Error(kExit_Failed, std::string("cannot read the ") + what + " \"" + path + "\"");
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// A line typed without echo on a terminal.
std::string Read_Secret(const char* prompt) {
  std::fputs(prompt, stderr);
  std::fflush(stderr);
  termios before{};
  // tcgetattr fails when standard input is not a terminal; the line is then read with no settings
  // to change or put back.
  const bool tty = ::tcgetattr(STDIN_FILENO, &before) == 0;
  if (tty) {
    termios quiet = before;
    // Only ECHO is cleared, so line editing and Ctrl+C work as before while the password is typed.
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
  }
  std::string line;
  std::getline(std::cin, line);
  if (tty) {
    ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &before);
    // The Enter key was not echoed either, so the cursor is moved to the next line by hand.
    std::fputs("\n", stderr);
  }
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

// Asks twice on a terminal and reads a single line from a pipe. The length is checked and the hash
// made before the file is touched, so a refused password leaves an existing file as it was.
int Set_Password(const std::string& file) {
  std::string password;
  if (::isatty(STDIN_FILENO)) {
    password = Read_Secret("New password for the web view: ");
    if (Read_Secret("The same again: ") != password)
      throw Cli_Error(kExit_Failed, "the two passwords differ");
  } else if (!std::getline(std::cin, password)) {
    throw Cli_Error(kExit_Failed, "no password on standard input");
  }
  // A line piped in from a text with CRLF ends still carries its carriage return, which would
  // otherwise become part of the password.
  if (!password.empty() && password.back() == '\r') password.pop_back();
  std::size_t chars = 0;
  // Counts characters, not bytes, by passing over UTF-8 continuation bytes (10xxxxxx): "é" is C3
  // A9 and counts once.
  for (const char c : password) chars += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  if (chars < serve::kMin_Password_Chars) {
    throw Cli_Error(kExit_Failed, "a password needs at least " +
                                      std::to_string(serve::kMin_Password_Chars) + " characters");
  }
  std::string error;
  const auto hash = serve::Hash_Password(password, error);
  password.assign(password.size(), '\0');
  if (!hash) throw Cli_Error(kExit_Failed, error);
  if (!serve::Write_Password_File(file, *hash, error)) throw Cli_Error(kExit_Failed, error);
  Print_Error("the password's hash is in \"" + file + "\" (the password itself is stored nowhere)");
  return kExit_Done;
}

}  // namespace

// Options that need no file are checked before anything is opened, so a usage error costs nothing.
// Once the server has started, the call returns only after a stop signal.
int Command_Serve(Session& s, const std::vector<std::string>& argv) {
  Arguments args(
      argv, {"--listen", "--group", "--password-file", "--cert", "--key", "--threads", "--timeout"},
      {"--set-password"});
  if (args.Help()) {
    std::fputs(kServe_Help, stdout);
    return kExit_Done;
  }
  if (!args.Positional().empty())
    throw Cli_Error(kExit_Usage, "serve takes no arguments (try serve --help)");
  auto value = [&args](const char* option) { return Single_Value(args.Values(option), option); };
  const auto password_option = value("--password-file");
  const std::string password_file = password_option.value_or(serve::Default_Password_File());
  // Returns before the other values are parsed: setting a password needs neither a catalogue nor a
  // valid --listen.
  if (args.Flag("--set-password")) return Set_Password(password_file);

  const Listen_Address listen = Parse_Listen(value("--listen").value_or("127.0.0.1:8470"));
  const auto cert = value("--cert"), key = value("--key");
  // Later code tests only `cert` and then reads both files, which relies on this check.
  if (cert.has_value() != key.has_value())
    throw Cli_Error(kExit_Usage, "--cert and --key go together");
  // hardware_concurrency may return 0 when the count is unknown; the clamp turns that into 1, and
  // 16 cores into 4.
  std::size_t threads = std::clamp<std::size_t>(std::thread::hardware_concurrency(), 1, 4);
  if (const auto t = value("--threads")) {
    char* end = nullptr;
    const long n = std::strtol(t->c_str(), &end, 10);
    // `end` must reach the terminator, so "4x" is refused. A number too large for long is held at
    // the type's limit by strtol and fails the range test.
    if (t->empty() || *end != '\0' || n < 1 || n > 64)
      throw Cli_Error(kExit_Usage, "--threads takes 1 to 64");
    threads = static_cast<std::size_t>(n);
  }

  unsigned timeout = 20;
  if (const auto t = value("--timeout")) {
    char* end = nullptr;
    const long n = std::strtol(t->c_str(), &end, 10);
    if (t->empty() || *end != '\0' || n < 1 || n > 3600)
      throw Cli_Error(kExit_Usage, "--timeout takes 1 to 3600 seconds");
    timeout = static_cast<unsigned>(n);
  }

  // The password: named, or the default file when it is there.
  std::string hash;
  platform::File_System& fs = platform::Real_File_System();
  // A file named by option must be readable, or the command fails. A missing default file just
  // leaves the hash empty, which means no password.
  if (password_option || fs.Exists(password_file)) {
    std::string error;
    if (!serve::Read_Password_File(password_file, hash, error))
      throw Cli_Error(kExit_Failed, error);
  }
  // This must come after the password file is read, because an empty hash is what marks a run
  // without a password.
  if (hash.empty() && !Loopback(listen.address)) {
    throw Cli_Error(
        kExit_Usage,
        "listening on " + listen.address +
            " lets other machines in: it needs a password (tessary-cli serve --set-password, "
            "then --password-file)");
  }

  // The catalogue: read without its lock, never made here.
  const std::string folder = s.Database_Folder_Path();
  catalogue::Follower_Options follow;
  follow.max_listings = 8;
  follow.max_listing_rows = 1'000'000;
  follow.log = [](const std::string& text) { Print_Error(text); };
  std::int32_t root_group = 0;
  {
    // This follower lives only inside the block. It makes a catalogue that cannot be opened fail
    // before any port is taken, and it turns the group's path into the id that the app receives.
    catalogue::Catalogue_Follower first(folder, *s.messages, follow);
    std::string error;
    if (!first.Open(error)) throw Cli_Error(kExit_Failed, error);
    if (const auto g = value("--group")) root_group = Find_Group(first.dm(), *g);
  }

  serve::App_Options app_options;
  app_options.session.database_folder = folder;
  app_options.session.texts = s.messages.get();
  app_options.session.follower = follow;
  app_options.session.search_folders_along_with_files =
      s.settings->Get_Bool(settings::Key::Search_folders_along_with_files);
  app_options.catalogue_threads = threads;
  app_options.root_group = root_group;
  app_options.tls = cert.has_value();
  // Adds a slash only where one is needed: "/opt/t" and "/opt/t/" both give "/opt/t/web/", and an
  // empty program folder gives the relative "web/".
  const std::string web = s.program_folder +
                          (s.program_folder.empty() || s.program_folder.back() == '/' ? "" : "/") +
                          "web/";
  app_options.style_sheet = Read_Text_File(web + "tessary.css", "style sheet");
  app_options.script = Read_Text_File(web + "tessary.js", "script");
  app_options.icon = Read_Text_File(web + "../Ico/tessary.svg", "icon");

  serve::Server_Options server_options;
  server_options.address = listen.address;
  server_options.port = listen.port;
  if (cert) {
    server_options.cert_pem = Read_Text_File(*cert, "certificate");
    server_options.key_pem = Read_Text_File(*key, "private key");
  }
  // One --timeout value sets both limits: how long a request may take to arrive and how long a
  // connection may stay idle.
  server_options.request_arrival = std::chrono::seconds(timeout);
  server_options.idle_timeout_seconds = timeout;
  server_options.log = [](const std::string& text) { Print_Error(text); };

  // Declared before the app and the server, and so destroyed after them.
  serve::Web_Languages languages(*s.messages);
  serve::Access_Options access_options;
  access_options.password_hash = hash;
  serve::Access_Control access(access_options);

  // Each catalogue thread keeps the name indexes of the disks it searched
  // open, beside the connections: the soft limit of open files is raised to
  // what the system allows.
  rlimit files{};
  if (::getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < files.rlim_max) {
    files.rlim_cur = std::min<rlim_t>(files.rlim_max, 65536);
    ::setrlimit(RLIMIT_NOFILE, &files);
  }

  // Ctrl+C and SIGTERM are taken by this thread alone (every thread started
  // from here on has them blocked) and stop the server cleanly.
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGINT);
  sigaddset(&stop_signals, SIGTERM);
  // SIGHUP joins the set so that closing the terminal also leads to an orderly stop.
  sigaddset(&stop_signals, SIGHUP);
  // New threads inherit the signal mask, so this has to precede the app and the server. A thread
  // started earlier with the signals unblocked could receive one, and its default action would end
  // the process.
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);

  serve::Web_App app(app_options, languages, access);
  serve::Http_Server server(server_options, app);
  std::string error;
  if (!server.Start(error)) throw Cli_Error(kExit_Failed, error);
  const bool v6 = listen.address.find(':') != std::string::npos;
  const std::string shown = v6 ? "[" + listen.address + "]" : listen.address;
  // The port comes from the server, not from the options, since --listen also accepts port 0.
  std::printf("%s://%s:%u/\n", cert ? "https" : "http", shown.c_str(),
              static_cast<unsigned>(server.Port()));
  // Output to a pipe is buffered, and the wait below would hold the address back from a script
  // that reads it.
  std::fflush(stdout);
  Print_Error("serving \"" + folder + "\"" + (hash.empty() ? "" : " with a password") +
              " (Ctrl+C stops)");

  int signal_number = 0;
  // A signal that arrived while the server was starting stays pending and is taken here at once,
  // so it is not lost.
  sigwait(&stop_signals, &signal_number);
  Print_Error("stopping");
  server.Stop();
  return kExit_Done;
}

}  // namespace tessary::cli
