// Compact storage of cache entries with database identities held once.
#include "velmira/xtier/xcache_store.h"

#include <cstring>
#include <new>
#include <stdexcept>

#include "base/bounded_text.h"

namespace velmira::xtier {

bool XcacheStore::reserve(std::size_t n) {
  std::size_t had = chunks_.size();
  try {
    std::size_t want = (n + kChunkEntries - 1) / kChunkEntries;
    chunks_.reserve(want);
    while (chunks_.size() < want) chunks_.emplace_back(new CachedSession[kChunkEntries]);
    return true;
  } catch (const std::bad_alloc&) {
    chunks_.resize(had);
    return false;
  } catch (const std::length_error&) {
    chunks_.resize(had);
    return false;
  }
}

std::uint32_t XcacheStore::intern(const XcacheEntry& e) {
  std::string key;
  key.reserve(std::strlen(e.url) + std::strlen(e.dbhost) + std::strlen(e.service_name) +
              std::strlen(e.sid_name) + 3);
  key.append(e.url).push_back('\0');
  key.append(e.dbhost).push_back('\0');
  key.append(e.service_name).push_back('\0');
  key.append(e.sid_name);
  auto found = identity_index_.find(key);
  if (found != identity_index_.end()) return found->second;
  auto n = static_cast<std::uint32_t>(identities_.size());
  identities_.push_back({e.url, e.dbhost, e.service_name, e.sid_name});
  try {
    identity_index_.emplace(std::move(key), n);
  } catch (...) {
    identities_.pop_back();
    throw;
  }
  return n;
}

void XcacheStore::fill(CachedSession* s, const XcacheEntry& e, std::uint32_t identity) {
  s->clport = e.clport;
  s->clhost = e.clhost;
  s->sid = e.sid;
  s->audsid = e.audsid;
  s->instid = e.instid;
  s->identity = identity;
  copy_text(s->spid, e.spid);
}

std::uint32_t XcacheStore::add(const XcacheEntry& e) {
  if (size_ >= chunks_.size() * kChunkEntries) throw std::bad_alloc();  // not reserved
  std::uint32_t identity = intern(e);
  fill(&at(size_), e, identity);
  return static_cast<std::uint32_t>(size_++);
}

void XcacheStore::overwrite(std::uint32_t i, const XcacheEntry& e) {
  std::uint32_t identity = intern(e);
  fill(&at(i), e, identity);
}

EntryRef XcacheStore::ref(std::uint32_t i) const {
  const CachedSession& s = at(i);
  const DbIdentity& d = identities_[s.identity];
  return {s.clport, s.clhost, s.sid, s.audsid, s.instid,
          d.url.c_str(), d.dbhost.c_str(), d.service_name.c_str(), d.sid_name.c_str(), s.spid};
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
  copy_text(out->spid, r.spid);
  copy_text(out->service_name, r.service_name);
  copy_text(out->sid_name, r.sid_name);
}

void XcacheStore::clear() {
  std::vector<std::unique_ptr<CachedSession[]>>().swap(chunks_);
  size_ = 0;
  std::deque<DbIdentity>().swap(identities_);
  std::unordered_map<std::string, std::uint32_t>().swap(identity_index_);
}

}  // namespace velmira::xtier
