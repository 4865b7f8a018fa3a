#include "records/record_fields.h"

#include "base/hex_digits.h"

#include <algorithm>

namespace {

// The sum of the bytes of line from column first to its end, false when one
// is no pair of hex digits.
bool SumBytes(std::string_view line, std::size_t first, unsigned* pSum)
{
    if (first > line.size() || (line.size() - first) % 2 != 0)
        return false;
    unsigned sum = 0;
    for (std::size_t i = first; i < line.size(); i += 2) {
        const int byte = HexByte(line.data() + i);
        if (byte < 0)
            return false;
        sum += static_cast<unsigned>(byte);
    }
    *pSum = sum;
    return true;
}

} // namespace

int RecordFieldsOf(std::string_view line, bool bIntelHex, RecordFieldSpan* spans)
{
    const std::size_t L = line.size();
    if (L == 0 || line[0] != (bIntelHex ? ':' : 'S'))
        return 0;
    int n = 0;
    auto add = [&](RecordField field, std::size_t first, std::size_t end, bool bFault) {
        first = std::min(first, L);
        end = std::min(end, L);
        if (first < end)
            spans[n++] = {field, first, end, bFault};
    };
    const int count = L >= 3 ? HexByte(line.data() + 1 + (bIntelHex ? 0 : 1)) : -1;
    unsigned sum = 0;
    if (bIntelHex) {
        // ":", count, address, type, data, checksum: the count gives the
        // data bytes, and all the bytes add up to 0.
        const bool countFault = count < 0 || L != 11 + 2 * static_cast<std::size_t>(count);
        const bool sumFault = !SumBytes(line, 1, &sum) || (sum & 0xFF) != 0;
        const std::size_t dataEnd = std::max<std::size_t>(9, L >= 2 ? L - 2 : 0);
        add(RecordField::start, 0, 1, false);
        add(RecordField::count, 1, 3, countFault);
        add(RecordField::address, 3, 7, false);
        add(RecordField::type, 7, 9, false);
        add(RecordField::data, 9, dataEnd, false);
        add(RecordField::checksum, dataEnd, L, sumFault);
        return n;
    }
    // "S" and type, count, address, data, checksum: the count gives the
    // bytes after it, and they add up to 0xFF.
    const char type = L >= 2 ? line[1] : '0';
    const std::size_t addressBytes = type == '2' || type == '6' || type == '8' ? 3 : type == '3' || type == '7' ? 4 : 2;
    const bool countFault = count < 0 || L != 4 + 2 * static_cast<std::size_t>(count);
    const bool sumFault = !SumBytes(line, 2, &sum) || (sum & 0xFF) != 0xFF;
    const std::size_t dataFirst = 4 + 2 * addressBytes;
    const std::size_t dataEnd = std::max(dataFirst, L >= 2 ? L - 2 : 0);
    add(RecordField::start, 0, 2, false);
    add(RecordField::count, 2, 4, countFault);
    add(RecordField::address, 4, dataFirst, false);
    add(RecordField::data, dataFirst, dataEnd, false);
    add(RecordField::checksum, dataEnd, L, sumFault);
    return n;
}
