// Copyright 2026 The Wrenfold Authors

#include "unwind/stack_unwinder.h"

#include <dwarf.h>
#include <elf.h>
#include <elfutils/libdw.h>
#include <elfutils/libdwfl.h>
#include <libelf.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>

#include "base/files/file_path.h"
#include "base/logging.h"
#include "snapshot/cpu_context.h"
#include "snapshot/exception_snapshot.h"
#include "snapshot/memory_snapshot.h"
#include "snapshot/minidump/process_snapshot_minidump.h"
#include "snapshot/module_snapshot.h"
#include "snapshot/system_snapshot.h"
#include "snapshot/thread_snapshot.h"
#include "unwind/frame_symbolizer.h"
#include "unwind/module_files.h"

namespace wrenfold {

namespace {

// A caller's frame lies above its callee's, but not further than this: a
// frame pointer that points further up is taken as garbage.
constexpr uint64_t kMaxFrameSize = 1 << 20;

// How far above the last known stack pointer a scan looks for a return
// address before it gives up.
constexpr uint64_t kMaxScanBytes = 16 * 1024;

// libdwfl finds module files through this when they were not reported with
// one; every file is chosen (and its build ID checked) before reporting, so
// there is nothing more to find.
int FindNoElf(Dwfl_Module*, void**, const char*, Dwarf_Addr, char**,
              Elf** elfp) {
  *elfp = nullptr;
  return -1;
}

const Dwfl_Callbacks kDwflCallbacks = {
    FindNoElf, dwfl_standard_find_debuginfo, dwfl_offline_section_address,
    nullptr};

}  // namespace

bool UnwindInput::FromMinidump(const ProcessSnapshotMinidump& snapshot) {
  if (snapshot.System()->GetCPUArchitecture() != kCPUArchitectureX86_64) {
    LOG(ERROR) << "only reports of x86-64 processes can be unwound";
    return false;
  }
  process_id = snapshot.ProcessID();
  for (const ModuleSnapshot* module : snapshot.Modules()) {
    modules.push_back(
        {module->Name(), module->Address(), module->Size(), module->BuildID()});
  }

  const ExceptionSnapshot* exception = snapshot.Exception();
  signal = exception ? exception->Exception() : 0;
  for (const ThreadSnapshot* thread : snapshot.Threads()) {
    Thread entry;
    entry.id = thread->ThreadID();
    entry.name = thread->ThreadName();
    entry.crashed = exception && exception->ThreadID() == entry.id;
    const auto usable = [](const CPUContext* context) {
      return context && context->architecture == kCPUArchitectureX86_64;
    };
    // Where the crash happened, not where the thread's signal handler
    // waited; the thread's own registers only when the report lacks those.
    const CPUContext* context = entry.crashed && usable(exception->Context())
                                    ? exception->Context()
                                    : thread->Context();
    if (usable(context)) {
      const CPUContextX86_64& c = *context->x86_64;
      entry.registers = {c.rax, c.rdx, c.rcx, c.rbx, c.rsi, c.rdi,
                         c.rbp, c.rsp, c.r8,  c.r9,  c.r10, c.r11,
                         c.r12, c.r13, c.r14, c.r15, c.rip};
      entry.has_registers = true;
    }
    threads.push_back(std::move(entry));
  }
  std::stable_partition(threads.begin(), threads.end(),
                        [](const Thread& thread) { return thread.crashed; });

  // The memory list holds the thread stacks and any other captured memory.
  class Copier : public MemorySnapshot::Delegate {
   public:
    bool MemorySnapshotDelegateRead(void* data, size_t size) override {
      const uint8_t* bytes = static_cast<const uint8_t*>(data);
      bytes_.assign(bytes, bytes + size);
      return true;
    }
    std::vector<uint8_t> bytes_;
  };
  for (const MemorySnapshot* memory : snapshot.ExtraMemory()) {
    Copier copier;
    if (memory->Size() > 0 && memory->Read(&copier)) {
      AddMemory(memory->Address(), std::move(copier.bytes_));
    }
  }
  return true;
}

void UnwindInput::AddMemory(uint64_t address, std::vector<uint8_t> data) {
  if (data.empty() || address + data.size() < address) {
    return;
  }
  memory_.emplace(address, std::move(data));
}

bool UnwindInput::Read64(uint64_t address, uint64_t* value) const {
  auto range = memory_.upper_bound(address);
  if (range == memory_.begin()) {
    return false;
  }
  --range;
  const uint64_t offset = address - range->first;
  if (offset >= range->second.size() || range->second.size() - offset < 8) {
    return false;
  }
  memcpy(value, range->second.data() + offset, sizeof(*value));
  return true;
}

uint64_t UnwindInput::RangeEnd(uint64_t address) const {
  auto range = memory_.upper_bound(address);
  if (range == memory_.begin()) {
    return 0;
  }
  --range;
  if (address - range->first >= range->second.size()) {
    return 0;
  }
  return range->first + range->second.size();
}

class StackUnwinder::Impl {
 public:
  ~Impl() {
    if (dwfl_) {
      dwfl_end(dwfl_);
    }
    if (arch_elf_) {
      elf_end(arch_elf_);
    }
  }

  bool Initialize(const UnwindInput* input, const UnwindOptions& options);
  std::vector<ThreadStack> Unwind();

  const UnwindInput* input_ = nullptr;
  UnwindOptions options_;
  std::vector<std::string> module_files_;
  std::vector<bool> application_module_;

 private:
  // Registers a walk starts from: all of a thread's, or after a fallback
  // only the instruction, stack and (when known) frame pointers.
  struct StartState {
    UnwindInput::Registers registers = {};
    bool all_registers = true;
    bool frame_pointer_known = true;
    StackFrame::FoundBy found_by = StackFrame::FoundBy::kContext;
  };

  // What one thread's walk has found so far.
  struct Walk {
    Impl* impl;
    ThreadStack* stack;
    StackFrame::FoundBy first_found_by;
    bool in_first_frame = true;  // of the current libdwfl run
    bool have_last = false;
    uint64_t last_pc = 0;
    uint64_t last_lookup_pc = 0;
    uint64_t last_sp = 0;
    bool last_sp_known = false;
    uint64_t last_bp = 0;
    bool last_bp_known = false;
    bool ended = false;
    StackEnd end = StackEnd::kOutermost;
  };

  static pid_t NextThread(Dwfl*, void*, void**) { return 0; }
  static bool GetThread(Dwfl*, pid_t, void* arg, void** thread_arg) {
    *thread_arg = arg;
    return true;
  }
  static bool MemoryRead(Dwfl*, Dwarf_Addr address, Dwarf_Word* result,
                         void* arg) {
    uint64_t value;
    if (!static_cast<Impl*>(arg)->input_->Read64(address, &value)) {
      return false;
    }
    *result = value;
    return true;
  }
  static bool SetInitialRegisters(Dwfl_Thread* thread, void* arg);
  static int FrameCallback(Dwfl_Frame* frame, void* arg);

  ThreadStack WalkThread(const UnwindInput::Thread& thread);
  bool Fallback(const Walk& walk, StartState* next, StackEnd* end);
  bool LooksLikeReturnAddress(uint64_t address);
  bool HasCFI(uint64_t lookup_pc);
  int ModuleIndex(uint64_t address) const;
  void Describe(uint64_t pc, bool activation, StackFrame::FoundBy found_by,
                std::vector<StackFrame>* frames);

  Dwfl* dwfl_ = nullptr;
  Elf* arch_elf_ = nullptr;
  Elf64_Ehdr arch_header_ = {};
  // Module indices sorted by address, for lookups.
  std::vector<size_t> by_address_;
  const StartState* start_ = nullptr;
  std::map<std::pair<uint64_t, bool>, std::vector<StackFrame>> described_;
};

bool StackUnwinder::Impl::Initialize(const UnwindInput* input,
                                     const UnwindOptions& options) {
  input_ = input;
  options_ = options;
  // Debug information is found on this machine or not at all.
  unsetenv("DEBUGINFOD_URLS");
  elf_version(EV_CURRENT);

  dwfl_ = dwfl_begin(&kDwflCallbacks);
  if (!dwfl_) {
    LOG(ERROR) << "dwfl_begin: " << dwfl_errmsg(-1);
    return false;
  }
  const ModuleFileFinder finder(options_.search_paths,
                                options_.system_directories);
  dwfl_report_begin(dwfl_);
  for (const UnwindInput::Module& module : input_->modules) {
    std::string file = finder.Find(module.name, module.build_id);
    Dwfl_Module* reported = nullptr;
    if (!file.empty()) {
      // The report records where the module's first segment was mapped.
      reported = dwfl_report_elf(dwfl_, module.name.c_str(), file.c_str(), -1,
                                 module.address, false);
    }
    if (!reported) {
      // Without a file the module still names the frames in it by offset.
      file.clear();
      if (module.size > 0 && module.address + module.size > module.address) {
        dwfl_report_module(dwfl_, module.name.c_str(), module.address,
                           module.address + module.size);
      }
    }
    application_module_.push_back(
        !ModuleFileFinder::IsVdso(module.name) &&
        !ModuleFileFinder::IsSystemPath(file.empty() ? module.name : file));
    module_files_.push_back(std::move(file));
  }
  if (dwfl_report_end(dwfl_, nullptr, nullptr) != 0) {
    LOG(ERROR) << "dwfl_report_end: " << dwfl_errmsg(-1);
    return false;
  }
  for (size_t i = 0; i < input_->modules.size(); ++i) {
    by_address_.push_back(i);
  }
  std::sort(by_address_.begin(), by_address_.end(), [this](size_t a, size_t b) {
    return input_->modules[a].address < input_->modules[b].address;
  });

  // The architecture comes from this header rather than from a module, so
  // that a report whose module files are all missing still unwinds.
  memcpy(arch_header_.e_ident, ELFMAG, SELFMAG);
  arch_header_.e_ident[EI_CLASS] = ELFCLASS64;
  arch_header_.e_ident[EI_DATA] = ELFDATA2LSB;
  arch_header_.e_ident[EI_VERSION] = EV_CURRENT;
  arch_header_.e_type = ET_CORE;
  arch_header_.e_machine = EM_X86_64;
  arch_header_.e_version = EV_CURRENT;
  arch_header_.e_ehsize = sizeof(arch_header_);
  arch_elf_ = elf_memory(reinterpret_cast<char*>(&arch_header_),
                         sizeof(arch_header_));
  if (!arch_elf_) {
    LOG(ERROR) << "elf_memory: " << elf_errmsg(-1);
    return false;
  }
  static const Dwfl_Thread_Callbacks callbacks = {
      NextThread, GetThread, MemoryRead, SetInitialRegisters, nullptr,
      nullptr};
  const pid_t pid = input_->process_id > 0
                        ? static_cast<pid_t>(input_->process_id)
                        : 1;
  if (!dwfl_attach_state(dwfl_, arch_elf_, pid, &callbacks, this)) {
    LOG(ERROR) << "dwfl_attach_state: " << dwfl_errmsg(-1);
    return false;
  }
  return true;
}

bool StackUnwinder::Impl::SetInitialRegisters(Dwfl_Thread* thread, void* arg) {
  const StartState& start = *static_cast<Impl*>(arg)->start_;
  const UnwindInput::Registers& r = start.registers;
  bool ok;
  if (start.all_registers) {
    ok = dwfl_thread_state_registers(thread, 0, r.size(), r.data());
  } else {
    ok = dwfl_thread_state_registers(thread, UnwindInput::kRegisterRSP, 1,
                                     &r[UnwindInput::kRegisterRSP]) &&
         dwfl_thread_state_registers(thread, UnwindInput::kRegisterRIP, 1,
                                     &r[UnwindInput::kRegisterRIP]) &&
         (!start.frame_pointer_known ||
          dwfl_thread_state_registers(thread, UnwindInput::kRegisterRBP, 1,
                                      &r[UnwindInput::kRegisterRBP]));
  }
  if (ok) {
    dwfl_thread_state_register_pc(thread, r[UnwindInput::kRegisterRIP]);
  }
  return ok;
}

int StackUnwinder::Impl::ModuleIndex(uint64_t address) const {
  auto after = std::upper_bound(
      by_address_.begin(), by_address_.end(), address,
      [this](uint64_t a, size_t i) { return a < input_->modules[i].address; });
  if (after == by_address_.begin()) {
    return -1;
  }
  const size_t index = *(after - 1);
  const UnwindInput::Module& module = input_->modules[index];
  return address - module.address < module.size ? static_cast<int>(index)
                                                : -1;
}

bool StackUnwinder::Impl::HasCFI(uint64_t lookup_pc) {
  Dwfl_Module* module = dwfl_addrmodule(dwfl_, lookup_pc);
  if (!module) {
    return false;
  }
  // .eh_frame first, as libdwfl unwinds; .debug_frame costs loading the
  // debug information, so only when that has nothing.
  const auto covers = [lookup_pc](Dwarf_CFI* cfi, Dwarf_Addr bias) {
    Dwarf_Frame* frame = nullptr;
    if (!cfi || dwarf_cfi_addrframe(cfi, lookup_pc - bias, &frame) != 0) {
      return false;
    }
    free(frame);
    return true;
  };
  Dwarf_Addr bias = 0;
  Dwarf_CFI* eh_cfi = dwfl_module_eh_cfi(module, &bias);
  if (covers(eh_cfi, bias)) {
    return true;
  }
  Dwarf_CFI* dwarf_cfi = dwfl_module_dwarf_cfi(module, &bias);
  return covers(dwarf_cfi, bias);
}

// A return address points into the code of a module: into a function the
// module's symbols know when its file was found, anywhere in it otherwise.
bool StackUnwinder::Impl::LooksLikeReturnAddress(uint64_t address) {
  const int index = ModuleIndex(address - 1);
  if (index < 0) {
    return false;
  }
  if (module_files_[index].empty()) {
    return true;
  }
  Dwfl_Module* module = dwfl_addrmodule(dwfl_, address - 1);
  GElf_Off offset;
  GElf_Sym symbol;
  return module &&
         dwfl_module_addrinfo(module, address - 1, &offset, &symbol, nullptr,
                              nullptr, nullptr) != nullptr &&
         GELF_ST_TYPE(symbol.st_info) == STT_FUNC;
}

void StackUnwinder::Impl::Describe(uint64_t pc,
                                   bool activation,
                                   StackFrame::FoundBy found_by,
                                   std::vector<StackFrame>* frames) {
  // Threads of one process share most of their return addresses, and a
  // recursion repeats one: each address is looked up once.
  const std::pair<uint64_t, bool> key(pc, activation);
  auto cached = described_.find(key);
  if (cached == described_.end()) {
    // A return address is the instruction after the call; the call itself
    // belongs to the caller's line and function.
    const uint64_t lookup = activation ? pc : pc - 1;
    StackFrame frame;
    frame.address = pc;
    frame.module = ModuleIndex(lookup);
    std::vector<StackFrame> described;
    Dwfl_Module* module = nullptr;
    if (frame.module >= 0) {
      frame.module_offset = pc - input_->modules[frame.module].address;
      if (!module_files_[frame.module].empty() &&
          (options_.name_system_frames || application_module_[frame.module])) {
        module = dwfl_addrmodule(dwfl_, lookup);
      }
    }
    if (module) {
      SymbolizeFrame(module, lookup, frame, &described);
    } else {
      described.push_back(frame);
    }
    cached = described_.emplace(key, std::move(described)).first;
  }
  const size_t first = frames->size();
  frames->insert(frames->end(), cached->second.begin(), cached->second.end());
  (*frames)[first].found_by = found_by;
}

int StackUnwinder::Impl::FrameCallback(Dwfl_Frame* state, void* arg) {
  Walk& walk = *static_cast<Walk*>(arg);
  Impl* impl = walk.impl;
  Dwarf_Addr pc = 0;
  bool activation = false;
  if (!dwfl_frame_pc(state, &pc, &activation)) {
    walk.ended = true;
    walk.end = StackEnd::kMemoryEnds;
    return DWARF_CB_ABORT;
  }
  Dwarf_Word sp = 0;
  Dwarf_Word bp = 0;
  const bool sp_known = dwfl_frame_reg(state, UnwindInput::kRegisterRSP, &sp) == 0;
  const bool bp_known = dwfl_frame_reg(state, UnwindInput::kRegisterRBP, &bp) == 0;

  StackFrame::FoundBy found_by;
  if (walk.in_first_frame) {
    found_by = walk.first_found_by;
    walk.in_first_frame = false;
  } else {
    found_by = impl->HasCFI(walk.last_lookup_pc)
                   ? StackFrame::FoundBy::kCFI
                   : StackFrame::FoundBy::kFramePointer;
  }

  // Every caller's frame lies above its callee's; one that does not is a
  // loop (or garbage) and would never end.
  if (walk.have_last && found_by != StackFrame::FoundBy::kContext &&
      walk.last_sp_known && sp_known &&
      (sp < walk.last_sp || (sp == walk.last_sp && pc == walk.last_pc))) {
    walk.ended = true;
    walk.end = StackEnd::kLoop;
    return DWARF_CB_ABORT;
  }
  if (walk.stack->frames.size() >= impl->options_.max_frames) {
    walk.ended = true;
    walk.end = StackEnd::kFrameLimit;
    return DWARF_CB_ABORT;
  }
  impl->Describe(pc, activation, found_by, &walk.stack->frames);
  if (walk.stack->frames.size() > impl->options_.max_frames) {
    walk.stack->frames.resize(impl->options_.max_frames);
  }
  walk.have_last = true;
  walk.last_pc = pc;
  walk.last_lookup_pc = activation ? pc : pc - 1;
  walk.last_sp = sp;
  walk.last_sp_known = sp_known;
  walk.last_bp = bp;
  walk.last_bp_known = bp_known;
  return DWARF_CB_OK;
}

// libdwfl found no caller for the last frame (no call-frame information and
// no frame-pointer chain it could follow). Tries the frame pointer, then a
// scan of the stack for a return address.
bool StackUnwinder::Impl::Fallback(const Walk& walk,
                                   StartState* next,
                                   StackEnd* end) {
  if (!walk.have_last || !walk.last_sp_known) {
    *end = StackEnd::kMemoryEnds;
    return false;
  }
  const uint64_t sp = walk.last_sp;
  // Why the walk ends if the scan below finds nothing either.
  StackEnd no_caller = StackEnd::kMemoryEnds;
  if (walk.last_bp_known) {
    const uint64_t bp = walk.last_bp;
    const bool plausible =
        bp >= sp && bp - sp < kMaxFrameSize && bp % 8 == 0;
    uint64_t saved_bp = 0;
    uint64_t return_address = 0;
    if (plausible && input_->Read64(bp, &saved_bp) &&
        input_->Read64(bp + 8, &return_address) &&
        LooksLikeReturnAddress(return_address)) {
      next->registers[UnwindInput::kRegisterRIP] = return_address;
      next->registers[UnwindInput::kRegisterRSP] = bp + 16;
      next->registers[UnwindInput::kRegisterRBP] = saved_bp;
      next->all_registers = false;
      next->frame_pointer_known = true;
      next->found_by = StackFrame::FoundBy::kFramePointer;
      return true;
    }
    if (!plausible) {
      // Back down into the stack already walked, or off into memory that
      // is no stack at all.
      no_caller = bp < sp && input_->RangeEnd(bp) != 0
                      ? StackEnd::kLoop
                      : StackEnd::kBadFramePointer;
    }
  }

  const uint64_t range_end = input_->RangeEnd(sp);
  if (range_end == 0) {
    *end = StackEnd::kMemoryEnds;
    return false;
  }
  const uint64_t scan_end = std::min(range_end, sp + kMaxScanBytes);
  for (uint64_t slot = (sp + 7) & ~uint64_t{7}; slot + 8 <= scan_end;
       slot += 8) {
    uint64_t value = 0;
    if (input_->Read64(slot, &value) && value > 1 &&
        LooksLikeReturnAddress(value)) {
      next->registers[UnwindInput::kRegisterRIP] = value;
      next->registers[UnwindInput::kRegisterRSP] = slot + 8;
      next->registers[UnwindInput::kRegisterRBP] = walk.last_bp;
      next->all_registers = false;
      next->frame_pointer_known = walk.last_bp_known;
      next->found_by = StackFrame::FoundBy::kStackScan;
      return true;
    }
  }
  *end = no_caller;
  return false;
}

ThreadStack StackUnwinder::Impl::WalkThread(const UnwindInput::Thread& thread) {
  ThreadStack stack;
  stack.thread_id = thread.id;
  stack.thread_name = thread.name;
  stack.crashed = thread.crashed;
  if (!thread.has_registers) {
    stack.end = StackEnd::kNoRegisters;
    return stack;
  }
  StartState start;
  start.registers = thread.registers;
  Walk walk = {this, &stack, StackFrame::FoundBy::kContext};
  // Each round is one libdwfl walk; a round that ends without reaching the
  // outermost frame is continued by a fallback, and every round adds at
  // least one frame, so the frame limit bounds the rounds.
  for (;;) {
    start_ = &start;
    walk.first_found_by = start.found_by;
    walk.in_first_frame = true;
    const size_t before = stack.frames.size();
    const int result = dwfl_getthread_frames(
        dwfl_, static_cast<pid_t>(thread.id), FrameCallback, &walk);
    start_ = nullptr;
    if (walk.ended) {
      stack.end = walk.end;
      break;
    }
    if (result == 0) {
      stack.end = StackEnd::kOutermost;
      break;
    }
    if (stack.frames.size() == before && before > 0) {
      // The fallback's frame was not even accepted as a first frame.
      stack.end = StackEnd::kMemoryEnds;
      break;
    }
    StartState next;
    StackEnd end = StackEnd::kMemoryEnds;
    if (!Fallback(walk, &next, &end)) {
      stack.end = end;
      break;
    }
    start = next;
  }
  return stack;
}

std::vector<ThreadStack> StackUnwinder::Impl::Unwind() {
  std::vector<ThreadStack> stacks;
  for (const UnwindInput::Thread& thread : input_->threads) {
    if (options_.crashing_thread_only && !thread.crashed) {
      continue;
    }
    stacks.push_back(WalkThread(thread));
  }
  return stacks;
}

StackUnwinder::StackUnwinder() : impl_(std::make_unique<Impl>()) {}
StackUnwinder::~StackUnwinder() = default;

bool StackUnwinder::Initialize(const UnwindInput* input,
                               const UnwindOptions& options) {
  return impl_->Initialize(input, options);
}

std::vector<ThreadStack> StackUnwinder::Unwind() {
  return impl_->Unwind();
}

const std::string& StackUnwinder::ModuleFile(size_t index) const {
  return impl_->module_files_[index];
}

bool StackUnwinder::IsApplicationModule(size_t index) const {
  return impl_->application_module_[index];
}

const char* FoundByName(StackFrame::FoundBy found_by) {
  switch (found_by) {
    case StackFrame::FoundBy::kContext:
      return "context";
    case StackFrame::FoundBy::kCFI:
      return "cfi";
    case StackFrame::FoundBy::kFramePointer:
      return "fp";
    case StackFrame::FoundBy::kStackScan:
      return "scan";
    case StackFrame::FoundBy::kInline:
      return "inline";
  }
  return "?";
}

const char* StackEndText(StackEnd end) {
  switch (end) {
    case StackEnd::kOutermost:
      return "";
    case StackEnd::kMemoryEnds:
      return "stack memory ends";
    case StackEnd::kLoop:
      return "frames loop";
    case StackEnd::kBadFramePointer:
      return "bad frame pointer";
    case StackEnd::kFrameLimit:
      return "frame limit reached";
    case StackEnd::kNoRegisters:
      return "no registers";
  }
  return "?";
}

}  // namespace wrenfold
