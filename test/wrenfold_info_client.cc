// Copyright 2026 The Wrenfold Authors
//
// A client that fills its in-process info structure, simple annotations and
// annotation list with the values of snapshot/test_support/wrenfold_info_client.h, reports
// where its executable and structure lie on the descriptor given as its only
// argument, and waits to be read (and killed) by a test.

#include <elf.h>
#include <link.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <string.h>
#include <unistd.h>

#include "client/annotation.h"
#include "client/annotation_list.h"
#include "client/simple_string_dictionary.h"
#include "client/wrenfold_info.h"
#include "snapshot/test_support/wrenfold_info_client.h"
#include "util/file/file_io.h"

namespace {

using wrenfold::Annotation;
using wrenfold::AnnotationList;
using wrenfold::SimpleStringDictionary;
using wrenfold::StringAnnotation;
using TriState = wrenfold::WrenfoldInfo::TriState;
using wrenfold::WrenfoldInfo;
namespace info_client = wrenfold::test::info_client;

SimpleStringDictionary g_simple_annotations;
StringAnnotation<32> g_string_annotation(info_client::kStringName);
uint8_t g_bytes[8];
Annotation g_bytes_annotation(
    static_cast<Annotation::Type>(info_client::kBytesType),
    info_client::kBytesName,
    g_bytes);
StringAnnotation<32> g_cleared_annotation(info_client::kClearedName);

// The address of the executable's ELF header: its load segment at file
// offset 0, plus the load bias. The loader lists the executable first.
int FindExecutable(struct dl_phdr_info* info, size_t, void* data) {
  for (int i = 0; i < info->dlpi_phnum; ++i) {
    const ElfW(Phdr)& phdr = info->dlpi_phdr[i];
    if (phdr.p_type == PT_LOAD && phdr.p_offset == 0) {
      *static_cast<uint64_t*>(data) = info->dlpi_addr + phdr.p_vaddr;
      return 1;
    }
  }
  return 1;
}

}  // namespace

int main(int argc, char* argv[]) {
  if (argc != 2) {
    return EXIT_FAILURE;
  }
  const int report_fd = atoi(argv[1]);
  // Never outlive the test.
  prctl(PR_SET_PDEATHSIG, SIGKILL);

  WrenfoldInfo* info = WrenfoldInfo::GetWrenfoldInfo();
  info->set_wrenfold_handler_behavior(
      static_cast<TriState>(info_client::kHandlerBehavior));
  info->set_system_crash_reporter_forwarding(
      static_cast<TriState>(info_client::kForwarding));
  info->set_gather_indirectly_referenced_memory(
      static_cast<TriState>(info_client::kGatherMemory),
      info_client::kMemoryCap);
  info->set_limit_stack_capture_to_sp(
      static_cast<TriState>(info_client::kLimitStackToSp));

  for (const auto& [key, value] : info_client::SetSimpleAnnotations()) {
    g_simple_annotations.SetKeyValue(key, value);
  }
  info->set_simple_annotations(&g_simple_annotations);

  AnnotationList::Register();
  g_string_annotation.Set(info_client::kStringValue);
  const std::vector<uint8_t> bytes = info_client::BytesValue();
  memcpy(g_bytes, bytes.data(), bytes.size());
  g_bytes_annotation.SetSize(static_cast<uint32_t>(bytes.size()));
  g_cleared_annotation.Set("gone");
  g_cleared_annotation.Clear();

  // An annotation whose name lies in memory that is no longer mapped.
  void* page = mmap(nullptr, 4096, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS,
                    -1, 0);
  if (page == MAP_FAILED || munmap(page, 4096) != 0) {
    return EXIT_FAILURE;
  }
  static Annotation* const unreadable = new Annotation(
      Annotation::Type::kString, static_cast<const char*>(page), g_bytes);
  unreadable->SetSize(1);

  info_client::Report report = {};
  dl_iterate_phdr(FindExecutable, &report.ehdr_address);
  report.info_address = reinterpret_cast<uintptr_t>(info);
  if (report.ehdr_address == 0 ||
      !wrenfold::WriteFile(report_fd, &report, sizeof(report))) {
    return EXIT_FAILURE;
  }
  close(report_fd);

  for (;;) {
    pause();
  }
}
