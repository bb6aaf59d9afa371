// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// File-type icons and type names (module FileIcons). On Linux the shared
// MIME database is the system's registry of extensions: an extension is
// registered when the database knows a type other than the generic one for
// it; the type name is that type's comment in the current language (the
// default QLocale) and the icon its theme icon. Each extension is asked once
// and cached; the first unregistered extension fixes the generic icon that
// every unregistered extension shares, and those get the name File "EXT".

#include <QIcon>
#include <QString>
#include <deque>
#include <string>
#include <string_view>
#include <unordered_map>

namespace tessary::settings {
class Message_Catalogue;
}

namespace tessary::gui {

// Images 0 to 5 of the file image lists are the group, disk and folder
// images and the three column-header sort marks; file types follow.
inline constexpr int kFirst_File_Type_Image = 6;

class File_Icons {
 public:
  struct File_Type {
    QString name;
    QIcon icon;
    bool registered = false;
    int image_index = kFirst_File_Type_Image;  // cache position + 6
  };

  explicit File_Icons(const settings::Message_Catalogue& messages);

  // Whether the MIME database knows a type other than the generic one for
  // `extension` (with its dot; any letter case). "" is never registered.
  static bool Extension_Registered(std::string_view extension);
  // The extension of a file name with its dot ("" when the name has none).
  static std::string_view Extension_Of(std::string_view file_name);

  // Type_Of_Extension: the type of an extension (with its dot), from the
  // cache or, on a miss, from the MIME database and the icon theme.
  const File_Type& Type_Of_Extension(std::string_view extension);
  // The cache position of a file name's type (asked on a miss).
  int Type_Index(std::string_view file_name);
  // The type name of a lower-case extension (with its dot), as
  // Type_Of_Extension names it, without the cache or any icon: what another
  // thread than the window's may ask (the MIME database may be asked from
  // any thread). `file_without_type` is the text File "%s" of the messages.
  static QString Type_Name(const std::string& extension, const std::string& file_without_type);
  const File_Type& At(int index) const { return types_[static_cast<std::size_t>(index)]; }
  int Count() const { return static_cast<int>(types_.size()); }
  // Forgets every type, e.g. after a language switch changed the names.
  void Clear();

  // The type names of the rows that are not files.
  QString Group_Type_Name() const;
  QString Disk_Type_Name() const;
  QString Folder_Type_Name() const;

 private:
  File_Type Ask_Database(const std::string& extension);

  const settings::Message_Catalogue& messages_;
  std::unordered_map<std::string, int> by_extension_;  // lower-case extension -> position
  std::deque<File_Type> types_;                        // a deque: references stay valid as it grows
  QIcon generic_icon_;
  bool have_generic_ = false;
};

// The theme icon of a MIME icon name, then of its generic icon name, then
// the program's own drawing "Ico/<fallback>.svg".
QIcon Mime_Icon(const QString& icon_name, const QString& generic_icon_name,
                const QString& fallback);

}  // namespace tessary::gui
