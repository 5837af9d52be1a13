/*
 * Measures and logs the Lua functions run by one state. Lua calls hook, which finds the record
 * through the registry and passes calls, returns and lines on to it. A call pushes its start time
 * and hook mask on calls_; its return pops them, updates the statistics and restores the mask.
 * Line logging is steered through that mask, so it is on only where a traced function asks for it.
 * The statistics stay in memory until the destructor writes them out.
 */
#include "core_engine/entity_system/scripting/lua_entity_debug.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <system_error>

#include "core_engine/misc/logging/logger.h"

namespace {

const char* const kDebugKey = "_lua_dbg";
// Longest source line kept for line logging.
constexpr size_t kMaxLineLength = 4089;

// The caller passes its own __LINE__; taken here, it would give this line for each message.
void log_info(const std::string& text, int line) {
  log_message(text, "LuaEntity", Logger::INFO, "lua_entity_debug.cpp", line);
}

std::string color(int code) {
  return log_color_codes[code];
}

std::filesystem::file_time_type modified_time(const std::string& path) {
  std::error_code error;
  const auto time = std::filesystem::last_write_time(path, error);
  // With min for an unreadable file, source_file keeps the lines it has cached, and reloads once
  // the file can be read.
  return error ? std::filesystem::file_time_type::min() : time;
}

}  // namespace

LuaEntityDebug::LuaEntityDebug() : clock_(true) {}

LuaEntityDebug::~LuaEntityDebug() {
  std::string name;
  // Counts up from 0 until a name is free, so reports of earlier runs are kept. A failed check
  // counts as free and ends the search.
  for (int n = 0;; ++n) {
    char buffer[40];
    std::snprintf(buffer, sizeof buffer, "lua_debug_%i.txt", n);
    std::error_code error;
    if (!std::filesystem::exists(buffer, error)) {
      name = buffer;
      break;
    }
  }
  std::ofstream out(name);
  write_statistics(out);
}

LuaEntityDebug* LuaEntityDebug::find(lua_State* L) {
  // The pop below balances this push. Without it each hook event would leave a value on the
  // script's stack.
  lua_getfield(L, LUA_REGISTRYINDEX, kDebugKey);
  auto* record = static_cast<LuaEntityDebug*>(lua_touserdata(L, -1));
  lua_pop(L, 1);
  return record;
}

uint64_t LuaEntityDebug::now() const {
  return static_cast<uint64_t>(clock_.get_time_since_start());
}

void LuaEntityDebug::hook(lua_State* L, lua_Debug* ar) {
  // Coroutines keep the hook after tracing stops; they find no record then.
  LuaEntityDebug* record = find(L);
  if (!record) return;
  switch (ar->event) {
    case LUA_HOOKCALL:
      lua_getinfo(L, "nSl", ar);
      if (ar->name) record->on_call(L, ar->name);
      break;
    case LUA_HOOKRET:
      // A copy: on_return pops the call that holds the name.
      if (!record->calls_.empty()) record->on_return(L, std::string(record->calls_.back().name));
      break;
    case LUA_HOOKLINE:
      lua_getinfo(L, "Sl", ar);
      record->on_line(ar);
      break;
    default:
      break;
  }
}

void LuaEntityDebug::on_call(lua_State* L, const std::string& name) {
  const int mask = lua_gethookmask(L);
  // Saves the mask as it was before this call, because the lines below may change it.
  calls_.push_back({name, now(), mask});
  statistics_.try_emplace(name);
  if (traced_.empty()) return;
  if (traced_.contains(name)) {
    log_info(color(Logger::YELLOW) + "CALL: " + color(Logger::WHITE) + name, __LINE__);
    // If traced A calls untraced B, the line bit goes off for B, and B's return brings back A's
    // mask with the bit on.
    lua_sethook(L, hook, mask | LUA_MASKLINE, 0);
  } else {
    lua_sethook(L, hook, mask & ~LUA_MASKLINE, 0);
  }
}

void LuaEntityDebug::on_return(lua_State* L, const std::string& name) {
  const CallRecord call = calls_.back();
  calls_.pop_back();
  // Unsigned arithmetic: a start moved earlier than the clock's zero wraps
  // and the difference still comes out right.
  const uint64_t duration = now() - call.start;
  if (!calls_.empty()) calls_.back().start -= duration;
  Entry& entry = statistics_[name];
  // The newest duration weighs as much as all earlier ones together: from 0, two calls of 100 give
  // 50, then 75.
  entry.average = (entry.average + duration) / 2;
  ++entry.count;
  if (traced_.contains(name)) {
    log_info(color(Logger::YELLOW) + "RET: " + color(Logger::WHITE) + name, __LINE__);
  }
  lua_sethook(L, hook, call.mask, 0);
}

void LuaEntityDebug::on_line(lua_Debug* ar) {
  if (!ar->source || !ar->source[0]) return;
  // Skips the mark Lua puts before a file name. A chunk loaded from a string normally matches no
  // file, so it logs no lines.
  const SourceFile& file = source_file(ar->source + 1);
  const auto line = file.lines.find(ar->currentline);
  if (line == file.lines.end()) return;
  log_info(color(Logger::WHITE) + "(" + color(Logger::YELLOW) + std::to_string(ar->currentline) +
               color(Logger::WHITE) + ") " + color(Logger::DEFAULT_COLOR) + line->second,
           __LINE__);
}

const LuaEntityDebug::SourceFile& LuaEntityDebug::source_file(const std::string& path) {
  const auto modified = modified_time(path);
  const auto cached = sources_.find(path);
  if (cached != sources_.end() && !(modified > cached->second.modified)) return cached->second;
  SourceFile& file = sources_[path];
  file.lines.clear();
  file.modified = modified;
  std::ifstream in(path);
  std::string text;
  // Counts from 1, as Lua's currentline does.
  for (int number = 1; in && std::getline(in, text); ++number) {
    if (text.size() > kMaxLineLength) text.resize(kMaxLineLength);
    file.lines[number] = text;
  }
  return file;
}

void LuaEntityDebug::start_trace(const std::string& name) {
  // Only the set changes here; line logging begins when on_call next sees the name.
  traced_.insert(name);
  log_info(color(Logger::YELLOW) + "Tracing function: " + color(Logger::WHITE) + name, __LINE__);
}

void LuaEntityDebug::stop_trace(const std::string& name) {
  traced_.erase(name);
  log_info(color(Logger::YELLOW) + "Stopping function trace: " + color(Logger::WHITE) + name,
           __LINE__);
}

void LuaEntityDebug::write_statistics(std::ostream& out) const {
  std::vector<std::string> names;
  names.reserve(statistics_.size());
  for (const auto& [name, entry] : statistics_) names.push_back(name);
  // The map has no order of its own; sorting makes reports comparable.
  std::sort(names.begin(), names.end());
  for (const std::string& name : names) {
    const Entry& entry = statistics_.at(name);
    out << name << '\t' << entry.count << '\t' << entry.average << '\t'
        << static_cast<uint64_t>(entry.count) * entry.average << '\n';
  }
}
