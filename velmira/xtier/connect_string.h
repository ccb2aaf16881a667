// Service and SID names from a Java-side connect string. A descriptor
// names its service or SID in a "SERVICE_NAME = ..." or "SID = ..." part
// (taken in lower case); a simple "host:port:sid" string ends in its SID
// (case kept).
#pragma once

#include <cstddef>

namespace velmira::xtier {

// Fills service_name and sid_name (capacities as given; cut when longer):
// - with "service_name" followed somewhere by "=" (any case): the service
//   name, after that "=" without leading blanks, up to the next ")" or the
//   end, without trailing blanks, lower case;
// - else with "sid" followed by "=": the SID name, taken the same way;
// - else the SID name is the text after the last ":", case kept, empty
//   without a ":".
// The field not taken is empty.
void derive_db_names(const char* connect, char* service_name, std::size_t service_cap,
                     char* sid_name, std::size_t sid_cap);

}  // namespace velmira::xtier
