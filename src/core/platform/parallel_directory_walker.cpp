// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/platform/parallel_directory_walker.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <string>
#include <thread>

#include "core/platform/disk_rotation.h"
#include "core/platform/folder_listing.h"

namespace tessary::platform {

// A folder's entries as a worker lists them: fixed records and one text of
// names, reused from listing to listing, so that a worker allocates nothing
// per entry (and the walking thread frees nothing a worker allocated).
struct Packed_Listing {
  struct Row {
    std::size_t name_offset = 0;
    std::size_t name_length = 0;
    listing::Entry_Facts facts;
  };
  std::vector<Row> rows;
  std::string names;
  List_Status status;

  void Clear() {
    rows.clear();
    names.clear();
    status = {};
  }
  void Unpack(std::vector<Directory_Entry>& entries) const {
    entries.clear();
    entries.reserve(rows.size());
    for (const Row& r : rows) {
      Directory_Entry& e = entries.emplace_back();
      e.name.assign(names, r.name_offset, r.name_length);
      e.is_folder = r.facts.is_folder;
      e.size = r.facts.size;
      e.attr = r.facts.attr;
      e.dos_time = r.facts.dos_time;
      e.is_link = r.facts.is_link;
      e.is_special = r.facts.is_special;
      e.is_mount_point = r.facts.is_mount_point;
    }
  }
};

// One sub-folder to open and list.
struct Parallel_Directory_Walker::Job {
  enum class State { Pending, Running, Done, Taken };
  std::string name;
  State state = State::Pending;
  bool abandoned = false;  // no longer wanted: the worker closes what it made
  std::atomic<bool> finished{false};  // Done: read without the lock while waiting
  listing::Child_Open opened;
  std::unique_ptr<Packed_Listing> listed;
};

// The sub-folders of one listed folder, in the order of its listing.
struct Parallel_Directory_Walker::Group {
  explicit Group(std::size_t count) : jobs(count) {}
  std::vector<Job> jobs;   // never resized, so a job stays in place
  std::size_t next = 0;    // the first job no worker has looked at
  std::size_t cursor = 0;  // where the caller looks for the next folder it opens
  int parent_fd = -1;      // the folder's own descriptor for the workers; -1: none
  dev_t dev = 0;
  int opening = 0;          // workers in an openat on parent_fd
  bool wants_fd = true;     // false: parent_fd goes once no worker uses it
  std::atomic<bool> cancel{false};  // its folder was closed

  void Release_Parent_Fd() {
    if (!wants_fd && opening == 0 && parent_fd >= 0) {
      ::close(parent_fd);
      parent_fd = -1;
    }
  }
};

struct Parallel_Directory_Walker::Shared {
  std::mutex m;
  std::condition_variable work;  // a job to start, or the end
  std::condition_variable done;  // a job finished
  std::vector<std::shared_ptr<Group>> groups;  // of the open folders, deepest last
  int ready = 0;  // jobs running, or done and not yet taken
  bool stop = false;
  std::vector<std::thread> threads;
  std::int64_t read_ahead = 0;
  std::int64_t taken_ready = 0;
  int idle = 0;                  // workers asleep, waiting for work
  std::atomic<std::uint64_t> news{0};  // counts the changes that may give work
  const Job* awaited = nullptr;  // the job the walking thread waits for
  std::vector<std::unique_ptr<Packed_Listing>> spare;  // listings to reuse

  std::unique_ptr<Packed_Listing> Take_Spare() {
    if (spare.empty()) return std::make_unique<Packed_Listing>();
    std::unique_ptr<Packed_Listing> l = std::move(spare.back());
    spare.pop_back();
    l->Clear();
    return l;
  }
  void Give_Back(std::unique_ptr<Packed_Listing> l) {
    if (l) spare.push_back(std::move(l));
  }
};

// A folder of this walker: the one-thread walker's folder, the listing a
// worker made of it (until it is taken), and the group of its sub-folders.
class Parallel_Directory_Walker::Ahead_Folder final : public Folder {
 public:
  Ahead_Folder(Parallel_Directory_Walker& owner, std::unique_ptr<Folder> inner)
      : Folder(inner->Path()), owner(owner), inner(std::move(inner)) {}
  ~Ahead_Folder() override {
    if (group) owner.Close_Group(group);
  }

  Parallel_Directory_Walker& owner;
  std::unique_ptr<Folder> inner;
  std::shared_ptr<Group> group;
  std::unique_ptr<Packed_Listing> listed;  // made ahead, until it is read
};

namespace {

// Rounds of looking before a thread gives up its core and sleeps: short
// enough to cost little when nothing comes.
constexpr int kSpin_Main = 20000;
constexpr int kSpin_Worker = 500;

// Calls `ready` until it is true or `rounds` have passed, letting another
// thread of the core run between rounds. True when it became true.
template <class Ready>
bool Spin_Until(Ready&& ready, int rounds) {
  for (int i = 0; i < rounds; ++i) {
    if (ready()) return true;
    if ((i & 15) == 15) {
      std::this_thread::yield();
    } else {
#if defined(__x86_64__) || defined(__i386__)
      __builtin_ia32_pause();
#endif
    }
  }
  return ready();
}

}  // namespace

Parallel_Directory_Walker::Parallel_Directory_Walker(int workers)
    : workers_(std::max(1, workers)), shared_(std::make_unique<Shared>()) {}

Parallel_Directory_Walker::~Parallel_Directory_Walker() {
  {
    std::lock_guard<std::mutex> lock(shared_->m);
    shared_->stop = true;
    shared_->news.fetch_add(1, std::memory_order_release);
    for (auto& g : shared_->groups) g->cancel.store(true, std::memory_order_relaxed);
  }
  shared_->work.notify_all();
  for (std::thread& t : shared_->threads) t.join();
  // Folders do not outlive their walker: nothing is left but what the
  // workers made for folders that were closed meanwhile.
  for (auto& g : shared_->groups) {
    for (Job& j : g->jobs) {
      if (j.opened.fd >= 0) ::close(j.opened.fd);
    }
    g->wants_fd = false;
    g->Release_Parent_Fd();
  }
}

std::int64_t Parallel_Directory_Walker::Folders_Read_Ahead() const {
  std::lock_guard<std::mutex> lock(shared_->m);
  return shared_->read_ahead;
}

std::int64_t Parallel_Directory_Walker::Folders_Taken_Ready() const {
  std::lock_guard<std::mutex> lock(shared_->m);
  return shared_->taken_ready;
}

Folder_Open Parallel_Directory_Walker::Wrap(Folder_Open opened) {
  if (!opened.folder) return opened;
  return {std::make_unique<Ahead_Folder>(*this, std::move(opened.folder)), 0};
}

Folder_Open Parallel_Directory_Walker::Open_Root(const std::string& path) {
  return Wrap(posix_.Open_Root(path));
}

Folder_Open Parallel_Directory_Walker::Open_Folder(Folder& parent_base, const std::string& name) {
  auto& parent = static_cast<Ahead_Folder&>(parent_base);
  if (Group* g = parent.group.get()) {
    std::unique_lock<std::mutex> lock(shared_->m);
    std::size_t k = g->cursor;
    while (k < g->jobs.size() && g->jobs[k].name != name) ++k;
    if (k == g->jobs.size()) {
      // Not in listing order: looked for from the start.
      for (k = 0; k < g->cursor && g->jobs[k].name != name; ++k) {
      }
      if (k == g->cursor) k = g->jobs.size();
    }
    if (k < g->jobs.size()) {
      // The sub-folders passed over are not entered (left out by the caller).
      for (std::size_t i = g->cursor; i < k; ++i) {
        Job& skipped = g->jobs[i];
        if (skipped.state == Job::State::Pending) {
          skipped.state = Job::State::Taken;
        } else if (skipped.state == Job::State::Running) {
          skipped.abandoned = true;
        } else if (skipped.state == Job::State::Done) {
          if (skipped.opened.fd >= 0) ::close(skipped.opened.fd);
          skipped.opened.fd = -1;
          shared_->Give_Back(std::move(skipped.listed));
          skipped.state = Job::State::Taken;
          --shared_->ready;
        }
      }
      g->cursor = std::max(g->cursor, k + 1);
      Job& job = g->jobs[k];
      if (job.state == Job::State::Pending) {
        // No worker has started it: opened here, as a one-thread walk does.
        job.state = Job::State::Taken;
      } else if (job.state != Job::State::Taken && !job.abandoned) {
        // Being read or read (a job passed over before, when the caller goes
        // out of order, was given up: it is opened here instead).
        if (job.state != Job::State::Done) {
          // A worker is listing it right now: it is usually done within a
          // few microseconds, too soon to sleep and be woken.
          lock.unlock();
          Spin_Until([&] { return job.finished.load(std::memory_order_acquire); }, kSpin_Main);
          lock.lock();
        }
        if (job.state != Job::State::Done) {
          shared_->awaited = &job;
          shared_->done.wait(lock, [&] { return job.state == Job::State::Done; });
          shared_->awaited = nullptr;
        }
        job.state = Job::State::Taken;
        const bool window_was_full = shared_->ready >= kRead_Ahead;
        --shared_->ready;
        if (window_was_full) shared_->news.fetch_add(1, std::memory_order_release);
        ++shared_->taken_ready;
        const listing::Child_Open opened = job.opened;
        job.opened.fd = -1;
        std::unique_ptr<Packed_Listing> listed = std::move(job.listed);
        if (opened.fd < 0) shared_->Give_Back(std::move(listed));
        const bool wake = window_was_full && shared_->idle > 0;
        lock.unlock();
        if (wake) shared_->work.notify_one();
        if (opened.fd < 0) return {nullptr, opened.error};
        // The worker read the descriptor to its end (or to where it stopped):
        // a second listing of the folder starts again from the top.
        Folder_Open adopted =
            Wrap(posix_.Adopt_Folder(*parent.inner, name, opened.fd, opened.st, /*listed=*/true));
        static_cast<Ahead_Folder&>(*adopted.folder).listed = std::move(listed);
        return adopted;
      }
    }
  }
  return Wrap(posix_.Open_Folder(*parent.inner, name));
}

List_Status Parallel_Directory_Walker::Read_Folder(Folder& folder_base,
                                                   std::vector<Directory_Entry>& entries) {
  auto& folder = static_cast<Ahead_Folder&>(folder_base);
  List_Status status;
  if (folder.listed) {
    folder.listed->Unpack(entries);
    status = folder.listed->status;
    {
      std::lock_guard<std::mutex> lock(shared_->m);
      shared_->Give_Back(std::move(folder.listed));
    }
  } else {
    status = posix_.Read_Folder(*folder.inner, entries);
  }
  Start_Group(folder, entries);
  return status;
}

void Parallel_Directory_Walker::Start_Group(Ahead_Folder& folder,
                                            const std::vector<Directory_Entry>& entries) {
  if (folder.group) Close_Group(folder.group);  // listed again: a group anew
  std::size_t subfolders = 0;
  for (const Directory_Entry& e : entries) subfolders += e.Descend() ? 1 : 0;
  if (subfolders == 0) return;
  auto group = std::make_shared<Group>(subfolders);
  group->parent_fd = posix_.Duplicate_Descriptor(*folder.inner, group->dev);
  if (group->parent_fd < 0) return;  // the caller opens them itself
  std::size_t j = 0;
  for (const Directory_Entry& e : entries) {
    if (e.Descend()) group->jobs[j++].name = e.name;
  }
  folder.group = group;
  std::size_t wake = 0;
  {
    std::lock_guard<std::mutex> lock(shared_->m);
    shared_->groups.push_back(std::move(group));
    // Only the deepest groups are read ahead; a shallower one gives its
    // descriptor back, and the caller opens what is left of it itself.
    if (shared_->groups.size() > kGroups) {
      Group& old = *shared_->groups[shared_->groups.size() - 1 - kGroups];
      old.wants_fd = false;
      old.Release_Parent_Fd();
    }
    if (shared_->threads.empty()) {
      for (int i = 0; i < workers_; ++i) shared_->threads.emplace_back([this] { Work(); });
    }
    wake = std::min<std::size_t>(subfolders, static_cast<std::size_t>(shared_->idle));
    shared_->news.fetch_add(1, std::memory_order_release);
  }
  for (std::size_t i = 0; i < wake; ++i) shared_->work.notify_one();
}

void Parallel_Directory_Walker::Close_Group(std::shared_ptr<Group>& group) {
  bool wake = false;
  {
    std::lock_guard<std::mutex> lock(shared_->m);
    const bool window_was_full = shared_->ready >= kRead_Ahead;
    Group& g = *group;
    g.cancel.store(true, std::memory_order_relaxed);
    for (Job& j : g.jobs) {
      if (j.state == Job::State::Pending) {
        j.state = Job::State::Taken;
      } else if (j.state == Job::State::Running) {
        j.abandoned = true;
      } else if (j.state == Job::State::Done) {
        if (j.opened.fd >= 0) ::close(j.opened.fd);
        j.opened.fd = -1;
        shared_->Give_Back(std::move(j.listed));
        j.state = Job::State::Taken;
        --shared_->ready;
      }
    }
    g.next = g.jobs.size();
    g.wants_fd = false;
    g.Release_Parent_Fd();
    auto& groups = shared_->groups;
    groups.erase(std::find(groups.begin(), groups.end(), group));
    // Room in the window: idle workers look again. (A shallower group that
    // comes back within reach gave its descriptor back and has no work.)
    if (window_was_full) {
      shared_->news.fetch_add(1, std::memory_order_release);
      wake = shared_->idle > 0;
    }
  }
  group.reset();
  if (wake) shared_->work.notify_all();
}

void Parallel_Directory_Walker::Work() {
  std::vector<char> buffer;
  std::unique_lock<std::mutex> lock(shared_->m);
  for (;;) {
    std::shared_ptr<Group> group;
    Job* job = nullptr;
    if (!shared_->stop && shared_->ready < kRead_Ahead) {
      // The deepest group's sub-folders come first: the caller enters them
      // before the rest of the shallower folders' ones. Within a group the
      // workers start from the far end of the next kSpread sub-folders,
      // while the caller lists the near end itself: they meet in the middle
      // instead of taking turns at the same folder and waiting for each
      // other.
      auto& groups = shared_->groups;
      for (std::size_t i = groups.size(); i-- > 0 && i + kGroups >= groups.size();) {
        Group& g = *groups[i];
        if (g.parent_fd < 0) continue;
        while (g.next < g.jobs.size() && g.jobs[g.next].state != Job::State::Pending) ++g.next;
        const std::size_t end = std::min(g.jobs.size(), std::max(g.next, g.cursor) + kSpread);
        for (std::size_t k = end; k-- > g.next;) {
          if (g.jobs[k].state != Job::State::Pending) continue;
          group = groups[i];
          job = &g.jobs[k];
          break;
        }
        if (job != nullptr) break;
      }
    }
    if (job == nullptr) {
      if (shared_->stop) return;
      // The walking thread hands out work every few microseconds: watch for
      // it a moment before going to sleep.
      const std::uint64_t seen = shared_->news.load(std::memory_order_acquire);
      lock.unlock();
      const bool news = Spin_Until(
          [&] { return shared_->news.load(std::memory_order_acquire) != seen; }, kSpin_Worker);
      lock.lock();
      if (news || shared_->stop) continue;
      if (shared_->news.load(std::memory_order_acquire) == seen) {
        ++shared_->idle;
        shared_->work.wait(lock);
        --shared_->idle;
      }
      continue;
    }
    job->state = Job::State::Running;
    ++shared_->ready;
    ++group->opening;
    const int parent_fd = group->parent_fd;
    const dev_t dev = group->dev;
    std::unique_ptr<Packed_Listing> listed = shared_->Take_Spare();
    lock.unlock();

    const listing::Child_Open opened = listing::Open_Child(parent_fd, dev, job->name.c_str());
    lock.lock();
    --group->opening;
    group->Release_Parent_Fd();
    lock.unlock();

    if (opened.fd >= 0) {
      Packed_Listing& l = *listed;
      try {
        l.status = listing::List_Into(
            opened.fd, opened.st.st_dev, buffer, &group->cancel,
            [&l](const char* name, const listing::Entry_Facts& facts) {
              Packed_Listing::Row& row = l.rows.emplace_back();
              row.name_offset = l.names.size();
              row.name_length = std::strlen(name);
              row.facts = facts;
              l.names.append(name, row.name_length);
            });
      } catch (const std::bad_alloc&) {
        l.status = {List_Result::Cut_Short, ENOMEM};
      }
    }

    lock.lock();
    ++shared_->read_ahead;
    if (job->abandoned || group->cancel.load(std::memory_order_relaxed)) {
      if (opened.fd >= 0) ::close(opened.fd);
      shared_->Give_Back(std::move(listed));
      job->state = Job::State::Taken;
      --shared_->ready;
    } else {
      job->opened = opened;
      job->listed = std::move(listed);
      job->state = Job::State::Done;
      job->finished.store(true, std::memory_order_release);
      if (shared_->awaited == job) shared_->done.notify_one();
    }
  }
}

Crc_Result Parallel_Directory_Walker::File_CRC32(Folder& folder, const std::string& name) {
  return posix_.File_CRC32(*static_cast<Ahead_Folder&>(folder).inner, name);
}

Opened_File Parallel_Directory_Walker::Open_File(Folder& folder, const std::string& name) {
  return posix_.Open_File(*static_cast<Ahead_Folder&>(folder).inner, name);
}

std::string Parallel_Directory_Walker::Open_Path(Folder& folder, const std::string& name) {
  return posix_.Open_Path(*static_cast<Ahead_Folder&>(folder).inner, name);
}

int Walk_Threads_For(const std::string& root) {
  // Set by hand (a benchmark, a disk that says it turns and does not):
  // taken as it is.
  if (const char* forced = std::getenv("TESSARY_WALK_THREADS"); forced != nullptr && *forced != '\0') {
    const int n = std::atoi(forced);
    if (n >= 1 && n <= 16) return n;
  }
  cpu_set_t set;
  CPU_ZERO(&set);
  int cores = 1;
  if (::sched_getaffinity(0, sizeof set, &set) == 0) {
    cores = CPU_COUNT(&set);
  } else {
    cores = static_cast<int>(std::thread::hardware_concurrency());
  }
  const int threads = std::clamp(cores, 1, 4);
  if (threads == 1) return 1;
  struct stat st {};
  if (::stat(root.empty() ? "." : root.c_str(), &st) != 0) return threads;
  // Not a block device (tmpfs, a network file system, btrfs's own numbers):
  // nothing turns.
  if (major(st.st_dev) == 0) return threads;
  return Disk_Motion_Of("/sys", major(st.st_dev), minor(st.st_dev)) == Disk_Motion::Not_Known_To_Rotate
             ? threads
             : 1;
}

std::unique_ptr<Directory_Walker> Make_Directory_Walker(const std::string& root) {
  const int threads = Walk_Threads_For(root);
  if (threads <= 1) return std::make_unique<Posix_Directory_Walker>();
  // The walking thread reads too (what no worker has started): the workers
  // are the other threads.
  return std::make_unique<Parallel_Directory_Walker>(threads - 1);
}

}  // namespace tessary::platform
