// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/main/search_notices.h"

#include <QApplication>
#include <memory>

#include "gui/search/search_panel.h"
#include "gui/support/desktop_notification.h"

namespace tessary::gui {

// Each started search gets a fresh Job_Notice in a shared holder that both handlers own, so it
// outlives this call; when the run finishes, it receives the panel's count text and is destroyed.
void Notify_Ended_Searches(Search_Panel& panel) {
  auto notice = std::make_shared<std::unique_ptr<Job_Notice>>();
  QObject::connect(&panel, &Search_Panel::Run_Started, &panel, [notice] {
    *notice = std::make_unique<Job_Notice>(Job_Notice::Text("Search", "Search"));
  });
  QObject::connect(&panel, &Search_Panel::Run_Finished, &panel, [notice, &panel] {
    if (*notice) (*notice)->Finish(panel.Count_Text());
    notice->reset();
  });
}

}  // namespace tessary::gui
