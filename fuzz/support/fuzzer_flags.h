#pragma once

#include <cstddef>
#include <initializer_list>
#include <vector>

// Puts libFuzzer flags before the command line's own, from
// LLVMFuzzerInitialize (libFuzzer reads its flags after that call): a flag
// given on the command line still wins, as the later one does.
inline void add_fuzzer_flags(int* argc, char*** argv, std::initializer_list<const char*> flags) {
  if (*argc < 1) return;
  static std::vector<char*> args;
  args.assign(*argv, *argv + *argc);
  args.insert(args.begin() + 1, flags.size(), nullptr);
  size_t at = 1;
  // libFuzzer keeps the pointers: the texts must last as long as the run.
  for (const char* flag : flags) args[at++] = const_cast<char*>(flag);
  *argc = static_cast<int>(args.size());
  args.push_back(nullptr);
  *argv = args.data();
}
