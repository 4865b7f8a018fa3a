/*
 * Keeps recently opened paths newest first, capped at m_nSize, and builds their menu labels.
 * ReadList and WriteList move the list to and from one profile section whose keys come from
 * m_strEntryFormat numbered from 1. GetMenuText gets its name from GetDisplayName, which shortens
 * the path with AbbreviateName.
 */
#include "framework/gui/recentfiles.h"

#include "framework/profile.h"
#include "base/strings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <algorithm>

CRecentFileList::CRecentFileList(int nSize, CString section, CString entryFormat, int nMaxDisplayLength)
    : m_nSize(nSize), m_strSection(std::move(section)), m_strEntryFormat(std::move(entryFormat)),
      m_nMaxDisplayLength(nMaxDisplayLength)
{
}

void CRecentFileList::Add(const CString& path)
{
    if (path.empty() || m_nSize <= 0)
        return;
    // Dropping an earlier copy moves a re-added path to the front instead of listing it twice: [b,
    // a, c] then Add(a) gives [a, b, c].
    m_arrNames.erase(std::remove(m_arrNames.begin(), m_arrNames.end(), path), m_arrNames.end());
    m_arrNames.insert(m_arrNames.begin(), path);
    // Each Add grows the list by at most one, so trimming drops only the oldest entry.
    if (GetCount() > m_nSize)
        m_arrNames.resize(static_cast<size_t>(m_nSize));
}

void CRecentFileList::Remove(int index)
{
    if (index >= 0 && index < GetCount())
        m_arrNames.erase(m_arrNames.begin() + index);
}

void CRecentFileList::ReadList(const CProfileFile& profile)
{
    m_arrNames.clear();
    for (int n = 1; n <= m_nSize; ++n) {
        const CString path = profile.GetString(m_strSection, StrFormat(m_strEntryFormat.c_str(), n));
        // Empty or missing keys and repeated paths are skipped, so a gap at File2 still yields a
        // compact list.
        if (!path.empty() && std::find(m_arrNames.begin(), m_arrNames.end(), path) == m_arrNames.end())
            m_arrNames.push_back(path);
    }
}

void CRecentFileList::WriteList(CProfileFile& profile) const
{
    // With no files, the whole section goes rather than staying empty.
    if (m_arrNames.empty()) {
        profile.DeleteSection(m_strSection);
        return;
    }
    // Clearing first keeps stale higher-numbered keys from a longer earlier list from being read
    // back; n advances only on a successful write, so the keys stay consecutive.
    profile.ClearSection(m_strSection);
    int n = 1;
    for (const CString& path : m_arrNames)
        if (profile.WriteString(m_strSection, StrFormat(m_strEntryFormat.c_str(), n), path))
            ++n;
}

QString CRecentFileList::AbbreviateName(const QString& path, int maxLength)
{
    if (path.size() <= maxLength)
        return path;
    const bool absolute = path.startsWith(QLatin1Char('/'));
    const QStringList parts = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    if (parts.isEmpty())
        return path;
    const QString root = absolute ? QStringLiteral("/") : QString();
    // Keep as many trailing parts as fit after "<root>.../".
    for (int keep = static_cast<int>(parts.size()) - 1; keep >= 1; --keep) {
        // For "/home/user/docs/report.txt" and 20: keep 3 gives "/.../user/docs/report.txt" (25,
        // too long), keep 2 gives "/.../docs/report.txt" (20), which is returned.
        const QString tail = parts.mid(parts.size() - keep).join(QLatin1Char('/'));
        const QString candidate = root + QStringLiteral(".../") + tail;
        if (candidate.size() <= maxLength)
            return candidate;
    }
    // When even one folder does not fit, the bare file name is returned, even if it exceeds
    // maxLength.
    return parts.last();
}

QString CRecentFileList::GetDisplayName(int index, const QString& currentDir) const
{
    const QString path = QFile::decodeName(QByteArray::fromStdString((*this)[index]));
    const QFileInfo info(path);
    // A file in the current directory shows by its name alone.
    QString name = QDir::cleanPath(info.absolutePath()) == QDir::cleanPath(currentDir)
                       ? info.fileName()
                       : AbbreviateName(path, m_nMaxDisplayLength);
    // A tab would open the menu's key column in the middle of the name.
    name.replace(QLatin1Char('\t'), QLatin1Char(' '));
    return name;
}

QString CRecentFileList::GetMenuText(int index, const QString& currentDir) const
{
    QString name = GetDisplayName(index, currentDir);
    // Doubling "&" keeps a name's ampersand from being taken as a mnemonic.
    name.replace(QLatin1Char('&'), QStringLiteral("&&"));
    // Index 0 gives "&1 name", so the menu numbers from 1 and that digit is the access key.
    return QStringLiteral("&%1 %2").arg(index + 1).arg(name);
}
