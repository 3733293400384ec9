#!/usr/bin/python3
"""Where a colour shows on the X screen, the program's pop-overs included (a
screenshot of the web view holds only the page): the centre of the pixels
within `tolerance` of r g b inside the rectangle left top right bottom, in
screen pixels, and how many there are. Prints "count x y" ("0 -1 -1" when none).

  screenColour.py r g b tolerance left top right bottom
"""
import sys

import gi

gi.require_version("Gdk", "3.0")
from gi.repository import Gdk  # noqa: E402

r, g, b, tolerance, left, top, right, bottom = (int(a) for a in sys.argv[1:9])
root = Gdk.get_default_root_window()
left, top = max(0, left), max(0, top)
right, bottom = min(root.get_width(), right), min(root.get_height(), bottom)
shot = Gdk.pixbuf_get_from_window(root, left, top, right - left, bottom - top)
pixels, stride, channels = shot.get_pixels(), shot.get_rowstride(), shot.get_n_channels()
xs, ys = [], []
for y in range(shot.get_height()):
    row = y * stride
    for x in range(shot.get_width()):
        i = row + x * channels
        if abs(pixels[i] - r) <= tolerance and abs(pixels[i + 1] - g) <= tolerance and abs(pixels[i + 2] - b) <= tolerance:
            xs.append(x)
            ys.append(y)
if xs:
    print(len(xs), left + (min(xs) + max(xs)) // 2, top + (min(ys) + max(ys)) // 2)
else:
    print(0, -1, -1)
