// Copyright 2026 The Wrenfold Authors

#include "snapshot/linux/exception_snapshot_linux.h"

#include <signal.h>
#include <string.h>

#include <ios>
#include <type_traits>

#include "base/logging.h"
#include "snapshot/linux/capture_memory_delegate_linux.h"
#include "snapshot/linux/cpu_context_linux.h"
#include "snapshot/linux/signal_context.h"

namespace wrenfold {
namespace internal {

namespace {

// A signal number of -1 marks a dump requested without a signal.
constexpr int32_t kNoSignal = -1;

// A 32-bit field of the signal information as a code: zero-extended.
uint64_t CodeFrom32(int32_t value) {
  // Passing through uint32_t keeps a negative field from sign-extending. For example, -2 becomes
  // 0xfffffffe, not 0xfffffffffffffffe, as the test's queued value expects.
  return static_cast<uint32_t>(value);
}
// The unsigned overload passes the value through. Having both overloads lets a field of either
// signedness find an exact match.
uint64_t CodeFrom32(uint32_t value) {
  return value;
}

}  // namespace

// context_ starts with no architecture view. ReadContext32 or ReadContext64 later points it into
// context_union_.
ExceptionSnapshotLinux::ExceptionSnapshotLinux()
    : context_(),
      codes_(),
      extra_memory_(),
      thread_id_(0),
      exception_address_(0),
      signal_number_(0),
      signal_code_(0),
      initialized_(false) {
  // Zeroes the bytes shared by both union views, so any field a reader does not set reads as zero
  // whichever architecture is chosen.
  memset(&context_union_, 0, sizeof(context_union_));
}

ExceptionSnapshotLinux::~ExceptionSnapshotLinux() = default;

bool ExceptionSnapshotLinux::Initialize(
    ProcessReaderLinux* process_reader,
    LinuxVMAddress siginfo_address,
    LinuxVMAddress context_address,
    pid_t thread_id,
    uint32_t* gather_indirectly_referenced_memory_cap) {
  // Initialize runs once per object; a second call would stack codes_ and extra_memory_ onto the
  // first call's.
  DCHECK(!initialized_);

  thread_id_ = static_cast<uint64_t>(thread_id);
  // A thread the reader does not know leaves this pointer null. It is still handed to the capture
  // delegate below, and the snapshot goes on.
  const ProcessReaderLinux::Thread* thread =
      process_reader->FindThread(thread_id);
  if (!thread) {
    LOG(WARNING) << "thread ID " << thread_id << " not found in process";
  }

  // The reader's width picks both record layouts. The context is read before the siginfo, so a
  // frame failing both logs only the context error.
  if (process_reader->Is64Bit()) {
    if (!ReadContext64(process_reader, context_address) ||
        !ReadSiginfo<Traits64>(process_reader, siginfo_address)) {
      return false;
    }
  } else {
    if (!ReadContext32(process_reader, context_address) ||
        !ReadSiginfo<Traits32>(process_reader, siginfo_address)) {
      return false;
    }
  }

  // The capture runs only after the context is complete, because it works from the registers in
  // context_. Whatever it captures is added to extra_memory_.
  CaptureMemoryDelegateLinux capture_memory_delegate(
      process_reader, thread, &extra_memory_,
      gather_indirectly_referenced_memory_cap);
  CaptureMemory::PointedToByContext(context_, &capture_memory_delegate);

  // initialized_ is set only on full success. On a false return some fields may already have been
  // written, but the accessors' DCHECKs reject their use.
  initialized_ = true;
  return true;
}

bool ExceptionSnapshotLinux::ReadContext64(ProcessReaderLinux* reader,
                                           LinuxVMAddress context_address) {
  UContext<Traits64> ucontext;
  if (!reader->Memory()->Read(context_address, sizeof(ucontext), &ucontext)) {
    LOG(ERROR) << "Couldn't read ucontext";
    return false;
  }

  context_.architecture = kCPUArchitectureX86_64;
  // context_ points into this object's own union, which is one reason copying is deleted: a copy
  // would point at the original's registers.
  context_.x86_64 = &context_union_.x86_64;

  // An fpptr of 0 means the frame saved no floating-point state, so the image stays all zero.
  if (ucontext.mcontext.fpptr == 0) {
    InitializeCPUContextX86_64_NoFloatingPoint(ucontext.mcontext.gprs,
                                               context_.x86_64);
    return true;
  }

  // In the 64-bit frame, fpptr points straight at an FXSAVE image of the snapshot's own size. It
  // is read into a local and then copied over the zeroed image.
  CPUContextX86_64::Fxsave fxsave;
  if (!reader->Memory()->Read(
          ucontext.mcontext.fpptr, sizeof(fxsave), &fxsave)) {
    LOG(ERROR) << "Couldn't read float context";
    return false;
  }
  InitializeCPUContextX86_64(ucontext.mcontext.gprs, fxsave, context_.x86_64);
  return true;
}

bool ExceptionSnapshotLinux::ReadContext32(ProcessReaderLinux* reader,
                                           LinuxVMAddress context_address) {
  UContext<Traits32> ucontext;
  if (!reader->Memory()->Read(context_address, sizeof(ucontext), &ucontext)) {
    LOG(ERROR) << "Couldn't read ucontext";
    return false;
  }

  context_.architecture = kCPUArchitectureX86;
  context_.x86 = &context_union_.x86;

  if (ucontext.mcontext.fpptr == 0) {
    InitializeCPUContextX86_NoFloatingPoint(ucontext.mcontext.gprs,
                                            context_.x86);
    return true;
  }

  // The 32-bit record starts with the FSAVE image and carries a magic value telling whether an
  // FXSAVE image follows it.
  SignalFloatContext32 float_context;
  if (!reader->Memory()->Read(
          ucontext.mcontext.fpptr, sizeof(float_context), &float_context)) {
    LOG(ERROR) << "Couldn't read float context";
    return false;
  }

  // Only two magic values are known. Any other fails the snapshot instead of treating the bytes as
  // either layout.
  switch (float_context.magic) {
    case SignalFloatContext32::kMagicFsaveOnly:
      InitializeCPUContextX86(ucontext.mcontext.gprs, float_context,
                              context_.x86);
      return true;
    case SignalFloatContext32::kMagicFxsaveFollows:
      // The registers are set and the image zeroed before the read. If the read fails, false is
      // returned with those registers already written.
      InitializeCPUContextX86_NoFloatingPoint(ucontext.mcontext.gprs,
                                              context_.x86);
      // A 32-bit fpptr plus the record's size cannot wrap a 64-bit address.
      if (!reader->Memory()->Read(
              uint64_t{ucontext.mcontext.fpptr} + sizeof(float_context),
              sizeof(context_.x86->fxsave),
              &context_.x86->fxsave)) {
        LOG(ERROR) << "Couldn't read fxsave";
        return false;
      }
      return true;
    default:
      LOG(ERROR) << "unexpected magic 0x" << std::hex << float_context.magic;
      return false;
  }
}

// The number and code are kept for every signal. Which union fields mean anything depends on the
// signal, so each group below reads its own members.
template <typename Traits>
bool ExceptionSnapshotLinux::ReadSiginfo(ProcessReaderLinux* reader,
                                         LinuxVMAddress siginfo_address) {
  Siginfo<Traits> siginfo;
  if (!reader->Memory()->Read(siginfo_address, sizeof(siginfo), &siginfo)) {
    LOG(ERROR) << "Couldn't read siginfo";
    return false;
  }

  // The no-signal marker -1 reads back from Exception() as 0xffffffff.
  signal_number_ = static_cast<uint32_t>(siginfo.signo);
  signal_code_ = static_cast<uint32_t>(siginfo.code);

  using UnsignedLong = std::make_unsigned_t<typename Siginfo<Traits>::Long>;
  switch (siginfo.signo) {
    // Fault signals give the faulting address as the exception address and add no codes.
    case SIGILL:
    case SIGTRAP:
    case SIGBUS:
    case SIGFPE:
    case SIGSEGV:
      exception_address_ = siginfo.address;
      break;

    // The codes are the band, then the file descriptor.
    case SIGPOLL:  // SIGIO
      codes_.push_back(static_cast<UnsignedLong>(siginfo.band));
      codes_.push_back(CodeFrom32(siginfo.fd));
      break;

    // The address is that of the call. The codes are the system call number, then its architecture
    // value, for example 231 and 0xc000003e.
    case SIGSYS:
      exception_address_ = siginfo.call_address;
      codes_.push_back(CodeFrom32(siginfo.syscall));
      codes_.push_back(CodeFrom32(siginfo.arch));
      break;

    // The codes are the timer id, the overrun count and the timer's value, in that order.
    case SIGALRM:
    case SIGVTALRM:
    case SIGPROF:
      codes_.push_back(CodeFrom32(siginfo.timerid));
      codes_.push_back(CodeFrom32(siginfo.overrun));
      codes_.push_back(CodeFrom32(siginfo.timer_sigval.sigval));
      break;

    // The codes are the sender's pid, uid and value, taken whatever the signal code says; the
    // test's SI_TKILL and SI_QUEUE cases both read them.
    case SIGHUP:
    case SIGINT:
    case SIGQUIT:
    case SIGABRT:
    case SIGUSR1:
    case SIGUSR2:
    case SIGPIPE:
    case SIGTERM:
    case SIGSTKFLT:
    case SIGXCPU:
    case SIGXFSZ:
    case SIGPWR:
      codes_.push_back(CodeFrom32(siginfo.pid));
      codes_.push_back(CodeFrom32(siginfo.uid));
      codes_.push_back(CodeFrom32(siginfo.sigval.sigval));
      break;

    // A dump without a signal gets no address, no codes and no log line.
    case kNoSignal:
      break;

    // Any other signal, such as SIGCHLD or SIGWINCH in the tests, logs a warning but still
    // succeeds, with address 0 and no codes.
    default:
      LOG(WARNING) << "Unhandled signal " << siginfo.signo;
      break;
  }
  return true;
}

// The returned context points at whichever union member Initialize chose, and lives as long as
// this object.
const CPUContext* ExceptionSnapshotLinux::Context() const {
  DCHECK(initialized_);
  return &context_;
}

uint64_t ExceptionSnapshotLinux::ThreadID() const {
  DCHECK(initialized_);
  return thread_id_;
}

uint32_t ExceptionSnapshotLinux::Exception() const {
  DCHECK(initialized_);
  return signal_number_;
}

uint32_t ExceptionSnapshotLinux::ExceptionInfo() const {
  DCHECK(initialized_);
  return signal_code_;
}

uint64_t ExceptionSnapshotLinux::ExceptionAddress() const {
  DCHECK(initialized_);
  return exception_address_;
}

const std::vector<uint64_t>& ExceptionSnapshotLinux::Codes() const {
  DCHECK(initialized_);
  return codes_;
}

// The returned pointers are borrowed from extra_memory_, which owns the snapshots. They stay valid
// as long as this object does.
std::vector<const MemorySnapshot*> ExceptionSnapshotLinux::ExtraMemory()
    const {
  DCHECK(initialized_);
  std::vector<const MemorySnapshot*> memory;
  memory.reserve(extra_memory_.size());
  for (const auto& snapshot : extra_memory_) {
    memory.push_back(snapshot.get());
  }
  return memory;
}

}  // namespace internal
}  // namespace wrenfold
