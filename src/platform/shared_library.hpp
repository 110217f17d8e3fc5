#pragma once

#include <dlfcn.h>

#include <string>

// A shared library opened when it is first needed rather than linked: the libraries behind the
// window, the keyring, the update unpacking, the other launcher's database and the X display
// each pull in a dozen more, and a start of the program needs none of them (the headless maps
// test holds them unmapped). A library's own header still gives the function types.
//
// Each user lists its functions in an X-macro of (prefix, name) pairs and makes a struct of
// slots from it:
//
//   #define QUARNEL_ARCHIVE_FUNCTIONS(X) X(archive_, read_new) X(archive_, read_free)
//   struct Libarchive { QUARNEL_ARCHIVE_FUNCTIONS(QUARNEL_LIBRARY_SLOT) };
//   platform::SharedLibrary library("libarchive.so.13");
//   Libarchive functions;
//   QUARNEL_ARCHIVE_FUNCTIONS(QUARNEL_LIBRARY_FIND)
//
// then keeps the struct in a function-local static, so the library is opened once. The handle is
// never closed: what these libraries start (GLib's threads, GTK) cannot be unloaded.
namespace quarnel::platform {

class SharedLibrary {
 public:
  // `file` is a soname looked up the usual way, or a path. RTLD_NOW: a missing symbol in the
  // library's own dependencies fails here rather than at some later call.
  explicit SharedLibrary(const char* file) : handle_(::dlopen(file, RTLD_NOW | RTLD_LOCAL)) {
    if (!handle_) {
      const char* why = ::dlerror();
      problem_ = why ? why : "cannot be opened";
    }
  }

  // Looks `symbol` up into `slot`; the first one missing becomes the problem.
  template <class F>
  void find(F& slot, const char* symbol) {
    slot = handle_ ? reinterpret_cast<F>(::dlsym(handle_, symbol)) : nullptr;
    if (!slot && problem_.empty()) problem_ = std::string("lacks ") + symbol;
  }

  // Opened, and every symbol asked for so far found.
  bool usable() const { return problem_.empty(); }
  // Why it is not usable: the loader's own text, or the first symbol it lacks.
  const std::string& problem() const { return problem_; }

 private:
  void* handle_;
  std::string problem_;
};

}  // namespace quarnel::platform

// A slot typed from the library's header, and its lookup into `functions` from `library`.
#define QUARNEL_LIBRARY_SLOT(prefix, name) decltype(&::prefix##name) name = nullptr;
#define QUARNEL_LIBRARY_FIND(prefix, name) library.find(functions.name, #prefix #name);
