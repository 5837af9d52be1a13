/*
 * Groups clips under base names in one map and hands out the variant that a shared index selects.
 * Except in get_entry, names are reduced by get_base_name first, so the name of one variant
 * reaches the whole group. randomize_animation and set_variant_index move the index, and the next
 * get_animation applies it to whichever name it is given.
 */
#include "core_engine/graphics/engine3d/animation/c_animation_set.h"

#include <cstdint>

#include "core_engine/math/math_functions.h"

namespace {

bool is_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// The integer `text` begins with after white space and a sign, 0 without
// digits; saturated at the int32 range, since names come from resources.
int64_t leading_integer(const std::string& text, size_t at) {
  while (at < text.size() && is_space(text[at])) ++at;
  bool negative = false;
  if (at < text.size() && (text[at] == '+' || text[at] == '-')) negative = text[at++] == '-';
  int64_t value = 0;
  for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at) {
    // Capping after each digit keeps the product far from the int64 limit, however many digits
    // follow. The cap is one above INT32_MAX so that -2147483648 can be returned; a positive value
    // is cut to 2147483647 at the end.
    value = value * 10 + (text[at] - '0');
    if (value > static_cast<int64_t>(INT32_MAX) + 1) value = static_cast<int64_t>(INT32_MAX) + 1;
  }
  if (negative) return -value;
  return value > INT32_MAX ? INT32_MAX : value;
}

}  // namespace

std::string CAnimationSet::get_base_name(const std::string& name) {
  base_name = name;
  const size_t underscore = name.find('_');
  if (underscore == std::string::npos) return base_name;
  const size_t after = underscore + 1;
  // The terminating NUL when nothing follows the underscore.
  const char next = after < name.size() ? name[after] : '\0';
  const int64_t digit = static_cast<int64_t>(next) - '0';
  // attack_1 gives attack, and attack_1_fast gives attack_fast. attack_12 stays whole, as 1 is not
  // 12, and so does walk_a, where the character's value is 49 and the number is 0.
  if (digit != leading_integer(name, after)) return base_name;
  base_name = name.substr(0, underscore);
  if (after + 1 < name.size()) base_name += name.substr(after + 1);
  return base_name;
}

CAnimationSet::Entry* CAnimationSet::find_entry(const std::string& name) {
  auto it = entries.find(get_base_name(name));
  return it == entries.end() ? nullptr : &it->second;
}

const CAnimationSet::Entry* CAnimationSet::get_entry(const std::string& base) const {
  auto it = entries.find(base);
  return it == entries.end() ? nullptr : &it->second;
}

void CAnimationSet::add_animation(const std::string& name, const CountedPtr<Animation>& clip) {
  const std::string base = get_base_name(name);
  if (!clip) {
    // Takes the whole group: a null clip for attack_2 removes attack_1 as well.
    entries.erase(base);
    return;
  }
  // Variants are indexed in the order they were added, not by their suffix, and a clip added twice
  // counts twice.
  entries[base].variants.push_back(clip);
}

CountedPtr<Animation> CAnimationSet::get_animation(const std::string& name) {
  Entry* entry = find_entry(name);
  if (!entry || entry->variants.empty()) return {};
  const auto count = static_cast<int64_t>(entry->variants.size());
  // Any index may be set; a negative one counts from the end.
  int64_t at = static_cast<int64_t>(current_index) % count;
  // With three variants, index 7 selects variant 1 and index -1 selects variant 2.
  if (at < 0) at += count;
  return entry->variants[static_cast<size_t>(at)];
}

bool CAnimationSet::randomize_animation(const std::string& name) {
  Entry* entry = find_entry(name);
  // An unknown name puts the shared index back to 0.
  int32_t chosen = 0;
  if (entry && !entry->variants.empty()) {
    const auto count = static_cast<int32_t>(entry->variants.size());
    chosen = random_int(count) % count;
  }
  const bool changed = chosen != current_index;
  current_index = chosen;
  return changed;
}

int32_t CAnimationSet::get_variant_index(const std::string& name) {
  Entry* entry = find_entry(name);
  return entry ? entry->variant_index : 0;
}

void CAnimationSet::set_variant_index(const std::string& name, int32_t index) {
  Entry* entry = find_entry(name);
  // An unknown name leaves current_index unchanged too.
  if (!entry) return;
  entry->variant_index = index;
  current_index = index;
}

void CAnimationSet::remove_animation(const std::string& name) {
  entries.erase(get_base_name(name));
}

bool CAnimationSet::has_animation(const std::string& name) {
  return find_entry(name) != nullptr;
}
