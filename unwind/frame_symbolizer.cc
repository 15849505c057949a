// Copyright 2026 The Wrenfold Authors

#include "unwind/frame_symbolizer.h"

#include <cxxabi.h>
#include <dwarf.h>
#include <elfutils/libdw.h>
#include <stdlib.h>

#include <string>

namespace wrenfold {

namespace {

// Inlined calls at one address, and scopes around a declaration, at most.
constexpr int kMaxInlineDepth = 32;

std::string Demangle(const char* name) {
  int status = 0;
  char* demangled = abi::__cxa_demangle(name, nullptr, nullptr, &status);
  if (status != 0 || !demangled) {
    return name;
  }
  std::string result = demangled;
  free(demangled);
  return result;
}

const char* AttributeString(Dwarf_Die* die, unsigned int name) {
  Dwarf_Attribute attribute;
  return dwarf_formstring(dwarf_attr_integrate(die, name, &attribute));
}

// A function's name as its debug information gives it: the demangled
// linkage name, or the plain name for C and for main.
std::string DieFunctionName(Dwarf_Die* die) {
  const char* linkage = AttributeString(die, DW_AT_linkage_name);
  if (!linkage) {
    linkage = AttributeString(die, DW_AT_MIPS_linkage_name);
  }
  if (linkage) {
    return Demangle(linkage);
  }
  const char* name = AttributeString(die, DW_AT_name);
  if (!name) {
    return "";
  }
  // Without a linkage name (a function of an anonymous namespace, for one)
  // the name is qualified by the namespaces and classes around the
  // function's declaration, as a debugger shows it.
  Dwarf_Die declaration = *die;
  for (unsigned int reference : {DW_AT_abstract_origin, DW_AT_specification}) {
    Dwarf_Attribute attribute;
    Dwarf_Die target;
    if (dwarf_formref_die(dwarf_attr(&declaration, reference, &attribute),
                          &target)) {
      declaration = target;
    }
  }
  std::string qualified = name;
  Dwarf_Die* scopes = nullptr;
  const int count = dwarf_getscopes_die(&declaration, &scopes);
  for (int i = 1; i < count && i < kMaxInlineDepth; ++i) {
    const int tag = dwarf_tag(&scopes[i]);
    if (tag != DW_TAG_namespace && tag != DW_TAG_class_type &&
        tag != DW_TAG_structure_type && tag != DW_TAG_union_type) {
      continue;
    }
    const char* scope_name = dwarf_diename(&scopes[i]);
    qualified = std::string(scope_name ? scope_name : "(anonymous namespace)") +
                "::" + qualified;
  }
  free(scopes);
  return qualified;
}

}  // namespace

void SymbolizeFrame(Dwfl_Module* module,
                    uint64_t lookup,
                    StackFrame frame,
                    std::vector<StackFrame>* frames) {
  GElf_Off symbol_offset = 0;
  GElf_Sym symbol;
  const char* symbol_name = dwfl_module_addrinfo(
      module, lookup, &symbol_offset, &symbol, nullptr, nullptr, nullptr);

  Dwfl_Line* line = dwfl_module_getsrc(module, lookup);
  const char* file = nullptr;
  int line_number = 0;
  if (line) {
    file = dwfl_lineinfo(line, nullptr, &line_number, nullptr, nullptr,
                         nullptr);
  }

  // The debug information's scopes at the address, innermost first: each
  // inlined call is a frame of its own, as a debugger shows it.
  Dwarf_Addr bias = 0;
  Dwarf_Die* unit = dwfl_module_addrdie(module, lookup, &bias);
  Dwarf_Die* scopes = nullptr;
  int scope_count = unit ? dwarf_getscopes(unit, lookup - bias, &scopes) : 0;
  // Past an inlined call, those scopes go on with the inlined function's
  // own definition; the callers are the concrete scopes around the call.
  for (int i = 0; i < scope_count; ++i) {
    const int tag = dwarf_tag(&scopes[i]);
    if (tag == DW_TAG_inlined_subroutine || tag == DW_TAG_subprogram) {
      Dwarf_Die innermost = scopes[i];
      free(scopes);
      scopes = nullptr;
      scope_count = dwarf_getscopes_die(&innermost, &scopes);
      break;
    }
  }
  Dwarf_Files* files = nullptr;
  size_t file_count = 0;
  if (unit && dwarf_getsrcfiles(unit, &files, &file_count) != 0) {
    files = nullptr;
  }
  // The first frame is at the address's own line; each inlined function's
  // caller continues at the place of the call.
  std::vector<StackFrame> chain;
  std::string place_file = file ? file : "";
  int place_line = line_number;
  for (int i = 0; i < scope_count && chain.size() < kMaxInlineDepth; ++i) {
    const int tag = dwarf_tag(&scopes[i]);
    if (tag != DW_TAG_inlined_subroutine && tag != DW_TAG_subprogram) {
      continue;
    }
    StackFrame entry = frame;
    entry.function = DieFunctionName(&scopes[i]);
    entry.file = place_file;
    entry.line = place_line;
    if (!chain.empty()) {
      entry.found_by = StackFrame::FoundBy::kInline;
    }
    chain.push_back(entry);
    if (tag == DW_TAG_subprogram) {
      break;
    }
    Dwarf_Attribute attribute;
    Dwarf_Word call_file = 0;
    Dwarf_Word call_line = 0;
    place_file.clear();
    place_line = 0;
    if (dwarf_formudata(dwarf_attr(&scopes[i], DW_AT_call_file, &attribute),
                        &call_file) == 0 &&
        dwarf_formudata(dwarf_attr(&scopes[i], DW_AT_call_line, &attribute),
                        &call_line) == 0 &&
        files && call_file < file_count) {
      const char* name = dwarf_filesrc(files, call_file, nullptr, nullptr);
      place_file = name ? name : "";
      place_line = static_cast<int>(call_line);
    }
  }
  free(scopes);

  if (chain.empty()) {
    if (symbol_name) {
      frame.function = Demangle(symbol_name);
      frame.function_offset = symbol_offset;
    }
    frame.file = file ? file : "";
    frame.line = line_number;
    frames->push_back(frame);
    return;
  }
  if (symbol_name) {
    chain.back().function_offset = symbol_offset;
  }
  frames->insert(frames->end(), chain.begin(), chain.end());
}

}  // namespace wrenfold
