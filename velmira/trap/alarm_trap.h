// The alarm trap of Yol.yolSendSNMP, built straight from its texts: the
// message yol_send_snmp builds from fill_trap_arguments' vector, octet for
// octet, with the parts that never change (the trap identity, the event id
// and severity bindings, the object identifiers) encoded once per process.
//
// Any thread may call; each call builds in its own storage and sends on the
// process's one UDP socket.
#pragma once

#include <cstddef>
#include <cstdint>

#include "velmira/trap/snmp_args.h"

namespace velmira::trap {

// Room for an alarm: the fixed bindings and five texts of 255 bytes.
constexpr std::size_t kMaxAlarmMessage = 2048;

// Builds the alarm's message into msg (of cap octets); texts are cut at
// 255 bytes as in the vector, null is the empty text. Returns its size, or
// 0 when it does not fit.
std::size_t build_alarm_message(const AlarmTexts& alarm, std::uint8_t* msg, std::size_t cap);

// Sends the alarm as yol_send_snmp sends fill_trap_arguments' vector, with
// the same failure reports; returns the octets sent, or 0.
int send_alarm_trap(const AlarmTexts& alarm);

}  // namespace velmira::trap
