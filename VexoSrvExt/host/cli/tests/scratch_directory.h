#pragma once
// A fresh folder under the temporary directory, the current directory while
// this object lives: vexo-host's runner works in the current directory.
// Afterwards the former current directory is back and the folder is gone
// with everything in it (files read from it must be closed by then: Windows
// refuses to remove an open file).

#include <unistd.h>

#include <filesystem>
#include <string>

class ScratchDirectory {
public:
    explicit ScratchDirectory(const std::string& name)
        : path(std::filesystem::temp_directory_path() / (name + "_" + std::to_string(getpid()))),
          before(std::filesystem::current_path()) {
        std::filesystem::remove_all(path);
        std::filesystem::create_directories(path);
        std::filesystem::current_path(path);
    }
    ~ScratchDirectory() {
        std::error_code ignored;
        std::filesystem::current_path(before, ignored);
        std::filesystem::remove_all(path, ignored);
    }
    ScratchDirectory(const ScratchDirectory&) = delete;
    ScratchDirectory& operator=(const ScratchDirectory&) = delete;

    const std::filesystem::path path;

private:
    const std::filesystem::path before;
};
