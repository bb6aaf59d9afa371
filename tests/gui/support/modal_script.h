// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Drives the modal windows a command opens, for the desktop suites.

#include <QApplication>
#include <QDialog>
#include <QObject>
#include <QString>
#include <QTest>
#include <QTimer>
#include <QWidget>
#include <cstddef>
#include <functional>
#include <utility>
#include <vector>

namespace tessary::gui::testing {

// Acts on modal windows as they come up, in order: each step waits for a
// modal window of its object name.
class Modal_Script {
 public:
  using Act = std::function<void(QWidget&)>;
  void Then(const char* name, Act act) {
    steps_.push_back({QString::fromLatin1(name), std::move(act)});
  }
  // Runs `open` (which returns when the command is done) while acting.
  void Run(const std::function<void()>& open) {
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [this] {
      if (next_ >= steps_.size()) return;
      QWidget* modal = QApplication::activeModalWidget();
      if (modal == nullptr || !modal->isVisible() || modal->objectName() != steps_[next_].first)
        return;
      const std::size_t step = next_++;
      steps_[step].second(*modal);
      // A step whose check failed closes its window: the test then fails
      // instead of waiting for ever.
      if (QTest::currentTestFailed()) {
        if (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget()))
          dialog->reject();
      }
    });
    poll.start(5);
    open();
  }
  std::size_t Done() const { return next_; }
  std::size_t Steps() const { return steps_.size(); }

 private:
  std::vector<std::pair<QString, Act>> steps_;
  std::size_t next_ = 0;
};

}  // namespace tessary::gui::testing
