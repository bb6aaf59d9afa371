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

// Turns a scanned file into a stored body, from given text, a copy or a converter's output, and
// hands it to a Body_Sink that answers with a number. Import_File and Queue_File both go through
// Import, which either finishes the file at once or leaves it with the converter host. The
// callbacks in queued_ stand in the same order as the host's queue, so the next output belongs to
// the front callback. Anything stored directly first finishes the queue, which keeps body numbers
// in the order the files were given.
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
  // read may return fewer bytes than asked, so it repeats until the buffer is full; a file shorter
  // than body.length ends the loop early and the final comparison gives false.
  while (done < out.size()) {
    ssize_t got = read(file.fd, out.data() + done, out.size() - done);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    done += static_cast<std::size_t>(got);
  }
  close(file.fd);
  return done == out.size();
}

File_Importer::~File_Importer() {
  Drop_Queued();
}

std::int32_t File_Importer::Import_File(platform::Directory_Walker& tree, platform::Folder& folder,
                                        const std::string& name, std::int64_t size,
                                        const std::optional<std::string>& text) {
  std::int32_t number = 0;
  // With queue false, Import calls the callback before it returns, so number is set by then.
  Import(tree, folder, name, size, text, false, [&](std::int32_t n) { number = n; });
  return number;
}

void File_Importer::Queue_File(platform::Directory_Walker& tree, platform::Folder& folder,
                               const std::string& name, std::int64_t size, Body_Done done) {
  Import(tree, folder, name, size, std::nullopt, true, done);
}

void File_Importer::Finish_Queued() {
  while (!queued_.empty()) Finish_One();
}

void File_Importer::Drop_Queued() {
  if (queued_.empty()) return;
  queued_.clear();
  host_.Drop_Queued();
}

void File_Importer::Finish_One() {
  Converter_Output out = host_.Next_Output();
  // Taken off the queue before it is called, so the callback sees a queue that matches the host's
  // again.
  Body_Done done = std::move(queued_.front());
  queued_.pop_front();
  done(Store_Output(out));
}

std::int32_t File_Importer::Store_Output(Converter_Output& out) {
  if (!out.ok) return 0;
  Body body;
  body.kind = TParsed_Action_Data::kConverter;
  body.length = static_cast<std::int64_t>(out.body.size());
  body.text = std::move(out.body);
  body.has_type = out.has_type;
  if (out.has_type) body.type = out.type;
  return Store(body, true);
}

std::int32_t File_Importer::Store(const Body& body, bool converted) {
  std::int32_t number = sink_.Add_Body(body);
  if (number > 0) {
    ++stored_;
  } else if (!body.text && !converted) {
    // Kept to plain copies: a converter's output may belong to an earlier file than the one
    // Read_Failure() speaks of.
    read_failure_ = "cannot be copied into the body store";
  }
  return number;
}

void File_Importer::Import(platform::Directory_Walker& tree, platform::Folder& folder,
                           const std::string& name, std::int64_t size,
                           const std::optional<std::string>& text, bool queue,
                           const Body_Done& done) {
  // From here done is called once on every path except for a queued file, whose call comes later
  // from Finish_One, or not at all after Drop_Queued.
  read_failure_.clear();
  if (size == 0) return done(0);
  Body body;
  if (text) {
    // Bodies are numbered in order: the queued files' first.
    Finish_Queued();
    body.kind = TParsed_Action_Data::kConverter;
    body.has_type = true;
    body.type = "txt";
    body.text = *text + "\r\n";
    // The length counts the added line end: a text of 5 bytes gives 7.
    body.length = static_cast<std::int64_t>(body.text->size());
    return done(Store(body, false));
  }
  std::optional<TParsed_Action_Data> action = match_ ? match_(name, size) : std::nullopt;
  if (!action) return done(0);
  // Open the file here first: a file that cannot be read is named in the
  // scan's warnings, and a converter reads this very descriptor.
  const platform::Opened_File source = tree.Open_File(folder, name);
  if (!source.Ok()) {
    read_failure_ = "cannot be read for import: " + platform::Walk_Error_Text(source.error);
    return done(0);
  }
  body.kind = action->Kind;
  switch (action->Kind) {
    case TParsed_Action_Data::kCopy_Whole:
    case TParsed_Action_Data::kCopy_Part: {
      // Closes the descriptor at the end of this case, after Store and done have run.
      struct Closer {
        int fd;
        ~Closer() { close(fd); }
      } closer{source.fd};
      Finish_Queued();
      body.path = tree.Open_Path(folder, name);
      // Import_Size takes a byte limit no further than the file's end: a limit of 1000 on a file
      // of 300 bytes gives 300.
      body.length =
          action->Kind == TParsed_Action_Data::kCopy_Whole ? size : Import_Size(*action, size);
      return done(Store(body, false));
    }
    default: {
      const std::string path = platform::Join_Path(folder.Path(), name);
      if (!queue) {
        struct Closer {
          int fd;
          ~Closer() { close(fd); }
        } closer{source.fd};
        // Run_Converter_For works only while the host's queue is empty, and the earlier files must
        // get their numbers first.
        Finish_Queued();
        Converter_Output out = host_.Run_Converter_For(*action, path, source.fd, size);
        return done(Store_Output(out));
      }
      // With kQueue_Depth files on their way, this waits for the oldest and stores it to free a
      // place. The check of queued_ keeps Finish_One from taking the front of an empty deque.
      while (host_.Queued() >= static_cast<std::size_t>(Converter_Host::kQueue_Depth) &&
             !queued_.empty())
        Finish_One();
      std::string failure;
      // The host closes the source when it is done with it.
      if (!host_.Queue_Converter_For(*action, path, source.fd, size, failure)) return done(0);
      // Added only once the host has accepted the file: a callback for a refused one would have no
      // output and shift all later ones.
      queued_.push_back(done);
      return;
    }
  }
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

}  // namespace tessary::scanning
