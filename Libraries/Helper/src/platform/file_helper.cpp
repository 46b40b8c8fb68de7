/*
 * Builds path clean-up, listing, copying, moving and removal on a small set of platform calls, so
 * that the recursion and the rules about paths sit in one place. Listing is the base of the larger
 * operations: copying a tree walks it level by level, and removing an extension's files uses it to
 * find the folders to test. Moving tries a rename and falls back on copy and delete when the
 * options allow it. The state kept between calls is the executable's directory, cached under a
 * mutex.
 */
#include "helper/file_helper.h"

#include "VexoSrvExtData.h"
#include "file_system.h"
#include "helper/algorithm/string.h"
#include "helper/iso8601.h"
#include "helper/singleton.h"

#include <boost/thread/lock_guard.hpp>
#include <boost/thread/mutex.hpp>

namespace VexoSrv {
namespace File {

// The directory of the running executable, found once per loaded library.
struct BinaryPathCache {
    // Empty until a lookup has succeeded; read and written under `mutex`.
    std::string path;
    boost::mutex mutex;
};

namespace {

const int kAccessDenied = 5;  // the refusal of a directory copy that cannot create its target

// "dir" -> "dir" + separator; "" stays "" (the current directory).
std::string as_directory(std::string directory) {
    // A '/' counts as an ending even where the native separator differs, so "dir/" is not given a
    // second one.
    if (!directory.empty() && directory.back() != '/' && directory.back() != file_separator[0]) {
        directory += file_separator;
    }
    return directory;
}

}  // namespace

// ---------------------------------------------------------------------------
// Backup names

std::string get_backup_path_prefix() {
    std::string prefix = "backup_" + ns_to_iso(Timestamp::now().nanoseconds());
    // Windows does not allow ':' in a file name, so 12:30:00 becomes 12_30_00.
    Algorithm::replace_all(prefix, ':', '_');
    return prefix;
}

// `name` must not be null, since it is turned into a std::string.
std::string get_backup_path(const char* name) {
    return get_backup_path_prefix() + "." + sanitize_filename(name);
}

// Builds the result one character at a time and judges a separator by what the result ends with at
// that moment, not by the input before it. "a//b" gives "a/b", "C:/x" gives "Cx" and an empty name
// stays empty.
std::string sanitize_filename(const std::string& name) {
    std::string result;
    bool first = true;
    for (char c : name) {
        const bool separator = c == '/' || c == '\\';
        if (result.empty()) {
            // A separator that a removal brought to the front would make the
            // name absolute ("..//etc" must not become "/etc").
            if (first || !separator) result += c;
        } else if (separator && result.back() == c) {
            // doubled separator: keep one
        } else if (separator && result.back() == ':') {
            result.pop_back();
        } else if (separator && result.size() >= 2 && Algorithm::ends_with(result, "..")) {
            // The separator is dropped along with the dots: in "a/../b" the result falls back to
            // "a/", which already ends in one, and becomes "a/b".
            result.resize(result.size() - 2);
        } else {
            result += c;
        }
        first = false;
    }
    // A last ".." would name the parent folder ("./.." and ".." climb out).
    const size_t size = result.size();
    // Dots that belong to a longer name stay: "a.." is kept, while "a/.." becomes "a/".
    if (Algorithm::ends_with(result, "..") &&
        (size == 2 || result[size - 3] == '/' || result[size - 3] == '\\'))
        result.resize(size - 2);
    return result;
}

// ---------------------------------------------------------------------------
// Listing

std::vector<std::string> listfiles(std::string path, const std::string& pattern, int flags,
                                   bool path_is_directory, std::vector<FileInfo>* records) {
    if (records) records->clear();
    std::vector<std::string> out;
    listfiles(std::move(path), pattern, flags, path_is_directory, out, records);
    return out;
}

// Appends to `out` and `records` without clearing them, which lets the recursion share both. The
// two grow together, so when both start empty records[i] describes out[i].
void listfiles(std::string path, const std::string& pattern, int flags, bool path_is_directory,
               std::vector<std::string>& out, std::vector<FileInfo>* records) {
    // A bare file name has an empty parent: that is the current directory,
    // not the root that a blindly appended separator would make of it.
    const std::string directory = as_directory(path_is_directory ? path : get_parent_path(path));
    for (const platform::DirectoryEntry& entry :
         platform::list_directory(directory, pattern, records != nullptr)) {
        const std::string entry_path = directory + entry.name;
        // Descends before the entry itself is tested, so a folder whose name misses the pattern is
        // still searched, and a folder's contents come before the folder in the result.
        if (entry.is_directory && (flags & ListRecursive)) {
            listfiles(entry_path, pattern, flags, true, out, records);
        }
        // Without ListDirectories a folder can be searched but is not reported; ListNoFiles leaves
        // the files out.
        const bool wanted_kind = (!entry.is_directory || (flags & ListDirectories)) &&
                                 (entry.is_directory || !(flags & ListNoFiles));
        if (!wanted_kind || !entry.matches) continue;
        out.push_back(entry_path);
        if (records) records->push_back(entry.info);
    }
}

// ---------------------------------------------------------------------------
// Deleting

bool delete_file(const std::string& path, unsigned retries) {
    int error = 0;
    return delete_file(path, error, retries);
}

bool delete_directory(const std::string& path, unsigned retries) {
    int error = 0;
    return delete_directory(path, error, retries);
}

// ---------------------------------------------------------------------------
// Creating

int create_directory(const std::string& path) { return platform::make_directory(path); }

// Creates the missing folders from the outermost inwards, because a folder can be made only inside
// one that exists: "a/b/c" tries "a", then "a/b", then "a/b/c". A path without components counts
// as done. After a failure the folders already made stay.
bool create_directory_recursive(const std::string& path) {
    const NetworkPath network = network_path_from_string(path);
    const std::string separator = network.server.empty() ? file_separator : "\\";
    std::vector<std::string> components = Algorithm::split(network.path, separator);
    if (components.empty()) return true;
    // Puts the leading separator back on the first component; without it an absolute path would be
    // created under the current directory.
    if (network.server.empty() && Algorithm::starts_with(path, file_separator)) {
        components.front() = file_separator + components.front();
    }
    std::string current;
    for (const std::string& component : components) {
        current = join_path(current, component);
        if (is_directory(current)) continue;
        // Zero is the failure here, unlike rename_path and copy_regular_file, where it means
        // success.
        if (platform::make_directory(current) == 0) return false;
    }
    return true;
}

// ---------------------------------------------------------------------------
// Moving and copying

bool move_file(const std::string& source, const std::string& destination, int options,
               int& error) {
    // A rename needs no copying of the contents, so it is tried first. `error` is left untouched
    // when it succeeds.
    const int renamed = platform::rename_path(source, destination);
    if (renamed == 0) return true;
    if (!(options & MoveAllowCopy)) {
        error = renamed;
        return false;
    }
    // The source is deleted only after the whole copy has succeeded. If that deletion fails, the
    // result is false although the copy is in place.
    if (!copy_file_or_directory(source, destination, {}, error)) return false;
    return is_directory(source) ? delete_directory(source, error, 0) : delete_file(source, error, 0);
}

bool move_file(const std::string& source, const std::string& destination, int options) {
    int error = 0;
    return move_file(source, destination, options, error);
}

// Copies a file directly and a folder by calling itself for its direct entries, stopping at the
// first failure and leaving what was copied so far. An excluded path counts as success. It is
// compared as text, so inside a folder it must be spelled as listfiles builds it: source,
// separator, name.
bool copy_file_or_directory(const std::string& source, const std::string& destination,
                            const std::vector<std::string>& excluded, int& error) {
    for (const std::string& skip : excluded) {
        if (skip == source) return true;
    }
    if (!is_directory(source)) {
        error = platform::copy_regular_file(source, destination);
        return error == 0;
    }
    if (!create_directory_recursive(destination)) {
        // create_directory_recursive reports no code, so a fixed one stands for whatever went
        // wrong.
        error = kAccessDenied;
        return false;
    }
    // Not recursive, since the call below descends by itself; ListDirectories is needed for
    // subfolders to appear at all.
    for (const std::string& entry : listfiles(source, "*", ListDirectories, true)) {
        // A destination inside the source is not copied into itself.
        if (entry == destination) continue;
        std::string relative = entry;
        // Source "a/b" and entry "a/b/c" leave "/c", which is then joined to the destination.
        Algorithm::replace(relative, source, "");
        if (!copy_file_or_directory(entry, join_path(destination, relative), excluded, error)) {
            return false;
        }
    }
    return true;
}

bool copy_file_or_directory(const std::string& source, const std::string& destination,
                            const std::vector<std::string>& excluded) {
    int error = 0;
    return copy_file_or_directory(source, destination, excluded, error);
}

// ---------------------------------------------------------------------------
// Attributes

bool exists_file(const std::string& path) { return exists_file_or_directory(path) == 1; }

bool exists_directory(const std::string& path) { return exists_file_or_directory(path) == 2; }

bool is_directory(const std::string& path) { return exists_directory(path); }

// ---------------------------------------------------------------------------
// Well-known directories

std::string get_binary_path() {
    BinaryPathCache& cache = Singleton<BinaryPathCache>::get();
    {
        boost::lock_guard<boost::mutex> lock(cache.mutex);
        // The returned copy is made before the lock is released.
        if (!cache.path.empty()) return cache.path;
    }
    // Asked without the lock: two first callers both find the same answer.
    const std::string executable = platform::read_executable_path();
    // A failed lookup is not cached, so the next call asks again.
    if (executable.empty()) return std::string();
    const std::string directory = as_directory(get_parent_path(executable));
    boost::lock_guard<boost::mutex> lock(cache.mutex);
    cache.path = directory;
    return directory;
}

// ---------------------------------------------------------------------------
// Removing an extension's files

namespace {

bool holds_file(const std::string& directory, const std::string& pattern) {
    return !listfiles(directory, pattern, ListFiles, true).empty();
}

// An extension's own directory holds its configuration, its schema and its library.
bool is_extension_directory(const std::string& directory) {
    // All three must be present; a folder with just some of them is not taken for an extension.
    return holds_file(directory, "Config.json") && holds_file(directory, "Schema.json") &&
           (holds_file(directory, "dll") || holds_file(directory, "so"));
}

}  // namespace

// Carries on after a failed deletion, and a later success does not reset the result. 0 means that
// nothing failed, also when there was nothing to delete. The codes in `error` are not passed on.
int delete_extension_files(const std::string& directory, const std::vector<std::string>& keep) {
    int result = 0;
    int error = 0;
    auto note = [&result](bool deleted) {
        if (!deleted) result = static_cast<int>(ErrorValue::INSUFFICIENT_ACCESS);
    };

    // The list is complete before the first deletion, so removing folders does not disturb the
    // walk.
    for (const std::string& subdirectory :
         listfiles(directory, "*", ListDirectories | ListNoFiles, true)) {
        bool kept = false;
        // `keep` is matched against the listed path, `directory` plus separator plus name, so a
        // bare folder name does not match below a non-empty `directory`.
        for (const std::string& k : keep) kept = kept || k == subdirectory;
        if (!kept && is_extension_directory(subdirectory)) {
            note(delete_directory(subdirectory, error, 0));
        }
    }
    for (const char* name : {"logger.db", "logger.db-journal"}) {
        const std::string file = join_path(directory, name);
        // Tested first so that a missing file does not count as a failure.
        if (exists_file(file)) note(delete_file(file, error, 0));
    }
    for (const char* name : {"historize", "www"}) {
        const std::string tree = join_path(directory, name);
        if (exists_directory(tree)) note(delete_directory(tree, error, 0));
    }
    return result;
}

}  // namespace File
}  // namespace VexoSrv
