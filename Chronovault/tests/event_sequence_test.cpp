// Sequences of events against a model of what must be stored. A table of
// pairs misses what three or four events in a row do (a rename and back, a
// name added again, a deletion after renames, a switch during a lock), so
// random sequences of configuration changes, requests and outside locks are
// played against the extension in the test host, each followed by a quiet
// while, a shutdown and a look at the file from outside.
//
// Every server symbol is a counter of its own range (A from 100000, B from
// 200000, ...): a stored value names the symbol it was read from. The model
// follows each entry of historizedSymbolList through its renames by the
// answers the extension gave, and checks after each run:
//   - every record row belongs to a symboldata row of its (symbol, archived),
//     and each (symbol, archived) has one row;
//   - rows are stored only under names configured at the end (a removal
//     gone past its wait excepted), a value of symbol S only under the
//     final name of an entry that was named S when it was read, and no
//     value twice;
//   - a deletion took every reading of its symbols (every entry's for
//     "delete *") taken before its request, whatever was asked before it;
//   - each configured entry's newest series holds at most its accepted
//     maxEntries raw rows;
//   - after the quiet start, each recording entry records every reading of
//     its symbol;
//   - no reading is counted lost unless a lock outlasted the wait, and the
//     count is logged once at the most;
//   - MSG_DELETE_FAILED names only names a removal or a deletion named;
//   - a lock held through the shutdown: every reading taken under it, and
//     every one the loops held into it from the short locks just before it,
//     is stored or in a count of readings lost, the bound of the readings
//     held reached or not;
//   - a reading taken while its entry was off is stored nowhere, whatever
//     came after (a removal and the name added back, a lock);
//   - each MSG_HISTORIZE_START names the interval and maxEntries in force
//     for its entry, and each change that starts recording logs one at the
//     most.
// The rings are checked with backups copying too: generate_widened adds
// enableBackup switches, a small ring of the backup symbol, many filling
// symbols so that a copy takes a while, names removed and added again at
// once, refusals followed by accepted changes of the same entry, and locks
// held through the shutdown with a lower bound of the readings held; and
// copies under long exclusive locks while entries are removed and deleted,
// with the filling symbols spread over many loops, where no loop may stop
// reading while a lock lasts nor once it is gone; and several deletions, of
// every entry and of single ones, asked while one lock lasts.
//
// Replaying and searching: VEXO_SEQUENCE_SEED=<n> plays that seed of
// generate_widened alone, VEXO_SEQUENCE_SEEDS=<first>:<count> plays a range
// (a long search), and
// VEXO_SEQUENCE="rename A B; wait 300; ..." plays a sequence given as text.
// A failing sequence is shrunk by dropping events while it still fails,
// and the shortest one is printed as such a text.

#include <algorithm>
#include <functional>
#include <cstdlib>
#include <map>
#include <mutex>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "core_fixture.h"
#include "outside_lock.h"
#include "scheduling_slip.h"
#include "testhost/request_builder.h"

using namespace CoreTest;
using namespace std::chrono_literals;

namespace {

// The extension's wait for a lock, shortened: the sequences' locks end
// within it or outlast it.
constexpr auto lock_wait = 1000ms;
// After the last event and the last lock: every entry records undisturbed.
constexpr int64_t quiet_ms = 2500;
// Of the quiet while, what is left to the loops to take the last events up.
constexpr int64_t settle_ms = 800;
// How long after an entry lost a name its loop may still read that name
// (the refresh comes at its next tick, later under a lock): such readings go
// on the entry's series.
constexpr int64_t name_tail_ms = 2500;

// How long after a switch was answered its loop may still read by the state
// before: it takes the switch up at its next tick.
constexpr int64_t switch_tail_ms = 600;

const std::vector<std::string> names = {"A", "B", "C", "D", "E", "F"};
// The name a deletion of every entry goes by in a sequence, as
// MSG_DELETE_FAILED names it.
const std::string every_entry = "*";

int64_t range_of(const std::string& name)
{
    const auto found = std::find(names.begin(), names.end(), name);
    return (found - names.begin() + 1) * 100000;
}

// The symbol a stored value was read from.
std::string source_of(int64_t value)
{
    const int64_t index = value / 100000 - 1;
    return index >= 0 && index < static_cast<int64_t>(names.size()) ? names[static_cast<size_t>(index)] : "?";
}

std::string server_domain_of(const std::string& name)
{
    return range_of(name) / 100000 % 2 == 1 ? "PLC1" : "PLC2";
}

std::string entry_path(const std::string& name)
{
    return "historizedSymbolList::" + name;
}

enum class Kind {
    Wait, Interval, Rename, Remove, Add, MaxEntries, Recording, Delete, Lock, Backup,
    // Settings of the run, taken before the extension starts wherever they stand.
    Fill, HeldBound, Loops,
};

// Under a sanitizer every tick takes several times as long: the filling
// symbols are fewer, so that a loop still reads within its intervals, and a
// loop may pause longer between two reads.
#if defined(__SANITIZE_THREAD__)
constexpr int filler_share = 8;
constexpr int64_t longest_pause_ms = 2500;
#elif defined(__SANITIZE_ADDRESS__)
constexpr int filler_share = 4;
constexpr int64_t longest_pause_ms = 2500;
#else
constexpr int filler_share = 1;
constexpr int64_t longest_pause_ms = 1000;
#endif
// While a lock lasts two readings in a row are at most twice the interval
// apart, with this much more for a tick a busy machine starts late; under
// a sanitizer a loop may fall behind its interval, under wine every file
// lock is a round trip to the wine server, and MSG_TICK_OVERRUN is asked of
// plain Linux builds only.
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
constexpr int64_t late_tick_ms = longest_pause_ms;
constexpr bool ticks_on_time = false;
#elif defined(_WIN32)
constexpr int64_t late_tick_ms = 300;
constexpr bool ticks_on_time = false;
#else
constexpr int64_t late_tick_ms = 50;
constexpr bool ticks_on_time = true;
#endif

// A lock this long or longer is held through the shutdown: the player shuts
// the extension down while it lasts and lets it go afterwards.
constexpr int64_t outlasting_lock_ms = 60000;

struct Event {
    Kind kind = Kind::Wait;
    std::string name;
    std::string to;          // Rename
    int64_t number = 0;      // milliseconds, maxEntries, on (1) or off (0), a count
    bool off = false;        // Add: with recordingEnabled false
    Lock lock = Lock::Reader;

    std::string text() const
    {
        const std::string n = std::to_string(number);
        switch (kind) {
        case Kind::Wait: return "wait " + n;
        case Kind::Interval: return "interval " + name + " " + n;
        case Kind::Rename: return "rename " + name + " " + to;
        case Kind::Remove: return "remove " + name;
        case Kind::Add: return "add " + name + " " + n + (off ? " off" : "");
        case Kind::MaxEntries: return "max " + name + " " + n;
        case Kind::Recording: return "record " + name + (number != 0 ? " on" : " off");
        case Kind::Delete: return "delete " + name;
        case Kind::Lock: return std::string("lock ") + name_of(lock) + " " + n;
        case Kind::Backup: return std::string("backup") + (number != 0 ? " on" : " off");
        case Kind::Fill: return "fill " + n;
        case Kind::HeldBound: return "held-bound " + n;
        case Kind::Loops: return "loops " + n;
        }
        return "";
    }
};

using Sequence = std::vector<Event>;

std::string text_of(const Sequence& sequence)
{
    std::string text;
    for (const Event& event : sequence) {
        text += (text.empty() ? "" : "; ") + event.text();
    }
    return text;
}

// "rename A B; wait 300; lock exclusive 1500; ..." as written by text_of.
Sequence parse(const std::string& text)
{
    Sequence sequence;
    std::stringstream steps(text);
    std::string step;
    while (std::getline(steps, step, ';')) {
        std::stringstream words(step);
        std::string verb;
        std::string first;
        std::string second;
        std::string third;
        words >> verb >> first >> second >> third;
        if (verb.empty()) {
            continue;
        }
        Event event;
        event.name = first;
        const auto number = [](const std::string& word) { return word.empty() ? 0 : std::stoll(word); };
        if (verb == "wait") {
            event.kind = Kind::Wait;
            event.number = number(first);
        } else if (verb == "interval") {
            event.kind = Kind::Interval;
            event.number = number(second);
        } else if (verb == "rename") {
            event.kind = Kind::Rename;
            event.to = second;
        } else if (verb == "remove") {
            event.kind = Kind::Remove;
        } else if (verb == "add") {
            event.kind = Kind::Add;
            event.number = number(second);
            event.off = third == "off";
        } else if (verb == "max") {
            event.kind = Kind::MaxEntries;
            event.number = number(second);
        } else if (verb == "record") {
            event.kind = Kind::Recording;
            event.number = second == "on" ? 1 : 0;
        } else if (verb == "delete") {
            event.kind = Kind::Delete;
        } else if (verb == "lock") {
            event.kind = Kind::Lock;
            event.lock = first == "exclusive" ? Lock::Exclusive : first == "writer" ? Lock::Writer : Lock::Reader;
            event.number = number(second);
        } else if (verb == "backup") {
            event.kind = Kind::Backup;
            event.number = first == "on" ? 1 : 0;
        } else if (verb == "fill") {
            event.kind = Kind::Fill;
            event.number = number(first);
        } else if (verb == "loops") {
            event.kind = Kind::Loops;
            event.number = number(first);
        } else if (verb == "held-bound") {
            event.kind = Kind::HeldBound;
            event.number = number(first);
        } else {
            ADD_FAILURE() << "unknown step: " << step;
        }
        sequence.push_back(event);
    }
    return sequence;
}

// The entries configured at the start, the same for every sequence.
struct StartEntry {
    std::string name;
    int64_t interval_ms;
    int32_t max_entries;
};
const std::vector<StartEntry> start_entries = {{"A", 100, 1000}, {"B", 200, 20}, {"C", 100, 5}};

// The draws of one random stream: a whole number below `count`, and a
// chance in percent.
class Dice {
public:
    explicit Dice(uint32_t seed) : random(seed) {}
    size_t pick(size_t count)
    {
        return static_cast<size_t>(std::uniform_int_distribution<size_t>(0, count - 1)(random));
    }
    bool chance(int percent) { return std::uniform_int_distribution<int>(0, 99)(random) < percent; }

private:
    std::mt19937 random;
};

Event event_of(Kind kind, const std::string& name, int64_t number)
{
    Event made;
    made.kind = kind;
    made.name = name;
    made.number = number;
    return made;
}

// A random sequence: events on the names configured as the generator
// believes them to be (a refused change may make it wrong, which the
// extension must answer as well), renames back and forth, waits and locks.
Sequence generate(uint32_t seed)
{
    Dice dice(seed);
    const auto pick = [&dice](size_t count) { return dice.pick(count); };
    const auto chance = [&dice](int percent) { return dice.chance(percent); };
    std::set<std::string> listed;
    for (const StartEntry& entry : start_entries) {
        listed.insert(entry.name);
    }
    std::map<std::string, std::string> renamed_from;  // new name -> the name it had
    const std::vector<int64_t> intervals = {100, 200, 300};
    const std::vector<int64_t> counts = {3, 5, 10, 20, 60, 1000};
    const std::vector<int64_t> lock_lengths = {200, 400, 700, 1500};

    Sequence sequence;
    const size_t length = 10 + pick(8);
    while (sequence.size() < length) {
        const std::vector<std::string> entries(listed.begin(), listed.end());
        std::vector<std::string> free;
        for (const std::string& name : names) {
            if (listed.count(name) == 0) {
                free.push_back(name);
            }
        }
        Event event;
        const int roll = static_cast<int>(pick(100));
        if (!entries.empty()) {
            event.name = entries[pick(entries.size())];
        }
        if (roll < 22 && !entries.empty() && !free.empty()) {
            event.kind = Kind::Rename;
            const auto back = renamed_from.find(event.name);
            const bool can_go_back = back != renamed_from.end() && listed.count(back->second) == 0;
            event.to = can_go_back && chance(50) ? back->second : free[pick(free.size())];
            renamed_from[event.to] = event.name;
            listed.erase(event.name);
            listed.insert(event.to);
        } else if (roll < 32 && !entries.empty()) {
            event.kind = Kind::Interval;
            event.number = intervals[pick(intervals.size())];
        } else if (roll < 40 && !entries.empty()) {
            event.kind = Kind::Remove;
            listed.erase(event.name);
        } else if (roll < 50 && !free.empty()) {
            event.kind = Kind::Add;
            // A name removed or renamed away a moment ago comes back most often.
            event.name = free[pick(free.size())];
            event.number = intervals[pick(intervals.size())];
            listed.insert(event.name);
        } else if (roll < 60 && !entries.empty()) {
            event.kind = Kind::MaxEntries;
            event.number = counts[pick(counts.size())];
        } else if (roll < 72 && !entries.empty()) {
            event.kind = Kind::Recording;
            event.number = chance(50) ? 1 : 0;
        } else if (roll < 80 && !entries.empty()) {
            event.kind = Kind::Delete;
        } else if (roll < 94) {
            event.kind = Kind::Lock;
            event.lock = static_cast<Lock>(pick(3));
            event.number = lock_lengths[pick(lock_lengths.size())];
        } else {
            event.kind = Kind::Wait;
            event.number = 100 + static_cast<int64_t>(pick(900));
        }
        sequence.push_back(event);
        if (event.kind != Kind::Wait && chance(60)) {
            Event wait;
            wait.number = static_cast<int64_t>(pick(700));
            sequence.push_back(wait);
        }
    }
    return sequence;
}

// The names listed once the first `count` events are played, as the
// generator believes them to be.
std::vector<std::string> listed_after(const Sequence& sequence, size_t count)
{
    std::set<std::string> listed;
    for (const StartEntry& entry : start_entries) {
        listed.insert(entry.name);
    }
    for (size_t i = 0; i < count && i < sequence.size(); ++i) {
        const Event& event = sequence[i];
        if (event.kind == Kind::Rename && listed.erase(event.name) != 0) {
            listed.insert(event.to);
        } else if (event.kind == Kind::Remove) {
            listed.erase(event.name);
        } else if (event.kind == Kind::Add) {
            listed.insert(event.name);
        }
    }
    return {listed.begin(), listed.end()};
}

// A setting of the run given in the sequence (fill, held-bound); 0 when not.
int64_t setting_of(const Sequence& sequence, Kind kind)
{
    for (const Event& event : sequence) {
        if (event.kind == kind) {
            return event.number;
        }
    }
    return 0;
}

// Copies under a long exclusive lock while entries are removed and deleted:
// backups on, a small ring of a listed entry asking for a copy every half
// second or so, many filling symbols so that a copy takes a while, then the
// lock, and removals and deletions while it lasts. Woven into `sequence`
// from a random stream of its own, in some runs, before any lock held
// through the shutdown (nothing could be taken beside that one).
void copies_under_a_long_lock(uint32_t seed, Sequence& sequence, Sequence& settings)
{
    Dice dice(seed * 2246822519u + 13u);
    const auto pick = [&dice](size_t count) { return dice.pick(count); };
    const auto chance = [&dice](int percent) { return dice.chance(percent); };
    if (!chance(40)) {
        return;
    }
    const auto outlasting = std::find_if(sequence.begin(), sequence.end(), [](const Event& event) {
        return event.kind == Kind::Lock && event.number >= outlasting_lock_ms;
    });
    const size_t at = pick(static_cast<size_t>(outlasting - sequence.begin()) + 1);
    std::vector<std::string> listed = listed_after(sequence, at);
    if (listed.empty()) {
        return;
    }
    const auto event = event_of;
    if (setting_of(settings, Kind::Fill) == 0) {
        settings.push_back(event(Kind::Fill, "", 200));
    }
    // Many loops, each of which needs the connection at its own ticks.
    settings.push_back(event(Kind::Loops, "", 21));
    Sequence block = {event(Kind::Backup, "", 1), event(Kind::MaxEntries, listed[pick(listed.size())], 5),
                      event(Kind::Wait, "", 500 + static_cast<int64_t>(pick(700)))};
    Event lock = event(Kind::Lock, "", 2000 + 500 * static_cast<int64_t>(pick(5)));
    lock.lock = Lock::Exclusive;
    block.push_back(lock);
    int64_t waited = 0;
    const size_t removals = 1 + pick(3);
    for (size_t k = 0; k < removals && !listed.empty(); ++k) {
        const int64_t pause = 200 + static_cast<int64_t>(pick(600));
        block.push_back(event(Kind::Wait, "", pause));
        waited += pause;
        const size_t named = pick(listed.size());
        if (chance(30)) {
            block.push_back(event(Kind::Delete, listed[named], 0));
        } else {
            block.push_back(event(Kind::Remove, listed[named], 0));
            listed.erase(listed.begin() + static_cast<std::ptrdiff_t>(named));
        }
    }
    if (chance(50) && waited < lock.number) {
        block.push_back(event(Kind::Wait, "", lock.number - waited));  // the rest of the lock, quietly
    }
    sequence.insert(sequence.begin() + static_cast<std::ptrdiff_t>(at), block.begin(), block.end());
}

// Several deletions asked while one lock lasts, of every entry and of
// listed entries in any order: each takes every reading of its symbols taken
// before its request, whatever was asked before it. Woven into `sequence`
// from a random stream of its own, in some runs, before any lock held
// through the shutdown.
void deletions_under_one_lock(uint32_t seed, Sequence& sequence)
{
    Dice dice(seed * 3266489917u + 29u);
    const auto pick = [&dice](size_t count) { return dice.pick(count); };
    if (!dice.chance(30)) {
        return;
    }
    const auto outlasting = std::find_if(sequence.begin(), sequence.end(), [](const Event& event) {
        return event.kind == Kind::Lock && event.number >= outlasting_lock_ms;
    });
    const size_t at = pick(static_cast<size_t>(outlasting - sequence.begin()) + 1);
    const std::vector<std::string> listed = listed_after(sequence, at);
    if (listed.empty()) {
        return;
    }
    const std::vector<int64_t> lock_lengths = {700, 1500, 2500};
    Event lock = event_of(Kind::Lock, "", lock_lengths[pick(lock_lengths.size())]);
    lock.lock = static_cast<Lock>(pick(3));
    Sequence block = {lock};
    const size_t deletions = 2 + pick(2);
    const size_t of_everything = pick(deletions);
    for (size_t k = 0; k < deletions; ++k) {
        block.push_back(event_of(Kind::Wait, "", 100 + static_cast<int64_t>(pick(400))));
        block.push_back(event_of(Kind::Delete, k == of_everything ? every_entry : listed[pick(listed.size())], 0));
    }
    sequence.insert(sequence.begin() + static_cast<std::ptrdiff_t>(at), block.begin(), block.end());
}

// A sequence of generate(seed) with what that one never plays woven in:
// backup copies that run into the pause, switches, removals and the
// shutdown; a name removed and added again in the same instant; a change
// refused under a lock and a later one of the same entry accepted; a lock
// held through the shutdown, in some runs past the bound of the readings
// held. The additions come from a random stream of their own, so that
// generate(seed)'s events stay as they were, in their order.
Sequence generate_widened(uint32_t seed)
{
    Sequence sequence = generate(seed);
    Dice dice(seed * 2654435761u + 97u);
    const auto pick = [&dice](size_t count) { return dice.pick(count); };
    const auto chance = [&dice](int percent) { return dice.chance(percent); };
    const auto event = event_of;
    const auto wait = [&event](int64_t ms) { return event(Kind::Wait, "", ms); };
    // Inserts a block about a name listed at its place; false when none is.
    const auto weave = [&](size_t position, const std::function<Sequence(const std::string&)>& block) {
        const std::vector<std::string> listed = listed_after(sequence, position);
        if (listed.empty()) {
            return false;
        }
        const Sequence added = block(listed[pick(listed.size())]);
        sequence.insert(sequence.begin() + static_cast<std::ptrdiff_t>(position), added.begin(), added.end());
        return true;
    };
    Sequence settings;
    if (chance(50)) {
        // Many symbols make a copy take a while, so that ticks meet it; a
        // small ring of the backup symbol (the recording entry with the
        // smallest interval times maxEntries) starts copies often.
        settings.push_back(event(Kind::Fill, "", 200));
        sequence.insert(sequence.begin() + static_cast<std::ptrdiff_t>(pick(sequence.size() / 2 + 1)),
                        event(Kind::Backup, "", 1));
        const size_t small_ring = pick(sequence.size() + 1);
        const std::vector<std::string> listed = listed_after(sequence, small_ring);
        if (chance(50) && std::find(listed.begin(), listed.end(), "C") != listed.end()) {
            sequence.insert(sequence.begin() + static_cast<std::ptrdiff_t>(small_ring), event(Kind::MaxEntries, "C", 2));
        }
        // A small ring switched off, or removed and added back (the events
        // after it still find the name listed), while a copy may run.
        weave(pick(sequence.size() + 1), [&](const std::string& name) {
            const std::vector<int64_t> rings = {3, 5, 10};
            Sequence block = {event(Kind::MaxEntries, name, rings[pick(rings.size())]),
                              wait(300 + static_cast<int64_t>(pick(900)))};
            if (chance(70)) {
                block.push_back(event(Kind::Recording, name, 0));
            } else {
                block.push_back(event(Kind::Remove, name, 0));
                block.push_back(event(Kind::Add, name, 100));
            }
            return block;
        });
        if (chance(40)) {
            const size_t off = pick(sequence.size() + 1);
            sequence.insert(sequence.begin() + static_cast<std::ptrdiff_t>(off), event(Kind::Backup, "", 0));
            if (chance(50)) {
                sequence.insert(sequence.begin() + static_cast<std::ptrdiff_t>(off + 1 + pick(sequence.size() - off)),
                                event(Kind::Backup, "", 1));
            }
        }
    }
    if (chance(40)) {
        // Removed and added again at once, perhaps switched off before,
        // perhaps under a lock, the new entry perhaps with other settings.
        weave(pick(sequence.size() + 1), [&](const std::string& name) {
            Sequence block;
            if (chance(50)) {
                block.push_back(event(Kind::Recording, name, 0));
                block.push_back(wait(100 + static_cast<int64_t>(pick(500))));
            }
            if (chance(50)) {
                Event lock = event(Kind::Lock, "", 700);
                lock.lock = Lock::Exclusive;
                block.push_back(lock);
                block.push_back(wait(100 + static_cast<int64_t>(pick(400))));
            }
            block.push_back(event(Kind::Remove, name, 0));
            const std::vector<int64_t> intervals = {100, 200, 300, 400};
            Event add = event(Kind::Add, name, intervals[pick(intervals.size())]);
            add.off = chance(30);
            block.push_back(add);
            return block;
        });
    }
    if (chance(35)) {
        // Refused past the wait; the host keeps the value, and the entry's
        // next accepted change, made while a shorter lock lasts, puts it in
        // force at its answer.
        weave(pick(sequence.size() + 1), [&](const std::string& name) {
            Event first = event(Kind::Lock, "", 1200);
            first.lock = Lock::Exclusive;
            Event second = first;
            second.number = 700;
            const std::vector<Event> refused = {event(Kind::Recording, name, 0), event(Kind::Interval, name, 300),
                                                event(Kind::MaxEntries, name, 3)};
            const std::vector<Event> accepted = {event(Kind::Interval, name, 200), event(Kind::MaxEntries, name, 10)};
            return Sequence{first, wait(50), refused[pick(refused.size())], wait(1100), second, wait(100),
                            accepted[pick(accepted.size())]};
        });
    }
    if (chance(20)) {
        // Held through the shutdown: what was read meanwhile is in no row,
        // and must be in a count; with many symbols and a lower bound the
        // loops hold more than they may.
        Event lock = event(Kind::Lock, "", outlasting_lock_ms);
        lock.lock = static_cast<Lock>(pick(3));
        const size_t from_end = std::min<size_t>(sequence.size(), pick(3));
        auto at = sequence.end() - static_cast<std::ptrdiff_t>(from_end);
        // No other lock after it: it could never be taken beside this one.
        if (std::any_of(at, sequence.end(), [](const Event& later) { return later.kind == Kind::Lock; })) {
            at = sequence.end();
        }
        sequence.insert(at, lock);
        if (chance(60)) {
            if (settings.empty()) {
                settings.push_back(event(Kind::Fill, "", 200));
            }
            settings.push_back(event(Kind::HeldBound, "", 3000));
        }
    }
    copies_under_a_long_lock(seed, sequence, settings);
    deletions_under_one_lock(seed, sequence);
    sequence.insert(sequence.begin(), settings.begin(), settings.end());
    return sequence;
}

int64_t now_ms()
{
    return VexoSrv::Timestamp::now().milliseconds();
}

// An entry's keys.
struct Settings {
    int64_t interval_ms = 100;
    int32_t max_entries = 20;
    bool recording = true;

    VexoSrv::Value value() const { return symbol_entry(interval_ms, max_entries, recording); }
};

// An entry of the list as the answers say: its names with the time each
// began, and the settings the extension accepted last.
struct Entry {
    struct Named {
        std::string name;
        int64_t from_ms;   // when the change that gave it began
        int64_t given_ms;  // when it was answered
        int64_t until_ms;  // when the change that took it began; INT64_MAX while it has it
        int64_t lost_ms = INT64_MAX;  // when that change was answered
    };
    std::vector<Named> names;
    bool listed = true;
    // What the host holds for it, and what the extension accepted last
    // (nothing while no change of it was accepted).
    Settings host;
    std::optional<Settings> accepted;
    // Each accepted change of its recordingEnabled (its creation first):
    // when the change was answered, and the state from then on.
    struct Switch {
        int64_t answered_ms;
        bool recording;
    };
    std::vector<Switch> switches;
    // Each accepted change with the settings it put in force, and when each
    // change that may start recording (an accepted change, a rename) was
    // answered: one MSG_HISTORIZE_START at the most for each.
    std::vector<std::pair<int64_t, Settings>> in_force;
    std::vector<int64_t> starts;
    // When each of those changes began: a change that waits for a lock may
    // be taken up by a loop, from the entry as the host already holds it,
    // before its answer comes.
    std::vector<int64_t> in_force_begun;
    std::vector<int64_t> starts_begun;

    const std::string& name() const { return names.back().name; }
    void lose_name(int64_t begun_ms, int64_t answered_ms)
    {
        names.back().until_ms = begun_ms;
        names.back().lost_ms = answered_ms;
    }
    void accept(const Settings& settings, int64_t answered_ms, std::optional<int64_t> begun_ms = std::nullopt)
    {
        if (!accepted || accepted->recording != settings.recording) {
            switches.push_back({answered_ms, settings.recording});
        }
        accepted = settings;
        in_force.emplace_back(answered_ms, settings);
        in_force_begun.push_back(begun_ms.value_or(answered_ms));
        add_start(answered_ms, begun_ms);
    }
    void add_start(int64_t answered_ms, std::optional<int64_t> begun_ms = std::nullopt)
    {
        starts.push_back(answered_ms);
        starts_begun.push_back(begun_ms.value_or(answered_ms));
    }
};

// What one played sequence leaves to check.
struct Played {
    std::vector<Entry> entries;
    struct Deletion {
        size_t entry;
        int64_t requested_ms;
    };
    std::vector<Deletion> deletions;
    // Every name a removal or a DeleteDatabaseEntries named, answered or not.
    std::set<std::string> removal_names;
    bool lock_past_wait = false;
    // From the taking to the end of each lock past the wait: readings may
    // be counted lost meanwhile.
    std::vector<std::pair<int64_t, int64_t>> long_locks;
    // From the taking to the planned end of every lock, short ones too.
    std::vector<std::pair<int64_t, int64_t>> locks;
    // When the first lock held through the shutdown was taken: nothing read
    // from then on can be stored, and all of it must be counted lost.
    std::optional<int64_t> outlasting_from_ms;
    int64_t quiet_from_ms = 0;
    int64_t start_ms = 0;
    int64_t shutdown_ms = 0;
    // Each change that may move a name to another loop (an interval, a
    // rename, a removal, an addition): the names it touched, from its
    // beginning to its answer.
    struct Move {
        std::string name;
        std::string to;
        int64_t from_ms;
        int64_t answered_ms;
    };
    std::vector<Move> moves;
    std::map<int64_t, int64_t> reads;  // every value read, with its time
    std::vector<int64_t> filler_reads;  // when each reading of the filling symbols was taken
    std::map<std::string, std::vector<int64_t>> filler_reads_of;  // the same by symbol
    std::map<std::string, int64_t> filler_intervals;
    std::vector<std::string> answers;  // the events with their answers, for the report
    // A sleeping thread and a syncing one beside the run (none for the
    // model's own tests): how late the machine woke threads, and how long it
    // held a synced COMMIT up, while a check's readings were taken.
    std::shared_ptr<SchedulingSlip> slip;

    SchedulingSlip::Allowance allowance_between(int64_t from_ms, int64_t to_ms) const
    {
        return slip ? slip->allowance_between(from_ms, to_ms) : SchedulingSlip::Allowance{};
    }

    Entry* listed(const std::string& name)
    {
        for (Entry& entry : entries) {
            if (entry.listed && entry.name() == name) {
                return &entry;
            }
        }
        return nullptr;
    }
};

// Every value the server's symbols gave, with the time it was read: the
// readings a model of the loops must find stored.
class ReadLog {
public:
    VexoTestHost::Generator counter(const std::string& name)
    {
        const int64_t base = range_of(name);
        return [this, base](uint64_t read) {
            const int64_t value = base + static_cast<int64_t>(read);
            std::lock_guard<std::mutex> lock(mutex);
            read_ms[value] = now_ms();
            return VexoSrv::Value(static_cast<int>(value));
        };
    }

    // A symbol that only fills the file: its values name nothing, only the
    // time of each reading is kept.
    VexoTestHost::Generator filler(const std::string& name)
    {
        return [this, name](uint64_t read) {
            std::lock_guard<std::mutex> lock(mutex);
            filler_ms[name].push_back(now_ms());
            return VexoSrv::Value(static_cast<int>(read));
        };
    }

    std::map<int64_t, int64_t> reads() const
    {
        std::lock_guard<std::mutex> lock(mutex);
        return read_ms;
    }
    std::map<std::string, std::vector<int64_t>> filler_reads() const
    {
        std::lock_guard<std::mutex> lock(mutex);
        return filler_ms;
    }

private:
    mutable std::mutex mutex;
    std::map<int64_t, int64_t> read_ms;
    std::map<std::string, std::vector<int64_t>> filler_ms;
};

// The symbols that only fill the file, so that a backup copy takes a while.
std::string filler_name(int index)
{
    return "fill_" + std::to_string(index);
}

bool is_filler(const std::string& symbol)
{
    return symbol.rfind("fill_", 0) == 0;
}

// Where a filling symbol is read: all of them every 100 ms in one loop, or
// spread over `loops` loops, three server domains and intervals from 100 ms
// up in steps of 50 ms, as on a server with many loops.
struct FillerLoop {
    std::string server_domain;
    int64_t interval_ms;
};

FillerLoop filler_loop(int index, int64_t loops)
{
    if (loops <= 1) {
        return {"PLC1", 100};
    }
    const int64_t loop = index % loops;
    return {"PLC" + std::to_string(1 + loop % 3), 100 + 50 * (loop / 3)};
}

// Plays a sequence against a fresh extension and returns what the model
// needs; the extension is shut down and its file left in `dir`.
class Player {
public:
    explicit Player(const Sequence& sequence) : sequence(sequence) {}

    Played play(CoreRig& rig)
    {
        rig.probe->lock_conflict_wait = lock_wait;
        played.slip = std::make_shared<SchedulingSlip>();
        if (const int64_t bound = setting_of(sequence, Kind::HeldBound)) {
            rig.probe->held_readings_limit = bound;
        }
        played.start_ms = now_ms();
        for (const std::string& name : names) {
            rig.host.add_symbol(name, server_domain_of(name), reads.counter(name));
        }
        const int fillers = static_cast<int>(setting_of(sequence, Kind::Fill)) / filler_share;
        const int64_t loops = setting_of(sequence, Kind::Loops);
        for (int i = 0; i < fillers; ++i) {
            const FillerLoop loop = filler_loop(i, loops);
            rig.host.add_symbol(filler_name(i), loop.server_domain, reads.filler(filler_name(i)));
            played.filler_intervals[filler_name(i)] = loop.interval_ms;
        }
        EXPECT_EQ(rig.init(), VexoSrv::ErrorValue::SUCCESS);
        // A ring too large to fill within a run, and never the backup symbol
        // while a model entry records.
        for (int i = 0; i < fillers; ++i) {
            EXPECT_EQ(rig.host.change_config(test_domain, entry_path(filler_name(i)),
                                             symbol_entry(filler_loop(i, loops).interval_ms, 100000)),
                      VexoSrv::ErrorValue::SUCCESS);
        }
        for (const StartEntry& start : start_entries) {
            Entry entry;
            entry.host = Settings{start.interval_ms, start.max_entries, true};
            const int64_t at = now_ms();
            const bool accepted = rig.host.change_config(test_domain, entry_path(start.name), entry.host.value()) ==
                                  VexoSrv::ErrorValue::SUCCESS;
            entry.names.push_back({start.name, at, now_ms(), INT64_MAX});
            if (accepted) {
                entry.accept(entry.host, now_ms());
            }
            played.entries.push_back(entry);
        }
        for (const Event& event : sequence) {
            step(rig, event);
        }
        int64_t locks_end = now_ms();
        for (auto& lock : locks) {
            lock->join();
        }
        locks_end = std::max(locks_end, now_ms());
        played.quiet_from_ms = locks_end;
        std::this_thread::sleep_for(std::chrono::milliseconds(quiet_ms));
        played.shutdown_ms = now_ms();
        if (outlasting.empty()) {
            EXPECT_EQ(rig.shutdown(), VexoSrv::ErrorValue::SUCCESS);
        } else {
            // The shutdown waits for the lock as long as a change does here,
            // then answers 267 for the Stop flags it could not set (or 0
            // when no entry was left recording).
            rig.probe->shutdown_wait_end = std::chrono::steady_clock::now() + lock_wait;
            const VexoSrv::ErrorValue answer = rig.shutdown();
            EXPECT_TRUE(answer == VexoSrv::ErrorValue::SUCCESS || answer == VexoSrv::ErrorValue::DATABASE)
                << static_cast<int>(answer);
            for (auto& lock : outlasting) {
                lock->release();
            }
            for (auto& range : played.long_locks) {
                range.second = std::min(range.second, now_ms());
            }
        }
        locks.clear();
        outlasting.clear();
        played.slip->stop();
        played.reads = reads.reads();
        played.filler_reads_of = reads.filler_reads();
        for (const auto& filler : played.filler_reads_of) {
            played.filler_reads.insert(played.filler_reads.end(), filler.second.begin(), filler.second.end());
        }
        return played;
    }

private:
    void step(CoreRig& rig, const Event& event)
    {
        VexoSrv::ResultPair answer;
        Entry* entry = played.listed(event.name);
        const int64_t before = now_ms();
        switch (event.kind) {
        case Kind::Wait:
            std::this_thread::sleep_for(std::chrono::milliseconds(event.number));
            return;
        case Kind::Lock:
            if (event.number >= outlasting_lock_ms) {
                // Taken once the shorter locks are gone: a writer's COMMIT
                // would otherwise wait for this one, and hold the file
                // against the extension far past its own length.
                for (auto& lock : locks) {
                    lock->join();
                }
                outlasting.push_back(std::make_unique<OutsideLock>(event.lock, std::chrono::milliseconds(event.number)));
                played.outlasting_from_ms = played.outlasting_from_ms.value_or(now_ms());
            } else {
                locks.push_back(std::make_unique<OutsideLock>(event.lock, std::chrono::milliseconds(event.number)));
            }
            played.locks.emplace_back(now_ms(), now_ms() + event.number);
            if (event.number >= lock_wait.count()) {
                played.lock_past_wait = true;
                played.long_locks.emplace_back(now_ms(), now_ms() + event.number);
            }
            played.answers.push_back(event.text() + " at " + std::to_string(before - played.start_ms) + " ms");
            return;
        case Kind::Fill:
        case Kind::HeldBound:
        case Kind::Loops:
            return;  // taken before the start
        case Kind::Backup:
            answer = rig.host.change_config(test_domain, "enableBackup", VexoSrv::Value(event.number != 0));
            break;
        case Kind::Interval:
            answer = set_key(rig, entry, event.name, "interval", milliseconds(event.number),
                             [&](Settings& keys) { keys.interval_ms = event.number; });
            break;
        case Kind::MaxEntries:
            answer = set_key(rig, entry, event.name, "maxEntries", VexoSrv::Value(static_cast<int32_t>(event.number)),
                             [&](Settings& keys) { keys.max_entries = static_cast<int32_t>(event.number); });
            break;
        case Kind::Recording:
            answer = set_key(rig, entry, event.name, "recordingEnabled", VexoSrv::Value(event.number != 0),
                             [&](Settings& keys) { keys.recording = event.number != 0; });
            break;
        case Kind::Add: {
            const Settings value{event.number, 20, !event.off};
            answer = rig.host.change_config(test_domain, entry_path(event.name), value.value());
            if (entry == nullptr) {
                played.entries.push_back(Entry{});
                entry = &played.entries.back();
                entry->names.push_back({event.name, before, now_ms(), INT64_MAX});
            }
            entry->host = value;
            if (answer == VexoSrv::ErrorValue::SUCCESS) {
                entry->accept(value, now_ms(), before);
            }
            break;
        }
        case Kind::Rename:
            answer = rig.host.rename_config(test_domain, entry_path(event.name), entry_path(event.to));
            if (answer == VexoSrv::ErrorValue::SUCCESS && entry != nullptr) {
                entry->lose_name(before, now_ms());
                entry->names.push_back({event.to, before, now_ms(), INT64_MAX});
                if (entry->accepted) {
                    // The settings in force move with the name.
                    entry->add_start(now_ms(), before);
                } else {
                    // An entry whose only change was refused: the rename is
                    // the first accepted change, and takes it as the host holds it.
                    entry->accept(entry->host, now_ms(), before);
                }
            }
            break;
        case Kind::Remove:
            played.removal_names.insert(event.name);
            answer = rig.host.delete_config(test_domain, entry_path(event.name));
            if (answer == VexoSrv::ErrorValue::SUCCESS && entry != nullptr) {
                entry->listed = false;
                entry->lose_name(before, now_ms());
            }
            break;
        case Kind::Delete: {
            // "delete *" asks for the deletion of every entry (no name).
            const bool everything = event.name == every_entry;
            played.removal_names.insert(event.name);
            VexoSrv::Value write(VexoSrv::ValueType::Struct);
            write.insert("symbolName", VexoSrv::Value(everything ? std::string() : event.name));
            write.insert("disableRecording", VexoSrv::Value(false));
            VexoSrv::CommandGroup group =
                VexoTestHost::RequestBuilder(test_domain).command("DeleteDatabaseEntries", write).build();
            rig.host.request(test_domain, group);
            answer = VexoSrv::ResultPair(group.size() == 1 ? group[0].result() : VexoSrv::ErrorValue::UNEXPECTED);
            if (answer != VexoSrv::ErrorValue::SUCCESS) {
                break;
            }
            for (size_t i = 0; i < played.entries.size(); ++i) {
                if (everything ? played.entries[i].listed : &played.entries[i] == entry) {
                    played.deletions.push_back({i, before});
                }
            }
            break;
        }
        }
        if (event.kind == Kind::Interval || event.kind == Kind::Rename || event.kind == Kind::Remove ||
            event.kind == Kind::Add) {
            played.moves.push_back({event.name, event.to, before, now_ms()});
        }
        played.answers.push_back(event.text() + " -> " + std::to_string(static_cast<int>(answer.value())) + " from " +
                                 std::to_string(before - played.start_ms) + " to " +
                                 std::to_string(now_ms() - played.start_ms) + " ms");
    }

    // A key of an entry; the host keeps what it is given, and an accepted
    // change takes the whole entry as the host holds it.
    VexoSrv::ResultPair set_key(CoreRig& rig, Entry* entry, const std::string& name, const char* key,
                                const VexoSrv::Value& value, const std::function<void(Settings&)>& keep)
    {
        const int64_t begun = now_ms();
        const VexoSrv::ResultPair answer = rig.host.change_config(test_domain, entry_path(name) + "::" + key, value);
        if (entry == nullptr) {
            // A key set on a name that is no entry (its rename or addition
            // refused, or removed): the host holds a partial entry of that key
            // alone, the keys left out reading as 0 and false; without an
            // interval it is refused.
            played.entries.push_back(Entry{});
            entry = &played.entries.back();
            entry->names.push_back({name, begun, now_ms(), INT64_MAX});
            entry->host = Settings{0, 0, false};
        }
        keep(entry->host);
        if (answer == VexoSrv::ErrorValue::SUCCESS) {
            entry->accept(entry->host, now_ms(), begun);
        }
        return answer;
    }

    const Sequence& sequence;
    Played played;
    ReadLog reads;
    std::vector<std::unique_ptr<OutsideLock>> locks;
    std::vector<std::unique_ptr<OutsideLock>> outlasting;  // held through the shutdown
};

// One stored raw value.
struct RawRow {
    std::string symbol;
    int64_t archived;
    int64_t value;
    int64_t updated_ms;
};

std::vector<RawRow> raw_rows(OutsideConnection& outside)
{
    std::vector<RawRow> rows;
    outside.each_row("SELECT d.symbol, d.archived, CAST(v.value AS INTEGER), r.updated FROM record r JOIN symboldata d "
                     "ON d.rowid = r.symbolid AND d.archived = r.archived JOIN value v ON v.id = r.valueid WHERE "
                     "r.filter = 0 AND v.value IS NOT NULL ORDER BY r.updated, r.id",
                     [&](sqlite3_stmt* row) {
                         rows.push_back({reinterpret_cast<const char*>(sqlite3_column_text(row, 0)),
                                         sqlite3_column_int64(row, 1), sqlite3_column_int64(row, 2),
                                         sqlite3_column_int64(row, 3)});
                     });
    return rows;
}

// The entry that had the symbol's name when a reading was taken, unless
// that is in doubt: the name changing hands around that time (a loop reads
// a name it lost until its next refresh), or none.
struct Owner {
    const Entry* entry = nullptr;
    const Entry::Named* named = nullptr;  // the time it had the name
};

Owner named_owner_of(const Played& played, const std::string& symbol, int64_t read_ms)
{
    Owner owner;
    for (const Entry& entry : played.entries) {
        for (const Entry::Named& named : entry.names) {
            if (named.name != symbol) {
                continue;
            }
            const bool given_then = read_ms >= named.from_ms - 50 && read_ms <= named.given_ms;
            const bool taken_then = named.until_ms != INT64_MAX && read_ms >= named.until_ms - 50 &&
                                    read_ms <= named.until_ms + name_tail_ms;
            if (given_then || taken_then) {
                return {};
            }
            if (read_ms > named.given_ms && read_ms < named.until_ms) {
                owner = {&entry, &named};
            }
        }
    }
    return owner;
}

const Entry* owner_of(const Played& played, const std::string& symbol, int64_t read_ms)
{
    return named_owner_of(played, symbol, read_ms).entry;
}

// Whether the entry recorded when the reading was taken; nothing while a
// switch answered a moment before may or may not have been taken up.
std::optional<bool> recording_at(const Entry& entry, int64_t read_ms)
{
    // A switch is accepted a moment before its answer reaches the caller,
    // and its loop may take it up as soon as it is accepted.
    constexpr int64_t accepted_before_answer_ms = 50;
    std::optional<bool> state;
    for (const Entry::Switch& change : entry.switches) {
        const bool switches = state && *state != change.recording;
        if (switches && read_ms >= change.answered_ms - accepted_before_answer_ms &&
            read_ms <= change.answered_ms + switch_tail_ms) {
            return std::nullopt;
        }
        if (read_ms < change.answered_ms) {
            break;
        }
        state = change.recording;
    }
    return state;
}

// The settings the entry's last accepted change before `at_ms` put in
// force; none before its first.
std::optional<Settings> settings_at(const Entry& entry, int64_t at_ms)
{
    std::optional<Settings> settings;
    for (const auto& change : entry.in_force) {
        if (change.first <= at_ms) {
            settings = change.second;
        }
    }
    return settings;
}

// From when the loops may have held readings into a lock held through the
// shutdown: its write gap before it, and before that every lock taken as
// soon as the one before it was let go (one short lock after another keeps
// the writes waiting, each as a change that waited is answered before them).
std::optional<int64_t> held_into_outage_from(const Played& played)
{
    if (!played.outlasting_from_ms) {
        return std::nullopt;
    }
    constexpr int64_t write_gap_ms = 1000;
    constexpr int64_t next_lock_within_ms = 300;
    int64_t from = *played.outlasting_from_ms;
    for (auto lock = played.locks.rbegin(); lock != played.locks.rend(); ++lock) {
        if (lock->first < from && lock->second >= from - next_lock_within_ms) {
            from = lock->first;
        }
    }
    return from - write_gap_ms;
}

// Every reading of an entry's own symbol taken while it recorded is stored,
// and none taken while it was off; readings a lock past the wait may have
// cost, and those a deletion, a removal or a ring took, are not asked for.
// Returns how many readings the loops may have held into a lock held
// through the shutdown are not stored: the shutdown must count them lost.
int64_t readings_kept(const Played& played, const std::vector<RawRow>& rows, std::vector<std::string>& found)
{
    std::map<int64_t, const RawRow*> stored;
    for (const RawRow& row : rows) {
        stored.emplace(row.value, &row);
    }
    const std::optional<int64_t> held_from = held_into_outage_from(played);
    int64_t held_unstored = 0;
    size_t missing = 0;
    std::string first_missing;
    for (const auto& [value, read_ms] : played.reads) {
        const bool near_long_lock = std::any_of(
            played.long_locks.begin(), played.long_locks.end(), [&played, read_ms = read_ms](const auto& lock) {
                const bool outlasting = played.outlasting_from_ms && lock.first >= *played.outlasting_from_ms;
                return !outlasting && read_ms >= lock.first - 500 && read_ms <= lock.second + 1000;
            });
        const Entry* owner = owner_of(played, source_of(value), read_ms);
        if (owner == nullptr) {
            continue;
        }
        const std::optional<bool> recording = recording_at(*owner, read_ms);
        const auto at = std::to_string(read_ms - played.start_ms) + " ms";
        // Whatever came after (a lock, a removal and the name added back
        // with its rows), a reading taken while its entry was off is no row.
        if (recording == false) {
            if (stored.count(value) != 0) {
                found.push_back("value " + std::to_string(value) + ", read at " + at + " while " + owner->name() +
                                " was switched off, is stored");
            }
            continue;
        }
        const size_t index = static_cast<size_t>(owner - played.entries.data());
        const bool deleted = std::any_of(played.deletions.begin(), played.deletions.end(), [&](const auto& deletion) {
            return deletion.entry == index && deletion.requested_ms > read_ms - 50;
        });
        // A ring of none (a partial entry's maxEntries left out) records
        // nothing, also in rows a removal left that the entry took up.
        const std::optional<Settings> settings = settings_at(*owner, read_ms);
        const bool no_ring = settings && settings->max_entries == 0;
        if (near_long_lock || !owner->listed || !recording || deleted || no_ring) {
            continue;
        }
        if (stored.count(value) != 0) {
            continue;
        }
        // A ring keeps the newest rows of the newest series only.
        const std::string& name = owner->name();
        int64_t newest = -1;
        int64_t oldest_kept = INT64_MAX;
        for (const RawRow& row : rows) {
            if (row.symbol == name) {
                newest = std::max(newest, row.archived);
            }
        }
        for (const RawRow& row : rows) {
            if (row.symbol == name && row.archived == newest) {
                oldest_kept = std::min(oldest_kept, row.updated_ms);
            }
        }
        // A rename starts the name's newest series, readings of the old name
        // joining it for a while.
        const int64_t series_start =
            owner->names.size() > 1 ? owner->names.back().given_ms + name_tail_ms : owner->names.back().from_ms;
        if (read_ms < series_start || read_ms <= oldest_kept) {
            continue;
        }
        if (held_from && read_ms >= *held_from) {
            held_unstored += read_ms < played.shutdown_ms ? 1 : 0;
            continue;
        }
        if (missing++ == 0) {
            first_missing = std::to_string(value) + " of " + owner->name() + ", read at " + at;
        }
    }
    if (missing != 0) {
        found.push_back(std::to_string(missing) + " readings taken while their entry recorded are not stored, first " +
                        first_missing);
    }
    return held_unstored;
}

// No loop stops reading while work waits for a lock: between two readings of
// an entry's own symbol no longer than a few of its intervals pass, locks or
// not (the sequences' intervals are 300 ms at the most), with the slip a
// sleeping thread beside the run saw between them and the longest synced
// COMMIT a thread beside it made meanwhile.
void reads_go_on(const Played& played, std::vector<std::string>& found)
{
    std::map<std::string, std::pair<const Entry::Named*, int64_t>> last_read;
    for (const auto& [value, read_ms] : played.reads) {
        const std::string source = source_of(value);
        const Owner named_owner = named_owner_of(played, source, read_ms);
        // An entry with nothing in force yet (an addition refused, coming
        // into force with a later change) is read by no loop meanwhile.
        const bool in_force = named_owner.entry != nullptr && !named_owner.entry->in_force_begun.empty() &&
                              named_owner.entry->in_force_begun.front() <= read_ms;
        const Entry::Named* owner = in_force ? named_owner.named : nullptr;
        const auto previous = last_read.find(source);
        const int64_t apart = previous == last_read.end() ? 0 : read_ms - previous->second.second;
        if (owner != nullptr && apart > longest_pause_ms && previous->second.first == owner) {
            const SchedulingSlip::Allowance slip = played.allowance_between(previous->second.second, read_ms);
            if (apart > longest_pause_ms + slip.total()) {
                found.push_back(source + " was not read for " + std::to_string(apart) + " ms from " +
                                std::to_string(previous->second.second - played.start_ms) + " ms (" +
                                SchedulingSlip::limit_text(longest_pause_ms, slip) + " allowed)");
                return;
            }
        }
        last_read[source] = {owner, read_ms};
    }
}

// Once a lock is gone the loops write what they held of it, and the work
// that waited for it is carried out (deletions, removals, a copy's steps):
// a tick that writes much comes late, and so may the ticks of the other
// loops, whose writes take the same connection. How long that may take for
// each reading the loops held, in microseconds: one loop wrote the 8000
// readings of 200 symbols it held through a 4 s lock within its next
// interval of 100 ms on Linux (under 12.5 us each), and under wine no loop
// of the known sequences took longer across a lock's end than twice its
// interval; the margin is for a loaded machine, for wine's slower
// allocations and for the sanitizers.
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
constexpr int64_t held_write_us = 1000;
#elif defined(_WIN32)
constexpr int64_t held_write_us = 500;
#else
constexpr int64_t held_write_us = 50;
#endif
// The writes of a lock may still be under way this long after it is gone.
constexpr int64_t catching_up_ms = 1500;

// A lock as the checks of reading under locks see it: when it lasted, and
// how long the loops may take to write what they held once it is gone.
struct LockSpan {
    int64_t from_ms;
    int64_t until_ms;
    int64_t write_ms;
};

// The locks taken before a lock held through the shutdown (that one has
// checks of its own). A lock that began before the writes of an earlier one
// were done keeps the rest of them out: the loops may hold, and write once
// it is gone, every reading taken since the first lock of such a chain began.
std::vector<LockSpan> lock_spans(const Played& played)
{
    const int64_t outlasting_from = played.outlasting_from_ms.value_or(INT64_MAX);
    std::vector<int64_t> read_times = played.filler_reads;
    for (const auto& read : played.reads) {
        read_times.push_back(read.second);
    }
    std::sort(read_times.begin(), read_times.end());
    std::vector<LockSpan> spans;
    for (const auto& lock : played.locks) {
        if (lock.first >= outlasting_from) {
            continue;
        }
        int64_t chain_from = lock.first;
        for (bool longer = true; longer;) {
            longer = false;
            for (const auto& earlier : played.locks) {
                if (earlier.first < chain_from && earlier.second + catching_up_ms >= chain_from) {
                    chain_from = earlier.first;
                    longer = true;
                }
            }
        }
        const int64_t held = std::upper_bound(read_times.begin(), read_times.end(), lock.second) -
                             std::lower_bound(read_times.begin(), read_times.end(), chain_from);
        spans.push_back({lock.first, lock.second, held * held_write_us / 1000});
    }
    return spans;
}

// How much further apart than twice their interval two readings in a row
// may be when the first was taken while a lock lasted: a tick started late
// (beside the slip and the synced COMMIT measured between them), and the
// writes of every lock that ended between them or shortly before the first. Nothing when the first was taken outside every
// lock.
std::optional<int64_t> gap_beyond_intervals(const std::vector<LockSpan>& locks, int64_t before, int64_t after)
{
    const bool under_lock = std::any_of(locks.begin(), locks.end(), [before](const LockSpan& lock) {
        return before >= lock.from_ms && before <= lock.until_ms;
    });
    if (!under_lock) {
        return std::nullopt;
    }
    int64_t beyond = late_tick_ms;
    for (const LockSpan& lock : locks) {
        if (lock.until_ms + catching_up_ms >= before && lock.until_ms < after) {
            beyond += lock.write_ms;
        }
    }
    return beyond;
}

// The interval of a series for two readings in a row of it; none when the
// pair is not asked about.
using IntervalOfPair = std::function<std::optional<int64_t>(int64_t before, int64_t after)>;

// The first pair of readings in a row of `series` that starts while a lock
// lasts and is further apart than allowed; nothing when none is.
std::optional<std::string> stop_under_locks(const Played& played, const std::vector<LockSpan>& locks,
                                            const std::string& series, const std::vector<int64_t>& times,
                                            const IntervalOfPair& interval_of)
{
    const int64_t outlasting_from = played.outlasting_from_ms.value_or(INT64_MAX);
    const auto at_text = [&played](int64_t at) { return std::to_string(at - played.start_ms) + " ms"; };
    for (size_t i = 1; i < times.size() && times[i - 1] < outlasting_from; ++i) {
        const int64_t before = times[i - 1];
        const int64_t after = times[i];
        const std::optional<int64_t> beyond = gap_beyond_intervals(locks, before, after);
        if (!beyond) {
            continue;
        }
        const std::optional<int64_t> interval = interval_of(before, after);
        if (!interval) {
            continue;
        }
        const int64_t allowed = 2 * *interval + *beyond;
        if (after - before <= allowed) {
            continue;
        }
        const SchedulingSlip::Allowance slip = played.allowance_between(before, after);
        if (after - before > allowed + slip.total()) {
            return series + " was not read for " + std::to_string(after - before) + " ms from " + at_text(before) +
                   ", taken while a lock lasted, to " + at_text(after) + " (interval " + std::to_string(*interval) +
                   " ms, " + SchedulingSlip::limit_text(allowed, slip) + " allowed)";
        }
    }
    return std::nullopt;
}

// No loop stops reading while another connection's lock lasts, whatever
// waits for the lock meanwhile (a copy, removals, deletions, changes), nor
// when it is gone: of two readings in a row of an entry's own symbol, the
// first taken while a lock lasted, the second at most twice the entry's
// interval later, with a tick started late and the time the loops may take
// to write what they held of every lock that ended meanwhile or shortly
// before (unless a change that moves the name between loops came around
// them); the same of each filling symbol. And no loop falls so far behind
// meanwhile that it skips a tick: no MSG_TICK_OVERRUN while a lock lasts,
// the catching up after an earlier one excepted. Not asked: the time from a
// lock held through the shutdown on.
void reads_go_on_under_locks(const Played& played, const VexoTestHost::LogCollector& log,
                             std::vector<std::string>& found)
{
    constexpr int64_t around_move_ms = 700;
    const std::vector<LockSpan> locks = lock_spans(played);
    std::map<std::string, std::vector<int64_t>> by_source;  // values rise with each read
    for (const auto& [value, read_ms] : played.reads) {
        by_source[source_of(value)].push_back(read_ms);
    }
    for (const auto& [source, times] : by_source) {
        const IntervalOfPair interval_of = [&, &source = source](int64_t before,
                                                                 int64_t after) -> std::optional<int64_t> {
            const Owner owner = named_owner_of(played, source, before);
            if (owner.entry == nullptr || owner.named != named_owner_of(played, source, after).named) {
                return std::nullopt;
            }
            bool moved = std::any_of(played.moves.begin(), played.moves.end(), [&](const Played::Move& move) {
                return (move.name == source || move.to == source) && move.from_ms - around_move_ms <= after &&
                       move.answered_ms + around_move_ms >= before;
            });
            const Entry& entry = *owner.entry;
            for (size_t k = 0; k < entry.in_force.size(); ++k) {
                const bool new_interval =
                    k == 0 || entry.in_force[k].second.interval_ms != entry.in_force[k - 1].second.interval_ms;
                if (new_interval && entry.in_force_begun[k] - around_move_ms <= after &&
                    entry.in_force[k].first + around_move_ms >= before) {
                    moved = true;  // the loop that reads it changed around them
                }
            }
            const std::optional<Settings> in_force = settings_at(entry, before);
            if (moved || !in_force) {
                return std::nullopt;
            }
            return in_force->interval_ms;
        };
        if (std::optional<std::string> stop = stop_under_locks(played, locks, source, times, interval_of)) {
            found.push_back(*stop);
            return;
        }
    }
    for (const auto& [filler, times] : played.filler_reads_of) {
        const int64_t interval_ms = played.filler_intervals.at(filler);
        const auto interval_of = [interval_ms](int64_t, int64_t) -> std::optional<int64_t> { return interval_ms; };
        if (std::optional<std::string> stop = stop_under_locks(played, locks, filler, times, interval_of)) {
            found.push_back(*stop);
            return;
        }
    }
    if (!ticks_on_time) {
        return;
    }
    const int64_t outlasting_from = played.outlasting_from_ms.value_or(INT64_MAX);
    const auto under_a_lock = [&locks, outlasting_from](int64_t at) {
        const auto catching_up = std::any_of(locks.begin(), locks.end(), [at](const LockSpan& lock) {
            return at >= lock.until_ms && at <= lock.until_ms + catching_up_ms;
        });
        const auto lasting = std::any_of(locks.begin(), locks.end(), [at](const LockSpan& lock) {
            return at >= lock.from_ms && at <= lock.until_ms;
        });
        return lasting && !catching_up && at < outlasting_from;
    };
    for (const VexoTestHost::LogEntry& line : log.entries("MSG_TICK_OVERRUN")) {
        const int64_t at = line.time_raised.milliseconds();
        if (under_a_lock(at) && at < played.shutdown_ms) {
            found.push_back("MSG_TICK_OVERRUN " + line.parameter(0) + " " + line.parameter(1) + " at " +
                            std::to_string(at - played.start_ms) + " ms while a lock lasted");
        }
    }
}

// A lock held through the shutdown: nothing read after it was taken reaches
// the file, so every such reading of the filling symbols, and every reading
// of a recording entry the loops held into it and did not store
// (`held_unstored`), must be in a count of readings lost: the shutdown's, or
// that of an outage the writes recovered from before that lock; a bound of
// the readings held that is reached meanwhile must not hide any of them.
void readings_counted(const Played& played, int64_t held_unstored, const VexoTestHost::LogCollector& log,
                      std::vector<std::string>& found)
{
    const std::optional<int64_t> held_from = held_into_outage_from(played);
    if (!held_from) {
        return;
    }
    const int64_t from = *played.outlasting_from_ms;
    const int64_t taken = held_unstored + std::count_if(played.filler_reads.begin(), played.filler_reads.end(),
                                                        [&](int64_t read_ms) {
                                                            return read_ms >= from && read_ms < played.shutdown_ms;
                                                        });
    int64_t counted = 0;
    for (const VexoTestHost::LogEntry& line : log.entries("MSG_READINGS_LOST")) {
        counted += std::stoll(line.parameter(0));
    }
    for (const VexoTestHost::LogEntry& line : log.entries("MSG_COMMIT_RECOVERED")) {
        if (line.time_raised.milliseconds() >= *held_from) {
            counted += std::stoll(line.parameter(3));
        }
    }
    if (counted < taken) {
        found.push_back(std::to_string(taken) + " readings held into the lock held through the shutdown are in no row, " +
                        "and the lines count " + std::to_string(counted) + " lost");
    }
}

// The entries that may have had the name when a line about it was logged,
// the one that took it last first: around a removal and re-add (or a rename
// onto a name given up a moment before) the line may be either's. A name is
// had until the change that took it is answered: a rename or a removal
// waiting for a lock leaves the entry recording under it meanwhile.
std::vector<const Entry*> entries_named_at(const Played& played, const std::string& symbol, int64_t at_ms)
{
    constexpr int64_t logged_before_answer_ms = 50;
    std::vector<std::pair<int64_t, const Entry*>> found;
    for (const Entry& entry : played.entries) {
        for (const Entry::Named& named : entry.names) {
            const bool had_it = at_ms >= named.from_ms - logged_before_answer_ms &&
                                (named.lost_ms == INT64_MAX || at_ms <= named.lost_ms + logged_before_answer_ms);
            if (named.name == symbol && had_it) {
                found.emplace_back(named.from_ms, &entry);
            }
        }
    }
    std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    std::vector<const Entry*> entries;
    for (const auto& candidate : found) {
        if (std::find(entries.begin(), entries.end(), candidate.second) == entries.end()) {
            entries.push_back(candidate.second);
        }
    }
    return entries;
}

// What is wrong with a MSG_HISTORIZE_START line as one of `entry`'s: nothing
// when a change of the entry not accounted for yet started recording around
// it with the settings the line names (`next` then moves on).
std::vector<std::string> start_line_faults(const Entry& entry, size_t& next, int64_t at, const std::string& interval,
                                           const std::string& max_entries)
{
    // A change is accepted, and may start its loop, a moment before its
    // answer reaches the caller; a loop logs what it read a moment before.
    constexpr int64_t around_ms = 200;
    std::vector<std::string> faults;
    if (next < entry.starts.size() && entry.starts_begun[next] <= at + around_ms) {
        ++next;
    } else {
        faults.push_back("logged again with no change of the entry since its last one");
    }
    bool named_in_force = false;
    const std::pair<int64_t, Settings>* before = nullptr;
    const auto names = [&](const Settings& settings) {
        return std::to_string(settings.interval_ms) == interval &&
               std::to_string(settings.max_entries) == max_entries && settings.recording;
    };
    for (size_t k = 0; k < entry.in_force.size(); ++k) {
        const auto& change = entry.in_force[k];
        if (change.first <= at - around_ms) {
            before = &change;
        }
        const bool candidate = change.first > at - around_ms && entry.in_force_begun[k] <= at + around_ms;
        named_in_force = named_in_force || (candidate && names(change.second));
    }
    named_in_force = named_in_force || (before != nullptr && names(before->second));
    if (!named_in_force) {
        faults.push_back("not the settings in force" +
                         (before != nullptr ? " (" + std::to_string(before->second.interval_ms) + " " +
                                                  std::to_string(before->second.max_entries) + ")"
                                            : std::string()));
    }
    return faults;
}

// Each MSG_HISTORIZE_START names the interval and maxEntries in force for
// its entry (those of the last accepted change, or of one accepted a moment
// around the line), and each change that starts recording logs it once at
// the most: a line that no change of its entry accounts for starts nothing.
void starts_logged(const Played& played, const VexoTestHost::LogCollector& log, std::vector<std::string>& found)
{
    std::map<const Entry*, size_t> used;
    for (const VexoTestHost::LogEntry& line : log.entries("MSG_HISTORIZE_START")) {
        const std::string symbol = line.parameter(0);
        if (std::find(names.begin(), names.end(), symbol) == names.end()) {
            continue;
        }
        const int64_t at = line.time_raised.milliseconds();
        const std::string text = "MSG_HISTORIZE_START " + symbol + " " + line.parameter(1) + " " + line.parameter(2) +
                                 " at " + std::to_string(at - played.start_ms) + " ms";
        const std::vector<const Entry*> candidates = entries_named_at(played, symbol, at);
        if (candidates.empty()) {
            found.push_back(text + ": no entry had the name");
            continue;
        }
        std::vector<std::string> first_faults;
        size_t first_next = 0;
        bool accounted = false;
        for (const Entry* entry : candidates) {
            size_t next = used[entry];
            const std::vector<std::string> faults = start_line_faults(*entry, next, at, line.parameter(1), line.parameter(2));
            if (faults.empty()) {
                used[entry] = next;
                accounted = true;
                break;
            }
            if (entry == candidates.front()) {
                first_faults = faults;
                first_next = next;
            }
        }
        if (!accounted) {
            used[candidates.front()] = first_next;
            for (const std::string& fault : first_faults) {
                found.push_back(text + ": " + fault);
            }
        }
    }
}

// What the model finds wrong with the file and the log of a played sequence.
std::vector<std::string> faults(Played& played, const VexoTestHost::LogCollector& log)
{
    std::vector<std::string> found;
    const auto fault = [&found](const std::string& text) { found.push_back(text); };
    OutsideConnection outside(database_file());

    const int64_t unreachable = outside.scalar(
        "SELECT COUNT(*) FROM record r LEFT JOIN symboldata d ON d.rowid = r.symbolid AND d.archived = r.archived "
        "WHERE d.rowid IS NULL");
    if (unreachable != 0) {
        fault(std::to_string(unreachable) + " record rows belong to no symboldata row of their (symbol, archived)");
    }
    // Rows set aside bear one name per deleted symbol, whatever the number of
    // its deletions the stop left to the next start: only live names count.
    outside.each_row("SELECT symbol, archived, COUNT(*) FROM symboldata WHERE symbol NOT LIKE '::deleted::%' "
                     "GROUP BY symbol, archived HAVING COUNT(*) > 1",
                     [&](sqlite3_stmt* row) {
                         fault(std::string("(") + reinterpret_cast<const char*>(sqlite3_column_text(row, 0)) + ", " +
                               std::to_string(sqlite3_column_int64(row, 1)) + ") has " +
                               std::to_string(sqlite3_column_int64(row, 2)) + " symboldata rows");
                     });

    // Names whose removal gave up: their rows stay until the next start.
    // The shutdown names at most five of them, then "...".
    std::set<std::string> left_by_removal;
    for (const VexoTestHost::LogEntry& entry : log.entries("MSG_DELETE_FAILED")) {
        std::stringstream listed(entry.parameter(0));
        std::string name;
        while (std::getline(listed, name, ',')) {
            left_by_removal.insert(name.substr(name.find_first_not_of(' ')));
        }
    }
    // The line names rows that stay: a name only renamed away or onto has
    // none to remove (the rename took them along), so no line names it.
    // An entry renamed and removed before the loop of its old name dropped
    // that name: the loop records what it reads of the old name under it
    // meanwhile, and removes it when it drops it.
    std::set<std::string> renamed_into_removed;
    for (const Entry& entry : played.entries) {
        if (entry.listed || entry.names.size() < 2) {
            continue;
        }
        const Entry::Named& old_name = entry.names[entry.names.size() - 2];
        if (entry.names.back().until_ms <= old_name.lost_ms + name_tail_ms) {
            renamed_into_removed.insert(old_name.name);
        }
    }
    for (const std::string& name : left_by_removal) {
        if (name != "..." && played.removal_names.count(name) == 0 &&
            renamed_into_removed.count(name) == 0) {
            fault("MSG_DELETE_FAILED names " + name + ", which no removal or deletion named");
        }
    }
    // A removal whose DELETE a lock held through the shutdown kept from its
    // COMMIT leaves the rows to the next start, which removes them.
    const bool removals_kept_out = played.outlasting_from_ms.has_value();
    const auto left_there = [&left_by_removal, removals_kept_out](const std::string& name) {
        return removals_kept_out || left_by_removal.count(name) != 0 || left_by_removal.count("...") != 0;
    };
    // Where an entry's rows are at the end: under its last name, or, removed,
    // nowhere, unless an entry of that name was added back before the
    // removal's rows went (they go on as its series then).
    // An entry added back that was itself removed and added back passes the
    // rows on again: they end where the last of the chain ends.
    // A removal that gave up past its wait leaves the rows until the next
    // start: an entry of that name added back meanwhile, however much later,
    // takes them as its series.
    std::function<std::optional<std::string>(size_t)> final_name =
        [&played, &final_name, &left_by_removal](size_t index) -> std::optional<std::string> {
        const Entry& entry = played.entries[index];
        if (entry.listed) {
            return entry.name();
        }
        const Entry::Named& last = entry.names.back();
        const bool rows_left = left_by_removal.count(last.name) != 0;
        for (size_t later = index + 1; later < played.entries.size(); ++later) {
            const Entry::Named& first = played.entries[later].names.front();
            if (first.name == last.name && first.from_ms >= last.until_ms &&
                (rows_left || first.from_ms <= last.until_ms + name_tail_ms)) {
                if (std::optional<std::string> name = final_name(later)) {
                    return name;
                }
            }
        }
        return std::nullopt;
    };

    std::vector<RawRow> rows = raw_rows(outside);
    rows.erase(std::remove_if(rows.begin(), rows.end(), [](const RawRow& row) { return is_filler(row.symbol); }),
               rows.end());
    if (std::getenv("VEXO_SEQUENCE_DUMP") != nullptr) {
        for (const auto& file : std::filesystem::directory_iterator(".")) {
            std::cout << "file " << file.path().filename().string() << "\n";
        }
        for (const VexoTestHost::LogEntry& line : log.entries()) {
            std::cout << (line.time_raised.milliseconds() - played.start_ms) << " " << line.name << " "
                      << line.parameter(0) << " " << line.parameter(1) << "\n";
        }
        outside.each_row("SELECT rowid, symbol, archived, count FROM symboldata", [](sqlite3_stmt* row) {
            std::cout << "symboldata " << sqlite3_column_int64(row, 0) << " "
                      << reinterpret_cast<const char*>(sqlite3_column_text(row, 1)) << " "
                      << sqlite3_column_int64(row, 2) << " " << sqlite3_column_int64(row, 3) << "\n";
        });
        // The records of the entries' series, aggregates included, by id.
        outside.each_row("SELECT r.id, d.symbol, r.archived, r.filter, r.updated FROM record r JOIN symboldata d ON "
                         "d.rowid = r.symbolid AND d.archived = r.archived WHERE d.symbol NOT LIKE 'fill%' ORDER BY r.id",
                         [&played](sqlite3_stmt* row) {
                             std::cout << "record " << sqlite3_column_int64(row, 0) << " "
                                       << reinterpret_cast<const char*>(sqlite3_column_text(row, 1)) << " "
                                       << sqlite3_column_int64(row, 2) << " " << sqlite3_column_int64(row, 3) << " "
                                       << sqlite3_column_int64(row, 4) - played.start_ms << "\n";
                         });
    }
    std::set<int64_t> seen;
    for (const RawRow& row : rows) {
        if (!seen.insert(row.value).second) {
            fault("value " + std::to_string(row.value) + " is stored twice");
        }
        if (played.listed(row.symbol) == nullptr && !left_there(row.symbol)) {
            fault("rows stay under " + row.symbol + ", which is no entry");
            continue;
        }
        // The entries that were named like the value's symbol when it was read.
        const std::string source = source_of(row.value);
        std::set<std::string> allowed;
        for (size_t i = 0; i < played.entries.size(); ++i) {
            for (const Entry::Named& named : played.entries[i].names) {
                const int64_t until = named.until_ms == INT64_MAX ? INT64_MAX : named.until_ms + name_tail_ms;
                if (named.name == source && row.updated_ms >= named.from_ms - 50 && row.updated_ms <= until) {
                    allowed.insert(final_name(i).value_or(source));
                }
            }
        }
        if (allowed.count(row.symbol) == 0 && !left_there(row.symbol)) {
            fault("value " + std::to_string(row.value) + " of " + source + " is stored under " + row.symbol +
                  " (archive " + std::to_string(row.archived) + ")");
        }
    }

    // The loops take the last events up within the settling time, later by
    // as much as a sleeping thread beside them woke late meanwhile.
    const int64_t quiet_end_from =
        played.quiet_from_ms + settle_ms +
        played.allowance_between(played.quiet_from_ms, played.quiet_from_ms + settle_ms).total();
    for (const Played::Deletion& deletion : played.deletions) {
        // A deletion the shutdown's wait could not carry out is named, and
        // must be asked for again.
        const std::optional<std::string> name = final_name(deletion.entry);
        if (!name || left_there(*name) || left_by_removal.count(every_entry) != 0) {
            continue;
        }
        for (const RawRow& row : rows) {
            if (row.symbol == *name && row.updated_ms < deletion.requested_ms) {
                fault("value " + std::to_string(row.value) + " under " + *name + " was read before a deletion (" +
                      std::to_string(deletion.requested_ms - row.updated_ms) + " ms) and stays");
                break;
            }
        }
    }

    for (size_t i = 0; i < played.entries.size(); ++i) {
        const Entry& entry = played.entries[i];
        if (!entry.listed || !entry.accepted) {
            continue;
        }
        const std::string& name = entry.name();
        const int64_t newest = outside.scalar("SELECT MAX(archived) FROM symboldata WHERE symbol = '" + name + "'");
        std::vector<const RawRow*> series;
        for (const RawRow& row : rows) {
            if (row.symbol == name && row.archived == newest) {
                series.push_back(&row);
            }
        }
        const int32_t bound = entry.accepted->max_entries;
        const int64_t records = outside.scalar(
            "SELECT COUNT(*) FROM record r JOIN symboldata d ON d.rowid = r.symbolid AND d.archived = r.archived WHERE "
            "d.symbol = '" + name + "' AND d.archived = " + std::to_string(newest));
        // A lock held through the shutdown keeps every later write out of
        // the file, the trims of rings a copy held open included, and
        // leaves it as it was at the last commit before it: the name's
        // newest series then may still be another entry's, of another bound.
        const bool trim_kept_out = played.outlasting_from_ms.has_value();
        if (records > bound && !trim_kept_out) {
            fault(name + "'s newest series holds " + std::to_string(records) + " records (" +
                  std::to_string(series.size()) + " raw) past its maxEntries " + std::to_string(bound));
        }
        // A lock held through the shutdown leaves no quiet end, and a ring of
        // none (a partial entry's maxEntries left out) records nothing.
        if (!entry.accepted->recording || played.outlasting_from_ms || bound == 0) {
            continue;
        }
        // The quiet end: every reading of its own symbol, one after another.
        std::vector<int64_t> tail;
        for (const RawRow* row : series) {
            if (row->updated_ms >= quiet_end_from && source_of(row->value) == name) {
                tail.push_back(row->value);
            }
        }
        // A small ring holds the aggregate rows beside the raw ones. A disk
        // that held the COMMITs up for most of the quiet while left too
        // little of it to count on readings; one that held them up near its
        // end left the readings due then to after the shutdown, so the
        // quiet end counts on those its interval fits into what is left of
        // it once the machine's measure is taken off.
        const bool quiet_end_left = played.shutdown_ms - quiet_end_from >= settle_ms;
        const SchedulingSlip::Allowance tail_allowance = played.allowance_between(quiet_end_from, played.shutdown_ms);
        const int64_t tail_ms = played.shutdown_ms - quiet_end_from - tail_allowance.total();
        const size_t wanted = static_cast<size_t>(
            std::clamp<int64_t>(tail_ms / entry.accepted->interval_ms, 0, bound >= 10 ? 3 : 1));
        if (quiet_end_left && tail.size() < wanted) {
            fault(name + " recorded " + std::to_string(tail.size()) + " readings in the quiet end (" +
                  std::to_string(wanted) + " wanted at " + std::to_string(entry.accepted->interval_ms) +
                  " ms from " + std::to_string(quiet_end_from - played.start_ms) + " ms to the shutdown at " +
                  std::to_string(played.shutdown_ms - played.start_ms) + " ms, less " +
                  SchedulingSlip::measure_text(tail_allowance) + ")");
        }
        for (size_t k = 1; k < tail.size(); ++k) {
            if (tail[k] != tail[k - 1] + 1) {
                fault(name + " misses readings " + std::to_string(tail[k - 1] + 1) + " to " +
                      std::to_string(tail[k] - 1) + " in the quiet end");
                break;
            }
        }
    }

    const int64_t held_unstored = readings_kept(played, rows, found);
    readings_counted(played, held_unstored, log, found);
    reads_go_on(played, found);
    reads_go_on_under_locks(played, log, found);
    starts_logged(played, log, found);

    // One event, one line: the same line twice in a row within a moment was
    // logged by two paths.
    const std::vector<VexoTestHost::LogEntry> lines = log.entries();
    const auto text_of_line = [](const VexoTestHost::LogEntry& line) {
        std::string text = line.name;
        for (size_t i = 0; i < line.parameters.size(); ++i) {
            text += " " + line.parameter(i);
        }
        return text;
    };
    // A refused value names itself once per refused change, and two changes
    // refused back to back give the same line twice: those lines are
    // counted against the refusals instead.
    const auto names_a_refusal = [](const VexoTestHost::LogEntry& line) {
        return line.name == "MSG_INVALID_INTERVAL" || line.name == "MSG_INVALID_COUNT";
    };
    size_t refusal_lines = 0;
    for (size_t i = 0; i < lines.size(); ++i) {
        if (names_a_refusal(lines[i])) {
            ++refusal_lines;
            continue;
        }
        const int64_t apart =
            i == 0 ? INT64_MAX : lines[i].time_raised.milliseconds() - lines[i - 1].time_raised.milliseconds();
        if (apart <= 2 && text_of_line(lines[i]) == text_of_line(lines[i - 1])) {
            fault("logged twice: " + text_of_line(lines[i]));
        }
    }
    const auto refused = static_cast<size_t>(std::count_if(
        played.answers.begin(), played.answers.end(),
        [](const std::string& answer) { return answer.find(" -> 269 ") != std::string::npos; }));
    if (refusal_lines > refused) {
        fault(std::to_string(refusal_lines) + " lines name refused values for " + std::to_string(refused) +
              " changes refused");
    }

    const size_t lost_lines = log.count("MSG_READINGS_LOST");
    if (lost_lines > 1) {
        fault("MSG_READINGS_LOST logged " + std::to_string(lost_lines) + " times");
    }
    if (lost_lines != 0 && !played.lock_past_wait) {
        fault("readings counted lost with no lock past the wait: " + log.first("MSG_READINGS_LOST")->parameter(0));
    }
    const int64_t integrity = outside.scalar("SELECT COUNT(*) FROM pragma_integrity_check WHERE integrity_check <> 'ok'");
    if (integrity != 0) {
        fault("integrity check fails");
    }
    return found;
}

// Plays the sequence once in a directory of its own; the faults found.
// `answers` and `beside` take the events' answers and the worst slip and
// longest synced COMMIT measured beside the run, for the report.
std::vector<std::string> run_once(const Sequence& sequence, std::vector<std::string>* answers = nullptr,
                                  SchedulingSlip::Allowance* beside = nullptr)
{
    ScopedWorkDir dir;
    CoreRig rig(domain_configuration(200));
    Player player(sequence);
    Played played = player.play(rig);
    if (answers != nullptr) {
        *answers = played.answers;
    }
    if (beside != nullptr) {
        *beside = played.slip->allowance();
    }
    return faults(played, rig.host.log());
}

// Drops events, one at a time, while the sequence still fails; each attempt
// is a whole run, so the search stops after `attempts` of them or once
// `budget` has passed, whichever comes first: a failure is reported within
// about a minute, not after half an hour of runs.
Sequence shrink(Sequence failing, int attempts, std::chrono::seconds budget)
{
    const auto end = std::chrono::steady_clock::now() + budget;
    const auto more = [&] { return attempts > 0 && std::chrono::steady_clock::now() < end; };
    bool dropped = true;
    while (dropped && more()) {
        dropped = false;
        for (size_t i = 0; i < failing.size() && more(); ++i) {
            Sequence shorter = failing;
            shorter.erase(shorter.begin() + static_cast<std::ptrdiff_t>(i));
            --attempts;
            if (!run_once(shorter).empty()) {
                failing = shorter;
                dropped = true;
                --i;
            }
        }
    }
    return failing;
}

void play_and_report(const Sequence& sequence, const std::string& label)
{
    std::vector<std::string> answers;
    SchedulingSlip::Allowance beside;
    const std::vector<std::string> found = run_once(sequence, &answers, &beside);
    if (found.empty()) {
        return;
    }
    std::string report = label + "\n  sequence: " + text_of(sequence) +
                         "\n  a sleeping thread beside the run woke at worst " + std::to_string(beside.slip_ms) +
                         " ms late, a synced COMMIT beside it took at worst " + std::to_string(beside.sync_ms) +
                         " ms\n  answers:";
    for (const std::string& answer : answers) {
        report += "\n    " + answer;
    }
    report += "\n  faults:";
    for (const std::string& text : found) {
        report += "\n    " + text;
    }
    const char* shrinking = std::getenv("VEXO_SEQUENCE_SHRINK");
    const int attempts = shrinking != nullptr ? std::atoi(shrinking) : 30;
    const char* seconds = std::getenv("VEXO_SEQUENCE_SHRINK_SECONDS");
    const std::chrono::seconds budget(seconds != nullptr ? std::atoi(seconds) : 60);
    if (attempts > 0) {
        report += "\n  shortest sequence that still failed within " + std::to_string(budget.count()) +
                  " s: VEXO_SEQUENCE=\"" + text_of(shrink(sequence, attempts, budget)) + "\"";
    }
    ADD_FAILURE() << report;
}

// The seeds CI plays, of generate and of generate_widened, and the
// sequences that failed once, shrunk: the faults found by operators and by
// long searches, each kept as it failed.
const std::vector<uint32_t> fixed_seeds = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
// Seed 11 of generate_widened weaves a deletion of every entry and one of A
// into one lock.
const std::vector<uint32_t> fixed_widened_seeds = {1, 2, 3, 4, 5, 6, 11};

struct Regression {
    const char* name;
    const char* sequence;
};
// GoogleTest names a failing case's parameter by it, not by its bytes.
void PrintTo(const Regression& regression, std::ostream* out)
{
    *out << regression.name;
}
const Regression regressions[] = {
    // A rename and back leaves a name whose loop reads the id of one row and
    // the archive of another; the rename after it moves rows no row reaches.
    {"RenameAndBackThenAway", "rename A D; rename D A; wait 1500; rename A E; wait 500"},
    // A switched off entry renamed back and forth: one row per archive.
    {"SwitchedOffRenamedBackAndForth",
     "record A off; wait 300; rename A D; wait 700; rename D A; wait 700; rename A E; wait 300"},
    // A series renamed onto a name renamed away, then deleted: the first
    // reading after the deletion belongs to the name's new series.
    {"DeletionAfterRenameOnto", "rename A D; wait 1000; rename C A; wait 1500; delete A; wait 500"},
    // A name renamed away and back, added again at once and its maxEntries
    // set: it records, within its bound.
    {"AddedBackAfterRenames",
     "interval A 300; wait 600; rename A D; wait 1000; rename D A; wait 100; add D 300; max D 10; wait 1500"},
    // A deletion and a rename of its name, a lock, and the rename back
    // waiting for it: the deletion takes what was read before it, and every
    // ring stays within its bound.
    {"DeletionRenameAndBackUnderALock",
     "wait 1500; delete B; rename B D; wait 500; lock exclusive 700; rename D B; wait 1000"},
    // Switches asked for while a lock lasts: readings taken while the entry
    // recorded are kept, readings taken while it was off are not.
    {"SwitchesUnderALock", "lock exclusive 700; record A off; record B off; wait 1000; lock writer 700; record A on"},
    // A deletion waiting for a lock, and a smaller maxEntries of another
    // entry waiting too: the loops go on reading.
    {"DeletionAndTrimWaitingForALock", "wait 500; lock exclusive 1500; delete C; max B 3; wait 1000"},
    // Removed and added again before its loop's refresh.
    {"RemovedAndAddedAgain", "wait 800; remove A; add A 100; wait 500; remove C; wait 300; add C 200"},
    // Found by the long search (seed 207): a name renamed onto and removed
    // before any loop took it up kept its rows.
    {"RenamedOntoAndRemoved", "wait 426; rename A E; remove E; wait 439; wait 922"},
    // Found by the long search (seed 167): deletions left the ring's count
    // at its raw rows, and the aggregate rows took it past maxEntries.
    {"DeletionsThenALargerRing",
     "delete A; lock exclusive 200; lock reader 1500; wait 256; delete B; add A 200; wait 376; add E 100; interval C "
     "300; max C 20"},
    // Found by the long search (seeds 136, 177, 281): a ring whose count left
    // out its aggregate rows, or that two loops wrote while it moved between
    // them, grew past maxEntries.
    {"IntervalChangeOfAFullRing", "wait 1100; interval B 300; wait 455"},
    {"SwitchedOffThenASmallerRing", "wait 1100; record A off; wait 339; max A 3"},
    {"MovedThenDeletionAndRename", "wait 124; interval C 300; wait 633; delete B; rename B D"},
    // Found by the long search (seed 431): a symbol moved to the loop of its
    // new interval as a lock began was read by neither loop until it ended.
    {"MovedAsALockBegins",
     "add D 200; wait 165; interval B 300; wait 404; interval D 300; rename A F; lock exclusive 1500; wait 552"},
    // Found by the long search (seed 1283): a name renamed onto and removed
    // kept the settings the rename gave it, and a refused value of that name
    // recorded with them, the old name's readings included.
    {"RenamedOntoRemovedThenRefused", "rename B F; remove F; record F on; wait 500"},
    // Found by the widened search: a key set on a removed name makes the
    // host hold a partial entry, which is refused; the removed entry's loop
    // went on recording it, and its rows stayed under a name that is no entry.
    {"RemovedThenAKeySetOnItsName", "wait 500; remove B; max B 3; wait 1500"},
    // Copies back to back (the backup symbol's ring of 2): small rings that a
    // copy held open, switched off after a lock or met by the shutdown,
    // stayed past maxEntries for good.
    {"SmallRingsSwitchedOffWhileCopiesRun",
     "backup on; max C 2; max A 3; max B 3; wait 800; lock exclusive 700; wait 100; record B off; wait 600; lock "
     "exclusive 700; wait 100; record A off; wait 500"},
    // Switched off, then removed and added back at once under a lock: the
    // readings taken while it was off were stored.
    {"SwitchedOffRemovedAndAddedBackUnderALock",
     "wait 300; record A off; wait 500; lock exclusive 700; wait 300; remove A; add A 400; wait 1500"},
    // A switch-off refused past the wait, then an interval change accepted
    // under a shorter lock: the readings taken while the entry still
    // recorded were in no row and no count.
    {"RefusedSwitchInForceWithALaterChange",
     "lock exclusive 1200; wait 50; record A off; wait 1100; lock exclusive 700; wait 100; interval A 300; wait 1000"},
    // A lock held through the shutdown, the loops holding more readings than
    // their bound: those beyond it were in no count.
    {"LockThroughTheShutdownPastTheHeldBound", "fill 200; held-bound 2000; wait 500; lock exclusive 60000; wait 500"},
    // Switched off, removed and added back at once with another interval:
    // the old loop logged a second MSG_HISTORIZE_START with its own interval.
    {"SwitchedOffThenAddedBackWithAnotherInterval", "record A off; wait 300; remove A; add A 400; wait 1500"},
    // Renamed on before any loop took the name up, then renamed away: the
    // last name's loop kept it as still awaited and read it for good.
    {"RenameChainPastANameNoLoopTookUp", "rename C E; rename E F; rename F D; wait 3000"},
    // Found by the widened search (seed 5021): an entry switched off, removed
    // and added back under a lock that outlasts the addition's wait: the loop
    // took the addition up from the host before its answer, which refused it,
    // and named a start of an entry that records nothing.
    {"AnAdditionRefusedUnderALockStartsNothing",
     "record A off; wait 300; lock writer 1500; remove A; add A 100; wait 1000"},
    // Renamed away and back, then deleted: an older tree outlives the
    // deletion, and a smaller ring trimmed the archive of that tree instead
    // of its series'.
    {"SmallerRingAfterRenamesAndDeletion",
     "rename A D; wait 100; rename D A; wait 100; delete A; wait 400; record A off; max A 3"},
    // Found by the widened search (seed 36112, about one run in thirty): a
    // symbol removed and added back with another interval is held by both
    // loops for a moment; while copies run, the appends of one left the
    // other's count of the ring behind, and the ring stayed one past its
    // bound after the shutdown.
    {"TwoLoopsAppendWhileCopiesRun",
     "fill 200; interval A 100; delete C; max C 2; max B 3; wait 891; remove A; add A 300; record B off; wait 479; "
     "rename B D; wait 543; lock reader 400; wait 656; backup on; wait 708; record D off; rename D E; rename C F; "
     "wait 149; rename E D; wait 621; add E 300"},
    // Found by the widened search (seed 34265): a name removed and added
    // back under a lock, the addition refused; the loop kept reading the
    // removed entry until the next change of the list, seconds later.
    {"AnAdditionRefusedAfterARemovalUnderALock",
     "rename A F; wait 34; lock exclusive 1500; remove F; add F 400; lock exclusive 700; remove B; rename C B; "
     "lock exclusive 1200; wait 50; max F 3; wait 1100; lock exclusive 700; wait 100; interval F 200; wait 12; "
     "add C 100; interval F 100; wait 276; max F 1000; rename B D; remove F; wait 503; record C off; "
     "lock exclusive 200"},
    // Found by the widened search (seed 47070): the loop that dropped an
    // entry removed and added back under a lock, the addition refused,
    // forgot the refusal, and the loop of the refused interval took the
    // entry up, logging a start of settings never accepted. Beside a busy
    // machine (about one run in fifteen) the same loop refreshed between the
    // rename's agreement and the host's rename, and took the refused entry up
    // under the name it was renamed away from.
    {"ARefusedAdditionStaysRefusedOnceDropped",
     "rename C F; rename A E; lock writer 1500; remove F; add F 200; wait 587; rename F A; remove A; wait 378; "
     "rename B F; wait 494"},
    // Found by the widened search (seed 24034): a name removed and added back
    // under a lock, then renamed under the next one; the addition is taken up
    // and its start named under the old name while the rename waits.
    {"AnAdditionTakenUpWhileItsRenameWaits",
     "rename A E; rename B D; lock exclusive 1200; wait 50; record C off; wait 1100; lock exclusive 700; wait 100; "
     "interval C 200; lock exclusive 200; wait 283; record C off; wait 446; lock exclusive 700; wait 120; remove C; "
     "add C 200; lock exclusive 200; rename C B; max E 10; wait 1001; record E off; wait 206"},
    // Removals and a deletion waiting for a long exclusive lock took the
    // connection from the loops at each of their ticks, and the choice of
    // the backup symbol at each refresh: with many loops some stopped
    // reading for a tick or more while the lock lasted.
    {"CopiesWhileRemovalsWaitForALongLock",
     "fill 200; loops 21; backup on; max C 5; wait 800; lock exclusive 4000; wait 500; remove A; wait 500; remove B; "
     "wait 400; delete C; wait 2600"},
    // A deletion of one entry asked while a deletion of every entry waited
    // for a lock: the readings of it the loops held from the first request
    // to the second were written once the lock went. And the other order.
    {"ADeletionOfOneEntryBehindADeletionOfEverything",
     "wait 300; lock exclusive 2000; wait 300; delete *; wait 700; delete A; wait 1500"},
    {"ADeletionOfEverythingBehindADeletionOfOneEntry",
     "wait 300; lock writer 2000; wait 300; delete A; wait 700; delete *; wait 1500"},
};

// "Seed00007": a fixed case is named by the seed it plays, so that a name
// CTest lists runs that sequence again whatever its place in the table;
// five digits, as many as the seeds the search found, so that no name is
// the start of another (ctest -R Seed1 would run Seed11 too).
std::string seed_name(const ::testing::TestParamInfo<uint32_t>& info)
{
    std::string digits = std::to_string(info.param);
    digits.insert(0, digits.size() < 5 ? 5 - digits.size() : 0, '0');
    return "Seed" + digits;
}

class Sequences : public ::testing::TestWithParam<uint32_t> {};

TEST_P(Sequences, StoreWhatTheAnswersSay)
{
    play_and_report(generate(GetParam()), "seed " + std::to_string(GetParam()));
}

INSTANTIATE_TEST_SUITE_P(FixedSeeds, Sequences, ::testing::ValuesIn(fixed_seeds), seed_name);

class WidenedSequences : public ::testing::TestWithParam<uint32_t> {};

TEST_P(WidenedSequences, StoreWhatTheAnswersSay)
{
    play_and_report(generate_widened(GetParam()), "widened seed " + std::to_string(GetParam()));
}

INSTANTIATE_TEST_SUITE_P(FixedSeeds, WidenedSequences, ::testing::ValuesIn(fixed_widened_seeds), seed_name);

class KnownSequences : public ::testing::TestWithParam<Regression> {};

TEST_P(KnownSequences, StoreWhatTheAnswersSay)
{
    play_and_report(parse(GetParam().sequence), GetParam().name);
}

INSTANTIATE_TEST_SUITE_P(Found, KnownSequences, ::testing::ValuesIn(regressions),
                         [](const ::testing::TestParamInfo<Regression>& info) { return info.param.name; });

// The lock check fed series of its own, read every 100 ms with a lock from
// 1000 to 5000 ms, as a filling symbol and as an entry's own symbol: a
// loop that stops while the lock lasts is seen, whether it reads again
// while the lock lasts or only once it is gone.
TEST(LockCheck, SeesALoopThatStopsWhileALockLasts)
{
    // Longer than a loop that held the series' readings may take.
    constexpr int64_t too_long_ms = 2 * 100 + late_tick_ms + 200;
    struct Case {
        const char* name;
        int64_t stops_after_ms;
        int64_t reads_again_ms;
        bool seen;
    };
    const Case cases[] = {
        {"read on through the lock", 10000, 10000, false},
        {"stops in the lock and reads again only once it is gone", 1500, 5100, true},
        {"stops shortly before the lock ends", 4900, 4900 + too_long_ms, true},
        {"stops and reads again while the lock lasts", 2000, 2000 + too_long_ms, true},
    };
    for (const Case& stop : cases) {
        for (const bool as_entry : {false, true}) {
            SCOPED_TRACE(std::string(stop.name) + (as_entry ? ", an entry's own symbol" : ", a filling symbol"));
            Played played;
            played.locks = {{1000, 5000}};
            played.shutdown_ms = 11000;
            std::vector<int64_t> times;
            for (int64_t at = 0; at <= 10000; at += 100) {
                if (at <= stop.stops_after_ms || at >= stop.reads_again_ms) {
                    times.push_back(at);
                }
            }
            if (as_entry) {
                Entry entry;
                entry.names.push_back({"A", -100, -100, INT64_MAX});
                entry.accept(Settings{100, 1000, true}, -100);
                played.entries.push_back(entry);
                for (size_t k = 0; k < times.size(); ++k) {
                    played.reads[range_of("A") + static_cast<int64_t>(k)] = times[k];
                }
            } else {
                played.filler_reads_of[filler_name(0)] = times;
                played.filler_reads = times;
                played.filler_intervals[filler_name(0)] = 100;
            }
            std::vector<std::string> found;
            reads_go_on_under_locks(played, VexoTestHost::LogCollector(), found);
            EXPECT_EQ(!found.empty(), stop.seen) << (found.empty() ? std::string("nothing found") : found.front());
        }
    }
}

// Ticks that catch up run back to back, several within one millisecond, and
// a record's time has no finer unit. Readings dated alike were ordered in
// the ring by their record ids, which an overwrite keeps from the oldest
// record: past the ring's first turn the newer of two went first, and the
// ring stored them out of order (the quiet end's "misses readings 300103 to
// 300100"). A clock that gives every time twice stands for such ticks, in an
// order the test sets; at 350 ms no aggregate row is due, and a ring of five
// takes each pair across its turn: it must hold its readings in the order
// they were read, one after another, the newest last.
TEST(RingOrder, ReadingsDatedAlikeKeepTheirOrderInTheRing)
{
    ScopedWorkDir dir;
    CoreRig rig(domain_configuration(200));
    std::mutex clock_mutex;
    int64_t asked = 0;
    VexoSrv::Timestamp given;
    rig.probe->read_clock = [&] {
        std::lock_guard<std::mutex> lock(clock_mutex);
        if (asked++ % 2 == 0) {
            given = VexoSrv::Timestamp::now();
        }
        return given;
    };
    ReadLog reads;
    rig.host.add_symbol("A", server_domain_of("A"), reads.counter("A"));
    ASSERT_EQ(rig.init(), VexoSrv::ErrorValue::SUCCESS);
    ASSERT_EQ(rig.host.change_config(test_domain, entry_path("A"), symbol_entry(350, 5)), VexoSrv::ErrorValue::SUCCESS);
    const auto give_up = std::chrono::steady_clock::now() + 20s;
    while (reads.reads().size() < 14 && std::chrono::steady_clock::now() < give_up) {
        std::this_thread::sleep_for(20ms);
    }
    ASSERT_EQ(rig.shutdown(), VexoSrv::ErrorValue::SUCCESS);
    ASSERT_GE(reads.reads().size(), 14u);

    OutsideConnection outside(database_file());
    std::string order;
    std::vector<int64_t> ring;
    for (const RawRow& row : raw_rows(outside)) {
        ring.push_back(row.value);
        order += (order.empty() ? "" : ",") + std::to_string(row.value - range_of("A"));
    }
    ASSERT_GE(ring.size(), 2u) << order;
    for (size_t k = 1; k < ring.size(); ++k) {
        if (ring[k] != ring[k - 1] + 1) {
            ADD_FAILURE() << "the ring's raw readings by time and id: " << order;
            break;
        }
    }
    EXPECT_EQ(ring.back(), reads.reads().rbegin()->first) << "the newest reading is not the ring's last: " << order;
}

// Replays a seed, a range of seeds or a sequence given in the environment;
// skipped when none is.
TEST(SequenceSearch, PlaysWhatTheEnvironmentNames)
{
    if (const char* text = std::getenv("VEXO_SEQUENCE")) {
        play_and_report(parse(text), "VEXO_SEQUENCE");
        return;
    }
    if (const char* seed = std::getenv("VEXO_SEQUENCE_SEED")) {
        const auto number = static_cast<uint32_t>(std::strtoul(seed, nullptr, 10));
        std::cout << "seed " << number << ": " << text_of(generate_widened(number)) << "\n";
        play_and_report(generate_widened(number), "seed " + std::string(seed));
        return;
    }
    if (const char* range = std::getenv("VEXO_SEQUENCE_SEEDS")) {
        const std::string text = range;
        const size_t colon = text.find(':');
        const auto first = static_cast<uint32_t>(std::stoul(text.substr(0, colon)));
        const auto count = colon == std::string::npos ? 1u : static_cast<uint32_t>(std::stoul(text.substr(colon + 1)));
        for (uint32_t seed = first; seed < first + count; ++seed) {
            std::cout << "playing seed " << seed << std::endl;  // how far a long search got
            play_and_report(generate_widened(seed), "seed " + std::to_string(seed));
        }
        return;
    }
    GTEST_SKIP() << "no VEXO_SEQUENCE, VEXO_SEQUENCE_SEED or VEXO_SEQUENCE_SEEDS given";
}

} // namespace
