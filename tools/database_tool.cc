// Copyright 2026 The Wrenfold Authors

#include "tools/database_tool.h"

#include <getopt.h>
#include <stdint.h>
#include <stdio.h>
#include <time.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/files/file_path.h"
#include "base/strings/string_number_conversions.h"
#include "base/strings/stringprintf.h"
#include "base/strings/utf_string_conversions.h"
#include "database/crash_report_database.h"
#include "database/database_file_util.h"
#include "database/prune_crash_reports.h"
#include "database/settings.h"
#include "tools/minidump_stacks.h"
#include "util/file/directory_reader.h"
#include "util/misc/uuid.h"

namespace wrenfold {

namespace internal {

std::string JsonString(const std::string& text) {
  // A round trip through UTF-16 replaces every ill-formed sequence.
  const std::string utf8 = base::UTF16ToUTF8(base::UTF8ToUTF16(text));
  std::string out = "\"";
  for (char c : utf8) {
    const unsigned char byte = static_cast<unsigned char>(c);
    // The switch compares the plain char, but the default branch tests the unsigned byte, so bytes
    // of 0x80 and above reach the default even where char is signed, and are kept because they are
    // at least 0x20 and not 0x7f.
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (byte < 0x20 || byte == 0x7f)
          out += base::StringPrintf("\\u%04x", byte);
        else
          out += c;
    }
  }
  out += "\"";
  return out;
}

// The text-output counterpart of JsonString. It keeps printable ASCII and escapes every other byte
// as \xNN, with no UTF-16 round trip, so each byte of a multi-byte character is escaped on its
// own: "é" in UTF-8 gives \xc3\xa9.
std::string PrintableText(const std::string& text) {
  std::string out;
  for (char c : text) {
    const unsigned char byte = static_cast<unsigned char>(c);
    // Backslash is escaped as \x5c, so "a\b" prints as a\x5cb. Without this, a literal backslash
    // could not be told apart from an escape.
    if (byte >= 0x20 && byte < 0x7f && c != '\\')
      out += c;
    else
      out += base::StringPrintf("\\x%02x", byte);
  }
  return out;
}

}  // namespace internal

namespace {

// Prefixes every error on standard error and names the program in the usage text.
constexpr char kProgramName[] = "wrenfold_database";
// 259200 seconds is 3 × 86400, the three days the usage text promises for --lockfile-ttl.
constexpr time_t kDefaultLockfileTTL = 259200;
// Used through value_or only when --max-age-days is absent.
constexpr int kDefaultMaxAgeInDays = 365;
// 131072 KiB, that is 128 MiB, used only when --max-size-kb is absent.
constexpr uint64_t kDefaultMaxSizeInKB = 131072;

// Writes to standard output. It is reached only through --help, which then ends the tool with
// status 0.
void Usage() {
  printf(
      "Usage: %s [OPTION]... --database=PATH COMMAND [UUID]\n"
      "Operate a crash report database.\n"
      "\n"
      "Commands:\n"
      "  list [pending|completed]  list reports (both states by default)\n"
      "  settings                  show the client ID, whether uploads are\n"
      "                            enabled, and the last upload attempt\n"
      "  enable-uploads            allow reports to be uploaded\n"
      "  disable-uploads           stop reports from being uploaded\n"
      "  request-upload UUID       make a report pending and ask for its upload\n"
      "  delete UUID               delete a report and its attachments\n"
      "  clean                     remove leftovers of interrupted writers\n"
      "  prune                     delete reports by age and total size\n"
      "\n"
      "Options:\n"
      "  -d, --database=PATH       the database directory\n"
      "      --json                print JSON for scripts instead of text\n"
      "      --stacks              with list: each report's crash signature,\n"
      "                            from its crashing thread unwound with the\n"
      "                            module files found on this machine\n"
      "      --lockfile-ttl=SECONDS  with clean: age at which leftovers and\n"
      "                            locks are removed (default 259200, 3 days)\n"
      "      --max-age-days=DAYS   with prune: keep reports created at most\n"
      "                            DAYS days ago (default 365)\n"
      "      --max-size-kb=KB      with prune: keep the newest reports up to\n"
      "                            KB KiB in total (default 131072)\n"
      "      --help                display this help and exit\n",
      kProgramName);
}

// Writes the result of one command, as text or as JSON.
class Output {
 public:
  // ParseArguments and DatabaseToolMain each build an Output from the same parsed --json flag, so
  // both report in the same mode.
  explicit Output(bool json) : json_(json) {}

  bool json() const { return json_; }

  // Reports |message| and returns the exit status for it.
  int Error(const std::string& message) const {
    // The message always goes to standard error. In JSON mode an {"error": ...} object is also
    // written to standard output, so a script reading standard output still gets a parseable
    // result. The return value is always 1.
    fprintf(stderr, "%s: %s\n", kProgramName, message.c_str());
    if (json_)
      printf("{\"error\": %s}\n", internal::JsonString(message).c_str());
    return 1;
  }

 private:
  const bool json_;
};

// A time of 0 prints as "never". If gmtime_r or strftime fails, the raw seconds are printed
// instead. For example, 86400 gives "1970-01-02 00:00:00 UTC".
std::string FormatTime(time_t time) {
  if (time == 0)
    return "never";
  tm utc;
  if (!gmtime_r(&time, &utc))
    return std::to_string(time);
  char buffer[64];
  if (strftime(buffer, sizeof(buffer), "%Y-%m-%d %H:%M:%S UTC", &utc) == 0)
    return std::to_string(time);
  return buffer;
}

std::string StatusMessage(CrashReportDatabase::OperationStatus status,
                          const UUID& uuid) {
  const std::string text = uuid.ToString();
  // Every enumerator has its own text naming the UUID. A value outside them leaves the switch and
  // reaches "unknown error".
  switch (status) {
    case CrashReportDatabase::kNoError:
      return "no error";
    case CrashReportDatabase::kReportNotFound:
      return "no report " + text + " in the database";
    case CrashReportDatabase::kFileSystemError:
      return "report " + text + ": a report file could not be opened or moved";
    case CrashReportDatabase::kDatabaseError:
      return "report " + text + ": its metadata could not be read or written";
    case CrashReportDatabase::kBusyError:
      return "report " + text + " is busy (locked by another user)";
    case CrashReportDatabase::kCannotRequestUpload:
      return "report " + text + " is already uploaded";
  }
  return "unknown error";
}

// A path is taken for a database only when it already has the report
// directories; the tool never turns another directory into one.
bool IsDatabaseDirectory(const base::FilePath& path) {
  // All three of new, pending and completed must exist as directories. One missing, or one that is
  // a file, rejects the path.
  for (const char* subdirectory : {"new", "pending", "completed"}) {
    if (internal::GetPathType(path.Append(subdirectory)) !=
        internal::PathType::kDirectory) {
      return false;
    }
  }
  return true;
}

// The names of the regular files in a report's attachment directory, sorted.
std::vector<std::string> AttachmentNames(CrashReportDatabase* database,
                                         const UUID& uuid) {
  // The result is empty when the report has no attachment directory or it cannot be opened, so the
  // listing shows "(none)" in either case.
  std::vector<std::string> names;
  const base::FilePath directory = database->AttachmentsPath(uuid);
  if (internal::GetPathType(directory) != internal::PathType::kDirectory)
    return names;
  DirectoryReader reader;
  if (!reader.Open(directory))
    return names;
  base::FilePath name;
  while (reader.NextFile(&name) == DirectoryReader::Result::kSuccess) {
    // Subdirectories and any other non-regular entries are left out.
    if (internal::GetPathType(directory.Append(name)) ==
        internal::PathType::kRegularFile) {
      names.push_back(name.value());
    }
  }
  // Sorted so the listing order does not depend on the order in which the directory is read.
  std::sort(names.begin(), names.end());
  return names;
}

// The sorted names in the directory that holds every report's attachment
// directory: read once, so that a listing looks only into the directories
// of reports named there. Nothing when it cannot be read (every report is
// looked into then).
std::optional<std::vector<std::string>> ReportsWithAttachments(
    CrashReportDatabase* database) {
  DirectoryReader reader;
  // The attachment path of an empty UUID, minus its last component, is the common parent of every
  // report's attachment directory.
  if (!reader.Open(database->AttachmentsPath(UUID()).DirName()))
    return std::nullopt;
  std::vector<std::string> names;
  base::FilePath name;
  DirectoryReader::Result result;
  while ((result = reader.NextFile(&name)) ==
         DirectoryReader::Result::kSuccess) {
    names.push_back(name.value());
  }
  // An error part way through gives nullopt rather than a partial list. A partial list would make
  // ListReports skip reports whose names had not been read yet.
  if (result == DirectoryReader::Result::kError)
    return std::nullopt;
  // Sorting is required by the std::binary_search in ListReports.
  std::sort(names.begin(), names.end());
  return names;
}

struct ListedReport {
  // Points at the "pending" or "completed" literal of ListReports' loop, which lives for the whole
  // program.
  const char* state;
  CrashReportDatabase::Report report;
  std::vector<std::string> attachments;
  std::string signature;  // with --stacks; empty when it cannot be had
};

struct ListedDamagedReport {
  const char* state;
  CrashReportDatabase::DamagedReport report;
};

int ListReports(CrashReportDatabase* database,
                const Output& output,
                const std::string& which,
                bool stacks) {
  // Everything is gathered before any output, so a failed inspection of either state prints no
  // partial listing.
  std::vector<ListedReport> listed;
  std::vector<ListedDamagedReport> damaged;
  for (const char* state : {"pending", "completed"}) {
    // An empty |which| lists both states. DatabaseToolMain admits only "", "pending" or
    // "completed".
    if (!which.empty() && which != state)
      continue;
    std::vector<CrashReportDatabase::Report> reports;
    std::vector<CrashReportDatabase::DamagedReport> damaged_reports;
    // An operator's listing deletes nothing: damaged reports are shown.
    const CrashReportDatabase::OperationStatus status =
        database->InspectReports(std::string(state) == "pending", &reports,
                                 &damaged_reports);
    if (status != CrashReportDatabase::kNoError)
      return output.Error(std::string("cannot list the ") + state + " reports");
    // Damaged reports are kept apart from the good ones and are printed first in text mode and
    // last in JSON.
    for (CrashReportDatabase::DamagedReport& damaged_report : damaged_reports)
      damaged.push_back({state, std::move(damaged_report)});
    // Read after the reports: a report's attachments are made before it is
    // listed.
    const std::optional<std::vector<std::string>> with_attachments =
        ReportsWithAttachments(database);
    for (CrashReportDatabase::Report& report : reports) {
      // When the parent directory could not be read, every report's directory is opened. Otherwise
      // only reports whose UUID string appears in the sorted list are opened, and the others get
      // no attachments without touching the disk.
      std::vector<std::string> attachments =
          !with_attachments || std::binary_search(with_attachments->begin(),
                                                  with_attachments->end(),
                                                  report.uuid.ToString())
              ? AttachmentNames(database, report.uuid)
              : std::vector<std::string>();
      // Only the crashing thread is unwound, a few milliseconds a report
      // once the system libraries' files are in the page cache.
      std::string signature =
          stacks ? ReportSignature(report.file_path.value(), UnwindOptions())
                 : std::string();
      listed.push_back({state, std::move(report), std::move(attachments),
                        std::move(signature)});
    }
  }
  // Newest first. Because the sort is stable, pending reports stay ahead of completed ones with
  // the same creation time, since pending ones were pushed first.
  std::stable_sort(listed.begin(),
                   listed.end(),
                   [](const ListedReport& a, const ListedReport& b) {
                     return a.report.creation_time > b.report.creation_time;
                   });

  if (output.json()) {
    printf("{\"reports\": [");
    // Each entry starts with a comma, except the first, then a newline and two spaces of
    // indentation.
    for (size_t i = 0; i < listed.size(); ++i) {
      const ListedReport& entry = listed[i];
      const CrashReportDatabase::Report& report = entry.report;
      // "busy" appears only for busy reports. "signature" appears only with --stacks, as null when
      // unwinding gave nothing. The temporary string whose c_str() is passed lasts until the end
      // of the full expression, after printf returns.
      printf("%s\n  {\"uuid\": \"%s\", \"state\": \"%s\", "
             "\"creation_time\": %lld, \"upload_attempts\": %d, "
             "\"last_upload_attempt_time\": %lld, \"uploaded\": %s, "
             "\"upload_explicitly_requested\": %s, \"id\": %s, "
             "\"total_size\": %llu, %s%s\"attachments\": [",
             i == 0 ? "" : ",",
             report.uuid.ToString().c_str(),
             entry.state,
             static_cast<long long>(report.creation_time),
             report.upload_attempts,
             static_cast<long long>(report.last_upload_attempt_time),
             report.uploaded ? "true" : "false",
             report.upload_explicitly_requested ? "true" : "false",
             internal::JsonString(report.id).c_str(),
             static_cast<unsigned long long>(report.total_size),
             report.busy ? "\"busy\": true, " : "",
             !stacks ? ""
             : entry.signature.empty()
                 ? "\"signature\": null, "
                 : ("\"signature\": " + internal::JsonString(entry.signature) +
                    ", ").c_str());
      for (size_t j = 0; j < entry.attachments.size(); ++j) {
        printf("%s%s",
               j == 0 ? "" : ", ",
               internal::JsonString(entry.attachments[j]).c_str());
      }
      printf("]}");
    }
    for (size_t i = 0; i < damaged.size(); ++i) {
      // The damaged entries continue the same array. The first of them needs a leading comma only
      // when good reports were printed. With no good reports and two damaged ones, the prefixes
      // are "" and ",".
      printf("%s\n  {\"uuid\": \"%s\", \"state\": \"%s\", \"damaged\": %s}",
             listed.empty() && i == 0 ? "" : ",",
             damaged[i].report.uuid.ToString().c_str(), damaged[i].state,
             internal::JsonString(damaged[i].report.reason).c_str());
    }
    // The closing newline is written only for a non-empty array, so an empty database gives
    // {"reports": []}.
    printf("%s]}\n", listed.empty() && damaged.empty() ? "" : "\n");
    return 0;
  }

  if (listed.empty() && damaged.empty()) {
    printf("No reports.\n");
    return 0;
  }
  for (const ListedDamagedReport& entry : damaged) {
    printf("Report %s (%s, damaged)\n",
           entry.report.uuid.ToString().c_str(), entry.state);
    // Reasons go through PrintableText, so control bytes in them cannot disturb the terminal.
    printf("  Damaged:              %s\n",
           internal::PrintableText(entry.report.reason).c_str());
  }
  for (const ListedReport& entry : listed) {
    const CrashReportDatabase::Report& report = entry.report;
    std::string attachments;
    // Each name is escaped before joining, so a comma in a name stays visible, but it is not told
    // apart from the ", " separator.
    for (const std::string& name : entry.attachments) {
      if (!attachments.empty())
        attachments += ", ";
      attachments += internal::PrintableText(name);
    }
    printf("Report %s (%s%s)\n", report.uuid.ToString().c_str(), entry.state,
           report.busy ? ", busy" : "");
    printf("  Creation time:        %s\n",
           FormatTime(report.creation_time).c_str());
    printf("  Upload attempts:      %d\n", report.upload_attempts);
    printf("  Last upload attempt:  %s\n",
           FormatTime(report.last_upload_attempt_time).c_str());
    printf("  Uploaded:             %s\n", report.uploaded ? "yes" : "no");
    printf("  Upload requested:     %s\n",
           report.upload_explicitly_requested ? "yes" : "no");
    // An empty server ID shows as "(none)". Otherwise the escaped temporary lasts until printf
    // returns.
    printf("  Server ID:            %s\n",
           report.id.empty() ? "(none)"
                             : internal::PrintableText(report.id).c_str());
    printf("  Total size:           %llu bytes\n",
           static_cast<unsigned long long>(report.total_size));
    printf("  Attachments:          %s\n",
           attachments.empty() ? "(none)" : attachments.c_str());
    if (stacks) {
      printf("  Signature:            %s\n",
             entry.signature.empty()
                 ? "(cannot be unwound)"
                 : internal::PrintableText(entry.signature).c_str());
    }
  }
  return 0;
}

int ShowSettings(CrashReportDatabase* database, const Output& output) {
  Settings* settings = database->GetSettings();
  UUID client_id;
  bool uploads_enabled;
  time_t last_upload_attempt_time;
  // All three reads must succeed, and one failure gives a single error. The outputs are left unset
  // until then, so nothing is printed from them on failure.
  if (!settings->GetClientID(&client_id) ||
      !settings->GetUploadsEnabled(&uploads_enabled) ||
      !settings->GetLastUploadAttemptTime(&last_upload_attempt_time)) {
    return output.Error("cannot read the settings file");
  }
  // JSON gives the raw seconds, with 0 for no attempt, while text goes through FormatTime.
  if (output.json()) {
    printf("{\"client_id\": \"%s\", \"uploads_enabled\": %s, "
           "\"last_upload_attempt_time\": %lld}\n",
           client_id.ToString().c_str(),
           uploads_enabled ? "true" : "false",
           static_cast<long long>(last_upload_attempt_time));
  } else {
    printf("Client ID:            %s\n", client_id.ToString().c_str());
    printf("Uploads enabled:      %s\n", uploads_enabled ? "yes" : "no");
    printf("Last upload attempt:  %s\n",
           FormatTime(last_upload_attempt_time).c_str());
  }
  return 0;
}

int SetUploadsEnabled(CrashReportDatabase* database,
                      const Output& output,
                      bool enabled) {
  if (!database->GetSettings()->SetUploadsEnabled(enabled))
    return output.Error("cannot write the settings file");
  // Confirms the value that was asked for; the settings are not read back.
  if (output.json())
    printf("{\"uploads_enabled\": %s}\n", enabled ? "true" : "false");
  else
    printf("Uploads %s.\n", enabled ? "enabled" : "disabled");
  return 0;
}

// The optionals stay empty when an option is not given. DatabaseToolMain can then reject an option
// that does not fit the command and still apply the defaults with value_or.
struct Arguments {
  bool json = false;
  bool stacks = false;
  base::FilePath database;
  std::optional<time_t> lockfile_ttl;
  std::optional<int> max_age_in_days;
  std::optional<uint64_t> max_size_in_kb;
  std::vector<std::string> operands;
};

// Parses the command line into |arguments|. Returns -1 to go on, otherwise
// the exit status.
int ParseArguments(int argc, char* argv[], Arguments* arguments) {
  // Long-only options start at 256 so they cannot equal any short-option character.
  // kOptionDatabase is 'd' so that -d, from "d:", and --database reach the same case.
  enum {
    kOptionDatabase = 'd',
    kOptionJson = 256,
    kOptionLockfileTTL,
    kOptionMaxAgeDays,
    kOptionMaxSizeKB,
    kOptionHelp,
    kOptionStacks,
  };
  static constexpr option kLongOptions[] = {
      {"database", required_argument, nullptr, kOptionDatabase},
      {"json", no_argument, nullptr, kOptionJson},
      {"lockfile-ttl", required_argument, nullptr, kOptionLockfileTTL},
      {"max-age-days", required_argument, nullptr, kOptionMaxAgeDays},
      {"max-size-kb", required_argument, nullptr, kOptionMaxSizeKB},
      {"help", no_argument, nullptr, kOptionHelp},
      {"stacks", no_argument, nullptr, kOptionStacks},
      {nullptr, 0, nullptr, 0},
  };

  // Errors are reported once the output mode is known.
  std::string error;
  // Resetting optind lets parsing start over if the function runs again in the same process.
  // opterr = 0 stops getopt printing its own messages, so errors go through Output.
  optind = 1;
  opterr = 0;
  int opt;
  while ((opt = getopt_long(argc, argv, "d:", kLongOptions, nullptr)) != -1) {
    switch (opt) {
      case kOptionDatabase:
        arguments->database = base::FilePath(optarg);
        break;
      case kOptionJson:
        arguments->json = true;
        break;
      case kOptionLockfileTTL: {
        int64_t value;
        // Zero is accepted; only a negative value or a string that does not convert is rejected.
        if (!base::StringToInt64(optarg, &value) || value < 0)
          error = std::string("invalid --lockfile-ttl: ") + optarg;
        else
          arguments->lockfile_ttl = static_cast<time_t>(value);
        break;
      }
      case kOptionMaxAgeDays: {
        int value;
        // As with the TTL, negative day counts are rejected and 0 is accepted.
        if (!base::StringToInt(optarg, &value) || value < 0)
          error = std::string("invalid --max-age-days: ") + optarg;
        else
          arguments->max_age_in_days = value;
        break;
      }
      case kOptionMaxSizeKB: {
        uint64_t value;
        // An unsigned conversion, so no separate sign check follows.
        if (!base::StringToUint64(optarg, &value))
          error = std::string("invalid --max-size-kb: ") + optarg;
        else
          arguments->max_size_in_kb = value;
        break;
      }
      case kOptionStacks:
        arguments->stacks = true;
        break;
      // Help prints and ends at once with status 0, even after an earlier bad option, and later
      // arguments are not parsed.
      case kOptionHelp:
        Usage();
        return 0;
      default:
        // Only the first error is kept. When optopt is 0, as for an unrecognized long option, the
        // offending word is taken from argv[optind - 1].
        if (error.empty()) {
          error = optopt ? base::StringPrintf("invalid option -%c", optopt)
                         : std::string("invalid option ") + argv[optind - 1];
        }
        break;
    }
  }
  for (int i = optind; i < argc; ++i)
    arguments->operands.push_back(argv[i]);

  // Output is built only after the whole loop, so a bad option followed by --json is still
  // reported as JSON.
  const Output output(arguments->json);
  if (!error.empty())
    return output.Error(error + " (see --help)");
  if (arguments->database.empty())
    return output.Error("--database is required (see --help)");
  if (arguments->operands.empty())
    return output.Error("a command is required (see --help)");
  // -1 tells DatabaseToolMain to go on; 0 and 1 are exit statuses to return.
  return -1;
}

}  // namespace

int DatabaseToolMain(int argc, char* argv[]) {
  Arguments arguments;
  const int parse_status = ParseArguments(argc, argv, &arguments);
  // Help gives 0 and errors give 1, which end the run before the database is touched.
  if (parse_status >= 0)
    return parse_status;

  const Output output(arguments.json);
  const std::string& command = arguments.operands[0];
  // ParseArguments guarantees at least one operand, so operands[0] exists and this subtraction
  // cannot wrap.
  const size_t operand_count = arguments.operands.size() - 1;

  // Check the command line fully before touching the database.
  size_t max_operands = 0;
  size_t min_operands = 0;
  // list takes 0 or 1 operands, request-upload and delete exactly 1, and the other commands none.
  // For example, "delete" with no UUID fails because 0 is below the minimum of 1.
  if (command == "list") {
    max_operands = 1;
  } else if (command == "request-upload" || command == "delete") {
    min_operands = max_operands = 1;
  } else if (command != "settings" && command != "enable-uploads" &&
             command != "disable-uploads" && command != "clean" &&
             command != "prune") {
    return output.Error("unknown command " + command + " (see --help)");
  }
  if (operand_count < min_operands || operand_count > max_operands)
    return output.Error("wrong number of arguments for " + command);
  // Options meant for another command are rejected before the database is opened.
  if (arguments.stacks && command != "list")
    return output.Error("--stacks goes with list only");
  if (arguments.lockfile_ttl && command != "clean")
    return output.Error("--lockfile-ttl goes with clean only");
  if ((arguments.max_age_in_days || arguments.max_size_in_kb) &&
      command != "prune") {
    return output.Error("--max-age-days and --max-size-kb go with prune only");
  }

  std::string list_state;
  if (command == "list" && operand_count == 1) {
    list_state = arguments.operands[1];
    if (list_state != "pending" && list_state != "completed")
      return output.Error("list takes pending or completed, not " + list_state);
  }
  UUID uuid;
  // Only request-upload and delete have a minimum of 1, so only their operand is parsed as a UUID.
  if (min_operands == 1 && !uuid.InitializeFromString(arguments.operands[1]))
    return output.Error("not a report UUID: " + arguments.operands[1]);

  // Checked before opening, so a path without the report directories gets this message and not a
  // failure from the database.
  if (!IsDatabaseDirectory(arguments.database)) {
    return output.Error(arguments.database.value() +
                        " is not a crash report database");
  }
  std::unique_ptr<CrashReportDatabase> database =
      CrashReportDatabase::InitializeWithoutCreating(arguments.database);
  if (!database) {
    return output.Error("cannot open the database " +
                        arguments.database.value());
  }

  if (command == "list")
    return ListReports(database.get(), output, list_state, arguments.stacks);
  if (command == "settings")
    return ShowSettings(database.get(), output);
  if (command == "enable-uploads" || command == "disable-uploads")
    return SetUploadsEnabled(database.get(), output, command[0] == 'e');

  if (command == "request-upload" || command == "delete") {
    const bool is_delete = command == "delete";
    const CrashReportDatabase::OperationStatus status =
        is_delete ? database->DeleteReport(uuid)
                  : database->RequestUpload(uuid);
    // Any failure, including an unknown UUID, is turned into text by StatusMessage and exits with
    // 1.
    if (status != CrashReportDatabase::kNoError)
      return output.Error(StatusMessage(status, uuid));
    if (output.json()) {
      printf("{\"uuid\": \"%s\", \"%s\": true}\n",
             uuid.ToString().c_str(),
             is_delete ? "deleted" : "upload_requested");
    } else {
      printf("%s report %s.\n",
             is_delete ? "Deleted" : "Requested the upload of",
             uuid.ToString().c_str());
    }
    return 0;
  }

  if (command == "clean") {
    // Without --lockfile-ttl the three-day default applies. The call returns the number of
    // leftovers removed, which is printed.
    const int removed = database->CleanDatabase(
        arguments.lockfile_ttl.value_or(kDefaultLockfileTTL));
    if (output.json())
      printf("{\"removed\": %d}\n", removed);
    else
      printf("Removed %d leftover%s.\n", removed, removed == 1 ? "" : "s");
    return 0;
  }

  // prune
  std::unique_ptr<PruneCondition> condition = std::make_unique<
      BinaryPruneCondition>(
      BinaryPruneCondition::OR,
      std::make_unique<DatabaseSizePruneCondition>(
          arguments.max_size_in_kb.value_or(kDefaultMaxSizeInKB)),
      std::make_unique<AgePruneCondition>(
          arguments.max_age_in_days.value_or(kDefaultMaxAgeInDays)));
  // The condition joins the size test and the age test with OR, so a report is deleted when either
  // calls for it. The count of deleted reports is printed.
  const size_t deleted = PruneCrashReportDatabase(database.get(),
                                                  condition.get());
  // The word is made singular only for exactly one: "Deleted 1 report." but "Deleted 0 reports."
  if (output.json())
    printf("{\"deleted\": %zu}\n", deleted);
  else
    printf("Deleted %zu report%s.\n", deleted, deleted == 1 ? "" : "s");
  return 0;
}

}  // namespace wrenfold
