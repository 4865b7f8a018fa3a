#!/usr/bin/env python3
"""Draws the tool bar strip and the program icon as PNG files.

The pictures are kept here as text, one character per pixel, so that a change
to a picture is a readable change to this file. Run it from anywhere; it
writes next to itself. Needs nothing beyond the standard library.
"""
import os
import struct
import zlib

PALETTE = {
    '.': (0, 0, 0, 0),
    'K': (0, 0, 0, 255),
    'W': (255, 255, 255, 255),
    'G': (192, 192, 192, 255),
    'g': (128, 128, 128, 255),
    'Y': (255, 255, 0, 255),
    'y': (128, 128, 0, 255),
    'B': (0, 0, 255, 255),
    'b': (0, 0, 128, 255),
    'R': (255, 0, 0, 255),
    'r': (128, 0, 0, 255),
    'C': (0, 128, 128, 255),
    'T': (0, 255, 255, 255),
}

# Tool bar pictures, 16 x 15 each, in button order.
OPEN = """
................
..........KKK...
.........K...K.K
..............KK
.KKK.........KKK
KYWYKKKKKKK.....
KWYWYWYWYWK.....
KYWYWYWYWYK.....
KWYWYWYKKKKKKKKK
KYWYWYKyyyyyyyyK
KWYWYKyyyyyyyyK.
KYWYKyyyyyyyyK..
KWYKyyyyyyyyK...
KYKyyyyyyyyK....
KKKKKKKKKKK.....
"""

SAVE = """
................
.KKKKKKKKKKKKKK.
.KCKWWWWWWWWKCK.
.KCKWWWWWWWWKCK.
.KCKWggggggWKCK.
.KCKWWWWWWWWKCK.
.KCKWggggggWKCK.
.KCCKKKKKKKKCCK.
.KCCCCCCCCCCCCK.
.KCCKKKKKKKKCCK.
.KCCKGGGGKKGCCK.
.KCCKGGGGKKGCCK.
.KCCKGGGGKKGCCK.
..KKKKKKKKKKKKK.
................
"""

PRINT = """
................
....KKKKKKKKK...
...KWWWWWWWWK...
...KWggggggWK...
..KWWWWWWWWK....
..KWggggggWK....
.KKKKKKKKKKKKKK.
KGGGGGGGGGGGGGGK
KGGGGGGGGGGGYYGK
KGGGGGGGGGGGGGGK
KKKKKKKKKKKKKKKK
KGGGGGGGGGGGGGGK
.KGGGGGGGGGGGGK.
..KKKKKKKKKKKK..
................
"""

SEARCH_LEFT = """
................
KKKKKKKKKKKKKKKK
KbbbbbbKKbbbbbbK
KKKKKKKKKKKKKKKK
KWWWWWWKKWWWWWWK
KWRRRRWKKWWWWWWK
KWRWWWWKKWWWWWWK
KWRRRWWKKWWWWWWK
KWRWWWWKKWWWWWWK
KWRWWWWKKWWWWWWK
KWRWWWWKKWWWWWWK
KWWWWWWKKWWWWWWK
KKKKKKKKKKKKKKKK
................
................
"""

SEARCH_RIGHT = """
................
KKKKKKKKKKKKKKKK
KbbbbbbKKbbbbbbK
KKKKKKKKKKKKKKKK
KWWWWWWKKWWWWWWK
KWWWWWWKKWRRRRWK
KWWWWWWKKWRWWWWK
KWWWWWWKKWRRRWWK
KWWWWWWKKWRWWWWK
KWWWWWWKKWRWWWWK
KWWWWWWKKWRWWWWK
KWWWWWWKKWWWWWWK
KKKKKKKKKKKKKKKK
................
................
"""

SYNC_SCROLL = """
................
KKKKKKKKKKKKKKKK
KbbbbbbKKbbbbbbK
KKKKKKKKKKKKKKKK
KWWWWWWKKWWWWWWK
KWggggWKKWggggWK
KWWWWWWKKWWWWWWK
KWgggWWKKWgggWWK
KWWWWWWKKWWWWWWK
KWggggWKKWggggWK
KWWWWWWKKWWWWWWK
KWggWWWKKWggWWWK
KKKKKKKKKKKKKKKK
................
................
"""

FONT = """
................
......KKKK......
......KKKK......
.....KK.KKK.....
.....KK.KKK.....
....KK...KKK....
....KK...KKK....
...KKKKKKKKKK...
...KK.....KKK...
..KK.......KKK..
..KK.......KKK..
.KKKK.....KKKKK.
................
................
................
"""

ABOUT = """
................
.....KKKKKK.....
....KKK..KKK....
....KKK..KKK....
.........KKK....
........KKK.....
.......KKK......
.......KKK......
.......KKK......
................
.......KKK......
.......KKK......
................
................
................
"""

TOOLBAR = [OPEN, SAVE, PRINT, SEARCH_LEFT, SEARCH_RIGHT, SYNC_SCROLL, FONT, ABOUT]

# The program's icon: a page split into a source column and a decoded column.
ICON_16 = """
.KKKKKKKKKKKK...
.KWWWWWWWWWWKK..
.KWggWKWBBWWKWK.
.KWWWWKWWWWWKKKK
.KWgggKWBBBWWWWK
.KWWWWKWWWWWWWWK
.KWggWKWBBWWWWWK
.KWWWWKWWWWWWWWK
.KWgggKWBBBBWWWK
.KWWWWKWWWWWWWWK
.KWggWKWBBWWWWWK
.KWWWWKWWWWWWWWK
.KWgggKWBBBWWWWK
.KWWWWKWWWWWWWWK
.KWWWWKWWWWWWWWK
.KKKKKKKKKKKKKKK
"""


def icon_32():
    rows = [['.'] * 32 for _ in range(32)]
    for y in range(1, 31):
        for x in range(3, 29):
            rows[y][x] = 'W'
    for x in range(3, 29):
        rows[1][x] = rows[30][x] = 'K'
    for y in range(1, 31):
        rows[y][3] = rows[y][28] = 'K'
    # Folded corner at the top right.
    for i in range(7):
        for j in range(7 - i):
            rows[1 + i][28 - j] = '.'
        rows[1 + i][28 - (7 - i)] = 'K'
        rows[7][28 - i] = 'K'
    rows[7][28] = 'K'
    for y in range(3, 29):
        rows[y][13] = 'K'
    # Rows of text: source lines on the left, decoded bytes on the right.
    left = [6, 4, 7, 5, 6, 4, 7, 5, 6, 4, 7, 5]
    right = [10, 8, 11, 9, 12, 8, 10, 11, 9, 12, 8, 10]
    for n in range(12):
        y = 5 + n * 2
        for x in range(5, 5 + left[n]):
            rows[y][x] = 'g'
        width = min(right[n], 26 - 15 + 1) if y > 8 else min(right[n], 7)
        for x in range(15, 15 + width):
            rows[y][x] = 'B'
    return '\n'.join(''.join(r) for r in rows)


def parse(picture, width, height):
    lines = [line for line in picture.strip('\n').split('\n')]
    if len(lines) != height or any(len(line) != width for line in lines):
        raise ValueError('picture is not %d x %d: %r' % (width, height, [len(l) for l in lines]))
    return [[PALETTE[c] for c in line] for line in lines]


def write_png(path, pixels):
    height = len(pixels)
    width = len(pixels[0])
    raw = b''.join(b'\x00' + b''.join(struct.pack('BBBB', *p) for p in row) for row in pixels)

    def chunk(kind, data):
        body = kind + data
        return struct.pack('>I', len(data)) + body + struct.pack('>I', zlib.crc32(body) & 0xFFFFFFFF)

    header = struct.pack('>IIBBBBB', width, height, 8, 6, 0, 0, 0)
    png = b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', header) + chunk(b'IDAT', zlib.compress(raw, 9)) + chunk(b'IEND', b'')
    with open(path, 'wb') as out:
        out.write(png)


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    pictures = [parse(p, 16, 15) for p in TOOLBAR]
    strip = [sum((pictures[i][y] for i in range(len(pictures))), []) for y in range(15)]
    write_png(os.path.join(here, 'toolbar.png'), strip)
    write_png(os.path.join(here, 'zem_view-16.png'), parse(ICON_16, 16, 16))
    large = parse(icon_32(), 32, 32)
    write_png(os.path.join(here, 'zem_view-32.png'), large)
    # The desktop's menus want a larger picture; each pixel doubled.
    write_png(os.path.join(here, 'zem_view-64.png'), [[p for p in row for _ in (0, 1)] for row in large for _ in (0, 1)])


if __name__ == '__main__':
    main()
