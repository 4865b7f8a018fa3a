// Decodes arbitrary bytes as a source line in every layout; the first byte
// chooses the layout, the rest is the line. Checks what must hold for any
// line: the decoded line and the column are what the record syntax worked
// out step by step gives, through the vector paths and the plain ones alike,
// line by line and a batch of lines at a time.
#include "records/record_decoder.h"
#include "base/cpu_features.h"
#include "base/file.h"
#include "../support/reference_decoder.h"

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
    const std::string expected = reference::DecodeLine(decoder, line);
    const std::string expectedText = reference::HexToText(line);
    // One batch for every run, as a reader keeps one for all its lines: its
    // buffer is made once, not cleared and freed each time. So are the
    // texts the runs gather: under AddressSanitizer every allocation is
    // filled and held back from reuse, which would cost more than the
    // decoding looked at.
    static CRecordDecoder::CLineBatch batch;
    static CString run;
    static CString expectedRun;
    static CString batches;
    static CString taken;
    for (const bool bVector : {true, false}) {
        UseVectorPaths(bVector);
        const CString decoded = decoder.DecodeLine(line);
        if (decoded != expected)
            std::abort();
        CString reused = "left over";
        decoder.DecodeLine(line, reused);
        if (reused != decoded)
            std::abort();
        if (decoder.HexToText(line) != expectedText)
            std::abort();
        // The column of a data line's 32 digits, which the vector path takes.
        if (line.size() >= 32 && decoder.HexToText(line.substr(0, 32)) != reference::HexToText(line.substr(0, 32)))
            std::abort();
        // The bytes taken as a run of lines (LF inside them splits it), twice
        // over, decoded a batch at a time: the lines one by one, each with
        // its LF.
        run.assign(line);
        run += '\n';
        run += line;
        expectedRun.clear();
        for (const char *p = run.data(), *end = p + run.size(); p < end;) {
            expectedRun += decoder.DecodeLine(CString(TakeBlockLine(p, end)));
            expectedRun += '\n';
        }
        batches.clear();
        for (const char *p = run.data(), *end = p + run.size(); p < end;)
            batches += decoder.DecodeLines(p, end, batch);
        if (batches != expectedRun)
            std::abort();
        // What a search takes of the run holds each text the lines hold: a
        // piece of the decoded run, up to 16 bytes, from a place the input
        // chooses.
        if (!expectedRun.empty()) {
            const std::size_t at = (size > 1 ? data[size - 1] * 7u : 0u) % expectedRun.size();
            const CString text = expectedRun.substr(at, 1 + data[0] % 16);
            if (text.find('\n') == CString::npos) {
                taken.clear();
                for (const char *p = run.data(), *end = p + run.size(); p < end;)
                    taken += decoder.DecodeLinesToSearch(p, end, batch, text);
                if (taken.find(text) == CString::npos)
                    std::abort();
            }
        }
    }
    UseVectorPaths(true);
    return 0;
}
