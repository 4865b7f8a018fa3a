#include "framework/profile.h"

#include "base/file.h"
#include "base/messages.h"
#include "base/strings.h"

#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <iterator>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

bool SameName(const CString& a, const CString& b)
{
    return a.size() == b.size() && ::strncasecmp(a.data(), b.data(), a.size()) == 0;
}

CString Trim(const CString& s)
{
    const size_t first = s.find_first_not_of(" \t");
    if (first == CString::npos)
        return CString();
    const size_t last = s.find_last_not_of(" \t");
    return s.substr(first, last - first + 1);
}

// Blanks at either end of a value would be lost on reading, so such values
// (and values that already start and end with a quote) are written quoted.
CString Quote(const CString& value)
{
    if (value.empty())
        return value;
    const bool blankEnd = value.front() == ' ' || value.front() == '\t' || value.back() == ' ' || value.back() == '\t';
    const bool quoted = value.size() >= 2 && value.front() == '"' && value.back() == '"';
    return blankEnd || quoted ? '"' + value + '"' : value;
}

CString Unquote(const CString& value)
{
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
        return value.substr(1, value.size() - 2);
    return value;
}

// Settings take a few KiB; anything much larger is not a profile.
constexpr off_t kMaxProfileSize = 4 * 1024 * 1024;

// Reads the profile at path into *pText: only a regular file, of at most
// kMaxProfileSize bytes (a device such as /dev/zero never ends, a FIFO
// would wait for a writer). A missing file is an empty profile. Answers
// the reason, as a file error, when the file is there but cannot be read.
bool ReadProfile(const CString& path, CString* pText, CFileException* pError)
{
    pText->clear();
    int fd;
    do {
        fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        if (errno == ENOENT)
            return true;
        *pError = CFileException::FromErrno(errno, path);
        return false;
    }
    struct stat st;
    bool ok = ::fstat(fd, &st) == 0;
    if (ok && !S_ISREG(st.st_mode)) {
        *pError = CFileException(CFileException::invalidFile, 0, path);
        ok = false;
    } else if (ok && st.st_size > kMaxProfileSize) {
        *pError = CFileException(CFileException::genericException, EFBIG, path);
        ok = false;
    }
    char buffer[65536];
    while (ok) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 || static_cast<off_t>(pText->size()) + n > kMaxProfileSize) {
            *pError = n < 0 ? CFileException::FromErrno(errno, path)
                            : CFileException(CFileException::genericException, EFBIG, path);
            ok = false;
            break;
        }
        if (n == 0)
            break;
        pText->append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    if (!ok)
        pText->clear();
    return ok;
}

} // namespace

void CProfileFile::Load(const CString& path)
{
    m_strPath = path;
    CString text;
    CFileException error;
    m_bReadable = ReadProfile(path, &text, &error);
    m_strReadError.clear();
    if (!m_bReadable) {
        // One line for the status bar: the name, then why.
        const CString reason = error.m_lOsError == EFBIG ? MessageText(MessageId::profileTooLarge)
                                                         : CFileException(error.m_cause, error.m_lOsError, CString())
                                                               .GetErrorMessage();
        m_strReadError = path + ": " + reason;
    }
    Parse(text);
}

void CProfileFile::Parse(const CString& text)
{
    m_sections.clear();
    m_sections.push_back(Section());
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        if (end == CString::npos)
            end = text.size();
        CString line = text.substr(pos, end - pos);
        pos = end + 1;
        if (!line.empty() && line.back() == '\r')
            line.pop_back();

        const CString trimmed = Trim(line);
        if (!trimmed.empty() && trimmed.front() == '[') {
            const size_t close = trimmed.find(']');
            if (close != CString::npos) {
                m_sections.push_back(Section{Trim(trimmed.substr(1, close - 1)), {}});
                continue;
            }
        }
        Line entry;
        entry.text = line;
        const size_t equals = line.find('=');
        if (!trimmed.empty() && trimmed.front() != ';' && equals != CString::npos) {
            entry.key = Trim(line.substr(0, equals));
            entry.value = Unquote(Trim(line.substr(equals + 1)));
        }
        m_sections.back().lines.push_back(entry);
    }
}

CProfileFile::Section* CProfileFile::FindSection(const CString& name)
{
    for (Section& section : m_sections)
        if (!section.name.empty() && SameName(section.name, name))
            return &section;
    return nullptr;
}

const CProfileFile::Section* CProfileFile::FindSection(const CString& name) const
{
    return const_cast<CProfileFile*>(this)->FindSection(name);
}

CString CProfileFile::GetString(const CString& section, const CString& key, const CString& def) const
{
    if (const Section* found = FindSection(section))
        for (const Line& line : found->lines)
            if (!line.key.empty() && SameName(line.key, key))
                return line.value;
    return def;
}

int CProfileFile::GetInt(const CString& section, const CString& key, int def) const
{
    const Section* found = FindSection(section);
    if (!found)
        return def;
    for (const Line& line : found->lines) {
        if (line.key.empty() || !SameName(line.key, key))
            continue;
        const char* p = line.value.c_str();
        const bool negative = *p == '-';
        if (*p == '-' || *p == '+')
            ++p;
        long long n = 0;
        for (; *p >= '0' && *p <= '9' && n <= 0x7FFFFFFFLL; ++p)
            n = n * 10 + (*p - '0');
        if (n > 0x7FFFFFFFLL)
            n = 0x7FFFFFFFLL;
        return static_cast<int>(negative ? -n : n);
    }
    return def;
}

BOOL CProfileFile::WriteString(const CString& section, const CString& key, const CString& value)
{
    if (value.find_first_of("\r\n") != CString::npos)
        return FALSE;
    Section* found = FindSection(section);
    if (!found) {
        m_sections.push_back(Section{section, {}});
        found = &m_sections.back();
    }
    for (Line& line : found->lines) {
        if (!line.key.empty() && SameName(line.key, key)) {
            line.value = value;
            line.text.clear();
            return TRUE;
        }
    }
    // New keys go after the section's last entry, ahead of the blank lines
    // that separate it from the next section.
    auto at = found->lines.end();
    while (at != found->lines.begin() && Trim(std::prev(at)->text).empty() && std::prev(at)->key.empty())
        --at;
    found->lines.insert(at, Line{CString(), key, value});
    return TRUE;
}

void CProfileFile::WriteInt(const CString& section, const CString& key, int value)
{
    WriteString(section, key, StrFormat("%d", value));
}

void CProfileFile::DeleteSection(const CString& section)
{
    for (auto it = m_sections.begin(); it != m_sections.end(); ++it) {
        if (!it->name.empty() && SameName(it->name, section)) {
            m_sections.erase(it);
            return;
        }
    }
}

void CProfileFile::ClearSection(const CString& section)
{
    Section* found = FindSection(section);
    if (!found)
        return;
    auto blankEnd = found->lines.end();
    while (blankEnd != found->lines.begin() && Trim(std::prev(blankEnd)->text).empty() &&
           std::prev(blankEnd)->key.empty())
        --blankEnd;
    found->lines.erase(found->lines.begin(), blankEnd);
}

CString CProfileFile::Format() const
{
    CString text;
    for (const Section& section : m_sections) {
        if (!section.name.empty())
            text += '[' + section.name + "]\n";
        for (const Line& line : section.lines) {
            if (!line.key.empty() && line.text.empty())
                text += line.key + '=' + Quote(line.value) + '\n';
            else
                text += line.text + '\n';
        }
    }
    return text;
}

BOOL CProfileFile::Save() const
{
    // A profile that could not be read holds what we never saw (the
    // recent-file list, other programs' sections): it is not replaced.
    m_bRefusedAsReadHere = false;
    if (m_strPath.empty() || !m_bReadable)
        return FALSE;
    // A profile that names a file the program reads (ZEM_VIEW_PROFILE set to
    // the download file, a link to it) would get the settings appended to
    // that file: refused, as the print to a file refuses it.
    if (m_isReadHere && m_isReadHere(m_strPath)) {
        m_bRefusedAsReadHere = true;
        return FALSE;
    }
    const CString text = Format();
    CString now;
    CFileException error;
    std::error_code missing;
    const bool exists = std::filesystem::exists(m_strPath, missing);
    if (exists ? ReadProfile(m_strPath, &now, &error) && text == now : text.empty())
        return TRUE;

    const std::filesystem::path path(m_strPath);
    if (path.has_parent_path())
        std::filesystem::create_directories(path.parent_path(), missing);
    // Each save writes a file of its own and puts it in the profile's place
    // whole, through a link to the file it names, with the file's mode
    // (0600 for a new one: the recent files are nobody else's business).
    // Of two programs saving at once the last whole save wins; a name made
    // by the other meanwhile is replaced on the second try.
    for (int attempt = 0; attempt < 2; ++attempt) {
        CFile file;
        if (!file.OpenReplacementFor(m_strPath, &error, 0600))
            return FALSE;
        try {
            file.Write(text.data(), text.size());
            file.ReplaceTarget();
            return TRUE;
        } catch (const CFileException& e) {
            file.AbortReplacement();
            if (e.m_lOsError != EEXIST)
                return FALSE;
        }
    }
    return FALSE;
}
