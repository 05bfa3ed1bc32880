// The latency timer of a USB serial adapter (Linux): how long the adapter holds a few received
// bytes before it hands them to the host, which each exchange may wait on top of the reply.
#pragma once

#include <string>

// Where Linux shows its devices' settings.
constexpr char UART_SYSFS_ROOT[] = "/sys";

// The name of the device node `path` leads to, links followed ("ttyUSB0" for a
// /dev/serial/by-id/ link or /dev/ttyUSB0 itself); empty when it leads nowhere.
std::string UartNodeName(const std::string& path);

// For the port's note: the latency timer of the USB serial adapter `nodeName`, read under
// `sysRoot` (bus/usb-serial/devices/<name>/latency_timer), what it costs and how to lower it;
// empty when the node has no such timer or it is already at 1 ms.
std::string UartLatencyNote(const std::string& sysRoot, const std::string& nodeName);
