// Copyright 2026 The Wrenfold Authors

#include "util/net/libcurl.h"

#include <dlfcn.h>

#include "base/logging.h"

namespace wrenfold {
namespace internal {

namespace {

// Looks up |name| in |library| into |*function|; logs on failure.
template <typename Function>
bool LookUp(void* library, const char* name, Function* function) {
  dlerror();
  void* const symbol = dlsym(library, name);
  if (!symbol) {
    const char* const error = dlerror();
    LOG(ERROR) << "dlsym:" << (error ? error : name);
    return false;
  }
  *function = reinterpret_cast<Function>(symbol);
  return true;
}

}  // namespace

// static
const std::vector<std::string>& Libcurl::DefaultLibraryNames() {
  // The unversioned name exists only with a development package; the
  // versioned ones are what a plain system has.
  static const std::vector<std::string> names = {
      "libcurl.so", "libcurl-gnutls.so.4", "libcurl-nss.so.4", "libcurl.so.4"};
  return names;
}

// static
const Libcurl* Libcurl::Get() {
  static const Libcurl* const libcurl =
      Load(DefaultLibraryNames()).release();
  return libcurl;
}

// static
std::unique_ptr<Libcurl> Libcurl::Load(
    const std::vector<std::string>& library_names) {
  void* library = nullptr;
  std::vector<std::string> errors;
  for (const std::string& name : library_names) {
    library = dlopen(name.c_str(), RTLD_LAZY | RTLD_LOCAL);
    if (library)
      break;
    const char* const error = dlerror();
    errors.push_back(error ? error : name);
  }
  if (!library) {
    for (const std::string& error : errors)
      LOG(ERROR) << "dlopen:" << error;
    return nullptr;
  }

  // The library stays loaded for the life of the process, used or not.
  std::unique_ptr<Libcurl> libcurl(new Libcurl());
  if (!LookUp(library, "curl_easy_cleanup", &libcurl->curl_easy_cleanup) ||
      !LookUp(library, "curl_easy_init", &libcurl->curl_easy_init) ||
      !LookUp(library, "curl_easy_perform", &libcurl->curl_easy_perform) ||
      !LookUp(library, "curl_easy_strerror", &libcurl->curl_easy_strerror) ||
      !LookUp(library, "curl_easy_getinfo", &libcurl->curl_easy_getinfo) ||
      !LookUp(library, "curl_easy_setopt", &libcurl->curl_easy_setopt) ||
      !LookUp(library, "curl_global_init", &libcurl->curl_global_init) ||
      !LookUp(library, "curl_slist_free_all", &libcurl->curl_slist_free_all) ||
      !LookUp(library, "curl_slist_append", &libcurl->curl_slist_append) ||
      !LookUp(library, "curl_version", &libcurl->curl_version)) {
    return nullptr;
  }
  return libcurl;
}

curl::CURLcode Libcurl::GlobalInitOnce() const {
  std::call_once(global_init_once_, [this] {
    global_init_result_ = curl_global_init(curl::CURL_GLOBAL_DEFAULT);
  });
  return global_init_result_;
}

}  // namespace internal
}  // namespace wrenfold
