#pragma once
// Path text: taking paths apart, joining pieces and validating names, on the
// text alone. Nothing here consults the file system.
//
// Paths are byte strings, UTF-8 by convention. Both "/" and "\" are
// recognised when a path is taken apart; "/" is what this library writes, in
// the Windows build "\", which also has its own name and path rules.
// Thread safety: stateless; any thread. Failures: none, nothing throws.

#include <string>

namespace VexoSrv {
namespace File {

// The separator this library writes.
extern const char* const file_separator;
// The separators recognised when a path is taken apart.
extern const char* const all_file_separators;

// The two parts of "\\server\path": see network_path_from_string.
struct NetworkPath {
    std::string server;
    std::string path;
};

// Strict names hold only ASCII letters, digits, '-', '.' and '_' and end in
// '.' only as "." or ".."; non-strict names merely hold no '/'. In the
// Windows build non-strict names follow every strict rule but the character
// class: not empty, no leading or trailing space, none of the invalid
// characters, a trailing '.' only in "." and "..".
bool valid_name(const std::string& name, bool strict);
// Every "/"-separated component is a valid name; a leading "~" is invalid.
// In the Windows build components are "\"-separated, there is no "~" rule,
// and one prefix may lead: "\\?\" or "\\.\", "\\server" or a drive letter.
bool valid_path(const std::string& path, bool strict);
bool is_directory_valid(const std::string& path, bool strict);

// Joins the pieces with exactly one separator (file_separator) between
// non-empty neighbours.
std::string join_path(const std::string& a, const std::string& b, const std::string& c = "",
                      const std::string& d = "", const std::string& e = "",
                      const std::string& f = "");
// Every "\" becomes "/"; in the Windows build every "/" becomes "\".
std::string convert_slashes(std::string path);
bool is_relative_path(const std::string& path);
// Relative paths stay as they are.
std::string translate_relative_path(const std::string& path);
NetworkPath network_path_from_string(const std::string& path);

// "/a/b.txt" -> "b.txt"; "/a/" -> "".
std::string get_filename(const std::string& path);
// The file name cut before its last '.'.
std::string get_filename_without_extension(const std::string& path);
// "/a/b" -> "/a"; "/a" -> "/"; "a" -> "".
std::string get_parent_path(const std::string& path);
// The text after the last '.' of the whole path, one trailing separator removed.
std::string get_file_ext(const std::string& path);
// Replaces everything from the last '.' by `ext` (which carries its own dot),
// or appends it; returns the changed path.
std::string& replace_file_ext(std::string& path, const std::string& ext);

namespace detail {
// The root of a path: "/", "C:", "C:/", "\\server\", "\\?\x" or "".
std::string root_name_from_path(const std::string& path, const char* separators);
// The characters a strict file name may not hold, the zero character included.
extern const std::string windows_invalid_chars;
}  // namespace detail

}  // namespace File
}  // namespace VexoSrv
