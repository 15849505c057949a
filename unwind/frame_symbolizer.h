// Copyright 2026 The Wrenfold Authors

#ifndef WRENFOLD_UNWIND_FRAME_SYMBOLIZER_H_
#define WRENFOLD_UNWIND_FRAME_SYMBOLIZER_H_

#include <elfutils/libdwfl.h>
#include <stdint.h>

#include <vector>

#include "unwind/stack_unwinder.h"

namespace wrenfold {

// Names the code at |lookup| in |module| (whose file libdwfl has): appends
// to |frames| copies of |frame|, innermost first, with the function
// (demangled and qualified by its namespaces, as a debugger shows it), and
// file and line where debug information has them. Each inlined call at the
// address is a frame of its own, its callers marked kInline. Without debug
// information the symbol table names the one frame.
void SymbolizeFrame(Dwfl_Module* module,
                    uint64_t lookup,
                    StackFrame frame,
                    std::vector<StackFrame>* frames);

}  // namespace wrenfold

#endif  // WRENFOLD_UNWIND_FRAME_SYMBOLIZER_H_
