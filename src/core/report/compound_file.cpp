// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/report/compound_file.h"

#include <gsf/gsf-outfile-msole.h>
#include <gsf/gsf-outfile.h>
#include <gsf/gsf-output-memory.h>
#include <gsf/gsf-output.h>
#include <gsf/gsf-utils.h>

#include "core/base/error.h"
#include "core/platform/library_sonames.h"
#include "core/platform/shared_library.h"

namespace tessary::report {

namespace {

// clang-format off
#define TESSARY_GSF_FUNCTIONS(X)  \
  X(gsf_init)                     \
  X(gsf_output_memory_new)        \
  X(gsf_output_memory_get_bytes)  \
  X(gsf_outfile_msole_new)        \
  X(gsf_outfile_new_child)        \
  X(gsf_output_write)             \
  X(gsf_output_close)             \
  X(gsf_output_is_closed)         \
  X(gsf_output_size)              \
  X(gsf_output_error)             \
  X(g_object_unref)
// clang-format on

struct Gsf_Functions {
// decltype takes each pointer's type from the library's own header, so the list of names above is
// the one place to extend when another function is needed.
#define TESSARY_FUNCTION_POINTER(name) decltype(&::name) name = nullptr;
  TESSARY_GSF_FUNCTIONS(TESSARY_FUNCTION_POINTER)
#undef TESSARY_FUNCTION_POINTER
};

const Gsf_Functions& Gsf() {
  // Being a function-local static, the table is set up on the first call and shared by later ones,
  // so references to it stay good after Gsf() returns.
  static const platform::Loaded_Library<Gsf_Functions> loaded(
      TESSARY_LIBGSF_SONAME,
      // g_object_unref is GObject's, found through libgsf's own dependencies.
      [](platform::Shared_Library& library, Gsf_Functions& f) {
#define TESSARY_RESOLVE(name) f.name = library.Resolve<decltype(&::name)>(#name);
        TESSARY_GSF_FUNCTIONS(TESSARY_RESOLVE)
#undef TESSARY_RESOLVE
      },
      [](const Gsf_Functions& f, const platform::Shared_Library&) {
        // libgsf wants gsf_init before its other functions, so it runs here as part of loading.
        f.gsf_init();
        return std::string();
      });
  std::string error;
  const Gsf_Functions* f = loaded.Get(error);
  // Callers get a reference and need no null test, because a failed load leaves through this
  // exception.
  if (f == nullptr)
    throw Error(Error::Kind::Io, "cannot write the spreadsheet file: " + error +
                                     " (Debian package libgsf-1-114)");
  return *f;
}

// One reference to a GObject, dropped when it goes.
template <class T>
class Object_Ref {
 public:
  // Takes over the reference that the creating call returned without adding one. A null object is
  // accepted, so the caller can test get() after construction.
  Object_Ref(const Gsf_Functions& f, T* object) : f_(f), object_(object) {}
  ~Object_Ref() {
    if (object_ != nullptr) f_.g_object_unref(object_);
  }
  // A copy would drop the same reference twice.
  Object_Ref(const Object_Ref&) = delete;
  Object_Ref& operator=(const Object_Ref&) = delete;
  T* get() const { return object_; }
  // The same object seen as its base class (GObject classes begin with
  // their parent's instance, so the pointer is the same).
  GsfOutput* output() const { return reinterpret_cast<GsfOutput*>(object_); }

 private:
  const Gsf_Functions& f_;
  T* object_;
};

// The GError belongs to the output object, so its text is copied into the message before the throw
// unwinds the Object_Refs. A null output leaves just the fixed text.
[[noreturn]] void Fail(const Gsf_Functions& f, GsfOutput* output, const char* what) {
  std::string message = std::string("cannot write the spreadsheet file: ") + what;
  const GError* error = output != nullptr ? f.gsf_output_error(output) : nullptr;
  if (error != nullptr && error->message != nullptr) message += std::string(" (") + error->message + ")";
  throw Error(Error::Kind::Io, message);
}

}  // namespace

// Three objects are nested: the stream writes into the container, and the container into the
// memory output. They are closed in the same order, innermost first.
std::string Compound_File_With_Stream(std::string_view name, std::string_view bytes) {
  const Gsf_Functions& f = Gsf();
  Object_Ref<GsfOutput> memory(f, f.gsf_output_memory_new());
  if (memory.get() == nullptr) Fail(f, nullptr, "no memory for the compound document");
  Object_Ref<GsfOutfile> container(f, f.gsf_outfile_msole_new(memory.get()));
  if (container.get() == nullptr) Fail(f, memory.output(), "the compound document was refused");
  {
    // A string_view need not end in a zero byte, which the C call relies on.
    const std::string child_name(name);
    Object_Ref<GsfOutput> stream(f, f.gsf_outfile_new_child(container.get(), child_name.c_str(),
                                                            FALSE));
    if (stream.get() == nullptr) Fail(f, container.output(), "its stream was refused");
    if (!f.gsf_output_write(stream.get(), bytes.size(),
                            reinterpret_cast<const guint8*>(bytes.data())))
      Fail(f, stream.get(), "its stream could not be written");
    // The stream must be closed before the container, which writes its directory on closing and
    // needs the final size of the stream by then.
    if (!f.gsf_output_close(stream.get())) Fail(f, stream.get(), "its stream could not be closed");
  }
  if (!f.gsf_output_close(container.output()))
    Fail(f, container.output(), "its directory could not be written");
  // Closing the container may already have closed the memory output, and a second close would
  // count as an error, hence the test first.
  if (!f.gsf_output_is_closed(memory.get()) && !f.gsf_output_close(memory.get()))
    Fail(f, memory.get(), "it could not be finished");
  const auto size = f.gsf_output_size(memory.get());
  const guint8* data =
      f.gsf_output_memory_get_bytes(reinterpret_cast<GsfOutputMemory*>(memory.get()));
  // A negative size has to be caught before the cast below, where -1 would turn into the largest
  // std::size_t.
  if (size < 0 || (size > 0 && data == nullptr)) Fail(f, memory.get(), "it holds no bytes");
  // The bytes are copied because the buffer belongs to the memory output, which is released on
  // return.
  return std::string(reinterpret_cast<const char*>(data), static_cast<std::size_t>(size));
}

}  // namespace tessary::report
