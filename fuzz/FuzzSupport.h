#pragma once
// Shared by the fuzz targets that go through files: a folder of their own for the run, the input
// written as a file in it, and a prompt that keeps the last message instead of printing it.
#include "project/Messages.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

namespace fuzzfiles {

// A fresh folder, removed when the run ends: in memory where the system offers it (the targets
// write files for every input, and saving syncs them to disk), else in the temporary folder.
inline const std::filesystem::path& Folder()
{
    // Never destroyed: the clean-up at exit still needs it.
    static const std::filesystem::path* folder = [] {
        std::error_code ec;
        const std::filesystem::path base =
            std::filesystem::is_directory("/dev/shm", ec) ? "/dev/shm" : std::filesystem::temp_directory_path();
        auto* p = new std::filesystem::path(base / ("qxfuzz-" + std::to_string(::getpid())));
        std::filesystem::remove_all(*p);
        std::filesystem::create_directories(*p);
        std::atexit([] {
            std::error_code ec;
            std::filesystem::remove_all(Folder(), ec);
        });
        return p;
    }();
    return *folder;
}

inline std::string Path(const std::string& name) { return (Folder() / name).string(); }

inline void Write(const std::string& path, const std::uint8_t* data, std::size_t size)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), std::streamsize(size));
}

// Message boxes and questions are answered silently; the last text shown is kept.
class TQuietPrompt final : public IPrompt {
public:
    std::string Last;
    int Shown = 0;
    void ShowMessage(const std::string& text, TMsgIcon) override
    {
        Last = text;
        ++Shown;
    }
    TAnswer Ask(const std::string& text, const std::vector<TAnswer>& buttons, TMsgIcon) override
    {
        Last = text;
        return buttons.empty() ? TAnswer::Ok : buttons.front();
    }
    std::string OpenFileName(const std::string&, const std::string&, const std::string&) override { return {}; }
    std::string SaveFileName(const std::string&, const std::string&, const std::string&) override { return {}; }
    std::string ChooseFolder(const std::string&, const std::string&) override { return {}; }
    bool ChooseColor(int&) override { return false; }
};

inline TQuietPrompt& QuietPrompt()
{
    static TQuietPrompt* prompt = [] {
        auto* p = new TQuietPrompt;
        SetPrompt(p);
        return p;
    }();
    return *prompt;
}

} // namespace fuzzfiles
