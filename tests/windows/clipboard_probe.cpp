// A Windows clipboard client of the tests, as other Windows programs use the clipboard:
//   clipboard_probe put bitmap|dib W H           a W x H picture, red on its left half, blue on
//                                                its right, as CF_BITMAP or as CF_DIB
//   clipboard_probe put hdrop FILE               CF_HDROP naming one file
//   clipboard_probe put virtual NAME FILE        a virtual file: "FileGroupDescriptorW" naming
//                                                NAME, "FileContents" holding FILE's bytes
//   clipboard_probe serve dib W H READY_FILE     the same DIB through an OLE data object, as
//                                                OLE programs offer it, served until killed
//                                                (READY_FILE is made once it is on offer)
//   clipboard_probe read                         what is on the clipboard now: one line per
//                                                format that the tests look at
// Exit status 0 on success, 1 when the clipboard could not be had or a file not read.
#include <windows.h>
#include <ole2.h>
#include <shlobj.h>

#include <cstdio>
#include <cstring>
#include <cwchar>
#include <string>
#include <vector>

namespace {

// Puts known test data on the Windows clipboard, or prints what is there, one operation a run,
// chosen by wmain from the first argument. Put builds its handles before it opens the clipboard,
// so that a failed build leaves the old content alone. Serve instead gives OLE a data object that
// copies its bytes out on each request, and stays in a message loop to answer. Both draw through
// Pixels, so the picture is the same either way. Opening is tried 50 times, 100 ms apart (about 5
// seconds), because another program may hold the clipboard open.
bool OpenClipboardPatiently() {
  for (int i = 0; i < 50; ++i) {
    if (OpenClipboard(nullptr)) return true;
    Sleep(100);
  }
  return false;
}

// Gives the whole file or an empty vector: a missing file, a failed read and a file of no bytes
// look the same to the caller. Put takes empty as a failure, Read prints it as size 0.
std::vector<unsigned char> ReadFileBytes(const wchar_t* path) {
  std::vector<unsigned char> bytes;
  HANDLE f = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (f == INVALID_HANDLE_VALUE) return bytes;
  LARGE_INTEGER size{};
  if (GetFileSizeEx(f, &size) && size.QuadPart > 0) {
    bytes.resize(size_t(size.QuadPart));
    DWORD got = 0;
    // A short read counts as a failure. The count is 32 bits wide, so a file of 4 GiB or more can
    // never match its size either.
    if (!ReadFile(f, bytes.data(), DWORD(bytes.size()), &got, nullptr) || got != bytes.size()) bytes.clear();
  }
  CloseHandle(f);
  return bytes;
}

// Clipboard and OLE memory must be movable, so the bytes can be reached only between the lock and
// the unlock. The new block belongs to the caller until it is handed on.
HGLOBAL Global(const void* data, size_t size) {
  HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE, size);
  if (!h) return nullptr;
  std::memcpy(GlobalLock(h), data, size);
  GlobalUnlock(h);
  return h;
}

// Bottom-up 32-bit rows, left half red, right half blue.
std::vector<unsigned char> Pixels(int w, int h) {
  // The cast comes first so that the whole product is worked out in size_t, not in int.
  std::vector<unsigned char> px(size_t(w) * h * 4);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      // With w = 4, the pixel x = 1, y = 2 starts at byte (2 * 4 + 1) * 4 = 36.
      unsigned char* p = &px[(size_t(y) * w + x) * 4];
      // An odd width gives blue the extra column: w = 5 has columns 0 and 1 red, 2 to 4 blue.
      const bool left = x < w / 2;
      p[0] = left ? 0 : 255;  // B
      p[1] = 0;               // G
      p[2] = left ? 255 : 0;  // R
      p[3] = 255;
    }
  return px;
}

// The positive height is what declares the rows bottom-up. At 32 bits a pixel the rows need no
// padding, so a 4 x 2 picture has 32 bytes.
BITMAPINFOHEADER Header(int w, int h) {
  BITMAPINFOHEADER bih{};
  bih.biSize = sizeof bih;
  bih.biWidth = w;
  bih.biHeight = h;
  bih.biPlanes = 1;
  bih.biBitCount = 32;
  bih.biCompression = BI_RGB;
  bih.biSizeImage = DWORD(w) * h * 4;
  return bih;
}


// A data object offering one picture as CF_DIB and as CF_DIBV5, HGLOBALs both, as Windows itself
// offers a DIB (it makes the other form of the two; Wine's clipboard does not).
class CDibDataObject : public IDataObject {
public:
  CDibDataObject(std::vector<unsigned char> dib, std::vector<unsigned char> dibV5)
      : m_dib(std::move(dib)), m_dibV5(std::move(dibV5)) {}
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
    if (riid == IID_IUnknown || riid == IID_IDataObject) {
      *out = static_cast<IDataObject*>(this);
      // The pointer handed out carries its own reference, which the caller gives back with
      // Release.
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++m_refs; }
  // Reaching 0 destroys nothing: the object is a local variable of Serve and goes when that
  // returns.
  ULONG STDMETHODCALLTYPE Release() override { return --m_refs; }  // lives in main()
  HRESULT STDMETHODCALLTYPE GetData(FORMATETC* format, STGMEDIUM* medium) override {
    // Asking QueryGetData keeps the two in step: what it refuses, a null format included, is never
    // served.
    if (QueryGetData(format) != S_OK) return DV_E_FORMATETC;
    const std::vector<unsigned char>& bytes = format->cfFormat == CF_DIBV5 ? m_dibV5 : m_dib;
    medium->tymed = TYMED_HGLOBAL;
    medium->hGlobal = Global(bytes.data(), bytes.size());
    // With no release object, the receiver frees the block itself, which is why each request gets
    // a fresh copy.
    medium->pUnkForRelease = nullptr;
    return medium->hGlobal ? S_OK : E_OUTOFMEMORY;
  }
  HRESULT STDMETHODCALLTYPE GetDataHere(FORMATETC*, STGMEDIUM*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE QueryGetData(FORMATETC* format) override {
    // tymed is a set of bits: a caller that takes HGLOBAL or IStream passes 1 | 4 = 5, and 5 & 1
    // still matches.
    return format && (format->cfFormat == CF_DIB || format->cfFormat == CF_DIBV5) && (format->tymed & TYMED_HGLOBAL)
               ? S_OK
               : DV_E_FORMATETC;
  }
  HRESULT STDMETHODCALLTYPE GetCanonicalFormatEtc(FORMATETC*, FORMATETC* out) override {
    // COM wants this pointer cleared even when the method is not implemented.
    out->ptd = nullptr;
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE SetData(FORMATETC*, STGMEDIUM*, BOOL) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE EnumFormatEtc(DWORD direction, IEnumFORMATETC** out) override {
    if (direction != DATADIR_GET) return E_NOTIMPL;
    FORMATETC formats[] = {{CF_DIB, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL},
                           {CF_DIBV5, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL}};
    return SHCreateStdEnumFmtEtc(2, formats, out);
  }
  HRESULT STDMETHODCALLTYPE DAdvise(FORMATETC*, DWORD, IAdviseSink*, DWORD*) override {
    return OLE_E_ADVISENOTSUPPORTED;
  }
  HRESULT STDMETHODCALLTYPE DUnadvise(DWORD) override { return OLE_E_ADVISENOTSUPPORTED; }
  HRESULT STDMETHODCALLTYPE EnumDAdvise(IEnumSTATDATA**) override { return OLE_E_ADVISENOTSUPPORTED; }

private:
  std::vector<unsigned char> m_dib, m_dibV5;
  ULONG m_refs = 1;
};

// A packed DIB: the 40-byte header, then the pixels at once, as 32-bit BI_RGB has no colour table.
// A 2 x 2 picture takes 40 + 16 = 56 bytes.
std::vector<unsigned char> Dib(int w, int h) {
  const std::vector<unsigned char> px = Pixels(w, h);
  const BITMAPINFOHEADER bih = Header(w, h);
  std::vector<unsigned char> dib(sizeof bih + px.size());
  std::memcpy(dib.data(), &bih, sizeof bih);
  std::memcpy(dib.data() + sizeof bih, px.data(), px.size());
  return dib;
}

std::vector<unsigned char> DibV5(int w, int h) {
  const std::vector<unsigned char> px = Pixels(w, h);
  BITMAPV5HEADER v5{};
  v5.bV5Size = sizeof v5;
  v5.bV5Width = w;
  v5.bV5Height = h;
  v5.bV5Planes = 1;
  v5.bV5BitCount = 32;
  v5.bV5Compression = BI_BITFIELDS;
  v5.bV5SizeImage = DWORD(px.size());
  // The masks apply to each pixel read as a little-endian number: the red pixel's bytes 0, 0, 255,
  // 255 make 0xFFFF0000, whose red part is 255 and alpha 255.
  v5.bV5RedMask = 0x00FF0000;
  v5.bV5GreenMask = 0x0000FF00;
  v5.bV5BlueMask = 0x000000FF;
  v5.bV5AlphaMask = 0xFF000000;
  v5.bV5CSType = LCS_sRGB;
  v5.bV5Intent = LCS_GM_IMAGES;
  std::vector<unsigned char> dib(sizeof v5 + px.size());
  std::memcpy(dib.data(), &v5, sizeof v5);
  std::memcpy(dib.data() + sizeof v5, px.data(), px.size());
  return dib;
}

int Serve(wchar_t** argv) {
  if (FAILED(OleInitialize(nullptr))) return 1;
  const int w = _wtoi(argv[3]), h = _wtoi(argv[4]);
  // OLE keeps a pointer to this object, so it has to outlive the message loop below.
  CDibDataObject data(Dib(w, h), DibV5(w, h));
  if (FAILED(OleSetClipboard(&data))) return 1;
  HANDLE ready = CreateFileW(argv[5], GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  if (ready != INVALID_HANDLE_VALUE) CloseHandle(ready);
  MSG msg;
  // Other programs' requests reach the data object through this thread's messages; without the
  // loop they would wait in vain. Both WM_QUIT (0) and an error (-1) end it.
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  return 0;
}

int Put(int argc, wchar_t** argv) {
  const std::wstring kind = argv[2];
  HANDLE first = nullptr, second = nullptr;
  UINT firstFormat = 0, secondFormat = 0;
  // wmain has made sure of argv[2] only, so each kind checks its own number of arguments.
  if ((kind == L"bitmap" || kind == L"dib") && argc >= 5) {
    const int w = _wtoi(argv[3]), h = _wtoi(argv[4]);
    const std::vector<unsigned char> px = Pixels(w, h);
    const BITMAPINFOHEADER bih = Header(w, h);
    if (kind == L"dib") {
      std::vector<unsigned char> dib(sizeof bih + px.size());
      std::memcpy(dib.data(), &bih, sizeof bih);
      std::memcpy(dib.data() + sizeof bih, px.data(), px.size());
      first = Global(dib.data(), dib.size());
      firstFormat = CF_DIB;
    } else {
      HDC screen = GetDC(nullptr);
      BITMAPINFO info{};
      info.bmiHeader = bih;
      // CBM_INIT fills the new bitmap from px, converted from the layout in info to the screen's
      // own format.
      first = CreateDIBitmap(screen, &bih, CBM_INIT, px.data(), &info, DIB_RGB_COLORS);
      ReleaseDC(nullptr, screen);
      firstFormat = CF_BITMAP;
    }
  } else if (kind == L"hdrop" && argc >= 4) {
    const std::wstring path = argv[3];
    // The path list ends with an empty string, hence two terminators, already zero here. A path of
    // 10 characters takes 20 + 12 * 2 = 44 bytes.
    std::vector<unsigned char> block(sizeof(DROPFILES) + (path.size() + 2) * sizeof(wchar_t), 0);
    auto* drop = reinterpret_cast<DROPFILES*>(block.data());
    // An offset in bytes from the start of the block, not a pointer.
    drop->pFiles = sizeof(DROPFILES);
    drop->fWide = TRUE;
    std::memcpy(block.data() + sizeof(DROPFILES), path.c_str(), path.size() * sizeof(wchar_t));
    first = Global(block.data(), block.size());
    firstFormat = CF_HDROP;
  } else if (kind == L"virtual" && argc >= 5) {
    const std::vector<unsigned char> bytes = ReadFileBytes(argv[4]);
    if (bytes.empty()) return 1;
    // The structure has room for one descriptor built in, so its plain size is enough for a single
    // file.
    FILEGROUPDESCRIPTORW group{};
    group.cItems = 1;
    group.fgd[0].dwFlags = FD_FILESIZE;
    group.fgd[0].nFileSizeLow = DWORD(bytes.size());
    // Copies 259 characters at most; the last one stays zero from the initialization and ends the
    // name.
    wcsncpy(group.fgd[0].cFileName, argv[3], MAX_PATH - 1);
    first = Global(&group, sizeof group);
    // Registering the same name gives the same number in every program, which is how a reader
    // finds this format.
    firstFormat = RegisterClipboardFormatW(L"FileGroupDescriptorW");
    second = Global(bytes.data(), bytes.size());
    secondFormat = RegisterClipboardFormatW(L"FileContents");
  } else {
    return 2;
  }
  if (!first || (secondFormat && !second)) return 1;
  if (!OpenClipboardPatiently()) return 1;
  EmptyClipboard();
  // Once this succeeds the system owns the handle, so it must not be freed here.
  bool ok = SetClipboardData(firstFormat, first) != nullptr;
  // The call stands left of && so that the second format is set even if the first failed, while ok
  // still remembers that failure.
  if (secondFormat) ok = SetClipboardData(secondFormat, second) != nullptr && ok;
  CloseClipboard();
  return ok ? 0 : 1;
}

// Handles from GetClipboardData stay the clipboard's own: they are used while it is open and never
// freed here. A format that is absent gives null and prints no line.
int Read() {
  if (!OpenClipboardPatiently()) return 1;
  // Windows can make a CF_BITMAP from a DIB on request, so this line may appear though only a DIB
  // was put.
  if (HBITMAP bitmap = static_cast<HBITMAP>(GetClipboardData(CF_BITMAP))) {
    BITMAP info{};
    if (GetObjectW(bitmap, sizeof info, &info)) std::printf("CF_BITMAP %ld %ld\n", info.bmWidth, info.bmHeight);
  }
  if (HGLOBAL drop = GetClipboardData(CF_HDROP)) {
    auto* files = static_cast<HDROP>(GlobalLock(drop));
    // This index asks for the number of files instead of a name.
    const UINT count = DragQueryFileW(files, 0xFFFFFFFF, nullptr, 0);
    for (UINT i = 0; i < count; ++i) {
      wchar_t name[MAX_PATH * 2] = {};
      DragQueryFileW(files, i, name, MAX_PATH * 2);
      // A UTF-16 unit becomes at most 3 bytes of UTF-8, so 8 bytes for every 2 units leave room to
      // spare.
      char utf8[MAX_PATH * 8] = {};
      WideCharToMultiByte(CP_UTF8, 0, name, -1, utf8, sizeof utf8, nullptr, nullptr);
      const std::vector<unsigned char> bytes = ReadFileBytes(name);
      std::printf("CF_HDROP %s %zu\n", utf8, bytes.size());
    }
    GlobalUnlock(drop);
  }
  wchar_t temp[MAX_PATH] = {};
  GetTempPathW(MAX_PATH, temp);
  char utf8[MAX_PATH * 4] = {};
  WideCharToMultiByte(CP_UTF8, 0, temp, -1, utf8, sizeof utf8, nullptr, nullptr);
  std::printf("TEMP %s\n", utf8);
  CloseClipboard();
  return 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc >= 3 && std::wstring(argv[1]) == L"put") return Put(argc, argv);
  if (argc >= 6 && std::wstring(argv[1]) == L"serve") return Serve(argv);
  if (argc >= 2 && std::wstring(argv[1]) == L"read") return Read();
  std::fputs("usage: clipboard_probe put bitmap|dib W H | put hdrop FILE | put virtual NAME FILE | read\n", stderr);
  return 2;
}
