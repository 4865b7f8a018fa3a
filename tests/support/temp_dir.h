// A scratch directory removed with everything in it at the end of a test.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

class CTempDir {
public:
    CTempDir() : CTempDir(std::filesystem::temp_directory_path().string()) {}
    // A scratch directory in base, which must exist.
    explicit CTempDir(const std::string& base)
    {
        std::string pattern = (std::filesystem::path(base) / "zem_test_XXXXXX").string();
        const char* made = mkdtemp(pattern.data());
        m_path = made ? made : "";
    }
    ~CTempDir()
    {
        if (m_path.empty())
            return;
        std::error_code error;
        std::filesystem::permissions(m_path, std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, error);
        std::filesystem::remove_all(m_path, error);
    }
    CTempDir(const CTempDir&) = delete;
    CTempDir& operator=(const CTempDir&) = delete;

    // False when the directory could not be made.
    bool Made() const { return !m_path.empty(); }

    std::string Path(const std::string& name) const { return (std::filesystem::path(m_path) / name).string(); }

    // Writes bytes to name and returns its path.
    std::string Write(const std::string& name, const std::string& bytes) const
    {
        const std::string path = Path(name);
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }

    static std::string Read(const std::string& path)
    {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

private:
    std::string m_path;
};
