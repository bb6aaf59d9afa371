// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/support/icons.h"

#include <QDir>
#include <QFileInfo>
#include <QStringList>

namespace tessary::gui {
namespace {

// Makes icon themes findable and serves icons from the theme or from the program's own folder.
// Setup_Icon_Theme stores that folder here, and Program_Icon reads it when the theme has no match,
// so the setup has to run before icons are asked for.
QString& Ico_Folder() {
  static QString folder;
  return folder;
}

}  // namespace

void Setup_Icon_Theme(const QString& program_folder) {
  Ico_Folder() = QDir(program_folder).filePath(QStringLiteral("Ico"));
  QStringList paths = QIcon::themeSearchPaths();
  QStringList data_dirs;
  const QString home_data = qEnvironmentVariable("XDG_DATA_HOME");
  data_dirs << (home_data.isEmpty() ? QDir::homePath() + QStringLiteral("/.local/share") : home_data);
  QString dirs = qEnvironmentVariable("XDG_DATA_DIRS");
  if (dirs.isEmpty()) dirs = QStringLiteral("/usr/local/share:/usr/share");
  data_dirs << dirs.split(QLatin1Char(':'), Qt::SkipEmptyParts);
  // Folders are appended behind the platform's own search paths, the user's data folder before the
  // system ones; those already listed or not present on disk are left out.
  for (const QString& d : data_dirs) {
    const QString icons = QDir(d).filePath(QStringLiteral("icons"));
    if (!paths.contains(icons) && QFileInfo(icons).isDir()) paths << icons;
  }
  QIcon::setThemeSearchPaths(paths);
  const QString breeze = QStringLiteral("breeze");
  const QString theme = QIcon::themeName();
  bool breeze_found = false;
  for (const QString& p : paths) {
    if (QFileInfo(QDir(p).filePath(breeze + QStringLiteral("/index.theme"))).exists()) breeze_found = true;
  }
  // Without an installed breeze theme both the theme and the fallback stay as the platform set
  // them.
  if (breeze_found) {
    if (theme.isEmpty() || theme == QStringLiteral("hicolor")) QIcon::setThemeName(breeze);
    QIcon::setFallbackThemeName(breeze);
  }
}

QIcon Program_Icon(const QString& theme_name, const QString& fallback) {
  // The theme is asked first, so the drawing in "Ico" serves only names it lacks; with neither,
  // the caller gets a null icon.
  if (!theme_name.isEmpty() && QIcon::hasThemeIcon(theme_name)) return QIcon::fromTheme(theme_name);
  const QString file = QDir(Ico_Folder()).filePath(fallback + QStringLiteral(".svg"));
  if (!fallback.isEmpty() && QFileInfo::exists(file)) return QIcon(file);
  return {};
}

QIcon Application_Icon() { return Program_Icon(QString(), QStringLiteral("tessary")); }

}  // namespace tessary::gui
