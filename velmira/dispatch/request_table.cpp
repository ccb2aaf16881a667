// The request table.
#include "velmira/dispatch/request_table.h"

#include <cstring>

#include "base/wire_format.h"

namespace velmira::dispatch {
namespace {

constexpr RequestRow kRows[] = {
    {"jvminfo", kStatusCommand, "128", 65, 0, RequestKind::kPlain},
    {"thrinfo", "showstack", "256", 1, 0, RequestKind::kPlain},
    {"stackinfo", "showstack", "512", 65, 0, RequestKind::kPlain},
    {"showobject", "showstack", "1024", 1, 0, RequestKind::kPlain},
    {"jvmheapdump", "showmem", "256", 11, 0, RequestKind::kHeapDump},
    {"jvmheapsummary", "showmem", "512", 3, 0, RequestKind::kHeapSummary},
    {"monwaitinfo", "showstack", "2048", 1, 0, RequestKind::kPlain},
    {"showlocals", "showstack", "4096", 1, 0, RequestKind::kPlain},
    {"activethreads", "showstack", "8192", 65, 0, RequestKind::kPlain},
    {"getdbdata", "showstack", "16384", 1, 0, RequestKind::kBareAnswer},
    {"pollactivethreads", kStatusCommand, "32768", 194, 1, RequestKind::kPlain},
    {kLogLevelSetting, kNoProcessing, kLogLevelSetting, kSettingOptions, 0, RequestKind::kSetting},
    {"getJavaString", kNoProcessing, "getJavaString", kSettingOptions, 0, RequestKind::kSetting},
    {kRetrySetting, kNoProcessing, kRetrySetting, kSettingOptions, 0, RequestKind::kSetting},
    {kHeapDirSetting, kNoProcessing, kHeapDirSetting, kSettingOptions, 0, RequestKind::kSetting},
    {"showjvm", kStatusCommand, kStatusSize, 2, 1, RequestKind::kListing},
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
