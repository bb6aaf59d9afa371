// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/search/search_job.h"

#include <QCoreApplication>
#include <QEvent>
#include <algorithm>
#include <chrono>
#include <utility>

#include "gui/support/qt_text.h"
#include "gui/support/worker.h"

namespace tessary::gui {

namespace {

constexpr auto kBatch_Interval = std::chrono::milliseconds(100);

// The room of a page's arrays, in elements.
struct Room {
  std::size_t items = 0;
  std::size_t sorted = 0;
  std::size_t names = 0;
  std::size_t extras = 0;
};

Room Room_Of(const search::Found_Page& page) {
  return {page.Items.capacity(), page.Sorted.capacity(), page.Names.capacity(), page.Extras.capacity()};
}

// The rule of Found_Page::Trim_Slack: more than a quarter to spare.
bool Slack(std::size_t room, std::size_t needed) { return room - needed > needed / 4; }

// Empty arrays of the given room (0: none), their memory touched here so
// that the thread that fills them does not wait for the system to map it.
search::Found_Page Empty_With_Room(const Room& room) {
  search::Found_Page out;
  out.Items.resize(room.items);
  out.Items.clear();
  out.Sorted.resize(room.sorted);
  out.Sorted.clear();
  out.Names.resize(room.names);
  out.Names.clear();
  out.Extras.resize(room.extras);
  out.Extras.clear();
  return out;
}

}  // namespace

// The engine's events, on the job's thread: every 100 ms the items on the
// engine's page are taken off it and sent to the job's own thread as a
// batch, with the larger arrays the shown page needs for them when it has
// not the room. The shown page's sizes and room are followed here from the
// batches sent (it changes by them alone while the job runs). Its members
// are touched by the job's thread alone, but for the constructor's.
class Search_Job::Events final : public search::Search_Events {
 public:
  using Clock = std::chrono::steady_clock;

  Events(Search_Job& job, const search::Found_Page& shown, bool fit_at_end)
      : job_(job),
        fit_at_end_(fit_at_end),
        keep_names_(shown.Count == 0),
        count_(shown.Count),
        size_{shown.Items.size(), shown.Sorted.size(), shown.Names.size(), shown.Extras.size()},
        room_(Room_Of(shown)) {}

  void Disk_Started(std::string_view name) override {
    // A Stop that came before the engine raised its running flag.
    if (job_.stop_.load()) job_.engine_.Stop();
    disk_ = To_Q(name);
    Maybe_Send();
  }
  void Item_Added(std::int32_t) override { Maybe_Send(); }

  void Send(bool last = false) {
    last_sent_ = Clock::now();
    auto rows = std::make_shared<search::Found_Page>(job_.engine_.Pages().Current().Take_Items());
    const search::Found_Page& found = *rows;
    const auto n = static_cast<std::size_t>(found.Count);
    if (count_ == 0 && found.Count > 0) {
      // An empty page takes the batch's arrays; its own order array is
      // made as long as the batch.
      size_ = {found.Items.size(), n, found.Names.size(), found.Extras.size()};
      room_ = {found.Items.capacity(), std::max(room_.sorted, n), found.Names.capacity(),
               found.Extras.capacity()};
    } else {
      size_ = {size_.items + found.Items.size(), size_.sorted + n, size_.names + found.Names.size(),
               size_.extras + found.Extras.size()};
    }
    count_ += found.Count;
    if (keep_names_) names_.append(found.Names);
    // Per array: twice the room when it lacks room; with the last batch of a
    // run that fits its page, exactly the room needed when it lacks room or
    // has more than a quarter to spare.
    const bool fit = last && fit_at_end_;
    bool any = false;
    auto target = [&](std::size_t& room, std::size_t needed) -> std::size_t {
      std::size_t want = 0;
      if (needed > room) {
        want = fit ? needed : std::max(needed, room * 2);
      } else if (fit && Slack(room, needed)) {
        want = needed;
      }
      if (want == 0) return 0;
      room = want;
      any = true;
      return want;
    };
    const Room wanted{target(room_.items, size_.items), target(room_.sorted, size_.sorted),
                      target(room_.names, size_.names), target(room_.extras, size_.extras)};
    std::shared_ptr<search::Found_Page> room;
    if (any) {
      room = std::make_shared<search::Found_Page>(Empty_With_Room(wanted));
      // The names as the page holds them before the batch: copied here, not
      // by the receiver.
      if (keep_names_ && wanted.names > 0) room->Names.append(names_, 0, names_.size() - found.Names.size());
    }
    Search_Job* job = &job_;
    QMetaObject::invokeMethod(
        job,
        [job, rows = std::move(rows), room = std::move(room), disk = disk_] {
          Q_EMIT job->Batch(rows, room, disk);
        },
        Qt::QueuedConnection);
  }

 private:
  void Maybe_Send() {
    if (Clock::now() - last_sent_ >= kBatch_Interval) Send();
  }

  Search_Job& job_;
  const bool fit_at_end_;
  // When the page started empty, a copy of its names (of every batch sent),
  // so that a larger names array comes filled.
  const bool keep_names_;
  std::string names_;
  // The shown page as the batches sent leave it: its item count, the sizes
  // and the room of its arrays.
  std::int32_t count_ = 0;
  Room size_;
  Room room_;
  QString disk_;
  Clock::time_point last_sent_{};
};

Search_Job::Search_Job(search::Search_Engine& engine, search::T_Search_Params params,
                       search::TSelected scope, const search::Found_Page& shown,
                       search::Found_Page to_free, bool fit_at_end, QObject* parent)
    : QObject(parent), engine_(engine), events_(std::make_unique<Events>(*this, shown, fit_at_end)) {
  auto freed = std::make_shared<search::Found_Page>(std::move(to_free));
  worker_ = std::make_unique<Worker>(
      [this, params = std::move(params), scope = std::move(scope), freed](Progress&) mutable {
        freed.reset();
        engine_.Search_Catalogue(params, scope, *events_);
        events_->Send(true);
      });
  // Queued behind every batch the run sent, the end comes after them; it is
  // queued once more so that the window gets its turn between the last
  // batch and the end (the two would otherwise run as one piece of work).
  connect(worker_.get(), &Worker::Done, this,
          [this] { QMetaObject::invokeMethod(this, &Search_Job::Finished, Qt::QueuedConnection); });
}

Search_Job::~Search_Job() {
  Stop();
  // Batches still queued for this object are dropped with it.
  worker_->Wait();
}

void Search_Job::Start() { worker_->Start(); }

void Search_Job::Stop() {
  stop_.store(true);
  engine_.Stop();
}

std::exception_ptr Search_Job::Error() const { return worker_->Error(); }

void Search_Job::Wait() {
  worker_->Wait();
  // The batches were queued for this object, the end for the worker after
  // them, which queues it again for this object: all are delivered here, in
  // that order, and nothing else is.
  QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
  QCoreApplication::sendPostedEvents(worker_.get(), QEvent::MetaCall);
  QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
}

}  // namespace tessary::gui
