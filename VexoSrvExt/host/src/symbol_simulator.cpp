/*
 * Simulates symbols whose reads give generated or scripted values. The first component of a
 * command's name selects the symbol, and the rest is followed into its value: "Pump::modes::1" is
 * element 1 of member modes of Pump. The symbol table is shared under one mutex, which a read
 * holds only while it copies what it needs.
 */
#include "testhost/symbol_simulator.h"

#include <thread>

#include "testhost/config_store.h"

namespace VexoTestHost {

using VexoSrv::ErrorValue;
using VexoSrv::Value;

Generator counter_generator() {
    return [](uint64_t index) { return Value(static_cast<int>(index)); };
}

Generator constant_generator(Value value) {
    return [value](uint64_t) { return value; };
}

// Replaces an existing symbol entirely, with its queue, access setting and read count, so call
// this before the setters below.
void SymbolSimulator::add(const std::string& name, const std::string& domain, Generator generator) {
    std::lock_guard<std::mutex> lock(mutex);
    Symbol symbol;
    symbol.domain = domain;
    symbol.generator = std::move(generator);
    symbols[name] = std::move(symbol);
}

bool SymbolSimulator::remove(const std::string& name) {
    std::lock_guard<std::mutex> lock(mutex);
    return symbols.erase(name) != 0;
}

bool SymbolSimulator::contains(const std::string& name) const {
    std::lock_guard<std::mutex> lock(mutex);
    return symbols.count(name) != 0;
}

std::optional<std::string> SymbolSimulator::domain_of(const std::string& name) const {
    std::lock_guard<std::mutex> lock(mutex);
    auto it = symbols.find(name);
    if (it == symbols.end()) return std::nullopt;
    return it->second.domain;
}

void SymbolSimulator::set_readable(const std::string& name, bool readable) {
    std::lock_guard<std::mutex> lock(mutex);
    symbols[name].readable = readable;
}

// Queued outcomes are used up one per read, oldest first; after that the default outcome applies.
void SymbolSimulator::queue_outcome(const std::string& name, ReadOutcome outcome) {
    std::lock_guard<std::mutex> lock(mutex);
    symbols[name].queued.push_back(std::move(outcome));
}

void SymbolSimulator::set_default_outcome(const std::string& name, ReadOutcome outcome) {
    std::lock_guard<std::mutex> lock(mutex);
    symbols[name].fallback = std::move(outcome);
}

// Counts reads that passed the domain and access checks, even if their outcome was a failure.
uint64_t SymbolSimulator::read_count(const std::string& name) const {
    std::lock_guard<std::mutex> lock(mutex);
    auto it = symbols.find(name);
    return it == symbols.end() ? 0 : it->second.reads;
}

namespace {

// The value below `parts` (member names, or element indices of vectors).
std::optional<Value> follow(const Value& root, const std::vector<std::string>& parts) {
    const Value* node = &root;
    for (const auto& part : parts) {
        if (node->type() == VexoSrv::ValueType::Vector) {
            Value index(part);
            // The sign is tested before the cast, since -1 would turn into a huge index.
            if (!index.convert(VexoSrv::ValueType::Int64) || index.get_int64() < 0) return std::nullopt;
            node = node->at(static_cast<size_t>(index.get_int64()));
        } else {
            node = node->find(part);
        }
        if (!node) return std::nullopt;
    }
    return *node;
}

// Any result but SUCCESS also empties the read value, so a reused command keeps no old one.
ErrorValue answer(VexoSrv::Command& command, ErrorValue result, Value value) {
    command.set_result(result);
    command.set_extension_result(0);
    command.set_read_value(result == ErrorValue::SUCCESS ? std::move(value) : Value());
    return result;
}

}  // namespace

ErrorValue SymbolSimulator::read(const std::string& domain, VexoSrv::Command& command, bool check_only) {
    std::vector<std::string> parts = split_config_path(command.name() ? command.name() : "");
    std::string name = parts.empty() ? std::string() : parts.front();
    if (!parts.empty()) parts.erase(parts.begin());

    // Copied out under the lock, so that the delay and the generator run without it and other
    // threads can go on.
    Generator generator;
    ReadOutcome outcome;
    uint64_t index = 0;
    {
        std::lock_guard<std::mutex> lock(mutex);
        auto it = symbols.find(name);
        // A symbol of another domain is answered like an unknown one. An empty domain matches any
        // symbol.
        if (it == symbols.end() || !it->second.generator || (!domain.empty() && it->second.domain != domain))
            return answer(command, ErrorValue::INVALID_SYMBOL, Value());
        Symbol& symbol = it->second;
        if (!symbol.readable) return answer(command, ErrorValue::INSUFFICIENT_ACCESS, Value());
        generator = symbol.generator;
        // A check must not use up a queued outcome or move the index.
        if (!check_only) {
            if (!symbol.queued.empty()) {
                outcome = std::move(symbol.queued.front());
                symbol.queued.erase(symbol.queued.begin());
            } else {
                outcome = symbol.fallback;
            }
            // A scripted failure takes an index as well: if read 0 fails, the next one generates
            // from 1.
            index = symbol.reads++;
        }
    }
    if (check_only) {
        // Only the shape is needed to tell whether the sub-path exists.
        bool exists = parts.empty() || follow(generator(0), parts).has_value();
        // Two answers: the return value says the symbol is accessible, the command's result
        // whether the sub-path exists.
        command.set_result(exists ? ErrorValue::SUCCESS : ErrorValue::INVALID_SUBSYMBOL);
        return ErrorValue::SUCCESS;
    }
    if (outcome.delay.count() > 0) std::this_thread::sleep_for(outcome.delay);
    if (outcome.result != ErrorValue::SUCCESS) return answer(command, outcome.result, Value());
    // A scripted value takes precedence over the generator, and the sub-path is applied to either.
    Value value = outcome.value ? *outcome.value : generator(index);
    std::optional<Value> selected = follow(value, parts);
    if (!selected) return answer(command, ErrorValue::INVALID_SUBSYMBOL, Value());
    return answer(command, ErrorValue::SUCCESS, std::move(*selected));
}

}  // namespace VexoTestHost
