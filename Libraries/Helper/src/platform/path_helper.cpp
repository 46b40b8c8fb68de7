/*
 * Checks, splits and joins path strings by their text alone, without touching the disk.
 * root_name_from_path finds the leading drive, server or device prefix, and the parent, filename
 * and directory functions build on it, so a change to what counts as root shifts their results
 * too. Validation goes from a whole path down to valid_name for its components, where strict
 * narrows names to a small character class. get_parent_path and get_filename accept both slashes,
 * while joining and valid_path look only at the platform's own.
 */
#include "helper/path_helper.h"

#include "helper/algorithm/string.h"

#include <boost/filesystem/path.hpp>

#include <cstring>
#include <vector>

namespace VexoSrv {
namespace File {

#ifdef _WIN32
const char* const file_separator = "\\";
#else
const char* const file_separator = "/";
#endif
const char* const all_file_separators = "\\/";

namespace detail {

namespace {
// Characters no file name may hold: the control characters, the reserved
// punctuation of both platforms and, last, the zero character.
const char invalid_chars[41] = {
    1,   2,   3,   4,   5,   6,   7,   8,   9,   10,  11,  12,  13,  14,
    15,  16,  17,  18,  19,  20,  21,  22,  23,  24,  25,  26,  27,  28,
    29,  30,  31,  '<', '>', ':', '"', '/', '\\', '|', '*', '?', 0};
}  // namespace

// Built with an explicit length because the closing zero belongs to the set: construction from the
// bare pointer would stop there, and valid_name would let embedded zeros through.
const std::string windows_invalid_chars(invalid_chars, sizeof(invalid_chars));

// Returns the root as spelled in the path, or an empty string. With both slashes as separators
// "C:\x" gives "C:\", "\\server\share" gives "\\server\" and "/usr" gives "/". "C:x" gives
// nothing: a drive without a separator counts only as the whole path.
std::string root_name_from_path(const std::string& path, const char* separators) {
    auto is_separator = [separators](char c) {
        // strchr also finds the list's terminator, so without the first test a zero character in
        // the path would count as a separator.
        return c != '\0' && std::strchr(separators, c) != nullptr;
    };
    auto first_separator_from = [&](size_t start) {
        for (size_t i = start; i < path.size(); ++i) {
            if (is_separator(path[i])) return i;
        }
        return std::string::npos;
    };
    const size_t n = path.size();

    if (n < 2) return (n == 1 && is_separator(path[0])) ? path : std::string();
    if (path[1] == ':') {
        if (n == 2) return path;                         // "C:"
        if (is_separator(path[2])) return path.substr(0, 3);  // "C:/"
    }
    if (n == 2 && is_separator(path[0]) && is_separator(path[1])) return std::string();
    if (n >= 5 && is_separator(path[0]) && is_separator(path[1]) && path[2] == '?' &&
        is_separator(path[3])) {
        // Unlike in the server case below, the separator behind the name stays out of the root:
        // "\\?\C:\x" gives the six characters "\\?\C:".
        const size_t end = first_separator_from(4);  // "\\?\x"
        return end == std::string::npos ? path.substr(0, 4) : path.substr(0, end);
    }
    if (n >= 3 && is_separator(path[0]) && is_separator(path[1]) && !is_separator(path[2])) {
        const size_t end = first_separator_from(2);  // "\\server\"
        return end == std::string::npos ? path : path.substr(0, end + 1);
    }
    return is_separator(path[0]) ? path.substr(0, 1) : std::string();
}

}  // namespace detail

namespace {

bool is_separator(char c) { return c == '/' || c == '\\'; }

size_t last_separator(const std::string& path) { return path.find_last_of(all_file_separators); }

// An empty side adds no separator, and one present on both sides is dropped once: "a/" and "/b"
// give "a/b" where '/' is the platform's own.
std::string join_two(const std::string& x, const std::string& y) {
    if (x.empty()) return y;
    if (y.empty()) return x;
    const bool x_ends = x.back() == file_separator[0];
    const bool y_starts = y.front() == file_separator[0];
    if (x_ends && y_starts) return x.substr(0, x.size() - 1) + y;
    if (x_ends || y_starts) return x + y;
    return x + file_separator + y;
}

bool is_strict_name_character(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '.' || c == '_';
}

}  // namespace

bool valid_name(const std::string& name, bool strict) {
#ifndef _WIN32
    // Outside Windows a non-strict name fails only on '/', so an empty one passes.
    if (!strict) return name.find('/') == std::string::npos;
#endif
    // The Windows build applies every rule below to non-strict names too,
    // all but the character class.
    if (name.empty()) return false;
    if (strict) {
        for (char c : name) {
            if (!is_strict_name_character(c)) return false;
        }
    }
    if (name.front() == ' ' || name.back() == ' ') return false;
    if (name.find_first_of(detail::windows_invalid_chars) != std::string::npos) return false;
    if (name.back() == '.') return name == "." || name == "..";
    return true;
}

namespace {

// Every component between separators is a valid name; empty ones between two
// separators are not. An empty first component (an absolute path) is skipped
// when `absolute_allowed`; an empty last one (a trailing separator) ends the
// check as valid.
bool valid_components(const std::string& path, bool strict, bool absolute_allowed) {
    if (path.empty()) return true;
    const std::vector<std::string> components = Algorithm::split(path, file_separator);
    for (size_t i = 0; i < components.size(); ++i) {
        const std::string& component = components[i];
        if (i == 0 && component.empty() && absolute_allowed) continue;
        if (i + 1 == components.size() && component.empty()) return true;
#ifndef _WIN32
        if (i == 0 && component == "~") return false;
#endif
        if (!valid_name(component, strict)) return false;
    }
    return true;
}

#ifdef _WIN32
bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// A path may start with one prefix: "\\?\" or "\\.\" (once), "\\server" or
// a drive letter with its colon.
bool valid_windows_path(const std::string& path, bool strict, bool device_prefix_allowed) {
    if (device_prefix_allowed && (path.compare(0, 4, "\\\\?\\") == 0 || path.compare(0, 4, "\\\\.\\") == 0)) {
        std::string rest = path.substr(4);
        // "Volume{...}\x", "UNC\server\share": the first component names the
        // device, the path proper follows it.
        const std::vector<std::string> components = Algorithm::split(rest, file_separator);
        // In "C:\dir" the colon makes "C:" fail valid_name, so nothing is removed and the
        // recursion handles the drive. "UNC\server\share" becomes "server\share"; the extra 1
        // takes the separator.
        if (components.size() >= 2 && valid_name(components[0], strict) && !components[1].empty() &&
            is_ascii_letter(components[1][0])) {
            rest.erase(0, components[0].size() + 1);
        }
        return valid_windows_path(rest, strict, false);
    }
    if (path.compare(0, 2, "\\\\") == 0) return valid_components(path.substr(2), strict, false);
    if (path.size() >= 2 && is_ascii_letter(path[0]) && path[1] == ':') {
        return valid_components(path.substr(2), strict, true);
    }
    return valid_components(path, strict, true);
}
#endif

}  // namespace

bool valid_path(const std::string& path, bool strict) {
    if (path.empty()) return true;
#ifdef _WIN32
    return valid_windows_path(path, strict, true);
#else
    return valid_components(path, strict, true);
#endif
}

// Splits on '/' only, whatever the platform. The root comes off first, since the colon of "C:/"
// would fail valid_name in strict mode or on Windows. For "/usr/lib/" the empty last component is
// dropped, then "usr" and "lib" are checked.
bool is_directory_valid(const std::string& path, bool strict) {
    const std::string root = detail::root_name_from_path(path, "/");
    if (!root.empty() && root == path) return true;
    std::vector<std::string> components = Algorithm::split(path.substr(root.size()), "/");
    if (!components.empty() && components.back().empty()) components.pop_back();
    for (const std::string& component : components) {
        if (!valid_name(component, strict)) return false;
    }
    return true;
}

std::string join_path(const std::string& a, const std::string& b, const std::string& c,
                      const std::string& d, const std::string& e, const std::string& f) {
    return join_two(a, join_two(b, join_two(c, join_two(d, join_two(e, f)))));
}

std::string convert_slashes(std::string path) {
    for (char& c : path) {
#ifdef _WIN32
        if (c == '/') c = '\\';
#else
        if (c == '\\') c = '/';
#endif
    }
    return path;
}

// Asks for a root directory, not a drive: on Windows "C:x" is relative and "\x" is not.
bool is_relative_path(const std::string& path) {
    return !boost::filesystem::path(path).has_root_directory();
}

std::string translate_relative_path(const std::string& path) { return path; }

// Splits "\\server\share\f" into "server" and "share\f". Without two leading backslashes, or with
// at most three characters, the path comes back whole beside an empty first part. With no further
// backslash it comes back whole beside the server name.
NetworkPath network_path_from_string(const std::string& path) {
    if (path.size() <= 3 || path.compare(0, 2, "\\\\") != 0) return {"", path};
    const size_t end = path.find('\\', 2);
    if (end == std::string::npos) return {path.substr(2), path};
    return {path.substr(2, end - 2), path.substr(end + 1)};
}

// A separator inside or directly behind the root is no split point, so "/a" gives "/", while
// "/a/b" and "/a/" both give "/a".
std::string get_parent_path(const std::string& path) {
    const std::string root = detail::root_name_from_path(path, all_file_separators);
    const size_t separator = last_separator(path);
    if (separator != std::string::npos && separator > root.size()) return path.substr(0, separator);
    return root;
}

std::string get_filename(const std::string& path) {
    const std::string root = detail::root_name_from_path(path, all_file_separators);
    const size_t r = root.size();
    const size_t s = last_separator(path);
    const bool root_ends_in_separator = r > 0 && is_separator(root.back());
    if (s == std::string::npos) return path.substr(r);
    // The last separator lies inside the root: "/a" leaves "a", while "\\server" is all root and
    // has no filename.
    if (s < r) return root_ends_in_separator ? path.substr(r) : std::string();
    // A root such as "\\?\C:" does not include the separator behind it, which must be skipped too:
    // "\\?\C:\x" gives "x".
    if (s == r && r > 0) return root_ends_in_separator ? path.substr(r) : path.substr(r + 1);
    return path.substr(s + 1);
}

// Cuts at the last dot: "a.tar.gz" gives "a.tar", and ".profile" gives an empty string.
std::string get_filename_without_extension(const std::string& path) {
    std::string name = get_filename(path);
    const size_t dot = name.rfind('.');
    if (dot != std::string::npos) name.erase(dot);
    return name;
}

std::string get_file_ext(const std::string& path) {
    const size_t dot = path.rfind('.');
    if (dot == std::string::npos) return std::string();
    std::string ext = path.substr(dot + 1);
    if (!ext.empty() && is_separator(ext.back())) ext.pop_back();
    return ext;
}

// Changes the caller's string and returns a reference to it. The old dot is erased as well, so ext
// must bring its own: "a.txt" with ".bak" gives "a.bak". Without a dot in path, ext is simply
// appended.
std::string& replace_file_ext(std::string& path, const std::string& ext) {
    const size_t dot = path.rfind('.');
    if (dot != std::string::npos) path.erase(dot);
    path += ext;
    return path;
}

}  // namespace File
}  // namespace VexoSrv
