// The command line as the program understands it: flags that name a start-up
// command, the file path and, for printing to a named printer, the printer.
#pragma once

#include "framework/types.h"

class CCommandLineInfo {
public:
    enum ShellCommand { FileNew, FileOpen, FilePrint, FilePrintTo, FileDDE, AppUnregister };

    virtual ~CCommandLineInfo() = default;

    // One argument: bFlag when it began with "-" or "/" (that character
    // removed), bLast for the last argument of the line.
    virtual void ParseParam(const char* pszParam, BOOL bFlag, BOOL bLast);

    // Parses argv[1..argc-1]. An argument starting with "-" is a flag. One
    // starting with "/" is a flag only when a known flag follows, since on
    // this system "/" also starts every absolute path.
    void ParseCommandLine(int argc, const char* const* argv);

    ShellCommand m_nShellCommand = FileNew;
    BOOL m_bRunEmbedded = FALSE;
    BOOL m_bRunAutomated = FALSE;
    CString m_strFileName;      // file-system encoding
    CString m_strPrinterName;
    CString m_strDriverName;
    CString m_strPortName;

    // Whether text names a flag this parser acts on.
    static bool IsKnownFlag(const char* text);

private:
    void ParseParamFlag(const char* pszParam);
    void ParseParamNotFlag(const char* pszParam);
    void ParseLast(BOOL bLast);
};
