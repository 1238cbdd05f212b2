# Focuses an X window and types key chords into it through the XTEST extension, as a person would.
#   send_keys.py WINDOW_ID CHORD...   e.g. send_keys.py 0x400007 ctrl+c shift+Insert
import ctypes
import sys
import time

x11 = ctypes.cdll.LoadLibrary("libX11.so.6")
xtst = ctypes.cdll.LoadLibrary("libXtst.so.6")
x11.XOpenDisplay.restype = ctypes.c_void_p
x11.XStringToKeysym.restype = ctypes.c_ulong
x11.XKeysymToKeycode.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
x11.XSetInputFocus.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_ulong]
x11.XFlush.argtypes = [ctypes.c_void_p]
xtst.XTestFakeKeyEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]
d = x11.XOpenDisplay(None)
x11.XSetInputFocus(d, int(sys.argv[1], 16), 2, 0)
x11.XFlush(d)
time.sleep(0.5)
names = {"ctrl": "Control_L", "shift": "Shift_L"}
for chord in sys.argv[2:]:
    codes = [x11.XKeysymToKeycode(d, x11.XStringToKeysym(names.get(k, k).encode())) for k in chord.split("+")]
    for c in codes:
        xtst.XTestFakeKeyEvent(d, c, 1, 0)
    for c in reversed(codes):
        xtst.XTestFakeKeyEvent(d, c, 0, 0)
    x11.XFlush(d)
    time.sleep(0.3)
