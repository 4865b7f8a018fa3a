/*
 * Turns the program's arguments into a shell command, a file name and a print target.
 * ParseCommandLine skips argv[0], decides for each argument whether it is a flag, strips a flag's
 * sign and hands it to ParseParam with whether it is the last one. ParseParam sends it to
 * ParseParamFlag or ParseParamNotFlag and then to ParseLast. The fields these set carry over from
 * one argument to the next, so the order of the arguments matters.
 */
#include "framework/cmdline.h"

#include <cstring>
#include <strings.h>

namespace {

bool IsCommandFlag(const char* text, const char* name)
{
    return std::strcmp(text, name) == 0;
}

bool IsCaseFreeFlag(const char* text, const char* name)
{
    return ::strcasecmp(text, name) == 0;
}

} // namespace

bool CCommandLineInfo::IsKnownFlag(const char* text)
{
    return IsCommandFlag(text, "pt") || IsCommandFlag(text, "p") || IsCommandFlag(text, "dde") ||
           IsCaseFreeFlag(text, "Unregister") || IsCaseFreeFlag(text, "Unregserver") ||
           IsCaseFreeFlag(text, "Embedding") || IsCaseFreeFlag(text, "Automation");
}

void CCommandLineInfo::ParseCommandLine(int argc, const char* const* argv)
{
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        const bool last = i == argc - 1;
        // A '-' always marks a flag, but a '/' only before a known name, so "/p" is the flag "p"
        // while "/tmp/a.hex" stays a file name.
        const bool flag = arg[0] == '-' || (arg[0] == '/' && IsKnownFlag(arg + 1));
        ParseParam(flag ? arg + 1 : arg, flag ? TRUE : FALSE, last ? TRUE : FALSE);
    }
}

void CCommandLineInfo::ParseParam(const char* pszParam, BOOL bFlag, BOOL bLast)
{
    if (bFlag)
        ParseParamFlag(pszParam);
    else
        ParseParamNotFlag(pszParam);
    ParseLast(bLast);
}

void CCommandLineInfo::ParseParamFlag(const char* pszParam)
{
    // An unknown flag changes nothing.
    if (IsCommandFlag(pszParam, "pt"))
        m_nShellCommand = FilePrintTo;
    else if (IsCommandFlag(pszParam, "p"))
        m_nShellCommand = FilePrint;
    else if (IsCaseFreeFlag(pszParam, "Unregister") || IsCaseFreeFlag(pszParam, "Unregserver"))
        m_nShellCommand = AppUnregister;
    else if (IsCommandFlag(pszParam, "dde"))
        m_nShellCommand = FileDDE;
    else if (IsCaseFreeFlag(pszParam, "Embedding"))
        m_bRunEmbedded = TRUE;
    else if (IsCaseFreeFlag(pszParam, "Automation"))
        m_bRunAutomated = TRUE;
}

void CCommandLineInfo::ParseParamNotFlag(const char* pszParam)
{
    // The first plain argument is the file name; after "pt" the next three fill printer, driver
    // and port in that order, and any further one is dropped.
    if (m_strFileName.empty())
        m_strFileName = pszParam;
    else if (m_nShellCommand == FilePrintTo && m_strPrinterName.empty())
        m_strPrinterName = pszParam;
    else if (m_nShellCommand == FilePrintTo && m_strDriverName.empty())
        m_strDriverName = pszParam;
    else if (m_nShellCommand == FilePrintTo && m_strPortName.empty())
        m_strPortName = pszParam;
}

void CCommandLineInfo::ParseLast(BOOL bLast)
{
    // Acts only after the last argument: a named file turns a command still at FileNew into
    // FileOpen, while a print command set by a flag stays.
    if (bLast && m_nShellCommand == FileNew && !m_strFileName.empty())
        m_nShellCommand = FileOpen;
}
