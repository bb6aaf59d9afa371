// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Exchange of disks between catalogues through a folder: the exported disks'
// rows in "ecd.dat" (a table file with the disk table's columns, Heading_ID
// -1, no location), their per-disk files under their own names and the
// record of what the export wrote ("ecd.sum", exchange_format.h); the
// import adds new disks to one group and replaces older copies.
//
// Errors are thrown as tessary::Error with a message for the user; an
// import that fails or is refused leaves the catalogue as it was.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/date_time.h"
#include "core/exchange/exchange_format.h"

namespace tessary::catalogue {
class TDM;
class Listing_Cache;
}  // namespace tessary::catalogue

namespace tessary::exchange {

struct Export_Result {
  int disks = 0;  // disk ids asked for
  int files = 0;  // files written, "ecd.dat" included
};

// Exports the disks (ids that name no disk are passed over) to `folder`:
// each disk's listing tables, and its tag file, body store and cover when
// the disk claims them. A folder that does not exist: Error (Not_Found) with
// msg_Wrong_Path. An "ecd.dat" already there is replaced only after
// msg_Overwrite is answered yes, and per-disk files in the folder that are
// not known to be an earlier export of the same disks (the folder's table
// lists them with the same GID) only after a second question; a no to
// either writes nothing. Refused while an interrupted change of the
// catalogue is pending. Every file is written under a temporary name first;
// a failure then leaves the folder as it was. The commit puts the pending
// record in place, renames the per-disk files, then "ecd.dat", then the
// record: a failure or crash during it leaves a folder that an import
// refuses until the disks are exported again.
std::optional<Export_Result> Export_Disks(catalogue::TDM& dm, const std::string& folder,
                                          const std::vector<std::int32_t>& disk_ids);

enum class Exchange_State { New, Same, Older, Newer };

struct Exchange_Row {
  std::int32_t exchange_id = 0;  // the disk's id in the exporting catalogue
  std::string name;
  Exchange_State state = Exchange_State::New;
  std::int32_t match_id = 0;  // the catalogue's disk it matches; 0 for a new disk
  Stamp last_modify = 0;
};

struct Exchange_List {
  bool table_found = false;  // false: the folder holds no "ecd.dat"
  std::int32_t group_id = 0;
  std::string group_name;
  std::vector<Exchange_Row> rows;
};

// The key of a state's text (cap_exchange_New_Disk ...) and its word for
// the command line ("new", "same", "older", "newer").
const char* State_Key(Exchange_State state);
const char* State_Word(Exchange_State state);

// "Show list": the rows of the folder's "ecd.dat" in order, each with its
// state against the catalogue (a disk is recognised by its serial, and for a
// CD with CDFS or UDF by its size as well). `group_id` below 1 names the
// first group. Throws for a folder that does not exist (msg_Wrong_Path), a
// group that does not exist, a damaged "ecd.dat" or record, and a folder
// whose export stopped part-way.
Exchange_List List_Exchange(catalogue::TDM& dm, const std::string& folder, std::int32_t group_id);

// The rows of an exchange table's bytes, each with its state against the
// catalogue. Throws tessary::Error (Corruption) naming `source` for bytes
// that are not a whole table.
std::vector<Exchange_Row> Read_Exchange_Rows(catalogue::TDM& dm, std::string_view bytes,
                                             std::string_view source);

struct Import_Result {
  int imported = 0;
  std::string group_name;
  Exchange_List list;
};

// "Do import": every new and newer row is added to, or replaces its match
// in, the group, with the per-disk files the export wrote for it (those the
// record lists; for an export without a record, those present) and the row
// claims; all in one change of the catalogue. Every file taken must be the
// one the record describes (size and CRC-32), and what it brings must pass
// the checks `check` makes of a listing: a row to import with a missing,
// damaged or inconsistent file refuses the whole import (tessary::Error,
// Corruption, naming each such disk and what is wrong), and the catalogue
// stays as it was. A replaced disk loses the tag file, body store and cover
// the import does not bring.
Import_Result Import_Exchange(catalogue::TDM& dm, catalogue::Listing_Cache& cache,
                              const std::string& folder, std::int32_t group_id);

}  // namespace tessary::exchange
