// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/compare/verify.h"

#include <unistd.h>

#include <cerrno>
#include <memory>

#include "core/base/error.h"
#include "core/catalogue/dm.h"
#include "core/catalogue/listing.h"
#include "core/platform/file_crc32.h"
#include "core/platform/regular_file.h"
#include "core/platform/volumes.h"
#include "core/scanning/scanner.h"
#include "core/shell/locate_disk.h"

namespace tessary::compare {

namespace {

// Stops at one character, so "/mnt/cd//" becomes "/mnt/cd" while "/" and an empty path come back
// unchanged.
std::string Without_Trailing_Slash(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

// Throws Not_Found for an unknown id, so both callers fail before they ask about a volume. The
// cast makes a serial stored as a negative number comparable with the unsigned one read from a
// volume: -1 becomes 0xFFFFFFFF.
std::uint32_t Catalogued_Serial(catalogue::TDM& dm, std::int32_t disk_id) {
  catalogue::T_Disk_Params p;
  if (!dm.Get_Disk_Params(disk_id, p)) {
    throw Error(Error::Kind::Not_Found, "no disk with id " + std::to_string(disk_id));
  }
  return static_cast<std::uint32_t>(p.CD_SN);
}

// Closes a descriptor when it goes out of scope.
struct Fd {
  int fd;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

// 1 MiB per read, which is also how often the contents check reports progress and can notice a
// cancel inside a file.
constexpr std::size_t kBlock = 1 << 20;

}  // namespace

Root_Check_Result Check_Root(catalogue::TDM& dm, platform::Volumes& volumes, std::int32_t disk_id,
                             const std::string& root) {
  Root_Check_Result r;
  r.catalogued_serial = Catalogued_Serial(dm, disk_id);
  // Both early returns leave the check at its default, No_Disk, with the catalogued serial already
  // filled in.
  if (root.empty()) return r;
  const auto info = volumes.Read_Volume_Info(root);
  if (!info) return r;
  r.found_serial = info->serial;
  r.check = info->serial == r.catalogued_serial ? Root_Check::Match : Root_Check::Other_Disk;
  return r;
}

std::optional<std::string> Find_Disk_Root(catalogue::TDM& dm, platform::Volumes& volumes,
                                          std::int32_t disk_id, const std::string& known_root) {
  const std::uint32_t serial = Catalogued_Serial(dm, disk_id);
  return shell::Locate_Disk(volumes, serial, known_root, volumes.List_Drives(true));
}

void Check_Contents(Change_Report& report, const std::vector<Change_Entry>& candidates,
                    const std::string& root, Progress& progress) {
  // The total comes from the catalogued sizes, while the steps count bytes actually read, so files
  // that cannot be opened leave the progress short of it.
  std::int64_t expected = 0;
  for (const Change_Entry& e : candidates) expected += e.before.size;
  progress.Progress_Start(Progress::Kind::Other, true, expected);
  struct Finish {
    Progress& p;
    ~Finish() { p.Progress_Finish(); }
  } finish{progress};

  const std::string base = Without_Trailing_Slash(root);
  std::unique_ptr<char[]> buffer(new char[kBlock]);
  for (const Change_Entry& candidate : candidates) {
    // A step of zero bytes only asks about a cancel, so empty and unreadable files give a chance
    // to stop too.
    if (!progress.Progress_Step(0)) {
      report.complete = false;
      return;
    }
    Change_Entry e = candidate;
    const platform::Opened_File opened = platform::Open_Regular_File(base + e.path);
    if (!opened.Ok()) {
      e.kind = Change_Kind::Unreadable;
      Add_Change(report, std::move(e));
      ++report.crc_checked;
      continue;
    }
    // Takes over the descriptor for this pass of the loop: it is closed on the next file, on a
    // read error and on a cancel alike.
    Fd fd{opened.fd};
    std::uint32_t crc = 0;
    bool failed = false;
    for (;;) {
      const ssize_t n = ::read(fd.fd, buffer.get(), kBlock);
      if (n < 0) {
        // A signal arrived before any data was read; the file is not at fault, so the same read is
        // tried again.
        if (errno == EINTR) continue;
        failed = true;
        break;
      }
      if (n == 0) break;
      // The CRC so far goes back in as the starting value, so the blocks chain into one CRC-32 of
      // the whole file and short reads do no harm.
      crc = platform::Crc32(std::string_view(buffer.get(), static_cast<std::size_t>(n)), crc);
      if (!progress.Progress_Step(n)) {
        report.complete = false;
        return;  // this file was not read to its end: it is not reported
      }
    }
    // Counts files that failed part-way as well, matching the open failures above; a file cut off
    // by a cancel is not counted.
    ++report.crc_checked;
    if (failed) {
      e.kind = Change_Kind::Unreadable;
      Add_Change(report, std::move(e));
      continue;
    }
    e.after.crc32 = crc;
    // A file whose CRC-32 matches adds no entry and shows only in the count.
    if (crc != e.before.crc32) {
      e.kind = Change_Kind::Content_Changed;
      e.differs = kDiffers_Crc;
      Add_Change(report, std::move(e));
    }
  }
}

// The catalogue side is settled first, so the root is not opened until there is a whole listing to
// compare with.
Change_Report Verify_Disk(const Verify_Services& s, std::int32_t disk_id, const std::string& root,
                          const Verify_Options& options) {
  catalogue::T_Disk_Params params;
  if (!s.dm.Get_Disk_Params(disk_id, params)) {
    throw Error(Error::Kind::Not_Found, "no disk with id " + std::to_string(disk_id));
  }
  Expected<catalogue::TDm_Disk&> read = s.cache.Get_Listing(disk_id);
  if (!read) {
    if (read.status().kind() == Status::Kind::Not_Found) {
      throw Error(read.status(), "disk " + std::to_string(disk_id) + " has no listing to compare with");
    }
    throw Error(Error::Kind::Corruption, "the listing of disk " + std::to_string(disk_id) +
                                             " is damaged (" +
                                             catalogue::Listing_Problem_Text(read.status()) +
                                             "); it was not compared");
  }
  catalogue::TDm_Disk* catalogued = read.get();
  if (!catalogued->Damage.empty()) {
    // Copied before the release, because the text belongs to the listing being given back.
    const std::string why = catalogued->Damage;
    s.cache.Release_Listing(catalogued);
    throw Error(Error::Kind::Corruption, "the listing of disk " + std::to_string(disk_id) +
                                             " was not read whole (" + why +
                                             "); it was not compared");
  }

  auto tree = s.volumes.Open_Tree(root);
  if (!tree) throw Error(Error::Kind::Io, "cannot read " + root);

  // The fresh reading goes into a listing of its own, never cached or saved.
  catalogue::TDm_Disk fresh(disk_id);
  fresh.Folders_T.Open();
  fresh.Files_T.Open();
  fresh.Tags_T.Open();
  scanning::Scan_Context context{s.dm, s.cache, s.volumes, s.progress, s.prompter, {}, nullptr, {}, {}};
  scanning::Scan_Options scan;
  scan.list_only = true;
  // A disk read for its folders alone is compared by its folders.
  scan.scan_only_folders = params.Adding_Mode == 1;
  scan.exclude_masks = options.exclude_masks;
  // Declared outside the block so the result outlives it; the block's end finishes the scan's
  // progress before the contents check starts its own.
  scanning::Scan_Result walked;
  {
    s.progress.Progress_Start(Progress::Kind::Scan, true, params.Disk_Size);
    struct Finish {
      Progress& p;
      ~Finish() { p.Progress_Finish(); }
    } finish{s.progress};
    walked = scanning::Scan_Disk(context, fresh, *tree, root, {}, scan);
  }
  std::vector<Change_Entry> candidates;
  Change_Report report = Compare_Listings(*catalogued, fresh, walked.completed,
                                          options.check_contents ? &candidates : nullptr);
  // After a cancelled walk the contents are not read at all, and with no candidates no second
  // progress is started.
  if (walked.completed && options.check_contents && !candidates.empty()) {
    Check_Contents(report, candidates, root, s.progress);
  }
  return report;
}

}  // namespace tessary::compare
