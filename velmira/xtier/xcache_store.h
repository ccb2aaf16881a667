// Storage of the cache's entries, apart from the two sorted views that
// index it. Each entry is kept once, compactly: its numbers, its server
// process id and the number of its database identity (connect string,
// database host, service and SID names), which is held once however many
// sessions share it. Entries are never removed.
//
// Not thread-safe: the cache lock (xcache_lock.h) guards the store.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "velmira/xtier/xcache_entry.h"

namespace velmira::xtier {

class XcacheStore {
 public:
  // Makes room for n entries without further allocation by add(). False
  // when the memory cannot be had; the store is then unchanged.
  bool reserve(std::size_t n);

  // Appends e and returns its number. May throw std::bad_alloc when e
  // brings a new database identity.
  std::uint32_t add(const XcacheEntry& e);

  // Replaces entry i by e (same exception rule as add).
  void overwrite(std::uint32_t i, const XcacheEntry& e);

  // The fields of entry i; the texts stay valid while the store lives.
  EntryRef ref(std::uint32_t i) const;

  // Copies entry i into out, all text fields terminated.
  void load(std::uint32_t i, XcacheEntry* out) const;

  std::size_t size() const { return size_; }

  // Forgets every entry and identity and releases their memory.
  void clear();

 private:
  struct DbIdentity {
    std::string url, dbhost, service_name, sid_name;
  };
  struct CachedSession {
    std::uint32_t clport, clhost, sid, audsid, instid;
    std::uint32_t identity;  // index into identities_
    char spid[kSpidCap];
  };

  // Entries live in chunks that never move, so that growing the store
  // allocates but copies nothing while the cache lock is held.
  static constexpr std::size_t kChunkShift = 12;
  static constexpr std::size_t kChunkEntries = std::size_t{1} << kChunkShift;

  std::uint32_t intern(const XcacheEntry& e);
  void fill(CachedSession* s, const XcacheEntry& e, std::uint32_t identity);
  CachedSession& at(std::size_t i) { return chunks_[i >> kChunkShift][i & (kChunkEntries - 1)]; }
  const CachedSession& at(std::size_t i) const {
    return chunks_[i >> kChunkShift][i & (kChunkEntries - 1)];
  }

  std::vector<std::unique_ptr<CachedSession[]>> chunks_;
  std::size_t size_ = 0;
  std::deque<DbIdentity> identities_;  // a deque keeps the texts in place as it grows
  std::unordered_map<std::string, std::uint32_t> identity_index_;
};

}  // namespace velmira::xtier
