#!/usr/bin/env python3
# Makes faulty.mot and faulty.hex from the intact files objcopy wrote, each
# fault put in at a known line (see the .check files beside them).
def s_checksum(body):
    return '%02X' % (~sum(bytes.fromhex(body)) & 0xFF)

mot = open('prog.mot').read().split('\n')[:-1]
out = list(mot)
out[4] = out[4][:-2] + ('00' if out[4][-2:] != '00' else '01')      # line 5: checksum
out[6] = out[6][:2] + '%02X' % (int(out[6][2:4], 16) + 1) + out[6][4:]  # line 7: count
out[8] = out[8][:20] + 'G' + out[8][21:]                            # line 9: not a hex digit
out[10] = out[10][:-3] + out[10][-2:]                               # line 11: odd digits
out[12] = 'S4' + out[12][2:]                                        # line 13: unknown type
out.insert(14, mot[3])                                              # line 15: written twice (line 4 again)
out.insert(len(out) - 1, 'S503' + '0005' + s_checksum('030005'))     # wrong S5 count, before the end
out.append('S30930000000' + '01020304' + s_checksum('0930000000' + '01020304'))  # after the end
open('faulty.mot', 'w').write('\n'.join(out) + '\n')

hexl = open('prog.hex').read().split('\n')[:-1]
out = list(hexl)
out[1] = out[1][:-2] + ('00' if out[1][-2:] != '00' else '01')      # line 2: checksum
out.insert(5, hexl[4])                                              # line 6: written twice under the same 04 base
out.insert(len(out) - 1, ':0100000102FC')                           # an 01 record with data
out.append(':020000043000CA')                                       # after the end
open('faulty.hex', 'w').write('\n'.join(out) + '\n')
