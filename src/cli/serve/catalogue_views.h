// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The web view's answers that read the catalogue: the pages (search, groups,
// a disk, a folder, a file) and the JSON API with the command line's records
// (search, groups, disks, info, ls, body). They run on a catalogue thread
// with that thread's own Catalogue_Session, and address everything by
// catalogue id: no part of a URL is ever used as a file's path.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>

#include "cli/serve/catalogue_session.h"
#include "cli/serve/html_page.h"
#include "cli/serve/web_types.h"

namespace tessary::serve {

enum class Route_Kind {
  Search_Page,
  Groups_Page,
  Group_Page,
  Disk_Page,
  Folder_Page,
  File_Page,
  File_Body,
  Disk_Cover,
  Api_Search,
  Api_Groups,
  Api_Disks,
  Api_Disk,
  Api_Ls,
  Api_File,
  Api_Body,
};

struct Route {
  Route_Kind kind = Route_Kind::Search_Page;
  std::int32_t group = 0;
  std::int32_t disk = 0;
  std::int32_t id = 0;  // folder or file
  bool Api() const { return kind >= Route_Kind::Api_Search; }
};

// Bounds of the answers.
struct View_Limits {
  std::size_t page_results = 50;              // search results per page
  std::size_t max_api_results = 500;          // per API request
  std::size_t max_sorted = 10'000;            // results a sorted search gathers
  std::size_t folder_entries = 200;           // folder entries per page
  std::size_t max_text_bytes = 1 << 20;       // of a stored text shown on its page
  std::size_t max_inline_text = 8u << 20;     // a text body served as text
  std::size_t max_picture_bytes = 32u << 20;  // a picture decoded to be shown
};

struct View_Context {
  Page_Frame frame;  // texts, languages, logout button, the page's own path
  View_Limits limits;
  // A search still running then is stopped, and answers with what it found.
  std::chrono::steady_clock::time_point deadline{};
  // Only this group and what lies below it is shown (0: the whole catalogue).
  std::int32_t root_group = 0;
  // Set when the server stops: a running search ends at once.
  const std::atomic<bool>* cancel = nullptr;
};

// Answers one request that reads the catalogue.
Web_Response Catalogue_Answer(Catalogue_Session& session, const Route& route,
                              const Web_Request& request, const View_Context& view);

// The answer for an error: a page, or {"error": "..."} for the API.
Web_Response Error_Answer(const View_Context& view, bool api, int status,
                          const std::string& message);

}  // namespace tessary::serve
