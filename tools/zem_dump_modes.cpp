// zem_dump's record check, address map and the listing converted to UTF-8.
// The check's and the map's texts are in the terminal's character set.
#include "zem_dump_modes.h"
#include "zem_dump_text.h"

#include "records/elf_symbols.h"
#include "records/record_check.h"
#include "records/goto_address.h"
#include "records/format.h"
#include "records/decoded_search_feed.h"
#include "document/source_search_feed.h"
#include "framework/archive.h"
#include "document/zemdoc.h"
#include "base/file.h"
#include "base/messages.h"
#include "base/strings.h"

#include <array>
#include <cerrno>
#include <cinttypes>
#include <condition_variable>
#include <cstring>
#include <cstdio>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

// Text for the terminal, in its character set.
std::string ForOutput(const CString& sjis)
{
    return TerminalTextFromSjis(sjis);
}

// The errno of the first failed write to standard output, or 0 while none has failed;
// NoteOutputError never overwrites it.
int g_outputError = 0;

bool PutLine(const std::string& text)
{
    // The text and its newline are written separately; either failing notes errno.
    if (std::fwrite(text.data(), 1, text.size(), stdout) == text.size() && std::fputc('\n', stdout) != EOF)
        return true;
    NoteOutputError(errno);
    return false;
}

int Finish(int status)
{
    return FinishOutput(status);
}

// The listing's output for --utf8: each whole line converted from Shift-JIS
// as it comes, written to standard output.
class CUtf8Output : public CFile {
public:
    // Descriptor 1 is standard output.
    CUtf8Output() { Attach(1, "<stdout>"); }
    // Bytes are cut at each '\n'; text after the last newline waits in m_line until a later Write
    // brings its end, so a Shift-JIS character split between two calls is converted whole.
    void Write(const void* data, std::size_t size) override
    {
        const char* p = static_cast<const char*>(data);
        const char* end = p + size;
        while (p < end) {
            const char* nl = static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(end - p)));
            if (!nl) {
                m_line.append(p, end);
                return;
            }
            m_line.append(p, nl);
            m_converted += Utf8FromSjis(m_line);
            m_converted += '\n';
            m_line.clear();
            // Converted text is written in batches of at least 64 KiB instead of once per line.
            if (m_converted.size() >= 64 * 1024)
                Flush();
            p = nl + 1;
        }
    }
    // Writes only the lines already converted; text after the last newline stays in m_line.
    void Flush()
    {
        CFile::Write(m_converted.data(), m_converted.size());
        m_converted.clear();
    }

private:
    CString m_line;         // the part of a line that came so far
    std::string m_converted;  // converted lines not yet written
};

int ReportFileError(const CFileException& e)
{
    // The exception's message goes to standard error, and the status is always 2.
    PrintErrorSjis(e.GetErrorMessage());
    return 2;
}

} // namespace

void NoteOutputError(int error)
{
    // A zero errno becomes EIO, so a failure is still recorded.
    if (g_outputError == 0)
        g_outputError = error != 0 ? error : EIO;
}

int FinishOutput(int status)
{
    // The flush brings out buffered write failures; any noted error turns the status into 2 with a
    // message naming "<stdout>".
    if (std::fflush(stdout) != 0 || std::ferror(stdout))
        NoteOutputError(errno);
    if (g_outputError == 0)
        return status;
    return ReportFileError(CFileException::FromErrno(g_outputError, "<stdout>"));
}

// The pieces the open reads, copied (its reader reuses its buffer) and handed
// to the check on a thread of its own, a few pieces ahead at most.
class CCheckWhileOpening::CThread {
public:
    // All four buffers start free; the thread starts last, once the free list is filled.
    explicit CThread(CRecordCheckFeed* pFeed) : m_pFeed(pFeed)
    {
        for (std::vector<char>& buffer : m_buffers)
            m_free.push_back(&buffer);
        m_thread = std::thread([this] { Run(); });
    }
    ~CThread() { Stop(); }

    // Blocks while all four buffers are queued or being checked, so the open runs at most four
    // pieces ahead of the check; the copy is made outside the lock.
    void Add(const char* data, std::size_t length)
    {
        std::vector<char>* buffer = nullptr;
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            m_changed.wait(lock, [&] { return !m_free.empty(); });
            buffer = m_free.back();
            m_free.pop_back();
        }
        buffer->assign(data, data + length);
        std::lock_guard<std::mutex> lock(m_mutex);
        m_full.push_back(buffer);
        m_changed.notify_all();
    }
    // Waits until no piece is queued and none is being checked.
    void Catch()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_changed.wait(lock, [&] { return m_full.empty() && !m_bBusy; });
    }
    // Every piece checked and the thread gone; what the check threw is
    // thrown here.
    void Stop()
    {
        // A thread already joined makes a second Stop do nothing, as the destructor relies on.
        if (!m_thread.joinable())
            return;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            // Run returns only once the queue is empty, so pieces already queued are still handed
            // on before the join.
            m_bEnd = true;
            m_changed.notify_all();
        }
        m_thread.join();
        if (m_error)
            std::rethrow_exception(std::exchange(m_error, nullptr));
    }

private:
    void Run()
    {
        for (;;) {
            std::vector<char>* buffer = nullptr;
            {
                std::unique_lock<std::mutex> lock(m_mutex);
                m_changed.wait(lock, [&] { return !m_full.empty() || m_bEnd; });
                // Reached only when m_bEnd is set and nothing is queued.
                if (m_full.empty())
                    return;
                buffer = m_full.front();
                m_full.pop_front();
                m_bBusy = true;
            }
            // After the first exception, later pieces are taken off the queue but not checked, so
            // Add never waits forever.
            if (!m_error) {
                try {
                    m_pFeed->Add(buffer->data(), buffer->size());
                } catch (...) {
                    m_error = std::current_exception();
                }
            }
            // The buffer goes back to the free list, and the notify wakes both Add and Catch.
            std::lock_guard<std::mutex> lock(m_mutex);
            m_bBusy = false;
            m_free.push_back(buffer);
            m_changed.notify_all();
        }
    }

    CRecordCheckFeed* m_pFeed;
    std::array<std::vector<char>, 4> m_buffers;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<std::vector<char>*> m_free;
    std::deque<std::vector<char>*> m_full;
    // True while a piece has left the queue but is still being checked, so Catch cannot return
    // early.
    bool m_bBusy = false;
    bool m_bEnd = false;
    std::exception_ptr m_error;
    std::thread m_thread;
};

CCheckWhileOpening::CCheckWhileOpening(CZemDoc& doc, bool bPrintFaults)
{
    // Each fault prints as its 1-based line and description: nLine 0 prints "1: ...". Nothing is
    // printed once output has failed.
    m_pFeed = std::make_unique<CRecordCheckFeed>([bPrintFaults](const CRecordFault& fault) {
        if (bPrintFaults && g_outputError == 0)
            PutLine(StrFormat("%d: ", fault.nLine + 1) + ForOutput(DescribeFault(fault)));
    });
    // The check alone prints no map, so the map's CRC-32s are not worked out.
    m_pFeed->SetCrcWanted(!bPrintFaults);
    CRecordCheckFeed* pFeed = m_pFeed.get();
    // With a single hardware thread, the check runs inside the open's own tap with no copying.
    if (std::thread::hardware_concurrency() < 2) {
        doc.SetOpeningTap([pFeed](const char* data, std::size_t length, int) { pFeed->Add(data, length); });
        return;
    }
    m_pThread = std::make_unique<CThread>(pFeed);
    CThread* pThread = m_pThread.get();
    doc.SetOpeningTap([pThread](const char* data, std::size_t length, int) { pThread->Add(data, length); });
}

CCheckWhileOpening::~CCheckWhileOpening()
{
    // An error from the check is swallowed here, since a destructor must not throw; Finished is
    // where it is rethrown.
    if (m_pThread) {
        try {
            m_pThread->Stop();
        } catch (...) {
        }
    }
}

void CCheckWhileOpening::Catch()
{
    if (m_pThread)
        m_pThread->Catch();
}

// Joins the thread first, so every piece has reached the feed before it is returned; an error from
// the check is thrown here.
CRecordCheckFeed& CCheckWhileOpening::Finished()
{
    if (m_pThread)
        m_pThread->Stop();
    return *m_pFeed;
}

std::unique_ptr<CSourceSearchFeed> FindWhileOpening(CZemDoc& doc, const CString& text)
{
    auto feed = std::make_unique<CSourceSearchFeed>(text, PrintMatch);
    CSourceSearchFeed* pFeed = feed.get();
    // Only the source search takes the count of line ends; the decoded search and the check ignore
    // it.
    doc.SetOpeningTap([pFeed](const char* data, std::size_t length, int lineEnds) {
        pFeed->Add(data, length, lineEnds);
    });
    return feed;
}

std::unique_ptr<CDecodedSearchFeed> FindDecodedWhileOpening(CZemDoc& doc, const CString& text)
{
    auto feed = std::make_unique<CDecodedSearchFeed>(doc.GetBoundary(), text, PrintMatch);
    CDecodedSearchFeed* pFeed = feed.get();
    doc.SetOpeningTap([pFeed](const char* data, std::size_t length, int) { pFeed->Add(data, length); });
    return feed;
}

int RunFind(bool bFound)
{
    // Status 3 when nothing matched.
    return FinishOutput(bFound ? 0 : 3);
}

bool PrintMatch(int line, int column)
{
    if (std::printf("%d:%d\n", line + 1, column) >= 0)
        return true;
    NoteOutputError(errno);
    return false;
}

int RunCheck(CRecordCheckFeed& feed)
{
    const CRecordCheckResult result = feed.Finish();
    // A failed output gives 2 even when faults were found; otherwise 3 for faults and 0 for none.
    if (g_outputError != 0)
        return FinishOutput(2);
    return Finish(result.nFaults > 0 ? 3 : 0);
}

int RunMap(CRecordCheckFeed& feed, const CElfSymbols* pElf)
{
    const CRecordCheckResult result = feed.Finish();
    // Only the two words need converting, once: a map of millions of ranges
    // is written at the speed of formatting its numbers.
    const std::string bytesWord = ForOutput(MessageText(MessageId::mapByteUnit));
    const std::string linesWord = ForOutput(MessageText(MessageId::mapLineUnit));
    const std::string outsideWord = ForOutput(MessageText(MessageId::elfOutsideSections));
    bool written = true;
    std::string sections;
    // For a section, the span is replaced by the section's load range; a null section prints the
    // given span with the word for outside every section.
    auto addSection = [&](const CElfSection* s, std::uint64_t from, std::uint64_t to) {
        char span[40];
        if (s)
            from = s->nLoad, to = s->LastLoad();
        // Forty bytes hold a space, two values of up to 16 digits, the dash and the newline.
        std::snprintf(span, sizeof span, " %08" PRIX64 "-%08" PRIX64 "\n", from, to);
        sections += "  ";
        sections += s ? TerminalText(s->pszName) : outsideWord;
        sections += span;
    };
    // One line per range; 0x1000-0x10FF prints 256 bytes, and the record lines print 1-based.
    for (const CAddressRange r : result.ranges) {
        char line[128];
        const int length =
            std::snprintf(line, sizeof line, "%08" PRIX64 "-%08" PRIX64 " %" PRIu64 " %s  %d-%d %s  CRC32=%08" PRIX32 "\n",
                          r.nFirst, r.nLast, r.nLast - r.nFirst + 1, bytesWord.c_str(), r.nFirstLine + 1,
                          r.nLastLine + 1, linesWord.c_str(), r.nCrc);
        // A line that does not fit the buffer counts as a failed write, like a short fwrite: the
        // map stops and the status is 2.
        if (!written || length <= 0 || static_cast<std::size_t>(length) >= sizeof line
            || std::fwrite(line, 1, static_cast<std::size_t>(length), stdout) != static_cast<std::size_t>(length)) {
            written = false;
            break;
        }
        if (pElf) {
            sections.clear();
            pElf->ForEachCover(r.nFirst, r.nLast, addSection);
            if (std::fwrite(sections.data(), 1, sections.size(), stdout) != sections.size()) {
                written = false;
                break;
            }
        }
    }
    if (result.bHasEntry) {
        const CString entry = MessageText(MessageId::mapEntryAddress) + StrFormat(" %08X", result.nEntry);
        written = written && PutLine(ForOutput(entry));
    }
    // The whole image's CRC-32 last, so that every line before keeps its place.
    const CString image = MessageText(MessageId::mapImageWord) + StrFormat(" CRC32=%08X", result.ranges.GetImageCrc());
    // Once a write has failed, no later line is attempted.
    written = written && PutLine(ForOutput(image));
    if (!written)
        return FinishOutput(2);
    if (result.nFaults > 0) {
        // The map holds only what intact records write; say that some were
        // left out, in the words of the window's map.
        std::string note = MessageUtf8(MessageId::faultyLinesLeftOut);
        note.replace(note.find("%1"), 2, std::to_string(result.nFaults));
        PrintError(note);
    }
    return Finish(0);
}

CGoToWhileOpening::CGoToWhileOpening(CZemDoc& doc, std::uint64_t address) : m_nAddress(address)
{
    doc.SetOpeningTap([this](const char* data, std::size_t length, int) {
        // The finder is made from the first non-empty piece; a first byte that is not the S-record
        // mark selects the other format.
        if (!m_pFinder && length > 0)
            m_pFinder = std::make_unique<CAddressFinder>(data[0] != RecordStart(RecordFormat::sRecord), m_nAddress);
        if (m_pFinder)
            m_pFinder->Add(data, length);
    });
}

CGoToWhileOpening::~CGoToWhileOpening() = default;

LineIndex CGoToWhileOpening::Finish()
{
    // No piece ever arrived, so no line holds the address.
    if (!m_pFinder)
        return -1;
    m_pFinder->Finish();
    return m_pFinder->GetLine();
}

int RunGoToAddress(std::uint64_t address, LineIndex line)
{
    if (line < 0) {
        PrintErrorSjis(StrFormat(MessageText(MessageId::noRecordAtAddress).c_str(),
                                 static_cast<unsigned long long>(address)));
        return Finish(3);
    }
    // A failed write is noted by PutLine, so Finish still reports it.
    PutLine(std::to_string(static_cast<long long>(line) + 1));
    return Finish(0);
}

int RunGoToLine(long long line, int lineCount)
{
    // Valid lines are 1 to lineCount; 0, negatives and anything past the end give status 3.
    if (line < 1 || line > lineCount) {
        PrintErrorSjis(StrFormat(MessageText(MessageId::lineNumberRange).c_str(), lineCount));
        return Finish(3);
    }
    PutLine(std::to_string(line));
    return Finish(0);
}

int RunUtf8Listing(CZemDoc& doc)
{
    // The export's own pass over the file, one read from start to end,
    // converted line by line on the way out.
    try {
        CUtf8Output out;
        CArchive ar(&out, CArchive::store);
        doc.WriteDecodedListing(ar);
        // The archive is closed before Flush so that whatever it still holds reaches out and is
        // converted before the last batch is written.
        ar.Close();
        out.Flush();
    } catch (const CFileException& e) {
        return ReportFileError(e);
    }
    return 0;
}
