# Moves and clicks the pointer through the XTEST extension, as a person would, and resizes a
# window as a window manager would.
#   pointer.py click X Y | dclick X Y | resize WINDOW_ID WIDTH HEIGHT
import ctypes
import sys
import time

x11 = ctypes.cdll.LoadLibrary("libX11.so.6")
xtst = ctypes.cdll.LoadLibrary("libXtst.so.6")
x11.XOpenDisplay.restype = ctypes.c_void_p
x11.XFlush.argtypes = [ctypes.c_void_p]
x11.XResizeWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_uint, ctypes.c_uint]
xtst.XTestFakeMotionEvent.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int, ctypes.c_int, ctypes.c_ulong]
xtst.XTestFakeButtonEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]
d = x11.XOpenDisplay(None)
what = sys.argv[1]
if what == "resize":
    x11.XResizeWindow(d, int(sys.argv[2], 16), int(sys.argv[3]), int(sys.argv[4]))
    x11.XFlush(d)
    time.sleep(0.5)
    sys.exit(0)
x, y = int(sys.argv[2]), int(sys.argv[3])
xtst.XTestFakeMotionEvent(d, -1, x, y, 0)
x11.XFlush(d)
time.sleep(0.2)
for _ in range(2 if what == "dclick" else 1):
    xtst.XTestFakeButtonEvent(d, 1, 1, 0)
    xtst.XTestFakeButtonEvent(d, 1, 0, 0)
    x11.XFlush(d)
    time.sleep(0.05)
time.sleep(0.4)
