// Compact storage of cache entries with shared, counted texts.
#include "velmira/xtier/xcache_store.h"

#include <cstring>
#include <new>

#include "base/bounded_text.h"

namespace velmira::xtier {
namespace {

// The value of a plain decimal below limit: digits only, no leading zero
// (so that the text comes back as it was given); false for any other text.
bool plain_decimal(const char* text, std::uint32_t limit, std::uint32_t* value) {
  // Empty text is refused and "0" is taken, but "007" is not: printed back with %u it would become
  // "7" and no longer match the text it came from.
  if (text[0] == '\0' || (text[0] == '0' && text[1] != '\0')) return false;
  std::uint64_t v = 0;
  for (const char* p = text; *p != '\0'; ++p) {
    if (*p < '0' || *p > '9') return false;
    v = v * 10 + static_cast<std::uint64_t>(*p - '0');
    // Testing after each digit keeps v below limit, so the next step cannot overflow 64 bits. With
    // limit kSpidText, "2147483647" is kept as a number and "2147483648" becomes a shared text.
    if (v >= limit) return false;
  }
  *value = static_cast<std::uint32_t>(v);
  return true;
}

}  // namespace

std::uint32_t XcacheStore::TextPool::intern(const std::string& key) {
  auto found = index_.find(key);
  if (found != index_.end()) {
    ++texts_.at(found->second).refs;
    return found->second;
  }
  if (free_.empty()) {
    // The free list never holds more numbers than there are texts: with
    // room for all of them, release cannot throw.
    free_.reserve(texts_.size() + decltype(texts_)::kChunk);
    std::size_t first = texts_.grow();
    // Pushed from high to low, so that back() hands out the chunk's lowest number first.
    for (std::size_t k = decltype(texts_)::kChunk; k-- > 0;)
      free_.push_back(static_cast<std::uint32_t>(first + k));
  }
  // The number is only read here and popped after the copy and the index entry have both
  // succeeded, so a throw in between leaves it on the free list.
  std::uint32_t n = free_.back();
  Text& t = texts_.at(n);
  try {
    t.text = key;
    index_.emplace(key, n);
  } catch (...) {
    std::string().swap(t.text);  // n stays free
    throw;
  }
  free_.pop_back();
  std::size_t k = 0;
  // Part starts: the key "db\0host\0svc\0sid" gives {0, 3, 8, 12}. A process id has no NUL, so its
  // parts 1 to 3 all point at the end of the text.
  t.at = {0, 0, 0, 0};
  for (std::size_t p = 0; p < key.size() && k < 3; ++p)
    if (key[p] == '\0') t.at[++k] = static_cast<std::uint32_t>(p + 1);
  // Parts that the key lacks read as empty: its terminating NUL.
  for (++k; k < 4; ++k) t.at[k] = static_cast<std::uint32_t>(key.size());
  t.refs = 1;
  return n;
}

void XcacheStore::TextPool::release(std::uint32_t n) {
  Text& t = texts_.at(n);
  if (--t.refs != 0) return;
  // The index is searched by the text itself, so this must come before the text is emptied.
  index_.erase(t.text);
  std::string().swap(t.text);
  free_.push_back(n);  // within the capacity reserved by intern
}

void XcacheStore::TextPool::clear() {
  // Every number handed out so far becomes invalid, so the entries holding them have to go as
  // well. Swapping with fresh containers gives back their memory, which a plain clear() may keep.
  texts_.clear();
  std::vector<std::uint32_t>().swap(free_);
  std::unordered_map<std::string, std::uint32_t>().swap(index_);
}

std::pair<std::uint32_t, std::uint32_t> XcacheStore::take_texts(const XcacheEntry& e) {
  std::uint32_t spid;
  if (!plain_decimal(e.spid, kSpidText, &spid))
    spid = kSpidText + spids_.intern(std::string(e.spid, strnlen(e.spid, sizeof e.spid)));
  // NUL cannot occur inside the fields, so "ab" + "c" and "a" + "bc" give different keys. The
  // order of the fields is the order of the part numbers in ref().
  std::string key;
  key.reserve(std::strlen(e.url) + std::strlen(e.dbhost) + std::strlen(e.service_name) +
              std::strlen(e.sid_name) + 3);
  key.append(e.url).push_back('\0');
  key.append(e.dbhost).push_back('\0');
  key.append(e.service_name).push_back('\0');
  key.append(e.sid_name);
  std::uint32_t identity;
  try {
    identity = identities_.intern(key);
  } catch (...) {
    // The process id's reference was taken first; without giving it back here, its text would
    // never be freed.
    if (spid >= kSpidText) spids_.release(spid - kSpidText);
    throw;
  }
  return {identity, spid};
}

void XcacheStore::drop_texts(const CachedSession& s) {
  identities_.release(s.identity);
  if (s.spid >= kSpidText) spids_.release(s.spid - kSpidText);
}

std::uint32_t XcacheStore::add(const XcacheEntry& e) {
  if (free_ == kNoEntry) {
    auto first = static_cast<std::uint32_t>(chunks_.grow());
    for (std::size_t k = decltype(chunks_)::kChunk; k-- > 0;) {
      CachedSession& s = at(first + k);
      // Marks the slot as free for in_use() until add() fills it.
      s.identity = kNoEntry;
      s.links.newer = free_;
      free_ = first + static_cast<std::uint32_t>(k);
    }
  }
  // The last step that can throw; it runs while the entry is still on the free list, so a failure
  // loses no entry.
  auto [identity, spid] = take_texts(e);
  std::uint32_t i = free_;
  CachedSession& s = at(i);
  // Must be read before the assignment below, which overwrites the links with zeros.
  free_ = s.links.newer;
  s = {e.clport, e.clhost, e.sid, e.audsid, e.instid, identity, spid, {}};
  ++size_;
  return i;
}

void XcacheStore::remove(std::uint32_t i) {
  CachedSession& s = at(i);
  drop_texts(s);
  s.identity = kNoEntry;
  // The entry goes to the head of the free list, so the next add() reuses it first.
  s.links.newer = free_;
  free_ = i;
  --size_;
}

EntryRef XcacheStore::ref(std::uint32_t i) const {
  const CachedSession& s = at(i);
  return {s.clport,
          s.clhost,
          s.sid,
          s.audsid,
          s.instid,
          identities_.part(s.identity, 0),
          identities_.part(s.identity, 1),
          identities_.part(s.identity, 2),
          identities_.part(s.identity, 3)};
}

void XcacheStore::spid_text(const CachedSession& s, char* out, std::size_t cap) const {
  // The two ranges cannot overlap: text number 5 is stored as 0x80000005, while a plain value
  // stays below 0x80000000.
  if (s.spid >= kSpidText) {
    copy_text(out, cap, spids_.part(s.spid - kSpidText, 0));
  } else {
    format_text(out, cap, "%u", s.spid);
  }
}

bool XcacheStore::spid_is(std::uint32_t i, const char* spid) const {
  char mine[kSpidCap];
  // Compared as text, so "0042" does not match an entry whose process id is 42.
  spid_text(at(i), mine, sizeof mine);
  return std::strcmp(mine, spid) == 0;
}

void XcacheStore::load(std::uint32_t i, XcacheEntry* out) const {
  EntryRef r = ref(i);
  out->clport = r.clport;
  out->clhost = r.clhost;
  out->sid = r.sid;
  out->audsid = r.audsid;
  out->instid = r.instid;
  copy_text(out->url, r.url);
  copy_text(out->dbhost, r.dbhost);
  copy_text(out->service_name, r.service_name);
  copy_text(out->sid_name, r.sid_name);
  spid_text(at(i), out->spid, sizeof out->spid);
}

void XcacheStore::clear() {
  chunks_.clear();
  size_ = 0;
  free_ = kNoEntry;
  identities_.clear();
  spids_.clear();
}

}  // namespace velmira::xtier
