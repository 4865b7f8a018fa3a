/*
 * Reads an ELF file whole into memory, from a path or from bytes, and opens it with libelf. It
 * keeps the allocated sections that have bytes in the file, sorted by load address, and the
 * function and object symbols inside them, moved to load addresses and sorted by address and then
 * rank. Look-ups work by address (section, nearest symbol, text, and the gaps and sections across
 * a range), by name through an index built at the first name look-up, and by source line through
 * DWARF opened at the first line look-up. Any failure clears everything and keeps only an error
 * kind, errno and detail, so after a failed load every look-up finds nothing.
 */
#include "records/elf_symbols.h"

#include <elfutils/libdw.h>
#include <gelf.h>
#include <libelf.h>

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// An ELF file larger than this is refused rather than read whole.
constexpr std::uint64_t kMostBytes = std::uint64_t(2) << 30;

// elf_errmsg(-1) gives the text of libelf's last error; a null pointer becomes an empty string
// because a std::string cannot be built from null.
std::string LibelfError()
{
    const char* text = elf_errmsg(-1);
    return text ? text : "";
}

// Whether the section lies in the segment, by its bytes in the file and by
// the addresses it runs at, as the linker placed it.
bool InSegment(const GElf_Shdr& sh, const GElf_Phdr& ph)
{
    // Each difference is taken only after the comparison before it shows it cannot wrap. For
    // example, a segment at offset 0x1000 with 0x800 bytes in the file holds a section at 0x1200
    // of 0x100 bytes, since 0x200 <= 0x800 and 0x100 <= 0x600; the same test is then made on the
    // addresses against p_vaddr and p_memsz.
    return sh.sh_offset >= ph.p_offset && sh.sh_offset - ph.p_offset <= ph.p_filesz
           && sh.sh_size <= ph.p_filesz - (sh.sh_offset - ph.p_offset) && sh.sh_addr >= ph.p_vaddr
           && sh.sh_addr - ph.p_vaddr <= ph.p_memsz && sh.sh_size <= ph.p_memsz - (sh.sh_addr - ph.p_vaddr);
}

} // namespace

CElfSymbols::CElfSymbols() = default;

CElfSymbols::~CElfSymbols()
{
    Clear();
}

void CElfSymbols::Clear()
{
    // The DWARF handle reads through m_pElf, so it is ended first; m_pElf reads m_image in place,
    // so the image is freed only after elf_end.
    if (m_pDwarf)
        dwarf_end(m_pDwarf);
    m_pDwarf = nullptr;
    // Reset so that the next file opens its own DWARF data at its first source-line look-up.
    m_bDwarfTried = false;
    if (m_pElf)
        elf_end(m_pElf);
    m_pElf = nullptr;
    m_image.clear();
    // clear alone keeps the capacity; this frees the memory of an image of up to 2 GiB.
    m_image.shrink_to_fit();
    m_sections.clear();
    m_symbols.clear();
    m_byName.clear();
    m_error = Error::none;
    m_nErrno = 0;
    m_strDetail.clear();
    m_b64 = m_bBigEndian = false;
    m_nMachine = 0;
}

bool CElfSymbols::Fail(Error error, std::string detail)
{
    // Clear zeroes m_nErrno, so the errno the caller stored just before the call is carried across
    // it.
    const int savedErrno = m_nErrno;
    Clear();
    m_error = error;
    m_nErrno = savedErrno;
    m_strDetail = std::move(detail);
    return false;
}

bool CElfSymbols::Load(const std::string& path)
{
    Clear();
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        m_nErrno = errno;
        return Fail(Error::fileError);
    }
    struct stat st {};
    bool ok = ::fstat(fd, &st) == 0;
    if (!ok)
        m_nErrno = errno;
    else if (!S_ISREG(st.st_mode)) {
        // A directory or other non-regular file gets an errno of its own, so the read-failure
        // message still names a system reason.
        m_nErrno = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
        ok = false;
    }
    // 2 << 30 is 2 GiB; a larger file is refused before any memory is taken for it.
    if (ok && static_cast<std::uint64_t>(st.st_size) > kMostBytes) {
        ::close(fd);
        return Fail(Error::tooLarge);
    }
    if (ok) {
        try {
            // A failed allocation reports tooLarge as well, rather than throwing out of Load.
            m_image.resize(static_cast<std::size_t>(st.st_size));
        } catch (const std::bad_alloc&) {
            ::close(fd);
            return Fail(Error::tooLarge);
        }
        // The file as far as it goes now: one that shrank is read to its end.
        std::size_t got = 0;
        while (got < m_image.size()) {
            const ssize_t n = ::read(fd, m_image.data() + got, m_image.size() - got);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0) {
                m_nErrno = errno;
                ok = false;
                break;
            }
            if (n == 0)
                break;
            got += static_cast<std::size_t>(n);
        }
        // Keeps only the bytes read. After a read error ok is false, so the load fails below.
        m_image.resize(got);
    }
    ::close(fd);
    if (!ok)
        return Fail(Error::fileError);
    return Read();
}

bool CElfSymbols::LoadBytes(const void* data, std::size_t size)
{
    Clear();
    // The bytes are copied into m_image, so the caller's buffer need not outlive this object;
    // fewer than EI_NIDENT bytes fail as notElf.
    m_image.assign(static_cast<const char*>(data), static_cast<const char*>(data) + size);
    return Read();
}

bool CElfSymbols::Read()
{
    // The magic is checked before libelf sees the bytes, so any other kind of file is reported as
    // notElf rather than corrupt.
    if (m_image.size() < EI_NIDENT || std::memcmp(m_image.data(), ELFMAG, SELFMAG) != 0)
        return Fail(Error::notElf);
    if (elf_version(EV_CURRENT) == EV_NONE)
        return Fail(Error::corrupt, LibelfError());
    // elf_memory parses m_image where it lies, so m_image must stay unchanged while m_pElf lives.
    m_pElf = elf_memory(m_image.data(), m_image.size());
    if (!m_pElf)
        return Fail(Error::corrupt, LibelfError());
    if (elf_kind(m_pElf) != ELF_K_ELF)
        return Fail(Error::notElf);
    GElf_Ehdr eh;
    if (!gelf_getehdr(m_pElf, &eh))
        return Fail(Error::corrupt, LibelfError());
    m_b64 = gelf_getclass(m_pElf) == ELFCLASS64;
    m_bBigEndian = eh.e_ident[EI_DATA] == ELFDATA2MSB;
    m_nMachine = eh.e_machine;
    // A file cut short (a build still writing it, a copy broken off) keeps
    // its header; libelf would then find no sections rather than say so.
    if (eh.e_shoff > m_image.size() || (eh.e_shoff != 0 && eh.e_shnum > (m_image.size() - eh.e_shoff) / std::max<std::size_t>(eh.e_shentsize, 1)))
        return Fail(Error::corrupt, "the section headers lie past the end of the file");

    std::size_t shstrndx = 0;
    std::size_t shnum = 0;
    // These calls return the real index and count even when they overflow the header's fields and
    // are kept in section 0.
    if (elf_getshdrstrndx(m_pElf, &shstrndx) != 0 || elf_getshdrnum(m_pElf, &shnum) != 0)
        return Fail(Error::corrupt, LibelfError());
    // Without program headers (an object file) a section loads where it runs.
    std::vector<GElf_Phdr> loads;
    std::size_t phnum = 0;
    // If the program headers cannot be read, loads stays empty and every section keeps its run
    // address as its load address.
    if (elf_getphdrnum(m_pElf, &phnum) == 0) {
        for (std::size_t i = 0; i < phnum; ++i) {
            GElf_Phdr ph;
            if (gelf_getphdr(m_pElf, static_cast<int>(i), &ph) && ph.p_type == PT_LOAD)
                loads.push_back(ph);
        }
    }

    // The sections that put bytes into the image; .bss and the like take
    // space only when the program runs and have none in a download file.
    const std::uint64_t addressMask = m_b64 ? ~std::uint64_t(0) : 0xFFFFFFFFu;
    // Each section keeps its ELF index, because symbols name their section by that index and the
    // sort below reorders the sections.
    struct Found {
        CElfSection section;
        std::size_t nIndex;
    };
    std::vector<Found> found;
    for (Elf_Scn* scn = elf_nextscn(m_pElf, nullptr); scn; scn = elf_nextscn(m_pElf, scn)) {
        GElf_Shdr sh;
        if (!gelf_getshdr(scn, &sh))
            return Fail(Error::corrupt, LibelfError());
        if (!(sh.sh_flags & SHF_ALLOC) || sh.sh_type == SHT_NOBITS || sh.sh_size == 0)
            continue;
        CElfSection s;
        s.nRun = sh.sh_addr;
        s.nLoad = sh.sh_addr;
        s.nSize = sh.sh_size;
        for (const GElf_Phdr& ph : loads) {
            if (InSegment(sh, ph)) {
                // The load address is the segment's physical address plus the section's offset
                // into the segment. For example, with p_paddr 0x08000000, p_offset 0x1000 and
                // sh_offset 0x1200, nLoad becomes 0x08000200 while nRun stays at sh_addr, say
                // 0x20000000 for data copied to RAM.
                s.nLoad = (ph.p_paddr + (sh.sh_offset - ph.p_offset)) & addressMask;
                break;
            }
        }
        // A section past the end of the address space is no place in an image.
        if (s.nLoad > addressMask || s.nSize - 1 > addressMask - s.nLoad)
            continue;
        const char* name = elf_strptr(m_pElf, shstrndx, sh.sh_name);
        s.pszName = name ? name : "";
        found.push_back({s, elf_ndxscn(scn)});
    }
    // A stable sort keeps file order among sections at the same load address.
    std::stable_sort(found.begin(), found.end(),
                     [](const Found& a, const Found& b) { return a.section.nLoad < b.section.nLoad; });
    // One entry per ELF section index, giving its position in m_sections, or -1 where the section
    // was not kept.
    std::vector<std::int64_t> ours(std::max<std::size_t>(shnum, 1), -1);
    m_sections.reserve(found.size());
    for (const Found& f : found) {
        if (f.nIndex < ours.size())
            ours[f.nIndex] = static_cast<std::int64_t>(m_sections.size());
        m_sections.push_back(f.section);
    }

    // The symbol table, or what a stripped program still has for its dynamic
    // linker; none at all leaves the sections alone.
    Elf_Scn* symtab = nullptr;
    Elf_Scn* dynsym = nullptr;
    GElf_Shdr symShdr{};
    for (Elf_Scn* scn = elf_nextscn(m_pElf, nullptr); scn; scn = elf_nextscn(m_pElf, scn)) {
        GElf_Shdr sh;
        if (!gelf_getshdr(scn, &sh))
            continue;
        if (sh.sh_type == SHT_SYMTAB && !symtab)
            symtab = scn;
        else if (sh.sh_type == SHT_DYNSYM && !dynsym)
            dynsym = scn;
    }
    // The first full symbol table is preferred; the first dynamic one is used only when there is
    // none.
    Elf_Scn* table = symtab ? symtab : dynsym;
    if (table && gelf_getshdr(table, &symShdr)) {
        const std::size_t tableIndex = elf_ndxscn(table);
        // Section indexes too large for a symbol's own field sit in a table beside it.
        Elf_Data* xndxData = nullptr;
        for (Elf_Scn* scn = elf_nextscn(m_pElf, nullptr); scn; scn = elf_nextscn(m_pElf, scn)) {
            GElf_Shdr sh;
            if (gelf_getshdr(scn, &sh) && sh.sh_type == SHT_SYMTAB_SHNDX && sh.sh_link == tableIndex) {
                xndxData = elf_getdata(scn, nullptr);
                break;
            }
        }
        Elf_Data* data = elf_getdata(table, nullptr);
        // The size of one symbol entry in the file's class; 0 means libelf cannot size it, which
        // counts as corrupt.
        const std::size_t entry = gelf_fsize(m_pElf, ELF_T_SYM, 1, EV_CURRENT);
        if (!data || entry == 0)
            return Fail(Error::corrupt, LibelfError());
        const std::size_t count = data->d_size / entry;
        const bool thumb = m_nMachine == EM_ARM;
        m_symbols.reserve(count);
        // Entry 0 of an ELF symbol table is the null symbol, so reading starts at 1.
        for (std::size_t i = 1; i < count; ++i) {
            GElf_Sym sym;
            Elf32_Word xndx = 0;
            // If reading an entry fails, the loop stops and keeps the symbols read so far.
            if (!gelf_getsymshndx(data, xndxData, static_cast<int>(i), &sym, &xndx))
                break;
            const int type = GELF_ST_TYPE(sym.st_info);
            if (type != STT_FUNC && type != STT_OBJECT)
                continue;
            const std::size_t shndx = sym.st_shndx == SHN_XINDEX ? xndx : sym.st_shndx;
            // Undefined symbols, symbols with other reserved indexes (such as absolute or common
            // ones) and symbols in sections not kept are skipped.
            if (sym.st_shndx == SHN_UNDEF || (sym.st_shndx >= SHN_LORESERVE && sym.st_shndx != SHN_XINDEX)
                || shndx >= ours.size() || ours[shndx] < 0)
                continue;
            const CElfSection& s = m_sections[static_cast<std::size_t>(ours[shndx])];
            std::uint64_t value = sym.st_value;
            // The lowest bit of an ARM function's address says Thumb code;
            // the code itself starts at the even address.
            if (thumb && type == STT_FUNC)
                value &= ~std::uint64_t(1);
            // The symbol must lie within the section's run range: in a section running at
            // 0x20000000 with 0x100 bytes, the value 0x20000100 is rejected.
            if (value < s.nRun || value - s.nRun >= s.nSize)
                continue;
            const char* name = elf_strptr(m_pElf, symShdr.sh_link, sym.st_name);
            if (!name || !*name)
                continue;
            CElfSymbol symbol;
            // The symbol is moved by the same amount as its section. With nLoad 0x08000200 and
            // nRun 0x20000000, the value 0x20000010 gives 0x08000210.
            symbol.nLoad = s.nLoad + (value - s.nRun);
            symbol.nSize = sym.st_size;
            symbol.pszName = name;
            symbol.nSection = static_cast<std::uint32_t>(ours[shndx]);
            symbol.bFunction = type == STT_FUNC;
            // A sized global symbol ranks 5, a sizeless global 4, a sized weak 3 and a sized local
            // 1.
            const int bind = GELF_ST_BIND(sym.st_info);
            // Of several symbols at one address a global one with a size is
            // the name a developer knows it by.
            symbol.nRank = static_cast<std::uint8_t>((bind == STB_GLOBAL ? 4 : bind == STB_WEAK ? 2 : 0)
                                                     + (sym.st_size > 0 ? 1 : 0));
            m_symbols.push_back(symbol);
        }
        // reserve counted every entry, including the ones skipped, so the unused room is given
        // back.
        m_symbols.shrink_to_fit();
    }
    // Fail clears any symbols read, so a file with no usable section keeps none.
    if (m_sections.empty())
        return Fail(Error::noSections);
    // Ties at one address sort by ascending rank, so the highest-ranked symbol comes last; this is
    // the one Locate picks when it steps back from upper_bound.
    std::sort(m_symbols.begin(), m_symbols.end(), [](const CElfSymbol& a, const CElfSymbol& b) {
        return a.nLoad != b.nLoad ? a.nLoad < b.nLoad : a.nRank < b.nRank;
    });
    return true;
}

const CElfSection* CElfSymbols::FindSection(std::uint64_t address) const
{
    // upper_bound finds the first section that starts after the address. Because sections are
    // sorted by nLoad, only the one before it can hold the address, and HoldsLoad checks that.
    auto it = std::upper_bound(m_sections.begin(), m_sections.end(), address,
                               [](std::uint64_t a, const CElfSection& s) { return a < s.nLoad; });
    if (it == m_sections.begin())
        return nullptr;
    --it;
    return it->HoldsLoad(address) ? &*it : nullptr;
}

bool CElfSymbols::Locate(std::uint64_t address, CElfPlace* pPlace) const
{
    *pPlace = CElfPlace{};
    const CElfSection* section = FindSection(address);
    if (!section)
        return false;
    pPlace->pSection = section;
    pPlace->nOffset = address - section->nLoad;
    const auto index = static_cast<std::uint32_t>(section - m_sections.data());
    auto it = std::upper_bound(m_symbols.begin(), m_symbols.end(), address,
                               [](std::uint64_t a, const CElfSymbol& s) { return a < s.nLoad; });
    // The nearest symbol at or below the address is taken only if it is in the same section. Its
    // size is not checked, so an address past a symbol's end still names that symbol, with a
    // larger offset.
    if (it != m_symbols.begin() && (it - 1)->nSection == index) {
        pPlace->pSymbol = &*(it - 1);
        pPlace->nOffset = address - pPlace->pSymbol->nLoad;
    }
    return true;
}

std::string CElfSymbols::Describe(std::uint64_t address) const
{
    CElfPlace place;
    if (!Locate(address, &place))
        return {};
    char offset[24];
    // The offset is in upper-case hex, giving "main+0x1A (.text)" or, with no symbol,
    // ".data+0x10". At most 19 characters fit the 24-byte buffer.
    std::snprintf(offset, sizeof offset, "+0x%" PRIX64, place.nOffset);
    if (!place.pSymbol)
        return std::string(place.pSection->pszName) + offset;
    return std::string(place.pSymbol->pszName) + offset + " (" + place.pSection->pszName + ")";
}

std::vector<const CElfSymbol*> CElfSymbols::FindByName(std::string_view name, bool bPrefix, std::size_t nMost,
                                                       bool* pMore) const
{
    if (pMore)
        *pMore = false;
    std::vector<const CElfSymbol*> result;
    if (m_symbols.empty())
        return result;
    // The index by name is made at the first look-up by name: loading a
    // large file need not wait for it.
    auto& byName = const_cast<std::vector<std::uint32_t>&>(m_byName);
    // The index holds positions in m_symbols sorted by strcmp. The stable sort keeps symbols of
    // equal names in address order. It is written through a const_cast, because this method is
    // const.
    if (byName.empty()) {
        byName.resize(m_symbols.size());
        for (std::size_t i = 0; i < byName.size(); ++i)
            byName[i] = static_cast<std::uint32_t>(i);
        std::stable_sort(byName.begin(), byName.end(), [this](std::uint32_t a, std::uint32_t b) {
            return std::strcmp(m_symbols[a].pszName, m_symbols[b].pszName) < 0;
        });
    }
    auto below = [this](std::uint32_t i, std::string_view text) {
        return std::string_view(m_symbols[i].pszName) < text;
    };
    // lower_bound finds the first name not below the text. Every exact or prefix match follows it
    // in one run, so the loop stops at the first name that does not match.
    auto it = std::lower_bound(byName.begin(), byName.end(), name, below);
    for (; it != byName.end(); ++it) {
        const std::string_view candidate(m_symbols[*it].pszName);
        const bool match = bPrefix ? candidate.substr(0, name.size()) == name : candidate == name;
        if (!match)
            break;
        // A match found after nMost have been taken sets *pMore and stops; with nMost 0, any match
        // gives an empty result with *pMore set.
        if (result.size() == nMost) {
            if (pMore)
                *pMore = true;
            break;
        }
        result.push_back(&m_symbols[*it]);
    }
    // Exact matches are returned in address order; prefix matches stay in name order.
    if (!bPrefix)
        std::sort(result.begin(), result.end(),
                  [](const CElfSymbol* a, const CElfSymbol* b) { return a->nLoad < b->nLoad; });
    return result;
}

// Calls visit, in address order, for the pieces that cover [first, last] inclusive: a section for
// each covered part and null for each gap. For example, with sections spanning 0x100 to 0x1FF and
// 0x300 to 0x3FF, the range 0x180 to 0x350 gives (first section, 0x180, 0x1FF), (null, 0x200,
// 0x2FF) and (second section, 0x300, 0x350).
void CElfSymbols::ForEachCover(std::uint64_t first, std::uint64_t last,
                               const std::function<void(const CElfSection*, std::uint64_t, std::uint64_t)>& visit) const
{
    if (first > last)
        return;
    auto it = std::upper_bound(m_sections.begin(), m_sections.end(), first,
                               [](std::uint64_t a, const CElfSection& s) { return a < s.nLoad; });
    // The walk starts at the section holding first, if there is one, or else at the first section
    // after it.
    if (it != m_sections.begin() && (it - 1)->HoldsLoad(first))
        --it;
    std::uint64_t pos = first;
    for (;;) {
        // Sections that end before pos, as overlapping ones may, are passed over.
        while (it != m_sections.end() && it->LastLoad() < pos)
            ++it;
        if (it == m_sections.end() || it->nLoad > last) {
            visit(nullptr, pos, last);
            return;
        }
        if (it->nLoad > pos) {
            visit(nullptr, pos, it->nLoad - 1);
            pos = it->nLoad;
        }
        const std::uint64_t to = std::min(it->LastLoad(), last);
        visit(&*it, pos, to);
        // Returning here when to equals last keeps pos = to + 1 from wrapping to 0 when last is
        // the top address.
        if (to == last)
            return;
        pos = to + 1;
        ++it;
    }
}

bool CElfSymbols::FindSourceLine(std::uint64_t address, std::string* pFile, int* pLine) const
{
    const CElfSection* section = FindSection(address);
    if (!section || !m_pElf)
        return false;
    // DWARF is opened only once per load. If it fails, m_pDwarf stays null and later calls return
    // false at once, until Clear.
    if (!m_bDwarfTried) {
        m_bDwarfTried = true;
        m_pDwarf = dwarf_begin_elf(m_pElf, DWARF_C_READ, nullptr);
    }
    if (!m_pDwarf)
        return false;
    // The line information speaks of the addresses the code runs at.
    const Dwarf_Addr run = section->nRun + (address - section->nLoad);
    Dwarf_Die cu;
    if (!dwarf_addrdie(m_pDwarf, run, &cu))
        return false;
    Dwarf_Line* line = dwarf_getsrc_die(&cu, run);
    if (!line)
        return false;
    const char* file = dwarf_linesrc(line, nullptr, nullptr);
    int number = 0;
    // dwarf_lineno returns 0 on success; *pFile and *pLine are written only when both the file and
    // the line are found.
    if (!file || dwarf_lineno(line, &number) != 0)
        return false;
    *pFile = file;
    *pLine = number;
    return true;
}
