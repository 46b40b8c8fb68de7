/*
 * Splits a Windows command line into UTF-8 arguments and frees them again. The system call makes
 * the wide-character split, and each argument is then copied into an array of its own, so the
 * result outlives the system's block and must go back through free_utf8_argv with the same count.
 */
#include "helper/utf8_helper.h"

#include "helper/wide_text.h"

#include <windows.h>

#include <shellapi.h>

#include <cstring>
#include <memory>

namespace VexoSrv {
namespace UTF8 {

namespace {

struct LocalFree {
    void operator()(wchar_t** arguments) const { ::LocalFree(arguments); }
};

}  // namespace

char** command_line_to_utf8_argv(const wchar_t* command_line, int& count) {
    if (command_line == nullptr || *command_line == L'\0') return nullptr;
    count = 0;
    int found = 0;
    std::unique_ptr<wchar_t*, LocalFree> arguments(::CommandLineToArgvW(command_line, &found));
    if (!arguments) return nullptr;
    char** argv = new char*[static_cast<size_t>(found)]();
    try {
        for (int i = 0; i < found; ++i) {
            const std::string text = detail::from_wide(arguments.get()[i]);
            argv[i] = new char[text.size() + 1];
            std::memcpy(argv[i], text.c_str(), text.size() + 1);
            // Raised only once the text is complete, so after an exception count covers exactly
            // the arrays to free.
            ++count;
        }
    } catch (...) {
        // Memory ran out: nothing built so far outlives the exception.
        free_utf8_argv(argv, count);
        count = 0;
        throw;
    }
    return argv;
}

void free_utf8_argv(char** argv, int count) {
    if (argv == nullptr) return;
    for (int i = 0; i < count; ++i) delete[] argv[i];
    delete[] argv;
}

}  // namespace UTF8
}  // namespace VexoSrv
