#!/bin/sh
# How the files here were made (Debian 12: gcc, binutils, srecord). The
# intact files come from objcopy and srec_cat; their .srec_info files are what
# srec_info says of them; put_faults.py makes faulty.mot and faulty.hex from
# prog.mot and prog.hex, and the .check files are zem_dump --check of those.
# The srec_cat inputs were random bytes, so running this again gives other data.
set -e
gcc -O1 -nostdlib -static -no-pie -fno-asynchronous-unwind-tables -Wl,--build-id=none -T prog.ld prog.c -o prog.elf
objcopy -O srec prog.elf prog.mot
objcopy -O ihex prog.elf prog.hex
head -c 256 /dev/urandom > a.bin; head -c 100 /dev/urandom > b.bin; head -c 33 /dev/urandom > c.bin
srec_cat a.bin -binary -offset 0x0100 b.bin -binary -offset 0x0200 c.bin -binary -offset 0x4000 \
    -o cat_s19.mot -motorola -address-length=2 -execution-start-address=0x0100
srec_cat a.bin -binary -offset 0xFFF0 c.bin -binary -offset 0x08000000 \
    -o cat_far.hex -intel -execution-start-address=0x08000000
srec_cat a.bin -binary -offset 0x123456 b.bin -binary -offset 0x10 -o cat_s28.mot -motorola -address-length=3
for f in prog.mot cat_s19.mot cat_s28.mot; do srec_info "$f" > "$f.srec_info" 2>/dev/null; done
for f in prog.hex cat_far.hex; do srec_info "$f" -intel > "$f.srec_info"; done
python3 put_faults.py
rm -f prog.elf a.bin b.bin c.bin
