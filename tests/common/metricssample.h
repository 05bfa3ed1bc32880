// Metrics records of a typical run, for the metrics tests and the metrics benchmark.
#pragma once

#include "runtime/metrics.h"

// A run on COM 1 (/tmp/com1, 9600 baud, address 1, maximum 40 C, minimum 20 % free) just
// started, one exchange made, nothing measured yet.
inline MonitorMetrics MetricsSampleRunning() {
    MonitorMetrics m;
    m.running = true;
    m.runStartSeconds = 1700000000;
    m.comPort = 1;
    m.baud = 9600;
    m.address = 1;
    m.device = "/tmp/com1";
    m.maxTemp = 40;
    m.minFreeDiskPct = 20;
    m.exchanges = {{0, 1}};
    return m;
}

// The same run after a good tick: 45 C, so the temperature alarm and output 0 are on; 35 %
// free; three exchanges made.
inline MonitorMetrics MetricsSampleAfterTick() {
    MonitorMetrics m = MetricsSampleRunning();
    m.haveRead = m.readOk = m.haveTemperature = true;
    m.temperature = 45;
    m.haveDiskQuery = m.diskQueryOk = m.haveFreeDisk = true;
    m.freeDiskPct = 35;
    m.haveTempAlarm = m.haveDiskAlarm = true;
    m.tempAlarm = 1;
    m.tempOutput = 1;
    m.exchanges = {{0, 3}};
    return m;
}
