#include "core/scanning/file_import.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "core/base/error.h"
#include "core/base/text.h"
#include "core/catalogue/body_store.h"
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
    try {
      store_.Open_For_Writing(path_);
    } catch (const Error&) {
      return 0;  // the file gets no body; the scan goes on
    }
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
  int fd = open(body.path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  out.resize(static_cast<std::size_t>(body.length));
  std::size_t done = 0;
  while (done < out.size()) {
    ssize_t got = read(fd, out.data() + done, out.size() - done);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    done += static_cast<std::size_t>(got);
  }
  close(fd);
  return done == out.size();
}

std::int32_t File_Importer::Import_File(const std::string& folder_path, const std::string& name,
                                        std::int64_t size, const std::optional<std::string>& text) {
  if (size == 0) return 0;
  Body body;
  std::string converter_output;
  if (text) {
    body.kind = TParsed_Action_Data::kConverter;
    body.has_type = true;
    body.type = "txt";
    body.text = *text + "\r\n";
    body.length = static_cast<std::int64_t>(body.text->size());
  } else {
    std::optional<TParsed_Action_Data> action = match_ ? match_(name, size) : std::nullopt;
    if (!action) return 0;
    std::string path = folder_path;
    if (!path.empty() && path.back() != '/') path += '/';
    path += name;
    body.kind = action->Kind;
    switch (action->Kind) {
      case TParsed_Action_Data::kCopy_Whole:
        body.path = path;
        body.length = size;
        break;
      case TParsed_Action_Data::kCopy_Part:
        body.path = path;
        body.length = Import_Size(*action, size);
        break;
      default: {
        Converter_Output out = host_.Run_Converter_For(*action, path, size);
        if (!out.ok) return 0;
        converter_output = out.path;
        body.path = out.path;
        body.length = out.length;
        body.has_type = out.has_type;
        if (out.has_type) body.type = out.type;
        break;
      }
    }
  }
  std::int32_t number = sink_.Add_Body(body);
  if (!converter_output.empty()) unlink(converter_output.c_str());
  if (number > 0) ++stored_;
  return number;
}

std::string Find_Property(std::string_view body, std::string_view name) {
  if (name.empty()) return {};
  std::string key(name);
  key += ' ';
  std::size_t at = body.find(key);
  if (at == std::string_view::npos) return {};
  std::string_view rest = body.substr(at + key.size());
  std::size_t line_end = rest.find_first_of("\r\n");
  std::string_view line = rest.substr(0, line_end);
  std::size_t colon = line.find(':');
  if (colon != std::string_view::npos) line = line.substr(colon + 1);
  return std::string(Trim(line));
}

}  // namespace tessary::scanning
