// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// A search that ends while none of the program's windows is active tells
// the desktop so (Job_Notice), with the result count the panel shows.

namespace tessary::gui {

class Search_Panel;

void Notify_Ended_Searches(Search_Panel& panel);

}  // namespace tessary::gui
