// XcacheEntry: one cached pair of a Java-side database connection (connect
// string, client host, client port) and the database session serving it
// (instance id, SID, audit session id, server process). It is the form in
// which entries enter and leave the cache and in which searches give their
// key; the cache stores entries more compactly (xcache_store.h).
//
// The two comparators order entries for the two sorted views. Their first
// key is the connection end (url_clhost_clport) or the session
// (url_instid_sid); the database identity (connect string, database host,
// service and SID names) breaks ties. Whether a stored entry answers a key
// is decided by same_database, which compares only what both sides know.
#pragma once

#include <cstddef>
#include <cstdint>

namespace velmira::xtier {

constexpr std::size_t kUrlCap = 4096;
constexpr std::size_t kDbHostCap = 128;
constexpr std::size_t kSpidCap = 50;
constexpr std::size_t kServiceNameCap = 256;
constexpr std::size_t kSidNameCap = 258;

struct XcacheEntry {
  std::uint32_t clport;  // client-side TCP port on the Java host
  std::uint32_t clhost;  // client host IPv4 address, network byte order
  std::uint32_t sid;
  std::uint32_t audsid;  // tells a new session from an old one with the same SID
  std::uint32_t instid;
  char url[kUrlCap];                    // connect string as the Java caller gave it
  char dbhost[kDbHostCap];              // database host, dotted IPv4
  char spid[kSpidCap];                  // server process id, as text
  char service_name[kServiceNameCap];   // lower case; may be empty
  char sid_name[kSidNameCap];           // may be empty
};

// The fields that order and match an entry, wherever it is kept; texts
// are never null.
struct EntryRef {
  std::uint32_t clport;
  std::uint32_t clhost;
  std::uint32_t sid;
  std::uint32_t audsid;
  std::uint32_t instid;
  const char* url;
  const char* dbhost;
  const char* service_name;
  const char* sid_name;
};

EntryRef ref_of(const XcacheEntry& e);

// True when a and b name the same database: both connect strings are
// non-empty and equal; or (one of them empty) the database hosts are equal
// and the service names, or failing those the SID names, are non-empty on
// both sides and equal ignoring case. Two entries without a comparable name
// never name the same database, so such entries are never found.
bool same_database(const EntryRef& a, const EntryRef& b);

// Total orders (negative, 0, positive) for sorting and binary search:
// client host then client port, or instance id then SID, as unsigned
// numbers; then connect string, database host, service name and SID name
// (names ignoring case).
int url_clhost_clport(const EntryRef& a, const EntryRef& b);
int url_instid_sid(const EntryRef& a, const EntryRef& b);

// The leading keys alone: 0 when a and b share client host and port, or
// instance id and SID.
int compare_clhost_clport(const EntryRef& a, const EntryRef& b);
int compare_instid_sid(const EntryRef& a, const EntryRef& b);

// Converts text to lower case in place (ASCII letters) and returns it.
char* my_tolower(char* text);

}  // namespace velmira::xtier
