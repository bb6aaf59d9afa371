// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/serve/catalogue_views.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <optional>
#include <unordered_map>

#include "cli/cli_support.h"
#include "cli/records.h"
#include "cli/serve/web_escape.h"
#include "core/base/date_time.h"
#include "core/base/text.h"
#include "core/catalogue/body_store.h"
#include "core/catalogue/disks.h"
#include "core/catalogue/dm.h"
#include "core/catalogue/group_tree.h"
#include "core/catalogue/groups.h"
#include "core/catalogue/list_order.h"
#include "core/catalogue/listing.h"
#include "core/catalogue/media_types.h"
#include "core/loans/loans.h"
#include "core/platform/clock.h"
#include "core/platform/directory_walker.h"
#include "core/preview/preview_rules.h"
#include "core/scanning/builtin_converters.h"
#include "core/search/engine.h"
#include "core/search/results.h"
#include "core/search/search_params.h"
#include "core/settings/messages.h"
#include "core/shell/stored_body.h"

namespace tessary::serve {

using catalogue::TDM;
using catalogue::TDm_Disk;

namespace {

// ---- Answers ----

Web_Response Html_Answer(int status, std::string html) {
  // The content type is left as Web_Response sets it, so this is for pages; other kinds of answer
  // set their own.
  Web_Response r;
  r.status = status;
  r.body = std::move(html);
  return r;
}

Web_Response Json_Answer(int status, const std::string& json) {
  Web_Response r;
  r.status = status;
  r.content_type = "application/json; charset=utf-8";
  // The escaping runs over the finished text, so callers pass plain JSON and don't escape it for a
  // script themselves.
  r.body = Json_For_Script(json);
  r.body += '\n';
  return r;
}

const Web_Texts& T(const View_Context& v) {
  return *v.frame.texts;
}

std::string Date_Text(Stamp stamp) {
  // A stamp of zero or less counts as no date and gives an empty text, which Property then leaves
  // out and a table shows as an empty cell.
  if (stamp <= 0) return {};
  return settings::DateTime_To_Str(stamp, settings::Date_Format{});
}

// Records as JSON: each as the command line writes it with --json.
std::string Records_Json(const std::vector<cli::Record>& records) {
  std::string out = "[";
  for (std::size_t i = 0; i < records.size(); ++i) {
    if (i) out += ',';
    out += records[i].Format(true, false);
  }
  out += ']';
  return out;
}

std::string Json_Text(std::string_view text) {
  return cli::Json_String(text);
}

// ---- Parameters ----

// A decimal number of at most 9 digits; nothing otherwise.
std::optional<std::size_t> Parse_Count(const std::string& text) {
  // Nine digits at most keep the value at 999999999, below the largest std::int32_t (2147483647),
  // so an id read here can be narrowed without loss. Signs, spaces and an empty text are refused;
  // leading zeros are accepted, so "007" is 7.
  if (text.empty() || text.size() > 9) return std::nullopt;
  std::size_t v = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    v = v * 10 + static_cast<std::size_t>(c - '0');
  }
  return v;
}

// ---- HTML pieces ----

std::string Link(std::string_view href, std::string_view text) {
  // Both arguments are plain text and are escaped here. Passing text that went through Html
  // already would escape it twice.
  return "<a href=\"" + Html(href) + "\">" + Html(text) + "</a>";
}

std::string Disk_Href(std::int32_t disk) {
  // These four helpers build the paths of the pages, and the cover and body addresses are made by
  // adding to them. They must agree with the paths the router takes apart.
  return "/disk/" + std::to_string(disk);
}
std::string Folder_Href(std::int32_t disk, std::int32_t folder) {
  return Disk_Href(disk) + "/folder/" + std::to_string(folder);
}
std::string File_Href(std::int32_t disk, std::int32_t file) {
  return Disk_Href(disk) + "/file/" + std::to_string(file);
}
std::string Group_Href(std::int32_t group) {
  return "/group/" + std::to_string(group);
}

// One row of a definition list; nothing for an empty value.
void Property(std::string& out, std::string_view label, std::string_view value_html) {
  // The label is plain text and is escaped here, but the value is HTML and goes out as it is,
  // because some values are links. Callers pass other values through Html first; an empty value
  // drops the whole row, which lets callers hand over optional facts without a test.
  if (value_html.empty()) return;
  out += "<dt>" + Html(label) + "</dt><dd>";
  out += value_html;
  out += "</dd>\n";
}

std::string Attr_Text(std::int64_t attr) {
  std::string letters;
  if (attr & platform::kAttr_Read_Only) letters += 'R';
  if (attr & platform::kAttr_Hidden) letters += 'H';
  if (attr & 0x04) letters += 'S';
  if (attr & platform::kAttr_Archive) letters += 'A';
  char hex[16];
  std::snprintf(hex, sizeof hex, "%X", static_cast<unsigned>(attr));
  // The letters are followed by the whole value in hexadecimal, so bits that have no letter here
  // can still be read. With just bit 0x04 set the text is "S (4)"; with no lettered bit it is the
  // number alone, so 0 gives "0".
  return letters.empty() ? std::string(hex) : letters + " (" + hex + ")";
}

// ---- The shown part of the catalogue ----

bool Group_Shown(TDM& dm, const View_Context& v, std::int32_t group) {
  // An unknown group is refused before the root is looked at, so callers can use this as their
  // test for existence too.
  if (!dm.Locate_Group(group)) return false;
  if (v.root_group == 0) return true;
  // The chain of ancestors begins with the group itself, so the root group counts as shown along
  // with everything below it. A root_group of 0 means the whole catalogue is shown.
  for (const auto g : catalogue::Group_Ancestors(dm, group)) {
    if (g == v.root_group) return true;
  }
  return false;
}

bool Disk_Shown(TDM& dm, const View_Context& v, std::int32_t disk) {
  if (!dm.Locate_Disk(disk)) return false;
  // A disk is judged by the groups it is in, and one outside the root group is answered just like
  // one that doesn't exist.
  return v.root_group == 0 || catalogue::Disk_In_Groups(dm, disk, v.root_group);
}

// ---- Search ----

struct Search_Query {
  // The defaults in this struct are what a request without parameters gets. Parse_Search fills it,
  // Run_Search reads it, and Search_Href and Search_Form write it back into links and fields so
  // that the next request repeats it.
  std::string text;
  bool query_syntax = false;
  bool files = true, folders = false;
  // One of found, name, size, date or path. "found" means no sorting, and Run_Search and the
  // paging treat it as a case of its own.
  std::string sort = "found";
  bool descending = false;
  std::size_t offset = 0, limit = 50;
  // At most one of the two is set, since Parse_Search refuses a request with both; 0 means not
  // given.
  std::int32_t group = 0, disk = 0;
};

// What Run_Search hands to Search_Answer. The rows begin at the first result found, not at the
// offset asked for, so the caller still has to cut its page out of them.
struct Search_Outcome {
  search::Found_Page page;
  bool more = false;     // the search stopped at the number it needed
  bool stopped = false;  // the deadline passed
  // A sort had more results than max_sorted, so the order holds among those gathered and not over
  // the whole catalogue.
  bool sorted_part = false;
  std::vector<search::Damaged_Listing> damaged;
};

// Stops the run at the number of results needed, or at the deadline.
class Bounded_Events final : public search::Search_Events {
 public:
  Bounded_Events(search::Search_Engine& engine, std::size_t needed,
                 std::chrono::steady_clock::time_point deadline, const std::atomic<bool>* cancel)
      : engine_(engine), needed_(needed), deadline_(deadline), cancel_(cancel) {}
  // A disk without a match adds no item, so the time is checked here as well; otherwise a long run
  // without results would not notice the deadline.
  void Disk_Started(std::string_view) override { Check_Time(); }
  void Item_Added(std::int32_t count) override {
    // The count is that of the results so far. The test for enough runs at each one, but the clock
    // is read just at multiples of 256, which keeps its cost off the other results.
    if (static_cast<std::size_t>(count) >= needed_) {
      reached = true;
      engine_.Stop();
    } else if ((count & 255) == 0) {
      Check_Time();
    }
  }
  // The two reasons for a stop are kept apart because they mean different things to the user:
  // `reached` says that there are more results, `late` that the search is incomplete.
  bool reached = false, late = false;

 private:
  void Check_Time() {
    const bool cancelled = cancel_ && cancel_->load(std::memory_order_relaxed);
    // A deadline at the clock's epoch, the default value of a time point, stands for no deadline.
    // A cancelled request ends the run in the same way as a late one, so both are reported as
    // stopped.
    if (cancelled || (deadline_ != std::chrono::steady_clock::time_point{} &&
                      std::chrono::steady_clock::now() > deadline_)) {
      late = true;
      engine_.Stop();
    }
  }
  search::Search_Engine& engine_;
  std::size_t needed_;
  std::chrono::steady_clock::time_point deadline_;
  const std::atomic<bool>* cancel_;
};

// Reads the query's parameters; an error text when one is unusable.
std::optional<std::string> Parse_Search(const Web_Request& req, const View_Context& v, bool api,
                                        Search_Query& q) {
  const Web_Texts& t = T(v);
  // `query` and `q` both carry the search text, but `query` also turns on the query syntax. When
  // both are sent `query` wins, even if it is empty.
  q.text = req.Has_Query("query") ? req.Query("query") : req.Query("q");
  q.query_syntax = req.Has_Query("query");
  std::size_t chars = 0;
  // Counts characters, not bytes: UTF-8 continuation bytes have the form 10xxxxxx and are left
  // out. A letter of two bytes thus adds 1, and the limit is the same for every script.
  for (const char c : q.text) chars += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  if (chars > search::kMax_File_Name_Chars) return t.Text("Error_Bad_Request");
  const std::string kind = req.Query("kind");
  // No kind, or "files", keeps the defaults of files without folders, which is why this branch is
  // empty.
  if (kind.empty() || kind == "files") {
  } else if (kind == "folders") {
    q.files = false;
    q.folders = true;
  } else if (kind == "both") {
    q.folders = true;
  } else {
    return t.Text("Error_Bad_Request");
  }
  const std::string sort = req.Query("sort");
  if (!sort.empty()) {
    if (sort != "found" && sort != "name" && sort != "size" && sort != "date" && sort != "path") {
      return t.Text("Error_Bad_Request");
    }
    q.sort = sort;
  }
  q.descending = req.Query("desc") == "1";
  if (api) {
    q.limit = 50;
    if (req.Has_Query("limit")) {
      const auto limit = Parse_Count(req.Query("limit"));
      // A limit out of range is refused, not cut down, so a script doesn't take a shortened page
      // for the whole of what it asked.
      if (!limit || *limit == 0 || *limit > v.limits.max_api_results)
        return t.Text("Error_Bad_Request");
      q.limit = *limit;
    }
    if (req.Has_Query("offset")) {
      const auto offset = Parse_Count(req.Query("offset"));
      if (!offset) return t.Text("Error_Bad_Request");
      q.offset = *offset;
    }
  } else {
    // The page takes no limit parameter; its length comes from the server's limits, and pages
    // count from 1. With 50 results to a page, page 3 starts at offset (3 - 1) * 50 = 100.
    q.limit = v.limits.page_results;
    if (req.Has_Query("page")) {
      const auto page = Parse_Count(req.Query("page"));
      if (!page || *page == 0) return t.Text("Error_Bad_Request");
      q.offset = (*page - 1) * q.limit;
    }
  }
  for (const char* name : {"group", "disk"}) {
    if (!req.Has_Query(name)) continue;
    const auto id = Parse_Count(req.Query(name));
    if (!id || *id == 0 || *id > 0x7FFFFFFF) return t.Text("Error_Bad_Request");
    (std::string_view(name) == "group" ? q.group : q.disk) = static_cast<std::int32_t>(*id);
  }
  // A search has one scope, so a group and a disk together are refused instead of one silently
  // winning.
  if (q.group && q.disk) return t.Text("Error_Bad_Request");
  return std::nullopt;
}

// Runs the search; an error text when the conditions are refused.
std::optional<std::string> Run_Search(Catalogue_Session& s, const Search_Query& q,
                                      const View_Context& v, Search_Outcome& out) {
  TDM& dm = s.dm();
  search::Search_Panel_State panel;
  panel.simple_search_mode = false;
  panel.file_name = q.text;
  panel.file_name_query = q.query_syntax;
  panel.include_files = q.files;
  panel.include_folders = q.folders;
  // Without a group of its own the search falls back to the root group, so a limited view doesn't
  // search the whole catalogue.
  const std::int32_t group = q.group ? q.group : v.root_group;
  if (q.disk) {
    // A disk or group outside the shown part is refused before the engine runs, so its results
    // cannot leak out through a search by id.
    if (!Disk_Shown(dm, v, q.disk)) return T(v).Format("Error_No_Disk", {std::to_string(q.disk)});
    panel.scope.Kind = search::kScope_Disk;
    panel.scope.ID = q.disk;
  } else if (group) {
    if (!Group_Shown(dm, v, group)) return T(v).Format("Error_No_Group", {std::to_string(group)});
    panel.scope.Kind = search::kScope_Group;
    panel.scope.ID = group;
    panel.scope.Name = catalogue::Group_Path_Text(dm, group);
  }
  search::Search_Panel_Settings settings;
  settings.search_folders_along_with_files = s.options().search_folders_along_with_files;
  cli::Message_Keeper refusal;
  const auto params =
      search::Build_Search_Params(panel, settings, /*page_is_empty=*/true, refusal, dm.texts());
  // Build_Search_Params says why it refused through the message keeper; the general text stands in
  // when it left none.
  if (!params) return refusal.text.empty() ? T(v).Text("Search_Failed") : refusal.text;

  // Asked for after Ready has run for this request, since engine() makes a new engine when the
  // catalogue was read again. The engine is kept between requests, so a page is added only if none
  // is in use yet.
  search::Search_Engine& engine = s.engine();
  if (!engine.Pages().Any_Used()) engine.Pages().Add_Found_Page();
  // In the order found only the page asked for is needed (and one more, to
  // tell whether there is a next); a sort gathers up to its bound.
  const bool sorted = q.sort != "found";
  // For offset 50 and limit 50 the run stops at 101 results: 100 up to the end of the page and one
  // to show that another follows. A sort can't stop there, because a later result may belong on
  // the first page.
  const std::size_t needed = sorted ? v.limits.max_sorted + 1 : q.offset + q.limit + 1;
  Bounded_Events events(engine, needed, v.deadline, v.cancel);
  engine.Search_Catalogue(*params, panel.scope, events);
  // Takes the results out of the engine's page, so that sorting and cutting them below works on
  // this request's own copy.
  out.page = engine.Pages().Current().Take_Items();
  out.stopped = events.late;
  out.damaged = engine.Report().damaged;
  if (sorted) {
    if (static_cast<std::size_t>(out.page.Count) > v.limits.max_sorted) {
      out.more = true;
      out.sorted_part = true;
      // The one past the bound only told that there are more.
      out.page.Items.resize(v.limits.max_sorted);
      // The items, the sorted order and the count have to shrink together; an order still naming a
      // removed item would point past the end of Items. This comes before the sort, while the
      // order is still that of finding.
      out.page.Sorted.resize(v.limits.max_sorted);
      out.page.Count = static_cast<std::int32_t>(v.limits.max_sorted);
    }
    // For "name" no branch below applies and the key stays as it was constructed. Size and date
    // use a kind, and path supplies its own text.
    search::Column_Key key;
    if (q.sort == "size") {
      key.kind = search::Sort_Key::Size;
    } else if (q.sort == "date") {
      key.kind = search::Sort_Key::Date;
    } else if (q.sort == "path") {
      // Adds to `text` instead of replacing it. The path and the name are joined with a slash, so
      // the results of one folder sort together and by name within it. A row without a path text
      // sorts by "/" and its name.
      key.text = [](const search::Found_Page& page, std::int32_t item, std::string& text) {
        const search::Found_Row& r = page.Items[static_cast<std::size_t>(item)];
        if (r.Path_Text) text += *r.Path_Text;
        text += '/';
        text += page.Name(r);
      };
    }
    search::Sort_Found(out.page, key, q.descending ? -1 : 1);
  } else {
    // Here `more` comes from the event that stopped the run. A run ended by the deadline leaves it
    // false and sets `stopped` instead.
    out.more = events.reached;
  }
  return std::nullopt;
}

// What the results show beside the records, per result.
struct Shown_Result {
  std::string group, size, date, loans;
};

std::string Kind_Of(const search::TFileFound_Item_Record& item) {
  // The disk test comes first, so a disk is called one whatever its folder flag says. The word is
  // used as the class of the table row.
  return item.Is_Disk ? "disk" : item.Is_Folder ? "folder" : "file";
}

std::string Search_Href(const Search_Query& q, std::size_t page, std::string_view sort,
                        bool descending) {
  // Parameters at their defaults are left out, which keeps the links short. A search for folders
  // sorted by size, downwards, on its second page ends in &kind=folders&sort=size&desc=1&page=2.
  std::string href = "/search?q=" + Url_Encode(q.text);
  if (q.query_syntax) href = "/search?query=" + Url_Encode(q.text);
  if (q.folders && q.files) href += "&kind=both";
  if (q.folders && !q.files) href += "&kind=folders";
  if (sort != "found") href += "&sort=" + std::string(sort);
  if (descending) href += "&desc=1";
  if (q.group) href += "&group=" + std::to_string(q.group);
  if (q.disk) href += "&disk=" + std::to_string(q.disk);
  if (page > 1) href += "&page=" + std::to_string(page);
  return href;
}

std::string Damage_Line(const View_Context& v, const search::Damaged_Listing& d) {
  return T(v).Format(d.skipped ? "Damaged_Skipped" : "Damaged_Partly", {d.disk_name, d.error});
}

// The form shows the query as it was read, so sending it again repeats the search. It carries no
// page number: a changed search begins at its first page.
std::string Search_Form(const View_Context& v, const Search_Query& q) {
  const Web_Texts& t = T(v);
  auto option = [&](std::string_view value, std::string_view key, bool selected) {
    return "<option value=\"" + Html(value) + "\"" + (selected ? " selected" : "") + ">" +
           Html(t.Text(key)) + "</option>";
  };
  std::string out =
      "<form id=\"search-form\" class=\"search\" action=\"/search\" method=\"get\" "
      "role=\"search\">\n";
  out += "<label for=\"q\">" + Html(t.Text("Search_Label")) + "</label>\n";
  out += "<div class=\"search-line\"><input id=\"q\" name=\"";
  // The field keeps the name the text came in under, so a search in query syntax is still one when
  // the form is sent again.
  out += q.query_syntax ? "query" : "q";
  out += "\" type=\"search\" autocomplete=\"off\" spellcheck=\"false\" value=\"" + Html(q.text) +
         "\">";
  out += "<button type=\"submit\">" + Html(t.Text("Search_Button")) + "</button></div>\n";
  out += "<div class=\"search-options\"><select name=\"kind\" aria-label=\"" +
         Html(t.Text("Column_Kind")) + "\">";
  out += option("files", "Kind_Files", q.files && !q.folders);
  out += option("folders", "Kind_Folders", q.folders && !q.files);
  out += option("both", "Kind_Both", q.folders && q.files);
  out += "</select>\n<label>" + Html(t.Text("Sort_Label")) + " <select name=\"sort\">";
  out += option("found", "Sort_Found", q.sort == "found");
  out += option("name", "Sort_Name", q.sort == "name");
  out += option("size", "Sort_Size", q.sort == "size");
  out += option("date", "Sort_Date", q.sort == "date");
  out += option("path", "Sort_Path", q.sort == "path");
  out += "</select></label>\n<label><input type=\"checkbox\" name=\"desc\" value=\"1\"";
  if (q.descending) out += " checked";
  out += "> " + Html(t.Text("Descending")) + "</label>";
  // The scope has no visible control, so hidden fields carry it along; without them a search
  // inside one group or disk would widen when sent again.
  if (q.group)
    out += "<input type=\"hidden\" name=\"group\" value=\"" + std::to_string(q.group) + "\">";
  if (q.disk)
    out += "<input type=\"hidden\" name=\"disk\" value=\"" + std::to_string(q.disk) + "\">";
  out += "</div>\n<p class=\"hint\">" + Html(t.Text("Search_Hint")) + "</p>\n</form>\n";
  return out;
}

// Serves both the page and the API: it reads the parameters, runs the search, cuts the page out of
// the rows and writes them as JSON or HTML. A bad parameter ends both with status 400, but refused
// conditions do so just for the API; the page shows the reason in its status line with the form
// still filled in.
Web_Response Search_Answer(Catalogue_Session& s, const Web_Request& req, const View_Context& v,
                           bool api) {
  const Web_Texts& t = T(v);
  Search_Query q;
  if (const auto bad = Parse_Search(req, v, api, q)) return Error_Answer(v, api, 400, *bad);
  const bool asked = req.Has_Query("q") || req.Has_Query("query");
  Search_Outcome outcome;
  std::optional<std::string> refused;
  // Opening the page without a query shows the bare form and runs no search. The API runs one even
  // then, with an empty text.
  if (asked || api) refused = Run_Search(s, q, v, outcome);
  if (refused && api) return Error_Answer(v, api, 400, *refused);

  TDM& dm = s.dm();
  const search::Found_Page& page = outcome.page;
  const std::size_t count = static_cast<std::size_t>(page.Count);
  // Both ends are kept within the rows there are. With offset 100, limit 50 and 120 rows the page
  // is 100 to 120; with 30 rows both ends are 30 and the loops below do nothing.
  const std::size_t first = std::min(q.offset, count);
  const std::size_t last = std::min(count, q.offset + q.limit);
  // Results tend to share a few groups, so each group's path is built once per answer. The lambda
  // may return a reference, because an unordered_map doesn't move its elements when it grows.
  std::unordered_map<std::int32_t, std::string> group_paths;
  auto group_path = [&](std::int32_t group) -> const std::string& {
    auto it = group_paths.find(group);
    if (it == group_paths.end())
      it = group_paths.emplace(group, catalogue::Group_Path_Text(dm, group)).first;
    return it->second;
  };
  // In the order found, `more` means one past the page was found.
  const bool next_page = q.sort == "found" ? outcome.more : last < count;

  if (api) {
    std::vector<cli::Record> records;
    // `shown` runs parallel to `records`: entry i holds the display texts of record i. The records
    // themselves keep the command line's form, and a script can match the two by position.
    std::string shown = "[";
    for (std::size_t row = first; row < last; ++row) {
      const auto item = page.Found_Item(static_cast<std::int32_t>(row));
      records.push_back(cli::Search_Result_Record(item, true));
      if (row > first) shown += ',';
      shown += "{\"group_path\":" + Json_Text(group_path(item.Group_ID)) +
               ",\"size_text\":" + Json_Text(item.Is_Folder ? std::string() : t.Size(item.Size)) +
               ",\"date_text\":" + Json_Text(Date_Text(item.Date)) + "}";
    }
    shown += ']';
    std::string damaged = "[";
    for (std::size_t i = 0; i < outcome.damaged.size(); ++i) {
      const auto& d = outcome.damaged[i];
      if (i) damaged += ',';
      damaged += "{\"disk_id\":" + std::to_string(d.disk_id) +
                 ",\"disk_name\":" + Json_Text(d.disk_name) + ",\"error\":" + Json_Text(d.error) +
                 ",\"skipped\":" + (d.skipped ? "true" : "false") +
                 ",\"text\":" + Json_Text(Damage_Line(v, d)) + "}";
    }
    damaged += ']';
    // "found" counts the rows gathered, not the matches in the catalogue: in the order found it
    // can be one more than offset plus limit. "more", "capped" and "stopped" tell in what way the
    // number is incomplete.
    std::string json =
        "{\"records\":" + Records_Json(records) + ",\"shown\":" + shown +
        ",\"offset\":" + std::to_string(q.offset) + ",\"found\":" + std::to_string(count) +
        ",\"more\":" + (next_page ? "true" : "false") +
        ",\"capped\":" + (outcome.sorted_part ? "true" : "false") +
        ",\"stopped\":" + (outcome.stopped ? "true" : "false") + ",\"damaged\":" + damaged + "}";
    return Json_Answer(200, json);
  }

  // The page: the form, then the results (the script replaces them as the
  // user types; without it the form is sent).
  std::string content = "<h1>" + Html(t.Text("Nav_Search")) + "</h1>\n";
  content += Search_Form(v, q);
  content += "<section id=\"results\" aria-live=\"polite\"";
  // The texts the script needs, in the page's language.
  for (const char* key :
       {"Results_None", "Results_Range", "Results_More", "Results_Stopped", "Searching",
        "Search_Failed", "Page_Previous", "Page_Next", "Kind_Folder", "Kind_File", "Kind_Disk"}) {
    // Results_None becomes the attribute data-results-none, which a script reads as
    // dataset.resultsNone. HTML lowers the case of attribute names, so the dashes are what keeps
    // the words apart.
    std::string attr = key;
    for (char& c : attr)
      c = c == '_' ? '-' : static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    content += " data-" + attr + "=\"" + Html(t.Text(key)) + "\"";
  }
  content += " data-page-size=\"" + std::to_string(q.limit) + "\">\n";
  std::string status;
  if (refused) {
    status = *refused;
  } else if (asked && count == 0) {
    status = t.Text("Results_None");
  } else if (asked) {
    // The plus sign marks a count that is only a lower bound. With 50 to a page, a first page that
    // has a successor stopped at 51 results and shows the total as "51+".
    std::string total = std::to_string(count) + (next_page && q.sort == "found" ? "+" : "");
    status = t.Format("Results_Range", {std::to_string(first + 1), std::to_string(last), total});
  }
  content += "<p class=\"status\" id=\"results-status\">" + Html(status) + "</p>\n";
  if (outcome.sorted_part)
    content +=
        "<p class=\"note\">" + Html(t.Format("Results_More", {std::to_string(count)})) + "</p>\n";
  if (outcome.stopped) content += "<p class=\"note\">" + Html(t.Text("Results_Stopped")) + "</p>\n";
  content += "<ul class=\"damage\" id=\"results-damage\">";
  for (const auto& d : outcome.damaged) content += "<li>" + Html(Damage_Line(v, d)) + "</li>";
  content += "</ul>\n";
  // The second entry is the sort the heading links to. An empty one makes a plain heading, for
  // columns that the search cannot sort by.
  const std::string_view headers[][2] = {{"Column_Name", "name"}, {"Column_Disk", ""},
                                         {"Column_Group", ""},    {"Column_Path", "path"},
                                         {"Column_Size", "size"}, {"Column_Date", "date"},
                                         {"Column_Loan", ""}};
  content += "<table class=\"results\" id=\"results-table\"><thead><tr>";
  for (const auto& h : headers) {
    content += "<th scope=\"col\">";
    if (!h[1].empty() && asked) {
      // A heading asks for descending order just when the results are already sorted upwards by
      // it, so clicking it repeatedly switches back and forth. The link goes to page 1, since the
      // old page number means nothing in a new order.
      const bool desc = q.sort == h[1] && !q.descending;
      content += Link(Search_Href(q, 1, h[1], desc), t.Text(h[0]));
    } else {
      content += Html(t.Text(h[0]));
    }
    content += "</th>";
  }
  content += "</tr></thead>\n<tbody>\n";
  for (std::size_t row = first; row < last; ++row) {
    const auto item = page.Found_Item(static_cast<std::int32_t>(row));
    const std::string& path = item.Path();
    // The path text has the disk's name before the first colon and the path inside the disk after
    // it. A result that is a disk takes its own name instead, and a text without a colon leaves
    // the inner path empty, which is shown as "/".
    const auto colon = path.find(':');
    const std::string disk_name = item.Is_Disk ? item.Name : path.substr(0, colon);
    const std::string inner = colon == std::string::npos ? std::string() : path.substr(colon + 1);
    const std::string href = item.Is_Disk     ? Disk_Href(item.Disk_ID)
                             : item.Is_Folder ? Folder_Href(item.Disk_ID, item.ID)
                                              : File_Href(item.Disk_ID, item.ID);
    // Takes finished HTML for the cell, so callers escape the text or pass a link. The label is
    // repeated as data-label on each cell, where a style sheet can show it when the table is laid
    // out without its header.
    auto cell = [&](std::string_view label_key, const std::string& html, const char* cls) {
      content += "<td class=\"";
      content += cls;
      content += "\" data-label=\"" + Html(t.Text(label_key)) + "\">" + html + "</td>";
    };
    content += "<tr class=\"" + Kind_Of(item) + "\">";
    cell("Column_Name", Link(href, item.Name), "name");
    cell("Column_Disk", Link(Disk_Href(item.Disk_ID), disk_name), "disk");
    cell("Column_Group", Html(group_path(item.Group_ID)), "group");
    cell("Column_Path", Html(inner.empty() ? "/" : inner), "path");
    cell("Column_Size", item.Is_Folder ? std::string() : Html(t.Size(item.Size)), "size");
    cell("Column_Date", Html(Date_Text(item.Date)), "date");
    cell("Column_Loan", Html(item.Loans()), "loan");
    content += "</tr>\n";
  }
  content += "</tbody></table>\n<nav class=\"pages\" id=\"results-pages\">";
  // The page number is worked out from the offset: 100 / 50 + 1 = 3. The links then name pages 2
  // and 4 and keep the sort, its direction and the scope.
  const std::size_t page_number = q.offset / q.limit + 1;
  if (q.offset > 0)
    content +=
        Link(Search_Href(q, page_number - 1, q.sort, q.descending), t.Text("Page_Previous")) + " ";
  if (next_page)
    content += Link(Search_Href(q, page_number + 1, q.sort, q.descending), t.Text("Page_Next"));
  content += "</nav>\n<noscript><p class=\"hint\">" + Html(t.Text("Script_Needed")) +
             "</p></noscript>\n</section>\n";
  // The frame is changed in a copy, because the caller's context is const and the other answers
  // keep their search box.
  View_Context own = v;
  own.frame.search_box = false;  // the page's own box is the search
  return Html_Answer(200, Html_Page(own.frame, t.Text("Nav_Search"), content));
}

// ---- Groups and disks ----

// The groups directly below `parent` (0: the top), by the catalogue's one
// rule (catalogue/group_tree.h).
std::vector<std::int32_t> Child_Groups(TDM& dm, std::int32_t parent) {
  const catalogue::Group_Tree tree(dm);
  return parent == 0 ? tree.Top_Groups() : tree.Child_Groups(parent);
}

// The disks of the group, its own and its extra ones, in catalogue order.
std::vector<std::int32_t> Disks_Of_Group(TDM& dm, std::int32_t group) {
  return catalogue::Group_Tree(dm).Disks_Of(group);
}

std::string Group_List_Html(TDM& dm, const View_Context& v,
                            const std::vector<std::int32_t>& groups) {
  std::string out = "<ul class=\"groups\">\n";
  for (const auto g : groups) {
    catalogue::THeading_Info info;
    // A group whose heading can't be read is left out of the list instead of failing the page.
    if (!dm.Get_Heading_Info(g, info)) continue;
    out += "<li>" + Link(Group_Href(g), info.Name) + " <span class=\"count\">" +
           Html(T(v).Format("Group_Summary",
                            {std::to_string(info.Disk_Count), T(v).Size(info.Disks_Size)})) +
           "</span></li>\n";
  }
  out += "</ul>\n";
  return out;
}

// One function for the top list and for a single group. With 0 and no root group it shows the top
// groups alone; for a group it adds the path, a search field limited to it and the table of its
// disks.
Web_Response Groups_Answer(Catalogue_Session& s, const View_Context& v, std::int32_t group) {
  TDM& dm = s.dm();
  const Web_Texts& t = T(v);
  // With a root group, the groups page is that group's.
  if (group == 0) group = v.root_group;
  // The root group goes through the same test, so one that no longer exists gives a 404 and not an
  // empty page.
  if (group != 0 && !Group_Shown(dm, v, group)) {
    return Error_Answer(v, false, 404, t.Format("Error_No_Group", {std::to_string(group)}));
  }
  std::string title = group == 0 ? t.Text("Groups_Title") : dm.Get_Heading_Name(group);
  std::string content;
  if (group != 0) {
    // The path from the top, each level a link.
    content += "<nav class=\"crumbs\">" + Link("/groups", t.Text("Groups_Title"));
    auto chain = catalogue::Group_Ancestors(dm, group);
    // The ancestors come from the group upwards, and the path is read from the top down.
    std::reverse(chain.begin(), chain.end());
    for (const auto g : chain) {
      // Levels above the root group are left out, so the path doesn't name groups that the view
      // hides.
      if (!Group_Shown(dm, v, g)) continue;
      content += " / " + (g == group ? Html(dm.Get_Heading_Name(g))
                                     : Link(Group_Href(g), dm.Get_Heading_Name(g)));
    }
    content += "</nav>\n";
  }
  content += "<h1>" + Html(title) + "</h1>\n";
  const auto children = Child_Groups(dm, group);
  if (!children.empty()) {
    if (group != 0) content += "<h2>" + Html(t.Text("Group_Subgroups")) + "</h2>\n";
    content += Group_List_Html(dm, v, children);
  }
  if (group != 0) {
    content +=
        "<form class=\"search-here\" action=\"/search\" method=\"get\"><input type=\"hidden\" "
        "name=\"group\" value=\"" +
        std::to_string(group) + "\"><input type=\"search\" name=\"q\" aria-label=\"" +
        Html(t.Text("Search_Label")) + "\"><button type=\"submit\">" +
        Html(t.Text("Search_Button")) + "</button></form>\n";
    const auto disks = Disks_Of_Group(dm, group);
    content += "<h2>" + Html(t.Text("Group_Disks")) + "</h2>\n";
    if (disks.empty()) {
      content += "<p class=\"message\">" + Html(t.Text("Group_Empty")) + "</p>\n";
    } else {
      content += "<table class=\"disks\"><thead><tr><th scope=\"col\">" +
                 Html(t.Text("Column_Name")) + "</th><th scope=\"col\">" +
                 Html(t.Text("Disk_Media")) + "</th><th scope=\"col\">" +
                 Html(t.Text("Disk_Used")) + "</th><th scope=\"col\">" +
                 Html(t.Text("Column_Loan")) + "</th></tr></thead>\n<tbody>\n";
      // Taken once, so that the loans of all rows are judged against the same moment.
      const Stamp now = platform::Real_Clock().Now();
      for (const auto d : disks) {
        catalogue::T_Disk_Params p;
        // A disk whose parameters can't be read costs its row and not the page.
        if (!dm.Get_Disk_Params(d, p)) continue;
        content += "<tr><td class=\"name\" data-label=\"" + Html(t.Text("Column_Name")) + "\">" +
                   Link(Disk_Href(d), p.Name) + "</td><td data-label=\"" +
                   Html(t.Text("Disk_Media")) + "\">" + Html(catalogue::Media_Type_Name(p.CDType)) +
                   "</td><td data-label=\"" + Html(t.Text("Disk_Used")) + "\">" +
                   Html(t.Size(p.Disk_Size)) + "</td><td data-label=\"" +
                   Html(t.Text("Column_Loan")) + "\">" + Html(loans::Open_Loans_Text(dm, d, now)) +
                   "</td></tr>\n";
      }
      content += "</tbody></table>\n";
    }
  }
  return Html_Answer(200, Html_Page(v.frame, title, content));
}

std::string Loan_Text(const View_Context& v, const loans::Loan_Row& row) {
  const bool to = row.loan.Loan_Type == loans::kLoan_Type_To;
  // A loan without a date to return by has a marker value in that field, which must not be printed
  // as a date; it selects the texts without "until".
  const bool due = !loans::Is_No_Date(row.loan.Date_Max_Return);
  std::string text = due ? T(v).Format(to ? "Loan_To_Until" : "Loan_From_Until",
                                       {row.borrower_name,
                                        Format_Stamp_Iso(row.loan.Date_Max_Return).substr(0, 10)})
                         : T(v).Format(to ? "Loan_To" : "Loan_From", {row.borrower_name});
  if (row.overdue) text += " (" + T(v).Text("Loan_Overdue") + ")";
  return text;
}

Web_Response Disk_Answer(Catalogue_Session& s, const View_Context& v, std::int32_t disk) {
  TDM& dm = s.dm();
  const Web_Texts& t = T(v);
  catalogue::T_Disk_Params p;
  // Get_Disk_Params comes second on purpose: a disk that is hidden or unknown is refused before
  // its data are read.
  if (!Disk_Shown(dm, v, disk) || !dm.Get_Disk_Params(disk, p)) {
    return Error_Answer(v, false, 404, t.Format("Error_No_Disk", {std::to_string(disk)}));
  }
  // The field is read from the row that Locate_Disk moves to, so the lookup has to come directly
  // before it.
  const std::string cover_fn =
      dm.Locate_Disk(disk) ? dm.CD_T.Fields(dm.cd_col.Cover_Image_FN).AsString() : std::string();
  std::string content = "<nav class=\"crumbs\">" + Link("/groups", t.Text("Groups_Title"));
  auto chain = catalogue::Group_Ancestors(dm, p.Heading_ID);
  std::reverse(chain.begin(), chain.end());
  for (const auto g : chain) {
    // A disk can be shown because of one of its additional groups while its main group lies
    // outside the root. The levels that are not shown are then left out, and the path may be just
    // the link to the groups.
    if (Group_Shown(dm, v, g)) content += " / " + Link(Group_Href(g), dm.Get_Heading_Name(g));
  }
  content += "</nav>\n<h1>" + Html(p.Name) + "</h1>\n<div class=\"disk-facts\">\n";
  // The picture is put in when a cover file is found, without opening it. The browser fetches it
  // in a request of its own, which Cover_Answer serves or answers with a 404.
  if (!catalogue::Cover_File(dm, disk, cover_fn).empty()) {
    content += "<figure class=\"cover\"><img src=\"" + Disk_Href(disk) + "/cover\" alt=\"" +
               Html(t.Text("Disk_Cover")) + "\"></figure>\n";
  }
  content += "<dl class=\"properties\">\n";
  char serial[16];
  // The 32-bit number is printed as two groups of four hexadecimal digits: 0x1234ABCD becomes
  // 1234-ABCD. The unsigned cast keeps a negative value from dragging its sign into the shift.
  // Zero means no serial number, and its row is dropped below.
  std::snprintf(serial, sizeof serial, "%04X-%04X",
                (static_cast<std::uint32_t>(p.CD_SN) >> 16) & 0xFFFF,
                static_cast<std::uint32_t>(p.CD_SN) & 0xFFFF);
  Property(content, t.Text("Disk_Group"),
           Link(Group_Href(p.Heading_ID), catalogue::Group_Path_Text(dm, p.Heading_ID)));
  std::string others;
  for (const auto g : dm.Get_Additional_Groups(disk)) {
    if (!others.empty()) others += ", ";
    others += Link(Group_Href(g), catalogue::Group_Path_Text(dm, g));
  }
  Property(content, t.Text("Disk_Other_Groups"), others);
  Property(content, t.Text("Disk_Volume_Label"), Html(p.Volume_Label));
  Property(content, t.Text("Disk_Serial"), p.CD_SN != 0 ? Html(serial) : std::string());
  Property(content, t.Text("Disk_File_System"), Html(p.File_System));
  Property(content, t.Text("Disk_Media"), Html(catalogue::Media_Type_Name(p.CDType)));
  Property(content, t.Text("Disk_Used"), Html(t.Size(p.Disk_Size)));
  // Zero or less is treated as not known, so the row is dropped instead of telling the reader that
  // the disk is full.
  Property(content, t.Text("Disk_Free"),
           p.Free_Space > 0 ? Html(t.Size(p.Free_Space)) : std::string());
  Property(content, t.Text("Disk_Folders"), Html(std::to_string(p.Folders_Count)));
  Property(content, t.Text("Disk_Loaded"),
           p.Loading_Date > 0 ? Html(settings::Format_Date(p.Loading_Date, "yyyy-mm-dd"))
                              : std::string());
  Property(content, t.Text("Disk_Code"), Html(p.Code));
  Property(content, t.Text("Disk_Barcode"), Html(catalogue::Barcode_Text(p.Barcode)));
  Property(content, t.Text("Disk_Location"), Html(loans::Location_Name(dm, p.Location_ID)));
  std::string specimens;
  for (const auto& sp : dm.Get_Specimens(disk)) {
    if (!specimens.empty()) specimens += ", ";
    specimens += sp.Specimen_Code;
  }
  Property(content, t.Text("Disk_Specimens"), Html(specimens));
  content += "</dl>\n</div>\n";
  if (!p.Descript.empty()) {
    content += "<h2>" + Html(t.Text("Disk_Description")) + "</h2>\n<pre class=\"description\">" +
               Html_Lines(p.Descript) + "</pre>\n";
  }
  content += "<h2>" + Html(t.Text("Disk_Loans")) + "</h2>\n";
  loans::Loan_Filter filter;
  // The page lists open loans only; a disk whose loans were all returned gets the same line as one
  // never lent.
  filter.state = loans::Loan_State_Filter::Open;
  filter.disk_id = disk;
  const auto open = loans::List_Loans(dm, filter, platform::Real_Clock().Now());
  if (open.empty()) {
    content += "<p class=\"loans\">" + Html(t.Text("Disk_Not_Lent")) + "</p>\n";
  } else {
    content += "<ul class=\"loans\">";
    for (const auto& row : open) content += "<li>" + Html(Loan_Text(v, row)) + "</li>";
    content += "</ul>\n";
  }
  // Folder 0 is the root of the disk, so this link opens its top level.
  content +=
      "<p class=\"contents\">" + Link(Folder_Href(disk, 0), t.Text("Disk_Contents")) + "</p>\n";
  content +=
      "<form class=\"search-here\" action=\"/search\" method=\"get\"><input type=\"hidden\" "
      "name=\"disk\" value=\"" +
      std::to_string(disk) + "\"><input type=\"search\" name=\"q\" aria-label=\"" +
      Html(t.Text("Search_Label")) + "\"><button type=\"submit\">" + Html(t.Text("Search_Button")) +
      "</button></form>\n";
  return Html_Answer(200, Html_Page(v.frame, p.Name, content));
}

// ---- Listings ----

// The disk's listing; an answer instead when there is none to show.
TDm_Disk* Listing_For(Catalogue_Session& s, const View_Context& v, bool api, std::int32_t disk,
                      std::optional<Web_Response>& refusal) {
  TDM& dm = s.dm();
  const Web_Texts& t = T(v);
  // Returns the listing, or nullptr with `refusal` filled in; the callers rely on that pair and
  // dereference the refusal after a nullptr. The listing belongs to the follower and is not to be
  // freed.
  if (!Disk_Shown(dm, v, disk)) {
    refusal = Error_Answer(v, api, 404, t.Format("Error_No_Disk", {std::to_string(disk)}));
    return nullptr;
  }
  Expected<TDm_Disk&> l = s.follower().Listing(disk);
  if (!l) {
    // A disk that has no listing is an ordinary 404. One that has a listing which can't be read is
    // a failure of the server, a 500 with the reason.
    const bool missing = l.status().kind() == Status::Kind::Not_Found;
    refusal = Error_Answer(v, api, missing ? 404 : 500,
                           missing ? t.Text("Listing_Missing")
                                   : t.Format("Listing_Unreadable", {catalogue::Listing_Problem_Text(l.status())}));
  }
  return l.get();
}

catalogue::List_Sort_Key Folder_Sort(const std::string& text, bool& given) {
  // `given` tells whether the text named a known sort. An empty or unknown text gives false along
  // with Name, so the returned key counts just when `given` is true; Folder_Answer tells the empty
  // text from the wrong one.
  given = true;
  if (text == "size") return catalogue::List_Sort_Key::Size;
  if (text == "type") return catalogue::List_Sort_Key::Type;
  if (text == "date") return catalogue::List_Sort_Key::Date;
  given = text == "name";
  return catalogue::List_Sort_Key::Name;
}

// Serves the folder page and the API's listing. It puts folders and files into one list, orders
// it, cuts out the part asked for and writes that part as records or as a table.
Web_Response Folder_Answer(Catalogue_Session& s, const Web_Request& req, const View_Context& v,
                           bool api, std::int32_t disk, std::int32_t folder) {
  std::optional<Web_Response> refusal;
  TDm_Disk* l = Listing_For(s, v, api, disk, refusal);
  if (!l) return std::move(*refusal);
  const Web_Texts& t = T(v);
  // Folder 0, the root, is let through without looking for a row; any other id needs one.
  if (folder != 0 && l->Folder_Row(folder) < 0) {
    return Error_Answer(v, api, 404, t.Format("Error_No_Folder", {std::to_string(folder)}));
  }
  const auto rows = l->List_Folder(folder);
  struct Entry {
    bool is_folder;
    std::size_t row;
  };
  // `listed` and `keys` are filled in step: position i in both is the same entry. `order` holds
  // such positions, so sorting moves numbers and leaves both vectors as they are.
  std::vector<Entry> listed;
  std::vector<catalogue::List_Row_Key> keys;
  for (auto r = rows.folders_begin; r < rows.folders_end; ++r) {
    listed.push_back({true, r});
    keys.push_back({catalogue::List_Row_Kind::Folder, l->Folders_T.Text(l->fo.Folder_Name, r),
                    l->Folders_T.Int(l->fo.Size, r), l->Folders_T.Int(l->fo.Folder_Date, r)});
  }
  for (auto r = rows.files_begin; r < rows.files_end; ++r) {
    listed.push_back({false, r});
    keys.push_back({catalogue::List_Row_Kind::File, l->Files_T.Text(l->fi.Name, r),
                    l->Files_T.Int(l->fi.Size, r), l->Files_T.Int(l->fi.File_Date, r)});
  }
  std::vector<std::size_t> order(listed.size());
  // Without a sort the order stays as filled, folders first and then files, both as the listing
  // has them.
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  bool sorted = false;
  const std::string sort_text = req.Query("sort");
  const auto sort_key = Folder_Sort(sort_text, sorted);
  const bool descending = req.Query("desc") == "1";
  // No sort parameter is fine, but one that names an unknown sort is refused, so a misspelt
  // request isn't answered in some other order.
  if (!sort_text.empty() && !sorted) return Error_Answer(v, api, 400, t.Text("Error_Bad_Request"));
  if (sorted) order = catalogue::List_Order(keys, sort_key, descending);

  // The API gives up to its maximum when no limit is sent, whereas the page has a fixed length.
  std::size_t first = 0, limit = api ? v.limits.max_api_results : v.limits.folder_entries;
  if (api) {
    if (req.Has_Query("limit")) {
      const auto n = Parse_Count(req.Query("limit"));
      if (!n || *n == 0 || *n > v.limits.max_api_results)
        return Error_Answer(v, api, 400, t.Text("Error_Bad_Request"));
      limit = *n;
    }
    if (req.Has_Query("offset")) {
      const auto n = Parse_Count(req.Query("offset"));
      if (!n) return Error_Answer(v, api, 400, t.Text("Error_Bad_Request"));
      first = *n;
    }
  } else if (req.Has_Query("page")) {
    const auto n = Parse_Count(req.Query("page"));
    if (!n || *n == 0) return Error_Answer(v, api, 400, t.Text("Error_Bad_Request"));
    first = (*n - 1) * limit;
  }
  // Keeps the start within the list: for 120 entries with 50 to a page, page 3 is 100 to 120, and
  // an offset of 500 becomes 120 and gives no rows. The API reports this adjusted offset, not the
  // one sent.
  first = std::min(first, order.size());
  const std::size_t last = std::min(order.size(), first + limit);
  const std::string damage = l->Damage;

  if (api) {
    std::vector<cli::Record> records;
    for (std::size_t i = first; i < last; ++i) {
      const Entry& e = listed[order[i]];
      records.push_back(e.is_folder ? cli::Folder_Entry_Record(*l, disk, e.row)
                                    : cli::File_Entry_Record(*l, disk, e.row));
    }
    const std::string path = l->Folder_Path(folder).Text;
    // "total" is the number of entries in the whole folder, so a script can tell from it and the
    // offset whether to ask again. "damaged" is null for a listing without damage and otherwise
    // the text that describes it.
    std::string json =
        "{\"records\":" + Records_Json(records) + ",\"disk_id\":" + std::to_string(disk) +
        ",\"folder_id\":" + std::to_string(folder) +
        ",\"path\":" + Json_Text(path.empty() ? "/" : path) +
        ",\"offset\":" + std::to_string(first) + ",\"total\":" + std::to_string(order.size()) +
        ",\"damaged\":" + (damage.empty() ? std::string("null") : Json_Text(damage)) + "}";
    return Json_Answer(200, json);
  }

  TDM& dm = s.dm();
  const std::string disk_name = dm.Get_Disk_Name(disk);
  // The path: the disk, then each folder down to this one.
  const catalogue::TFolderPath path = l->Folder_Path(folder);
  std::string crumbs = "<nav class=\"crumbs\">" + Link(Disk_Href(disk), disk_name);
  // The chain is stored from the folder upwards and turned round here, so the loop meets the root
  // first.
  std::vector<std::int32_t> chain(path.Chain.rbegin(), path.Chain.rend());
  std::string title = disk_name;
  for (const auto f : chain) {
    // The root has no name of its own and is shown as "/", a link unless it is the folder being
    // looked at. In that case the disk's name stays as the title.
    if (f == 0) {
      crumbs += " : " + (folder == 0 ? std::string("/") : Link(Folder_Href(disk, 0), "/"));
      continue;
    }
    const auto r = l->Folder_Row(f);
    if (r < 0) continue;
    const std::string name(l->Folders_T.Text(l->fo.Folder_Name, static_cast<std::size_t>(r)));
    crumbs += (f == folder ? Html(name) : Link(Folder_Href(disk, f), name)) + "/";
    if (f == folder) title = name;
  }
  crumbs += "</nav>\n";
  std::string content = crumbs + "<h1>" + Html(title) + "</h1>\n";
  if (!damage.empty())
    content += "<p class=\"damage\">" + Html(t.Format("Listing_Damaged", {damage})) + "</p>\n";
  // Counts the entries of the whole folder, not those on this page.
  const std::size_t folders = rows.folders_end - rows.folders_begin,
                    files = rows.files_end - rows.files_begin;
  content += "<p class=\"count\">" +
             Html(t.Format("Folder_Items", {std::to_string(folders), std::to_string(files)})) +
             "</p>\n";
  if (order.empty()) {
    content += "<p class=\"message\">" + Html(t.Text("Folder_Empty")) + "</p>\n";
  } else {
    const std::string base = Folder_Href(disk, folder);
    auto sort_link = [&](const char* key, const char* label_key) {
      // Works like the headings of the search results: the sort in use, if ascending, offers
      // descending, and anything else offers ascending. The page number is left out, so a new
      // order starts at the first page.
      const bool desc = sort_text == key && !descending;
      return Link(base + "?sort=" + key + (desc ? "&desc=1" : ""), t.Text(label_key));
    };
    content += "<table class=\"listing\"><thead><tr><th scope=\"col\">" +
               sort_link("name", "Column_Name") + "</th><th scope=\"col\">" +
               sort_link("size", "Column_Size") + "</th><th scope=\"col\">" +
               sort_link("date", "Column_Date") + "</th></tr></thead>\n<tbody>\n";
    for (std::size_t i = first; i < last; ++i) {
      const Entry& e = listed[order[i]];
      // Folders and files lie in two tables with their own column numbers, so the table and each
      // column have to be chosen by the same flag. Mixing them would read another field of another
      // row.
      const auto& tab = e.is_folder ? l->Folders_T : l->Files_T;
      const int id_col = e.is_folder ? l->fo.ID : l->fi.ID;
      const auto id = static_cast<std::int32_t>(tab.Int(id_col, e.row));
      const std::string name(tab.Text(e.is_folder ? l->fo.Folder_Name : l->fi.Name, e.row));
      const std::int64_t size = tab.Int(e.is_folder ? l->fo.Size : l->fi.Size, e.row);
      const Stamp date = tab.Int(e.is_folder ? l->fo.Folder_Date : l->fi.File_Date, e.row);
      content += std::string("<tr class=\"") + (e.is_folder ? "folder" : "file") +
                 "\"><td class=\"name\" data-label=\"" + Html(t.Text("Column_Name")) + "\">" +
                 Link(e.is_folder ? Folder_Href(disk, id) : File_Href(disk, id), name) +
                 "</td><td class=\"size\" data-label=\"" + Html(t.Text("Column_Size")) + "\">" +
                 Html(t.Size(size)) + "</td><td class=\"date\" data-label=\"" +
                 Html(t.Text("Column_Date")) + "\">" + Html(Date_Text(date)) + "</td></tr>\n";
    }
    content += "</tbody></table>\n";
    if (first > 0 || last < order.size()) {
      const std::size_t page = first / limit + 1;
      // The sort goes along in the page links, because a page number has meaning only within one
      // order. It begins with & since it follows the page parameter.
      std::string query =
          sorted ? "&sort=" + sort_text + (descending ? "&desc=1" : "") : std::string();
      content += "<nav class=\"pages\">";
      if (first > 0)
        content +=
            Link(base + "?page=" + std::to_string(page - 1) + query, t.Text("Page_Previous")) + " ";
      if (last < order.size())
        content += Link(base + "?page=" + std::to_string(page + 1) + query, t.Text("Page_Next"));
      content += "</nav>\n";
    }
  }
  return Html_Answer(200, Html_Page(v.frame, title, content));
}

// ---- Files and bodies ----

struct Body_Facts {
  // Numbers the body within its disk's store; Read_Body and Read_Body_Text take it.
  std::int32_t number = 0;
  catalogue::Body_Header header;
  std::string written_name;  // the name plus the body's own extension
  // `view` is judged by names and `text` by the body's own header. The answers ask for `text`
  // first, so a stored text is shown as one whatever its file is called.
  preview::Body_View view = preview::Body_View::Text;
  bool text = false;
};

std::optional<Body_Facts> Body_Of(catalogue::Catalogue_Follower& f, TDm_Disk& l, std::size_t row) {
  // The file's row holds the number of its stored body, and zero or less means that none was kept.
  // A missing store or header gives the same empty result, so callers see one case: no body to
  // show.
  const auto number = static_cast<std::int32_t>(l.Files_T.Int(l.fi.Id_in_FS, row));
  if (number <= 0) return std::nullopt;
  catalogue::Body_Store* store = f.cache().Bodies_For_Reading(l);
  if (!store) return std::nullopt;
  const auto header = store->Header(number);
  if (!header) return std::nullopt;
  Body_Facts b;
  b.number = number;
  b.header = *header;
  const std::string name(l.Files_T.Text(l.fi.Name, row));
  b.written_name = shell::Stored_Body_Name(*store, number, name);
  b.view = preview::View_Of(b.written_name, name);
  b.text = catalogue::Body_Store::Is_Text(*header);
  return b;
}

std::string Lower_Extension(std::string_view name) {
  // "Photo.JPG" gives "jpg". A name without a dot, or with nothing after its last one, gives an
  // empty text.
  const auto dot = name.rfind('.');
  if (dot == std::string_view::npos) return {};
  std::string ext(name.substr(dot + 1));
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return ext;
}

// The picture in `bytes` if this program can decode it: the bytes as they
// are when they are a kind browsers show (by their magic, not by a name),
// else a JPEG made from the decoded picture. Nothing when it does not decode.
std::optional<std::pair<std::string, std::string>> Decoded_Picture(std::string bytes,
                                                                   std::string_view extension) {
  // The decoder reads from a file descriptor, so the bytes are put into an anonymous file in
  // memory and nothing is written to a disk.
  const int fd = ::memfd_create("tessary-picture", MFD_CLOEXEC);
  if (fd < 0) return std::nullopt;
  bool written = true;
  std::size_t done = 0;
  while (written && done < bytes.size()) {
    // One write may take just a part, so the loop goes on from `done`. A result of zero or less
    // ends it and leaves `written` false, which skips the decoding; the descriptor is closed
    // either way.
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    written = n > 0;
    if (written) done += static_cast<std::size_t>(n);
  }
  std::optional<scanning::Rgb_Image> image;
  // Writing left the position at the end of the file, so it goes back to the start; the decoder
  // would otherwise find nothing to read.
  if (written && ::lseek(fd, 0, SEEK_SET) == 0) image = scanning::Decode_Picture(fd, extension);
  ::close(fd);
  // Decoding comes before the look at the magic, so bytes that merely start like a picture are not
  // sent as one.
  if (!image || image->width <= 0 || image->height <= 0) return std::nullopt;
  // Compares against `bytes` by reference, so the tests must come before the bytes are moved into
  // an answer. Bytes shorter than the magic simply don't match.
  auto starts = [&](std::string_view magic) { return bytes.compare(0, magic.size(), magic) == 0; };
  if (starts("\x89PNG\r\n\x1a\n"))
    return std::make_pair(std::string("image/png"), std::move(bytes));
  if (starts("\xFF\xD8\xFF")) return std::make_pair(std::string("image/jpeg"), std::move(bytes));
  if (starts("GIF87a") || starts("GIF89a"))
    return std::make_pair(std::string("image/gif"), std::move(bytes));
  if (starts("BM")) return std::make_pair(std::string("image/bmp"), std::move(bytes));
  // The picture decodes but is none of the four kinds above, so it is encoded anew. Just this
  // branch sends something other than the original bytes.
  std::string jpeg = scanning::Encode_Jpeg(*image);
  if (jpeg.empty()) return std::nullopt;
  return std::make_pair(std::string("image/jpeg"), std::move(jpeg));
}

// A body to download: its bytes straight from the store, never shown inline.
Web_Response Download(const std::string& store_path, const Body_Facts& b, const View_Context& v,
                      bool api) {
  const int fd = ::open(store_path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return Error_Answer(v, api, 500, T(v).Text("File_Body_Unreadable"));
  Web_Response r;
  r.content_type = "application/octet-stream";
  // The descriptor stays open and goes out with the answer, along with the range of the store file
  // that holds this body. The body is therefore not loaded into memory, however large it is.
  r.fd = fd;
  r.offset = b.header.offset;
  r.size = b.header.size;
  r.Header("Content-Disposition", Content_Disposition("attachment", b.written_name));
  return r;
}

// Chooses between three forms: a text up to max_inline_text as plain text, a picture that decodes
// as an image, and everything else as a download. A picture that is too large, can't be read or
// doesn't decode falls through to the download.
Web_Response Body_Answer(Catalogue_Session& s, const View_Context& v, bool api, std::int32_t disk,
                         std::int32_t file) {
  std::optional<Web_Response> refusal;
  TDm_Disk* l = Listing_For(s, v, api, disk, refusal);
  if (!l) return std::move(*refusal);
  const Web_Texts& t = T(v);
  const auto row = l->File_Row(file);
  if (row < 0) return Error_Answer(v, api, 404, t.Format("Error_No_File", {std::to_string(file)}));
  const auto body = Body_Of(s.follower(), *l, static_cast<std::size_t>(row));
  if (!body) return Error_Answer(v, api, 404, t.Text("File_No_Body"));
  catalogue::Body_Store* store = s.follower().cache().Bodies_For_Reading(*l);
  const std::string store_path = store->Path();
  // The header's size is signed; a negative one counts as 0 here, because converting it directly
  // would give a huge unsigned number.
  const auto size = static_cast<std::size_t>(std::max<std::int64_t>(0, body->header.size));
  if (body->text && size <= v.limits.max_inline_text) {
    const auto text = store->Read_Body_Text(body->number);
    // A text that can't be read ends here with an error and doesn't fall back to the download.
    if (!text) return Error_Answer(v, api, 500, t.Text("File_Body_Unreadable"));
    Web_Response r;
    r.content_type = "text/plain; charset=utf-8";
    // As valid UTF-8: what the browser shows is what the page shows.
    Append_Valid_Utf8(r.body, *text);
    r.Header("Content-Disposition", Content_Disposition("inline", body->written_name));
    return r;
  }
  if (body->view == preview::Body_View::Picture && size <= v.limits.max_picture_bytes) {
    std::string bytes;
    if (store->Read_Body(body->number, bytes)) {
      if (auto picture = Decoded_Picture(std::move(bytes), Lower_Extension(body->written_name))) {
        Web_Response r;
        // The type comes from the decoded bytes and not from the file's name, so a name with the
        // wrong extension still gets a matching type.
        r.content_type = picture->first;
        r.body = std::move(picture->second);
        r.Header("Content-Disposition", Content_Disposition("inline", body->written_name));
        return r;
      }
    }
  }
  return Download(store_path, *body, v, api);
}

Web_Response Cover_Answer(Catalogue_Session& s, const View_Context& v, std::int32_t disk) {
  TDM& dm = s.dm();
  const Web_Texts& t = T(v);
  // The cover is held to the same rule as the disk's page, so the address of a hidden disk gives
  // no picture.
  if (!Disk_Shown(dm, v, disk))
    return Error_Answer(v, false, 404, t.Format("Error_No_Disk", {std::to_string(disk)}));
  dm.Locate_Disk(disk);
  const std::string fn = dm.CD_T.Fields(dm.cd_col.Cover_Image_FN).AsString();
  const std::string path = catalogue::Cover_File(dm, disk, fn);
  std::string bytes;
  if (!path.empty()) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat st {};
    // The size is checked on the open file before memory is set aside for it, so one over the
    // limit is not read at all. An empty file is passed over as well.
    if (fd >= 0 && ::fstat(fd, &st) == 0 && st.st_size > 0 &&
        static_cast<std::size_t>(st.st_size) <= v.limits.max_picture_bytes) {
      bytes.resize(static_cast<std::size_t>(st.st_size));
      std::size_t done = 0;
      while (done < bytes.size()) {
        const ssize_t n = ::read(fd, bytes.data() + done, bytes.size() - done);
        if (n <= 0) break;
        done += static_cast<std::size_t>(n);
      }
      // Cuts off the part that a file ending early, or a failed read, did not fill. The decoder
      // then sees the bytes that were read and no zeros after them.
      bytes.resize(done);
    }
    if (fd >= 0) ::close(fd);
  }
  if (!bytes.empty()) {
    if (auto picture = Decoded_Picture(std::move(bytes), Lower_Extension(path))) {
      Web_Response r;
      r.content_type = picture->first;
      r.body = std::move(picture->second);
      return r;
    }
  }
  // One answer for no cover, a file that can't be opened or is too large, and bytes that don't
  // decode.
  return Error_Answer(v, false, 404, t.Text("Error_Not_Found"));
}

Web_Response File_Answer(Catalogue_Session& s, const View_Context& v, bool api, std::int32_t disk,
                         std::int32_t file) {
  std::optional<Web_Response> refusal;
  TDm_Disk* l = Listing_For(s, v, api, disk, refusal);
  if (!l) return std::move(*refusal);
  const Web_Texts& t = T(v);
  const auto found = l->File_Row(file);
  if (found < 0)
    return Error_Answer(v, api, 404, t.Format("Error_No_File", {std::to_string(file)}));
  const auto row = static_cast<std::size_t>(found);
  // The API gives the record with its disk and folder ids and leaves the body out; that has an
  // address of its own.
  if (api) {
    const std::string json =
        "{\"records\":" + Records_Json({cli::File_Entry_Record(*l, disk, row)}) +
        ",\"disk_id\":" + std::to_string(disk) +
        ",\"folder_id\":" + std::to_string(l->Files_T.Int(l->fi.Folder_ID, row)) + "}";
    return Json_Answer(200, json);
  }
  TDM& dm = s.dm();
  const auto& f = l->Files_T;
  const std::string name(f.Text(l->fi.Name, row));
  const auto folder = static_cast<std::int32_t>(f.Int(l->fi.Folder_ID, row));
  const std::string folder_path = l->Folder_Path(folder).Text;
  std::string content =
      "<nav class=\"crumbs\">" + Link(Disk_Href(disk), dm.Get_Disk_Name(disk)) + " : " +
      Link(Folder_Href(disk, folder), folder_path.empty() ? "/" : folder_path) + "</nav>\n";
  content += "<h1>" + Html(name) + "</h1>\n";
  if (!l->Damage.empty())
    content += "<p class=\"damage\">" + Html(t.Format("Listing_Damaged", {l->Damage})) + "</p>\n";
  content += "<h2>" + Html(t.Text("File_Properties")) + "</h2>\n<dl class=\"properties\">\n";
  const std::int64_t size = f.Int(l->fi.Size, row);
  // From 1024 bytes on, the exact number follows the readable size, since the latter is rounded: a
  // file of 1536 bytes gets " (1536)" after it. Below that it would add nothing.
  Property(content, t.Text("Column_Size"),
           Html(t.Size(size) + (size >= 1024 ? " (" + std::to_string(size) + ")" : "")));
  Property(content, t.Text("Column_Date"), Html(Date_Text(f.Int(l->fi.File_Date, row))));
  Property(content, t.Text("File_Attributes"), Html(Attr_Text(f.Int(l->fi.Attr, row))));
  const auto crc = static_cast<std::uint32_t>(f.Int(l->fi.CRC32, row));
  // A stored checksum of 0 is taken as none, and the row is dropped.
  Property(content, t.Text("File_Crc"), crc ? Html(cli::Hex8(crc)) : std::string());
  Property(content, t.Text("File_Alt_Name"),
           Html(l->Get_Tag({disk, file, 0, catalogue::kTag_Alt_Name, {}}).value_or("")));
  content += "</dl>\n<h2>" + Html(t.Text("File_Body")) + "</h2>\n";
  const auto body = Body_Of(s.follower(), *l, row);
  const std::string body_href = File_Href(disk, file) + "/body";
  if (!body) {
    content += "<p class=\"message\">" + Html(t.Text("File_No_Body")) + "</p>\n";
  } else if (body->text) {
    catalogue::Body_Store* store = s.follower().cache().Bodies_For_Reading(*l);
    // Body_Of has read no more than the header, so the text can still fail here. The page then
    // says so and keeps the properties above.
    const auto text = store ? store->Read_Body_Text(body->number) : std::nullopt;
    if (!text) {
      content += "<p class=\"damage\">" + Html(t.Text("File_Body_Unreadable")) + "</p>\n";
    } else {
      // `shown` is a view into `text`, so the text has to live until the HTML is built. The cut
      // keeps a very long text from swelling the page; the note below tells the reader, and the
      // link leads to the body itself.
      const std::string_view shown = Cut_Utf8(*text, v.limits.max_text_bytes);
      content += "<pre class=\"body\" id=\"body-text\">" + Html_Lines(shown) + "</pre>\n";
      if (shown.size() < text->size()) {
        content +=
            "<p class=\"note\">" +
            Html(t.Format("File_Body_Cut", {t.Size(static_cast<std::int64_t>(shown.size()))})) +
            "</p>\n";
      }
    }
    content += "<p>" +
               Link(body_href, t.Format("File_Body_Download", {t.Size(body->header.size)})) +
               "</p>\n";
  } else if (body->view == preview::Body_View::Picture) {
    // The image points at the body's address, where Body_Answer decodes it in a request of its
    // own. The page itself reads no picture bytes.
    content += "<figure class=\"picture\"><img src=\"" + Html(body_href) + "\" alt=\"" +
               Html(name) + "\"></figure>\n";
    content += "<p>" +
               Link(body_href, t.Format("File_Body_Download", {t.Size(body->header.size)})) +
               "</p>\n";
  } else {
    content += "<p>" +
               Link(body_href, t.Format("File_Body_Download", {t.Size(body->header.size)})) +
               "</p>\n";
  }
  return Html_Answer(200, Html_Page(v.frame, name, content));
}

// ---- The API's lists ----

Web_Response Groups_Api(Catalogue_Session& s, const View_Context& v) {
  TDM& dm = s.dm();
  std::vector<cli::Record> records;
  for (const auto g : cli::Groups_In_Tree_Order(dm)) {
    cli::Record r;
    // The test for being shown comes first, so no record is built for a group outside the root.
    // One that Group_Record can't fill is left out.
    if (Group_Shown(dm, v, g) && cli::Group_Record(dm, g, r)) records.push_back(std::move(r));
  }
  return Json_Answer(200, "{\"records\":" + Records_Json(records) + "}");
}

Web_Response Disks_Api(Catalogue_Session& s, const Web_Request& req, const View_Context& v) {
  TDM& dm = s.dm();
  std::int32_t group = 0;
  if (req.Has_Query("group")) {
    const auto id = Parse_Count(req.Query("group"));
    if (!id || *id == 0 || *id > 0x7FFFFFFF)
      return Error_Answer(v, true, 400, T(v).Text("Error_Bad_Request"));
    group = static_cast<std::int32_t>(*id);
    if (!Group_Shown(dm, v, group)) {
      return Error_Answer(v, true, 404, T(v).Format("Error_No_Group", {std::to_string(group)}));
    }
  }
  // Without a group of its own the list is limited to the root group; if that is 0 too, the filter
  // below lets all disks through.
  if (group == 0) group = v.root_group;
  std::vector<std::int32_t> ids;
  const int id_col = dm.cd_col.Id;
  for (std::size_t r = 0; r < dm.CD_T.Row_Count(); ++r)
    ids.push_back(static_cast<std::int32_t>(dm.CD_T.Int(id_col, r)));
  std::vector<cli::Record> records;
  for (const auto id : ids) {
    if (group > 0 && !catalogue::Disk_In_Groups(dm, id, group)) continue;
    catalogue::T_Disk_Params p;
    // A disk whose parameters can't be read is left out, so the list can be shorter than the
    // table.
    if (dm.Get_Disk_Params(id, p)) records.push_back(cli::Disk_Record(dm, id, p));
  }
  return Json_Answer(200, "{\"records\":" + Records_Json(records) + "}");
}

Web_Response Disk_Api(Catalogue_Session& s, const View_Context& v, std::int32_t disk) {
  std::vector<std::pair<std::string, std::string>> lines;
  if (!Disk_Shown(s.dm(), v, disk) || !cli::Disk_Info_Lines(s.dm(), disk, lines)) {
    return Error_Answer(v, true, 404, T(v).Format("Error_No_Disk", {std::to_string(disk)}));
  }
  std::vector<cli::Record> records;
  // The facts come as pairs, and each becomes a record with the fields key and value. Their order
  // is kept, because the list is an array and not an object.
  for (auto& [k, val] : lines) {
    cli::Record r;
    r.Add("key", k).Add("value", val);
    records.push_back(std::move(r));
  }
  return Json_Answer(
      200, "{\"records\":" + Records_Json(records) + ",\"disk_id\":" + std::to_string(disk) + "}");
}

}  // namespace

Web_Response Error_Answer(const View_Context& v, bool api, int status, const std::string& message) {
  // A script gets an object with the field "error" and a browser gets a page with the same text as
  // title and message; the status is the same for both.
  if (api) return Json_Answer(status, "{\"error\":" + Json_Text(message) + "}");
  return Html_Answer(status, Message_Page(v.frame, message, message));
}

Web_Response Catalogue_Answer(Catalogue_Session& s, const Route& route, const Web_Request& request,
                              const View_Context& view) {
  std::string error;
  // Ready comes before everything else, since it opens the catalogue or picks up changes, and the
  // answers below read through it. A failure gives 503, which tells a client that trying later may
  // help.
  if (!s.Ready(error)) {
    return Error_Answer(view, route.Api(), 503, T(view).Format("Error_Catalogue", {error}));
  }
  // The page and the API variants of an answer share a function and differ by the flag. The switch
  // has no default, so a kind without a case falls out to the 404 below.
  switch (route.kind) {
    case Route_Kind::Search_Page:
      return Search_Answer(s, request, view, false);
    case Route_Kind::Api_Search:
      return Search_Answer(s, request, view, true);
    case Route_Kind::Groups_Page:
      return Groups_Answer(s, view, 0);
    case Route_Kind::Group_Page:
      return Groups_Answer(s, view, route.group);
    case Route_Kind::Disk_Page:
      return Disk_Answer(s, view, route.disk);
    case Route_Kind::Folder_Page:
      return Folder_Answer(s, request, view, false, route.disk, route.id);
    case Route_Kind::Api_Ls:
      return Folder_Answer(s, request, view, true, route.disk, route.id);
    case Route_Kind::File_Page:
      return File_Answer(s, view, false, route.disk, route.id);
    case Route_Kind::Api_File:
      return File_Answer(s, view, true, route.disk, route.id);
    case Route_Kind::File_Body:
      return Body_Answer(s, view, false, route.disk, route.id);
    case Route_Kind::Api_Body:
      return Body_Answer(s, view, true, route.disk, route.id);
    case Route_Kind::Disk_Cover:
      return Cover_Answer(s, view, route.disk);
    case Route_Kind::Api_Groups:
      return Groups_Api(s, view);
    case Route_Kind::Api_Disks:
      return Disks_Api(s, request, view);
    case Route_Kind::Api_Disk:
      return Disk_Api(s, view, route.disk);
  }
  return Error_Answer(view, route.Api(), 404, T(view).Text("Error_Not_Found"));
}

}  // namespace tessary::serve
