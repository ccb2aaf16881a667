// The "xtier01" exchange between the console and the agent on a database
// host: which client-side port each listed database server process serves.
// The console (velmira/xtier) builds the request and reads the answer;
// dorvat (dorvat/xtier) answers it.
//
//   request:  4|xtier01|port|client-address|spid,spid,...|   (after the last bar: ignored)
//   answer:   spid,client-port,spid,client-port,...|        (after the identification
//                                                            header, whose fields each end in GS)
//
// The answer names, in list order, each listed process that holds a
// connection from the client address to the port. The agent reads at most
// kXtierParamsMax characters after the port and its bar, so the console
// sends a long list in several requests. A failed request is answered
// with an "ERROR ..." text, or with the agent's kXtierAgentError text in
// place of a group.
#pragma once

#include <cstddef>

namespace velmira {

inline constexpr int kXtierOptions = 4;
inline constexpr char kXtierRequestName[] = "xtier01";
inline constexpr std::size_t kXtierParamsMax = 1023;
// Ends every spid of the request's list and every spid and port of the answer.
inline constexpr char kXtierListSeparator = ',';
inline constexpr char kXtierAgentError[] = "Unable to complete Request";

}  // namespace velmira
