// Copyright 2026 The Wrenfold Authors

#include "snapshot/minidump/process_snapshot_minidump.h"

#include <string.h>

#include <algorithm>
#include <iterator>
#include <utility>

#include "base/logging.h"
#include "base/strings/utf_string_conversions.h"
#include "snapshot/minidump/minidump_annotation_reader.h"
#include "snapshot/minidump/minidump_string_reader.h"

namespace wrenfold {

namespace {

// The sizes that the versions of the misc info record have.
constexpr uint32_t kMiscInfoSizes[] = {
    sizeof(MINIDUMP_MISC_INFO),
    sizeof(MINIDUMP_MISC_INFO_2),
    sizeof(MINIDUMP_MISC_INFO_3),
    sizeof(MINIDUMP_MISC_INFO_4),
    sizeof(MINIDUMP_MISC_INFO_5),
};

// The extension info record's size in its oldest form, which ends before
// |reserved|, and in the form that ends before |address_mask|.
constexpr uint32_t kWrenfoldInfoMinimumSize =
    offsetof(MinidumpWrenfoldInfo, reserved);
// Used to choose how many bytes to read. A stream at least this long but shorter than the full
// struct lacks only address_mask and the fields after it.
constexpr uint32_t kWrenfoldInfoSizeWithoutAddressMask =
    offsetof(MinidumpWrenfoldInfo, address_mask);

using TrailingBytes = internal::MinidumpFileView::TrailingBytes;

}  // namespace

// process_id_ starts at -1 and the three times at 0. The accessors return these values when no
// misc info stream is present.
ProcessSnapshotMinidump::ProcessSnapshotMinidump()
    : header_(),
      stream_directory_(),
      stream_map_(),
      modules_(),
      threads_(),
      thread_names_(),
      mem_regions_(),
      mem_regions_exposed_(),
      extra_memory_(),
      custom_streams_(),
      wrenfold_info_(),
      has_wrenfold_info_(false),
      system_snapshot_(),
      exception_snapshot_(),
      has_exception_(false),
      arch_(kCPUArchitectureUnknown),
      annotations_simple_map_(),
      full_version_(),
      file_view_(),
      process_id_(-1),
      create_time_(0),
      user_time_(0),
      kernel_time_(0),
      initialized_(false) {}

ProcessSnapshotMinidump::~ProcessSnapshotMinidump() = default;

// The steps run in a fixed order because later steps use earlier results. Each step looks streams
// up in the map built from the directory. InitializeModules needs the extension info, and
// InitializeSystemSnapshot needs full_version_ and the address mask. Threads and the exception use
// arch_. The first failure stops the chain and leaves initialized_ false, but members that earlier
// steps filled stay filled.
bool ProcessSnapshotMinidump::Initialize(FileReaderInterface* file_reader) {
  DCHECK(!initialized_);
  if (!file_view_.Initialize(file_reader) || !InitializeHeaderAndDirectory() ||
      !InitializeWrenfoldInfo() || !InitializeMiscInfo() ||
      !InitializeModules() || !InitializeSystemSnapshot() ||
      !InitializeMemoryInfo() || !InitializeExtraMemory() ||
      !InitializeThreads() || !InitializeCustomStreams() ||
      !InitializeExceptionSnapshot()) {
    return false;
  }
  initialized_ = true;
  return true;
}

// Reads only the header, directory, extension info and modules. Threads, memory, system info,
// custom streams and the exception stay unread.
bool ProcessSnapshotMinidump::InitializeAnnotationsOnly(
    FileReaderInterface* file_reader,
    uint64_t read_limit) {
  DCHECK(!initialized_);
  if (!file_view_.Initialize(file_reader))
    return false;
  // Set before the header is read, so the limit covers every read below.
  file_view_.LimitReadBudget(read_limit);
  if (!InitializeHeaderAndDirectory() || !InitializeWrenfoldInfo() ||
      !InitializeModules()) {
    return false;
  }
  initialized_ = true;
  return true;
}

bool ProcessSnapshotMinidump::InitializeHeaderAndDirectory() {
  // Checking the size first gives a clearer log message than a failed read would.
  if (file_view_.file_size() < sizeof(header_)) {
    LOG(ERROR) << "file of " << file_view_.file_size()
               << " bytes too small for a minidump header";
    return false;
  }
  if (!file_view_.ReadRecordAt(0, &header_)) {
    return false;
  }
  if (header_.Signature != MINIDUMP_SIGNATURE) {
    LOG(ERROR) << "minidump signature mismatch";
    return false;
  }
  if (header_.Version != MINIDUMP_VERSION) {
    LOG(ERROR) << "minidump version mismatch";
    return false;
  }

  // The directory's bytes are checked against the file before the entries
  // are allocated.
  std::vector<uint8_t> directory;
  // NumberOfStreams is widened to 64 bits before the multiply so the product cannot wrap. For
  // example, 3 streams of 12-byte entries read 36 bytes starting at StreamDirectoryRva.
  if (!file_view_.ReadBytesAt(
          header_.StreamDirectoryRva,
          static_cast<uint64_t>(header_.NumberOfStreams) *
              sizeof(MINIDUMP_DIRECTORY),
          &directory)) {
    return false;
  }
  // The bytes read equal NumberOfStreams entries, so the memcpy fills the resized vector exactly.
  stream_directory_.resize(header_.NumberOfStreams);
  if (!directory.empty()) {
    memcpy(stream_directory_.data(), directory.data(), directory.size());
  }
  for (const MINIDUMP_DIRECTORY& entry : stream_directory_) {
    // Each stream type may appear only once. A second entry for the same type fails the whole
    // minidump, so FindStream never has to choose between entries.
    if (!stream_map_.emplace(entry.StreamType, entry.Location).second) {
      LOG(ERROR) << "duplicate streams for type " << entry.StreamType;
      return false;
    }
  }
  return true;
}

// Returns a pointer into stream_map_, or null when the type is absent. The pointer stays valid as
// long as the map is not changed.
const MINIDUMP_LOCATION_DESCRIPTOR* ProcessSnapshotMinidump::FindStream(
    uint32_t type) const {
  const auto it = stream_map_.find(type);
  return it == stream_map_.end() ? nullptr : &it->second;
}

// A missing stream is not an error here. has_wrenfold_info_ then stays false, and a module list
// found later is refused.
bool ProcessSnapshotMinidump::InitializeWrenfoldInfo() {
  const MINIDUMP_LOCATION_DESCRIPTOR* location =
      FindStream(kMinidumpStreamTypeWrenfoldInfo);
  if (!location) {
    return true;
  }
  if (location->DataSize < kWrenfoldInfoMinimumSize) {
    LOG(ERROR) << "wrenfold_info size mismatch";
    return false;
  }
  // Older, shorter forms leave the fields they lack zero.
  size_t size = sizeof(wrenfold_info_);
  // For example, a DataSize from the minimum up to just below address_mask's offset reads only the
  // minimum size. A DataSize from that offset up to just below the full struct reads through that
  // offset. Any larger DataSize reads exactly sizeof(wrenfold_info_) and ignores the extra bytes.
  if (location->DataSize < kWrenfoldInfoSizeWithoutAddressMask) {
    size = kWrenfoldInfoMinimumSize;
  } else if (location->DataSize < sizeof(wrenfold_info_)) {
    size = kWrenfoldInfoSizeWithoutAddressMask;
  }
  if (!file_view_.ReadAt(location->Rva, &wrenfold_info_, size)) {
    return false;
  }
  if (wrenfold_info_.version != MinidumpWrenfoldInfo::kVersion) {
    LOG(ERROR) << "wrenfold_info version mismatch";
    return false;
  }
  has_wrenfold_info_ = true;
  // The mask is passed on before InitializeSystemSnapshot runs. A stream too short to hold the
  // mask passes 0.
  system_snapshot_.SetAddressMask(wrenfold_info_.address_mask);
  return internal::ReadMinidumpSimpleStringDictionary(
      &file_view_, wrenfold_info_.simple_annotations, &annotations_simple_map_);
}

bool ProcessSnapshotMinidump::InitializeMiscInfo() {
  const MINIDUMP_LOCATION_DESCRIPTOR* location =
      FindStream(kMinidumpStreamTypeMiscInfo);
  if (!location) {
    return true;
  }
  // DataSize must match one of the five record sizes exactly. Any other length, larger or smaller,
  // fails.
  if (std::find(std::begin(kMiscInfoSizes),
                std::end(kMiscInfoSizes),
                location->DataSize) == std::end(kMiscInfoSizes)) {
    LOG(ERROR) << "misc_info size mismatch";
    return false;
  }
  MINIDUMP_MISC_INFO_5 misc_info = {};
  // Reads only DataSize bytes into the zeroed largest form, so fields past an older version's size
  // stay 0.
  if (!file_view_.ReadAt(location->Rva, &misc_info, location->DataSize)) {
    return false;
  }

  // The values are taken whatever Flags1 says: the writer always sets them.
  process_id_ = static_cast<wrenfold::ProcessID>(misc_info.ProcessId);
  create_time_ = misc_info.ProcessCreateTime;
  user_time_ = misc_info.ProcessUserTime;
  kernel_time_ = misc_info.ProcessKernelTime;

  // BuildString exists only in version 4 and later. It is copied into a char16_t array for the
  // conversion and cut at its first NUL, or used whole if it has none. Only the text before the
  // first ';' is kept, so "10.0.1;extra" gives "10.0.1".
  if (location->DataSize >= sizeof(MINIDUMP_MISC_INFO_4)) {
    constexpr size_t kUnits = std::size(misc_info.BuildString);
    char16_t build_string[kUnits];
    memcpy(build_string, misc_info.BuildString, sizeof(build_string));
    const size_t length =
        std::find(build_string, build_string + kUnits, u'\0') - build_string;
    std::string utf8;
    base::UTF16ToUTF8(build_string, length, &utf8);
    full_version_ = utf8.substr(0, utf8.find(';'));
  }
  return true;
}

// A module list is accepted only when the extension info stream is present. An Rva of 0 means no
// module has extension info. Each link maps a module-list index to that module's info location,
// and a repeated index fails.
bool ProcessSnapshotMinidump::InitializeModuleWrenfoldInfoLinks(
    std::map<uint32_t, MINIDUMP_LOCATION_DESCRIPTOR>* links) {
  if (!has_wrenfold_info_) {
    LOG(ERROR) << "module list without a wrenfold_info stream";
    return false;
  }
  const MINIDUMP_LOCATION_DESCRIPTOR& location = wrenfold_info_.module_list;
  if (location.Rva == 0) {
    return true;
  }
  std::vector<MinidumpModuleWrenfoldInfoLink> entries;
  if (!file_view_.ReadCountedEntriesAt(location,
                                       TrailingBytes::kRefused,
                                       "module_wrenfold_info_list",
                                       &entries)) {
    return false;
  }
  for (const MinidumpModuleWrenfoldInfoLink& link : entries) {
    if (!links->emplace(link.minidump_module_list_index, link.location)
             .second) {
      LOG(WARNING)
          << "duplicate module_wrenfold_info_list minidump_module_list_index "
          << link.minidump_module_list_index;
      return false;
    }
  }
  return true;
}

bool ProcessSnapshotMinidump::InitializeModules() {
  const MINIDUMP_LOCATION_DESCRIPTOR* location =
      FindStream(kMinidumpStreamTypeModuleList);
  if (!location) {
    return true;
  }
  std::map<uint32_t, MINIDUMP_LOCATION_DESCRIPTOR> links;
  if (!InitializeModuleWrenfoldInfoLinks(&links)) {
    return false;
  }

  internal::MinidumpFileView::CountedList list;
  if (!file_view_.ReadCountedListAt(*location,
                                    sizeof(MINIDUMP_MODULE),
                                    TrailingBytes::kRefused,
                                    "module_list",
                                    &list)) {
    return false;
  }

  // An index with no link gets null and so reads no extension info. Links whose index is not below
  // list.count are never looked up.
  for (uint32_t index = 0; index < list.count; ++index) {
    const auto link = links.find(index);
    auto module = std::make_unique<internal::ModuleSnapshotMinidump>();
    if (!module->Initialize(&file_view_,
                            list.EntryOffset(index),
                            link == links.end() ? nullptr : &link->second)) {
      return false;
    }
    modules_.push_back(std::move(module));
  }
  return true;
}

bool ProcessSnapshotMinidump::InitializeSystemSnapshot() {
  const MINIDUMP_LOCATION_DESCRIPTOR* location =
      FindStream(kMinidumpStreamTypeSystemInfo);
  if (!location) {
    return true;
  }
  // full_version_ comes from the misc info stream and is empty when that stream is absent.
  if (!system_snapshot_.Initialize(&file_view_, *location, full_version_)) {
    return false;
  }
  // Without a system info stream, arch_ stays unknown, and threads and the exception are read with
  // that value.
  arch_ = system_snapshot_.GetCPUArchitecture();
  return true;
}

bool ProcessSnapshotMinidump::InitializeMemoryInfo() {
  const MINIDUMP_LOCATION_DESCRIPTOR* location =
      FindStream(kMinidumpStreamTypeMemoryInfoList);
  if (!location) {
    return true;
  }
  MINIDUMP_MEMORY_INFO_LIST list;
  if (location->DataSize < sizeof(list)) {
    LOG(ERROR) << "memory_info_list size mismatch";
    return false;
  }
  if (!file_view_.ReadRecordAt(location->Rva, &list)) {
    return false;
  }
  // Only the exact header and entry sizes this code knows are accepted.
  if (list.SizeOfHeader != sizeof(list) ||
      list.SizeOfEntry != sizeof(MINIDUMP_MEMORY_INFO)) {
    LOG(ERROR) << "memory_info_list header or entry size unknown";
    return false;
  }
  const uint64_t entries_size = location->DataSize - sizeof(list);
  // The first test caps the count at what fits, which also keeps the multiply in the second test
  // from overflowing. The second test requires no leftover bytes. For example, a payload of two
  // entries passes with NumberOfEntries 2 but fails the first test with 3.
  if (list.NumberOfEntries > entries_size / sizeof(MINIDUMP_MEMORY_INFO) ||
      entries_size != list.NumberOfEntries * sizeof(MINIDUMP_MEMORY_INFO)) {
    LOG(ERROR) << "memory_info_list size mismatch";
    return false;
  }
  std::vector<uint8_t> bytes;
  if (!file_view_.ReadBytesAt(
          static_cast<uint64_t>(location->Rva) + sizeof(list),
          entries_size,
          &bytes)) {
    return false;
  }
  // Entries are copied out of the byte buffer with memcpy. mem_regions_ owns the regions, and
  // mem_regions_exposed_ holds the pointers MemoryMap returns, in file order.
  for (uint64_t index = 0; index < list.NumberOfEntries; ++index) {
    MINIDUMP_MEMORY_INFO info;
    memcpy(&info, bytes.data() + index * sizeof(info), sizeof(info));
    mem_regions_.push_back(
        std::make_unique<internal::MemoryMapRegionSnapshotMinidump>(info));
    mem_regions_exposed_.push_back(mem_regions_.back().get());
  }
  return true;
}

bool ProcessSnapshotMinidump::InitializeExtraMemory() {
  const MINIDUMP_LOCATION_DESCRIPTOR* location =
      FindStream(kMinidumpStreamTypeMemoryList);
  if (!location) {
    return true;
  }
  // The writer makes the stream exactly as long as its descriptors; a
  // longer stream is tolerated.
  std::vector<MINIDUMP_MEMORY_DESCRIPTOR> descriptors;
  if (!file_view_.ReadCountedEntriesAt(*location,
                                       TrailingBytes::kAllowed,
                                       "memory_list",
                                       &descriptors)) {
    return false;
  }
  for (const MINIDUMP_MEMORY_DESCRIPTOR& descriptor : descriptors) {
    auto memory = std::make_unique<internal::MemorySnapshotMinidump>();
    if (!memory->Initialize(&file_view_, descriptor)) {
      return false;
    }
    extra_memory_.push_back(std::move(memory));
  }
  return true;
}

// Runs from InitializeThreads, so the names exist before the threads are built. A missing stream
// means no names, but one unreadable name fails the whole minidump.
bool ProcessSnapshotMinidump::InitializeThreadNames() {
  const MINIDUMP_LOCATION_DESCRIPTOR* location =
      FindStream(kMinidumpStreamTypeThreadNameList);
  if (!location) {
    return true;
  }
  std::vector<MINIDUMP_THREAD_NAME> entries;
  if (!file_view_.ReadCountedEntriesAt(*location,
                                       TrailingBytes::kRefused,
                                       "thread_name_list",
                                       &entries)) {
    return false;
  }
  for (const MINIDUMP_THREAD_NAME& entry : entries) {
    std::string name;
    if (!internal::ReadMinidumpUTF16String(
            &file_view_, entry.RvaOfThreadName, &name)) {
      return false;
    }
    // The first name given for a thread wins.
    thread_names_.emplace(entry.ThreadId, std::move(name));
  }
  return true;
}

bool ProcessSnapshotMinidump::InitializeThreads() {
  const MINIDUMP_LOCATION_DESCRIPTOR* location =
      FindStream(kMinidumpStreamTypeThreadList);
  if (!location) {
    return true;
  }
  internal::MinidumpFileView::CountedList list;
  if (!file_view_.ReadCountedListAt(*location,
                                    sizeof(MINIDUMP_THREAD),
                                    TrailingBytes::kRefused,
                                    "thread_list",
                                    &list)) {
    return false;
  }
  // Must run before the loop, because each thread's Initialize is given thread_names_.
  if (!InitializeThreadNames()) {
    return false;
  }

  for (uint32_t index = 0; index < list.count; ++index) {
    auto thread = std::make_unique<internal::ThreadSnapshotMinidump>();
    if (!thread->Initialize(
            &file_view_, list.EntryOffset(index), arch_, thread_names_)) {
      return false;
    }
    threads_.push_back(std::move(thread));
  }
  return true;
}

bool ProcessSnapshotMinidump::InitializeCustomStreams() {
  for (size_t index = 0; index < stream_directory_.size(); ++index) {
    const MINIDUMP_DIRECTORY& entry = stream_directory_[index];
    // Skips the standard reserved stream types and the range reserved for extension streams. Every
    // other type, known or not, is kept with its raw bytes in directory order.
    if (entry.StreamType <= kMinidumpStreamTypeLastReservedStream ||
        (entry.StreamType >= kMinidumpStreamTypeWrenfoldInfo &&
         entry.StreamType <= kMinidumpStreamTypeWrenfoldLastReservedStream)) {
      continue;
    }
    std::vector<uint8_t> data;
    // Checked before reading so the log names the stream's type and its directory index.
    if (!file_view_.Contains(entry.Location.Rva, entry.Location.DataSize)) {
      LOG(ERROR) << "Failed to read stream with ID 0x" << std::hex
                 << entry.StreamType << std::dec << " at index " << index;
      return false;
    }
    if (!file_view_.ReadLocation(entry.Location, &data)) {
      return false;
    }
    custom_streams_.push_back(
        std::make_unique<MinidumpStream>(entry.StreamType, std::move(data)));
  }
  return true;
}

bool ProcessSnapshotMinidump::InitializeExceptionSnapshot() {
  const MINIDUMP_LOCATION_DESCRIPTOR* location =
      FindStream(kMinidumpStreamTypeException);
  if (!location) {
    return true;
  }
  // Uses arch_ from the system info stream, which is still unknown if that stream was absent.
  if (!exception_snapshot_.Initialize(&file_view_, *location, arch_)) {
    return false;
  }
  has_exception_ = true;
  return true;
}

// The pointers are owned by custom_streams_ and stay valid while this snapshot exists.
std::vector<const MinidumpStream*>
ProcessSnapshotMinidump::CustomMinidumpStreams() const {
  DCHECK(initialized_);
  std::vector<const MinidumpStream*> streams;
  for (const auto& stream : custom_streams_) {
    streams.push_back(stream.get());
  }
  return streams;
}

const MINIDUMP_HEADER& ProcessSnapshotMinidump::Header() const {
  DCHECK(initialized_);
  return header_;
}

const std::vector<MINIDUMP_DIRECTORY>&
ProcessSnapshotMinidump::StreamDirectory() const {
  DCHECK(initialized_);
  return stream_directory_;
}

wrenfold::ProcessID ProcessSnapshotMinidump::ProcessID() const {
  DCHECK(initialized_);
  return process_id_;
}

wrenfold::ProcessID ProcessSnapshotMinidump::ParentProcessID() const {
  DCHECK(initialized_);
  // Not recorded in a minidump.
  return -1;
}

// The header stamp holds whole seconds, so tv_usec is 0.
void ProcessSnapshotMinidump::SnapshotTime(timeval* snapshot_time) const {
  DCHECK(initialized_);
  snapshot_time->tv_sec = header_.TimeDateStamp;
  snapshot_time->tv_usec = 0;
}

void ProcessSnapshotMinidump::ProcessStartTime(timeval* start_time) const {
  DCHECK(initialized_);
  start_time->tv_sec = create_time_;
  start_time->tv_usec = 0;
}

// Both CPU times come from misc info in whole seconds, and both are 0 when that stream was absent.
void ProcessSnapshotMinidump::ProcessCPUTimes(timeval* user_time,
                                              timeval* system_time) const {
  DCHECK(initialized_);
  user_time->tv_sec = user_time_;
  user_time->tv_usec = 0;
  system_time->tv_sec = kernel_time_;
  system_time->tv_usec = 0;
}

// Without an extension info stream, this gives the value wrenfold_info_ had when it was
// initialized.
void ProcessSnapshotMinidump::ReportID(UUID* report_id) const {
  DCHECK(initialized_);
  *report_id = wrenfold_info_.report_id;
}

void ProcessSnapshotMinidump::ClientID(UUID* client_id) const {
  DCHECK(initialized_);
  *client_id = wrenfold_info_.client_id;
}

const std::map<std::string, std::string>&
ProcessSnapshotMinidump::AnnotationsSimpleMap() const {
  DCHECK(initialized_);
  return annotations_simple_map_;
}

// Returns the member even when no system info stream was read.
const SystemSnapshot* ProcessSnapshotMinidump::System() const {
  DCHECK(initialized_);
  return &system_snapshot_;
}

std::vector<const ModuleSnapshot*> ProcessSnapshotMinidump::Modules() const {
  DCHECK(initialized_);
  std::vector<const ModuleSnapshot*> modules;
  for (const auto& module : modules_) {
    modules.push_back(module.get());
  }
  return modules;
}

std::vector<UnloadedModuleSnapshot> ProcessSnapshotMinidump::UnloadedModules()
    const {
  DCHECK(initialized_);
  // The unloaded module stream is not read.
  return {};
}

std::vector<const ThreadSnapshot*> ProcessSnapshotMinidump::Threads() const {
  DCHECK(initialized_);
  std::vector<const ThreadSnapshot*> threads;
  for (const auto& thread : threads_) {
    threads.push_back(thread.get());
  }
  return threads;
}

// Null when the minidump had no exception stream.
const ExceptionSnapshot* ProcessSnapshotMinidump::Exception() const {
  DCHECK(initialized_);
  return has_exception_ ? &exception_snapshot_ : nullptr;
}

// Returns a copy of the pointer list; the regions themselves are owned by mem_regions_.
std::vector<const MemoryMapRegionSnapshot*>
ProcessSnapshotMinidump::MemoryMap() const {
  DCHECK(initialized_);
  return mem_regions_exposed_;
}

std::vector<HandleSnapshot> ProcessSnapshotMinidump::Handles() const {
  DCHECK(initialized_);
  // The handle stream is not read.
  return {};
}

std::vector<const MemorySnapshot*> ProcessSnapshotMinidump::ExtraMemory()
    const {
  DCHECK(initialized_);
  std::vector<const MemorySnapshot*> memory;
  for (const auto& range : extra_memory_) {
    memory.push_back(range.get());
  }
  return memory;
}

// No live process memory is available from a file, so this returns null.
const ProcessMemory* ProcessSnapshotMinidump::Memory() const {
  DCHECK(initialized_);
  return nullptr;
}

}  // namespace wrenfold
