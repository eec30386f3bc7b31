#include "properties/id_manager.h"

#include <algorithm>
#include <climits>

#include "foundation/guard.h"

namespace zep {

namespace {

// The table may always cover this many words (the ids below 65536).
constexpr std::size_t kBaseWords = 1024;

std::uint64_t BitOf(std::int32_t id) noexcept { return std::uint64_t{1} << (static_cast<std::uint32_t>(id) % 64); }
std::size_t WordOf(std::int32_t id) noexcept { return static_cast<std::uint32_t>(id) / 64; }

}  // namespace

bool ZEPIdManager::IsReserved(std::int32_t id) {
  if (id < 0) return false;
  if (static_cast<std::size_t>(id) < Limit()) return (bits_[WordOf(id)] & BitOf(id)) != 0;
  return beyond_.count(id) != 0;
}

bool ZEPIdManager::Cover(std::int32_t id) {
  const std::size_t needed = WordOf(id) + 1;
  // At most one word per id taken (a std::set spends 40 bytes on one), plus the base.
  const std::size_t allowed = kBaseWords + count_;
  if (needed > allowed) return false;
  const std::size_t words = std::min(allowed, std::max(needed, 2 * bits_.size()));
  bits_.resize(words, 0);
  // Ids that the set held below the new limit move into the table.
  const auto end = beyond_.lower_bound(static_cast<std::int32_t>(std::min<std::size_t>(Limit(), INT32_MAX)));
  for (auto moved = beyond_.begin(); moved != end; ++moved) bits_[WordOf(*moved)] |= BitOf(*moved);
  beyond_.erase(beyond_.begin(), end);
  return true;
}

ZEPResult ZEPIdManager::Reserve(std::int32_t id) {
  if (id < 0) return E_INVALIDARG;
  return Guard([&] {
    if (static_cast<std::size_t>(id) < Limit() || Cover(id)) {
      std::uint64_t& word = bits_[WordOf(id)];
      if ((word & BitOf(id)) != 0) return ZEP_E_ALREADY_EXISTS;
      word |= BitOf(id);
    } else if (!beyond_.insert(id).second) {
      return ZEP_E_ALREADY_EXISTS;
    }
    ++count_;
    return S_OK;
  });
}

ZEPResult ZEPIdManager::Unreserve(std::int32_t id) {
  if (id < 0) return E_INVALIDARG;
  if (static_cast<std::size_t>(id) < Limit()) {
    std::uint64_t& word = bits_[WordOf(id)];
    if ((word & BitOf(id)) == 0) return E_UNEXPECTED;
    word &= ~BitOf(id);
  } else if (beyond_.erase(id) == 0) {
    return E_UNEXPECTED;
  }
  --count_;
  return S_OK;
}

ZEPResult CreateIdManager(IZEPIdManager** out) noexcept {
  if (!ResetOut(out)) return E_INVALIDARG;
  return Guard([&] {
    *out = new ZEPIdManager();
    return S_OK;
  });
}

}  // namespace zep
