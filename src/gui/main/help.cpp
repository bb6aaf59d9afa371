/*
 * Builds local URLs for the pages in the program's help folder, finding a topic number's page and
 * anchor in a fixed table, and hands them to the desktop.
 */
#include "gui/main/help.h"

#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>

namespace tessary::gui {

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
  static constexpr Topic kTopics[] = {
      {kHelp_Main_Window, "index.html", "main-window"},
      {kHelp_Keyboard, "keyboard.html", ""},
      {20, "index.html", "search"},
      {30, "index.html", "adding-disks"},
      {600, "index.html", "menus"},
      {650, "browsing.html", "groups"},
      {700, "browsing.html", "views"},
      {850, "index.html", "help"},
  };
  for (const Topic& t : kTopics) {
    if (t.number != topic) continue;
    QUrl url = Help_Page_Url(program_folder, QString::fromLatin1(t.page));
    if (*t.anchor != '\0') url.setFragment(QString::fromLatin1(t.anchor));
    return url;
  }
  // A number not in the table still gets help: the index page, without an anchor.
  return Help_Page_Url(program_folder, QStringLiteral("index.html"));
}

bool Open_Url(const QUrl& url) {
  // Only a local file can be looked for first. toLocalFile() leaves the fragment out, so an anchor
  // does not make an existing page look missing.
  if (url.isLocalFile() && !QFileInfo::exists(url.toLocalFile())) return false;
  return QDesktopServices::openUrl(url);
}

}  // namespace tessary::gui
