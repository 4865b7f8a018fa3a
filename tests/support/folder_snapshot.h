// What a folder holds, name by name, for tests that must show that nothing
// but the file the user named was created, changed or deleted.
#pragma once

#include "support/temp_dir.h"

#include <filesystem>
#include <map>
#include <string>

// Every name under root with its contents (links as their targets), so that
// comparing two snapshots shows any file created, changed or deleted.
inline std::map<std::string, std::string> Snapshot(const std::string& root)
{
    namespace fs = std::filesystem;
    std::map<std::string, std::string> entries;
    const std::string prefix = (fs::path(root) / "").string();
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(root)) {
        // By the letters: fs::relative would follow links.
        const std::string name = entry.path().string().substr(prefix.size());
        const fs::file_status status = entry.symlink_status();
        if (fs::is_symlink(status))
            entries[name] = "link to " + fs::read_symlink(entry.path()).string();
        else if (fs::is_directory(status))
            entries[name] = "directory";
        else if (fs::is_regular_file(status))
            entries[name] = "file: " + CTempDir::Read(entry.path().string());
        else
            entries[name] = "special file";
    }
    return entries;
}
