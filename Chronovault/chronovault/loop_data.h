#pragma once
// The settings of one store loop. A plain value: every re-armed timer callback
// of the loop carries its own copy.

#include <cstdint>
#include <string>

#include "chronovault/tick_schedule.h"

namespace VexoChronovault {

struct LoopData {
    int64_t interval = 0;            // milliseconds between two reads
    std::string domain;              // symbol domain shared by all symbols of the loop
    bool enable_backup = false;      // the extension's enableBackup
    int32_t config_generation = 0;   // the extension's config_generation as last seen
    bool store_error_logged = false; // MSG_DATABASE_STORE_ERROR logged for this loop
    TickSchedule schedule;           // due time of the armed tick
};

} // namespace VexoChronovault
