#pragma once

// Type names and icons of files by extension, from the shared MIME database
// and the icon theme, asked once per extension and cached. An extension the
// database does not know gets the generic icon and the name File "EXT".

#include <QIcon>
#include <QString>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace tessary::settings {
class Message_Catalogue;
}

namespace tessary::gui {

class File_Types {
 public:
  struct Type {
    QString name;
    QIcon icon;
    bool registered = false;
  };

  explicit File_Types(const settings::Message_Catalogue& messages);

  // The cache position of a file name's type; asks the database on a miss.
  int Type_Index(std::string_view file_name);
  const Type& At(int index) const { return types_[static_cast<std::size_t>(index)]; }
  // Forgets every type (the language changed the names).
  void Clear();

 private:
  const settings::Message_Catalogue& messages_;
  std::unordered_map<std::string, int> by_extension_;
  std::vector<Type> types_;
};

}  // namespace tessary::gui
