// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/scanning/file_import.h"

#include <unistd.h>

#include <cerrno>

#include "core/base/error.h"
#include "core/base/text.h"
#include "core/catalogue/body_store.h"
#include "core/platform/directory_walker.h"
#include "core/platform/regular_file.h"
#include "core/scanning/converter_host.h"

namespace tessary::scanning {

std::int32_t Memory_Body_Sink::Add_Body(const Body& body) {
  Stored stored{body.kind, body.has_type, body.type, {}};
  if (!Read_Body_Bytes(body, stored.bytes)) return 0;
  std::int32_t number = bodies.empty() ? 1 : bodies.rbegin()->first + 1;
  bodies.emplace(number, std::move(stored));
  return number;
}

std::int32_t Store_Body_Sink::Add_Body(const Body& body) {
  if (!opened_) {
    // The catalogue's own store cannot be made (a full or read-only disk):
    // that ends the scan with the reason, rather than a disk silently
    // without the bodies it was read for.
    store_.Open_For_Writing(path_);
    opened_ = true;
  }
  std::string_view type = body.has_type ? std::string_view(body.type) : std::string_view();
  if (body.text) return store_.Add_Body_Bytes(*body.text, body.kind, type);
  return store_.Add_Body_From_File(body.path, body.length, body.kind, type);
}

bool Read_Body_Bytes(const Body& body, std::string& out) {
  if (body.text) {
    out = *body.text;
    return true;
  }
  if (body.length < 0) return false;
  const platform::Opened_File file = platform::Open_Regular_File(body.path);
  if (!file.Ok()) return false;
  out.resize(static_cast<std::size_t>(body.length));
  std::size_t done = 0;
  while (done < out.size()) {
    ssize_t got = read(file.fd, out.data() + done, out.size() - done);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    done += static_cast<std::size_t>(got);
  }
  close(file.fd);
  return done == out.size();
}

std::int32_t File_Importer::Import_File(platform::Directory_Walker& tree, platform::Folder& folder,
                                        const std::string& name, std::int64_t size,
                                        const std::optional<std::string>& text) {
  read_failure_.clear();
  if (size == 0) return 0;
  Body body;
  bool converted = false;
  if (text) {
    body.kind = TParsed_Action_Data::kConverter;
    body.has_type = true;
    body.type = "txt";
    body.text = *text + "\r\n";
    body.length = static_cast<std::int64_t>(body.text->size());
  } else {
    std::optional<TParsed_Action_Data> action = match_ ? match_(name, size) : std::nullopt;
    if (!action) return 0;
    // Open the file here first: a file that cannot be read is named in the
    // scan's warnings, and a converter reads this very descriptor.
    const platform::Opened_File source = tree.Open_File(folder, name);
    if (!source.Ok()) {
      read_failure_ = "cannot be read for import: " + platform::Walk_Error_Text(source.error);
      return 0;
    }
    struct Closer {
      int fd;
      ~Closer() { close(fd); }
    } closer{source.fd};
    body.kind = action->Kind;
    switch (action->Kind) {
      case TParsed_Action_Data::kCopy_Whole:
      case TParsed_Action_Data::kCopy_Part:
        body.path = tree.Open_Path(folder, name);
        body.length =
            action->Kind == TParsed_Action_Data::kCopy_Whole ? size : Import_Size(*action, size);
        break;
      default: {
        Converter_Output out = host_.Run_Converter_For(
            *action, platform::Join_Path(folder.Path(), name), source.fd, size);
        if (!out.ok) return 0;
        converted = true;
        body.length = static_cast<std::int64_t>(out.body.size());
        body.text = std::move(out.body);
        body.has_type = out.has_type;
        if (out.has_type) body.type = out.type;
        break;
      }
    }
  }
  std::int32_t number = sink_.Add_Body(body);
  if (number > 0) {
    ++stored_;
  } else if (!text && !converted) {
    read_failure_ = "cannot be copied into the body store";
  }
  return number;
}

std::int32_t File_Importer::Import_File(const std::string& folder_path, const std::string& name,
                                        std::int64_t size, const std::optional<std::string>& text) {
  platform::Posix_Directory_Walker tree;
  platform::Folder_Open folder = tree.Open_Root(folder_path);
  if (!folder.folder) {
    read_failure_ = "cannot be read for import: " + platform::Walk_Error_Text(folder.error);
    return 0;
  }
  return Import_File(tree, *folder.folder, name, size, text);
}

std::string Find_Property(std::string_view body, std::string_view name) {
  if (name.empty()) return {};
  std::string key(name);
  key += ' ';
  auto value_of = [](std::string_view rest) {
    std::string_view line = rest.substr(0, rest.find_first_of("\r\n"));
    std::size_t colon = line.find(':');
    if (colon != std::string_view::npos) line = line.substr(colon + 1);
    return std::string(Trim(line));
  };
  // First a line of this property: the name at the start of a line, then
  // blanks up to the ":" (or no ":" at all). A longer name that begins
  // with this one ("Album artist" for "Album"), and the name inside another
  // property's value, are not it.
  for (std::size_t at = 0; at < body.size();) {
    if (body.compare(at, key.size(), key) == 0) {
      std::string_view rest = body.substr(at + key.size());
      std::string_view line = rest.substr(0, rest.find_first_of("\r\n"));
      std::size_t colon = line.find(':');
      if (colon == std::string_view::npos ||
          line.substr(0, colon).find_first_not_of(' ') == std::string_view::npos)
        return value_of(rest);
    }
    std::size_t end = body.find('\n', at);
    if (end == std::string_view::npos) break;
    at = end + 1;
  }
  // Otherwise the name followed by a blank anywhere else in a line.
  for (std::size_t at = body.find(key); at != std::string_view::npos; at = body.find(key, at + 1)) {
    if (at == 0 || body[at - 1] == '\n') continue;
    return value_of(body.substr(at + key.size()));
  }
  return {};
}

}  // namespace tessary::scanning
