// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// One run of the search engine on a worker thread, for the search panel.
//
// The job owns the run: the engine is used on the job's thread from Start
// until Finished, and nothing else is shared between the threads. What the
// engine finds is taken off its page every 100 ms (and at the end) and sent
// as a plain value, a page of rows of its own, by a queued signal; the
// receiver appends it to what it shows. Stop is the engine's own flag (and
// one of the job's for a Stop that comes before the engine has started).
//
// A result page of a million rows is some 100 MB: moving it into larger
// arrays where they are first touched stalls the thread that does it for
// some 30 ms. So the job follows the shown page's sizes and room from the
// batches it sends, and a batch that needs more room comes with empty
// arrays of twice the room, made and touched on the job's thread, that the
// receiver moves its rows into (Found_Page::Append with a room); with the
// last batch, if asked, arrays of the page's final size. The arrays the
// page gives up are the receiver's to free. The rows a new search replaces
// are handed to the job, which frees them on its thread.

#include <QObject>
#include <QString>
#include <atomic>
#include <cstddef>
#include <exception>
#include <memory>

#include "core/search/engine.h"
#include "core/search/results.h"

namespace tessary::gui {

class Worker;

class Search_Job final : public QObject {
  Q_OBJECT
 public:
  // The run of `params` over `scope`, its results gathered on `engine`'s
  // current page (which may hold the rows a search in results starts
  // from). `shown` is the page the results are added to, as it is now (its
  // size and room are read here, nothing later); `to_free` is freed on the
  // job's thread; with `fit_at_end` the last batch brings the whole page in
  // arrays of its final size when the room left over is more than a quarter.
  Search_Job(search::Search_Engine& engine, search::T_Search_Params params, search::TSelected scope,
             const search::Found_Page& shown, search::Found_Page to_free, bool fit_at_end,
             QObject* parent = nullptr);
  // Stops the run and waits for its thread; what it still sends is dropped.
  ~Search_Job() override;

  void Start();
  // Ends the run after the current item (any thread).
  void Stop();
  // What the run threw, once Finished has been emitted.
  std::exception_ptr Error() const;
  // Blocks until the run's thread has ended, then delivers the batches and
  // the end it sent (tests; closing).
  void Wait();

 Q_SIGNALS:
  // Rows found since the last batch, in found order, and the disk being
  // searched (empty before the first); `room`, when not null, the arrays
  // to append them in (Found_Page::Append).
  void Batch(std::shared_ptr<search::Found_Page> rows, std::shared_ptr<search::Found_Page> room,
             QString disk_name);
  // The run has ended and its last batch has been delivered.
  void Finished();

 private:
  class Events;

  search::Search_Engine& engine_;
  std::unique_ptr<Events> events_;
  std::unique_ptr<Worker> worker_;
  std::atomic<bool> stop_{false};
};

}  // namespace tessary::gui
