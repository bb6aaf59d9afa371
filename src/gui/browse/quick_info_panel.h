// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The quick-info panel below the tree: the focused object's picture, a title
// line (what it is and its name) and pairs of captions and values.

#include <QFrame>
#include <QIcon>
#include <QString>
#include <utility>
#include <vector>

class QLabel;
class QGridLayout;
class QToolButton;

namespace tessary::gui {

struct Quick_Info {
  QIcon icon;
  QString title;  // "disk:"
  QString name;
  std::vector<std::pair<QString, QString>> lines;  // caption, value
};

class Quick_Info_Panel final : public QFrame {
  Q_OBJECT
 public:
  explicit Quick_Info_Panel(QWidget* parent = nullptr);
  void Show_Info(const Quick_Info& info);
  const Quick_Info& Shown() const { return shown_; }

 Q_SIGNALS:
  void Close_Requested();

 private:
  Quick_Info shown_;
  QLabel* image_;
  QLabel* title_;
  QLabel* name_;
  QGridLayout* grid_;
  std::vector<std::pair<QLabel*, QLabel*>> rows_;
};

}  // namespace tessary::gui
