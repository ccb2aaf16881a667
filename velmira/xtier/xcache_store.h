// Storage of the cache's entries and of the links that order them. Each
// entry is kept once, compactly: its numbers, its server process id (a
// number, or a shared text when it is not a plain decimal) and the number
// of its database identity (connect string, database host, service and SID
// names), which is held once however many sessions share it. Shared texts
// are counted and freed with their last entry, so that a cache that keeps
// dropping and taking entries holds only what its entries use.
//
// Every entry carries, for each of the two views, the link of a hash chain
// (xcache.cpp) and, for the confirmation order, the links of a list.
// Entries and texts live in chunks that never move (stable_slots.h):
// growing allocates one chunk and copies nothing, so that searches may read
// entries while the writer adds others.
//
// Thread-safety: the cache's one writer at a time (xcache_lock.h) calls
// everything here; searches in a read section call only the const
// accessors and the chain links, on entries the writer published. An
// entry or text is changed or freed only once no search can reach it. The
// owner is the cache (xcache.cpp).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "velmira/xtier/stable_slots.h"
#include "velmira/xtier/xcache_entry.h"

namespace velmira::xtier {

constexpr std::uint32_t kNoEntry = 0xFFFFFFFFu;

// The links of one entry: the next entry of its hash chain in each view
// (read by searches, so read and written atomically: xcache.cpp), and its
// neighbours in the confirmation list (newer towards the most recently
// confirmed; the writer's alone). A free or retired entry keeps the next
// one of its list in newer.
struct EntryLinks {
  std::uint32_t next[2];  // entry number + 1; 0 ends the chain
  std::uint32_t newer, older;
};

class XcacheStore {
 public:
  // Takes a free entry, fills it with e and returns its number. Throws
  // std::bad_alloc (and changes nothing) when memory runs out.
  std::uint32_t add(const XcacheEntry& e);

  // Frees entry i and the texts only it used.
  void remove(std::uint32_t i);

  // The fields of entry i; the texts stay valid until the entry changes.
  EntryRef ref(std::uint32_t i) const;

  // Copies entry i into out, all text fields terminated.
  void load(std::uint32_t i, XcacheEntry* out) const;

  // True when entry i's server process id is spid.
  bool spid_is(std::uint32_t i, const char* spid) const;
  std::uint32_t audsid(std::uint32_t i) const { return at(i).audsid; }
  // The leading keys of entry i as one number: client host and port, or
  // instance id and SID (lead_of gives the same for any entry).
  std::uint64_t lead(int view, std::uint32_t i) const {
    const CachedSession& s = at(i);
    return view == 0 ? (std::uint64_t{s.clhost} << 32) | s.clport : (std::uint64_t{s.instid} << 32) | s.sid;
  }
  static std::uint64_t lead_of(int view, const EntryRef& r) {
    return view == 0 ? (std::uint64_t{r.clhost} << 32) | r.clport : (std::uint64_t{r.instid} << 32) | r.sid;
  }

  EntryLinks& links(std::uint32_t i) { return at(i).links; }
  const EntryLinks& links(std::uint32_t i) const { return at(i).links; }

  // Entries in use, and entries the chunks hold (in use or free).
  std::size_t size() const { return size_; }
  std::size_t slots() const { return chunks_.size(); }
  bool in_use(std::uint32_t i) const { return i < slots() && at(i).identity != kNoEntry; }

  // Shared texts held (identities and process ids that are not plain
  // decimals), for the checks of the tests.
  std::size_t shared_texts() const { return identities_.live() + spids_.live(); }

  // Forgets every entry and text and releases their memory.
  void clear();

 private:
  // Texts shared by entries, counted; a text is up to four parts joined by
  // NUL bytes.
  class TextPool {
   public:
    std::uint32_t intern(const std::string& key);  // may throw std::bad_alloc
    void release(std::uint32_t n);
    const char* part(std::uint32_t n, int k) const {
      const Text& t = texts_.at(n);
      return t.text.c_str() + t.at[k];
    }
    std::size_t live() const { return index_.size(); }
    void clear();

   private:
    struct Text {
      std::string text;
      std::array<std::uint32_t, 4> at{};  // where each part starts
      std::uint32_t refs = 0;
    };
    StableSlots<Text, 8> texts_;
    std::vector<std::uint32_t> free_;
    std::unordered_map<std::string, std::uint32_t> index_;
  };

  // A process id that is a plain decimal below this is kept as its value;
  // any other is a shared text, kept as its number plus this.
  static constexpr std::uint32_t kSpidText = 0x80000000u;

  struct CachedSession {
    std::uint32_t clport, clhost, sid, audsid, instid;
    std::uint32_t identity;  // in identities_; kNoEntry while the entry is free
    std::uint32_t spid;
    EntryLinks links;
  };

  // The shared texts of e, taken: identity and process id.
  std::pair<std::uint32_t, std::uint32_t> take_texts(const XcacheEntry& e);
  void drop_texts(const CachedSession& s);
  void spid_text(const CachedSession& s, char* out, std::size_t cap) const;

  CachedSession& at(std::size_t i) { return chunks_.at(i); }
  const CachedSession& at(std::size_t i) const { return chunks_.at(i); }

  StableSlots<CachedSession, 12> chunks_;
  std::size_t size_ = 0;
  std::uint32_t free_ = kNoEntry;  // free entries, linked through links.newer
  TextPool identities_;
  TextPool spids_;
};

}  // namespace velmira::xtier
