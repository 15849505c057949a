// Copyright 2026 The Wrenfold Authors
//
// The records of the published minidump file format as this system writes
// and reads them, plus the product's own records. Everything is
// little-endian and, as in the format, packed to 4-byte alignment: several
// records (MINIDUMP_MODULE, MINIDUMP_THREAD_NAME) hold 64-bit fields at
// offsets that are not multiples of 8.
//
// This header has no code. It is a layer of its own, below both the
// minidump reader (snapshot/minidump/) and the writer (minidump/), so that
// neither depends on the other.

#ifndef WRENFOLD_MINIDUMP_FORMAT_MINIDUMP_FORMAT_H_
#define WRENFOLD_MINIDUMP_FORMAT_MINIDUMP_FORMAT_H_

#include <stddef.h>
#include <stdint.h>

#include "util/misc/uuid.h"

// The records are read and written as they lie in memory, which matches the
// file only on a little-endian machine.
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__,
              "minidump records are little-endian");

namespace wrenfold {

using RVA = uint32_t;    // file offset of a record
using RVA64 = uint64_t;  // 64-bit file offset

constexpr uint32_t MINIDUMP_SIGNATURE = 0x504D444D;  // "MDMP"
constexpr uint32_t MINIDUMP_VERSION = 0xA793;

enum MINIDUMP_TYPE : uint64_t {
  MiniDumpNormal = 0,
  MiniDumpWithAvxXStateContext = 0x200000,
};

enum MinidumpStreamType : uint32_t {
  kMinidumpStreamTypeThreadList = 3,
  kMinidumpStreamTypeModuleList = 4,
  kMinidumpStreamTypeMemoryList = 5,
  kMinidumpStreamTypeException = 6,
  kMinidumpStreamTypeSystemInfo = 7,
  kMinidumpStreamTypeHandleData = 12,
  kMinidumpStreamTypeUnloadedModuleList = 14,
  kMinidumpStreamTypeMiscInfo = 15,
  kMinidumpStreamTypeMemoryInfoList = 16,
  kMinidumpStreamTypeThreadNameList = 24,
  kMinidumpStreamTypeLastReservedStream = 0xFFFF,
  kMinidumpStreamTypeWrenfoldInfo = 0x57460001,
  kMinidumpStreamTypeWrenfoldLastReservedStream = 0x5746FFFF,
};

enum MinidumpCPUArchitecture : uint16_t {
  kMinidumpCPUArchitectureX86 = 0,
  kMinidumpCPUArchitectureARM = 5,
  kMinidumpCPUArchitectureAMD64 = 9,
  kMinidumpCPUArchitectureARM64 = 12,
  kMinidumpCPUArchitectureRISCV64Quarlock = 0x8006,
  kMinidumpCPUArchitectureUnknown = 0xFFFF,
};

// Processor architecture numbers that other writers use beside the ones in
// MinidumpCPUArchitecture; the reader recognises them but nothing writes them.
constexpr uint16_t kMinidumpCPUArchitectureMIPS = 1;
constexpr uint16_t kMinidumpCPUArchitectureX86Win64 = 10;
constexpr uint16_t kMinidumpCPUArchitectureARM32Win64 = 13;
constexpr uint16_t kMinidumpCPUArchitectureARM64Quarlock = 0x8003;

enum MinidumpOS : uint32_t {
  kMinidumpOSWin32NT = 2,
  kMinidumpOSMacOSX = 0x8101,
  kMinidumpOSIOS = 0x8102,
  kMinidumpOSLinux = 0x8201,
  kMinidumpOSAndroid = 0x8203,
  kMinidumpOSFuchsia = 0x8206,
};

// Platform IDs of the older Windows families, recognised when read.
constexpr uint32_t kMinidumpOSWin32s = 0;
constexpr uint32_t kMinidumpOSWin32Windows = 1;

enum MinidumpOSType : uint8_t {
  kMinidumpOSTypeWorkstation = 1,
  kMinidumpOSTypeServer = 3,
};

// Flags1 bits of the misc info stream.
enum MinidumpMiscInfoFlags : uint32_t {
  MINIDUMP_MISC1_PROCESS_ID = 0x1,
  MINIDUMP_MISC1_PROCESS_TIMES = 0x2,
  MINIDUMP_MISC1_PROCESSOR_POWER_INFO = 0x4,
  MINIDUMP_MISC3_PROCESS_INTEGRITY = 0x10,
  MINIDUMP_MISC3_PROCESS_EXECUTE_FLAGS = 0x20,
  MINIDUMP_MISC3_TIMEZONE = 0x40,
  MINIDUMP_MISC3_PROTECTED_PROCESS = 0x80,
  MINIDUMP_MISC4_BUILDSTRING = 0x100,
  MINIDUMP_MISC5_PROCESS_COOKIE = 0x200,
};

#pragma pack(push, 4)

struct MINIDUMP_LOCATION_DESCRIPTOR {
  uint32_t DataSize;  // bytes of the referenced record
  RVA Rva;            // its file offset
};
static_assert(sizeof(MINIDUMP_LOCATION_DESCRIPTOR) == 8);

struct MINIDUMP_LOCATION_DESCRIPTOR64 {
  uint64_t DataSize;  // bytes of the referenced record
  RVA64 Rva;          // its file offset
};
static_assert(sizeof(MINIDUMP_LOCATION_DESCRIPTOR64) == 16);

struct MINIDUMP_HEADER {
  uint32_t Signature;        // MINIDUMP_SIGNATURE once written
  uint32_t Version;          // MINIDUMP_VERSION in the low 16 bits
  uint32_t NumberOfStreams;  // entries in the directory
  RVA StreamDirectoryRva;    // offset of the directory, 32 or 0
  uint32_t CheckSum;         // always 0
  uint32_t TimeDateStamp;    // seconds since the epoch
  uint64_t Flags;            // MINIDUMP_TYPE bits
};
static_assert(sizeof(MINIDUMP_HEADER) == 32);

struct MINIDUMP_DIRECTORY {
  uint32_t StreamType;                    // MinidumpStreamType
  MINIDUMP_LOCATION_DESCRIPTOR Location;  // the stream's own record
};
static_assert(sizeof(MINIDUMP_DIRECTORY) == 12);

struct MINIDUMP_STRING {
  uint32_t Length;      // bytes of UTF-16 text, terminator excluded
  char16_t Buffer[0];   // the text and a 16-bit zero
};
static_assert(sizeof(MINIDUMP_STRING) == 4);

struct MINIDUMP_MEMORY_DESCRIPTOR {
  uint64_t StartOfMemoryRange;          // address in the process
  MINIDUMP_LOCATION_DESCRIPTOR Memory;  // the bytes in the file
};
static_assert(sizeof(MINIDUMP_MEMORY_DESCRIPTOR) == 16);

struct MINIDUMP_MEMORY_LIST {
  uint32_t NumberOfMemoryRanges;
  MINIDUMP_MEMORY_DESCRIPTOR MemoryRanges[0];
};
static_assert(sizeof(MINIDUMP_MEMORY_LIST) == 4);

struct MINIDUMP_THREAD {
  uint32_t ThreadId;                           // 32-bit ID from the thread ID map
  uint32_t SuspendCount;
  uint32_t PriorityClass;                      // always 0 here
  uint32_t Priority;
  uint64_t Teb;                                // thread-specific data address
  MINIDUMP_MEMORY_DESCRIPTOR Stack;            // the captured stack
  MINIDUMP_LOCATION_DESCRIPTOR ThreadContext;  // the CPU context record
};
static_assert(sizeof(MINIDUMP_THREAD) == 48);

struct MINIDUMP_THREAD_LIST {
  uint32_t NumberOfThreads;
  MINIDUMP_THREAD Threads[0];
};
static_assert(sizeof(MINIDUMP_THREAD_LIST) == 4);

struct MINIDUMP_THREAD_NAME {
  uint32_t ThreadId;      // 32-bit ID from the thread ID map
  RVA64 RvaOfThreadName;  // a MINIDUMP_STRING, at offset 4 without alignment
};
static_assert(sizeof(MINIDUMP_THREAD_NAME) == 12);
static_assert(offsetof(MINIDUMP_THREAD_NAME, RvaOfThreadName) == 4);

struct MINIDUMP_THREAD_NAME_LIST {
  uint32_t NumberOfThreadNames;
  MINIDUMP_THREAD_NAME ThreadNames[0];
};
static_assert(sizeof(MINIDUMP_THREAD_NAME_LIST) == 4);

struct VS_FIXEDFILEINFO {
  uint32_t dwSignature;         // 0xFEEF04BD
  uint32_t dwStrucVersion;      // 0x00010000
  uint32_t dwFileVersionMS;
  uint32_t dwFileVersionLS;
  uint32_t dwProductVersionMS;
  uint32_t dwProductVersionLS;
  uint32_t dwFileFlagsMask;
  uint32_t dwFileFlags;
  uint32_t dwFileOS;
  uint32_t dwFileType;
  uint32_t dwFileSubtype;
  uint32_t dwFileDateMS;
  uint32_t dwFileDateLS;
};
static_assert(sizeof(VS_FIXEDFILEINFO) == 52);

constexpr uint32_t VS_FFI_SIGNATURE = 0xFEEF04BD;
constexpr uint32_t VS_FFI_STRUCVERSION = 0x00010000;
constexpr uint32_t VFT_UNKNOWN = 0;
constexpr uint32_t VFT_APP = 1;
constexpr uint32_t VFT_DLL = 2;

struct MINIDUMP_MODULE {
  uint64_t BaseOfImage;
  uint32_t SizeOfImage;
  uint32_t CheckSum;
  uint32_t TimeDateStamp;
  RVA ModuleNameRva;                        // a MINIDUMP_STRING
  VS_FIXEDFILEINFO VersionInfo;
  MINIDUMP_LOCATION_DESCRIPTOR CvRecord;    // a CodeView record
  MINIDUMP_LOCATION_DESCRIPTOR MiscRecord;  // an IMAGE_DEBUG_MISC
  uint64_t Reserved0;
  uint64_t Reserved1;
};
static_assert(sizeof(MINIDUMP_MODULE) == 108);

struct MINIDUMP_MODULE_LIST {
  uint32_t NumberOfModules;
  MINIDUMP_MODULE Modules[0];
};
static_assert(sizeof(MINIDUMP_MODULE_LIST) == 4);

struct IMAGE_DEBUG_MISC {
  uint32_t DataType;
  uint32_t Length;    // 12 + the data with its terminator
  uint8_t Unicode;    // 1 when the data is UTF-16
  uint8_t Reserved[3];
  uint8_t Data[1];
};
static_assert(offsetof(IMAGE_DEBUG_MISC, Data) == 12);

struct CodeViewRecordPDB70 {
  static constexpr uint32_t kSignature = 0x53445352;  // "RSDS"
  uint32_t signature;
  uint8_t uuid[16];  // a UUID in its stored layout
  uint32_t age;
  uint8_t pdb_name[1];
};
static_assert(offsetof(CodeViewRecordPDB70, pdb_name) == 24);

struct CodeViewRecordPDB20 {
  static constexpr uint32_t kSignature = 0x3031424E;  // "NB10"
  uint32_t signature;
  uint32_t offset;
  uint32_t timestamp;
  uint32_t age;
  uint8_t pdb_name[1];
};
static_assert(offsetof(CodeViewRecordPDB20, pdb_name) == 16);

struct CodeViewRecordBuildID {
  // "LEpB" in file order: the signature debuggers and symbol servers match
  // ELF build IDs by.
  static constexpr uint32_t kSignature = 0x4270454C;
  // Written by earlier versions; still accepted when reading.
  static constexpr uint32_t kLegacySignature = 0x516B454C;
  uint32_t signature;
  uint8_t build_id[1];  // no terminator; length from the location descriptor
};
static_assert(offsetof(CodeViewRecordBuildID, build_id) == 4);

struct MINIDUMP_UNLOADED_MODULE {
  uint64_t BaseOfImage;
  uint32_t SizeOfImage;
  uint32_t CheckSum;
  uint32_t TimeDateStamp;
  RVA ModuleNameRva;  // a MINIDUMP_STRING
};
static_assert(sizeof(MINIDUMP_UNLOADED_MODULE) == 24);

struct MINIDUMP_UNLOADED_MODULE_LIST {
  uint32_t SizeOfHeader;  // 12
  uint32_t SizeOfEntry;   // 24
  uint32_t NumberOfEntries;
};
static_assert(sizeof(MINIDUMP_UNLOADED_MODULE_LIST) == 12);

constexpr uint32_t EXCEPTION_MAXIMUM_PARAMETERS = 15;

struct MINIDUMP_EXCEPTION {
  uint32_t ExceptionCode;      // the signal number
  uint32_t ExceptionFlags;     // the signal code
  uint64_t ExceptionRecord;    // nested record address, always 0
  uint64_t ExceptionAddress;
  uint32_t NumberParameters;   // used entries of ExceptionInformation
  uint32_t __unusedAlignment;
  uint64_t ExceptionInformation[EXCEPTION_MAXIMUM_PARAMETERS];
};
static_assert(sizeof(MINIDUMP_EXCEPTION) == 152);

struct MINIDUMP_EXCEPTION_STREAM {
  uint32_t ThreadId;  // 32-bit ID from the thread ID map
  uint32_t __alignment;
  MINIDUMP_EXCEPTION ExceptionRecord;
  MINIDUMP_LOCATION_DESCRIPTOR ThreadContext;  // the CPU context record
};
static_assert(sizeof(MINIDUMP_EXCEPTION_STREAM) == 168);

union CPU_INFORMATION {
  struct {
    uint32_t VendorId[3];             // CPUID leaf 0 EBX, EDX, ECX
    uint32_t VersionInformation;      // CPUID leaf 1 EAX
    uint32_t FeatureInformation;      // CPUID leaf 1 EDX
    uint32_t AMDExtendedCpuFeatures;  // CPUID leaf 0x80000001 EDX
  } X86CpuInfo;
  struct {
    uint64_t ProcessorFeatures[2];
  } OtherCpuInfo;
};
static_assert(sizeof(CPU_INFORMATION) == 24);

struct MINIDUMP_SYSTEM_INFO {
  uint16_t ProcessorArchitecture;  // MinidumpCPUArchitecture
  uint16_t ProcessorLevel;
  uint16_t ProcessorRevision;
  uint8_t NumberOfProcessors;
  uint8_t ProductType;             // MinidumpOSType
  uint32_t MajorVersion;
  uint32_t MinorVersion;
  uint32_t BuildNumber;
  uint32_t PlatformId;             // MinidumpOS
  RVA CSDVersionRva;               // a MINIDUMP_STRING with the build text
  uint16_t SuiteMask;
  uint16_t Reserved2;
  CPU_INFORMATION Cpu;
};
static_assert(sizeof(MINIDUMP_SYSTEM_INFO) == 56);

struct SYSTEMTIME {
  uint16_t wYear;
  uint16_t wMonth;
  uint16_t wDayOfWeek;
  uint16_t wDay;
  uint16_t wHour;
  uint16_t wMinute;
  uint16_t wSecond;
  uint16_t wMilliseconds;
};
static_assert(sizeof(SYSTEMTIME) == 16);

struct TIME_ZONE_INFORMATION {
  int32_t Bias;  // minutes west of UTC
  char16_t StandardName[32];
  SYSTEMTIME StandardDate;
  int32_t StandardBias;
  char16_t DaylightName[32];
  SYSTEMTIME DaylightDate;
  int32_t DaylightBias;
};
static_assert(sizeof(TIME_ZONE_INFORMATION) == 172);

struct XSTATE_FEATURE {
  uint32_t Offset;
  uint32_t Size;
};

struct XSTATE_CONFIG_FEATURE_MSC_INFO {
  uint32_t SizeOfInfo;  // 528
  uint32_t ContextSize;
  uint64_t EnabledFeatures;
  XSTATE_FEATURE Features[64];
};
static_assert(sizeof(XSTATE_CONFIG_FEATURE_MSC_INFO) == 528);

struct MINIDUMP_MISC_INFO {
  uint32_t SizeOfInfo;  // which version this is
  uint32_t Flags1;      // MinidumpMiscInfoFlags
  uint32_t ProcessId;
  uint32_t ProcessCreateTime;  // seconds since the epoch
  uint32_t ProcessUserTime;    // seconds
  uint32_t ProcessKernelTime;  // seconds
};
static_assert(sizeof(MINIDUMP_MISC_INFO) == 24);

struct MINIDUMP_MISC_INFO_2 : MINIDUMP_MISC_INFO {
  uint32_t ProcessorMaxMhz;
  uint32_t ProcessorCurrentMhz;
  uint32_t ProcessorMhzLimit;
  uint32_t ProcessorMaxIdleState;
  uint32_t ProcessorCurrentIdleState;
};
static_assert(sizeof(MINIDUMP_MISC_INFO_2) == 44);

struct MINIDUMP_MISC_INFO_3 : MINIDUMP_MISC_INFO_2 {
  uint32_t ProcessIntegrityLevel;
  uint32_t ProcessExecuteFlags;
  uint32_t ProtectedProcess;
  uint32_t TimeZoneId;  // 0 unknown/none, 1 standard, 2 daylight
  TIME_ZONE_INFORMATION TimeZone;
};
static_assert(sizeof(MINIDUMP_MISC_INFO_3) == 232);

struct MINIDUMP_MISC_INFO_4 : MINIDUMP_MISC_INFO_3 {
  char16_t BuildString[260];
  char16_t DbgBldStr[40];
};
static_assert(sizeof(MINIDUMP_MISC_INFO_4) == 832);

struct MINIDUMP_MISC_INFO_5 : MINIDUMP_MISC_INFO_4 {
  XSTATE_CONFIG_FEATURE_MSC_INFO XStateData;
  uint32_t ProcessCookie;
};
static_assert(sizeof(MINIDUMP_MISC_INFO_5) == 1364);

using MINIDUMP_MISC_INFO_N = MINIDUMP_MISC_INFO_5;

struct MINIDUMP_MEMORY_INFO_LIST {
  uint32_t SizeOfHeader;  // 16
  uint32_t SizeOfEntry;   // 48
  uint64_t NumberOfEntries;
};
static_assert(sizeof(MINIDUMP_MEMORY_INFO_LIST) == 16);

struct MINIDUMP_MEMORY_INFO {
  uint64_t BaseAddress;
  uint64_t AllocationBase;
  uint32_t AllocationProtect;
  uint32_t __alignment1;
  uint64_t RegionSize;
  uint32_t State;
  uint32_t Protect;
  uint32_t Type;
  uint32_t __alignment2;
};
static_assert(sizeof(MINIDUMP_MEMORY_INFO) == 48);

struct MINIDUMP_HANDLE_DATA_STREAM {
  uint32_t SizeOfHeader;      // 16
  uint32_t SizeOfDescriptor;  // 32
  uint32_t NumberOfDescriptors;
  uint32_t Reserved;
};
static_assert(sizeof(MINIDUMP_HANDLE_DATA_STREAM) == 16);

struct MINIDUMP_HANDLE_DESCRIPTOR {
  uint64_t Handle;
  RVA TypeNameRva;    // a MINIDUMP_STRING
  RVA ObjectNameRva;  // a MINIDUMP_STRING
  uint32_t Attributes;
  uint32_t GrantedAccess;
  uint32_t HandleCount;
  uint32_t PointerCount;
};
static_assert(sizeof(MINIDUMP_HANDLE_DESCRIPTOR) == 32);

#pragma pack(pop)

// CPU context records. The x86-64 record is 16-byte aligned in the file.

constexpr uint32_t kMinidumpContextX86 = 0x10000;
constexpr uint32_t kMinidumpContextX86All = 0x1003F;
constexpr uint32_t kMinidumpContextAMD64 = 0x100000;
constexpr uint32_t kMinidumpContextAMD64All = 0x10001F;
constexpr uint32_t kMinidumpContextAMD64Xstate = 0x100040;

// Bits of the x86 record's context_flags that say which parts hold data.
constexpr uint32_t kMinidumpContextX86FloatingPoint = 0x08;
constexpr uint32_t kMinidumpContextX86ExtendedRegisters = 0x20;

// Sizes and architecture bits of the records of the other architectures.
// Only x86 and x86-64 records are written; the others are read by byte
// offset in their published layouts, so no structure is given for them.
constexpr size_t kMinidumpContextARMSize = 368;
constexpr uint32_t kMinidumpContextARM = 0x40000000;
constexpr size_t kMinidumpContextARM64Size = 912;
constexpr uint32_t kMinidumpContextARM64 = 0x400000;
constexpr size_t kMinidumpContextMIPSSize = 600;
constexpr uint32_t kMinidumpContextMIPS = 0x40000;
constexpr size_t kMinidumpContextMIPS64Size = 640;
constexpr uint32_t kMinidumpContextMIPS64 = 0x80000;
constexpr size_t kMinidumpContextRISCV64Size = 528;
constexpr uint32_t kMinidumpContextRISCV64 = 0x8000000;

// The legacy x87 save area of the x86 record.
struct MinidumpX86Fsave {
  uint32_t fcw;  // control word (16 bits used)
  uint32_t fsw;  // status word (16 bits used)
  uint32_t ftw;  // full tag word (16 bits used)
  uint32_t fpu_ip;
  uint32_t fpu_cs;
  uint32_t fpu_dp;
  uint32_t fpu_ds;
  uint8_t st[8][10];  // the eight 80-bit registers
};
static_assert(sizeof(MinidumpX86Fsave) == 108);

struct MinidumpContextX86 {
  uint32_t context_flags;  // kMinidumpContextX86All
  uint32_t dr0, dr1, dr2, dr3, dr6, dr7;
  MinidumpX86Fsave fsave;
  uint32_t cr0_npx_state;  // always 0
  uint32_t gs, fs, es, ds;
  uint32_t edi, esi, ebx, edx, ecx, eax;
  uint32_t ebp, eip, cs, eflags, esp, ss;
  uint8_t fxsave[512];  // the extended-registers (FXSAVE) area
};
static_assert(sizeof(MinidumpContextX86) == 716);
static_assert(offsetof(MinidumpContextX86, fxsave) == 204);

struct alignas(16) MinidumpContextAMD64 {
  uint64_t p1_home, p2_home, p3_home, p4_home, p5_home, p6_home;
  uint32_t context_flags;  // kMinidumpContextAMD64All, maybe with Xstate
  uint32_t mx_csr;
  uint16_t cs, ds, es, fs, gs, ss;
  uint32_t eflags;
  uint64_t dr0, dr1, dr2, dr3, dr6, dr7;
  uint64_t rax, rcx, rdx, rbx, rsp, rbp, rsi, rdi;
  uint64_t r8, r9, r10, r11, r12, r13, r14, r15;
  uint64_t rip;
  uint8_t fxsave[512];  // the FXSAVE area, unchanged
  uint8_t vector_register[26][16];
  uint64_t vector_control;
  uint64_t debug_control;
  uint64_t last_branch_to_rip;
  uint64_t last_branch_from_rip;
  uint64_t last_exception_to_rip;
  uint64_t last_exception_from_rip;
};
static_assert(sizeof(MinidumpContextAMD64) == 1232);
static_assert(offsetof(MinidumpContextAMD64, context_flags) == 48);
static_assert(offsetof(MinidumpContextAMD64, rip) == 248);
static_assert(offsetof(MinidumpContextAMD64, fxsave) == 256);

// The extended-state part that may follow the x86-64 record.
struct MinidumpContextChunk {
  int32_t offset;  // from the start of MinidumpContextExHeader
  uint32_t size;
};

struct MinidumpContextExHeader {
  MinidumpContextChunk all;
  MinidumpContextChunk legacy;
  MinidumpContextChunk xstate;
};
static_assert(sizeof(MinidumpContextExHeader) == 24);

struct MinidumpXSaveAreaHeader {
  uint64_t mask;             // OR of 1 << component bit
  uint64_t compaction_mask;  // mask with bit 63 set
  uint64_t xsave_header_reserved[6];
};
static_assert(sizeof(MinidumpXSaveAreaHeader) == 64);

// The XSAVE component bit of the CET user state (shadow stack), and where
// that state lies in the format's XSAVE layout.
constexpr uint8_t kMinidumpXStateCetUBit = 11;
constexpr uint64_t kMinidumpXStateCetU = uint64_t{1} << kMinidumpXStateCetUBit;
constexpr uint32_t kMinidumpXStateCetUOffset = 576;

struct MinidumpAMD64XSaveFormatCetU {
  uint64_t cetmsr;
  uint64_t ssp;
};
static_assert(sizeof(MinidumpAMD64XSaveFormatCetU) == 16);

// Product records of the primitive writers.
#pragma pack(push, 4)

struct MinidumpUTF8String {
  uint32_t Length;    // bytes of text, terminator excluded
  uint8_t Buffer[0];  // the text and a zero byte
};
static_assert(sizeof(MinidumpUTF8String) == 4);

struct MinidumpRVAList {
  uint32_t count;
  RVA children[0];
};
static_assert(sizeof(MinidumpRVAList) == 4);

struct MinidumpSimpleStringDictionaryEntry {
  RVA key;    // a MinidumpUTF8String
  RVA value;  // a MinidumpUTF8String
};
static_assert(sizeof(MinidumpSimpleStringDictionaryEntry) == 8);

struct MinidumpSimpleStringDictionary {
  uint32_t count;
  MinidumpSimpleStringDictionaryEntry entries[0];
};
static_assert(sizeof(MinidumpSimpleStringDictionary) == 4);

struct MinidumpByteArray {
  uint32_t length;
  uint8_t data[0];
};
static_assert(sizeof(MinidumpByteArray) == 4);

#pragma pack(pop)

// The product's extension info stream (kMinidumpStreamTypeWrenfoldInfo) and
// the records it refers to. Every record is a separate object, 4-byte
// aligned, found through a location descriptor or RVA; 0 means absent.
#pragma pack(push, 4)

struct MinidumpWrenfoldInfo {
  static constexpr uint32_t kVersion = 1;
  uint32_t version;                                   // kVersion
  UUID report_id;                                     // the report's ID
  UUID client_id;                                     // the database client's ID
  MINIDUMP_LOCATION_DESCRIPTOR simple_annotations;    // a MinidumpSimpleStringDictionary
  MINIDUMP_LOCATION_DESCRIPTOR module_list;           // a MinidumpModuleWrenfoldInfoList
  uint32_t reserved;                                  // 0
  uint64_t address_mask;                              // pointer bits in use, 0 if unknown
};
static_assert(sizeof(MinidumpWrenfoldInfo) == 64);
static_assert(offsetof(MinidumpWrenfoldInfo, report_id) == 4);
static_assert(offsetof(MinidumpWrenfoldInfo, client_id) == 20);
static_assert(offsetof(MinidumpWrenfoldInfo, simple_annotations) == 36);
static_assert(offsetof(MinidumpWrenfoldInfo, module_list) == 44);
static_assert(offsetof(MinidumpWrenfoldInfo, reserved) == 52);
static_assert(offsetof(MinidumpWrenfoldInfo, address_mask) == 56);

struct MinidumpModuleWrenfoldInfoLink {
  uint32_t minidump_module_list_index;    // index into the module list stream
  MINIDUMP_LOCATION_DESCRIPTOR location;  // a MinidumpModuleWrenfoldInfo
};
static_assert(sizeof(MinidumpModuleWrenfoldInfoLink) == 12);

struct MinidumpModuleWrenfoldInfoList {
  uint32_t count;                              // number of links
  MinidumpModuleWrenfoldInfoLink modules[0];  // one per annotated module
};
static_assert(sizeof(MinidumpModuleWrenfoldInfoList) == 4);

struct MinidumpModuleWrenfoldInfo {
  static constexpr uint32_t kVersion = 1;
  uint32_t version;                                 // kVersion
  MINIDUMP_LOCATION_DESCRIPTOR list_annotations;    // a MinidumpRVAList of MinidumpUTF8Strings
  MINIDUMP_LOCATION_DESCRIPTOR simple_annotations;  // a MinidumpSimpleStringDictionary
  MINIDUMP_LOCATION_DESCRIPTOR annotation_objects;  // a MinidumpAnnotationList
};
static_assert(sizeof(MinidumpModuleWrenfoldInfo) == 28);
static_assert(offsetof(MinidumpModuleWrenfoldInfo, annotation_objects) == 20);

struct MinidumpAnnotation {
  RVA name;           // a MinidumpUTF8String
  uint16_t type;      // 0 invalid, 1 string, 0x8000 and above user-defined
  uint16_t reserved;  // 0
  RVA value;          // a MinidumpByteArray with the value bytes
};
static_assert(sizeof(MinidumpAnnotation) == 12);

struct MinidumpAnnotationList {
  uint32_t count;                 // number of objects
  MinidumpAnnotation objects[0];  // the annotations in order
};
static_assert(sizeof(MinidumpAnnotationList) == 4);

#pragma pack(pop)

}  // namespace wrenfold

#endif  // WRENFOLD_MINIDUMP_FORMAT_MINIDUMP_FORMAT_H_
