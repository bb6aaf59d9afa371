// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/search/name_index_upkeep.h"

#include <QTimer>
#include <algorithm>
#include <chrono>
#include <set>

#include "core/search/name_summary.h"
#include "gui/support/qt_text.h"
#include "gui/support/worker.h"

namespace tessary::gui {

namespace {

// A step looks at disks for about this long (when none needs a rebuild),
// so that a user's job never waits long for it.
constexpr auto kStep_Budget = std::chrono::milliseconds(40);

std::vector<std::pair<std::int32_t, std::string>> Disks_Of(const catalogue::TDM& dm) {
  std::vector<std::pair<std::int32_t, std::string>> out;
  const catalogue::MemTable& t = dm.CD_T;
  if (!t.Active()) return out;
  const int id = dm.cd_col.Id;
  const int name = dm.cd_col.Name;
  if (id < 0 || name < 0) return out;
  // By row, not through the table's cursor, which a dialog may be using.
  for (std::size_t r = 0; r < t.Row_Count(); ++r)
    out.emplace_back(static_cast<std::int32_t>(t.Int(id, r)), std::string(t.Text(name, r)));
  return out;
}

}  // namespace

Name_Index_Upkeep::Name_Index_Upkeep(Gui_Context& context, QObject* parent)
    : QObject(parent), context_(context) {
  setObjectName(QStringLiteral("Name_Index_Upkeep"));
  timer_ = new QTimer(this);
  timer_->setSingleShot(true);
  connect(timer_, &QTimer::timeout, this, &Name_Index_Upkeep::Begin_Pass);
  // A job of the user's may have added, re-read or changed disks; a step
  // that gave way to it goes on.
  connect(&Core_Turns::Instance(), &Core_Turns::User_Jobs_Ended, this, [this] {
    if (stop_.load()) return;
    if (waiting_for_user_) {
      waiting_for_user_ = false;
      QTimer::singleShot(0, this, &Name_Index_Upkeep::Next_Step);
    }
    Schedule();
  });
}

Name_Index_Upkeep::~Name_Index_Upkeep() {
  Stop();
}

void Name_Index_Upkeep::Schedule(int delay_ms) {
  if (stop_.load()) return;
  if (in_pass_) {
    again_ = true;
    return;
  }
  timer_->start(delay_ms);
}

void Name_Index_Upkeep::Stop() {
  stop_.store(true);
  timer_->stop();
  if (step_) step_->Wait();
  step_.reset();
  in_pass_ = false;
}

bool Name_Index_Upkeep::Busy() const {
  return in_pass_ || timer_->isActive();
}

void Name_Index_Upkeep::Begin_Pass() {
  // A catalogue opened for reading is left as it is, derived files too.
  if (stop_.load() || in_pass_ || !context_.Writable()) return;
  if (Core_Turns::Instance().User_Jobs()) {
    // The catalogue is the job's; the pass follows its end.
    return;
  }
  in_pass_ = true;
  again_ = false;
  summary_looked_at_ = false;
  Delete_Orphans();
  queue_ = Disks_Of(*context_.dm);
  next_ = 0;
  Next_Step();
}

void Name_Index_Upkeep::Next_Step() {
  if (stop_.load() || !in_pass_ || step_) return;
  if (next_ >= queue_.size() && !summary_looked_at_) {
    summary_looked_at_ = true;
    if (Start_Summary_Step()) return;
  }
  if (next_ >= queue_.size()) {
    in_pass_ = false;
    queue_.clear();
    Q_EMIT Note_Changed({});
    Q_EMIT Pass_Finished();
    if (again_) Schedule();
    return;
  }
  rebuilt_.clear();
  catalogue::TDM* dm = context_.dm;
  auto step = std::make_unique<Worker>([this, dm](Progress&) {
    const auto until = std::chrono::steady_clock::now() + kStep_Budget;
    const Core_Turns& turns = Core_Turns::Instance();
    while (next_ < queue_.size() && !stop_.load() && !turns.User_Jobs()) {
      const auto& [id, name] = queue_[next_++];
      const QString note = To_Q(name);
      const auto outcome = keeper_.Look_At(*dm, id, &stop_, [this, note] {
        QMetaObject::invokeMethod(
            this, [this, note] { Q_EMIT Note_Changed(note); }, Qt::QueuedConnection);
      });
      // One rebuild per step: it may have taken a while already.
      if (outcome == search::Upkeep_Outcome::Rebuilt) {
        rebuilt_.push_back(id);
        break;
      }
      if (std::chrono::steady_clock::now() >= until) break;
    }
  });
  connect(step.get(), &Worker::Done, this, &Name_Index_Upkeep::Step_Done);
  if (!step->Start_Background()) {
    // A user's job runs or waits: this pass goes on when it has ended.
    waiting_for_user_ = true;
    return;
  }
  step_ = std::move(step);
}

bool Name_Index_Upkeep::Start_Summary_Step() {
  // Once every disk has been looked at: the catalogue's name summary, when
  // a change left it out of date (most of it is taken from the one there
  // before). A user's job that starts meanwhile ends the step unstamped;
  // the pass after the job builds it again.
  rebuilt_.clear();  // this step rebuilds no disk's index
  catalogue::TDM* dm = context_.dm;
  std::vector<std::int32_t> ids;
  ids.reserve(queue_.size());
  for (const auto& [id, name] : queue_) ids.push_back(id);
  auto step = std::make_unique<Worker>([this, dm, ids = std::move(ids)](Progress&) {
    if (search::Check_Name_Summary(*dm) == search::Name_Summary_State::Current) return;
    const Core_Turns& turns = Core_Turns::Instance();
    const search::Name_Summary_Build built = search::Build_Name_Summary(
        *dm, ids, [this, &turns] { return stop_.load() || turns.User_Jobs(); });
    if (built.stamped) summary_built_.fetch_add(1);
  });
  connect(step.get(), &Worker::Done, this, &Name_Index_Upkeep::Step_Done);
  if (!step->Start_Background()) return false;
  step_ = std::move(step);
  return true;
}

void Name_Index_Upkeep::Step_Done() {
  if (!step_) return;
  // The Worker emitted this signal: it is deleted once it has returned.
  step_.release()->deleteLater();
  rebuilt_count_ += static_cast<int>(rebuilt_.size());
  to_check_.insert(to_check_.end(), rebuilt_.begin(), rebuilt_.end());
  if (stop_.load()) return;
  if (Core_Turns::Instance().User_Jobs()) {
    waiting_for_user_ = true;
    return;
  }
  Delete_Orphans();
  // Through the event loop: the window stays live between steps.
  QTimer::singleShot(0, this, &Name_Index_Upkeep::Next_Step);
}

void Name_Index_Upkeep::Delete_Orphans() {
  // A disk deleted while its index was being built: its listing went with
  // it, and the index built from what was read before must go too.
  if (to_check_.empty() || context_.dm == nullptr) return;
  std::set<std::int32_t> disks;
  for (const auto& [id, name] : Disks_Of(*context_.dm)) disks.insert(id);
  for (const std::int32_t id : to_check_) {
    if (disks.count(id) == 0) {
      search::Delete_Name_Index(*context_.dm, id);
      keeper_.Forget(id);
    }
  }
  to_check_.clear();
}

}  // namespace tessary::gui
