// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The web view's front desk: every request passes here first, on the HTTP
// library's thread. It reads the URL into a route (catalogue ids only),
// decides whether the request may be let in (session, basic auth, login),
// answers what needs no catalogue itself (the style sheet and script, the
// login page, the language switch, refusals) and hands the rest to the
// catalogue threads, each with its own reading of the catalogue, or to the
// one thread that checks passwords. Every answer gets the same safety
// headers (a Content-Security-Policy without inline script, nosniff, no
// framing, no referrer, no caching of catalogue data).
//
// Threads: the HTTP thread only routes and queues; the catalogue threads
// share nothing mutable (each owns a Catalogue_Session); the password thread
// and the access control's tables are behind their own locks.

#include <atomic>
#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>

#include "cli/serve/access_control.h"
#include "cli/serve/catalogue_session.h"
#include "cli/serve/catalogue_views.h"
#include "cli/serve/web_texts.h"
#include "cli/serve/web_types.h"
#include "cli/serve/worker_pool.h"

namespace tessary::serve {

struct App_Options {
  Session_Options session;
  std::size_t catalogue_threads = 4;
  std::size_t max_queued = 256;                    // requests waiting for a catalogue thread
  std::chrono::milliseconds max_wait{10'000};      // longest such wait before "busy"
  std::chrono::milliseconds request_time{15'000};  // a search still running then stops
  View_Limits limits;
  std::int32_t root_group = 0;  // --group: only this group is shown
  bool tls = false;
  // The style sheet and the script, as shipped in the program folder.
  std::string style_sheet, script;
  std::string icon;  // SVG
};

// The answer's fixed headers (also for answers made elsewhere).
void Add_Safety_Headers(Web_Response& response);

class Web_App {
 public:
  Web_App(App_Options options, const Web_Languages& languages, Access_Control& access);
  ~Web_App();
  Web_App(const Web_App&) = delete;
  Web_App& operator=(const Web_App&) = delete;

  // Handles one request; the answer goes to `reply`, now or later from
  // another thread.
  void Handle(Web_Request request, std::shared_ptr<Reply> reply);

  // Refuses what waits and lets the running requests end.
  void Stop();
  // Whether Stop was called (a search running then stops at once).
  const std::atomic<bool>& Stopping() const { return stopping_; }

  // Reads a URL's path into a route; nothing when it names nothing this
  // server has.
  static std::optional<Route> Parse_Route(std::string_view path);

 private:
  struct Pending;
  void Send(const std::shared_ptr<Reply>& reply, Web_Response response) const;
  const Web_Texts& Language_Of(const Web_Request& request) const;
  Page_Frame Frame_For(const Web_Request& request, bool logged_in) const;
  Web_Response Static_File(const Web_Request& request) const;
  void Login(Web_Request request, std::shared_ptr<Reply> reply);
  void Run_On_Catalogue(Route route, Web_Request request, std::shared_ptr<Reply> reply,
                        bool logged_in);
  void Check_Basic_Auth(Route route, Web_Request request, std::shared_ptr<Reply> reply,
                        std::string password);
  Web_Response Busy(const Web_Request& request, bool api) const;
  bool Same_Origin(const Web_Request& request) const;

  App_Options options_;
  const Web_Languages& languages_;
  Access_Control& access_;
  std::unique_ptr<Worker_Pool<Catalogue_Session>> catalogue_;
  struct No_Context {};
  std::unique_ptr<Worker_Pool<No_Context>> passwords_;
  std::string style_etag_, script_etag_, icon_etag_;
  std::atomic<bool> stopping_{false};
};

}  // namespace tessary::serve
