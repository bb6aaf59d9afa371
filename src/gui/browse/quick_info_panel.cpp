// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/browse/quick_info_panel.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

#include "gui/support/icons.h"

namespace tessary::gui {

Quick_Info_Panel::Quick_Info_Panel(QWidget* parent) : QFrame(parent) {
  setObjectName(QStringLiteral("Quick_Info_P"));
  setFrameShape(QFrame::StyledPanel);
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(6, 4, 4, 6);
  auto* head = new QHBoxLayout;
  image_ = new QLabel(this);
  image_->setObjectName(QStringLiteral("Quick_Info_Image"));
  image_->setFixedSize(32, 32);
  auto* titles = new QVBoxLayout;
  title_ = new QLabel(this);
  title_->setObjectName(QStringLiteral("Quick_Info_Title_L"));
  name_ = new QLabel(this);
  name_->setObjectName(QStringLiteral("Quick_Info_Name_L"));
  QFont bold = name_->font();
  bold.setBold(true);
  name_->setFont(bold);
  name_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  titles->addWidget(title_);
  titles->addWidget(name_);
  auto* close = new QToolButton(this);
  close->setObjectName(QStringLiteral("Quick_Info_Close_B"));
  close->setAutoRaise(true);
  // Tab goes from the tree to the file list; Ctrl+I closes the panel.
  close->setFocusPolicy(Qt::NoFocus);
  close->setIcon(Program_Icon(QStringLiteral("window-close"), QStringLiteral("close")));
  close->setToolTip(tr("Close"));
  connect(close, &QToolButton::clicked, this, &Quick_Info_Panel::Close_Requested);
  head->addWidget(image_, 0, Qt::AlignTop);
  head->addLayout(titles, 1);
  head->addWidget(close, 0, Qt::AlignTop);
  outer->addLayout(head);
  grid_ = new QGridLayout;
  grid_->setHorizontalSpacing(8);
  grid_->setVerticalSpacing(2);
  grid_->setColumnStretch(1, 1);
  outer->addLayout(grid_);
  outer->addStretch(1);
}

// The pool of label pairs grows to the longest list shown so far and never shrinks. After five
// lines, a call with three creates nothing, refills pairs 0 to 2 and hides pairs 3 and 4.
void Quick_Info_Panel::Show_Info(const Quick_Info& info) {
  shown_ = info;
  image_->setPixmap(info.icon.pixmap(32, 32));
  title_->setText(info.title);
  name_->setText(info.name);
  name_->setToolTip(info.name);
  while (rows_.size() < info.lines.size()) {
    auto* caption = new QLabel(this);
    auto* value = new QLabel(this);
    // The pool size before the insert is the new pair's index, its grid row and its object name's
    // number, so the three always agree.
    const int n = static_cast<int>(rows_.size());
    caption->setObjectName(QStringLiteral("Quick_Info_Caption_%1").arg(n));
    value->setObjectName(QStringLiteral("Quick_Info_Value_%1").arg(n));
    caption->setAlignment(Qt::AlignRight | Qt::AlignTop);
    value->setTextInteractionFlags(Qt::TextSelectableByMouse);
    value->setWordWrap(true);
    grid_->addWidget(caption, n, 0);
    grid_->addWidget(value, n, 1);
    rows_.emplace_back(caption, value);
  }
  for (std::size_t i = 0; i < rows_.size(); ++i) {
    const bool used = i < info.lines.size();
    rows_[i].first->setVisible(used);
    rows_[i].second->setVisible(used);
    if (used) {
      rows_[i].first->setText(info.lines[i].first);
      rows_[i].second->setText(info.lines[i].second);
    }
  }
}

}  // namespace tessary::gui
