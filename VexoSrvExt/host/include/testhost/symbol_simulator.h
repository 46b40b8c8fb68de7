#pragma once
// Simulated server symbols that the host reads for command groups (slot 4)
// and single commands (slot 5).
//
// A symbol has a name, the domain it belongs to, a generator of its values
// and outcomes for its reads: a queue consumed one per read, then a default.
// A command addresses a symbol by name, optionally followed by a sub-path
// ("Sym::member::0"), which selects a member or element of the value.
// Thread safety: every member may be called from any thread; generators and
// delays run without the simulator's lock.

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "VexoSrvExtData.h"

namespace VexoTestHost {

// Value of the read number `read_index` (0 for the first read of the symbol).
using Generator = std::function<VexoSrv::Value(uint64_t read_index)>;

// Int values 0, 1, 2, ... one per read.
Generator counter_generator();
// The same value on every read.
Generator constant_generator(VexoSrv::Value value);

// How one read is answered.
struct ReadOutcome {
    VexoSrv::ErrorValue result = VexoSrv::ErrorValue::SUCCESS;  // the command's result
    std::chrono::milliseconds delay{0};                          // before the answer
    std::optional<VexoSrv::Value> value;  // replaces the generated value when set
};

class SymbolSimulator {
public:
    // Adds or replaces a symbol; its read count starts at 0.
    void add(const std::string& name, const std::string& domain, Generator generator);
    bool remove(const std::string& name);
    bool contains(const std::string& name) const;
    std::optional<std::string> domain_of(const std::string& name) const;

    // A symbol the session may not read answers 4101 (INSUFFICIENT_ACCESS).
    void set_readable(const std::string& name, bool readable);
    void queue_outcome(const std::string& name, ReadOutcome outcome);
    void set_default_outcome(const std::string& name, ReadOutcome outcome);
    uint64_t read_count(const std::string& name) const;

    // Answers one command read in `domain` (empty: any domain): fills the read
    // value, the result and the extension result (0), and returns the result.
    // Unknown symbol or other domain: 293 (INVALID_SYMBOL); missing sub-path:
    // 512 (INVALID_SUBSYMBOL). With `check_only` nothing is read and no outcome
    // is consumed: 4101 when not readable, else 0 with the command's result 512
    // for a missing sub-path.
    VexoSrv::ErrorValue read(const std::string& domain, VexoSrv::Command& command, bool check_only);

private:
    struct Symbol {
        std::string domain;
        Generator generator;
        bool readable = true;
        std::vector<ReadOutcome> queued;
        ReadOutcome fallback;
        uint64_t reads = 0;
    };

    mutable std::mutex mutex;
    std::map<std::string, Symbol> symbols;
};

}  // namespace VexoTestHost
