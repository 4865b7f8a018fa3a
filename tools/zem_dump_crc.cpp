// zem_dump --crc: the checksums of an address range, gaps filled, over the
// image the map reads.
#include "zem_dump_crc.h"

#include "records/image_checksum.h"
#include "records/record_check.h"
#include "base/messages.h"
#include "zem_dump_modes.h"
#include "zem_dump_text.h"

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <string>

namespace {

// A message of the table with its %1 and %2 replaced.
std::string Message(MessageId id, const std::string& one = std::string(), const std::string& two = std::string())
{
    // Only the first %1 and the first %2 are replaced, %1 before %2; a message lacking either
    // placeholder keeps its text and that argument is dropped.
    std::string text = MessageUtf8(id);
    const std::size_t at1 = text.find("%1");
    if (at1 != std::string::npos)
        text.replace(at1, 2, one);
    const std::size_t at2 = text.find("%2");
    if (at2 != std::string::npos)
        text.replace(at2, 2, two);
    return text;
}

// What was typed, as the terminal has it, for a message in UTF-8.
std::string Typed(const char* text)
{
    std::string utf8;
    // Text that cannot be converted from the terminal's character set shows as "?", so the error
    // line is still printed.
    return Utf8FromTerminal(text, &utf8) ? utf8 : std::string("?");
}

} // namespace

int ReadCrcArguments(const char* range, const char* fill, const char* algorithms, CChecksumRequest* pRequest)
{
    // Every range refusal prints one line and returns 2; any parse error other than reversed or
    // tooHigh is reported as text that is not hex.
    switch (ParseAddressRange(range, &pRequest->range)) {
    case AddressTextError::none:
        break;
    case AddressTextError::reversed:
        PrintError(Message(MessageId::rangeReversed, Typed(range)));
        return 2;
    case AddressTextError::tooHigh:
        PrintError(Message(MessageId::rangeTooHigh, Typed(range)));
        return 2;
    default:
        PrintError(Message(MessageId::rangeNotHex, Typed(range)));
        return 2;
    }
    // Without --fill, bFill and nFill keep what *pRequest already held; with it, bFill is set only
    // after the value parses as a byte.
    if (fill) {
        if (ParseFillValue(fill, &pRequest->nFill) != AddressTextError::none) {
            PrintError(Message(MessageId::fillNotByte, Typed(fill)));
            return 2;
        }
        pRequest->bFill = true;
    }
    // Cleared first so that a reused request keeps no algorithms from an earlier call.
    pRequest->kinds.clear();
    const std::string names = algorithms ? algorithms : "CRC-32";
    // The loop runs while at <= size, so a trailing comma hands an empty name to FindChecksumKind;
    // for "A,B" it takes "A" (at 0, comma 1), then "B" (at 2, no comma so comma 3) and stops at at
    // 4.
    for (std::size_t at = 0; at <= names.size();) {
        std::size_t comma = names.find(',', at);
        if (comma == std::string::npos)
            comma = names.size();
        const std::string name = names.substr(at, comma - at);
        ChecksumKind kind;
        if (!FindChecksumKind(name, &kind)) {
            PrintError(Message(MessageId::unknownAlgorithm, Typed(name.c_str())));
            return 2;
        }
        // A name given twice is computed once.
        if (std::find(pRequest->kinds.begin(), pRequest->kinds.end(), kind) == pRequest->kinds.end())
            pRequest->kinds.push_back(kind);
        // After the last name, comma equals the size, so at moves past the end and the loop stops.
        at = comma + 1;
    }
    return 0;
}

int PrintChecksumAlgorithms()
{
    for (ChecksumKind kind : AllChecksumKinds())
        std::printf("%s\n", ChecksumName(kind));
    return FinishOutput(0);
}

int RunCrc(CRecordCheckFeed& feed, const char* path, bool bIntelHex, const CChecksumRequest& request)
{
    // The feed's result gives the ranges the intact records write; the checksums are computed over
    // those.
    const CRecordCheckResult map = feed.Finish();
    // The image holds only what intact records write; say how many faulty
    // records were left out, as the map does.
    if (map.nFaults > 0)
        PrintError(Message(MessageId::faultyLinesLeftOut, std::to_string(map.nFaults)));
    CImageSource source;
    source.strPath = path;
    source.bIntelHex = bIntelHex;
    CImageChecksumResult result;
    try {
        // A read error surfaces as CFileException and ends the run with status 2.
        result = ComputeImageChecksums(source, map.ranges, request);
    } catch (const CFileException& e) {
        PrintErrorSjis(e.GetErrorMessage());
        return 2;
    }
    switch (result.status) {
    case CImageChecksumResult::done:
        break;
    case CImageChecksumResult::gap:
        // A gap is named by its first and last address, with a hint about --fill, and refuses the
        // range with status 1.
        PrintError(Message(MessageId::checksumGap, Hex8(result.nGapFirst), Hex8(result.nGapLast)));
        PrintError(MessageUtf8(MessageId::checksumFillHint));
        return 1;
    case CImageChecksumResult::noData:
        // A range given as everything (bAll) with no data means the file has no records; otherwise
        // the range's own bounds are named.
        PrintError(request.range.bAll ? std::string(MessageUtf8(MessageId::checksumNoRecords))
                                      : Message(MessageId::checksumNoData, Hex8(result.nFirst), Hex8(result.nLast)));
        return 1;
    case CImageChecksumResult::notWords:
        // The length counts both ends: 0x1000-0x1005 gives 6.
        PrintError(Message(MessageId::checksumNotWords, std::to_string(result.nLast - result.nFirst + 1)));
        return 1;
    case CImageChecksumResult::cancelled:
    case CImageChecksumResult::fileChanged:
        // Standard output is flushed first so that lines already printed come before the path and
        // the message.
        std::fflush(stdout);
        std::fprintf(stderr, "%s\n", path);
        PrintError(MessageUtf8(MessageId::fileChangedWhileRead));
        return 2;
    }
    // Two hex digits and the terminator.
    char fill[4];
    std::snprintf(fill, sizeof fill, "%02X", request.nFill);
    // The suffix is the same for every line, so it is built and converted once.
    const std::string filled = TerminalText(result.nFilled > 0
                                                ? Message(MessageId::checksumFilled, std::to_string(result.nFilled), fill)
                                                : std::string(MessageUtf8(MessageId::checksumNoneFilled)));
    for (const CChecksumValue& v : result.values) {
        char value[16];
        // ChecksumDigits sets the zero-padded width; with a width of 8, 0x1A2B prints as 00001A2B.
        std::snprintf(value, sizeof value, "%0*" PRIX32, ChecksumDigits(v.kind), v.nValue);
        const std::string line = std::string(ChecksumName(v.kind)) + " " + value + "  " + filled + "\n";
        // A short write notes errno and stops the list; FinishOutput then reports it and returns
        // 2.
        if (std::fwrite(line.data(), 1, line.size(), stdout) != line.size()) {
            NoteOutputError(errno);
            break;
        }
    }
    return FinishOutput(0);
}
