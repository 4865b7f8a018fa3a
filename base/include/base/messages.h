// Every text the system shows, in one table: message boxes, status and
// progress texts, the descriptions of faulty records and file errors, the
// texts of the dialogs and what the command-line tools print. Menus, keys,
// tool tips and command prompts stay with the command table (app/resource.cpp).
//
// The texts are kept in UTF-8, as the sources are written; MessageText gives
// the Shift-JIS form that the system passes around. Texts with %d-style
// fields are printf formats (StrFormat); those with %1 are filled in by the
// window with QString::arg.
#pragma once

#include "base/types.h"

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
    pseudoFile,
    fifoWithoutReader,
    fileSizeLimit,
    writtenNotSafe,       // the reason follows on a line of its own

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
    profileIsReadHere,

    // The command-line dump. The words of --map go to standard output, whose
    // bytes never change.
    searchTextNotSjis,
    searchTextNotTerminalText,
    mapByteUnit,
    mapLineUnit,
    mapEntryAddress,      // the address follows after a space

    // The framework's strings: the title, the idle prompt, the key indicators,
    // the file dialogs' titles and filter, the name of a new document.
    appTitle,
    idleMessage,
    openFileTitle,
    saveFileTitle,
    allFilesFilter,       // on this system file names need no dot
    untitled,
    indicatorKana,
    indicatorCaps,
    indicatorNum,
    indicatorScroll,

    // Dialogs: titles, labels, buttons and column heads. The program's own
    // dialogs write Cancel in half-width kana, the common dialogs in full-width.
    buttonOk,
    buttonCancel,
    commonDialogCancel,
    buttonClose,
    findTitle,
    findWhat,
    findDirection,
    findUp,
    findDown,
    findNext,
    fontTitle,
    fontFace,
    fontStyle,
    fontSize,
    fontRegular,
    fontItalic,
    fontBold,
    fontBoldItalic,
    fontEffects,
    fontStrikeOut,
    fontUnderline,
    fontSample,
    fontSampleText,
    previewPrint,
    previewNextPage,
    previewPrevPage,
    previewTwoPages,
    previewOnePage,
    previewZoomIn,
    previewZoomOut,
    previewClose,
    printSetupTitle,
    printingPage,         // %1: the page
    printingToPdf,        // where the job goes without a printer
    aboutTitle,
    aboutVersion,
    goToTitle,
    goToTarget,
    goToLineNumber,
    goToAddress,
    faultListTitle,
    faultListLine,
    faultListText,
    mapTitle,
    mapFirstAddress,
    mapLastAddress,
    mapByteCount,
    mapLines,
    mapRangeTip,          // %1 %2: first and last address, %3: bytes, %4 %5: lines
    mapMoreRanges,        // %1: the other ranges under the pointer
    mapEntry,             // %1: the address
    mapNoEntry,
    mapCrc,               // the header of the ranges' CRC-32
    mapImageCrc,          // %1: the CRC-32 of the whole image

    // The command-line dump's words for the whole image's CRC-32 and for
    // comparing two files.
    mapImageWord,         // CRC32= and the CRC-32 follow after a space
    diffOnlyA,
    diffOnlyB,
    diffDiffers,
    diffNoEntry,
    diffFaultyLinesLeftOut,  // %1: the file, %2: how many lines
    diffFaultyRecord,        // the kind of a faulty record's row
    binaryPastAddressSpace,  // a binary side that reaches past FFFFFFFF from its base
    fillValueFormat,         // a fill value that is no byte in hex

    // Comparing the shown file with another in the window.
    comparingFiles,
    compareNoDifferences,    // %s: the other file's name
    compareFileChanged,
    compareCancelled,
    diffListTitle,
    diffListSummary,         // %1: runs, %2: the other file
    diffListHead,            // %1: the runs listed
    diffListThisLine,
    diffListOtherLine,
    diffListKind,
    diffOnlyThis,
    diffOnlyOther,
    diffEntry,               // %1: this file's entry address, %2: the other's
    noLaterDifference,
    noEarlierDifference,

    // Comparing the shown content with the one shown before the reload.
    previousNoDifferences,
    previousContentGone,
    previousTooLarge,        // %d: the limit in MiB
    previousNotKept,
    diffListFault,           // %1: what is wrong with a faulty record
    diffNoAddress,
    compareOpenTitle,        // the open dialog of "ﾌｧｲﾙと比較..."
    previousContentName,     // stands for the other file in the list

    // The keys that go from one address range to the next.
    noLaterRange,
    noEarlierRange,
    // The build's ELF file beside the download file: why it cannot be read,
    // what the status bar says of it, and the words of the panes, the map,
    // the difference list, go to and zem_dump that name addresses.
    elfNotElf,
    elfCorrupt,              // %s: what was found wrong
    elfTooLarge,
    elfNoSections,
    elfCannotRead,           // ends in a line break; the file error follows
    elfLoaded,               // %1: the file, %2: the symbols
    elfNoSymbols,            // %1: the file
    elfReloaded,             // %1: the file
    elfOpenTitle,
    elfFilter,
    elfOutsideSections,
    elfNoSymbol,             // %s: the name
    mapSection,
    diffListSymbol,
    goToSymbol,
    goToChooseSymbol,
    goToMoreSymbols,         // %1: the symbols listed
    goToNeedsElf,
    // Checksums over an address range, in the map and in zem_dump --crc.
    checksumGap,             // %1 %2: the first gap's first and last address
    checksumFillHint,
    checksumNoData,          // %1 %2: the range
    checksumNoRecords,
    checksumNotWords,        // %1: the range's length in bytes
    checksumFilled,          // %1: bytes filled, %2: the fill value
    checksumNoneFilled,
    rangeNotHex,             // %1: what was typed
    rangeReversed,           // %1: what was typed
    rangeTooHigh,            // %1: what was typed
    fillNotByte,             // %1: what was typed
    unknownAlgorithm,        // %1: the name typed
    checksumButton,
    checksumTitle,
    checksumRange,
    checksumSelected,
    checksumAlgorithms,
    checksumFill,
    checksumCompute,
    checksumCopy,
    checksumNoAlgorithm,
    checksumCancelled,
    checksumRangeLine,       // %1 %2: the range, %3: its length in bytes
    checksumComputing,
    // The compare dialog of "ﾌｧｲﾙと比較...": the value unheld addresses read
    // as, and the base address of a side that is a raw binary.
    compareTitle,
    compareFileLabel,        // %1: the other file
    compareFill,
    compareBinaryNote,
    compareBase,
    compareBaseFormat,       // %1: what was typed
    compareBinaryTooLarge,   // %1: the file, %2: its size in bytes, %3: the base
    findingLowestAddress,
    compareFillNote,         // %1: the fill value
    compareBinaryBaseNote,   // %1: the base address

    count
};

// The text in UTF-8.
const char* MessageUtf8(MessageId id);

// The text in Shift-JIS; converted once.
const CString& MessageText(MessageId id);
