// ELF files for the tests: a small program built by the system's compiler
// and linker (its .data initialised in flash and run in RAM, so that load and
// run addresses differ), and ELF files of any class, byte order and machine
// written through libelf from a list of sections and symbols.
#pragma once

#include "temp_dir.h"

#include <gelf.h>
#include <libelf.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <vector>

// Runs a shell command; its standard output, and *pStatus its exit status.
inline std::string RunShell(const std::string& command, int* pStatus = nullptr)
{
    std::string out;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) {
        if (pStatus)
            *pStatus = -1;
        return out;
    }
    char buffer[4096];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
        out.append(buffer, n);
    const int status = ::pclose(pipe);
    if (pStatus)
        *pStatus = status;
    return out;
}

struct ElfProgram {
    std::string elf;   // the linked program, with line information
    std::string srec;  // objcopy -O srec of it
    std::string hex;   // objcopy -O ihex of it
    std::string error; // what went wrong, or ""
};

// The program's source; the test names its lines by the markers in it.
inline const char* ElfProgramSource()
{
    return "int counter = 5;\n"
           "int table[8] = {1, 2, 3, 4, 5, 6, 7, 8};\n"
           "const char banner[32] = \"zem_view elf fixture\";\n"
           "__attribute__((noinline)) static int helper(int x)\n"
           "{\n"
           "    return x * 3 + table[x & 7];  /* helper body */\n"
           "}\n"
           "__attribute__((noinline)) int compute(int n)\n"
           "{\n"
           "    int s = 0;\n"
           "    for (int i = 0; i < n; ++i)\n"
           "        s += helper(i) + banner[i & 15];\n"
           "    return s;\n"
           "}\n"
           "void _start(void)\n"
           "{\n"
           "    for (;;)\n"
           "        counter += compute(counter & 15);\n"
           "}\n";
}

// Builds the program in dir: 64-bit for the host, or 32-bit (i386) when b32.
// Code and constants in flash at 08000000, .data run at 20000000 and loaded
// after the constants in flash.
inline ElfProgram BuildElfProgram(const CTempDir& dir, bool b32 = false, const std::string& stem = "prog")
{
    ElfProgram p;
    const std::string source = dir.Write(stem + ".c", ElfProgramSource());
    const std::string script = dir.Write(stem + ".ld",
                                         "MEMORY {\n"
                                         "  FLASH (rx) : ORIGIN = 0x08000000, LENGTH = 256K\n"
                                         "  RAM (rwx) : ORIGIN = 0x20000000, LENGTH = 64K\n"
                                         "}\n"
                                         "SECTIONS {\n"
                                         "  .text : { *(.text*) } > FLASH\n"
                                         "  .rodata : { *(.rodata*) } > FLASH\n"
                                         "  .data : { *(.data*) } > RAM AT> FLASH\n"
                                         "  .bss : { *(.bss*) *(COMMON) } > RAM\n"
                                         "  /DISCARD/ : { *(.comment) *(.note*) *(.eh_frame*) }\n"
                                         "}\n"
                                         "ENTRY(_start)\n");
    p.elf = dir.Path(stem + ".elf");
    p.srec = dir.Path(stem + ".mot");
    p.hex = dir.Path(stem + ".hex");
    const std::string object = dir.Path(stem + ".o");
    const std::string flags = " -O1 -g -ffreestanding -fno-pic -fno-asynchronous-unwind-tables -fno-stack-protector ";
    std::string command = b32 ? "gcc -m32" + flags + "-c '" + source + "' -o '" + object + "' && ld -m elf_i386 -static"
                                    + " --build-id=none -T '" + script + "' '" + object + "' -o '" + p.elf + "'"
                              : "gcc" + flags + "-nostdlib -static -no-pie -Wl,--build-id=none -T '" + script + "' '"
                                    + source + "' -o '" + p.elf + "'";
    command += " && objcopy -O srec '" + p.elf + "' '" + p.srec + "' && objcopy -O ihex '" + p.elf + "' '" + p.hex
               + "' 2>&1";
    int status = 0;
    const std::string out = RunShell(command, &status);
    if (status != 0)
        p.error = command + "\n" + out;
    return p;
}

// An ELF file written through libelf.
struct ElfLayout {
    struct Section {
        std::string name;
        std::uint64_t run = 0;   // VMA
        std::uint64_t load = 0;  // LMA: the segment's physical address
        std::string bytes;
    };
    struct Symbol {
        std::string name;
        std::uint64_t value = 0;  // as the file gives it: a run address
        std::uint64_t size = 0;
        int section = 0;          // index into sections
        bool function = true;
        bool global = true;
    };
    int elfClass = ELFCLASS32;
    int byteOrder = ELFDATA2LSB;
    unsigned machine = EM_ARM;
    std::vector<Section> sections;
    std::vector<Symbol> symbols;
    bool withSymbols = true;
};

// Writes layout to path; false when libelf refused.
inline bool WriteElf(const std::string& path, const ElfLayout& layout)
{
    if (elf_version(EV_CURRENT) == EV_NONE)
        return false;
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
    if (fd < 0)
        return false;
    Elf* elf = elf_begin(fd, ELF_C_WRITE, nullptr);
    bool ok = elf && gelf_newehdr(elf, layout.elfClass);
    GElf_Ehdr eh{};
    ok = ok && gelf_getehdr(elf, &eh);
    eh.e_ident[EI_DATA] = static_cast<unsigned char>(layout.byteOrder);
    eh.e_type = ET_EXEC;
    eh.e_machine = static_cast<GElf_Half>(layout.machine);
    eh.e_version = EV_CURRENT;
    // The header first: updating it from a copy taken earlier would undo the
    // count of program headers.
    ok = ok && gelf_update_ehdr(elf, &eh) && (layout.sections.empty() || gelf_newphdr(elf, layout.sections.size()));

    std::string shstr(1, '\0');
    auto addName = [](std::string& table, const std::string& name) {
        const std::size_t at = table.size();
        table += name;
        table += '\0';
        return at;
    };
    std::vector<Elf_Scn*> scns;
    for (const ElfLayout::Section& s : layout.sections) {
        Elf_Scn* scn = ok ? elf_newscn(elf) : nullptr;
        Elf_Data* data = scn ? elf_newdata(scn) : nullptr;
        ok = data != nullptr;
        if (!ok)
            break;
        data->d_buf = const_cast<char*>(s.bytes.data());
        data->d_size = s.bytes.size();
        data->d_type = ELF_T_BYTE;
        data->d_align = 1;
        GElf_Shdr sh{};
        gelf_getshdr(scn, &sh);
        sh.sh_name = static_cast<GElf_Word>(addName(shstr, s.name));
        sh.sh_type = SHT_PROGBITS;
        sh.sh_flags = SHF_ALLOC | SHF_EXECINSTR;
        sh.sh_addr = s.run;
        sh.sh_size = s.bytes.size();
        sh.sh_addralign = 1;
        gelf_update_shdr(scn, &sh);
        scns.push_back(scn);
    }
    std::string strtab(1, '\0');
    std::vector<char> symbols;
    const std::size_t symSize = layout.elfClass == ELFCLASS64 ? sizeof(Elf64_Sym) : sizeof(Elf32_Sym);
    Elf_Scn* symScn = nullptr;
    Elf_Scn* strScn = nullptr;
    if (ok && layout.withSymbols) {
        symScn = elf_newscn(elf);
        strScn = elf_newscn(elf);
        Elf_Data* symData = elf_newdata(symScn);
        symbols.assign((layout.symbols.size() + 1) * symSize, '\0');
        symData->d_buf = symbols.data();
        symData->d_size = symbols.size();
        symData->d_type = ELF_T_SYM;
        symData->d_align = 8;
        for (std::size_t i = 0; i < layout.symbols.size(); ++i) {
            const ElfLayout::Symbol& y = layout.symbols[i];
            GElf_Sym sym{};
            sym.st_name = static_cast<GElf_Word>(addName(strtab, y.name));
            sym.st_value = y.value;
            sym.st_size = y.size;
            sym.st_info = GELF_ST_INFO(y.global ? STB_GLOBAL : STB_LOCAL, y.function ? STT_FUNC : STT_OBJECT);
            sym.st_shndx = static_cast<GElf_Half>(elf_ndxscn(scns[static_cast<std::size_t>(y.section)]));
            gelf_update_sym(symData, static_cast<int>(i + 1), &sym);
        }
        Elf_Data* strData = elf_newdata(strScn);
        strData->d_buf = strtab.data();
        strData->d_size = strtab.size();
        strData->d_type = ELF_T_BYTE;
        strData->d_align = 1;
        GElf_Shdr sh{};
        gelf_getshdr(symScn, &sh);
        sh.sh_name = static_cast<GElf_Word>(addName(shstr, ".symtab"));
        sh.sh_type = SHT_SYMTAB;
        sh.sh_link = static_cast<GElf_Word>(elf_ndxscn(strScn));
        sh.sh_info = 1;
        sh.sh_entsize = symSize;
        gelf_update_shdr(symScn, &sh);
        gelf_getshdr(strScn, &sh);
        sh = GElf_Shdr{};
        sh.sh_name = static_cast<GElf_Word>(addName(shstr, ".strtab"));
        sh.sh_type = SHT_STRTAB;
        gelf_update_shdr(strScn, &sh);
    }
    Elf_Scn* shstrScn = ok ? elf_newscn(elf) : nullptr;
    const std::size_t shstrName = addName(shstr, ".shstrtab");
    if (shstrScn) {
        Elf_Data* data = elf_newdata(shstrScn);
        data->d_buf = shstr.data();
        data->d_size = shstr.size();
        data->d_type = ELF_T_BYTE;
        data->d_align = 1;
        GElf_Shdr sh{};
        gelf_getshdr(shstrScn, &sh);
        sh.sh_name = static_cast<GElf_Word>(shstrName);
        sh.sh_type = SHT_STRTAB;
        gelf_update_shdr(shstrScn, &sh);
        gelf_getehdr(elf, &eh);
        eh.e_shstrndx = static_cast<GElf_Half>(elf_ndxscn(shstrScn));
        gelf_update_ehdr(elf, &eh);
    }
    // The layout first, then one segment per section at its file offset.
    ok = ok && shstrScn && elf_update(elf, ELF_C_NULL) >= 0;
    for (std::size_t i = 0; ok && i < scns.size(); ++i) {
        GElf_Shdr sh{};
        gelf_getshdr(scns[i], &sh);
        GElf_Phdr ph{};
        ph.p_type = PT_LOAD;
        ph.p_offset = sh.sh_offset;
        ph.p_vaddr = layout.sections[i].run;
        ph.p_paddr = layout.sections[i].load;
        ph.p_filesz = ph.p_memsz = sh.sh_size;
        ph.p_flags = PF_R | PF_X;
        ph.p_align = 1;
        ok = gelf_update_phdr(elf, static_cast<int>(i), &ph) != 0;
    }
    ok = ok && elf_update(elf, ELF_C_WRITE) >= 0;
    if (!ok && std::getenv("ZEM_ELF_DEBUG"))
        std::fprintf(stderr, "libelf: %s\n", elf_errmsg(-1));
    if (elf)
        elf_end(elf);
    ::close(fd);
    return ok;
}
