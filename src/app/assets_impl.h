/*
 * Looks a key up with one hash, which picks a displacement pair and then a slot; the final
 * comparison rejects keys the table lacks.
 */
#pragma once

#include "common/siphash.h"

namespace assets {

template <typename Value>
const Value* PhfMap<Value>::find(std::string_view key) const noexcept {
  // An empty span would make a modulo below divide by zero.
  if (disps.empty() || entries.empty()) return nullptr;
  const auto h = siphash::phf_hash(seed, key);
  const auto& pair = disps[h.g % disps.size()];
  const auto slot = siphash::phf_displace(h.f1, h.f2, pair.d1, pair.d2) % entries.size();
  const auto& entry = entries[slot];
  return entry.first == key ? &entry.second : nullptr;
}

}  // namespace assets
