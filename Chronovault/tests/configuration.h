#pragma once
// The extension's configuration as the tests and benchmarks give it: a whole
// domain configuration and one historizedSymbolList entry. No test framework
// here, so that the benchmarks share it.

#include <cstdint>

#include "VexoSrvExtData.h"

namespace CoreTest {

inline VexoSrv::Value milliseconds(int64_t ms) { return VexoSrv::Value(VexoSrv::Timespan::from_milliseconds(ms)); }

// One historizedSymbolList entry.
inline VexoSrv::Value symbol_entry(int64_t interval_ms, int32_t max_entries, bool recording_enabled = true)
{
    VexoSrv::Value entry(VexoSrv::ValueType::Struct);
    entry.insert("interval", milliseconds(interval_ms));
    entry.insert("maxEntries", VexoSrv::Value(max_entries));
    entry.insert("rowLimit", VexoSrv::Value(0));
    entry.insert("recordingEnabled", VexoSrv::Value(recording_enabled));
    return entry;
}

// A complete domain configuration; tests change single members afterwards.
inline VexoSrv::Value domain_configuration(int64_t commit_interval_ms = 50, bool in_memory = false)
{
    VexoSrv::Value config(VexoSrv::ValueType::Struct);
    config.insert("historizedSymbolList", VexoSrv::Value(VexoSrv::ValueType::Struct));
    config.insert("commitInterval", milliseconds(commit_interval_ms));
    config.insert("inMemory", VexoSrv::Value(in_memory));
    config.insert("mode", VexoSrv::Value(1));
    config.insert("vacuumOnStartup", VexoSrv::Value(false));
    config.insert("enableBackup", VexoSrv::Value(false));
    config.insert("maxBackups", VexoSrv::Value(5));
    return config;
}

} // namespace CoreTest
