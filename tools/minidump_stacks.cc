// Copyright 2026 The Wrenfold Authors

#include "tools/minidump_stacks.h"

#include "base/files/file_path.h"
#include "base/strings/stringprintf.h"
#include "snapshot/minidump/process_snapshot_minidump.h"
#include "tools/database_tool.h"
#include "tools/minidump_dump.h"
#include "util/file/file_reader.h"

namespace wrenfold {

namespace {

// Frames of the application named in a signature.
constexpr size_t kSignatureFrames = 3;

// Formats as lowercase hex with a 0x prefix, so 4660 gives "0x1234". The cast makes the argument
// match %llx whatever type uint64_t is on the platform.
std::string Hex(uint64_t value) {
  return base::StringPrintf("0x%llx", static_cast<unsigned long long>(value));
}

std::string ModuleBaseName(const std::vector<UnwindInput::Module>& modules,
                           int index) {
  // A negative index marks a frame outside every module. A non-negative one is used unchecked, so
  // it must be within |modules|.
  if (index < 0) {
    return "?";
  }
  return base::FilePath(modules[index].name).BaseName().value();
}

// "module+0x1234", or the bare address outside every module.
std::string ModuleAndOffset(const std::vector<UnwindInput::Module>& modules,
                            const StackFrame& frame) {
  // Example: a frame in "/usr/lib/libc.so.6" at offset 0x1234 gives "libc.so.6+0x1234". Only the
  // base name is kept.
  if (frame.module < 0) {
    return Hex(frame.address);
  }
  return ModuleBaseName(modules, frame.module) + "+" +
         Hex(frame.module_offset);
}

// File, line and offsets are not compared, so frames that differ only in those still count as one.
bool SameFrame(const StackFrame& a, const StackFrame& b) {
  return a.address == b.address && a.function == b.function &&
         a.found_by == b.found_by;
}

}  // namespace

std::string CrashSignature(uint32_t signal,
                           const ThreadStack& crashing_thread,
                           const std::vector<UnwindInput::Module>& modules,
                           const StackUnwinder& unwinder) {
  // The application's frames say where it went wrong; when the crash lies
  // wholly in system code (or no module is the application's), the top
  // frames are the best there is.
  std::vector<const StackFrame*> candidates;
  // Frames are kept in stack order, innermost first, so the signature starts at the crash point.
  for (const StackFrame& frame : crashing_thread.frames) {
    if (frame.module >= 0 && unwinder.IsApplicationModule(frame.module)) {
      candidates.push_back(&frame);
    }
  }
  // Without this fallback, a crash wholly in system code would get only the bare signal name.
  if (candidates.empty()) {
    for (const StackFrame& frame : crashing_thread.frames) {
      candidates.push_back(&frame);
    }
  }
  std::vector<std::string> parts;
  for (const StackFrame* frame : candidates) {
    // System libraries are named by offset even when their names are
    // known: a listing of many reports does not look their names up, and
    // must give the same signature.
    const bool application =
        frame->module >= 0 && unwinder.IsApplicationModule(frame->module);
    // A system frame is always written as module and offset, even when the unwinder named it. This
    // is why ReportSignature can skip naming system frames and still match.
    std::string part = frame->function.empty() || !application
                           ? ModuleAndOffset(modules, *frame)
                           : frame->function;
    // Only adjacent repeats fold. For example, f, f, g gives "f < g", but f, g, f gives "f < g <
    // f".
    if (!parts.empty() && parts.back() == part) {
      continue;
    }
    parts.push_back(std::move(part));
    // Stops after three distinct parts. Fewer are used when the stack is shorter.
    if (parts.size() == kSignatureFrames) {
      break;
    }
  }
  // Example: with parts "A" and "B", the result is the signal's name followed by " at A < B". With
  // no parts, it is the name alone.
  std::string signature = SignalName(signal);
  for (size_t i = 0; i < parts.size(); ++i) {
    signature += (i == 0 ? " at " : " < ") + parts[i];
  }
  return signature;
}

bool UnwindReport(const ProcessSnapshotMinidump& snapshot,
                  const UnwindOptions& options,
                  ReportStacks* stacks) {
  UnwindInput input;
  // On failure, |stacks| is left as it was.
  if (!input.FromMinidump(snapshot)) {
    return false;
  }
  StackUnwinder unwinder;
  // Initialize is given input's address, so input.modules is moved out only at the end, after the
  // unwinder's last use.
  if (!unwinder.Initialize(&input, options)) {
    return false;
  }
  stacks->threads = unwinder.Unwind();
  // module_files holds one entry per module index. PrintStacksJSON indexes it by the same i as
  // modules.
  for (size_t i = 0; i < input.modules.size(); ++i) {
    stacks->module_files.push_back(unwinder.ModuleFile(i));
  }
  // The signature stays empty unless there is a signal and the first thread is the crashed one. An
  // empty signature prints as "(no crash)".
  if (input.signal != 0 && !stacks->threads.empty() &&
      stacks->threads[0].crashed) {
    stacks->signature = CrashSignature(input.signal, stacks->threads[0],
                                       input.modules, unwinder);
  }
  stacks->modules = std::move(input.modules);
  return true;
}

std::string ReportSignature(const std::string& path,
                            const UnwindOptions& options) {
  FileReader reader;
  if (!reader.Open(base::FilePath(path))) {
    // An empty string marks failure. It is kept distinct from "(no crash)", which means the report
    // was read but had no crash.
    return {};
  }
  ProcessSnapshotMinidump snapshot;
  if (!snapshot.Initialize(&reader)) {
    return {};
  }
  // Options are copied so the caller's stay unchanged. Leaving system frames unnamed does not
  // alter the signature, because CrashSignature uses offsets for them anyway.
  UnwindOptions crashing_thread = options;
  crashing_thread.crashing_thread_only = true;
  crashing_thread.name_system_frames = false;
  ReportStacks stacks;
  if (!UnwindReport(snapshot, crashing_thread, &stacks)) {
    return {};
  }
  return stacks.signature.empty() ? "(no crash)" : stacks.signature;
}

void PrintStacksText(const ReportStacks& stacks, std::ostream& out) {
  using internal::PrintableText;
  out << "Signature: "
      << (stacks.signature.empty() ? "(no crash)"
                                   : PrintableText(stacks.signature))
      << "\n";
  for (const ThreadStack& thread : stacks.threads) {
    out << "Thread " << thread.thread_id << " \""
        << PrintableText(thread.thread_name) << "\""
        << (thread.crashed ? " [crashed]" : "") << "\n";
    for (size_t i = 0; i < thread.frames.size(); ++i) {
      const StackFrame& frame = thread.frames[i];
      // A recursion shows as one frame and a count of its repeats.
      size_t repeats = 0;
      // Counts the frames right after i that equal frame i. For A, A, A, B: #0 prints A. At i=1,
      // repeats is 1 and the frame above matches, so "#1-#2 (2 more of the frame above)" prints
      // and i jumps past #2. Then B prints as #3. A run of only two equal frames prints both in
      // full.
      while (i + repeats + 1 < thread.frames.size() &&
             SameFrame(thread.frames[i + repeats + 1], frame)) {
        ++repeats;
      }
      if (i > 0 && repeats > 0 && SameFrame(thread.frames[i - 1], frame)) {
        out << "  #" << i << "-#" << i + repeats << " (" << repeats + 1
            << " more of the frame above)\n";
        i += repeats;
        continue;
      }
      out << "  #" << i << " " << Hex(frame.address) << " "
          << PrintableText(ModuleAndOffset(stacks.modules, frame));
      if (!frame.function.empty()) {
        out << " " << PrintableText(frame.function);
        // The offset within the function is shown only when there is no file and line, which
        // already pin the place.
        if (frame.file.empty() && frame.function_offset != 0) {
          out << "+" << Hex(frame.function_offset);
        }
      }
      if (!frame.file.empty()) {
        // The file's name alone keeps the line short; --json has the path.
        out << " " << PrintableText(base::FilePath(frame.file).BaseName().value())
            << ":" << frame.line;
      }
      out << " [" << FoundByName(frame.found_by) << "]\n";
    }
    // kOutermost is a complete walk. Any other end gets a marker line saying why the walk stopped.
    if (thread.end != StackEnd::kOutermost) {
      out << "  -- " << StackEndText(thread.end) << "\n";
    }
  }
}

void PrintStacksJSON(const ReportStacks& stacks, std::ostream& out) {
  out << "{\"signature\":" << JSONQuote(stacks.signature) << ",\"threads\":[";
  for (size_t t = 0; t < stacks.threads.size(); ++t) {
    const ThreadStack& thread = stacks.threads[t];
    out << (t ? "," : "") << "\n{\"id\":" << thread.thread_id
        << ",\"name\":" << JSONQuote(thread.thread_name)
        << ",\"crashed\":" << (thread.crashed ? "true" : "false")
        << ",\"end\":" << JSONQuote(thread.end == StackEnd::kOutermost
                                        ? "outermost"
                                        : StackEndText(thread.end))
        << ",\"frames\":[";
    for (size_t i = 0; i < thread.frames.size(); ++i) {
      const StackFrame& frame = thread.frames[i];
      out << (i ? "," : "") << "\n {\"address\":\"" << Hex(frame.address)
          << "\"";
      // Module and function fields appear only when known, so readers must treat them as optional.
      // Addresses and offsets are hex strings rather than JSON numbers.
      if (frame.module >= 0) {
        out << ",\"module\":" << JSONQuote(stacks.modules[frame.module].name)
            << ",\"module_offset\":\"" << Hex(frame.module_offset) << "\"";
      }
      if (!frame.function.empty()) {
        out << ",\"function\":" << JSONQuote(frame.function)
            << ",\"function_offset\":\"" << Hex(frame.function_offset) << "\"";
      }
      if (!frame.file.empty()) {
        out << ",\"file\":" << JSONQuote(frame.file) << ",\"line\":"
            << frame.line;
      }
      out << ",\"found_by\":\"" << FoundByName(frame.found_by) << "\"}";
    }
    out << "]}";
  }
  out << "],\n\"modules\":[";
  // module_files[i] is read by module index and relies on UnwindReport having pushed one entry per
  // module.
  for (size_t i = 0; i < stacks.modules.size(); ++i) {
    out << (i ? "," : "") << "\n{\"name\":" << JSONQuote(stacks.modules[i].name)
        << ",\"file\":" << JSONQuote(stacks.module_files[i]) << "}";
  }
  out << "]}\n";
}

}  // namespace wrenfold
