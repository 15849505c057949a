// Copyright 2026 The Wrenfold Authors
//
// A client that asks for a sanitized report: it plants the secrets of
// handler/test_support/sanitized_client.h in known places (its stack, its heap, an allowed
// static buffer, its annotations), leaves a SanitizationInformation record
// as the case asks, and crashes. At the crash it starts the handler next to
// this program in trace-parent mode with --sanitization-information, waits
// for it and ends by the signal.
//
// Usage: sanitized_client DATABASE CASE [HANDLER_ARG]...
//   CASE: secrets            allow-lists for annotations and memory, and
//                            sanitized stacks
//         target-executable  the target module is this executable
//         target-library     the target module is a library that the crash
//                            does not involve
//         unreadable-record  the record's address is not mapped
//         too-many-ranges    a memory-range list of 257 entries
//         wrapping-range     a range that runs past the end of the address
//                            space
//         unterminated-name  an allowed name without a NUL within 256 bytes
//         unterminated-list  a name list without its null pointer
//
// On standard output, before the crash: "plants ADDRESS" (of the StackPlants
// record, in decimal). On standard error, after the handler has ended: "handler
// status STATUS" (as from waitpid).

#include <dlfcn.h>
#include <errno.h>
#include <signal.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "base/files/file_path.h"
#include "client/annotation.h"
#include "client/annotation_list.h"
#include "client/simple_string_dictionary.h"
#include "client/wrenfold_info.h"
#include "snapshot/sanitized/sanitization_information.h"
#include "handler/test_support/sanitized_client.h"
#include "protocol/exception_information.h"
#include "util/misc/paths.h"

namespace {

namespace plant = wrenfold::test::sanitized_client;
using wrenfold::SanitizationAllowedMemoryRanges;
using wrenfold::SanitizationInformation;

// Read by the handler.
wrenfold::ExceptionInformation g_exception_information;
SanitizationInformation g_sanitization;
const char* g_allowed_annotations[] = {plant::kAllowedPattern, nullptr};
SanitizationAllowedMemoryRanges g_allowed_ranges;
SanitizationAllowedMemoryRanges::Range g_ranges[257];
// Memory the client allows; the secret in its middle may be reported.
alignas(4096) char g_allowed_buffer[4096];
// A name of 300 bytes without a NUL, followed by more readable bytes.
char g_long_name[512];
const char* g_unterminated_name_list[] = {plant::kAllowedPattern, g_long_name,
                                          nullptr};
// 2000 names and no terminator: far more than a list may hold.
const char* g_unterminated_list[2000];

wrenfold::SimpleStringDictionary g_simple_annotations;
wrenfold::StringAnnotation<64> g_allowed_object(plant::kAllowedObject);
wrenfold::StringAnnotation<64> g_secret_object(plant::kSecretObject);

// The handler's command line, prepared before the crash.
std::vector<std::string> g_handler_words;
std::vector<char*> g_handler_argv;

// Copies |text| a byte at a time through a volatile source, so that no
// register ends up holding more than one byte of it.
void Plant(char* destination, const char* text) {
  const char* volatile source = text;
  size_t i = 0;
  for (; source[i]; ++i)
    destination[i] = source[i];
  destination[i] = '\0';
}

char* PlantOnHeap(const char* text, size_t size, size_t offset) {
  char* const buffer = static_cast<char*>(malloc(size));
  memset(buffer, 0, size);
  Plant(buffer + offset, text);
  return buffer;
}

// Writes "TEXT NUMBER" and a newline without allocating or formatting
// through stdio (it runs in a signal handler).
void WriteNumberLine(const char* text, int number) {
  char line[64];
  size_t length = strlen(text);
  memcpy(line, text, length);
  line[length++] = ' ';
  if (number < 0) {
    line[length++] = '-';
    number = -number;
  }
  char digits[12];
  size_t count = 0;
  do {
    digits[count++] = static_cast<char>('0' + number % 10);
    number /= 10;
  } while (number);
  while (count)
    line[length++] = digits[--count];
  line[length++] = '\n';
  (void)!write(STDERR_FILENO, line, length);
}

void HandleCrash(int signo, siginfo_t* siginfo, void* context) {
  g_exception_information.siginfo_address =
      reinterpret_cast<uintptr_t>(siginfo);
  g_exception_information.context_address =
      reinterpret_cast<uintptr_t>(context);
  g_exception_information.thread_id = static_cast<pid_t>(syscall(SYS_gettid));

  const pid_t pid = fork();
  if (pid == 0) {
    execv(g_handler_argv[0], g_handler_argv.data());
    _exit(127);
  }
  int status = -1;
  while (pid > 0 && waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  WriteNumberLine("handler status", pid > 0 ? status : -1);

  // The fault happens again on return and ends the process.
  signal(signo, SIG_DFL);
}

void InstallCrashHandler() {
  constexpr size_t kStackSize = 64 * 1024;
  stack_t stack = {};
  stack.ss_sp = mmap(nullptr, kStackSize, PROT_READ | PROT_WRITE,
                     MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  stack.ss_size = kStackSize;
  if (stack.ss_sp == MAP_FAILED || sigaltstack(&stack, nullptr) != 0) {
    perror("sigaltstack");
    exit(EXIT_FAILURE);
  }
  struct sigaction action = {};
  action.sa_sigaction = HandleCrash;
  action.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_RESETHAND;
  sigemptyset(&action.sa_mask);
  if (sigaction(SIGSEGV, &action, nullptr) != 0) {
    perror("sigaction");
    exit(EXIT_FAILURE);
  }
}

// The address of a page that is not mapped.
uint64_t UnmappedAddress() {
  // Below the lowest address a process may map (vm.mmap_min_addr is at least
  // 4 KiB): never readable, whatever a sanitizer's allocator maps meanwhile
  // (a page unmapped here could be mapped again before the crash).
  return 0x1000;
}

// An address in the library next to this program that nothing calls.
uint64_t UninvolvedLibraryAddress(const wrenfold::base::FilePath& directory) {
  const std::string path =
      directory.Append("libsanitization_target.so").value();
  void* const library = dlopen(path.c_str(), RTLD_NOW);
  void* const symbol = library ? dlsym(library, "SanitizationTarget") : nullptr;
  if (!symbol) {
    fprintf(stderr, "dlopen: %s\n", dlerror());
    exit(EXIT_FAILURE);
  }
  return reinterpret_cast<uintptr_t>(symbol);
}

// Sets up the record for |kind|; returns the address to hand the handler.
uint64_t PrepareSanitization(const std::string& kind,
                             const wrenfold::base::FilePath& directory,
                             uint64_t executable_address) {
  const uint64_t record = reinterpret_cast<uintptr_t>(&g_sanitization);
  if (kind == "secrets") {
    g_sanitization.allowed_annotations_address =
        reinterpret_cast<uintptr_t>(g_allowed_annotations);
    g_ranges[0].base = reinterpret_cast<uintptr_t>(g_allowed_buffer);
    g_ranges[0].length = sizeof(g_allowed_buffer);
    g_allowed_ranges.entries = reinterpret_cast<uintptr_t>(g_ranges);
    g_allowed_ranges.size = 1;
    g_sanitization.allowed_memory_ranges_address =
        reinterpret_cast<uintptr_t>(&g_allowed_ranges);
    g_sanitization.sanitize_stacks = 1;
  } else if (kind == "target-executable") {
    g_sanitization.target_module_address = executable_address;
  } else if (kind == "target-library") {
    g_sanitization.target_module_address = UninvolvedLibraryAddress(directory);
  } else if (kind == "unreadable-record") {
    return UnmappedAddress();
  } else if (kind == "too-many-ranges" || kind == "wrapping-range") {
    g_allowed_ranges.entries = reinterpret_cast<uintptr_t>(g_ranges);
    g_allowed_ranges.size = kind == "too-many-ranges" ? 257 : 1;
    g_ranges[0].base = 0xfffffffffffffff0;
    g_ranges[0].length = 0x20;
    g_sanitization.allowed_memory_ranges_address =
        reinterpret_cast<uintptr_t>(&g_allowed_ranges);
  } else if (kind == "unterminated-name") {
    memset(g_long_name, 'x', sizeof(g_long_name) - 1);
    g_sanitization.allowed_annotations_address =
        reinterpret_cast<uintptr_t>(g_unterminated_name_list);
  } else if (kind == "unterminated-list") {
    for (const char*& name : g_unterminated_list)
      name = plant::kAllowedPattern;
    g_sanitization.allowed_annotations_address =
        reinterpret_cast<uintptr_t>(g_unterminated_list);
  } else {
    fprintf(stderr, "unknown case %s\n", kind.c_str());
    exit(2);
  }
  return record;
}

// GCC would otherwise clone the functions below with changed signatures
// ("[clone .isra.0]"), which debuggers cannot name.
#if defined(__clang__)
#define NOT_CLONED __attribute__((noinline))
#else
#define NOT_CLONED __attribute__((noipa))
#endif

// Faults with the heap secret, the outside buffer and the allowed buffer in
// registers, so that the handler's capture of memory around registers sees
// all three. The vector registers are cleared first: the context is
// reported as it is.
NOT_CLONED void CrashHoldingSecrets(plant::StackPlants* plants,
                                    const char* outside,
                                    const char* allowed) {
  asm volatile(
      "pxor %%xmm0, %%xmm0\n\t"
      "pxor %%xmm1, %%xmm1\n\t"
      "pxor %%xmm2, %%xmm2\n\t"
      "pxor %%xmm3, %%xmm3\n\t"
      "pxor %%xmm4, %%xmm4\n\t"
      "pxor %%xmm5, %%xmm5\n\t"
      "pxor %%xmm6, %%xmm6\n\t"
      "pxor %%xmm7, %%xmm7\n\t"
      "pxor %%xmm8, %%xmm8\n\t"
      "pxor %%xmm9, %%xmm9\n\t"
      "pxor %%xmm10, %%xmm10\n\t"
      "pxor %%xmm11, %%xmm11\n\t"
      "pxor %%xmm12, %%xmm12\n\t"
      "pxor %%xmm13, %%xmm13\n\t"
      "pxor %%xmm14, %%xmm14\n\t"
      "pxor %%xmm15, %%xmm15\n\t"
      "movq %0, %%r12\n\t"
      "movq %1, %%r13\n\t"
      "movq %2, %%r14\n\t"
      "movl $0, 0\n\t"
      :
      : "r"(plants->heap_secret), "r"(outside), "r"(allowed)
      : "r12", "r13", "r14", "xmm0", "xmm1", "xmm2", "xmm3", "xmm4", "xmm5",
        "xmm6", "xmm7", "xmm8", "xmm9", "xmm10", "xmm11", "xmm12", "xmm13",
        "xmm14", "xmm15", "memory");
}

// Not instrumented: with AddressSanitizer's fake stacks |plants| would not
// lie on the thread's stack.
NOT_CLONED __attribute__((no_sanitize("address"))) void PlantSecretsAndCrash() {
  plant::StackPlants plants;
  memset(&plants, 0, sizeof(plants));
  Plant(plants.secret, plant::kStackSecret);
  plants.heap_secret =
      reinterpret_cast<uintptr_t>(PlantOnHeap(plant::kHeapSecret, 64, 0));
  plants.small = plant::kSmallValue;
  plants.large = plant::kLargeValue;
  plants.module_pointer = reinterpret_cast<uintptr_t>(&PlantSecretsAndCrash);
  plants.stack_pointer = reinterpret_cast<uintptr_t>(&plants);

  // The window captured around a register reaches 128 bytes below and 384
  // above it: the secrets lie in the middle of their buffers.
  const char* const outside = PlantOnHeap(plant::kOutsideSecret, 4096, 2048);
  Plant(g_allowed_buffer + 2048, plant::kAllowedSecret);

  printf("plants %llu\n",
         static_cast<unsigned long long>(plants.stack_pointer));
  fflush(stdout);
  CrashHoldingSecrets(&plants, outside + 2048, g_allowed_buffer + 2048);
}

}  // namespace

int main(int argc, char* argv[]) {
  if (argc < 3) {
    fprintf(stderr, "usage: %s DATABASE CASE [HANDLER_ARG]...\n", argv[0]);
    return 2;
  }
  wrenfold::base::FilePath executable;
  if (!wrenfold::Paths::Executable(&executable))
    return EXIT_FAILURE;
  const wrenfold::base::FilePath directory = executable.DirName();

  // Annotations: the info structure reports them for this executable.
  wrenfold::WrenfoldInfo* const info =
      wrenfold::WrenfoldInfo::GetWrenfoldInfo();
  info->set_gather_indirectly_referenced_memory(
      wrenfold::WrenfoldInfo::kEnabled, 1024 * 1024);
  g_simple_annotations.SetKeyValue(plant::kAllowedKey, plant::kAllowedValue);
  g_simple_annotations.SetKeyValue(plant::kSecretKey, plant::kAnnotationSecret);
  info->set_simple_annotations(&g_simple_annotations);
  wrenfold::AnnotationList::Register();
  g_allowed_object.Set(plant::kAllowedObjectValue);
  g_secret_object.Set(plant::kObjectSecret);

  const uint64_t sanitization = PrepareSanitization(
      argv[2], directory, reinterpret_cast<uintptr_t>(&PlantSecretsAndCrash));

  char address[64];
  g_handler_words = {directory.Append("wrenfold_handler").value(),
                     std::string("--database=") + argv[1]};
  snprintf(address, sizeof(address), "--trace-parent-with-exception=%llu",
           static_cast<unsigned long long>(
               reinterpret_cast<uintptr_t>(&g_exception_information)));
  g_handler_words.push_back(address);
  snprintf(address, sizeof(address), "--sanitization-information=0x%llx",
           static_cast<unsigned long long>(sanitization));
  g_handler_words.push_back(address);
  for (int i = 3; i < argc; ++i)
    g_handler_words.push_back(argv[i]);
  for (std::string& word : g_handler_words)
    g_handler_argv.push_back(word.data());
  g_handler_argv.push_back(nullptr);

  InstallCrashHandler();
  PlantSecretsAndCrash();
  return EXIT_FAILURE;
}
