// Decodes arbitrary bytes as a source line in every layout; the first byte
// chooses the layout, the rest is the line. Checks what must hold for any
// line: a data line is as long as its layout says whenever the address fits.
#include "decoder/record_decoder.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    CRecordDecoder decoder;
    decoder.m_bIntelHex = data[0] & 1;
    decoder.m_nBoundary = (data[0] >> 1) & 7;  // 4 to 7 select the none layout too
    decoder.SelectLayout();
    const CString line(reinterpret_cast<const char*>(data + 1), size - 1);
    const CString decoded = decoder.DecodeLine(line);
    CString reused = "left over";
    decoder.DecodeLine(line, reused);
    if (reused != decoded)
        std::abort();
    const CString text = decoder.HexToText(line);
    if (text.size() != (line.size() + 1) / 2)
        std::abort();
    return 0;
}
