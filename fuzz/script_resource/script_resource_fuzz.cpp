#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "core_engine/misc/codecs/decompressor.h"
#include "core_engine/resource_system/resource.h"
#include "core_engine/resource_system_extension/types/base/resource_script.h"

// Input: the "script_compressed" block of a downloaded SCRIPT resource.
// Whatever it holds, the resource ends with a script named after its file,
// never longer than the cap and never trusted; when the block inflates
// within the cap, the script holds exactly those bytes.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > INT32_MAX) return 0;
  constexpr uint64_t kCap = 64 << 10;
  Resource packed;
  packed.set_id(1);
  packed.set_name("SCRIPT");
  packed.set_filename("fuzz.lua");
  packed.set_data_var("script_compressed", data, static_cast<int32_t>(size));

  ResourceScript resource(kCap);
  resource.load_script(packed);
  const LuaScript* script = resource.get_script();
  // An empty block may be stored as no variable at all: no script then.
  if (!packed.is_var("script_compressed")) {
    if (script) std::abort();
    return 0;
  }
  if (!script) std::abort();
  if (script->get_size() > kCap || script->is_trusted()) std::abort();
  if (std::strcmp(script->get_name(), "fuzz.lua") != 0) std::abort();

  Decompressor reference(data, size, 0, kCap);
  if (reference.output.size != script->get_size()) std::abort();
  if (script->get_size() > 0 &&
      std::memcmp(reference.output.data, script->get_data(), script->get_size()) != 0) {
    std::abort();
  }
  return 0;
}
