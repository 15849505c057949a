// Copyright 2026 The Wrenfold Authors

#include "tools/minidump_dump.h"

#include <signal.h>
#include <sys/stat.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "database/test_support/database_test_util.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "minidump_writer/minidump_file_writer.h"
#include "snapshot/test_support/test_snapshots.h"
#include "snapshot/minidump/test_support/minidump_file_builder.h"
#include "util/file/file_io.h"
#include "util/file/string_file.h"
#include "util/test_support/run_program.h"
#include "util/test_support/scoped_temp_dir.h"

namespace wrenfold {
namespace test {
namespace {

using testing::HasSubstr;

// A JSON value as parsed by the small parser below: enough to check the
// tool's output is well-formed and to look values up by path.
struct JSONValue {
  // Only the member that matches |type| carries data; the others keep their defaults.
  enum Type { kNull, kBool, kNumber, kString, kArray, kObject } type = kNull;
  bool boolean = false;
  double number = 0;
  std::string string;
  std::vector<JSONValue> array;
  std::map<std::string, JSONValue> object;

  // A missing key records a test failure and returns a shared empty null rather than throwing.
  // Chained lookups such as root["a"]["b"] therefore keep going and report each missing step.
  const JSONValue& operator[](const std::string& key) const {
    static const JSONValue kMissing;
    const auto it = object.find(key);
    EXPECT_NE(it, object.end()) << key;
    return it == object.end() ? kMissing : it->second;
  }
  const JSONValue& operator[](size_t index) const {
    static const JSONValue kMissing;
    // An index out of range is handled the same way: the failure is recorded and an empty value is
    // returned.
    EXPECT_LT(index, array.size());
    return index < array.size() ? array[index] : kMissing;
  }
};

// A strict parser of RFC 8259 text (no extensions); false on any error.
class JSONParser {
 public:
  // |text_| is a reference, so the string must outlive the parser. Each use in this file builds
  // and runs the parser within a single expression.
  explicit JSONParser(const std::string& text) : text_(text) {}

  bool Parse(JSONValue* value) {
    // After the value only whitespace may remain, so trailing text or a second value makes the
    // parse fail.
    return ParseValue(value) && (SkipSpace(), pos_ == text_.size());
  }

 private:
  void SkipSpace() {
    while (pos_ < text_.size() && strchr(" \t\r\n", text_[pos_])) {
      ++pos_;
    }
  }
  bool Consume(char c) {
    SkipSpace();
    if (pos_ < text_.size() && text_[pos_] == c) {
      ++pos_;
      return true;
    }
    return false;
  }
  bool Literal(const char* word) {
    // Literal does not skip whitespace; ParseValue has already done so before calling it.
    if (text_.compare(pos_, strlen(word), word) == 0) {
      pos_ += strlen(word);
      return true;
    }
    return false;
  }
  bool ParseString(std::string* out) {
    if (!Consume('"')) {
      return false;
    }
    while (pos_ < text_.size()) {
      const unsigned char c = text_[pos_++];
      if (c == '"') {
        return true;
      }
      // Raw control bytes inside a string are rejected. This is how the JSONQuote test proves that
      // no unescaped newline or 0x01 got through.
      if (c < 0x20) {
        return false;
      }
      if (c != '\\') {
        out->push_back(static_cast<char>(c));
        continue;
      }
      if (pos_ >= text_.size()) {
        return false;
      }
      const char escape = text_[pos_++];
      switch (escape) {
        case '"': case '\\': case '/': out->push_back(escape); break;
        case 'b': out->push_back('\b'); break;
        case 'f': out->push_back('\f'); break;
        case 'n': out->push_back('\n'); break;
        case 'r': out->push_back('\r'); break;
        case 't': out->push_back('\t'); break;
        case 'u': {
          if (pos_ + 4 > text_.size()) {
            return false;
          }
          const std::string hex = text_.substr(pos_, 4);
          if (hex.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos) {
            return false;
          }
          pos_ += 4;
          const unsigned code = std::stoul(hex, nullptr, 16);
          // Enough for the tests: keep BMP code points as UTF-8.
          if (code < 0x80) {
            out->push_back(static_cast<char>(code));
          } else if (code < 0x800) {
            out->push_back(static_cast<char>(0xc0 | (code >> 6)));
            out->push_back(static_cast<char>(0x80 | (code & 0x3f)));
          } else {
            out->push_back(static_cast<char>(0xe0 | (code >> 12)));
            out->push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3f)));
            out->push_back(static_cast<char>(0x80 | (code & 0x3f)));
          }
          break;
        }
        default:
          return false;
      }
    }
    // Running out of text before the closing quote fails.
    return false;
  }
  bool ParseValue(JSONValue* value) {
    SkipSpace();
    if (pos_ >= text_.size()) {
      return false;
    }
    const char c = text_[pos_];
    if (c == '{') {
      ++pos_;
      value->type = JSONValue::kObject;
      // An empty object is accepted; otherwise members follow, separated by commas.
      if (Consume('}')) {
        return true;
      }
      do {
        std::string key;
        SkipSpace();
        // Each value is parsed straight into the map entry for its key.
        if (!ParseString(&key) || !Consume(':') ||
            !ParseValue(&value->object[key])) {
          return false;
        }
      } while (Consume(','));
      return Consume('}');
    }
    if (c == '[') {
      ++pos_;
      value->type = JSONValue::kArray;
      if (Consume(']')) {
        return true;
      }
      do {
        value->array.emplace_back();
        if (!ParseValue(&value->array.back())) {
          return false;
        }
      } while (Consume(','));
      return Consume(']');
    }
    if (c == '"') {
      value->type = JSONValue::kString;
      return ParseString(&value->string);
    }
    if (Literal("true") || Literal("false")) {
      value->type = JSONValue::kBool;
      // Literal has already moved past the word, so its last two characters tell the two apart:
      // "ue" ends true and "se" ends false.
      value->boolean = text_[pos_ - 1] == 'e' && text_[pos_ - 2] == 'u';
      return true;
    }
    if (Literal("null")) {
      value->type = JSONValue::kNull;
      return true;
    }
    // Anything else is scanned as a number over a broad character set and converted with
    // std::stod. A character outside the set leaves pos_ at start and fails.
    const size_t start = pos_;
    if (text_[pos_] == '-') {
      ++pos_;
    }
    while (pos_ < text_.size() && strchr("0123456789.eE+-", text_[pos_])) {
      ++pos_;
    }
    if (pos_ == start) {
      return false;
    }
    value->type = JSONValue::kNumber;
    value->number = std::stod(text_.substr(start, pos_ - start));
    return true;
  }

  const std::string& text_;
  size_t pos_ = 0;
};

TEST(MinidumpDump, JSONQuote) {
  const struct {
    std::string in;
    std::string out;
  } cases[] = {
      {"plain", "\"plain\""},
      {"q\"b\\", "\"q\\\"b\\\\\""},
      {std::string("nl\n\x01\x7f", 5), "\"nl\\n\\u0001\\u007f\""},
      {"\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80", "\"\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80\""},
      {"\xff", "\"\\ufffd\""},                  // not a lead byte
      {"\xc3", "\"\\ufffd\""},                  // cut short
      {"\xc0\xaf", "\"\\ufffd\\ufffd\""},       // overlong
      {"\xed\xa0\x80", "\"\\ufffd\\ufffd\\ufffd\""},  // a surrogate
      {"\xf4\x90\x80\x80", "\"\\ufffd\\ufffd\\ufffd\\ufffd\""},  // above U+10FFFF
  };
  // Each case is checked twice: the exact escaped text must match, and the strict parser must
  // accept it.
  for (const auto& test_case : cases) {
    EXPECT_EQ(JSONQuote(test_case.in), test_case.out);
    JSONValue value;
    std::string quoted = JSONQuote(test_case.in);
    EXPECT_TRUE(JSONParser(quoted).Parse(&value)) << quoted;
  }
}

TEST(MinidumpDump, SignalNames) {
  EXPECT_EQ(SignalName(SIGSEGV), "SIGSEGV");
  EXPECT_EQ(SignalName(SIGABRT), "SIGABRT");
  // 0xdead is 57005, which is beyond NSIG, so the decimal fallback is used.
  EXPECT_EQ(SignalName(0xdead), "signal 57005");
  EXPECT_EQ(SignalCodeName(SIGSEGV, SEGV_MAPERR), "SEGV_MAPERR");
  EXPECT_EQ(SignalCodeName(SIGBUS, BUS_ADRALN), "BUS_ADRALN");
  EXPECT_EQ(SignalCodeName(SIGFPE, FPE_INTDIV), "FPE_INTDIV");
  EXPECT_EQ(SignalCodeName(SIGABRT, SI_TKILL), "SI_TKILL");
  // SI_KERNEL is positive, but it is in the shared set, so it is named under SIGSEGV too.
  EXPECT_EQ(SignalCodeName(SIGSEGV, SI_KERNEL), "SI_KERNEL");
  // A positive code means something only for its own signal.
  EXPECT_EQ(SignalCodeName(SIGABRT, SEGV_MAPERR), "");
  // No entry has code 99, so the result is empty.
  EXPECT_EQ(SignalCodeName(SIGSEGV, 99), "");
}

// A minidump as the handler writes one for a crashed x86-64 process, in
// small: IDs, annotations, a module with a build ID, two named threads and
// the exception on the second.
std::string ExampleMinidump() {
  // The builder keeps one growing file image. Each Append call adds bytes and returns where they
  // landed, and records refer to those locations rather than holding data inline.
  MinidumpFileBuilder builder;
  builder.set_time_date_stamp(1700000000);

  // The first value contains a newline and quotes, so both outputs' escaping can be checked
  // against it.
  std::vector<MinidumpSimpleStringDictionaryEntry> entries = {
      {builder.AppendUTF8String("product"), builder.AppendUTF8String("demo\n\"app\"")},
      {builder.AppendUTF8String("version"), builder.AppendUTF8String("1.2")}};
  MINIDUMP_LOCATION_DESCRIPTOR process_annotations =
      builder.AppendCountedList(entries);

  MinidumpModuleWrenfoldInfo module_info = {};
  module_info.version = 1;
  module_info.list_annotations = builder.AppendCountedList(
      std::vector<RVA>{builder.AppendUTF8String("module note")});
  // Type 1 is the string type the tool shows as text. 0x8001 is simply some other type, so its
  // bytes ff 00 appear only as hex.
  module_info.annotation_objects =
      builder.AppendCountedList(std::vector<MinidumpAnnotation>{
          {builder.AppendUTF8String("state"), 1, 0,
           builder.AppendByteArray({'o', 'k'})},
          {builder.AppendUTF8String("blob"), 0x8001, 0,
           builder.AppendByteArray({0xff, 0x00})}});
  const MINIDUMP_LOCATION_DESCRIPTOR info_location =
      builder.AppendLocation(&module_info, sizeof(module_info));

  MinidumpWrenfoldInfo info = {};
  info.version = 1;
  info.report_id.InitializeFromString("11111111-2222-3333-4444-555555555555");
  info.client_id.InitializeFromString("66666666-7777-8888-9999-aaaaaaaaaaaa");
  info.simple_annotations = process_annotations;
  info.module_list = builder.AppendCountedList(
      std::vector<MinidumpModuleWrenfoldInfoLink>{{0, info_location}});
  // This is the first of the seven streams the JSON test counts.
  builder.AddStreamData(kMinidumpStreamTypeWrenfoldInfo, &info, sizeof(info));

  MINIDUMP_SYSTEM_INFO system = {};
  system.ProcessorArchitecture = kMinidumpCPUArchitectureAMD64;
  system.NumberOfProcessors = 4;
  // With 6, 1, 0 and the CSD text, the text output is expected to show "Linux 6.1.0 #1 SMP".
  system.PlatformId = kMinidumpOSLinux;
  system.MajorVersion = 6;
  system.MinorVersion = 1;
  system.BuildNumber = 0;
  system.CSDVersionRva = builder.AppendUTF16String(u"#1 SMP");
  builder.AddStreamData(kMinidumpStreamTypeSystemInfo, &system, sizeof(system));

  MINIDUMP_MISC_INFO misc = {};
  misc.SizeOfInfo = sizeof(misc);
  // SizeOfInfo gives the reader the record size; 4321 is also the first thread's ID.
  misc.ProcessId = 4321;
  builder.AddStreamData(kMinidumpStreamTypeMiscInfo, &misc, sizeof(misc));

  MINIDUMP_MODULE module = {};
  module.BaseOfImage = 0x555500000000;
  module.SizeOfImage = 0x4000;
  module.ModuleNameRva = builder.AppendUTF16String(u"/opt/demo/app");
  // The tests expect this file type to appear as "(executable)".
  module.VersionInfo.dwFileType = VFT_APP;
  // The first four bytes are overwritten with the build-ID signature, and the remaining four
  // become the build ID that both outputs show as abcdef01.
  std::vector<uint8_t> cv = {0, 0, 0, 0, 0xab, 0xcd, 0xef, 0x01};
  const uint32_t signature = CodeViewRecordBuildID::kSignature;
  memcpy(cv.data(), &signature, 4);
  module.CvRecord = builder.AppendLocation(cv);
  builder.AddStream(kMinidumpStreamTypeModuleList,
                    builder.AppendCountedList(std::vector<MINIDUMP_MODULE>{module}));

  std::vector<MINIDUMP_THREAD> threads(2);
  // For i = 1: ID 4322, rip 0x555500001001, rsp and stack start 0x7ffd0100, and 32 zero bytes of
  // stack. These are exactly the values the "crasher" line is checked for.
  for (size_t i = 0; i < 2; ++i) {
    MinidumpContextAMD64 context = {};
    context.context_flags = kMinidumpContextAMD64All;
    context.rip = 0x555500001000 + i;
    context.rsp = 0x7ffd0000 + 0x100 * i;
    threads[i] = {};
    threads[i].ThreadId = static_cast<uint32_t>(4321 + i);
    threads[i].ThreadContext = builder.AppendLocation(&context, sizeof(context));
    threads[i].Stack.StartOfMemoryRange = 0x7ffd0000 + 0x100 * i;
    threads[i].Stack.Memory = builder.AppendLocation(std::vector<uint8_t>(32, 0));
  }
  builder.AddStream(kMinidumpStreamTypeThreadList, builder.AppendCountedList(threads));
  // The names are joined to threads by ID, not by position in the list.
  builder.AddStream(kMinidumpStreamTypeThreadNameList,
                    builder.AppendCountedList(std::vector<MINIDUMP_THREAD_NAME>{
                        {4321, builder.AppendUTF16String(u"main")},
                        {4322, builder.AppendUTF16String(u"crasher")}}));

  MINIDUMP_EXCEPTION_STREAM exception = {};
  exception.ThreadId = 4322;
  exception.ExceptionRecord.ExceptionCode = SIGSEGV;
  // The si_code is carried in ExceptionFlags; the tests expect it back as code 1, SEGV_MAPERR.
  exception.ExceptionRecord.ExceptionFlags = SEGV_MAPERR;
  exception.ExceptionRecord.ExceptionAddress = 0x10;
  // The exception reuses the second thread's context, and its ThreadId of 4322 is what marks that
  // thread as crashed.
  exception.ThreadContext = threads[1].ThreadContext;
  builder.AddStreamData(kMinidumpStreamTypeException, &exception, sizeof(exception));
  // That makes seven streams: info, system, misc, modules, threads, thread names and exception.
  return builder.Finish();
}

// Runs the real wrenfold_dump, found beside this test, with |arguments|.
ProgramResult RunTool(const std::vector<std::string>& arguments) {
  // The test runs the built program rather than calling the print functions, so argument parsing,
  // file checks and exit status are all covered.
  return RunSiblingProgram("wrenfold_dump", arguments);
}

// Writes |contents| to the file |name| in |temp| and returns its path.
std::string WriteTempFile(const ScopedTempDir& temp,
                          const std::string& name,
                          const std::string& contents) {
  const base::FilePath path = temp.path().Append(name);
  // The caller's ScopedTempDir owns the file and removes it along with the directory.
  WriteFileBytes(path, contents);
  return path.value();
}

TEST(WrenfoldDump, PrintsTextForAMinidump) {
  ScopedTempDir temp;
  const std::string path = WriteTempFile(temp, "report.dmp", ExampleMinidump());
  // A single argument selects the text form.
  const ProgramResult result = RunTool({path});
  ASSERT_EQ(result.status, 0) << result.err;
  const std::string& out = result.out;
  EXPECT_THAT(out, HasSubstr("Report ID: 11111111-2222-3333-4444-555555555555"));
  EXPECT_THAT(out, HasSubstr("Client ID: 66666666-7777-8888-9999-aaaaaaaaaaaa"));
  EXPECT_THAT(out, HasSubstr("System: x86_64, 4 CPUs"));
  EXPECT_THAT(out, HasSubstr("Linux 6.1.0 #1 SMP"));
  EXPECT_THAT(out, HasSubstr("Process: ID 4321"));
  EXPECT_THAT(out, HasSubstr("Exception: SIGSEGV (11), code 1 (SEGV_MAPERR), "
                             "address 0x10, crashing thread 4322"));
  // The main thread's line ends before "[crashed]" is checked only on the second thread's line.
  EXPECT_THAT(out, HasSubstr("4321 \"main\" ip 0x555500001000 sp 0x7ffd0000"));
  EXPECT_THAT(out, HasSubstr("4322 \"crasher\" ip 0x555500001001 sp 0x7ffd0100 "
                             "stack 0x7ffd0100 +32 [crashed]"));
  EXPECT_THAT(out, HasSubstr("0x555500000000-0x555500004000 /opt/demo/app "
                             "(executable) build ID abcdef01"));
  EXPECT_THAT(out, HasSubstr("annotation: \"module note\""));
  EXPECT_THAT(out, HasSubstr("state (type 0x1) = \"ok\""));
  // The non-string annotation object prints as hex with a 0x prefix.
  EXPECT_THAT(out, HasSubstr("blob (type 0x8001) = 0xff00"));
  // Text from the file cannot carry control characters to the terminal.
  EXPECT_THAT(out, HasSubstr("product = \"demo\\x0a\"app\"\""));
  EXPECT_THAT(out, HasSubstr("version = \"1.2\""));
}

TEST(WrenfoldDump, PrintsJSONThatParses) {
  ScopedTempDir temp;
  const std::string path = WriteTempFile(temp, "report.dmp", ExampleMinidump());
  const ProgramResult result = RunTool({"--json", path});
  ASSERT_EQ(result.status, 0) << result.err;

  JSONValue root;
  ASSERT_TRUE(JSONParser(result.out).Parse(&root)) << result.out;
  EXPECT_EQ(root["file"].string, path);
  // Seven streams were added by ExampleMinidump, and the header count must match them.
  EXPECT_EQ(root["header"]["number_of_streams"].number, 7);
  EXPECT_EQ(root["header"]["time_date_stamp"].number, 1700000000);
  EXPECT_EQ(root["report_id"].string, "11111111-2222-3333-4444-555555555555");
  EXPECT_EQ(root["client_id"].string, "66666666-7777-8888-9999-aaaaaaaaaaaa");
  EXPECT_EQ(root["system"]["cpu_architecture"].string, "x86_64");
  EXPECT_EQ(root["system"]["os"].string, "Linux");
  EXPECT_EQ(root["process"]["id"].number, 4321);

  const JSONValue& exception = root["exception"];
  EXPECT_EQ(exception["signal_name"].string, "SIGSEGV");
  EXPECT_EQ(exception["code_name"].string, "SEGV_MAPERR");
  EXPECT_EQ(exception["address"].string, "0x10");
  EXPECT_EQ(exception["thread_id"].number, 4322);

  const JSONValue& threads = root["threads"];
  ASSERT_EQ(threads.array.size(), 2u);
  EXPECT_EQ(threads[0]["name"].string, "main");
  EXPECT_EQ(threads[0]["instruction_pointer"].string, "0x555500001000");
  EXPECT_FALSE(threads[0]["crashed"].boolean);
  EXPECT_EQ(threads[1]["stack_pointer"].string, "0x7ffd0100");
  EXPECT_TRUE(threads[1]["crashed"].boolean);

  const JSONValue& module = root["modules"][0];
  EXPECT_EQ(module["name"].string, "/opt/demo/app");
  EXPECT_EQ(module["build_id"].string, "abcdef01");
  EXPECT_EQ(module["annotations_vector"][0].string, "module note");
  EXPECT_EQ(module["annotation_objects"][0]["value"].string, "ok");
  EXPECT_EQ(module["annotation_objects"][1]["value_hex"].string, "ff00");
  // In JSON the newline and quotes survive as escapes, and the parser turns them back into the
  // original bytes.
  EXPECT_EQ(root["annotations"]["product"].string, "demo\n\"app\"");
}

// A file from the real writer: every field the tool prints comes through.
TEST(WrenfoldDump, PrintsWhatTheWriterWrote) {
  // This builds the process model in memory, writes it with the production writer, then reads it
  // back through the tool.
  TestProcessSnapshot process;
  process.process_id = 777;
  process.report_id.InitializeFromString("aaaaaaaa-bbbb-cccc-dddd-eeeeeeeeeeee");
  process.annotations_simple_map = {{"channel", "beta"}};
  process.system = std::make_unique<TestSystemSnapshot>();
  TestThreadSnapshot* main_thread = process.AddThread(777);
  main_thread->name = "app-main";
  TestThreadSnapshot* crasher = process.AddThread(0x100000309);  // wider than 32 bits
  crasher->stack = std::make_unique<TestMemorySnapshot>(0x7ff000, 64, 1);
  TestModuleSnapshot* module = process.AddModule("libwren.so.1");
  module->address = 0x7f1200000000;
  module->size = 0x8000;
  module->module_type = ModuleSnapshot::kModuleTypeSharedLibrary;
  module->build_id = {0x0b, 0xad, 0xf0, 0x0d};
  module->annotations_simple_map = {{"plugin", "on"}};
  process.exception = std::make_unique<TestExceptionSnapshot>();
  process.exception->thread_id = 0x100000309;
  process.exception->exception = SIGABRT;
  // SI_TKILL is negative and is stored bit for bit in an unsigned field. The tool reads it back as
  // int32 and names it.
  process.exception->exception_info = static_cast<uint32_t>(SI_TKILL);
  process.exception->cpu.Fill(5);

  MinidumpFileWriter writer;
  writer.InitializeFromSnapshot(&process);
  StringFile bytes;
  // Writing goes into memory first, and the bytes are then placed in a temp file for the tool.
  ASSERT_TRUE(writer.WriteEverything(&bytes));
  ScopedTempDir temp;
  const std::string path = WriteTempFile(temp, "written.dmp", bytes.string());

  const ProgramResult result = RunTool({"--json", path});
  ASSERT_EQ(result.status, 0) << result.err;
  JSONValue root;
  ASSERT_TRUE(JSONParser(result.out).Parse(&root)) << result.out;
  EXPECT_EQ(root["report_id"].string, "aaaaaaaa-bbbb-cccc-dddd-eeeeeeeeeeee");
  EXPECT_EQ(root["process"]["id"].number, 777);
  EXPECT_EQ(root["annotations"]["channel"].string, "beta");
  EXPECT_EQ(root["exception"]["signal_name"].string, "SIGABRT");
  EXPECT_EQ(root["exception"]["code_name"].string, "SI_TKILL");
  const JSONValue& threads = root["threads"];
  ASSERT_EQ(threads.array.size(), 2u);
  EXPECT_EQ(threads[0]["name"].string, "app-main");
  // The expected text is the main thread's rip in %llx with "0x" in front, the same format Hex
  // produces.
  EXPECT_EQ(threads[0]["instruction_pointer"].string,
            "0x" + [&] {
              char hex[32];
              snprintf(hex, sizeof(hex), "%llx",
                       static_cast<unsigned long long>(main_thread->cpu.x86_64.rip));
              return std::string(hex);
            }());
  // The exception names the crashing thread by the ID the thread list uses.
  EXPECT_EQ(root["exception"]["thread_id"].number, threads[1]["id"].number);
  EXPECT_TRUE(threads[1]["crashed"].boolean);
  // 64 is the size passed when the crasher's stack snapshot was made.
  EXPECT_EQ(threads[1]["stack_size"].number, 64);
  EXPECT_EQ(root["modules"][0]["name"].string, "libwren.so.1");
  EXPECT_EQ(root["modules"][0]["build_id"].string, "0badf00d");
  EXPECT_EQ(root["modules"][0]["annotations_simple_map"]["plugin"].string, "on");
}

TEST(WrenfoldDump, FailsClearlyForFilesThatAreNotMinidumps) {
  ScopedTempDir temp;
  const struct {
    const char* name;
    std::string contents;
    const char* reason;
  } cases[] = {
      {"text.txt", std::string(100, 'x'), "minidump signature mismatch"},
      {"short.txt", "hello\n", "too small for a minidump header"},
      {"empty", "", "too small for a minidump header"},
      {"truncated.dmp", ExampleMinidump().substr(0, 200), "leaves the file"},
  };
  for (const auto& test_case : cases) {
    SCOPED_TRACE(test_case.name);
    const std::string path = WriteTempFile(temp, test_case.name, test_case.contents);
    const ProgramResult result = RunTool({path});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out, "");
    EXPECT_THAT(result.err, HasSubstr(test_case.reason));
    EXPECT_THAT(result.err, HasSubstr("wrenfold_dump: " + path +
                                      " is not a minidump that can be read"));
  }

  // What cannot be opened, or is not a regular file, is one line: a FIFO
  // without a writer is refused at once rather than waited on.
  const std::string fifo = temp.path().Append("fifo").value();
  // Opening a FIFO for reading would block until a writer appears, so the tool has to refuse it
  // before waiting.
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const struct {
    std::string path;
    std::string line;
  } unreadable[] = {
      {temp.path().Append("absent").value(),
       "wrenfold_dump: cannot open " + temp.path().Append("absent").value() +
           ": No such file or directory\n"},
      {fifo, "wrenfold_dump: " + fifo + " is not a regular file\n"},
      {temp.path().value(),
       "wrenfold_dump: " + temp.path().value() + " is not a regular file\n"},
  };
  for (const auto& file : unreadable) {
    SCOPED_TRACE(file.path);
    const ProgramResult result = RunTool({file.path});
    EXPECT_EQ(result.status, 1);
    // Each of these must produce exactly one line on stderr, with nothing added.
    EXPECT_EQ(result.err, file.line);
  }

  // With no arguments, and with an unknown option, the tool prints usage or an error and exits
  // with status 1.
  const ProgramResult usage = RunTool({});
  EXPECT_EQ(usage.status, 1);
  EXPECT_THAT(usage.err, HasSubstr("Usage: wrenfold_dump [--json]"));
  const ProgramResult unknown = RunTool({"--yaml", "x"});
  EXPECT_EQ(unknown.status, 1);
  EXPECT_THAT(unknown.err, HasSubstr("unknown option --yaml"));
}

}  // namespace
}  // namespace test
}  // namespace wrenfold
