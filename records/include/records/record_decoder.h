// Turns one source line of a download file (Motorola S-records or Intel HEX)
// into the decoded line shown in the right pane and written by the export.
#pragma once

#include "framework/types.h"

#include <cstddef>
#include <memory>
#include <string_view>

class CRecordDecoder : public CObject {
public:
    // Layout state. The document writes the first two directly and then calls
    // SelectLayout; it reads m_nLineWidth for the width of the right pane.
    BOOL m_bIntelHex;
    int m_nBoundary;
    int m_nLineWidth;
    CString m_strHexDigits;
    const char* m_pszFormat;

    CRecordDecoder();
    virtual ~CRecordDecoder();

    // Picks m_pszFormat and m_nLineWidth from m_bIntelHex and m_nBoundary.
    // Must follow every change of either member.
    void SelectLayout();

    CString DecodeLine(const CString& line) const;
    // Same result, written into out so that a caller decoding line after line
    // (export, search) reuses out's buffer instead of allocating per line.
    void DecodeLine(std::string_view line, CString& out) const;
    // The same for a line of which only the first bytes, head, are at hand,
    // and whose whole length is length. Every decoded line but an entry
    // record's needs no more than the line's first 44 bytes; an entry
    // address runs to the end of its line. Answers 0 when out is the whole
    // decoded line; otherwise the decoded line goes on after out with the
    // line's bytes from head.size() up to the offset answered, ending early
    // at a NUL byte among them.
    FileOffset DecodeLineHead(std::string_view head, FileOffset length, CString& out) const;

    CString HexToText(const CString& hex) const;

    // Decoded lines one after the other, each followed by "\n", in a buffer
    // kept from call to call: an export or a search of the right pane
    // decodes a run of lines at a time into it.
    class CLineBatch {
    public:
        CLineBatch() = default;

    private:
        friend class CRecordDecoder;
        // Room for at least n bytes; what the first used bytes hold stays.
        char* Reserve(std::size_t used, std::size_t n);

        std::unique_ptr<char[]> m_buffer;
        std::size_t m_nCapacity = 0;
        CString m_line; // a line that is no whole data record, decoded alone
    };
    // How many decoded bytes a batch takes before DecodeLines stops: a small
    // fixed amount, whatever the length of the run, so memory stays flat.
    enum { kBatchBytes = 256 * 1024 };

    // Decodes lines off [p, end), a run of whole lines as ReadLineBlock
    // gives them (cut as TakeBlockLine cuts them), into batch, each followed
    // by "\n", until the batch holds kBatchBytes or the run ends; p moves past
    // the lines decoded, one at least when p < end. Answers the decoded text,
    // byte for byte what DecodeLine gives line by line, and in *pLines the
    // number of lines. A whole data record goes straight from the line into
    // the batch.
    std::string_view DecodeLines(const char*& p, const char* end, CLineBatch& batch,
                                 std::size_t* pLines = nullptr) const;
    // The same for a search of text: where text (16 bytes at most) has a
    // byte that no data line has before its column (a byte other than a
    // digit, a blank and the layout's literal text), a whole data record
    // gives only the end of its decoded line, from 16 bytes before its
    // column on, which every occurrence in the line lies within. A batch
    // that does not hold text then has no line that does; where it holds
    // it, its lines are to be decoded one by one to find where.
    std::string_view DecodeLinesToSearch(const char*& p, const char* end, CLineBatch& batch, std::string_view text,
                                         std::size_t* pLines = nullptr) const;


private:
    // A data line is always 34 printf values: address, 32 digits, column.
    enum { kDigits = 32 };

    // One "%s" of the format: left-justified or right-justified in a field of
    // at least nWidth bytes.
    struct StringField {
        bool bLeft = false;
        int nWidth = 0;
    };

    // m_pszFormat taken apart once by SelectLayout, so that a data line is
    // built by copying instead of running printf for every line.
    struct PreparedLayout {
        const char* pszSource = nullptr; // the format this was prepared from
        CString strHead;                 // literal text before the address
        StringField address;
        CString strMiddle;               // literal text with the 32 digit slots
        int anSlot[kDigits] = {};        // offset of each digit in strMiddle
        // The slots as runs of adjacent digits, when all runs are equally
        // long (nRunLength 0 when not): the digit groups of the boundary.
        int nRunLength = 0;
        int nRuns = 0;
        int anRunOffset[kDigits] = {};
        StringField column;
        CString strTail;                 // literal text after the column
        // The middle as 16-byte pieces, each put together by byte shuffles
        // of the first 16 digits and the last 16, with the literal text laid
        // over the places neither fills; the last piece ends with the
        // middle. The 16-byte column and the tail follow as they are.
        // nPieces 0: not possible for this format (a wider column, say),
        // which is then copied as above.
        enum { kMaxPieces = 8 };
        int nPieces = 0;
        int nAfterAddress = 0;                            // the middle, the column and the tail
        int anStart[kMaxPieces] = {};                     // where each piece goes
        unsigned char abyShuffle[kMaxPieces][2][16] = {}; // index in the source, or 0x80
        unsigned char abyLiteral[kMaxPieces][16] = {};    // literal byte, or 0
    };

    static bool PrepareLayout(const char* pszFormat, PreparedLayout& layout);
    // The built-in layout of the row (S-records, Intel HEX) and the column
    // (the boundary), prepared once.
    static const PreparedLayout& SharedLayout(int row, int column);
    static void PrepareShuffle(PreparedLayout& layout);
    // The data line from the 32 digits and their 16-byte column, by the
    // shuffle pieces. False when the layout has none or the processor no
    // byte shuffle.
    bool ShuffleDataLine(std::string_view address, const char* digits, const char* column, CString& out) const;
    void FormatDataLine(std::string_view address, std::string_view data, CString& out) const;
    // A whole data record (its first 32 digits all plain ASCII) written
    // straight to dest, which has room for a data line; answers the end of
    // what was written, or null, and nothing meant, for any other line.
    // With bEnd, only the end of the line that DecodeLinesToSearch takes,
    // and null for a line with anything but digits before its column.
    char* PutWholeDataLine(std::string_view line, char* dest, bool bEnd) const;
    // Whether the processor, the paths in use and the layout allow it.
    bool HasWholeDataLines() const;
    // DecodeLines where the processor has SSSE3 and the layout its pieces.
    std::string_view DecodeWholeLines(const char*& p, const char* end, CLineBatch& batch, std::size_t* pLines,
                                      bool bEnds) const;
    // The most bytes PutWholeDataLine writes.
    std::size_t WholeDataLineRoom() const;
    // The line decoded the general way, with its LF, after the batch's first
    // *pUsed bytes; answers the batch's buffer, which may have moved.
    char* PutDecodedLine(std::string_view line, CLineBatch& batch, std::size_t* pUsed) const;
    void FormatWithPrintf(std::string_view address, const char* digits, std::string_view column,
                          CString& out) const;
    // Writes the column text of hex[0, n) to text, which must hold (n + 1) / 2
    // bytes; returns the number of bytes written.
    size_t HexToText(const char* hex, size_t n, char* text) const;
    // Digit values of the upper-cased copy of hex[0, n) into d[0, n), and the
    // value of the end of the text into d[n].
    void DigitValues(const char* hex, size_t n, signed char* d) const;

    // Value of each byte as a digit of m_strHexDigits, or -1; taken as it
    // stands, and after single-byte upper-casing.
    struct DigitTables;
    const signed char* m_anDigitValue;
    const signed char* m_anUpperDigitValue;
    // Column byte of every pair of ASCII characters, 0 for a lead byte.
    const char* m_achPairColumn;
    PreparedLayout m_layout;
};
