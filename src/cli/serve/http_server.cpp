// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/serve/http_server.h"
#include "cli/serve/serve_libraries.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <optional>

namespace tessary::serve {

using Clock = std::chrono::steady_clock;

// Runs the web app behind libmicrohttpd and lets an answer come during the call or later, from
// another thread. Access gathers a request in a Request_Context, hands it to the app with a
// Connection_Reply, and suspends the connection if no answer is there yet. Deliver stores the
// answer and resumes the connection, and the library then calls Access again to queue it. The
// Delayer thread holds answers until their not_before; the Watchdog thread shuts down connections
// whose request arrives too slowly. delay_mutex_ guards the delayed answers and stopping_,
// watch_mutex_ the watches.
struct Http_Server::Connection_Watch {
  int fd = -1;
  Clock::time_point deadline{};  // {}: none (a request is being answered)
};

// One per request: the first Access call makes it, the library carries it in con_cls, and
// Completed deletes it.
struct Http_Server::Request_Context {
  Http_Server* server = nullptr;
  MHD_Connection* connection = nullptr;
  Web_Request request;
  bool too_large = false;
  bool handled = false;  // handed to the web app
  // Guards suspended and response, which the library's thread and an answering thread both touch.
  std::mutex mutex;
  bool suspended = false;
  std::optional<Web_Response> response;
};

// Shared ownership lets a delayed entry keep the reply alive after the app has let go of it. The
// context is only pointed to, not owned.
class Http_Server::Connection_Reply final
    : public Reply,
      public std::enable_shared_from_this<Http_Server::Connection_Reply> {
 public:
  explicit Connection_Reply(Request_Context* context) : context_(context) {}

  void Send(Web_Response response) override {
    // An answer whose time is still ahead goes to the server's list and comes back through
    // Deliver, not Send, so it is not held a second time.
    if (response.not_before > Clock::now()) {
      context_->server->Deliver_Later(shared_from_this(), std::move(response));
      return;
    }
    Deliver(std::move(response));
  }

  void Deliver(Web_Response response) {
    // The context lives while its connection is suspended or its handler
    // runs; once resumed it may go at any moment, so nothing of it is
    // touched after the lock is given back.
    MHD_Connection* connection = context_->connection;
    // Stays false when the answer comes before Access has suspended the connection: Access then
    // finds the response itself and needs no resume.
    bool resume = false;
    {
      std::lock_guard lock(context_->mutex);
      context_->response = std::move(response);
      resume = context_->suspended;
      context_->suspended = false;
    }
    if (resume) Mhd().MHD_resume_connection(connection);
  }

 private:
  Request_Context* context_;
};

namespace {

Http_Server::Connection_Watch* Watch_Of(MHD_Connection* c) {
  const MHD_ConnectionInfo* info = Mhd().MHD_get_connection_info(c, MHD_CONNECTION_INFO_SOCKET_CONTEXT);
  return info ? static_cast<Http_Server::Connection_Watch*>(info->socket_context) : nullptr;
}

// A header that was not sent and one with an empty value both give an empty string.
std::string Header(MHD_Connection* c, const char* name) {
  const char* v = Mhd().MHD_lookup_connection_value(c, MHD_HEADER_KIND, name);
  return v ? std::string(v) : std::string();
}

MHD_Result Collect_Argument(void* cls, MHD_ValueKind, const char* key, const char* value) {
  auto* out = static_cast<std::vector<std::pair<std::string, std::string>>*>(cls);
  // From the 65th argument on, arguments are dropped. A key without "=" comes with a null value
  // and is kept with an empty one.
  if (out->size() < 64) out->emplace_back(key ? key : "", value ? value : "");
  return MHD_YES;
}

void Free_String(void* cls) {
  delete static_cast<std::string*>(cls);
}

MHD_Result Queue(MHD_Connection* c, Web_Response& r) {
  MHD_Response* response = nullptr;
  // A descriptor of 0 or more means a file answer: `size` bytes from `offset`, with the body left
  // unused.
  if (r.fd >= 0) {
    response = Mhd().MHD_create_response_from_fd_at_offset64(static_cast<std::uint64_t>(r.size), r.fd,
                                                       static_cast<std::uint64_t>(r.offset));
    if (response) r.fd = -1;  // the library closes it
  } else {
    // The library keeps a pointer to these bytes and makes no copy, so the body moves to the heap
    // and Free_String deletes it once the library is done with the response.
    auto* body = new std::string(std::move(r.body));
    response = Mhd().MHD_create_response_from_buffer_with_free_callback_cls(body->size(), body->data(),
                                                                      &Free_String, body);
    if (!response) delete body;
  }
  if (!response) return MHD_NO;
  Mhd().MHD_add_response_header(response, MHD_HTTP_HEADER_CONTENT_TYPE, r.content_type.c_str());
  // A value with a line break is refused by the library: no header can be
  // injected through a text.
  for (const auto& [name, value] : r.headers)
    Mhd().MHD_add_response_header(response, name.c_str(), value.c_str());
  const MHD_Result result = Mhd().MHD_queue_response(c, static_cast<unsigned>(r.status), response);
  // Gives up only this function's reference; a queued response keeps the library's own until it
  // has been sent.
  Mhd().MHD_destroy_response(response);
  return result;
}

std::string Client_Address(MHD_Connection* c) {
  const MHD_ConnectionInfo* info = Mhd().MHD_get_connection_info(c, MHD_CONNECTION_INFO_CLIENT_ADDRESS);
  if (!info || !info->client_addr) return {};
  // Zeroed, so an address that is neither IPv4 nor IPv6 gives an empty string.
  char buf[INET6_ADDRSTRLEN] = {};
  const sockaddr* sa = info->client_addr;
  if (sa->sa_family == AF_INET) {
    ::inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(sa)->sin_addr, buf, sizeof buf);
  } else if (sa->sa_family == AF_INET6) {
    ::inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6*>(sa)->sin6_addr, buf, sizeof buf);
  }
  return buf;
}

// The library calls this several times for one request: first with no context, then with pieces of
// the body if there is one, then with an upload size of 0, and once more after a resume. The
// context tells these calls apart.
MHD_Result Access(void* cls, MHD_Connection* c, const char* url, const char* method, const char*,
                  const char* upload_data, size_t* upload_size, void** con_cls) {
  auto* server = static_cast<Http_Server*>(cls);
  auto* ctx = static_cast<Http_Server::Request_Context*>(*con_cls);
  if (!ctx) {
    ctx = new Http_Server::Request_Context;
    ctx->server = server;
    ctx->connection = c;
    ctx->request.method = method ? method : "";
    ctx->request.path = url ? url : "";
    *con_cls = ctx;
    return MHD_YES;
  }
  if (*upload_size > 0) {
    // With a max_body of 100 and 60 bytes held, a piece of 50 makes 110 and sets too_large. A
    // later piece of 10 would fit again, but is dropped because the flag stays set.
    if (ctx->request.body.size() + *upload_size > server->options().max_body) {
      ctx->too_large = true;
    } else if (!ctx->too_large) {
      ctx->request.body.append(upload_data, *upload_size);
    }
    *upload_size = 0;
    return MHD_YES;
  }
  if (ctx->handled) {
    // Resumed: the answer is there.
    std::optional<Web_Response> response;
    {
      std::lock_guard lock(ctx->mutex);
      response = std::move(ctx->response);
      ctx->response.reset();
    }
    if (!response) return MHD_NO;
    return Queue(c, *response);
  }
  ctx->handled = true;
  // The request is whole: the time it may take to arrive no longer runs.
  if (Http_Server::Connection_Watch* w = Watch_Of(c)) {
    std::lock_guard lock(server->watch_mutex());
    w->deadline = {};
  }
  // The refusal waits until the body has arrived; the pieces past the limit were taken from the
  // library but not stored.
  if (ctx->too_large) {
    Web_Response r;
    r.status = 413;
    r.content_type = "text/plain; charset=utf-8";
    r.body = "The request is too large.\n";
    r.Header("Connection", "close");
    Add_Safety_Headers(r);
    return Queue(c, r);
  }
  Web_Request& req = ctx->request;
  Mhd().MHD_get_connection_values(c, MHD_GET_ARGUMENT_KIND, &Collect_Argument, &req.query);
  req.cookie = Header(c, MHD_HTTP_HEADER_COOKIE);
  req.accept_language = Header(c, MHD_HTTP_HEADER_ACCEPT_LANGUAGE);
  req.authorization = Header(c, MHD_HTTP_HEADER_AUTHORIZATION);
  req.origin = Header(c, MHD_HTTP_HEADER_ORIGIN);
  req.host = Header(c, MHD_HTTP_HEADER_HOST);
  req.content_type = Header(c, MHD_HTTP_HEADER_CONTENT_TYPE);
  req.client = Client_Address(c);
  req.tls = !server->options().cert_pem.empty();

  auto reply = std::make_shared<Http_Server::Connection_Reply>(ctx);
  try {
    // The app may answer inside this call, or keep the reply and answer afterwards; the locked
    // block below tells the two cases apart.
    server->app().Handle(std::move(req), reply);
  } catch (const std::exception& e) {
    server->Log(std::string("a request failed: ") + e.what());
    std::lock_guard lock(ctx->mutex);
    // An answer given before the exception is kept; the 500 only fills an empty place.
    if (!ctx->response) {
      Web_Response r;
      r.status = 500;
      r.content_type = "text/plain; charset=utf-8";
      r.body = "The request failed.\n";
      Add_Safety_Headers(r);
      ctx->response = std::move(r);
    }
  }
  std::optional<Web_Response> response;
  {
    std::lock_guard lock(ctx->mutex);
    if (ctx->response) {
      response = std::move(ctx->response);
      ctx->response.reset();
    } else {
      // Suspended under the lock: an answer that comes meanwhile resumes
      // only after this.
      ctx->suspended = true;
      Mhd().MHD_suspend_connection(c);
    }
  }
  if (response) return Queue(c, *response);
  return MHD_YES;
}

void Completed(void* cls, MHD_Connection* c, void** con_cls, MHD_RequestTerminationCode) {
  auto* server = static_cast<Http_Server*>(cls);
  delete static_cast<Http_Server::Request_Context*>(*con_cls);
  *con_cls = nullptr;
  // The next request on this connection has its own time to arrive.
  if (Http_Server::Connection_Watch* w = Watch_Of(c)) {
    std::lock_guard lock(server->watch_mutex());
    w->deadline = Clock::now() + server->options().request_arrival;
  }
}

void Notify_Connection(void* cls, MHD_Connection* c, void** socket_context,
                       MHD_ConnectionNotificationCode code) {
  auto* server = static_cast<Http_Server*>(cls);
  if (code == MHD_CONNECTION_NOTIFY_STARTED) {
    auto* w = new Http_Server::Connection_Watch;
    const MHD_ConnectionInfo* info = Mhd().MHD_get_connection_info(c, MHD_CONNECTION_INFO_CONNECTION_FD);
    // Without a descriptor the watch holds -1, which the watchdog passes over.
    w->fd = info ? info->connect_fd : -1;
    // The time runs from the moment of connecting, so a client that never sends anything is cut
    // off too.
    w->deadline = Clock::now() + server->options().request_arrival;
    std::lock_guard lock(server->watch_mutex());
    server->watches().insert(w);
    *socket_context = w;
  } else {
    auto* w = static_cast<Http_Server::Connection_Watch*>(*socket_context);
    if (!w) return;
    // Removed before the library closes the socket: the watchdog never
    // shuts down a descriptor that may have been given to another
    // connection.
    std::lock_guard lock(server->watch_mutex());
    server->watches().erase(w);
    delete w;
    *socket_context = nullptr;
  }
}

void Library_Log(void* cls, const char* format, va_list ap) {
  char buf[512];
  // A message longer than 511 characters loses its end.
  std::vsnprintf(buf, sizeof buf, format, ap);
  std::string text(buf);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  static_cast<Http_Server*>(cls)->Log(text);
}

}  // namespace

Http_Server::Http_Server(Server_Options options, Web_App& app)
    : options_(std::move(options)), app_(app) {}

Http_Server::~Http_Server() {
  Stop();
}

void Http_Server::Log(const std::string& text) const {
  if (options_.log) options_.log(text);
}

void Http_Server::Deliver_Later(std::shared_ptr<Connection_Reply> reply, Web_Response response) {
  std::unique_lock lock(delay_mutex_);
  // The Delayer may have ended by now and would not pick up a new entry, so the answer goes out
  // from here, ahead of its time.
  if (stopping_) {
    lock.unlock();
    reply->Deliver(std::move(response));
    return;
  }
  // Read out first, because the response is moved into the entry below.
  const auto when = response.not_before;
  delayed_.push_back(
      Delayed{when, std::move(reply), std::make_shared<Web_Response>(std::move(response))});
  // The Delayer and the Watchdog wait on the same condition: waking just one could reach the
  // Watchdog and leave the Delayer asleep past a nearer time.
  delay_ready_.notify_all();
}

void Http_Server::Delayer() {
  std::unique_lock lock(delay_mutex_);
  for (;;) {
    const auto now = Clock::now();
    std::vector<Delayed> due;
    for (auto it = delayed_.begin(); it != delayed_.end();) {
      // Once the server stops, each waiting answer counts as due, however far off its time is.
      if (stopping_ || it->when <= now) {
        due.push_back(std::move(*it));
        it = delayed_.erase(it);
      } else {
        ++it;
      }
    }
    if (!due.empty()) {
      lock.unlock();
      // Delivered without the lock, so that Deliver_Later and Stop are not held up meanwhile. The
      // list is then searched again, as entries may have been added.
      for (auto& d : due) d.reply->Deliver(std::move(*d.response));
      lock.lock();
      continue;
    }
    // Reached only when nothing was due, which while stopping means that the list is empty: no
    // held answer is left behind.
    if (stopping_) return;
    if (delayed_.empty()) {
      delay_ready_.wait(lock);
    } else {
      auto next = delayed_.front().when;
      // The list is in order of arrival, not of time: with entries due in 300 ms and 100 ms, the
      // wait ends after 100 ms.
      for (const auto& d : delayed_) next = std::min(next, d.when);
      delay_ready_.wait_until(lock, next);
    }
  }
}

void Http_Server::Watchdog() {
  std::unique_lock lock(delay_mutex_);
  while (!stopping_) {
    // Waits half a second at most unless notified, so a slow connection can outlive its deadline
    // by about that much.
    delay_ready_.wait_for(lock, std::chrono::milliseconds(500));
    const auto now = Clock::now();
    // Taken while delay_mutex_ is held. Code that needs both must lock in this order, or the two
    // threads can block each other.
    std::lock_guard watch_lock(watch_mutex_);
    for (Connection_Watch* w : watches_) {
      if (w->deadline != Clock::time_point{} && now > w->deadline && w->fd >= 0) {
        // Too slow to send its request: the library sees the connection
        // end and closes it.
        ::shutdown(w->fd, SHUT_RDWR);
        // Cleared so that the next round does not shut the same connection down again.
        w->deadline = {};
      }
    }
  }
}

bool Http_Server::Start(std::string& error) {
  if (Mhd_Library(error) == nullptr) return false;
  sockaddr_in v4{};
  sockaddr_in6 v6{};
  const sockaddr* address = nullptr;
  unsigned flags = MHD_USE_INTERNAL_POLLING_THREAD | MHD_USE_EPOLL | MHD_ALLOW_SUSPEND_RESUME |
                   MHD_USE_ERROR_LOG;
  // Only numeric addresses are taken, IPv4 first and then IPv6; a host name such as "localhost" is
  // not resolved and ends in the error.
  if (::inet_pton(AF_INET, options_.address.c_str(), &v4.sin_addr) == 1) {
    v4.sin_family = AF_INET;
    v4.sin_port = htons(options_.port);
    address = reinterpret_cast<const sockaddr*>(&v4);
  } else if (::inet_pton(AF_INET6, options_.address.c_str(), &v6.sin6_addr) == 1) {
    v6.sin6_family = AF_INET6;
    v6.sin6_port = htons(options_.port);
    address = reinterpret_cast<const sockaddr*>(&v6);
    // "::" takes IPv4 clients too.
    flags |= IN6_IS_ADDR_UNSPECIFIED(&v6.sin6_addr) ? MHD_USE_DUAL_STACK : MHD_USE_IPv6;
  } else {
    error = "not an IP address: \"" + options_.address + "\"";
    return false;
  }
  const bool tls = !options_.cert_pem.empty() && !options_.key_pem.empty();
  if (tls) flags |= MHD_USE_TLS;
  // The option list points into these members, so they must stay unchanged while the daemon runs.
  cert_ = options_.cert_pem;
  key_ = options_.key_pem;

  std::vector<MHD_OptionItem> o;
  auto add = [&o](MHD_OPTION option, intptr_t value, void* pointer) {
    o.push_back({option, value, pointer});
  };
  // Comes first so that errors about the options after it already reach this log.
  add(MHD_OPTION_EXTERNAL_LOGGER, reinterpret_cast<intptr_t>(&Library_Log), this);
  add(MHD_OPTION_SOCK_ADDR, 0, const_cast<sockaddr*>(address));
  add(MHD_OPTION_CONNECTION_LIMIT, options_.connection_limit, nullptr);
  add(MHD_OPTION_PER_IP_CONNECTION_LIMIT, options_.per_client_limit, nullptr);
  add(MHD_OPTION_CONNECTION_TIMEOUT, options_.idle_timeout_seconds, nullptr);
  add(MHD_OPTION_CONNECTION_MEMORY_LIMIT, static_cast<intptr_t>(options_.connection_memory),
      nullptr);
  add(MHD_OPTION_NOTIFY_COMPLETED, reinterpret_cast<intptr_t>(&Completed), this);
  add(MHD_OPTION_NOTIFY_CONNECTION, reinterpret_cast<intptr_t>(&Notify_Connection), this);
  add(MHD_OPTION_LISTENING_ADDRESS_REUSE, 1, nullptr);
  if (tls) {
    add(MHD_OPTION_HTTPS_MEM_KEY, 0, key_.data());
    add(MHD_OPTION_HTTPS_MEM_CERT, 0, cert_.data());
    add(MHD_OPTION_HTTPS_PRIORITIES, 0,
        const_cast<char*>("NORMAL:-VERS-ALL:+VERS-TLS1.3:+VERS-TLS1.2"));
  }
  // The list is passed without a length: the library reads up to this entry.
  add(MHD_OPTION_END, 0, nullptr);

  {
    std::lock_guard lock(delay_mutex_);
    // Reset before the daemon runs, as requests can come in at once. Left true from an earlier
    // Stop, it would make both threads end immediately.
    stopping_ = false;
  }
  daemon_ = Mhd().MHD_start_daemon(flags, options_.port, nullptr, nullptr, &Access, this,
                             MHD_OPTION_ARRAY, o.data(), MHD_OPTION_END);
  if (!daemon_) {
    error = "cannot listen on " + options_.address + " port " + std::to_string(options_.port) +
            (tls ? " (the address or port may be in use, or the certificate or key may be unusable)"
                 : " (the address may not be this machine's, or the port may be in use)");
    return false;
  }
  // With port 0 the system picks a free port, so the real number has to be asked for; the
  // configured one is the fallback.
  const MHD_DaemonInfo* info = Mhd().MHD_get_daemon_info(daemon_, MHD_DAEMON_INFO_BIND_PORT);
  port_ = info ? info->port : options_.port;
  delayer_ = std::thread([this] { Delayer(); });
  watchdog_ = std::thread([this] { Watchdog(); });
  return true;
}

void Http_Server::Stop() {
  // Null when Start failed, was not called, or Stop has already run, so the destructor can call
  // Stop in each case.
  if (!daemon_) return;
  // No new connections; the answers being made go out first.
  const MHD_socket listener = Mhd().MHD_quiesce_daemon(daemon_);
  // Comes before stopping_ is set, while the Delayer still runs and open connections are still
  // served, so that last answers can be delivered.
  app_.Stop();
  {
    std::lock_guard lock(delay_mutex_);
    stopping_ = true;
  }
  delay_ready_.notify_all();
  if (delayer_.joinable()) delayer_.join();
  if (watchdog_.joinable()) watchdog_.join();
  // A moment for the answers just resumed to be written.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  // Both threads are joined by now, so neither delivers an answer nor shuts down a socket while
  // the library closes its connections.
  Mhd().MHD_stop_daemon(daemon_);
  daemon_ = nullptr;
  // Quiescing gave the listening socket back to this code, and stopping the daemon does not close
  // it.
  if (listener != MHD_INVALID_SOCKET) ::close(listener);
}

}  // namespace tessary::serve
