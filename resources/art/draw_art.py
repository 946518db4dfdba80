#!/usr/bin/python3
"""Draws the icons and toolbar bitmaps of QVT.exe and writes them as ICO and
BMP files beside QVT.rc (resources/QVT.ico and resources/art/*).

    /usr/bin/python3 resources/art/draw_art.py [--preview DIR]

Only the Python standard library is used. The written files are checked in;
the build does not run this script. --preview also writes every image as an
enlarged PNG on a checkerboard, to look at the pictures.

Pictures are drawn in a design grid of 16 units (toolbar: 16 x 15). Shapes
are rasterised with 4 x 4 samples per pixel; rectangles snap their edges to
whole pixels at every size, so that lines stay sharp at 16 px.
"""

import math
import os
import struct
import sys
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
RESOURCES = os.path.dirname(HERE)

SAMPLES = 4
ICON_SIZES = (16, 20, 24, 32)
PROGRAM_ICON_SIZES = (16, 32, 48)
# Colour of the toolbar bitmaps that the program masks out (top-left pixel).
TRANSPARENT_KEY = (255, 0, 255)


def rgb(hex_text, alpha=255):
    value = int(hex_text.lstrip('#'), 16)
    return ((value >> 16) & 255, (value >> 8) & 255, value & 255, alpha)


# ---------------------------------------------------------------- canvas --

class Canvas:
    """Premultiplied RGBA pixels, 0..1, composed with "over"."""

    def __init__(self, width, height):
        self.width = width
        self.height = height
        self.pixels = [[0.0, 0.0, 0.0, 0.0] for _ in range(width * height)]

    def blend(self, x, y, color, coverage):
        alpha = color[3] / 255.0 * coverage
        if alpha <= 0.0:
            return
        p = self.pixels[y * self.width + x]
        keep = 1.0 - alpha
        p[0] = color[0] / 255.0 * alpha + p[0] * keep
        p[1] = color[1] / 255.0 * alpha + p[1] * keep
        p[2] = color[2] / 255.0 * alpha + p[2] * keep
        p[3] = alpha + p[3] * keep

    def fill(self, shape, paint, bounds=None):
        """Fills every pixel by the share of its samples inside `shape`.

        `paint` is an RGBA tuple or a function (x, y) -> RGBA of the pixel
        centre. `bounds` (x0, y0, x1, y1) limits the pixels looked at.
        """
        x0, y0, x1, y1 = bounds or (0, 0, self.width, self.height)
        x0, y0 = max(0, int(x0) - 1), max(0, int(y0) - 1)
        x1, y1 = min(self.width, int(x1) + 2), min(self.height, int(y1) + 2)
        step = 1.0 / SAMPLES
        offsets = [(i + 0.5) * step for i in range(SAMPLES)]
        total = SAMPLES * SAMPLES
        for y in range(y0, y1):
            for x in range(x0, x1):
                hits = 0
                for oy in offsets:
                    for ox in offsets:
                        if shape(x + ox, y + oy):
                            hits += 1
                if hits:
                    color = paint(x + 0.5, y + 0.5) if callable(paint) else paint
                    self.blend(x, y, color, hits / total)

    def rgba(self, x, y):
        """Straight (not premultiplied) 8-bit RGBA of one pixel."""
        r, g, b, a = self.pixels[y * self.width + x]
        if a <= 0.0:
            return (0, 0, 0, 0)
        return (round(r / a * 255), round(g / a * 255), round(b / a * 255), round(a * 255))

    def paste(self, other, left, top):
        for y in range(other.height):
            for x in range(other.width):
                self.pixels[(top + y) * self.width + left + x] = list(
                    other.pixels[y * other.width + x])


# ---------------------------------------------------------------- shapes --

def rect_shape(x0, y0, x1, y1, radius=0.0):
    def inside(x, y):
        if x < x0 or x >= x1 or y < y0 or y >= y1:
            return False
        if radius <= 0.0:
            return True
        cx = min(max(x, x0 + radius), x1 - radius)
        cy = min(max(y, y0 + radius), y1 - radius)
        return (x - cx) ** 2 + (y - cy) ** 2 <= radius * radius
    return inside


def ellipse_shape(cx, cy, rx, ry):
    def inside(x, y):
        return ((x - cx) / rx) ** 2 + ((y - cy) / ry) ** 2 <= 1.0
    return inside


def polygon_shape(points):
    def inside(x, y):
        result = False
        count = len(points)
        for i in range(count):
            ax, ay = points[i]
            bx, by = points[(i + 1) % count]
            if (ay > y) != (by > y):
                cross = ax + (y - ay) * (bx - ax) / (by - ay)
                if x < cross:
                    result = not result
        return result
    return inside


def vertical_gradient(top_color, bottom_color, y0, y1):
    def paint(x, y):
        t = 0.0 if y1 <= y0 else min(1.0, max(0.0, (y - y0) / (y1 - y0)))
        return tuple(round(a + (b - a) * t) for a, b in zip(top_color, bottom_color))
    return paint


class Grid:
    """Maps design units to pixels: `unit_x`, `unit_y` pixels per unit, the
    design origin at pixel (`left`, `top`)."""

    def __init__(self, canvas, unit_x, unit_y=None, left=0, top=0):
        self.canvas = canvas
        self.ux = unit_x
        self.uy = unit_x if unit_y is None else unit_y
        self.left = left
        self.top = top

    def px(self, x):
        return self.left + round(x * self.ux)

    def py(self, y):
        return self.top + round(y * self.uy)

    def rect(self, x0, y0, x1, y1, paint, radius=0.0):
        """A rectangle whose edges snap to whole pixels; `paint` may be a
        (top, bottom) pair for a vertical gradient."""
        a, b, c, d = self.px(x0), self.py(y0), self.px(x1), self.py(y1)
        if c <= a:
            c = a + 1
        if d <= b:
            d = b + 1
        if isinstance(paint, list):
            paint = vertical_gradient(paint[0], paint[1], b, d)
        self.canvas.fill(rect_shape(a, b, c, d, radius * self.ux), paint, (a, b, c, d))
        return a, b, c, d

    def framed_rect(self, x0, y0, x1, y1, frame, inner, width=1.0, radius=0.0):
        """A filled rectangle with a frame of `width` units, at least one pixel."""
        a, b, c, d = self.rect(x0, y0, x1, y1, frame, radius)
        w = max(1, int(width * self.ux))
        inner_radius = max(0.0, radius * self.ux - w)
        if isinstance(inner, list):
            inner = vertical_gradient(inner[0], inner[1], b + w, d - w)
        self.canvas.fill(rect_shape(a + w, b + w, c - w, d - w, inner_radius), inner,
                         (a, b, c, d))
        return a + w, b + w, c - w, d - w

    def polygon(self, points, paint):
        pts = [(self.left + x * self.ux, self.top + y * self.uy) for x, y in points]
        xs = [p[0] for p in pts]
        ys = [p[1] for p in pts]
        self.canvas.fill(polygon_shape(pts), paint, (min(xs), min(ys), max(xs), max(ys)))

    def ellipse(self, cx, cy, rx, ry, paint):
        x, y = self.left + cx * self.ux, self.top + cy * self.uy
        w, h = rx * self.ux, ry * self.uy
        self.canvas.fill(ellipse_shape(x, y, w, h), paint, (x - w, y - h, x + w, y + h))


def pattern(canvas, rows, colors, left, top, scale=1):
    """Pixel art: one character per pixel, '.' empty, others keys of `colors`."""
    for j, row in enumerate(rows):
        for i, key in enumerate(row):
            if key == '.':
                continue
            x, y = left + i * scale, top + j * scale
            canvas.fill(rect_shape(x, y, x + scale, y + scale), colors[key],
                        (x, y, x + scale, y + scale))


# -------------------------------------------------------------- pictures --

OUTLINE = rgb('#2B2F36')
BEZEL = [rgb('#E4E7EC'), rgb('#AEB4BE')]
STAND = rgb('#7D838D')
WHITE = rgb('#FFFFFF')

SCREENS = {
    'root': [rgb('#3B7DDD'), rgb('#1B4FA8')],
    'middle': [rgb('#2FA7B8'), rgb('#14707F')],
    'leaf': [rgb('#4DB84A'), rgb('#237A22')],
}


def draw_monitor(g, screen):
    """A monitor on a stand, in the 16-unit grid. The screen spans units
    3..13 x 3..10."""
    g.framed_rect(1, 1, 15, 12, OUTLINE, BEZEL, radius=0.8)
    g.rect(3, 3, 13, 10, screen)
    g.rect(6, 12, 10, 13, STAND)
    g.rect(4, 13, 12, 15, OUTLINE, radius=0.6)


DIM = rgb('#FFFFFF', 120)


def draw_tree_glyph(g, kind, fine):
    """The node's place in its tree, drawn on the screen: the bright box is
    this machine, the dim boxes its neighbours. The root branches into two
    children, a middle node has a parent above and a child below, a leaf
    only a parent above. `fine` thins the lines for larger sizes."""
    stem = (7.5, 8.5) if fine else (7, 9)
    if kind == 'root':
        g.rect(5.5, 4, 10.5, 6, WHITE)
        g.rect(stem[0], 6, stem[1], 7, WHITE)
        g.rect(4.5 if fine else 4, 7, 11.5 if fine else 12, 7.5 if fine else 8, WHITE)
        g.rect(3.5 if fine else 4, 7.5 if fine else 8, 6.5 if fine else 6, 9.5 if fine else 10,
               DIM)
        g.rect(9.5 if fine else 10, 7.5 if fine else 8, 12.5 if fine else 12,
               9.5 if fine else 10, DIM)
    elif kind == 'middle':
        g.rect(6, 3, 10, 4, DIM)
        g.rect(stem[0], 4, stem[1], 5, WHITE)
        g.rect(5, 5, 11, 7, WHITE)
        g.rect(stem[0], 7, stem[1], 8, WHITE)
        g.rect(6, 8, 10, 9 if not fine else 9.25, DIM)
    else:
        g.rect(6, 3, 10, 4.25 if fine else 4, DIM)
        g.rect(stem[0], 4.25 if fine else 4, stem[1], 5.5 if fine else 5, WHITE)
        g.rect(5, 5.5 if fine else 5, 11, 8.5 if fine else 8, WHITE)


def node_icon(size, kind):
    canvas = Canvas(size, size)
    g = Grid(canvas, size / 16.0)
    draw_monitor(g, SCREENS[kind])
    draw_tree_glyph(g, kind, size >= 24)
    return canvas


def program_icon(size):
    canvas = Canvas(size, size)
    g = Grid(canvas, size / 16.0)
    draw_monitor(g, SCREENS['root'])
    if size >= 32:
        # Room for a tree of three levels, the newest machine in yellow.
        g.rect(6.5, 3.75, 9.5, 5, WHITE)
        g.rect(7.75, 5, 8.25, 5.75, WHITE)
        g.rect(5, 5.75, 11, 6.25, WHITE)
        g.rect(4.75, 6.25, 5.25, 6.75, WHITE)
        g.rect(10.75, 6.25, 11.25, 6.75, WHITE)
        g.rect(3.75, 6.75, 6.25, 7.75, WHITE)
        g.rect(9.75, 6.75, 12.25, 7.75, WHITE)
        g.rect(10.75, 7.75, 11.25, 8.5, WHITE)
        g.rect(9.75, 8.5, 12.25, 9.5, rgb('#FFE070'))
    else:
        # The root with two children, the newest in yellow.
        g.rect(5.5, 4, 10.5, 6, WHITE)
        g.rect(7, 6, 9, 7, WHITE)
        g.rect(4, 7, 12, 8, WHITE)
        g.rect(4, 8, 6, 10, WHITE)
        g.rect(10, 8, 12, 10, rgb('#FFE070'))
    return canvas


BADGE = (0, 7, 9, 16)  # lower-left corner of the 16-unit grid


def badge(size, frame, fill):
    """An empty canvas with the badge's frame; returns the canvas and a grid
    whose units 0..9 span the badge."""
    canvas = Canvas(size, size)
    g = Grid(canvas, size / 16.0)
    a, b, c, d = g.framed_rect(*BADGE, frame, fill, radius=1.2)
    inner = Grid(canvas, (c - a) / 7.0, (d - b) / 7.0, a, b)
    return canvas, inner, (a, b, c, d)


QUESTION_SMALL = [
    '.###.',
    '#...#',
    '....#',
    '...#.',
    '..#..',
    '.....',
    '..#..',
]
QUESTION_LARGE = [
    '.####.',
    '##..##',
    '....##',
    '...##.',
    '..##..',
    '..##..',
    '......',
    '..##..',
    '..##..',
]


def overlay_icon(size, kind):
    if kind == 'off':
        canvas, g, _ = badge(size, rgb('#1E1E1E'), [rgb('#F2F2F2'), rgb('#B8B8B8')])
        g.rect(2, 2, 5, 5, rgb('#2A2A2A'))  # a stop square
    elif kind == 'suspended':
        canvas, g, _ = badge(size, rgb('#7A4A00'), [rgb('#FFD54A'), rgb('#FF9A00')])
        g.rect(1, 1.5, 3, 5.5, rgb('#4A2C00'))  # pause bars
        g.rect(4, 1.5, 6, 5.5, rgb('#4A2C00'))
    else:
        canvas, g, (a, b, c, d) = badge(size, rgb('#6E0000'), [rgb('#F04A3A'), rgb('#B81010')])
        rows = QUESTION_LARGE if (c - a) >= 12 else QUESTION_SMALL
        scale = max(1, min((c - a) // len(rows[0]), (d - b) // len(rows)))
        if (c - a) >= 14:
            scale = max(1, (d - b) // len(rows))
        w, h = len(rows[0]) * scale, len(rows) * scale
        pattern(canvas, rows, {'#': WHITE}, a + (c - a - w + 1) // 2, b + (d - b - h + 1) // 2,
                scale)
    return canvas


# ---------------------------------------------------------------- toolbar --

PAGE_OUTLINE = rgb('#4A4F57')
STAR = {'Y': rgb('#FFD800'), 'O': rgb('#E08A00'), 'W': rgb('#FFFBE0')}
STAR_SMALL = [
    '..O..',
    '..Y..',
    'OYWYO',
    '..Y..',
    '..O..',
]


def toolbar_new(g, scale):
    # A blank page with a folded corner...
    g.polygon([(2, 1), (9, 1), (12, 4), (12, 14), (2, 14)], PAGE_OUTLINE)
    g.polygon([(3, 2), (8.5, 2), (11, 4.5), (11, 13), (3, 13)], rgb('#FFFFFF'))
    g.polygon([(8.5, 1.5), (12, 5), (8.5, 5)], rgb('#D2D6DC'))
    g.rect(8, 1, 9, 5, PAGE_OUTLINE)
    g.rect(8, 4, 12, 5, PAGE_OUTLINE)
    # ...and a star for "new" on its top-right corner.
    if scale == 1:
        pattern(g.canvas, STAR_SMALL, STAR, g.px(10), g.py(0))
    else:
        points = []
        for k in range(10):
            r = 3.0 if k % 2 == 0 else 1.2
            angle = -math.pi / 2 + k * math.pi / 5
            points.append((12.5 + r * math.cos(angle), 3.0 + r * math.sin(angle)))
        g.polygon(points, rgb('#E08A00'))
        inner = [(12.5 + (x - 12.5) * 0.62, 3.2 + (y - 3.0) * 0.62) for x, y in points]
        g.polygon(inner, rgb('#FFE14A'))


def toolbar_open(g, scale):
    brown = rgb('#7A5600')
    # The folder's back with its tab.
    g.polygon([(1, 3), (5, 3), (6, 4), (12, 4), (12, 13), (1, 13)], brown)
    g.polygon([(2, 4), (4.6, 4), (5.6, 5), (11, 5), (11, 12), (2, 12)],
              vertical_gradient(rgb('#F2C450'), rgb('#D69A1E'), 4 * scale, 12 * scale))
    # The open front flap.
    g.polygon([(3.5, 7), (15.5, 7), (12.5, 13), (1, 13)], brown)
    g.polygon([(4.2, 8), (14, 8), (11.8, 12), (2.4, 12)],
              vertical_gradient(rgb('#FFE58A'), rgb('#F5C036'), 8 * scale, 12 * scale))


def toolbar_about(g, scale):
    g.ellipse(8, 7.5, 6.5, 6.5, rgb('#1A3F86'))
    g.ellipse(8, 7.5, 5.5, 5.5, vertical_gradient(rgb('#5D9BF0'), rgb('#1E5BC6'),
                                                  2 * scale, 13 * scale))
    g.rect(7, 3, 9, 5, WHITE)   # the dot of the "i"
    g.rect(7, 6, 9, 12, WHITE)  # its stem
    g.rect(6, 6, 7, 7, WHITE)
    g.rect(6, 11, 10, 12, WHITE)


TOOLBAR_BUTTONS = (toolbar_new, toolbar_open, toolbar_about)


def toolbar_strip(scale):
    width, height = 16 * scale, 15 * scale
    strip = Canvas(width * len(TOOLBAR_BUTTONS), height)
    for index, draw in enumerate(TOOLBAR_BUTTONS):
        button = Canvas(width, height)
        draw(Grid(button, scale), scale)
        strip.paste(button, index * width, 0)
    return strip


# ---------------------------------------------------------------- writers --

def opaque_rgb(canvas, x, y):
    """A toolbar pixel: the key colour where the picture covers less than
    half of the pixel, the picture's own colour otherwise (no fringes in the
    key colour)."""
    r, g, b, a = canvas.rgba(x, y)
    return TRANSPARENT_KEY if a < 128 else (r, g, b)


def bmp_bytes(canvas):
    row_size = (canvas.width * 3 + 3) & ~3
    data = bytearray()
    for y in range(canvas.height - 1, -1, -1):
        row = bytearray()
        for x in range(canvas.width):
            r, g, b = opaque_rgb(canvas, x, y)
            row += bytes((b, g, r))
        row += bytes(row_size - len(row))
        data += row
    header = struct.pack('<IiiHHIIiiII', 40, canvas.width, canvas.height, 1, 24, 0, len(data),
                         2835, 2835, 0, 0)
    file_header = struct.pack('<2sIHHI', b'BM', 14 + len(header) + len(data), 0, 0,
                              14 + len(header))
    return file_header + header + data


def icon_image_bytes(canvas):
    """One 32-bit image of an ICO file: header, BGRA rows and AND mask.

    The mask hides the pixels that are less than half opaque: an image list
    of fewer bits (the tree's is 8-bit with a mask) draws by the mask alone,
    and then shows the picture's edges as the alpha channel does."""
    size = canvas.width
    pixels = bytearray()
    mask = bytearray()
    mask_row_size = ((size + 31) // 32) * 4
    for y in range(size - 1, -1, -1):
        bits = bytearray(mask_row_size)
        for x in range(size):
            r, g, b, a = canvas.rgba(x, y)
            if a == 0:
                r = g = b = 0
            if a < 128:
                bits[x // 8] |= 0x80 >> (x % 8)
            pixels += bytes((b, g, r, a))
        mask += bits
    header = struct.pack('<IiiHHIIiiII', 40, size, size * 2, 1, 32, 0,
                         len(pixels) + len(mask), 0, 0, 0, 0)
    return header + pixels + mask


def ico_bytes(canvases):
    images = [icon_image_bytes(c) for c in canvases]
    out = struct.pack('<HHH', 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for canvas, image in zip(canvases, images):
        side = canvas.width if canvas.width < 256 else 0
        out += struct.pack('<BBBBHHII', side, side, 0, 0, 1, 32, len(image), offset)
        offset += len(image)
    return out + b''.join(images)


def png_bytes(width, height, rows):
    """`rows`: lists of (r, g, b) tuples."""
    raw = bytearray()
    for row in rows:
        raw.append(0)
        for r, g, b in row:
            raw += bytes((r, g, b))

    def chunk(kind, payload):
        return (struct.pack('>I', len(payload)) + kind + payload +
                struct.pack('>I', zlib.crc32(kind + payload) & 0xFFFFFFFF))

    return (b'\x89PNG\r\n\x1a\n' +
            chunk(b'IHDR', struct.pack('>IIBBBBB', width, height, 8, 2, 0, 0, 0)) +
            chunk(b'IDAT', zlib.compress(bytes(raw), 9)) + chunk(b'IEND', b''))


def preview_png(canvases, zoom, key_colour=False):
    """Images side by side, each enlarged `zoom` times, over a checkerboard
    (icons) or as the program shows them after masking (toolbar)."""
    gap = 4
    width = sum(c.width * zoom + gap for c in canvases) + gap
    height = max(c.height for c in canvases) * zoom + 2 * gap
    rows = []
    for y in range(height):
        row = []
        for x in range(width):
            row.append((236, 233, 216) if key_colour else
                       ((200, 200, 200) if ((x // 8) + (y // 8)) % 2 else (255, 255, 255)))
        rows.append(row)
    left = gap
    for c in canvases:
        for y in range(c.height * zoom):
            for x in range(c.width * zoom):
                back = rows[gap + y][left + x]
                if key_colour:
                    colour = opaque_rgb(c, x // zoom, y // zoom)
                    if colour != TRANSPARENT_KEY:
                        rows[gap + y][left + x] = colour
                    continue
                r, g, b, a = c.rgba(x // zoom, y // zoom)
                t = a / 255.0
                rows[gap + y][left + x] = tuple(round(v * t + w * (1 - t))
                                                for v, w in zip((r, g, b), back))
        left += c.width * zoom + gap
    return png_bytes(width, height, rows)


# ------------------------------------------------------------------- main --

NODE_ICONS = (('node_leaf.ico', 'leaf'), ('node_middle.ico', 'middle'),
              ('node_root.ico', 'root'))
OVERLAY_ICONS = (('overlay_powered_off.ico', 'off'), ('overlay_suspended.ico', 'suspended'),
                 ('overlay_unknown.ico', 'unknown'))


def build():
    """Every output file: name -> (bytes, preview canvases, preview is toolbar)."""
    outputs = {}
    program = [program_icon(s) for s in PROGRAM_ICON_SIZES]
    outputs[os.path.join(RESOURCES, 'QVT.ico')] = (ico_bytes(program), program, False)
    for name, kind in NODE_ICONS:
        images = [node_icon(s, kind) for s in ICON_SIZES]
        outputs[os.path.join(HERE, name)] = (ico_bytes(images), images, False)
    for name, kind in OVERLAY_ICONS:
        images = [overlay_icon(s, kind) for s in ICON_SIZES]
        outputs[os.path.join(HERE, name)] = (ico_bytes(images), images, False)
    for name, scale in (('toolbar.bmp', 1), ('toolbar_large.bmp', 2)):
        strip = toolbar_strip(scale)
        outputs[os.path.join(HERE, name)] = (bmp_bytes(strip), [strip], True)
    return outputs


def main(argv):
    preview_dir = None
    if len(argv) == 3 and argv[1] == '--preview':
        preview_dir = argv[2]
        os.makedirs(preview_dir, exist_ok=True)
    elif len(argv) != 1:
        sys.stderr.write(__doc__)
        return 2
    for path, (data, canvases, toolbar) in build().items():
        with open(path, 'wb') as f:
            f.write(data)
        if preview_dir:
            name = os.path.splitext(os.path.basename(path))[0] + '.png'
            with open(os.path.join(preview_dir, name), 'wb') as f:
                f.write(preview_png(canvases, 6 if toolbar else 8, toolbar))
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv))
