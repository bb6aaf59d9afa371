// SPDX-License-Identifier: GPL-3.0-or-later
// The catalogue commands: disks, groups, group, info, ls, body, rm.

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "cli/command_report.h"
#include "cli/records.h"
#include "cli/session.h"
#include "core/base/date_time.h"
#include "core/catalogue/disks.h"
#include "core/catalogue/groups.h"
#include "core/catalogue/list_order.h"
#include "core/catalogue/media_types.h"
#include "core/columns/properties.h"

namespace tessary::cli {

using catalogue::TDM;

namespace {

// Implements the commands that list, change and read the catalogue. Each one parses its words with
// Arguments and returns early with the help text when that is asked for; after that it calls
// Open_Catalogue, and s.dm is used only from then on. Commands that look inside a disk go through
// Listing_Of for its listing, then through Find_Folder or Body_Of_Path to turn a typed path into
// ids. Bad input and failed lookups leave as a Cli_Error that carries the exit status, while a
// declined question simply returns kExit_Failed.
void Print_Help(const char* text) {
  std::fputs(text, stdout);
}

// A name longer than the group table stores would be cut when saved.
void Check_Group_Name_Length(const std::string& name) {
  // The limit counts bytes, not characters, so a name with multi-byte UTF-8 letters reaches it
  // sooner. A name of exactly the limit passes.
  if (name.size() > catalogue::kMax_Group_Name) {
    throw Cli_Error(kExit_Usage, "a group name holds at most " +
                                     std::to_string(catalogue::kMax_Group_Name) + " bytes: \"" +
                                     name + "\"");
  }
}

// Cuts the path at the separators and checks each level by itself, because the limit applies to a
// single group name and not to the whole path.
void Check_Group_Path_Length(const std::string& path) {
  std::size_t start = 0;
  // Equality is let in so that the empty piece after a trailing separator is looked at too. For
  // "A", separator, "BC" (size 4) the pieces are [0,1) and [2,4); start then becomes 5 and the
  // loop ends.
  while (start <= path.size()) {
    auto end = path.find(catalogue::kGroup_Path_Separator, start);
    if (end == std::string::npos) end = path.size();
    Check_Group_Name_Length(path.substr(start, end - start));
    start = end + 1;
  }
}

}  // namespace

// Prints one record per disk, in the row order of CD_T, optionally narrowed to a group.
int Command_Disks(Session& s, const std::vector<std::string>& argv) {
  Arguments args(argv, {"--group"}, {});
  if (args.Help()) {
    Print_Help(
        "Usage: tessary-cli disks [--group PATH|ID]\n"
        "One line per disk in catalogue order: id name group_path volume_label serial\n"
        "file_system used_size folders_count loading_date media_name code\n");
    return kExit_Done;
  }
  if (!args.Positional().empty()) throw Cli_Error(kExit_Usage, "disks takes no arguments");
  s.Open_Catalogue();
  TDM& dm = *s.dm;
  std::int32_t group = 0;
  // Without --group the value stays 0, which the loop below reads as "no filter".
  if (const auto g = Single_Value(args.Values("--group"), "--group")) group = Find_Group(dm, *g);

  // The ids are gathered first, so the printing loop works from ids and not from row positions.
  std::vector<std::int32_t> ids;
  const int id_col = dm.cd_col.Id;
  for (std::size_t r = 0; r < dm.CD_T.Row_Count(); ++r)
    ids.push_back(static_cast<std::int32_t>(dm.CD_T.Int(id_col, r)));
  for (const auto id : ids) {
    if (group > 0 && !catalogue::Disk_In_Groups(dm, id, group)) continue;
    catalogue::T_Disk_Params p;
    // A disk whose parameters cannot be fetched is left out of the output, and the exit status is
    // still 0.
    if (!dm.Get_Disk_Params(id, p)) continue;
    Disk_Record(dm, id, p).Print(s.options.json);
  }
  return kExit_Done;
}

// The order comes from Groups_In_Tree_Order, and a group for which Group_Record returns false gets
// no line.
int Command_Groups(Session& s, const std::vector<std::string>& argv) {
  Arguments args(argv, {}, {});
  if (args.Help()) {
    Print_Help(
        "Usage: tessary-cli groups\n"
        "One line per group in tree order: id parent_id group_path disk_count disks_size\n");
    return kExit_Done;
  }
  if (!args.Positional().empty()) throw Cli_Error(kExit_Usage, "groups takes no arguments");
  s.Open_Catalogue();
  TDM& dm = *s.dm;
  for (const auto g : Groups_In_Tree_Order(dm)) {
    Record r;
    if (Group_Record(dm, g, r)) r.Print(s.options.json);
  }
  return kExit_Done;
}

// Runs one of three verbs taken from the first word; the remaining words are counted per verb,
// because each takes a different number.
int Command_Group(Session& s, const std::vector<std::string>& argv) {
  Arguments args(argv, {}, {});
  const auto& pos = args.Positional();
  // Both cases print the same text, but only a request for help counts as success; a missing verb
  // returns the usage status.
  if (args.Help() || pos.empty()) {
    Print_Help(
        "Usage: tessary-cli group add PATH      create a group path (missing levels after yes)\n"
        "       tessary-cli group rename ID NAME rename a group\n"
        "       tessary-cli group rm ID          delete an empty group (after yes)\n"
        "Group names cannot contain \"\\\".\n");
    return args.Help() ? kExit_Done : kExit_Usage;
  }
  const std::string& verb = pos[0];
  s.Open_Catalogue();
  TDM& dm = *s.dm;
  const auto& texts = dm.texts();
  if (verb == "add") {
    if (pos.size() != 2) throw Cli_Error(kExit_Usage, "group add takes one group path");
    // Has to come before Resolve_Group_Path, which may create the missing levels: a name that is
    // too long must stop the command before anything is written.
    Check_Group_Path_Length(pos[1]);
    const auto result = catalogue::Resolve_Group_Path(dm, pos[1]);
    if (result.result == catalogue::Group_Path_Result::Refused) {
      throw Cli_Error(kExit_Failed, "not a usable group path: " + pos[1]);
    }
    // The path is read back from the tables by id instead of echoing the argument, so the record
    // shows what the catalogue holds.
    Record()
        .Add("id", std::int64_t{result.group_id})
        .Add("group_path", catalogue::Group_Path_Text(dm, result.group_id))
        .Print(s.options.json);
    return kExit_Done;
  }
  if (verb == "rename") {
    if (pos.size() != 3) throw Cli_Error(kExit_Usage, "group rename takes an id and a name");
    const auto id = Parse_Id(pos[1], "group");
    Check_Group_Name_Length(pos[2]);
    if (!dm.Locate_Group(id)) throw Cli_Error(kExit_Failed, "no group with id " + pos[1]);
    // Only the empty name is reported here. Other refusals are left to Rename_Group, which returns
    // false.
    if (catalogue::Check_Group_Name(pos[2]) == catalogue::Group_Name_Check::Empty) {
      throw Cli_Error(kExit_Failed, "a group name cannot be empty");
    }
    if (!catalogue::Rename_Group(dm, id, pos[2])) return kExit_Failed;  // the warning was shown
    return kExit_Done;
  }
  if (verb == "rm") {
    if (pos.size() != 2) throw Cli_Error(kExit_Usage, "group rm takes one group id");
    const auto id = Parse_Id(pos[1], "group");
    if (!dm.Locate_Group(id)) throw Cli_Error(kExit_Failed, "no group with id " + pos[1]);
    // The refusals come before the question, so nobody is asked to confirm a deletion that could
    // not go ahead.
    if (catalogue::Group_Has_Content(dm, id)) {
      throw Cli_Error(kExit_Failed, "the group \"" + catalogue::Group_Path_Text(dm, id) +
                                        "\" is not empty: only empty groups are deleted");
    }
    // Reached only for a group that exists, so a count of 1 means that this is the last one.
    if (dm.Heading_T.RecordCount() <= 1) {
      throw Cli_Error(kExit_Failed, "the group \"" + catalogue::Group_Path_Text(dm, id) +
                                        "\" is the only group: a catalogue keeps at least one");
    }
    // A "no" ends with status 1 and no further message, unlike a deletion that was confirmed and
    // then failed, which throws.
    if (!catalogue::Confirm_Delete_Group(dm, id)) return kExit_Failed;
    if (!catalogue::Delete_Group(dm, id)) throw Cli_Error(kExit_Failed, texts.Text("cap_Error"));
    return kExit_Done;
  }
  throw Cli_Error(kExit_Usage, "unknown group command \"" + verb + "\" (add, rename, rm)");
}

// Prints one disk as a list of key and value records, one per line, in the order in which
// Disk_Info_Lines put them.
int Command_Info(Session& s, const std::vector<std::string>& argv) {
  Arguments args(argv, {}, {});
  if (args.Help() || args.Positional().size() != 1) {
    Print_Help(
        "Usage: tessary-cli info DISK_ID\n"
        "key value lines: every column of the disk, then group_path, specimens,\n"
        "additional_groups.\n");
    return args.Help() ? kExit_Done : kExit_Usage;
  }
  // Parsed before the catalogue is opened, so a malformed id fails without opening it.
  const auto id = Parse_Id(args.Positional()[0], "disk");
  s.Open_Catalogue();
  TDM& dm = *s.dm;
  std::vector<std::pair<std::string, std::string>> lines;
  if (!Disk_Info_Lines(dm, id, lines))
    throw Cli_Error(kExit_Failed, "no disk with id " + std::to_string(id));
  for (const auto& [k, v] : lines) Record().Add("key", k).Add("value", v).Print(s.options.json);
  return kExit_Done;
}

namespace {

// The folder id of "/A/B" on a listing; -1 when a level is missing.
std::int32_t Find_Folder(catalogue::TDm_Disk& l, const std::string& path) {
  // Folder 0 is the root of the disk. A path that is empty or made of slashes alone never changes
  // it, so both mean the root.
  std::int32_t folder = 0;
  std::size_t start = 0;
  while (start < path.size()) {
    while (start < path.size() && path[start] == '/') ++start;
    // Slashes at the end of the path leave no further name, so "/A/" finds the same folder as
    // "/A".
    if (start >= path.size()) break;
    std::size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    // A view into `path`, not a copy; it is used only within this round, while `path` is alive.
    const std::string_view name(path.data() + start, end - start);
    const auto rows = l.List_Folder(folder);
    std::int32_t next = -1;
    for (auto r = rows.folders_begin; r < rows.folders_end; ++r) {
      // The comparison is by exact bytes, so case matters. When two folders of one parent share a
      // name, the first row wins.
      if (l.Folders_T.Text(l.fo.Folder_Name, r) == name) {
        next = static_cast<std::int32_t>(l.Folders_T.Int(l.fo.ID, r));
        break;
      }
    }
    if (next < 0) return -1;
    folder = next;
    // Leaves start on the slash, which the next round skips. For "/A/B" the first name is [1,2)
    // and the second is [3,4).
    start = end;
  }
  return folder;
}

// Checks that the disk exists before asking for its listing, so that an unknown id and a listing
// that cannot be read give different messages. The listing comes by reference from the session's
// cache, so callers must not free it. Needs an open catalogue.
catalogue::TDm_Disk& Listing_Of(Session& s, std::int32_t id) {
  if (!s.dm->Locate_Disk(id))
    throw Cli_Error(kExit_Failed, "no disk with id " + std::to_string(id));
  Expected<catalogue::TDm_Disk&> l = s.cache->Get_Listing(id);
  if (!l) throw Cli_Error(kExit_Failed, s.cache->Unavailable_Text(id, l.status()));
  return *l;
}

}  // namespace

namespace {

// The words must match exactly, in lower case. There is no fallback key: anything else is a usage
// error.
catalogue::List_Sort_Key Parse_Sort_Key(const std::string& text) {
  if (text == "name") return catalogue::List_Sort_Key::Name;
  if (text == "size") return catalogue::List_Sort_Key::Size;
  if (text == "type") return catalogue::List_Sort_Key::Type;
  if (text == "date") return catalogue::List_Sort_Key::Date;
  throw Cli_Error(kExit_Usage, "--sort takes name, size, type or date, not \"" + text + "\"");
}

}  // namespace

// Lists one folder. The rows are collected with their sort keys first and printed through an index
// list, so sorted and unsorted output share one printing loop.
int Command_Ls(Session& s, const std::vector<std::string>& argv) {
  Arguments args(argv, {"--sort", "-o"}, {"--desc"});
  const auto& pos = args.Positional();
  if (args.Help() || pos.empty() || pos.size() > 2) {
    Print_Help(
        "Usage: tessary-cli ls DISK_ID [PATH] [--sort name|size|type|date [--desc]] [-o FILE]\n"
        "The contents of a folder of the disk (\"/A/B\"; default the root), folders first:\n"
        "kind id name size date attr crc32 alt_name body\n"
        "Without --sort in the listing's order; with it folders and files are each sorted\n"
        "as the file list sorts them (names without regard to case, type = the file's\n"
        "extension, folders by name), ascending or with --desc descending; rows with equal\n"
        "keys keep the listing's order.\n"
        "With --json a name that is not valid UTF-8 shows U+FFFD, and \"name_bytes\" holds its\n"
        "exact bytes in hex.\n"
        "-o FILE writes the rows as a report instead (see report --help).\n");
    return args.Help() ? kExit_Done : kExit_Usage;
  }
  // Set up before the catalogue is opened. The rows are handed to it one by one, and Finish below
  // has to follow the last of them.
  Record_Output output(Single_Value(args.Values("-o"), "-o"), s.options.json, "Export file list");
  const auto sort = Single_Value(args.Values("--sort"), "--sort");
  // Stays empty without --sort, which keeps the order of the listing and also lets --desc alone be
  // rejected.
  std::optional<catalogue::List_Sort_Key> sort_key;
  if (sort) sort_key = Parse_Sort_Key(*sort);
  const bool descending = args.Flag("--desc");
  if (descending && !sort_key) throw Cli_Error(kExit_Usage, "--desc needs --sort");
  const auto id = Parse_Id(pos[0], "disk");
  s.Open_Catalogue();
  auto& l = Listing_Of(s, id);
  const std::string path = pos.size() > 1 ? pos[1] : "/";
  const std::int32_t folder = Find_Folder(l, path);
  if (folder < 0)
    throw Cli_Error(kExit_Failed, "no folder \"" + path + "\" on disk " + std::to_string(id));
  const auto rows = l.List_Folder(folder);

  // The rows in the listing's order, folders first.
  struct Row {
    // Folders and files live in two tables, so a row number alone is ambiguous: row 5 may exist in
    // both. This flag says which table the number belongs to.
    bool is_folder;
    std::size_t row;
  };
  std::vector<Row> listed;
  // Runs parallel to `listed`: keys[i] describes listed[i]. Every push to one must be matched by a
  // push to the other, or the sorted indices would point at the wrong rows.
  std::vector<catalogue::List_Row_Key> keys;
  for (auto r = rows.folders_begin; r < rows.folders_end; ++r) {
    const auto& t = l.Folders_T;
    listed.push_back({true, r});
    keys.push_back({catalogue::List_Row_Kind::Folder, t.Text(l.fo.Folder_Name, r),
                    t.Int(l.fo.Size, r), t.Int(l.fo.Folder_Date, r)});
  }
  for (auto r = rows.files_begin; r < rows.files_end; ++r) {
    const auto& t = l.Files_T;
    listed.push_back({false, r});
    keys.push_back({catalogue::List_Row_Kind::File, t.Text(l.fi.Name, r), t.Int(l.fi.Size, r),
                    t.Int(l.fi.File_Date, r)});
  }
  // Holds positions in `listed`, not table rows. It starts as 0, 1, 2 and so on, which prints
  // folders before files because they were pushed in that order.
  std::vector<std::size_t> order(listed.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  if (sort_key) order = catalogue::List_Order(keys, *sort_key, descending);

  for (const auto index : order) {
    const auto r = listed[index].row;
    if (listed[index].is_folder) {
      Folder_Entry_Record(l, id, r).Print_To(output);
    } else {
      File_Entry_Record(l, id, r).Print_To(output);
    }
  }
  // Comes after the last row, since the output cannot be completed before all rows are in.
  output.Finish(s);
  return kExit_Done;
}

namespace {

// The body number of the file at `path` ("/A/file.txt") on disk `id`.
std::int32_t Body_Of_Path(Session& s, catalogue::TDm_Disk& l, std::int32_t id,
                          const std::string& path) {
  // Splits at the last slash: "/A/file.txt" gives the folder "/A" and the name "file.txt". Both
  // "/file.txt" and "file.txt" give an empty folder path, which Find_Folder takes as the root.
  const auto slash = path.find_last_of('/');
  const std::string folder_path = slash == std::string::npos ? "" : path.substr(0, slash);
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  const std::int32_t folder = Find_Folder(l, folder_path);
  // Signed, so that -1 can mean "not found". A missing folder and a missing file both leave it at
  // -1 and share the error below.
  std::ptrdiff_t row = -1;
  if (folder >= 0) {
    const auto rows = l.List_Folder(folder);
    for (auto r = rows.files_begin; r < rows.files_end; ++r) {
      if (l.Files_T.Text(l.fi.Name, r) == name) {
        row = static_cast<std::ptrdiff_t>(r);
        break;
      }
    }
  }
  (void)s;
  if (row < 0)
    throw Cli_Error(kExit_Failed, "no file \"" + path + "\" on disk " + std::to_string(id));
  // The number is returned as stored, and may be zero or less for a file without a body; callers
  // must test for > 0 before they use it.
  return static_cast<std::int32_t>(l.Files_T.Int(l.fi.Id_in_FS, static_cast<std::size_t>(row)));
}

}  // namespace

// Writes the bytes of one stored body to standard output. The path is resolved first, so "no such
// file" and "no stored body" stay separate errors.
int Command_Body(Session& s, const std::vector<std::string>& argv) {
  Arguments args(argv, {}, {});
  const auto& pos = args.Positional();
  if (args.Help() || pos.size() != 2) {
    Print_Help(
        "Usage: tessary-cli body DISK_ID PATH\n"
        "Writes the stored body of the file at PATH (\"/A/file.txt\") to standard output;\n"
        "exit 1 when the file has none.\n");
    return args.Help() ? kExit_Done : kExit_Usage;
  }
  const auto id = Parse_Id(pos[0], "disk");
  s.Open_Catalogue();
  auto& l = Listing_Of(s, id);
  const std::string& path = pos[1];
  const std::int32_t body = Body_Of_Path(s, l, id, path);
  catalogue::Body_Store* store = body > 0 ? s.cache->Bodies_For_Reading(l) : nullptr;
  std::string bytes;
  // A body number of zero or less, a store that is not available and a failed read all end in this
  // one message. The null test must stay first, because it guards the call.
  if (!store || !store->Read_Body(body, bytes)) {
    throw Cli_Error(kExit_Failed, "the file \"" + path + "\" has no stored body");
  }
  // Written by length, so zero bytes inside the body get through, and no line break is added.
  std::fwrite(bytes.data(), 1, bytes.size(), stdout);
  return kExit_Done;
}

// Finds the body number as Command_Body does, but reads the property text kept in the store under
// that number.
int Command_Props(Session& s, const std::vector<std::string>& argv) {
  Arguments args(argv, {}, {});
  const auto& pos = args.Positional();
  if (args.Help() || pos.size() != 2) {
    Print_Help(
        "Usage: tessary-cli [--json] props DISK_ID PATH\n"
        "Prints the properties stored for the file at PATH (\"/A/song.flac\"): one line\n"
        "\"name: value\" each, or with --json one object of name and value pairs in their\n"
        "order. Line breaks, control characters and bytes that are no UTF-8 in a value\n"
        "are shown escaped (\\n, \\x07). Exit 1 when the file has no stored properties.\n");
    return args.Help() ? kExit_Done : kExit_Usage;
  }
  const auto id = Parse_Id(pos[0], "disk");
  s.Open_Catalogue();
  auto& l = Listing_Of(s, id);
  const std::string& path = pos[1];
  const std::int32_t body = Body_Of_Path(s, l, id, path);
  catalogue::Body_Store* store = body > 0 ? s.cache->Bodies_For_Reading(l) : nullptr;
  std::optional<std::string> text;
  if (store != nullptr) text = columns::Read_Property_Text(*store, body);
  // No store, no text and a text without any property all become an empty list, so the one test
  // below covers them.
  const auto properties = text ? columns::Parse_Properties(*text) : std::vector<columns::Property>();
  if (properties.empty())
    throw Cli_Error(kExit_Failed, "the file \"" + path + "\" has no stored properties");
  // Collected whole and written with a single call at the end.
  std::string out;
  if (s.options.json) {
    out = "{";
    for (std::size_t i = 0; i < properties.size(); ++i) {
      if (i > 0) out += ",";
      // Shown_Value makes the text printable first, then Json_String quotes the result. Writing
      // the pairs by hand keeps their order: a property "title" with value "Song" gives
      // {"title":"Song"}.
      out += Json_String(columns::Shown_Value(properties[i].name)) + ":" +
             Json_String(columns::Shown_Value(properties[i].value));
    }
    out += "}\n";
  } else {
    for (const auto& p : properties)
      out += columns::Shown_Value(p.name) + ": " + columns::Shown_Value(p.value) + "\n";
  }
  std::fwrite(out.data(), 1, out.size(), stdout);
  return kExit_Done;
}

// Works in stages: parse every id, check that every disk exists, ask once, then delete them in one
// call. A failure in an early stage leaves all disks in place.
int Command_Rm(Session& s, const std::vector<std::string>& argv) {
  Arguments args(argv, {}, {});
  const auto& pos = args.Positional();
  if (args.Help() || pos.empty()) {
    Print_Help("Usage: tessary-cli [--yes] rm DISK_ID...\nDeletes the disks (after yes).\n");
    return args.Help() ? kExit_Done : kExit_Usage;
  }
  std::vector<std::int32_t> ids;
  for (const auto& p : pos) {
    const auto id = Parse_Id(p, "disk");
    // Each disk is deleted once: a repeated id would be confirmed and
    // deleted twice, the second time failing after the first went.
    if (std::find(ids.begin(), ids.end(), id) != ids.end()) {
      throw Cli_Error(kExit_Usage, "disk id " + std::to_string(id) + " is given more than once");
    }
    ids.push_back(id);
  }
  s.Open_Catalogue();
  TDM& dm = *s.dm;
  // The whole list is checked before the question, so one unknown id among several stops the
  // command with nothing deleted.
  for (const auto id : ids) {
    if (!dm.Locate_Disk(id)) throw Cli_Error(kExit_Failed, "no disk with id " + std::to_string(id));
  }
  if (!catalogue::Confirm_Delete_Disks(dm, ids)) return kExit_Failed;
  // One change: all of them go, or none.
  const auto result = catalogue::Delete_Disks(dm, *s.cache, ids, /*keep_loans=*/false);
  // Any result other than Deleted counts as failure for the whole list.
  return result == catalogue::Delete_Disk_Result::Deleted ? kExit_Done : kExit_Failed;
}

}  // namespace tessary::cli
