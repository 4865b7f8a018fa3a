#include "zem_dump_text.h"

#include "base/strings.h"

#include <cctype>
#include <cerrno>
#include <cinttypes>
#include <clocale>
#include <cstdio>
#include <iconv.h>
#include <langinfo.h>

namespace {

enum class Charset { utf8, sjis, other };

Charset g_charset = Charset::utf8;
std::string g_codeset;

std::string Upper(std::string s)
{
    for (char& c : s)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// Converts between UTF-8 and the terminal's set with iconv; a character that
// has no form on the other side becomes '?' and conversion goes on.
bool Convert(const char* to, const char* from, std::string_view in, std::string* pOut, bool exact)
{
    iconv_t cd = ::iconv_open(to, from);
    if (cd == reinterpret_cast<iconv_t>(-1))
        return false;
    std::string out;
    char buffer[1024];
    char* src = const_cast<char*>(in.data());
    std::size_t left = in.size();
    bool ok = true;
    while (left > 0) {
        char* dst = buffer;
        std::size_t room = sizeof buffer;
        const std::size_t n = ::iconv(cd, &src, &left, &dst, &room);
        out.append(buffer, static_cast<std::size_t>(dst - buffer));
        if (n != static_cast<std::size_t>(-1) || errno == E2BIG)
            continue;
        // EILSEQ or EINVAL: a character without a form, or cut off.
        ok = false;
        if (exact)
            break;
        out += '?';
        // Past the whole UTF-8 character, or one byte of anything else.
        std::size_t skip = 1;
        if (std::string_view(from) == "UTF-8")
            while (skip < left && (static_cast<unsigned char>(src[skip]) & 0xC0) == 0x80)
                ++skip;
        src += skip;
        left -= skip;
    }
    ::iconv_close(cd);
    *pOut = std::move(out);
    return ok;
}

} // namespace

void InitTerminalText()
{
    std::setlocale(LC_ALL, "");
    const std::string codeset = Upper(nl_langinfo(CODESET));
    g_codeset = codeset;
    if (codeset == "UTF-8" || codeset == "UTF8" || codeset == "ANSI_X3.4-1968" || codeset == "ASCII"
        || codeset == "US-ASCII" || codeset.empty()) {
        // A plain C or POSIX locale names ASCII: what runs there (scripts,
        // cron, CI) reads UTF-8 today, of which ASCII is a part.
        g_charset = Charset::utf8;
    } else if (codeset == "SHIFT_JIS" || codeset == "SJIS" || codeset == "CP932" || codeset == "WINDOWS-31J") {
        g_charset = Charset::sjis;
    } else {
        g_charset = Charset::other;
    }
}

bool TerminalIsSjis()
{
    return g_charset == Charset::sjis;
}

std::string TerminalText(std::string_view utf8)
{
    switch (g_charset) {
    case Charset::utf8:
        return std::string(utf8);
    case Charset::sjis:
        return SjisFromUtf8(utf8);
    case Charset::other:
        break;
    }
    std::string out;
    Convert(g_codeset.c_str(), "UTF-8", utf8, &out, false);
    return out;
}

std::string TerminalTextFromSjis(std::string_view sjis)
{
    if (g_charset == Charset::sjis)
        return std::string(sjis);
    return TerminalText(Utf8FromSjis(sjis));
}

bool Utf8FromTerminal(std::string_view typed, std::string* pUtf8)
{
    if (g_charset == Charset::sjis) {
        *pUtf8 = Utf8FromSjis(typed);
        return true;
    }
    // UTF-8 is checked as any other set is: iconv refuses a byte that
    // starts no character, a cut-off sequence and an overlong form.
    return Convert("UTF-8", g_charset == Charset::utf8 ? "UTF-8" : g_codeset.c_str(), typed, pUtf8, true);
}

std::string TerminalCharsetName()
{
    switch (g_charset) {
    case Charset::utf8: return "UTF-8";
    case Charset::sjis: return "Shift_JIS";
    case Charset::other: break;
    }
    return g_codeset;
}

void PrintError(std::string_view utf8)
{
    const std::string text = TerminalText(utf8) + '\n';
    std::fwrite(text.data(), 1, text.size(), stderr);
}

void PrintErrorSjis(std::string_view sjis)
{
    const std::string text = TerminalTextFromSjis(sjis) + '\n';
    std::fwrite(text.data(), 1, text.size(), stderr);
}

std::string Hex8(std::uint64_t value)
{
    char text[24];
    std::snprintf(text, sizeof text, "%08" PRIX64, value);
    return text;
}
