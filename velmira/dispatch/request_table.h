// The request table of Yol.yolreq: each request name Java may send, the
// agent command it becomes, its size class (or setting name), its default
// options and how long each read of the answer may wait.
#pragma once

namespace velmira::dispatch {

enum class RequestKind {
  kPlain,         // sent as built, answer in the envelope
  kHeapDump,      // refused while a dump runs, else marks the dump requested
  kHeapSummary,   // marks a running dump finished before sending
  kBareAnswer,    // answer returned without the envelope
  kSetting,       // "NoProcessing": size names the setting, the value is param 2
  kListing,       // answered by the library itself ("showjvm")
};

struct RequestRow {
  const char* name;
  const char* command;
  const char* size;  // size class, setting name, or null for the listing
  int options;
  int long_wait;     // 1: yollooptimeout per read, 0: yoltimeout
  RequestKind kind;
};

// The row for name (exact, case-sensitive comparison), or null.
const RequestRow* find_request(const char* name);

}  // namespace velmira::dispatch
