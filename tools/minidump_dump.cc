// Copyright 2026 The Wrenfold Authors

#include "tools/minidump_dump.h"

#include <signal.h>
#include <string.h>
#include <time.h>

#include <map>
#include <vector>

#include "base/strings/hex_encode.h"
#include "base/strings/stringprintf.h"
#include "snapshot/cpu_context.h"
#include "snapshot/exception_snapshot.h"
#include "snapshot/memory_snapshot.h"
#include "snapshot/module_snapshot.h"
#include "snapshot/system_snapshot.h"
#include "snapshot/thread_snapshot.h"

namespace wrenfold {

namespace {

// Annotation::Type of a string value.
constexpr uint16_t kAnnotationTypeString = 1;

// Lowercase hex with no padding, so 16 gives "0x10" and 0 gives "0x0"; the text and JSON outputs
// both use this form, which lets the tests match addresses as literal text.
std::string Hex(uint64_t value) {
  return base::StringPrintf("0x%llx", static_cast<unsigned long long>(value));
}

// |text| with control characters, backslashes and bytes above 0x7e escaped.
std::string Printable(std::string_view text) {
  std::string result;
  for (unsigned char c : text) {
    // Bytes are read as unsigned so 0x80 and above compare as large values rather than negative
    // ones. The backslash is escaped too, so an escape in the output cannot be confused with one
    // from the input: a newline becomes the four characters \x0a, and a backslash becomes two.
    if (c < 0x20 || c >= 0x7f || c == '\\') {
      result += c == '\\' ? std::string("\\\\") : base::StringPrintf("\\x%02x", c);
    } else {
      result += static_cast<char>(c);
    }
  }
  return result;
}

// Values outside the listed enumerators fall through to "unknown" rather than failing, so a file
// with an unexpected CPU field still prints.
std::string ArchitectureName(CPUArchitecture architecture) {
  switch (architecture) {
    case kCPUArchitectureX86:
      return "x86";
    case kCPUArchitectureX86_64:
      return "x86_64";
    case kCPUArchitectureARM:
      return "arm";
    case kCPUArchitectureARM64:
      return "arm64";
    case kCPUArchitectureMIPSEL:
      return "mipsel";
    case kCPUArchitectureMIPS64EL:
      return "mips64el";
    case kCPUArchitectureRISCV64:
      return "riscv64";
    default:
      return "unknown";
  }
}

// As with the architecture, any unlisted system value prints as "unknown".
std::string OperatingSystemName(SystemSnapshot::OperatingSystem os) {
  switch (os) {
    case SystemSnapshot::kOperatingSystemLinux:
      return "Linux";
    case SystemSnapshot::kOperatingSystemAndroid:
      return "Android";
    case SystemSnapshot::kOperatingSystemWindows:
      return "Windows";
    case SystemSnapshot::kOperatingSystemMacOSX:
      return "macOS";
    case SystemSnapshot::kOperatingSystemFuchsia:
      return "Fuchsia";
    case SystemSnapshot::kOperatingSystemIOS:
      return "iOS";
    default:
      return "unknown";
  }
}

// Any unlisted module type prints as "unknown" instead of stopping the listing.
std::string ModuleTypeName(ModuleSnapshot::ModuleType type) {
  switch (type) {
    case ModuleSnapshot::kModuleTypeExecutable:
      return "executable";
    case ModuleSnapshot::kModuleTypeSharedLibrary:
      return "shared library";
    case ModuleSnapshot::kModuleTypeLoadableModule:
      return "loadable module";
    case ModuleSnapshot::kModuleTypeDynamicLoader:
      return "dynamic loader";
    default:
      return "unknown";
  }
}

// gmtime_r writes into the local |parts| rather than shared static storage. If the conversion
// fails, or strftime would need more than 64 bytes, the raw count of seconds is printed instead,
// so the caller always gets some text.
std::string TimeText(time_t seconds) {
  tm parts;
  char text[64];
  if (!gmtime_r(&seconds, &parts) ||
      strftime(text, sizeof(text), "%Y-%m-%d %H:%M:%S UTC", &parts) == 0) {
    return std::to_string(seconds);
  }
  return text;
}

// The instruction and stack pointers of |context|, when its architecture
// has them (an empty context record has none).
bool ContextPointers(const CPUContext* context, uint64_t* ip, uint64_t* sp) {
  // Only these five architectures return true. MIPS and any other value return false and leave
  // |ip| and |sp| unwritten, which is why both callers read them only on the true branch.
  switch (context->architecture) {
    case kCPUArchitectureX86:
    case kCPUArchitectureX86_64:
    case kCPUArchitectureARM:
    case kCPUArchitectureARM64:
    case kCPUArchitectureRISCV64:
      *ip = context->InstructionPointer();
      *sp = context->StackPointer();
      return true;
    default:
      return false;
  }
}

bool IsCrashingThread(const ProcessSnapshotMinidump& snapshot,
                      const ThreadSnapshot* thread) {
  const ExceptionSnapshot* exception = snapshot.Exception();
  // With no exception stream no thread counts as crashed. Otherwise the match is by thread ID
  // alone, so the text "[crashed]" marker and the JSON "crashed" flag always agree.
  return exception && exception->ThreadID() == thread->ThreadID();
}

std::string UUIDText(const UUID& uuid) {
  return uuid.ToString();
}

// The value of an annotation object for people: the text of a string
// annotation, hex bytes otherwise.
std::string AnnotationValueText(const AnnotationSnapshot& annotation) {
  // Type 1 values are text and appear escaped inside quotes. Any other type is shown as hex, e.g.
  // the bytes ff 00 become 0xff00.
  if (annotation.type == kAnnotationTypeString) {
    return "\"" +
           Printable(std::string(annotation.value.begin(), annotation.value.end())) +
           "\"";
  }
  return "0x" + base::HexEncode(annotation.value);
}

// Writes JSON with commas placed for the caller.
class JSONWriter {
 public:
  explicit JSONWriter(std::ostream& out) : out_(out) {}

  void BeginObject() { Open('{'); }
  void EndObject() { Close('}'); }
  void BeginArray() { Open('['); }
  void EndArray() { Close(']'); }

  // The next value belongs to |key| in the current object.
  void Key(std::string_view key) {
    Separate();
    out_ << JSONQuote(key) << ":";
    // Set so that the value after the key skips Separate's comma logic; that value belongs to this
    // key and is not a new member.
    after_key_ = true;
  }

  void String(std::string_view value) { Raw(JSONQuote(value)); }
  void Number(uint64_t value) { Raw(std::to_string(value)); }
  void SignedNumber(int64_t value) { Raw(std::to_string(value)); }
  void Bool(bool value) { Raw(value ? "true" : "false"); }
  void Null() { Raw("null"); }

  // std::map iterates in sorted key order, so the emitted object lists its keys sorted and the
  // output is the same from run to run.
  void StringMap(const std::map<std::string, std::string>& map) {
    BeginObject();
    for (const auto& [key, value] : map) {
      Key(key);
      String(value);
    }
    EndObject();
  }

 private:
  // Worked trace: BeginObject pushes true; Key("a") finds true, writes no comma, flips it to false
  // and sets after_key_; Number(1) returns here early; Key("b") then finds false and writes the
  // comma. The result is {"a":1,"b":…}. A top-level value has an empty stack and never gets a
  // comma.
  void Separate() {
    if (after_key_) {
      after_key_ = false;
      return;
    }
    if (!first_.empty() && !first_.back()) {
      out_ << ",";
    }
    if (!first_.empty()) {
      first_.back() = false;
    }
  }
  void Raw(const std::string& text) {
    Separate();
    out_ << text;
  }
  // A container counts as one value of its enclosing container, so it may get a comma before it.
  // It then pushes a fresh "nothing written yet" entry for its own children.
  void Open(char c) {
    Separate();
    out_ << c;
    first_.push_back(true);
  }
  // Close writes no comma and pops this container's entry. Each End must pair with an earlier
  // Begin of the same kind, and nothing here checks that pairing.
  void Close(char c) {
    first_.pop_back();
    out_ << c;
  }

  std::ostream& out_;
  std::vector<bool> first_;  // per open container: nothing written yet
  bool after_key_ = false;
};

}  // namespace

std::string SignalName(uint32_t signal_number) {
  // The bound check comes before the cast to int, so a value such as 57005 cannot wrap.
  // sigabbrev_np returns null for numbers it has no name for, and out-of-range numbers also get
  // null here, so both use the decimal fallback.
  const char* abbreviation =
      signal_number < static_cast<uint32_t>(NSIG)
          ? sigabbrev_np(static_cast<int>(signal_number))
          : nullptr;
  if (!abbreviation) {
    return "signal " + std::to_string(signal_number);
  }
  return std::string("SIG") + abbreviation;
}

std::string SignalCodeName(uint32_t signal_number, int32_t code) {
  struct CodeName {
    int signal;  // 0 for codes that any signal may carry
    int code;
    const char* name;
  };
  // Entries are tried in order and the first match wins. Each signal-specific code appears once
  // per signal, so order only matters between a specific entry and a shared one.
  static constexpr CodeName kNames[] = {
      {SIGSEGV, SEGV_MAPERR, "SEGV_MAPERR"}, {SIGSEGV, SEGV_ACCERR, "SEGV_ACCERR"},
      {SIGSEGV, 3, "SEGV_BNDERR"},           {SIGSEGV, 4, "SEGV_PKUERR"},
      {SIGBUS, BUS_ADRALN, "BUS_ADRALN"},    {SIGBUS, BUS_ADRERR, "BUS_ADRERR"},
      {SIGBUS, BUS_OBJERR, "BUS_OBJERR"},    {SIGBUS, 4, "BUS_MCEERR_AR"},
      {SIGBUS, 5, "BUS_MCEERR_AO"},          {SIGILL, ILL_ILLOPC, "ILL_ILLOPC"},
      {SIGILL, ILL_ILLOPN, "ILL_ILLOPN"},    {SIGILL, ILL_ILLADR, "ILL_ILLADR"},
      {SIGILL, ILL_ILLTRP, "ILL_ILLTRP"},    {SIGILL, ILL_PRVOPC, "ILL_PRVOPC"},
      {SIGILL, ILL_PRVREG, "ILL_PRVREG"},    {SIGILL, ILL_COPROC, "ILL_COPROC"},
      {SIGILL, ILL_BADSTK, "ILL_BADSTK"},    {SIGFPE, FPE_INTDIV, "FPE_INTDIV"},
      {SIGFPE, FPE_INTOVF, "FPE_INTOVF"},    {SIGFPE, FPE_FLTDIV, "FPE_FLTDIV"},
      {SIGFPE, FPE_FLTOVF, "FPE_FLTOVF"},    {SIGFPE, FPE_FLTUND, "FPE_FLTUND"},
      {SIGFPE, FPE_FLTRES, "FPE_FLTRES"},    {SIGFPE, FPE_FLTINV, "FPE_FLTINV"},
      {SIGFPE, FPE_FLTSUB, "FPE_FLTSUB"},    {SIGTRAP, TRAP_BRKPT, "TRAP_BRKPT"},
      {SIGTRAP, TRAP_TRACE, "TRAP_TRACE"},   {0, SI_USER, "SI_USER"},
      {0, SI_KERNEL, "SI_KERNEL"},           {0, SI_QUEUE, "SI_QUEUE"},
      {0, SI_TIMER, "SI_TIMER"},             {0, SI_MESGQ, "SI_MESGQ"},
      {0, SI_ASYNCIO, "SI_ASYNCIO"},         {0, SI_SIGIO, "SI_SIGIO"},
      {0, SI_TKILL, "SI_TKILL"},
  };
  // Positive codes mean something for the signal only; the others are
  // shared by all signals.
  for (const CodeName& name : kNames) {
    // A signal-specific entry needs the same signal. A shared entry (signal 0) matches only codes
    // that are not positive, or SI_KERNEL, which is positive but shared. For example, (SIGSEGV, 1)
    // finds SEGV_MAPERR; (SIGABRT, 1) skips it because the signal differs; and SI_TKILL, which is
    // negative, matches under any signal.
    if (name.code == code &&
        (name.signal == 0 ? code <= 0 || code == SI_KERNEL
                          : static_cast<uint32_t>(name.signal) == signal_number)) {
      return name.name;
    }
  }
  // Empty rather than a placeholder, so callers can test empty(): the text form then leaves out
  // the parenthesised name, and the JSON form writes "".
  return std::string();
}

std::string JSONQuote(std::string_view text) {
  std::string result = "\"";
  size_t i = 0;
  while (i < text.size()) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    // ASCII bytes are handled one at a time. Quote and backslash need escaping for JSON, and
    // newline, CR and tab get their short escapes.
    if (c < 0x80) {
      switch (c) {
        case '"':
          result += "\\\"";
          break;
        case '\\':
          result += "\\\\";
          break;
        case '\n':
          result += "\\n";
          break;
        case '\r':
          result += "\\r";
          break;
        case '\t':
          result += "\\t";
          break;
        default:
          if (c < 0x20 || c == 0x7f) {
            result += base::StringPrintf("\\u%04x", c);
          } else {
            result += static_cast<char>(c);
          }
      }
      ++i;
      continue;
    }
    // A multi-byte sequence is copied only when it is well-formed UTF-8
    // (shortest form, no surrogates, at most U+10FFFF).
    size_t length = 0;
    uint32_t code_point = 0;
    // The lead byte sets the length and its payload bits. 0xc0 and 0xc1 are left out because they
    // could only start an overlong two-byte form, so length 2 needs no overlong check later. Bytes
    // 0x80–0xc1 and 0xf5–0xff leave the length at 0 and are rejected.
    if (c >= 0xc2 && c <= 0xdf) {
      length = 2;
      code_point = c & 0x1f;
    } else if (c >= 0xe0 && c <= 0xef) {
      length = 3;
      code_point = c & 0x0f;
    } else if (c >= 0xf0 && c <= 0xf4) {
      length = 4;
      code_point = c & 0x07;
    }
    // A sequence that would run past the end is invalid, e.g. a lone 0xc3.
    bool valid = length != 0 && i + length <= text.size();
    // Each continuation byte must be 10xxxxxx and adds 6 bits. For e2 82 ac the value goes 0x2,
    // then 0x82, then 0x20ac.
    for (size_t j = 1; valid && j < length; ++j) {
      const unsigned char continuation = static_cast<unsigned char>(text[i + j]);
      valid = (continuation & 0xc0) == 0x80;
      code_point = (code_point << 6) | (continuation & 0x3f);
    }
    if (valid) {
      // These reject overlong three- and four-byte forms, values above 0x10ffff and surrogates.
      // For example, f4 90 80 80 builds 0x110000 and fails.
      valid = !(length == 3 && code_point < 0x800) &&
              !(length == 4 && (code_point < 0x10000 || code_point > 0x10ffff)) &&
              !(code_point >= 0xd800 && code_point <= 0xdfff);
    }
    if (valid) {
      result.append(text.substr(i, length));
      i += length;
    } else {
      // Only the lead byte is consumed on failure, so each following byte is judged on its own.
      // For ed a0 80 (a surrogate), a0 and 80 cannot start a sequence, giving three replacements
      // in all.
      result += "\\ufffd";
      ++i;
    }
  }
  result += "\"";
  return result;
}

void PrintMinidumpText(const ProcessSnapshotMinidump& snapshot,
                       const std::string& path,
                       std::ostream& out) {
  const MINIDUMP_HEADER& header = snapshot.Header();
  // The path is escaped as well, since a file name may contain control characters.
  out << "Minidump " << Printable(path) << "\n";
  out << "Header: version " << Hex(header.Version) << ", "
      << header.NumberOfStreams << " streams, written "
      << TimeText(header.TimeDateStamp) << ", flags " << Hex(header.Flags)
      << "\n";
  out << "Stream types:";
  // Each directory entry is listed in file order, with its type in hex and its declared data size.
  for (const MINIDUMP_DIRECTORY& entry : snapshot.StreamDirectory()) {
    out << " " << Hex(entry.StreamType) << " (" << entry.Location.DataSize
        << " bytes)";
  }
  out << "\n";

  // One UUID object serves both reads; each call writes into it before it is printed.
  UUID id;
  snapshot.ReportID(&id);
  out << "Report ID: " << UUIDText(id) << "\n";
  snapshot.ClientID(&id);
  out << "Client ID: " << UUIDText(id) << "\n";

  const SystemSnapshot* system = snapshot.System();
  int major, minor, bugfix;
  std::string build;
  // OSVersion fills four out-parameters. The build text follows major.minor.bugfix, so 6, 1, 0 and
  // "#1 SMP" print as "6.1.0 #1 SMP".
  system->OSVersion(&major, &minor, &bugfix, &build);
  out << "System: " << ArchitectureName(system->GetCPUArchitecture()) << ", "
      << static_cast<int>(system->CPUCount()) << " CPUs, revision "
      << Hex(system->CPURevision());
  if (!system->CPUVendor().empty()) {
    out << ", vendor " << Printable(system->CPUVendor());
  }
  out << "; " << OperatingSystemName(system->GetOperatingSystem()) << " "
      << major << "." << minor << "." << bugfix << " " << Printable(build)
      << "\n";
  if (!system->OSVersionFull().empty()) {
    out << "OS version: " << Printable(system->OSVersionFull()) << "\n";
  }

  timeval start, user, kernel;
  snapshot.ProcessStartTime(&start);
  snapshot.ProcessCPUTimes(&user, &kernel);
  // Only whole seconds are shown; the microsecond parts are dropped.
  out << "Process: ID " << snapshot.ProcessID() << ", started "
      << TimeText(start.tv_sec) << ", user " << user.tv_sec << " s, system "
      << kernel.tv_sec << " s\n";

  const ExceptionSnapshot* exception = snapshot.Exception();
  if (exception) {
    // ExceptionInfo is read as signed so that negative si_code values such as SI_TKILL match the
    // table and print with their sign. Exception() is the signal number.
    const std::string code_name = SignalCodeName(
        exception->Exception(), static_cast<int32_t>(exception->ExceptionInfo()));
    out << "Exception: " << SignalName(exception->Exception()) << " ("
        << exception->Exception() << "), code "
        << static_cast<int32_t>(exception->ExceptionInfo());
    if (!code_name.empty()) {
      out << " (" << code_name << ")";
    }
    out << ", address " << Hex(exception->ExceptionAddress())
        << ", crashing thread " << exception->ThreadID() << "\n";
  } else {
    out << "Exception: none\n";
  }

  const auto threads = snapshot.Threads();
  out << "Threads (" << threads.size() << "):\n";
  for (const ThreadSnapshot* thread : threads) {
    out << "  " << thread->ThreadID() << " \"" << Printable(thread->ThreadName())
        << "\"";
    uint64_t ip, sp;
    // Architectures without a pointer pair print "(no registers)" instead of values that were
    // never written.
    if (ContextPointers(thread->Context(), &ip, &sp)) {
      out << " ip " << Hex(ip) << " sp " << Hex(sp);
    } else {
      out << " (no registers)";
    }
    // The stack is printed as start and byte size, e.g. "stack 0x7ffd0100 +32".
    out << " stack " << Hex(thread->Stack()->Address()) << " +"
        << thread->Stack()->Size();
    if (IsCrashingThread(snapshot, thread)) {
      out << " [crashed]";
    }
    out << "\n";
  }

  const auto modules = snapshot.Modules();
  out << "Modules (" << modules.size() << "):\n";
  for (const ModuleSnapshot* module : modules) {
    // The end is start plus size, so 0x555500000000 and size 0x4000 print as
    // 0x555500000000-0x555500004000.
    out << "  " << Hex(module->Address()) << "-"
        << Hex(module->Address() + module->Size()) << " "
        << Printable(module->Name()) << " ("
        << ModuleTypeName(module->GetModuleType()) << ")";
    // A build ID is preferred. Without one, the debug file name with its UUID and age is shown,
    // and only when both are missing does the line say "no build ID".
    const std::vector<uint8_t> build_id = module->BuildID();
    if (!build_id.empty()) {
      out << " build ID " << base::HexEncode(build_id);
    } else if (!module->DebugFileName().empty()) {
      UUID uuid;
      uint32_t age;
      module->UUIDAndAge(&uuid, &age);
      out << " debug " << Printable(module->DebugFileName()) << " "
          << UUIDText(uuid) << " age " << age;
    } else {
      out << " no build ID";
    }
    out << "\n";
    // Each of the module's three annotation kinds gets its own indented lines: list entries,
    // key/value pairs, then typed objects.
    for (const std::string& annotation : module->AnnotationsVector()) {
      out << "    annotation: \"" << Printable(annotation) << "\"\n";
    }
    for (const auto& [key, value] : module->AnnotationsSimpleMap()) {
      out << "    " << Printable(key) << " = \"" << Printable(value) << "\"\n";
    }
    for (const AnnotationSnapshot& object : module->AnnotationObjects()) {
      out << "    " << Printable(object.name) << " (type " << Hex(object.type)
          << ") = " << AnnotationValueText(object) << "\n";
    }
  }

  out << "Process annotations (" << snapshot.AnnotationsSimpleMap().size()
      << "):\n";
  // The map is walked in key order, and both keys and values are escaped.
  for (const auto& [key, value] : snapshot.AnnotationsSimpleMap()) {
    out << "  " << Printable(key) << " = \"" << Printable(value) << "\"\n";
  }
  // Only the number of extra memory ranges is shown, not their contents.
  out << "Memory ranges: " << snapshot.ExtraMemory().size() << "\n";
}

void PrintMinidumpJSON(const ProcessSnapshotMinidump& snapshot,
                       const std::string& path,
                       std::ostream& out) {
  // The writer places commas but does not enforce the order of calls; inside objects every value
  // must follow a Key call.
  JSONWriter json(out);
  json.BeginObject();
  json.Key("file");
  // String runs the path through JSONQuote, so bytes that are not UTF-8 become U+FFFD here too.
  json.String(path);

  const MINIDUMP_HEADER& header = snapshot.Header();
  json.Key("header");
  json.BeginObject();
  json.Key("version");
  json.Number(header.Version);
  json.Key("number_of_streams");
  json.Number(header.NumberOfStreams);
  json.Key("time_date_stamp");
  // The timestamp stays raw seconds (e.g. 1700000000) rather than the UTC text of the text form.
  // Flags is a hex string, as in the text form.
  json.Number(header.TimeDateStamp);
  json.Key("flags");
  json.String(Hex(header.Flags));
  json.Key("stream_types");
  json.BeginArray();
  for (const MINIDUMP_DIRECTORY& entry : snapshot.StreamDirectory()) {
    json.Number(entry.StreamType);
  }
  json.EndArray();
  json.EndObject();

  UUID id;
  snapshot.ReportID(&id);
  json.Key("report_id");
  json.String(UUIDText(id));
  snapshot.ClientID(&id);
  json.Key("client_id");
  json.String(UUIDText(id));

  const SystemSnapshot* system = snapshot.System();
  int major, minor, bugfix;
  std::string build;
  system->OSVersion(&major, &minor, &bugfix, &build);
  json.Key("system");
  json.BeginObject();
  json.Key("cpu_architecture");
  json.String(ArchitectureName(system->GetCPUArchitecture()));
  json.Key("cpu_count");
  json.Number(system->CPUCount());
  json.Key("cpu_revision");
  json.Number(system->CPURevision());
  json.Key("cpu_vendor");
  json.String(system->CPUVendor());
  json.Key("os");
  json.String(OperatingSystemName(system->GetOperatingSystem()));
  json.Key("os_version");
  // The three numbers are joined as "6.1.0", and the build text goes separately into os_build,
  // unlike the text form, which prints them together.
  json.String(std::to_string(major) + "." + std::to_string(minor) + "." +
              std::to_string(bugfix));
  json.Key("os_build");
  json.String(build);
  json.Key("os_version_full");
  json.String(system->OSVersionFull());
  json.EndObject();

  timeval start, user, kernel;
  snapshot.ProcessStartTime(&start);
  snapshot.ProcessCPUTimes(&user, &kernel);
  json.Key("process");
  json.BeginObject();
  json.Key("id");
  // Process values are written through SignedNumber, and start_time is the raw tv_sec rather than
  // formatted text.
  json.SignedNumber(snapshot.ProcessID());
  json.Key("start_time");
  json.SignedNumber(start.tv_sec);
  json.Key("user_seconds");
  json.SignedNumber(user.tv_sec);
  json.Key("system_seconds");
  json.SignedNumber(kernel.tv_sec);
  json.EndObject();

  // The key is always written. Its value is either an object or null, so consumers can test for
  // null rather than for a missing key.
  json.Key("exception");
  const ExceptionSnapshot* exception = snapshot.Exception();
  if (exception) {
    json.BeginObject();
    json.Key("signal");
    json.Number(exception->Exception());
    json.Key("signal_name");
    json.String(SignalName(exception->Exception()));
    json.Key("code");
    json.SignedNumber(static_cast<int32_t>(exception->ExceptionInfo()));
    json.Key("code_name");
    // code_name is "" when the table has no name for the pair.
    json.String(SignalCodeName(exception->Exception(),
                               static_cast<int32_t>(exception->ExceptionInfo())));
    json.Key("address");
    json.String(Hex(exception->ExceptionAddress()));
    json.Key("thread_id");
    json.Number(exception->ThreadID());
    json.Key("codes");
    json.BeginArray();
    // Each exception code is a hex string, like the addresses.
    for (uint64_t code : exception->Codes()) {
      json.String(Hex(code));
    }
    json.EndArray();
    json.EndObject();
  } else {
    json.Null();
  }

  json.Key("threads");
  json.BeginArray();
  for (const ThreadSnapshot* thread : snapshot.Threads()) {
    json.BeginObject();
    json.Key("id");
    json.Number(thread->ThreadID());
    json.Key("name");
    json.String(thread->ThreadName());
    uint64_t ip, sp;
    // When ContextPointers returns false, both pointer keys get null, so ip and sp are read only
    // on the true branch.
    const bool has_pointers = ContextPointers(thread->Context(), &ip, &sp);
    json.Key("instruction_pointer");
    has_pointers ? json.String(Hex(ip)) : json.Null();
    json.Key("stack_pointer");
    has_pointers ? json.String(Hex(sp)) : json.Null();
    json.Key("stack_address");
    json.String(Hex(thread->Stack()->Address()));
    json.Key("stack_size");
    json.Number(thread->Stack()->Size());
    json.Key("crashed");
    json.Bool(IsCrashingThread(snapshot, thread));
    json.EndObject();
  }
  json.EndArray();

  json.Key("modules");
  json.BeginArray();
  for (const ModuleSnapshot* module : snapshot.Modules()) {
    json.BeginObject();
    json.Key("name");
    json.String(module->Name());
    json.Key("address");
    json.String(Hex(module->Address()));
    json.Key("size");
    json.Number(module->Size());
    json.Key("type");
    json.String(ModuleTypeName(module->GetModuleType()));
    json.Key("build_id");
    // build_id, debug_file_name, uuid and age are written for each module whether or not they are
    // empty. The text form shows only one of them.
    json.String(base::HexEncode(module->BuildID()));
    json.Key("debug_file_name");
    json.String(module->DebugFileName());
    UUID uuid;
    uint32_t age;
    module->UUIDAndAge(&uuid, &age);
    json.Key("uuid");
    json.String(UUIDText(uuid));
    json.Key("age");
    json.Number(age);
    json.Key("annotations_vector");
    json.BeginArray();
    for (const std::string& annotation : module->AnnotationsVector()) {
      json.String(annotation);
    }
    json.EndArray();
    json.Key("annotations_simple_map");
    json.StringMap(module->AnnotationsSimpleMap());
    json.Key("annotation_objects");
    json.BeginArray();
    for (const AnnotationSnapshot& object : module->AnnotationObjects()) {
      json.BeginObject();
      json.Key("name");
      json.String(object.name);
      json.Key("type");
      json.Number(object.type);
      // value_hex is always present; "value" is added only for the string type, so its text goes
      // through JSONQuote.
      json.Key("value_hex");
      json.String(base::HexEncode(object.value));
      if (object.type == kAnnotationTypeString) {
        json.Key("value");
        json.String(std::string(object.value.begin(), object.value.end()));
      }
      json.EndObject();
    }
    json.EndArray();
    json.EndObject();
  }
  json.EndArray();

  json.Key("annotations");
  json.StringMap(snapshot.AnnotationsSimpleMap());
  json.Key("memory_ranges");
  json.Number(snapshot.ExtraMemory().size());
  json.EndObject();
  // A newline ends the output after the single top-level object.
  out << "\n";
}

}  // namespace wrenfold
