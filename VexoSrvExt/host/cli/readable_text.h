#pragma once
// Texts for people: clock times, durations and byte sizes as vexo-host
// prints them in its answer summaries and draws them on the trend chart.
// Times are UTC, as the database stores them.

#include <cstdint>
#include <string>

namespace VexoHost {

// "2026-12-14 22:50:01.123" for milliseconds since 1970 (UTC).
std::string date_time_text(int64_t ms);
// The clock time alone, to the given number of decimals of a second (0 to
// 3): "22:50:01", "22:50:01.5".
std::string clock_text(int64_t ms, int decimals);
// "2026-12-14".
std::string date_text(int64_t ms);
// A span in words a reader takes in at once: "850 ms", "9.9 s",
// "2 min 5 s", "2 h 46 min 40 s", "3 d 4 h".
std::string duration_text(int64_t ms);
// "512 bytes", "232.0 KiB", "26.9 MiB", "1.2 GiB".
std::string bytes_text(double bytes);
// A number with at most `decimals` decimals, trailing zeros dropped: "2.5", "-10", "0".
std::string number_text(double value, int decimals);

}  // namespace VexoHost
