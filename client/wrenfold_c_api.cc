// Copyright 2026 The Wrenfold Authors
//
// The C interface over the C++ client library. Every entry point checks its
// arguments, reports failure by status code and never lets a C++ object
// cross the boundary.

#include "client/wrenfold.h"

#include <string.h>
#include <ucontext.h>

#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "client/simple_string_dictionary.h"
#include "client/wrenfold_client.h"
#include "client/wrenfold_info.h"
#include "protocol/exception_handler_protocol.h"
#include "util/misc/product_version.h"

namespace wrenfold {
namespace {

static_assert(WRENFOLD_ANNOTATION_KEY_MAX ==
              SimpleStringDictionary::kMaxKeyLength);
static_assert(WRENFOLD_ANNOTATION_VALUE_MAX ==
              SimpleStringDictionary::kMaxValueLength);

// The longest attachment path an attachment message carries, without its NUL.
constexpr size_t kMaxAttachmentPathLength =
    sizeof(ExceptionHandlerProtocol::AttachmentInformation::path) - 1;

// Serializes the C interface's changes of the process's state: the
// annotation dictionary is not thread-safe, and start-up happens once.
std::mutex& ApiLock() {
  static std::mutex* const lock = new std::mutex();
  return *lock;
}

bool g_started = false;  // guarded by ApiLock()

// A string that is not null and at most |max_length| bytes long (and, with
// |allow_empty| false, not empty).
bool IsValidString(const char* text, size_t max_length, bool allow_empty) {
  if (!text) {
    return false;
  }
  const size_t length = strnlen(text, max_length + 1);
  return length <= max_length && (allow_empty || length > 0);
}

// The dictionary the handler reads from this module's info structure: the
// application's own, if it set one, otherwise one of the library's, made
// on first use and kept for the life of the process. ApiLock() held.
SimpleStringDictionary* AnnotationDictionary() {
  WrenfoldInfo* const info = WrenfoldInfo::GetWrenfoldInfo();
  if (!info->simple_annotations()) {
    info->set_simple_annotations(new SimpleStringDictionary());
  }
  return info->simple_annotations();
}

// Converts |count| C strings; false if one is null or too long.
bool CopyStrings(const char* const* strings,
                 size_t count,
                 size_t max_length,
                 std::vector<std::string>* out) {
  if (count > 0 && !strings) {
    return false;
  }
  for (size_t index = 0; index < count; ++index) {
    if (!IsValidString(strings[index], max_length, /*allow_empty=*/false)) {
      return false;
    }
    out->emplace_back(strings[index]);
  }
  return true;
}

// Handler annotations travel on its command line, so they are bounded only
// by what a command line holds; a sane limit keeps a wrong length from
// reading far.
constexpr size_t kMaxOptionLength = 64 * 1024;

}  // namespace
}  // namespace wrenfold

extern "C" {

wrenfold_status wrenfold_start_handler(const wrenfold_options* options) {
  using namespace wrenfold;
  if (!options ||
      !IsValidString(options->handler_path, kMaxOptionLength, false) ||
      !IsValidString(options->database_path, kMaxOptionLength, false) ||
      (options->url && !IsValidString(options->url, kMaxOptionLength, true)) ||
      (options->annotation_count > 0 && !options->annotations)) {
    return WRENFOLD_ERROR_INVALID_ARGUMENT;
  }

  std::map<std::string, std::string> annotations;
  for (size_t index = 0; index < options->annotation_count; ++index) {
    const wrenfold_annotation& annotation = options->annotations[index];
    if (!IsValidString(annotation.key, kMaxOptionLength, false) ||
        !IsValidString(annotation.value, kMaxOptionLength, true)) {
      return WRENFOLD_ERROR_INVALID_ARGUMENT;
    }
    annotations[annotation.key] = annotation.value;
  }
  std::vector<std::string> attachments;
  std::vector<std::string> arguments;
  if (!CopyStrings(options->attachments, options->attachment_count,
                   kMaxAttachmentPathLength, &attachments) ||
      !CopyStrings(options->arguments, options->argument_count,
                   kMaxOptionLength, &arguments)) {
    return WRENFOLD_ERROR_INVALID_ARGUMENT;
  }

  std::lock_guard<std::mutex> lock(ApiLock());
  if (g_started) {
    return WRENFOLD_ERROR_ALREADY_STARTED;
  }
  WrenfoldClient client;
  if (!client.StartHandler(options->handler_path,
                           options->database_path,
                           /*metrics_dir=*/std::string(),
                           options->url ? options->url : "",
                           /*http_proxy=*/std::string(),
                           annotations,
                           arguments,
                           /*restartable=*/false,
                           /*asynchronous_start=*/false,
                           attachments)) {
    return WRENFOLD_ERROR_START_FAILED;
  }
  g_started = true;
  return WRENFOLD_OK;
}

wrenfold_status wrenfold_set_annotation(const char* key, const char* value) {
  using namespace wrenfold;
  if (!IsValidString(key, WRENFOLD_ANNOTATION_KEY_MAX, false) ||
      !IsValidString(value, WRENFOLD_ANNOTATION_VALUE_MAX, true)) {
    return WRENFOLD_ERROR_INVALID_ARGUMENT;
  }
  std::lock_guard<std::mutex> lock(ApiLock());
  SimpleStringDictionary* const dictionary = AnnotationDictionary();
  if (!dictionary->GetValueForKey(key) &&
      dictionary->GetCount() == SimpleStringDictionary::kNumEntries) {
    return WRENFOLD_ERROR_FULL;
  }
  dictionary->SetKeyValue(key, value);
  return WRENFOLD_OK;
}

wrenfold_status wrenfold_remove_annotation(const char* key) {
  using namespace wrenfold;
  if (!IsValidString(key, WRENFOLD_ANNOTATION_KEY_MAX, false)) {
    return WRENFOLD_ERROR_INVALID_ARGUMENT;
  }
  std::lock_guard<std::mutex> lock(ApiLock());
  SimpleStringDictionary* const dictionary = AnnotationDictionary();
  if (!dictionary->GetValueForKey(key)) {
    return WRENFOLD_ERROR_NOT_FOUND;
  }
  dictionary->RemoveKey(key);
  return WRENFOLD_OK;
}

static wrenfold_status ChangeAttachment(const char* path, bool add) {
  using namespace wrenfold;
  if (!IsValidString(path, kMaxAttachmentPathLength, false)) {
    return WRENFOLD_ERROR_INVALID_ARGUMENT;
  }
  if (!WrenfoldClient::GetHandlerSocket(nullptr, nullptr)) {
    return WRENFOLD_ERROR_NOT_STARTED;
  }
  if (add) {
    WrenfoldClient::AddAttachment(path);
  } else {
    WrenfoldClient::RemoveAttachment(path);
  }
  return WRENFOLD_OK;
}

wrenfold_status wrenfold_add_attachment(const char* path) {
  return ChangeAttachment(path, true);
}

wrenfold_status wrenfold_remove_attachment(const char* path) {
  return ChangeAttachment(path, false);
}

wrenfold_status wrenfold_dump_without_crash(void) {
  using namespace wrenfold;
  if (!WrenfoldClient::GetHandlerSocket(nullptr, nullptr)) {
    return WRENFOLD_ERROR_NOT_STARTED;
  }
  NativeCPUContext context;
  if (getcontext(&context) != 0) {
    return WRENFOLD_ERROR_START_FAILED;
  }
  WrenfoldClient::DumpWithoutCrash(&context);
  return WRENFOLD_OK;
}

const char* wrenfold_status_string(wrenfold_status status) {
  switch (status) {
    case WRENFOLD_OK:
      return "ok";
    case WRENFOLD_ERROR_INVALID_ARGUMENT:
      return "invalid argument";
    case WRENFOLD_ERROR_START_FAILED:
      return "the handler could not be started";
    case WRENFOLD_ERROR_NOT_STARTED:
      return "no handler has been started";
    case WRENFOLD_ERROR_ALREADY_STARTED:
      return "a handler has been started already";
    case WRENFOLD_ERROR_FULL:
      return "every annotation slot is in use";
    case WRENFOLD_ERROR_NOT_FOUND:
      return "no annotation has that key";
  }
  return "unknown status";
}

const char* wrenfold_version(void) {
  return wrenfold::kProductVersion;
}

}  // extern "C"
