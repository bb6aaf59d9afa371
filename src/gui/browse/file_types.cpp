/*
 * Turns a file name into a position in a growing vector of types. The extension, lower-cased, is
 * the map key; a miss appends a type to the vector and records its position in the map.
 */
#include "gui/browse/file_types.h"

#include <QMimeDatabase>

#include "core/base/text.h"
#include "core/catalogue/list_order.h"
#include "core/settings/messages.h"
#include "gui/support/icons.h"
#include "gui/support/qt_text.h"

namespace tessary::gui {

File_Types::File_Types(const settings::Message_Catalogue& messages) : messages_(messages) {}

// Both containers go together, since the map's values are positions in the vector. Positions
// handed out before this call no longer hold.
void File_Types::Clear() {
  by_extension_.clear();
  types_.clear();
}

int File_Types::Type_Index(std::string_view file_name) {
  const std::string_view ext = catalogue::Sort_Extension(file_name);
  std::string key = Lower_Case(ext);
  if (const auto found = by_extension_.find(key); found != by_extension_.end()) return found->second;
  static const QMimeDatabase database;
  Type type;
  if (!key.empty()) {
    // A made-up name such as x.pdf is enough, because the match goes by extension and opens no
    // file.
    const QMimeType mime =
        database.mimeTypeForFile(QStringLiteral("x.") + To_Q(key), QMimeDatabase::MatchExtension);
    if (mime.isValid() && !mime.isDefault()) {
      type.registered = true;
      type.name = mime.comment();
      type.icon = Program_Icon(mime.iconName(), QString());
      if (type.icon.isNull()) type.icon = Program_Icon(mime.genericIconName(), QStringLiteral("file"));
    }
  }
  if (!type.registered) {
    type.name = To_Q(settings::Format_Text(messages_.Cap_Text(settings::cap_File_Without_Type),
                                           {Upper_Case(ext)}));
    type.icon = Program_Icon(QStringLiteral("application-octet-stream"), QStringLiteral("file"));
  }
  types_.push_back(std::move(type));
  const int index = static_cast<int>(types_.size()) - 1;
  by_extension_.emplace(std::move(key), index);
  return index;
}

}  // namespace tessary::gui
