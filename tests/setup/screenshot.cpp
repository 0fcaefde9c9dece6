// Screen capture through GDI and a minimal PNG encoder (stored deflate
// blocks: large files, no compression library needed).
#include "screenshot.h"

#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include <vector>

#include "tests/support/wait.h"

namespace {

uint32_t Crc32(const unsigned char *data, size_t length, uint32_t crc = 0) {
  crc = ~crc;
  for (size_t i = 0; i < length; i++) {
    crc ^= data[i];
    for (int k = 0; k < 8; k++) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
  }
  return ~crc;
}

void PutBe32(std::vector<unsigned char> &out, uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back((unsigned char)(v >> shift));
}

void PutChunk(std::vector<unsigned char> &png, const char *type,
                     const std::vector<unsigned char> &data) {
  PutBe32(png, (uint32_t)data.size());
  size_t start = png.size();
  png.insert(png.end(), type, type + 4);
  png.insert(png.end(), data.begin(), data.end());
  PutBe32(png, Crc32(&png[start], png.size() - start));
}

// rgb: height rows of width * 3 bytes, top row first.
int WritePng(const char *path, int width, int height, const unsigned char *rgb) {
  std::vector<unsigned char> raw;
  for (int y = 0; y < height; y++) {
    raw.push_back(0);  // filter: none
    raw.insert(raw.end(), rgb + (size_t)y * width * 3, rgb + (size_t)(y + 1) * width * 3);
  }
  std::vector<unsigned char> zlib = {0x78, 0x01};
  for (size_t at = 0; at < raw.size() || at == 0;) {
    size_t n = raw.size() - at < 65535 ? raw.size() - at : 65535;
    zlib.push_back(at + n == raw.size() ? 1 : 0);
    zlib.push_back((unsigned char)n);
    zlib.push_back((unsigned char)(n >> 8));
    zlib.push_back((unsigned char)~n);
    zlib.push_back((unsigned char)(~n >> 8));
    zlib.insert(zlib.end(), raw.begin() + at, raw.begin() + at + n);
    at += n;
    if (n == 0) break;
  }
  uint32_t a = 1, b = 0;
  for (unsigned char c : raw) {
    a = (a + c) % 65521;
    b = (b + a) % 65521;
  }
  PutBe32(zlib, (b << 16) | a);

  std::vector<unsigned char> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  std::vector<unsigned char> header;
  PutBe32(header, (uint32_t)width);
  PutBe32(header, (uint32_t)height);
  header.insert(header.end(), {8, 2, 0, 0, 0});  // 8-bit RGB
  PutChunk(png, "IHDR", header);
  PutChunk(png, "IDAT", zlib);
  PutChunk(png, "IEND", {});
  FILE *file = fopen(path, "wb");
  if (!file) return 0;
  int ok = fwrite(png.data(), 1, png.size(), file) == png.size();
  return fclose(file) == 0 && ok;
}

// The window's screen area as 24-bit top-down RGB, or empty on failure.
std::vector<unsigned char> Capture(const RECT &r) {
  int width = r.right - r.left, height = r.bottom - r.top;
  std::vector<unsigned char> rgb;
  HDC screen = GetDC(nullptr);
  if (!screen) return rgb;
  HDC memory = CreateCompatibleDC(screen);
  HBITMAP bitmap = CreateCompatibleBitmap(screen, width, height);
  if (memory && bitmap) {
    HGDIOBJ old = SelectObject(memory, bitmap);
    BitBlt(memory, 0, 0, width, height, screen, r.left, r.top, SRCCOPY);
    SelectObject(memory, old);
    BITMAPINFO info;
    memset(&info, 0, sizeof info);
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height;  // top row first
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 24;
    info.bmiHeader.biCompression = BI_RGB;
    int stride = (width * 3 + 3) & ~3;
    std::vector<unsigned char> bgr((size_t)stride * height);
    if (GetDIBits(memory, bitmap, 0, height, bgr.data(), &info, DIB_RGB_COLORS) == height) {
      rgb.resize((size_t)width * height * 3);
      for (int y = 0; y < height; y++) {
        for (int x = 0; x < width; x++) {
          const unsigned char *p = &bgr[(size_t)y * stride + x * 3];
          unsigned char *q = &rgb[((size_t)y * width + x) * 3];
          q[0] = p[2];
          q[1] = p[1];
          q[2] = p[0];
        }
      }
    }
  }
  if (bitmap) DeleteObject(bitmap);
  if (memory) DeleteDC(memory);
  ReleaseDC(nullptr, screen);
  return rgb;
}

}  // namespace

/* see screenshot.h */
int SaveWindowScreenshot(HWND window, const char *path) {
  RECT r;
  if (!GetWindowRect(window, &r) || r.right <= r.left || r.bottom <= r.top) return 0;
  // The window paints in its own process; take the picture once two
  // captures 50 ms apart agree, or the last one after two seconds.
  std::vector<unsigned char> last;
  WaitUntil([&] {
    std::vector<unsigned char> now = Capture(r);
    bool settled = !now.empty() && now == last;
    last.swap(now);
    return settled;
  }, 2000, 50);
  if (last.empty()) return 0;
  return WritePng(path, r.right - r.left, r.bottom - r.top, last.data());
}
