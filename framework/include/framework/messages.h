// Every message the system shows, in one table: message boxes, status and
// progress texts, the descriptions of faulty records and file errors. Menus,
// tool tips and dialog captions stay with the command table and the dialogs.
//
// The texts are kept in UTF-8, as the sources are written; MessageText gives
// the Shift-JIS form that the system passes around. Texts with %d-style
// fields are printf formats (StrFormat); those with %1 are filled in by the
// window with QString::arg.
#pragma once

#include "framework/types.h"

enum class MessageId {
    // Opening, reloading, saving and searching the download file.
    notADownloadFile,
    lineFormatError,      // %d: the line
    tooManyLines,         // %d: the most lines a file may have
    mixedFormats,
    readingFile,
    savingConverted,
    searching,
    fileDeleted,
    fileNoLongerReadable,
    fileCannotBeReread,
    sameFile,
    outOfMemory,
    couldNotOpen,         // ends in a line break; the file error follows
    couldNotSave,         // ends in a line break; the file error follows

    // File errors.
    fileNotFound,
    badPath,
    tooManyOpenFiles,
    readOnlyFileSystem,
    accessDenied,
    notARegularFile,
    diskFull,
    sharingViolation,
    hardIO,
    badSeek,
    endOfFile,
    unexpectedError,

    // Faults of single records.
    faultNotHex,          // %u: the column
    faultOddDigits,       // %u: the digits
    faultByteCount,       // %u %u: expected, found
    faultChecksum,        // %02X %02X: expected, found
    faultUnknownSType,    // %c: the type character
    faultUnknownType,     // %02X: the type
    faultTooShort,
    faultDataCount,       // %u %u: expected, found
    faultRecordCount,     // %u %u: expected, found
    faultOverlap,         // %08X: the address
    faultAfterEnd,

    // The panes, printing and the framework's prompts.
    textNotFound,
    fontNotCreated,
    printsFirstPageOnly,
    printJobFailed,
    pressEscToCancel,
    workCancelled,
    failedToCreateDocument,
    registryEntriesRemoved,
    pathMustExist,

    // Record tools.
    noFaultyRecords,
    checkingRecords,
    checkCancelled,
    faultyRecordsStatus,  // %1: the faulty lines
    allRecordsValid,
    faultyLinesSummary,   // %1: the faulty lines
    faultListHead,        // %1: the lines listed
    lineNumberRange,      // %d: the last line
    addressFormat,
    searchingAddress,
    noRecordAtAddress,    // %08llX: the address
    noData,
    faultyLinesLeftOut,   // %1: the faulty lines
    noLaterFault,
    noEarlierFault,

    // Watching the file.
    reloadedChanged,      // %1: the time
    showingDeleted,       // %1: the time
    showingBeforeRefused, // %1: the time
    showingBeforeFailed,  // %1: the time
    showingBeforePartial, // %1: the time

    // Files the user names, and the profile.
    untrustedLink,
    fileChangedWhileRead,
    profileNotRead,       // %1: why
    profileTooLarge,

    count
};

// The text in UTF-8.
const char* MessageUtf8(MessageId id);

// The text in Shift-JIS; converted once.
const CString& MessageText(MessageId id);
