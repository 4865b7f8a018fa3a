// Opening the download file for reading, shared by the document's passes
// over it (the line cache, export, search, the record check).
#pragma once

#include "base/file.h"

// Opens path into file for reading as text; throws the CFileException that
// says why when it cannot. The caller's CStdioFile sets the buffer size.
inline void OpenDownloadFile(CStdioFile& file, const CString& path)
{
    CFileException error;
    if (!file.Open(path, CStdioFile::modeRead | CStdioFile::typeText, &error))
        throw error;
}
