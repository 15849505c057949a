// Copyright 2026 The Wrenfold Authors

#ifndef WRENFOLD_UNWIND_STACK_UNWINDER_H_
#define WRENFOLD_UNWIND_STACK_UNWINDER_H_

#include <stdint.h>

#include <array>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace wrenfold {

class ProcessSnapshotMinidump;

// What an offline unwinder needs of a crashed x86-64 process: its modules,
// its threads' registers and the memory that was captured. Built from a
// report by FromMinidump(); tests also build one by hand to show a damaged
// stack.
struct UnwindInput {
  struct Module {
    std::string name;  // the path or SONAME the report records
    uint64_t address = 0;
    uint64_t size = 0;
    std::vector<uint8_t> build_id;
  };

  // The integer registers in DWARF numbering: rax, rdx, rcx, rbx, rsi, rdi,
  // rbp, rsp, r8–r15, rip.
  using Registers = std::array<uint64_t, 17>;
  static constexpr int kRegisterRBP = 6;
  static constexpr int kRegisterRSP = 7;
  static constexpr int kRegisterRIP = 16;

  struct Thread {
    uint64_t id = 0;
    std::string name;
    bool crashed = false;
    bool has_registers = false;  // false when the report has no usable context
    Registers registers = {};
  };

  // Reads the report's modules in order, its threads with the crashing one
  // first (its registers from the exception context, where the fault
  // happened, not from where its signal handler waited), and every memory
  // range. False, after one log line, for a report that is not of an x86-64
  // process.
  bool FromMinidump(const ProcessSnapshotMinidump& snapshot);

  // Adds the bytes |data| at |address|. Ranges must not overlap.
  void AddMemory(uint64_t address, std::vector<uint8_t> data);

  // Reads the 8 bytes at |address| from the captured memory; false when any
  // of them was not captured.
  bool Read64(uint64_t address, uint64_t* value) const;

  // The end of the captured range that holds |address|, or 0 when none does.
  uint64_t RangeEnd(uint64_t address) const;

  int64_t process_id = -1;
  uint32_t signal = 0;  // the crash's signal number, 0 without an exception
  std::vector<Module> modules;
  std::vector<Thread> threads;

 private:
  std::map<uint64_t, std::vector<uint8_t>> memory_;  // by start address
};

// One frame of a thread's walk, innermost first.
struct StackFrame {
  // How the frame was found: the thread's registers, the call-frame
  // information of the callee's module, the frame-pointer chain, a scan of
  // the stack for a return address, or an inlined call at the same address.
  enum class FoundBy { kContext, kCFI, kFramePointer, kStackScan, kInline };

  uint64_t address = 0;       // the instruction pointer (a return address
                              // for callers)
  int module = -1;            // index into UnwindInput::modules, -1 if none
  uint64_t module_offset = 0;  // address − the module's address
  std::string function;       // demangled; empty when not known
  uint64_t function_offset = 0;  // from the function's symbol, when named
                                 // by the symbol table
  std::string file;           // source file, when debug information has it
  int line = 0;
  FoundBy found_by = FoundBy::kContext;
};

// Why a thread's walk ended.
enum class StackEnd {
  kOutermost,         // the call-frame information marks the first frame
  kMemoryEnds,        // the next frame lies in memory the report lacks
  kLoop,              // a frame repeated, the stack pointer went backwards,
                      // or a frame pointer points back into the stack
                      // already walked
  kBadFramePointer,   // no call-frame information and a frame pointer that
                      // leads nowhere, and no return address on the stack
  kFrameLimit,        // the bound on frames per thread was reached
  kNoRegisters,       // the report has no registers for the thread
};

struct ThreadStack {
  uint64_t thread_id = 0;
  std::string thread_name;
  bool crashed = false;
  std::vector<StackFrame> frames;
  StackEnd end = StackEnd::kOutermost;
};

// How a report is unwound.
struct UnwindOptions {
  std::vector<std::string> search_paths;  // tried in order, before the
                                          // system library directories
  bool system_directories = true;
  // Per thread: deep enough for a recursion that overflowed an 8 MiB stack
  // to be followed down to main.
  size_t max_frames = 16384;
  bool crashing_thread_only = false;
  // Whether frames in the system's libraries get names, files and lines;
  // without, they cost no debug information lookup.
  bool name_system_frames = true;
};

// Unwinds the threads of |input| offline with elfutils' libdwfl: modules
// are reported at the report's addresses from local files whose build ID
// equals the recorded one, memory comes from the captured ranges and the
// first registers from the report. Where a module has no call-frame
// information (or no file was found), the frame-pointer chain and then a
// scan of the stack for a return address carry the walk on, and each frame
// says how it was found. Never looks anything up over the network.
class StackUnwinder {
 public:
  StackUnwinder();
  ~StackUnwinder();
  StackUnwinder(const StackUnwinder&) = delete;
  StackUnwinder& operator=(const StackUnwinder&) = delete;

  // Reports the modules of |input|, which must outlive this object. False,
  // after one log line, when libdwfl cannot be set up.
  bool Initialize(const UnwindInput* input, const UnwindOptions& options);

  // Every thread (or only the crashing one), the crashing thread first.
  std::vector<ThreadStack> Unwind();

  // The local file used for module |index|, empty when none matched.
  const std::string& ModuleFile(size_t index) const;

  // Whether module |index| belongs to the application rather than to the
  // system: its file was not found in a system library directory, and it is
  // not the vdso.
  bool IsApplicationModule(size_t index) const;

 private:
  class Impl;
  std::unique_ptr<Impl> impl_;
};

// "cfi", "fp", "scan", "context" or "inline".
const char* FoundByName(StackFrame::FoundBy found_by);

// A short text for a walk's end: empty for kOutermost.
const char* StackEndText(StackEnd end);

}  // namespace wrenfold

#endif  // WRENFOLD_UNWIND_STACK_UNWINDER_H_
