/*
 * Names processors from vendor, family and model, formats a description, and tests an instruction
 * set by running one of its instructions and catching SIGILL. The probe keeps its jump buffer and
 * fault flag in globals and swaps the process-wide SIGILL handler, so probes must run one at a
 * time.
 */
#include "core_engine/platform/cpu_info.h"

#include <csetjmp>
#include <csignal>
#include <cstring>

namespace {
struct NameRow {
  int32_t family;
  int32_t model_low, model_high;  // inclusive; -1 .. -1 for any model
  const char* name;
};

const NameRow INTEL[] = {
    {4, 0, 1, "INTEL 486DX"},         {4, 2, 2, "INTEL 486SX"},
    {4, 3, 3, "INTEL 486DX2"},        {4, 4, 4, "INTEL 486SL"},
    {4, 5, 5, "INTEL 486SX2"},        {4, 7, 7, "INTEL 486DX2E"},
    {4, 8, 8, "INTEL 486DX4"},        {5, 1, 3, "INTEL Pentium"},
    {5, 4, 4, "INTEL Pentium-MMX"},   {6, 1, 1, "INTEL Pentium-Pro"},
    {6, 3, 3, "INTEL Pentium-II"},    {6, 5, 5, "INTEL Pentium-II"},
    {6, 6, 6, "INTEL Celeron"},       {6, 22, 22, "INTEL Celeron"},
    {6, 7, 7, "INTEL Duron"},         {6, 8, 8, "INTEL Pentium-III"},
    {6, 10, 10, "INTEL Pentium-III"}, {6, 14, 14, "INTEL Core"},
    {6, 15, 15, "INTEL Core2"},       {6, 23, 23, "INTEL Core2 Duo"},
    {6, 26, 26, "INTEL Core i7"},     {6, 44, 45, "INTEL Core i7"},
    {6, 28, 28, "INTEL Atom"},        {6, 30, 30, "INTEL Core i5/i7"},
    {6, 42, 42, "INTEL Core i5/i7"},  {6, 37, 37, "INTEL Core i3/i5/i7"},
    {15, 0, 0, "INTEL Pentium-4"},
};

const NameRow AMD[] = {
    {4, -1, -1, "AMD Am486"},
    {6, -1, -1, "AMD ATHLON"},
    {5, 0, 3, "AMD K5"},
    {5, 6, 7, "AMD K6"},
    {5, 8, 8, "AMD K6-2"},
    {5, 9, 15, "AMD K6-3"},
    {15, 4, 4, "AMD Athlon(tm) 64"},
    {15, 11, 11, "AMD Athlon(tm) 64 X2"},
};

// The first matching row wins, and a negative model_low accepts any model of the family. Intel
// family 6, model 45 falls in 44..45 and gives "INTEL Core i7"; model 9 has no row and gives null.
template <size_t N>
const char* find_name(const NameRow (&rows)[N], int32_t family, int32_t model) {
  for (const NameRow& r : rows) {
    if (r.family != family) continue;
    if (r.model_low < 0 || (model >= r.model_low && model <= r.model_high)) return r.name;
  }
  return nullptr;
}

// Globals because a signal handler has no argument to carry them.
sigjmp_buf probe_jump;
volatile sig_atomic_t probe_faulted = 0;

// Returning normally would run the faulting instruction again, so the handler jumps back into
// probe_cpu_feature.
void on_illegal_instruction(int) {
  probe_faulted = 1;
  siglongjmp(probe_jump, 1);
}

void run_feature_instruction(uint32_t feature) {
#if defined(__x86_64__) || defined(__i386__)
  switch (feature) {
    case CpuInfo::MMX:
      __asm__ volatile("emms");
      break;
    case CpuInfo::SSE:
      __asm__ volatile("xorps %%xmm0, %%xmm0" ::: "xmm0");
      break;
    case CpuInfo::SSE2:
      __asm__ volatile("pxor %%xmm0, %%xmm0" ::: "xmm0");
      break;
    case CpuInfo::SSE3:
      __asm__ volatile("haddps %%xmm0, %%xmm0" ::: "xmm0");
      break;
    case CpuInfo::NOW3D:
      __asm__ volatile(".byte 0x0f, 0x0e");  // femms
      break;
  }
#else
  (void)feature;
  // Other processors raise the signal themselves, so all five features read as absent there.
  raise(SIGILL);
#endif
}
}  // namespace

void get_cpu_info(CpuInfo* info) {
  if (!info) return;
  *info = CpuInfo();
  const std::string name = lookup_cpu_name(info->family, info->model, info->vendor);
  // Copies at most 30 characters; the record was cleared above, so its last byte remains the
  // terminator.
  std::strncpy(info->name, name.c_str(), sizeof info->name - 1);
  info->examined_features =
      CpuInfo::MMX | CpuInfo::SSE | CpuInfo::SSE2 | CpuInfo::SSE3 | CpuInfo::NOW3D;
}

std::string lookup_cpu_name(int32_t family, int32_t model, const char* vendor) {
  // The read stops after 12 characters, so a vendor field without a terminator is accepted.
  const std::string v = vendor ? std::string(vendor, strnlen(vendor, 12)) : std::string();
  const char* name = nullptr;
  if (v == "GenuineIntel") {
    name = find_name(INTEL, family, model);
  } else if (v == "AuthenticAMD") {
    name = find_name(AMD, family, model);
  } else if (v == "CyrixInstead") {
    name = "Cyrix";
  } else if (v == "CentaurHauls") {
    name = "Centaur";
  }
  // A known vendor with an unlisted model also ends here and gives the vendor text, such as
  // "GenuineIntel".
  return name ? std::string(name) : v;
}

std::string cpu_info_to_string(const CpuInfo& info) {
  std::string text(info.name, strnlen(info.name, sizeof info.name));
  if (info.features == 0) return text;
  // Features of 6 give "name ( SSE SSE2 )".
  text += " ( ";
  if (info.features & CpuInfo::NOW3D) text += "3Dnow! ";
  if (info.features & CpuInfo::MMX) text += "MMX ";
  if (info.features & CpuInfo::SSE) text += "SSE ";
  if (info.features & CpuInfo::SSE2) text += "SSE2 ";
  if (info.features & CpuInfo::SSE3) text += "SSE3 ";
  return text + ")";
}

bool probe_cpu_feature(uint32_t feature) {
  if (feature != CpuInfo::MMX && feature != CpuInfo::SSE && feature != CpuInfo::SSE2 &&
      feature != CpuInfo::SSE3 && feature != CpuInfo::NOW3D) {
    return true;
  }
  struct sigaction handler {
  }, previous{};
  handler.sa_handler = on_illegal_instruction;
  sigemptyset(&handler.sa_mask);
  if (sigaction(SIGILL, &handler, &previous) != 0) return false;
  probe_faulted = 0;
  // sigsetjmp returns 0 first and 1 after the handler's jump, which skips the instruction the
  // second time. Its second argument saves the signal mask; otherwise SIGILL would stay blocked
  // after the jump.
  if (sigsetjmp(probe_jump, 1) == 0) run_feature_instruction(feature);
  sigaction(SIGILL, &previous, nullptr);
  return probe_faulted == 0;
}
