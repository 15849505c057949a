// Copyright 2026 The Wrenfold Authors

#include "handler/handler_options.h"

#include <getopt.h>

#include "base/logging.h"
#include "base/strings/string_number_conversions.h"
#include "handler/handler_usage.h"
#include "util/misc/tool_support.h"
#include "util/stdlib/string_number_conversion.h"
#include "util/string/split_string.h"

namespace wrenfold {
namespace {

// The name used for the program when the command line has no first word.
constexpr char kDefaultProgramName[] = "wrenfold_handler";

// Values that getopt_long returns for each option. They lie above every
// character value because the handler has no short options.
enum OptionValue : int {
  // Every value after this one is above 255, so no option value can be confused with a character
  // that getopt_long returns, such as '?' for an unknown or malformed option.
  kOptionLastChar = 255,

  // These values run on one by one from 256. Adding, removing or reordering an entry changes
  // kOptionCrashEnvelope, and the static_assert below checks that value.
  kOptionAnnotation,
  kOptionAttachment,
  kOptionDatabase,
  kOptionInitialClientFD,
  kOptionMetrics,
  kOptionMonitorSelf,
  kOptionMonitorSelfAnnotation,
  kOptionMonitorSelfArgument,
  kOptionNoIdentifyClientViaUrl,
  kOptionNoPeriodicTasks,
  kOptionNoRateLimit,
  kOptionNoUploadGzip,
  kOptionSanitizationInformation,
  kOptionSharedClientConnection,
  kOptionTraceParentWithException,
  kOptionURL,
  kOptionHttpProxy,
  kOptionWaitForUpload,
  kOptionCrashReporter,
  kOptionCrashEnvelope,

  // Standard options.
  kOptionHelp = -2,
  // Help and version take negative values other than -1. getopt_long returns -1 when the options
  // run out, so these two values cannot end the loop early or clash with the values above 255.
  kOptionVersion = -3,
};
static_assert(kOptionAnnotation == 256 && kOptionCrashEnvelope == 275);

// The flag pointer is null in each entry, so getopt_long returns the entry's last field for that
// name. The all-null entry ends the table and must stay last. A required_argument accepts both
// "--name=value" and "--name value"; an optional_argument accepts only the first form.
const option kLongOptions[] = {
    {"annotation", required_argument, nullptr, kOptionAnnotation},
    {"attachment", required_argument, nullptr, kOptionAttachment},
    {"database", required_argument, nullptr, kOptionDatabase},
    {"initial-client-fd", required_argument, nullptr, kOptionInitialClientFD},
    {"metrics-dir", required_argument, nullptr, kOptionMetrics},
    {"monitor-self", no_argument, nullptr, kOptionMonitorSelf},
    {"monitor-self-annotation",
     required_argument,
     nullptr,
     kOptionMonitorSelfAnnotation},
    {"monitor-self-argument",
     required_argument,
     nullptr,
     kOptionMonitorSelfArgument},
    {"no-identify-client-via-url",
     no_argument,
     nullptr,
     kOptionNoIdentifyClientViaUrl},
    {"no-periodic-tasks", no_argument, nullptr, kOptionNoPeriodicTasks},
    {"no-rate-limit", no_argument, nullptr, kOptionNoRateLimit},
    {"no-upload-gzip", no_argument, nullptr, kOptionNoUploadGzip},
    {"sanitization-information",
     required_argument,
     nullptr,
     kOptionSanitizationInformation},
    {"shared-client-connection",
     no_argument,
     nullptr,
     kOptionSharedClientConnection},
    {"trace-parent-with-exception",
     required_argument,
     nullptr,
     kOptionTraceParentWithException},
    {"url", required_argument, nullptr, kOptionURL},
    {"http-proxy", optional_argument, nullptr, kOptionHttpProxy},
    {"wait-for-upload", no_argument, nullptr, kOptionWaitForUpload},
    {"crash-reporter", required_argument, nullptr, kOptionCrashReporter},
    {"crash-envelope", required_argument, nullptr, kOptionCrashEnvelope},
    {"help", no_argument, nullptr, kOptionHelp},
    {"version", no_argument, nullptr, kOptionVersion},
    {nullptr, 0, nullptr, 0},
};

// Every path option is built through this one ToolSupport conversion into the string type that
// base::FilePath holds.
base::FilePath ArgumentToFilePath(const char* argument) {
  return base::FilePath(
      ToolSupport::CommandLineArgumentToFilePathStringType(argument));
}

// Reports a usage error and says how the program is to end.
CommandLineResult UsageError(const base::FilePath& me, const char* hint) {
  // A null hint is passed on as it is; it is used when getopt_long has already printed its own
  // message. Callers return this result directly, so each usage error ends with kExitFailure.
  ToolSupport::UsageHint(me, hint);
  return CommandLineResult::kExitFailure;
}

}  // namespace

bool AddKeyValueToMap(std::map<std::string, std::string>* map,
                      const std::string& key_value,
                      const char* argument) {
  std::string key;
  std::string value;
  // SplitStringFirst fails for text with no '=' or with an empty key, as in "novalue" or "=v", and
  // in that case the map is left untouched.
  if (!SplitStringFirst(key_value, '=', &key, &value)) {
    LOG(ERROR) << argument << " requires KEY=VALUE";
    return false;
  }

  // The code uses find and then assigns, rather than calling emplace alone, because emplace keeps
  // an existing value. With find, the last occurrence wins: "k=1" then "k=2" leaves k mapped to 2
  // and logs that 1 was discarded.
  auto it = map->find(key);
  if (it != map->end()) {
    LOG(WARNING) << argument << " has duplicate key " << key
                 << ", discarding value " << it->second;
    it->second = value;
  } else {
    map->emplace(key, value);
  }
  return true;
}

CommandLineResult ParseHandlerCommandLine(int argc,
                                          char* argv[],
                                          Options* options) {
  // Every message names the program. A command line without a usable first
  // word (execve allows an empty or missing one) still gets a name, and never
  // a string made from a null pointer.
  const base::FilePath me =
      (argc > 0 && argv[0] && argv[0][0])
          ? ArgumentToFilePath(argv[0]).BaseName()
          : base::FilePath(kDefaultProgramName);

  // 0 makes getopt_long start over completely, so that parsing does not
  // depend on any earlier use of it in this process.
  optind = 0;
  int opt;
  // With an empty short-option string, any single-dash option is reported as an error. No
  // long-option index is needed because each name returns its own value. getopt_long may permute
  // argv so that words that are not options end up from optind onward.
  while ((opt = getopt_long(argc, argv, "", kLongOptions, nullptr)) != -1) {
    switch (opt) {
      case kOptionAnnotation:
        if (!AddKeyValueToMap(&options->annotations, optarg, "--annotation"))
          return CommandLineResult::kExitFailure;
        break;
      case kOptionAttachment:
        options->attachments.push_back(ArgumentToFilePath(optarg));
        break;
      case kOptionDatabase:
        options->database = ArgumentToFilePath(optarg);
        break;
      case kOptionInitialClientFD: {
        // StringToInt writes a partial value even when it fails.
        int fd;
        if (!base::StringToInt(optarg, &fd))
          return UsageError(me, "failed to parse --initial-client-fd");
        options->initial_client_fd = fd;
        break;
      }
      case kOptionMetrics:
        options->metrics_dir = ArgumentToFilePath(optarg);
        break;
      case kOptionMonitorSelf:
        options->monitor_self = true;
        break;
      case kOptionMonitorSelfAnnotation:
        if (!AddKeyValueToMap(&options->monitor_self_annotations,
                              optarg,
                              "--monitor-self-annotation")) {
          return CommandLineResult::kExitFailure;
        }
        break;
      case kOptionMonitorSelfArgument:
        options->monitor_self_arguments.push_back(optarg);
        break;
      case kOptionNoIdentifyClientViaUrl:
        options->identify_client_via_url = false;
        break;
      case kOptionNoPeriodicTasks:
        options->periodic_tasks = false;
        break;
      case kOptionNoRateLimit:
        options->rate_limit = false;
        break;
      case kOptionNoUploadGzip:
        options->upload_gzip = false;
        break;
      case kOptionSanitizationInformation:
        // Hexadecimal with 0x, octal with a leading 0 and decimal all parse, as the tests show;
        // for example, "010" gives 8.
        if (!StringToNumber(optarg,
                            &options->sanitization_information_address)) {
          return UsageError(me, "failed to parse --sanitization-information");
        }
        break;
      case kOptionSharedClientConnection:
        options->shared_client_connection = true;
        break;
      case kOptionTraceParentWithException:
        if (!StringToNumber(optarg, &options->exception_information_address)) {
          return UsageError(me,
                            "failed to parse --trace-parent-with-exception");
        }
        break;
      case kOptionURL:
        options->url = optarg;
        break;
      case kOptionHttpProxy:
        // The value is optional and only ever follows "=". Without one the
        // proxy is left to the transport's default, which is what the empty
        // string means to it.
        options->http_proxy = optarg ? optarg : "";
        break;
      case kOptionWaitForUpload:
        options->wait_for_upload = true;
        break;
      case kOptionCrashReporter:
        options->crash_reporter = ArgumentToFilePath(optarg);
        break;
      case kOptionCrashEnvelope:
        options->crash_envelope = ArgumentToFilePath(optarg);
        break;
      // Help and version end parsing at once, before any later options are read and before the
      // required-option checks run. So "--version --bogus" succeeds, while "--bogus --version"
      // fails at the unknown option.
      case kOptionHelp:
        HandlerUsage(me);
        ToolSupport::UsageTail(me);
        return CommandLineResult::kExitSuccess;
      case kOptionVersion:
        ToolSupport::Version(me);
        return CommandLineResult::kExitSuccess;
      default:
        // getopt_long has already described the problem.
        return UsageError(me, nullptr);
    }
  }

  // A zero address counts as absent. So --trace-parent-with-exception=0 without
  // --initial-client-fd is rejected here as if neither option were given.
  if (!options->exception_information_address) {
    if (options->initial_client_fd == -1) {
      return UsageError(
          me, "--trace-parent-with-exception or --initial-client-fd is required");
    }
    // Outside trace-parent mode, a sanitization address is an error even when a client descriptor
    // is present.
    if (options->sanitization_information_address) {
      return UsageError(
          me,
          "--sanitization_information requires --trace-parent-with-exception");
    }
  } else if (options->shared_client_connection &&
             options->initial_client_fd == -1) {
    // In trace-parent mode, a shared client connection still needs a descriptor. Outside that
    // mode, the descriptor is already required by the check above.
    return UsageError(
        me, "--shared-client-connection requires --initial-client-fd");
  }

  // An empty value, as from "--database=", fails the same way as a missing option.
  if (options->database.empty())
    return UsageError(me, "--database is required");

  // Any word that is not an option is left from optind onward. For example, with "handler
  // --initial-client-fd=3 --database=db extra", argc is 4 and optind stops at 3.
  if (optind != argc)
    return UsageError(me, nullptr);

  return CommandLineResult::kProceed;
}

}  // namespace wrenfold
