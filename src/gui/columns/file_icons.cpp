// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/columns/file_icons.h"

#include <QMimeDatabase>
#include <QMimeType>

#include "core/base/text.h"
#include "core/settings/messages.h"
#include "gui/support/icons.h"
#include "gui/support/qt_text.h"

namespace tessary::gui {
namespace {

// The database is asked with a made-up name of the extension, never with a
// real file: only the extension counts, and nothing is read from disk.
QMimeType Type_For(std::string_view extension) {
  static const QMimeDatabase database;
  // The extension carries its own dot: ".mp3" is asked for as "temp_ico.mp3".
  return database.mimeTypeForFile(QStringLiteral("temp_ico") + To_Q(extension),
                                  QMimeDatabase::MatchExtension);
}

}  // namespace

QIcon Mime_Icon(const QString& icon_name, const QString& generic_icon_name,
                const QString& fallback) {
  for (const QString& name : {icon_name, generic_icon_name}) {
    // The theme is asked first, because fromTheme can return an empty icon for a name it lacks.
    // The specific icon wins over the generic one, and the program's own icon is the last resort.
    if (!name.isEmpty() && QIcon::hasThemeIcon(name)) return QIcon::fromTheme(name);
  }
  return Program_Icon(QString(), fallback);
}

File_Icons::File_Icons(const settings::Message_Catalogue& messages) : messages_(messages) {}

bool File_Icons::Extension_Registered(std::string_view extension) {
  if (extension.empty()) return false;
  // Lower-cased as in Type_Of_Extension, so ".MP3" and ".mp3" get the same answer.
  const QMimeType type = Type_For(Lower_Case(extension));
  // For an unknown extension the database returns its default type, not an invalid one, so both
  // tests are needed.
  return type.isValid() && !type.isDefault();
}

std::string_view File_Icons::Extension_Of(std::string_view file_name) {
  // The last dot counts and stays in the result: "a.tar.gz" gives ".gz", "README" gives an empty
  // view, and ".profile" is an extension as a whole.
  const std::size_t dot = file_name.rfind('.');
  return dot == std::string_view::npos ? std::string_view() : file_name.substr(dot);
}

QString File_Icons::Type_Name(const std::string& extension, const std::string& file_without_type) {
  const QMimeType mime = extension.empty() ? QMimeType() : Type_For(extension);
  // A type's own description is used when it has one; the default type's is passed over, as it
  // would say nothing about the extension.
  if (mime.isValid() && !mime.isDefault() && !mime.comment().isEmpty()) return mime.comment();
  // Unregistered (or a type without a name): File "EXT".
  const std::string_view bare =
      extension.empty() ? extension : std::string_view(extension).substr(1);
  // The extension goes in without its dot and in capitals: ".xyz" becomes "XYZ".
  QString name = To_Q(settings::Format_Text(file_without_type, {Upper_Case(bare)}));
  if (bare.empty()) {
    // A name without an extension: File "%s" would read File "", so the
    // empty quotes are dropped and the type reads File (Datei, ...).
    for (const QString& quotes : {QStringLiteral("\"\""), QStringLiteral("''"),
                                 QStringLiteral("\u201E\u201C"), QStringLiteral("\u201C\u201D"),
                                 QStringLiteral("\u00AB\u00BB"), QStringLiteral("\u00BB\u00AB")})
      name.remove(quotes);
    // Removes the space that stood before the quotes, so "File " becomes "File".
    name = name.simplified();
  }
  return name;
}

File_Icons::File_Type File_Icons::Ask_Database(const std::string& extension) {
  File_Type type;
  type.name = Type_Name(extension, messages_.Cap_Text(settings::cap_File_Without_Type));
  const QMimeType mime = extension.empty() ? QMimeType() : Type_For(extension);
  if (mime.isValid() && !mime.isDefault()) {
    type.registered = true;
    type.icon = Mime_Icon(mime.iconName(), mime.genericIconName(), QStringLiteral("file"));
    // Only a type with a description is finished here; one without goes on and has its icon
    // replaced by the generic one.
    if (!mime.comment().isEmpty()) return type;
  }
  // Unregistered (or a type without a name): the generic icon, fixed by the
  // first such extension.
  type.registered = false;
  if (!have_generic_) {
    static const QMimeDatabase database;
    const QMimeType generic = database.mimeTypeForName(QStringLiteral("application/octet-stream"));
    generic_icon_ =
        Mime_Icon(generic.iconName(), generic.genericIconName(), QStringLiteral("file"));
    have_generic_ = true;
  }
  type.icon = generic_icon_;
  return type;
}

const File_Icons::File_Type& File_Icons::Type_Of_Extension(std::string_view extension) {
  // The lower-case key lets all spellings of an extension share one entry; names without an
  // extension share the empty key.
  std::string key = Lower_Case(extension);
  if (const auto found = by_extension_.find(key); found != by_extension_.end())
    return types_[static_cast<std::size_t>(found->second)];
  File_Type type = Ask_Database(key);
  // Taken before the entry is added, so it is the index the entry will have. The third new
  // extension gets position 2 and image index 2 + kFirst_File_Type_Image.
  const int position = static_cast<int>(types_.size());
  type.image_index = position + kFirst_File_Type_Image;
  types_.push_back(std::move(type));
  // The map stores the position in types_, so the two must grow together and an entry must not
  // move to another position.
  by_extension_.emplace(std::move(key), position);
  return types_.back();
}

int File_Icons::Type_Index(std::string_view file_name) {
  // Takes the offset off again, which leaves the position in types_.
  return Type_Of_Extension(Extension_Of(file_name)).image_index - kFirst_File_Type_Image;
}

// Both containers are emptied together, since the map's positions point into types_. Positions are
// then given out from 0 again, so indexes obtained earlier no longer hold.
void File_Icons::Clear() {
  by_extension_.clear();
  types_.clear();
  have_generic_ = false;
  generic_icon_ = QIcon();
}

// This name and the two below are read from the catalogue at each call, while the names kept in
// types_ stay as they are until Clear.
QString File_Icons::Group_Type_Name() const {
  return To_Q(messages_.Cap_Text(settings::cap_Group_Type));
}
QString File_Icons::Disk_Type_Name() const {
  return To_Q(messages_.Cap_Text(settings::cap_Disk_Type));
}
QString File_Icons::Folder_Type_Name() const {
  return To_Q(messages_.Cap_Text(settings::cap_Folder_Type));
}

}  // namespace tessary::gui
