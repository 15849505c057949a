// Copyright 2026 The Wrenfold Authors

#ifndef WRENFOLD_HANDLER_HANDLER_OPTIONS_H_
#define WRENFOLD_HANDLER_HANDLER_OPTIONS_H_

#include <map>
#include <string>
#include <vector>

#include "base/files/file_path.h"
#include "protocol/address_types.h"

namespace wrenfold {

// The handler's command line once parsed. A non-zero
// |exception_information_address| selects trace-parent mode (one report for
// the parent process, then exit), whatever |initial_client_fd| says;
// otherwise the handler serves the clients on |initial_client_fd|.
struct Options {
  std::map<std::string, std::string> annotations;
  std::map<std::string, std::string> monitor_self_annotations;
  std::string url;
  // Empty means the transport's default; "<empty>" means no proxy at all.
  std::string http_proxy;
  base::FilePath database;
  base::FilePath metrics_dir;  // accepted, but nothing uses it
  std::vector<std::string> monitor_self_arguments;
  VMAddress exception_information_address = 0;
  VMAddress sanitization_information_address = 0;
  int initial_client_fd = -1;  // -1: none
  bool shared_client_connection = false;
  bool identify_client_via_url = true;
  bool monitor_self = false;
  bool periodic_tasks = true;
  bool rate_limit = true;
  bool upload_gzip = true;
  std::vector<base::FilePath> attachments;
  bool wait_for_upload = false;
  base::FilePath crash_reporter;
  base::FilePath crash_envelope;
};

// Splits |key_value| at its first "=" into a non-empty key and a value (which
// may be empty or hold further "=") and stores the pair in |map|, replacing
// (with a warning) the value of a key already present. Without a usable "="
// logs "<argument> requires KEY=VALUE" and returns false. |argument| is the
// option's name, used only in those messages.
bool AddKeyValueToMap(std::map<std::string, std::string>* map,
                      const std::string& key_value,
                      const char* argument);

// How reading the command line ended.
enum class CommandLineResult {
  kProceed,      // |options| is complete and usable
  kExitSuccess,  // --help or --version has been answered
  kExitFailure,  // an error has been reported on standard error
};

// Parses and validates the handler's command line into |options|, which must
// be freshly constructed. Every message (usage, version, errors) has been
// printed when this returns anything but kProceed. May reorder |argv| as
// getopt_long does.
CommandLineResult ParseHandlerCommandLine(int argc,
                                          char* argv[],
                                          Options* options);

}  // namespace wrenfold

#endif  // WRENFOLD_HANDLER_HANDLER_OPTIONS_H_
