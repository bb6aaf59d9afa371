// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// A fixed set of threads, each with a context of its own that only it uses
// (for the catalogue: its own reading of the catalogue, so that the core's
// one-thread-at-a-time rule holds with nothing shared), and one bounded
// queue of tasks. A task that finds the queue full is refused at once; one
// that waited longer than the queue allows, or is still queued when the pool
// stops, is refused instead of run, so its caller always hears back.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace tessary::serve {

template <class Context>
class Worker_Pool {
 public:
  struct Task {
    std::function<void(Context&)> run;
    std::function<void()> refuse;  // instead of run: the pool is full, late or stopping
    std::chrono::steady_clock::time_point queued{};
  };

  // `make` builds a thread's context on that thread.
  Worker_Pool(std::size_t threads, std::size_t max_queued, std::chrono::milliseconds max_wait,
              std::function<std::unique_ptr<Context>()> make)
      : max_queued_(max_queued), max_wait_(max_wait), make_(std::move(make)) {
    for (std::size_t i = 0; i < threads; ++i) threads_.emplace_back([this] { Work(); });
  }
  ~Worker_Pool() { Stop(); }
  Worker_Pool(const Worker_Pool&) = delete;
  Worker_Pool& operator=(const Worker_Pool&) = delete;

  // Queues the task; false (and nothing run or refused) when the queue is
  // full or the pool is stopping.
  bool Submit(std::function<void(Context&)> run, std::function<void()> refuse) {
    {
      std::lock_guard lock(mutex_);
      if (stopping_ || queue_.size() >= max_queued_) return false;
      queue_.push_back(Task{std::move(run), std::move(refuse), std::chrono::steady_clock::now()});
    }
    ready_.notify_one();
    return true;
  }

  // Refuses what is queued, lets the running tasks end and joins the threads.
  void Stop() {
    std::deque<Task> dropped;
    {
      std::lock_guard lock(mutex_);
      if (stopping_ && threads_.empty()) return;
      stopping_ = true;
      dropped.swap(queue_);
    }
    ready_.notify_all();
    for (auto& t : dropped) {
      if (t.refuse) t.refuse();
    }
    for (auto& t : threads_) {
      if (t.joinable()) t.join();
    }
    threads_.clear();
  }

  std::size_t Queued() const {
    std::lock_guard lock(mutex_);
    return queue_.size();
  }

 private:
  void Work() {
    std::unique_ptr<Context> context = make_();
    for (;;) {
      Task task;
      {
        std::unique_lock lock(mutex_);
        ready_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
        if (queue_.empty()) return;  // stopping
        task = std::move(queue_.front());
        queue_.pop_front();
      }
      if (std::chrono::steady_clock::now() - task.queued > max_wait_) {
        if (task.refuse) task.refuse();
      } else {
        task.run(*context);
      }
    }
  }

  const std::size_t max_queued_;
  const std::chrono::milliseconds max_wait_;
  std::function<std::unique_ptr<Context>()> make_;
  mutable std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<Task> queue_;
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};

}  // namespace tessary::serve
