// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/serve/web_app.h"

#include <vector>

#include "cli/serve/web_escape.h"
#include "core/base/text.h"

namespace tessary::serve {
namespace {

// Answers the web view's requests. Handle sorts a request by path and method, answers static
// files, the login page, logout and the language choice at once, and leaves slow work to two
// worker pools: one thread for password checks, others for the catalogue. The shared reply travels
// with the job and goes out through Send, which adds the safety headers. An API request with Basic
// credentials passes through both pools, password first. Jobs hold a bare `this`, so the pools
// must be stopped before the object goes.
constexpr char kSession_Cookie[] = "tessary_session";
constexpr char kLanguage_Cookie[] = "tessary_lang";

// The URL's path split at "/"; an empty segment (a doubled or trailing "/")
// leaves the path unknown, so that one resource has one URL.
bool Split_Path(std::string_view path, std::vector<std::string_view>& out) {
  out.clear();
  if (path.empty() || path[0] != '/') return false;
  if (path == "/") return true;
  std::size_t start = 1;
  // The `<=` is what catches a trailing slash: for "/disk/" the second round starts at 6, the
  // path's size, finds an empty segment and fails. For "/disk" the start becomes 6, beyond the
  // size 5, and the loop ends.
  while (start <= path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    if (end == start) return false;
    // The segments are views into `path`, so its text must outlive `out`.
    out.push_back(path.substr(start, end - start));
    start = end + 1;
  }
  return true;
}

// A catalogue id: digits only, no sign, no leading zero (but "0" itself when
// `zero` allows it), at most 2^31 - 1.
std::optional<std::int32_t> Parse_Id(std::string_view text, bool zero = false) {
  // Ten digits are enough for 2147483647 and always fit in 64 bits, so the range can be tested
  // after the loop: "2147483648" is read whole and then refused.
  if (text.empty() || text.size() > 10) return std::nullopt;
  if (text == "0") return zero ? std::optional<std::int32_t>(0) : std::nullopt;
  if (text[0] == '0') return std::nullopt;
  std::int64_t v = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    v = v * 10 + (c - '0');
  }
  if (v > 0x7FFFFFFF) return std::nullopt;
  return static_cast<std::int32_t>(v);
}

std::string Cookie(std::string_view name, std::string_view value, long long max_age, bool secure) {
  // The value is inserted as it stands, so it must not contain a semicolon. A `max_age` of 0 makes
  // the browser drop the cookie, which is how logout uses it.
  std::string out = std::string(name) + "=" + std::string(value) +
                    "; Path=/; HttpOnly; SameSite=Strict; Max-Age=" + std::to_string(max_age);
  // Set only under TLS, as browsers generally do not send a Secure cookie back over plain HTTP.
  if (secure) out += "; Secure";
  return out;
}

// The path and query as the browser asked them (for "back" links).
std::string Here(const Web_Request& req) {
  std::string out = req.path;
  for (std::size_t i = 0; i < req.query.size(); ++i) {
    out += i == 0 ? '?' : '&';
    out += Url_Encode(req.query[i].first) + "=" + Url_Encode(req.query[i].second);
  }
  return out;
}

std::string Etag_Of(std::string_view bytes) {
  // FNV-1a: the tag only has to change when the file does.
  std::uint64_t h = 1469598103934665603ULL;
  for (const char c : bytes) {
    h ^= static_cast<unsigned char>(c);
    h *= 1099511628211ULL;
  }
  char buf[24];
  // The quotes are part of an entity tag's syntax. Two quotes, 16 padded hex digits and the
  // terminator take 19 of the 24 bytes.
  std::snprintf(buf, sizeof buf, "\"%016llx\"", static_cast<unsigned long long>(h));
  return buf;
}

Web_Response Redirect(std::string_view target) {
  Web_Response r;
  // 303 makes the browser fetch the target with GET, so reloading the page after a login does not
  // post the password again. Callers must pass a target on this site.
  r.status = 303;
  r.Header("Location", std::string(target));
  r.content_type = "text/plain; charset=utf-8";
  return r;
}

}  // namespace

void Add_Safety_Headers(Web_Response& r) {
  // Under this policy scripts and styles load only from this origin and inline ones do not run, so
  // page code has to come from the static files.
  r.Header("Content-Security-Policy",
           "default-src 'none'; script-src 'self'; style-src 'self'; img-src 'self'; connect-src "
           "'self'; "
           "form-action 'self'; base-uri 'none'; frame-ancestors 'none'");
  r.Header("X-Content-Type-Options", "nosniff");
  r.Header("X-Frame-Options", "DENY");
  r.Header("Referrer-Policy", "same-origin");
  r.Header("Cross-Origin-Opener-Policy", "same-origin");
  r.Header("Cross-Origin-Resource-Policy", "same-origin");
  // Only a default: a response that set its own caching, as Static_File does, keeps it. This must
  // therefore run after the response is filled in.
  if (r.Header_Value("Cache-Control").empty()) r.Header("Cache-Control", "no-store");
}

Web_App::Web_App(App_Options options, const Web_Languages& languages, Access_Control& access)
    : options_(std::move(options)), languages_(languages), access_(access) {
  // The tags are computed once from the bytes held in `options_`, so those bytes must not change
  // afterwards.
  style_etag_ = Etag_Of(options_.style_sheet);
  script_etag_ = Etag_Of(options_.script);
  icon_etag_ = Etag_Of(options_.icon);
  // The factory captures a copy of the session options, so it does not depend on this object's
  // members.
  const Session_Options session = options_.session;
  catalogue_ = std::make_unique<Worker_Pool<Catalogue_Session>>(
      std::max<std::size_t>(1, options_.catalogue_threads), options_.max_queued, options_.max_wait,
      [session] { return std::make_unique<Catalogue_Session>(session); });
  // With one thread, checks run one after another, and a burst of logins waits in this queue
  // without taking threads from the catalogue.
  passwords_ = std::make_unique<Worker_Pool<No_Context>>(
      1, 64, options_.max_wait, [] { return std::make_unique<No_Context>(); });
}

Web_App::~Web_App() {
  Stop();
}

void Web_App::Stop() {
  // The flag comes first because running catalogue jobs see it through `view.cancel`. The password
  // pool stops before the catalogue pool because its jobs may still submit to the latter. The
  // destructor calls this again, so a second call must do no harm.
  stopping_ = true;
  if (passwords_) passwords_->Stop();
  if (catalogue_) catalogue_->Stop();
}

std::optional<Route> Web_App::Parse_Route(std::string_view path) {
  // An empty result becomes a 404 in Handle. Ids are checked for form only, not for whether such a
  // disk or file exists.
  std::vector<std::string_view> s;
  if (!Split_Path(path, s)) return std::nullopt;
  Route r;
  const std::size_t n = s.size();
  if (n == 0 || (n == 1 && s[0] == "search")) {
    r.kind = Route_Kind::Search_Page;
    return r;
  }
  const bool api = s[0] == "api";
  const std::size_t b = api ? 1 : 0;  // where the resource starts
  // Indexes count from the resource, with or without the "api" segment, and a position past the
  // end reads as empty, so it matches no name. For "/api/disks/5/files/7/body", `b` is 1, `m` is
  // 5, at(1) is "5" and at(4) is "body".
  auto at = [&](std::size_t i) { return b + i < n ? s[b + i] : std::string_view(); };
  const std::size_t m = n - b;
  if (!api) {
    if (m == 1 && at(0) == "groups") {
      r.kind = Route_Kind::Groups_Page;
      return r;
    }
    if (m == 2 && at(0) == "group") {
      const auto g = Parse_Id(at(1));
      if (!g) return std::nullopt;
      r.kind = Route_Kind::Group_Page;
      r.group = *g;
      return r;
    }
    if (m >= 2 && at(0) == "disk") {
      const auto d = Parse_Id(at(1));
      if (!d) return std::nullopt;
      r.disk = *d;
      if (m == 2) {
        r.kind = Route_Kind::Disk_Page;
        return r;
      }
      if (m == 3 && at(2) == "cover") {
        r.kind = Route_Kind::Disk_Cover;
        return r;
      }
      if ((m == 4 || m == 5) && (at(2) == "folder" || at(2) == "file")) {
        const bool folder = at(2) == "folder";
        // Id 0 is accepted for a folder but not for a file: "/disk/3/folder/0" is a route,
        // "/disk/3/file/0" is not.
        const auto id = Parse_Id(at(3), folder);
        // A fifth segment is allowed only for a file and must be "body".
        if (!id || (folder && m == 5) || (m == 5 && at(4) != "body")) return std::nullopt;
        r.id = *id;
        r.kind = folder ? Route_Kind::Folder_Page
                        : (m == 5 ? Route_Kind::File_Body : Route_Kind::File_Page);
        return r;
      }
    }
    return std::nullopt;
  }
  if (m == 1 && at(0) == "search") {
    r.kind = Route_Kind::Api_Search;
    return r;
  }
  if (m == 1 && at(0) == "groups") {
    r.kind = Route_Kind::Api_Groups;
    return r;
  }
  if (m >= 1 && at(0) == "disks") {
    if (m == 1) {
      r.kind = Route_Kind::Api_Disks;
      return r;
    }
    const auto d = Parse_Id(at(1));
    if (!d) return std::nullopt;
    r.disk = *d;
    if (m == 2) {
      r.kind = Route_Kind::Api_Disk;
      return r;
    }
    // The same rules as for the pages above, with plural names: folder 0 is allowed, and only
    // files have a body.
    if ((m == 4 || m == 5) && (at(2) == "folders" || at(2) == "files")) {
      const bool folder = at(2) == "folders";
      const auto id = Parse_Id(at(3), folder);
      if (!id || (folder && m == 5) || (m == 5 && at(4) != "body")) return std::nullopt;
      r.id = *id;
      r.kind = folder ? Route_Kind::Api_Ls : (m == 5 ? Route_Kind::Api_Body : Route_Kind::Api_File);
      return r;
    }
  }
  return std::nullopt;
}

void Web_App::Send(const std::shared_ptr<Reply>& reply, Web_Response response) const {
  Add_Safety_Headers(response);
  reply->Send(std::move(response));
}

const Web_Texts& Web_App::Language_Of(const Web_Request& req) const {
  // A cookie with an unknown code is ignored and the browser's own preference decides. The texts
  // belong to the language set and not to the request, which lets queued jobs keep a pointer to
  // them.
  if (const auto code = Cookie_Value(req.cookie, kLanguage_Cookie)) {
    if (const Web_Texts* t = languages_.By_Code(*code)) return *t;
  }
  return languages_.For_Accept_Language(req.accept_language);
}

Page_Frame Web_App::Frame_For(const Web_Request& req, bool logged_in) const {
  Page_Frame f;
  f.texts = &Language_Of(req);
  f.languages = &languages_;
  f.logout = logged_in;
  f.here = Here(req);
  f.search_text = req.Query("q");
  return f;
}

Web_Response Web_App::Busy(const Web_Request& req, bool api) const {
  // Used both when a pool refuses a job at once and when it gives up one already queued. The frame
  // is built as logged out, whatever the client's session.
  View_Context v;
  v.frame = Frame_For(req, false);
  Web_Response r = Error_Answer(v, api, 503, v.frame.texts->Text("Error_Busy"));
  r.Header("Retry-After", "2");
  return r;
}

bool Web_App::Same_Origin(const Web_Request& req) const {
  if (req.origin.empty()) return true;  // not sent: a same-origin navigation of an older browser
  const std::string expected = std::string(options_.tls ? "https://" : "http://") + req.host;
  return Ascii_Equals_Ignore_Case(req.origin, expected);
}

Web_Response Web_App::Static_File(const Web_Request& req) const {
  // Handle calls this before it looks at any session, so that the login page gets its style and
  // script too.
  Web_Response r;
  if (req.path == "/static/tessary.css") {
    r.content_type = "text/css; charset=utf-8";
    r.body = options_.style_sheet;
    r.Header("ETag", style_etag_);
  } else if (req.path == "/static/tessary.js") {
    r.content_type = "text/javascript; charset=utf-8";
    r.body = options_.script;
    r.Header("ETag", script_etag_);
  } else if ((req.path == "/static/tessary.svg" || req.path == "/favicon.ico") &&
             !options_.icon.empty()) {
    r.content_type = "image/svg+xml";
    r.body = options_.icon;
    r.Header("ETag", icon_etag_);
  } else {
    // Returning here skips the max-age below, so Send marks the 404 as no-store. Without an icon,
    // "/favicon.ico" ends here as well.
    r.status = 404;
    r.content_type = "text/plain; charset=utf-8";
    r.body = "not found\n";
    return r;
  }
  r.Header("Cache-Control", "max-age=600");
  return r;
}

namespace {

std::string Login_Form(const Web_Texts& t, std::string_view next, std::string_view message) {
  std::string out = "<h1>" + Html(t.Text("Login_Title")) + "</h1>\n";
  if (!message.empty())
    out += "<p class=\"message\" id=\"login-message\">" + Html(message) + "</p>\n";
  // `next` comes from the request, so it is replaced by "/" unless it is a local target, and
  // escaped because it lands inside an attribute.
  out += "<form class=\"login\" action=\"/login\" method=\"post\">\n<label for=\"password\">" +
         Html(t.Text("Login_Password")) + "</label>\n" +
         "<input id=\"password\" name=\"password\" type=\"password\" "
         "autocomplete=\"current-password\" required autofocus>\n"
         "<input type=\"hidden\" name=\"next\" value=\"" +
         Html(Local_Target(next) ? next : "/") + "\">\n<button type=\"submit\">" +
         Html(t.Text("Login_Button")) + "</button>\n</form>\n";
  return out;
}

// The answer to a password that was not taken, made by `refused` (the login
// page's or the API's): 429 while the client is locked out, otherwise 401,
// held back until the check's time for an answer has come.
template <typename Refused>
Web_Response Not_Accepted(const Access_Control::Check& check, const Web_Texts& t, const Refused& refused) {
  if (check.outcome == Access_Control::Outcome::Locked_Out) {
    return refused(429, t.Format("Login_Throttled", {std::to_string(check.retry_after.count())}),
                   check.retry_after);
  }
  // Zero seconds tells `refused` to leave out Retry-After. The delay is only noted as a time in
  // the response; this thread does not sleep for it.
  Web_Response r = refused(401, t.Text("Login_Wrong"), std::chrono::seconds(0));
  r.not_before = check.answer_not_before;
  return r;
}

}  // namespace

void Web_App::Login(Web_Request req, std::shared_ptr<Reply> reply) {
  const Page_Frame frame = Frame_For(req, false);
  const Web_Texts& t = *frame.texts;
  View_Context v;
  v.frame = frame;
  // The origin is checked first, so a form posted from another site never reaches the password
  // check.
  if (!Same_Origin(req)) return Send(reply, Error_Answer(v, false, 403, t.Text("Error_Forbidden")));
  if (!access_.Password_Required()) return Send(reply, Redirect("/"));
  const std::string client = Client_Key(req.client);
  const std::string next = req.Form("next");
  const std::string target = Local_Target(next) ? next : "/";
  // This may run later on the password thread, when the locals here are gone. Hence the frame and
  // `next` are captured by value, and `t` as a pointer into the language set.
  auto refused = [t = &t, frame, next](int status, const std::string& message,
                                       std::chrono::seconds retry) {
    Web_Response r;
    r.status = status;
    r.body = Html_Page(frame, t->Text("Login_Title"), Login_Form(*t, next, message));
    if (retry.count() > 0) r.Header("Retry-After", std::to_string(retry.count()));
    return r;
  };
  // A locked-out client is answered here without taking a place in the queue. The job can still
  // find it locked out, since earlier attempts may have been judged while it waited.
  if (const auto wait = access_.Lockout(client); wait.count() > 0) {
    return Send(reply,
                refused(429, t.Format("Login_Throttled", {std::to_string(wait.count())}), wait));
  }
  const bool tls = options_.tls;
  auto password = std::make_shared<std::string>(req.Form("password"));
  const bool queued = passwords_->Submit(
      [this, reply, password, client, target, tls, refused, t = &t](No_Context&) {
        const auto check = access_.Check_Password(client, *password);
        password->assign(password->size(), '\0');
        if (check.outcome == Access_Control::Outcome::Accepted) {
          const std::string token = access_.Start_Session();
          Web_Response r = Redirect(target);
          // The cookie lasts 7 * 24 * 3600 = 604800 seconds, but Session_Live decides on each
          // request whether the session still counts.
          r.Header("Set-Cookie", Cookie(kSession_Cookie, token, 7 * 24 * 3600, tls));
          return Send(reply, std::move(r));
        }
        Send(reply, Not_Accepted(check, *t, refused));
      },
      [this, reply, req] { Send(reply, Busy(req, false)); });
  // A refused job would leave the reply unanswered, so the answer is sent from here.
  if (!queued) Send(reply, Busy(req, false));
}

void Web_App::Run_On_Catalogue(Route route, Web_Request req, std::shared_ptr<Reply> reply,
                               bool logged_in) {
  View_Context view;
  // The frame must be made before the request is moved into the shared copy below.
  view.frame = Frame_For(req, logged_in);
  view.limits = options_.limits;
  // The deadline starts now and not when the job does, so time spent in the queue counts against
  // it.
  view.deadline = std::chrono::steady_clock::now() + options_.request_time;
  view.root_group = options_.root_group;
  view.cancel = &stopping_;
  auto request = std::make_shared<Web_Request>(std::move(req));
  const bool queued = catalogue_->Submit(
      [this, route, request, reply, view](Catalogue_Session& session) {
        Web_Response r;
        // An exception becomes a 500 answer here; otherwise it would leave the job with nothing
        // sent.
        try {
          r = Catalogue_Answer(session, route, *request, view);
        } catch (const std::exception& e) {
          r = Error_Answer(view, route.Api(), 500,
                           view.frame.texts->Format("Error_Catalogue", {e.what()}));
        }
        Send(reply, std::move(r));
      },
      [this, route, request, reply] { Send(reply, Busy(*request, route.Api())); });
  if (!queued) Send(reply, Busy(*request, route.Api()));
}

void Web_App::Check_Basic_Auth(Route route, Web_Request req, std::shared_ptr<Reply> reply,
                               std::string password) {
  const std::string client = Client_Key(req.client);
  View_Context v;
  v.frame = Frame_For(req, false);
  auto refused = [v](int status, const std::string& message, std::chrono::seconds retry) {
    Web_Response r = Error_Answer(v, true, status, message);
    // Only a 401 asks for credentials again. During a lockout the 429 carries no challenge, so a
    // browser has no cause to open its password dialog.
    if (status == 401) r.Header("WWW-Authenticate", "Basic realm=\"Tessary\", charset=\"UTF-8\"");
    if (retry.count() > 0) r.Header("Retry-After", std::to_string(retry.count()));
    return r;
  };
  const Web_Texts* t = v.frame.texts;
  if (const auto wait = access_.Lockout(client); wait.count() > 0) {
    return Send(reply,
                refused(429, t->Format("Login_Throttled", {std::to_string(wait.count())}), wait));
  }
  auto request = std::make_shared<Web_Request>(std::move(req));
  auto secret = std::make_shared<std::string>(std::move(password));
  const bool queued = passwords_->Submit(
      [this, route, request, reply, secret, client, refused, t](No_Context&) {
        const auto check = access_.Check_Password(client, *secret);
        secret->assign(secret->size(), '\0');
        if (check.outcome == Access_Control::Outcome::Accepted) {
          // No session is started, so a client using Basic credentials comes through this check on
          // each request. Moving the request out relies on the pool running either this job or the
          // busy callback, not both.
          return Run_On_Catalogue(route, std::move(*request), reply, false);
        }
        Send(reply, Not_Accepted(check, *t, refused));
      },
      [this, request, reply] { Send(reply, Busy(*request, true)); });
  if (!queued) Send(reply, Busy(*request, true));
}

void Web_App::Handle(Web_Request req, std::shared_ptr<Reply> reply) {
  const bool get = req.method == "GET" || req.method == "HEAD";
  const bool post = req.method == "POST";
  // The slash matters: "/apix" is not an API path. This flag picks the form of the error even when
  // no route matches.
  const bool api_path = req.path == "/api" || req.path.rfind("/api/", 0) == 0;
  // Captures by reference, so it must be called before `req` and `reply` are moved away.
  auto refuse_method = [&](const char* allow) {
    View_Context v;
    v.frame = Frame_For(req, false);
    Web_Response r = Error_Answer(v, api_path, 405, v.frame.texts->Text("Error_Method"));
    r.Header("Allow", allow);
    Send(reply, std::move(r));
  };

  if (req.path.rfind("/static/", 0) == 0 || req.path == "/favicon.ico") {
    if (!get) return refuse_method("GET, HEAD");
    return Send(reply, Static_File(req));
  }
  const bool password = access_.Password_Required();
  const auto token = Cookie_Value(req.cookie, kSession_Cookie);
  // Without a configured password nobody counts as logged in, and the session cookie is not looked
  // up.
  const bool logged_in = password && token && access_.Session_Live(*token);

  if (req.path == "/login") {
    if (post) return Login(std::move(req), std::move(reply));
    if (!get) return refuse_method("GET, HEAD, POST");
    if (!password || logged_in) return Send(reply, Redirect("/"));
    const Page_Frame frame = Frame_For(req, false);
    const Web_Texts& t = *frame.texts;
    const std::string message = req.Has_Query("out") ? t.Text("Logged_Out") : std::string();
    Web_Response r;
    r.body = Html_Page(frame, t.Text("Login_Title"), Login_Form(t, req.Query("next"), message));
    return Send(reply, std::move(r));
  }
  if (req.path == "/logout") {
    // Ending a session takes a POST from the same origin, so following a link cannot log the user
    // out.
    if (!post) return refuse_method("POST");
    View_Context v;
    v.frame = Frame_For(req, false);
    if (!Same_Origin(req))
      return Send(reply, Error_Answer(v, false, 403, v.frame.texts->Text("Error_Forbidden")));
    if (token) access_.End_Session(*token);
    Web_Response r = Redirect(password ? "/login?out=1" : "/");
    r.Header("Set-Cookie", Cookie(kSession_Cookie, "", 0, options_.tls));
    return Send(reply, std::move(r));
  }
  if (req.path == "/language") {
    if (!get) return refuse_method("GET, HEAD");
    // An unknown code sets no cookie but still redirects, and a `back` that is not local leads to
    // "/".
    const Web_Texts* language = languages_.By_Code(req.Query("set"));
    const std::string back = req.Query("back");
    Web_Response r = Redirect(Local_Target(back) ? back : "/");
    if (language)
      r.Header("Set-Cookie",
               Cookie(kLanguage_Cookie, language->Code(), 365LL * 24 * 3600, options_.tls));
    return Send(reply, std::move(r));
  }

  // Routes are parsed before the login check, so an unknown path gives 404 and not a trip through
  // the login page.
  const auto route = Parse_Route(req.path);
  if (!route) {
    View_Context v;
    v.frame = Frame_For(req, logged_in);
    return Send(reply, Error_Answer(v, api_path, 404, v.frame.texts->Text("Error_Not_Found")));
  }
  if (!get) return refuse_method("GET, HEAD");
  if (password && !logged_in) {
    // API clients get a status they can act on, while pages are redirected to the login form.
    if (route->Api()) {
      if (auto secret = Basic_Password(req.authorization)) {
        return Check_Basic_Auth(*route, std::move(req), std::move(reply), std::move(*secret));
      }
      View_Context v;
      v.frame = Frame_For(req, false);
      Web_Response r = Error_Answer(v, true, 401, v.frame.texts->Text("Login_Title"));
      // A page's own script with an expired session gets no browser dialog:
      // it goes to the login page instead.
      if (!token) r.Header("WWW-Authenticate", "Basic realm=\"Tessary\", charset=\"UTF-8\"");
      return Send(reply, std::move(r));
    }
    // The whole address is encoded again so that its own "?" and "&" stay inside `next`:
    // unencoded, "/search?q=a&x=b" would lose "x=b" to the login page's query.
    return Send(reply, Redirect("/login?next=" + Url_Encode(Here(req))));
  }
  // Reached with a live session or when no password is set; `logged_in` tells the two apart for
  // the logout control.
  Run_On_Catalogue(*route, std::move(req), std::move(reply), logged_in);
}

}  // namespace tessary::serve
