// The fields of one record line, as columns of the line, with a wrong byte
// count or checksum told apart: what the left pane colours when the user
// asks to see the records' anatomy. Cheap enough to run on every line drawn.
#pragma once

#include <string_view>

enum class RecordField {
    start,     // "S" and the type digit; the colon of Intel HEX
    count,
    address,
    type,      // Intel HEX: the type field, coloured as the start
    data,
    checksum,
};

struct RecordFieldSpan {
    RecordField field;
    std::size_t first;  // columns [first, end) of the line
    std::size_t end;
    bool bFault;        // a byte count or checksum that does not fit the line
};

// The spans of line (the whole line, without its line end) in column order,
// at most 6, into spans; answers how many. A line that is no record (no "S"
// or ":" first) has none. The byte count is wrong when the line does not hold
// as many bytes as it says or it is no number; the checksum when the bytes
// do not add up as the format has it, or are not all numbers.
int RecordFieldsOf(std::string_view line, bool bIntelHex, RecordFieldSpan* spans);
