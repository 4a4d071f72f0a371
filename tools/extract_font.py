#!/usr/bin/env python3
"""Builds the screen fonts from Debian bitmap fonts (PSF console fonts with a unicode table,
and an X11 PCF font read through pcf2bdf).

Each code page 437 code is mapped to Unicode and its glyph looked up in the first font of a
chain that has it; no glyph is drawn here. Writes C++ arrays into src/console/fonts/.
Needs the packages console-setup-linux, fonts-spleen, xfonts-base and pcf2bdf.

  tools/extract_font.py [--out src/console/fonts]
"""
import argparse
import gzip
import os
import struct
import subprocess
import sys

CONSOLEFONTS = '/usr/share/consolefonts'
X11MISC = '/usr/share/fonts/X11/misc'

# Code page 437 as shown on screen: 0x01-0x1F and 0x7F are the graphic characters of the PC;
# code 0 is an empty glyph.
LOW = ('\u0000☺☻♥♦♣♠•◘○◙♂♀♪♫☼►◄↕‼¶§▬↨↑↓→←∟↔▲▼')
HIGH = ('ÇüéâäàåçêëèïîìÄÅÉæÆôöòûùÿÖÜ¢£¥₧ƒáíóúñÑªº¿⌐¬½¼¡«»'
        '░▒▓│┤╡╢╖╕╣║╗╝╜╛┐└┴┬├─┼╞╟╚╔╩╦╠═╬╧╨╤╥╙╘╒╓╫╪┘┌█▄▌▐▀'
        'αßΓπΣσµτΦΘΩδ∞φε∩≡±≥≤⌠⌡÷≈°∙·√ⁿ²■\u00a0')


def cp437_unicode():
    table = [ord(c) for c in LOW]
    table += list(range(0x20, 0x7F))
    table.append(ord('⌂'))
    table += [ord(c) for c in HIGH]
    assert len(table) == 256, len(table)
    return table


# Glyphs that a font lacks are looked up under these stand-ins, in the same chain of fonts.
ALIASES = {
    0x00B5: [0x03BC],  # micro sign / Greek mu
    0x03B2: [0x00DF],
    0x2219: [0x00B7, 0x2022],
    0x00A0: [0x0020],
    0x03A3: [0x2211],
    0x03A9: [0x2126],
    0x2126: [0x03A9],
    0x25BA: [0x25B6, 0x25B8],
    0x25C4: [0x25C0, 0x25C2],
}


NOTICES = {
    '6x9': 'misc-fixed 6x9: public domain ("Public domain font.  Share and enjoy.").',
    'spleen': 'Spleen: Copyright 2018-2020 Frederic Cambus; BSD-2-Clause.',
    'Terminus': 'Terminus Font: Copyright (c) 2010 Dimitar Toshkov Zhekov; SIL Open Font License 1.1.',
}


class Psf:
    def __init__(self, path):
        data = gzip.open(path).read()
        self.path = path
        if data[:2] == b'\x36\x04':
            mode, charsize = data[2], data[3]
            self.count = 512 if mode & 1 else 256
            self.width, self.height, self.bytes = 8, charsize, charsize
            offset = 4
            table = data[offset + self.count * charsize:] if mode & 6 else b''
            self.glyphs = [data[offset + i * charsize: offset + (i + 1) * charsize]
                           for i in range(self.count)]
            self.map = self._psf1_table(table) if table else {i: i for i in range(self.count)}
        elif struct.unpack('<I', data[:4])[0] == 0x864AB572:
            (_, _, hdr, flags, count, size, height, width) = struct.unpack('<8I', data[:32])
            self.count, self.width, self.height, self.bytes = count, width, height, size
            self.glyphs = [data[hdr + i * size: hdr + (i + 1) * size] for i in range(count)]
            table = data[hdr + count * size:] if flags & 1 else b''
            self.map = self._psf2_table(table) if table else {i: i for i in range(count)}
        else:
            sys.exit(f'{path}: not a PSF font')
        self.ink = ink_columns(self)

    def _psf1_table(self, table):
        result, glyph, i, in_seq = {}, 0, 0, False
        while i + 1 < len(table) and glyph < self.count:
            (value,) = struct.unpack('<H', table[i:i + 2])
            i += 2
            if value == 0xFFFF:
                glyph, in_seq = glyph + 1, False
            elif value == 0xFFFE:
                in_seq = True
            elif not in_seq:
                result.setdefault(value, glyph)
        return result

    def _psf2_table(self, table):
        result, glyph = {}, 0
        for entry in table.split(b'\xff')[:self.count]:
            singles = entry.split(b'\xfe')[0].decode('utf-8')
            for ch in singles:
                result.setdefault(ord(ch), glyph)
            glyph += 1
        return result

    def rows(self, codepoint):
        """The glyph as a list of row bit strings (MSB left), or None when missing."""
        index = self.map.get(codepoint)
        if index is None:
            return None
        raw = self.glyphs[index]
        per_row = (self.width + 7) // 8
        rows = []
        for r in range(self.height):
            bits = int.from_bytes(raw[r * per_row:(r + 1) * per_row], 'big')
            rows.append(bits >> (per_row * 8 - self.width))
        return rows


def ink_columns(font):
    """Columns that most printable ASCII glyphs use: a narrow font is centred by its ink, not by
    the spacing column it carries."""
    counts = [0] * font.width
    for cp in range(0x21, 0x7F):
        used = 0
        for row in font.rows(cp) or []:
            used |= row
        for x in range(font.width):
            counts[x] += used >> (font.width - 1 - x) & 1
    cols = [x for x in range(font.width) if counts[x] * 10 > 0x7F - 0x21]
    return (cols[0], cols[-1] - cols[0] + 1) if cols else (0, font.width)


class Bdf:
    """An X11 PCF font, converted with pcf2bdf, its glyphs placed on the font's baseline."""

    def __init__(self, path):
        self.path = path
        text = subprocess.run(['pcf2bdf', path], check=True, capture_output=True,
                              text=True).stdout
        props = {}
        self.glyphs = {}
        lines = iter(text.splitlines())
        for line in lines:
            key, _, value = line.partition(' ')
            if key in ('FONTBOUNDINGBOX', 'FONT_ASCENT', 'FONT_DESCENT'):
                props[key] = value
            elif key == 'STARTCHAR':
                encoding, bbx, bitmap = None, None, []
                for line in lines:
                    key, _, value = line.partition(' ')
                    if key == 'ENCODING':
                        encoding = int(value.split()[0])
                    elif key == 'BBX':
                        bbx = [int(v) for v in value.split()]
                    elif key == 'BITMAP':
                        for line in lines:
                            if line == 'ENDCHAR':
                                break
                            bitmap.append(line)
                        break
                if encoding is not None and encoding >= 0:
                    self.glyphs[encoding] = (bbx, bitmap)
        self.width = int(props['FONTBOUNDINGBOX'].split()[0])
        self.ascent = int(props['FONT_ASCENT'])
        self.height = self.ascent + int(props['FONT_DESCENT'])
        self.map = {cp: cp for cp in self.glyphs}
        self.ink = ink_columns(self)

    def rows(self, codepoint):
        glyph = self.glyphs.get(codepoint)
        if glyph is None:
            return None
        (w, h, xoff, yoff), bitmap = glyph
        out = [0] * self.height
        top = self.ascent - (h + yoff)
        for i, hexrow in enumerate(bitmap):
            y = top + i
            if not 0 <= y < self.height:
                continue
            bits = int(hexrow, 16) >> (len(hexrow) * 4 - w)
            shift = self.width - w - xoff
            out[y] = bits << shift if shift >= 0 else bits >> -shift
        return out


class TopRowDropped:
    """A font one row taller than the cell: its blank top row is dropped, and the few glyphs that
    use that row are left to the next font of the chain."""

    def __init__(self, font, first, last):
        self.font = font
        self.path = font.path
        self.map = font.map
        self.first, self.last = first, last
        self.width, self.height = font.width, font.height - 1
        self.ink = font.ink

    def rows(self, codepoint):
        if not self.first <= codepoint <= self.last:
            return None
        rows = self.font.rows(codepoint)
        if rows is None or rows[0] != 0:
            return None
        return rows[1:]


class Halved:
    """A font of twice the wanted height, each pair of rows merged into one."""

    def __init__(self, font):
        self.font = font
        self.path = font.path + ' (rows merged in pairs)'
        self.width, self.height = font.width, font.height // 2

    def rows(self, codepoint):
        rows = self.font.rows(codepoint)
        if rows is None:
            return None
        if 0x2591 <= codepoint <= 0x2593:  # shades keep their dot pattern
            return [rows[2 * i + (i & 1)] for i in range(self.height)]
        return [rows[2 * i] | rows[2 * i + 1] for i in range(self.height)]


def shares_glyph(font, codepoint, table):
    """True when the font shows another code page 437 character with the same glyph: its table
    approximates one of them (e.g. double box lines drawn as single ones)."""
    index = font.map.get(codepoint)
    return any(font.map.get(other) == index for other in table if other != codepoint)


def lookup(chain, codepoint, table):
    candidates = [codepoint] + ALIASES.get(codepoint, [])
    for strict in (True, False):
        for font in chain:
            base = font.font if isinstance(font, (Halved, TopRowDropped)) else font
            for candidate in candidates:
                if strict and candidate in base.map and shares_glyph(base, candidate, table):
                    continue
                rows = font.rows(candidate)
                if rows is not None:
                    return font, rows
    return None, None


def fit(font, rows, width, height):
    """Places a glyph into a width x height cell: centred, cropped evenly when larger."""
    pad_y = height - font.height
    ink_left, ink_width = getattr(font, 'ink', (0, font.width))
    left = (width - ink_width) // 2 - ink_left if width > font.width else (width - font.width) // 2
    top = pad_y // 2 if pad_y >= 0 else -((-pad_y) // 2)
    out = [0] * height
    for y in range(height):
        sy = y - top
        if not 0 <= sy < font.height:
            continue
        src = rows[sy]
        line = 0
        for x in range(width):
            sx = x - left
            if 0 <= sx < font.width and src >> (font.width - 1 - sx) & 1:
                line |= 1 << (width - 1 - x)
        out[y] = line
    return out


def build(name, chain, width, height, out_dir, report):
    table = cp437_unicode()
    glyphs, sources = [], {}
    for code, cp in enumerate(table):
        if code == 0 or cp in (0x20, 0xA0):
            glyphs.append([0] * height)
            continue
        font, rows = lookup(chain, cp, table[1:])
        if font is None:
            sys.exit(f'{name}: no font has U+{cp:04X} (code {code})')
        sources.setdefault(os.path.basename(font.path), []).append(code)
        glyphs.append(fit(font, rows, width, height))
    path = os.path.join(out_dir, f'{name}.inc')
    with open(path, 'w') as f:
        f.write(f'// Generated by tools/extract_font.py; {width} x {height}, one byte a row, MSB left.\n')
        for font_name, codes in sources.items():
            f.write(f'// {font_name}: {len(codes)} glyphs\n')
        for notice in sorted({NOTICES[notice_key(n)] for n in sources}):
            f.write(f'// {notice}\n')
        f.write('// Licence texts: third_party/fonts/README.md\n')
        for code, rows in enumerate(glyphs):
            f.write('{' + ', '.join(f'0x{r:02X}' for r in rows) + f'}},  // {code}\n')
    for font_name, codes in sources.items():
        report.append(f'{name}: {font_name}: codes {compress(codes)}')


def notice_key(file_name):
    if file_name.startswith('spleen'):
        return 'spleen'
    if file_name.startswith('6x9'):
        return '6x9'
    return 'Terminus'


def compress(codes):
    parts, start, prev = [], None, None
    for c in codes + [None]:
        if start is None:
            start = prev = c
        elif c is not None and c == prev + 1:
            prev = c
        else:
            parts.append(f'{start}' if start == prev else f'{start}-{prev}')
            start = prev = c
    return ', '.join(parts)


def main():
    parser = argparse.ArgumentParser()
    here = os.path.dirname(os.path.abspath(__file__))
    parser.add_argument('--out', default=os.path.join(here, '..', 'src', 'console', 'fonts'))
    args = parser.parse_args()
    os.makedirs(args.out, exist_ok=True)

    def font(name):
        return Psf(os.path.join(CONSOLEFONTS, name))

    terminus = [font('Uni2-Terminus16.psf.gz'), font('FullGreek-Terminus16.psf.gz')]
    spleen8 = font('spleen-5x8.psfu.gz')
    # The play screens' text: misc-fixed 6x9 for the printable ASCII characters (its letters are
    # five pixels wide, so M and W stay legible), Spleen for the rest of the small glyphs.
    fixed6x9 = TopRowDropped(Bdf(os.path.join(X11MISC, '6x9.pcf.gz')), 0x21, 0x7E)

    report = []
    build('text_8x16', terminus, 8, 16, args.out, report)
    build('cell_8x8', [fixed6x9, spleen8] + [Halved(f) for f in terminus], 8, 8, args.out, report)
    print('\n'.join(report))


if __name__ == '__main__':
    main()
