// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/support/help.h"

#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>

namespace tessary::gui {

// Turns help topic numbers into addresses of local pages and opens addresses through the desktop.
// Help_Url looks the topic up in a table, lets Help_Page_Url build the file address, and falls
// back to index.html for an unlisted number. Open_Url takes any address, but tests a local one for
// existence first.
QUrl Help_Page_Url(const QString& program_folder, const QString& page) {
  const QString path = QDir(program_folder).filePath(QStringLiteral("help/") + page);
  return QUrl::fromLocalFile(path);
}

QUrl Help_Url(const QString& program_folder, int topic) {
  struct Topic {
    int number;
    const char* page;
    const char* anchor;
  };
  // Several topics may share a page and differ only in the anchor: 20 opens search.html at its
  // top, 25 opens search.html#on-computer. The search takes the first match, so a number should
  // appear once.
  static constexpr Topic kTopics[] = {
      {kHelp_Main_Window, "main-window.html", ""},
      {kHelp_Keyboard, "keyboard.html", ""},
      {20, "search.html", ""},
      {25, "search.html", "on-computer"},
      {30, "adding-disks.html", ""},
      {45, "properties.html", ""},
      {46, "reports.html", "several-disks"},
      {60, "reports.html", ""},
      {210, "loans.html", ""},  // loan dialog
      {220, "loans.html", ""},  // list of loans
      {230, "loans.html", ""},  // borrowers
      {280, "loans.html", ""},  // locations
      {300, "properties.html", "alt-naming"},
      {600, "index.html", "menus"},
      {650, "browsing.html", "groups"},
      {700, "browsing.html", "views"},
      {850, "index.html", "help"},
      {2200, "adding-disks.html", "audio-cds"},
      {3100, "exchange.html", "exchange"},
      {1100, "add-ons.html", "cover-designers"},
      {1200, "macros.html", ""},
      {4500, "add-ons.html", ""},
  };
  for (const Topic& t : kTopics) {
    if (t.number != topic) continue;
    QUrl url = Help_Page_Url(program_folder, QString::fromLatin1(t.page));
    // The anchor is set as the fragment, not joined to the page name, because fromLocalFile would
    // treat a "#" as part of the file name.
    if (*t.anchor != '\0') url.setFragment(QString::fromLatin1(t.anchor));
    return url;
  }
  return Help_Page_Url(program_folder, QStringLiteral("index.html"));
}

bool Open_Url(const QUrl& url) {
  if (url.isLocalFile() && !QFileInfo::exists(url.toLocalFile())) return false;
  return QDesktopServices::openUrl(url);
}

}  // namespace tessary::gui
