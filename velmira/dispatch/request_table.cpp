// The request table.
#include "velmira/dispatch/request_table.h"

#include <cstring>

namespace velmira::dispatch {
namespace {

// Resolves a request name to a constant row by linear search. Several names share a command and
// differ in size and options: thrinfo and stackinfo both become showstack, the first with 256 and
// options 1, the second with 512 and options 65. The NoProcessing rows repeat their own name in
// the size column.
constexpr RequestRow kRows[] = {
    {"jvminfo", "showyol", "128", 65, 0, RequestKind::kPlain},
    {"thrinfo", "showstack", "256", 1, 0, RequestKind::kPlain},
    {"stackinfo", "showstack", "512", 65, 0, RequestKind::kPlain},
    {"showobject", "showstack", "1024", 1, 0, RequestKind::kPlain},
    {"jvmheapdump", "showmem", "256", 11, 0, RequestKind::kHeapDump},
    {"jvmheapsummary", "showmem", "512", 3, 0, RequestKind::kHeapSummary},
    {"monwaitinfo", "showstack", "2048", 1, 0, RequestKind::kPlain},
    {"showlocals", "showstack", "4096", 1, 0, RequestKind::kPlain},
    {"activethreads", "showstack", "8192", 65, 0, RequestKind::kPlain},
    {"getdbdata", "showstack", "16384", 1, 0, RequestKind::kBareAnswer},
    {"pollactivethreads", "showyol", "32768", 194, 1, RequestKind::kPlain},
    {"yolloglevel", "NoProcessing", "yolloglevel", 4, 0, RequestKind::kSetting},
    {"getJavaString", "NoProcessing", "getJavaString", 4, 0, RequestKind::kSetting},
    {"yolretry", "NoProcessing", "yolretry", 4, 0, RequestKind::kSetting},
    {"yolheapdir", "NoProcessing", "yolheapdir", 4, 0, RequestKind::kSetting},
    {"showjvm", "showyol", "64", 2, 1, RequestKind::kListing},
};

}  // namespace

const RequestRow* find_request(const char* name) {
  if (name == nullptr) return nullptr;
  for (const RequestRow& row : kRows) {
    // The result points into the constant table, which lives as long as the program, so a caller
    // may keep it and must not free it.
    if (std::strcmp(row.name, name) == 0) return &row;
  }
  return nullptr;
}

}  // namespace velmira::dispatch
