/*
 * Loads picture files into display-compatible bitmaps and draws bitmaps onto a device context at
 * natural size, stretched, or with one key colour left out. Each drawing routine selects the
 * bitmap into a temporary memory context created for that call and copies from there. draw_bitmap
 * and draw_stretched share with_bitmap_source, which converts the bitmap's pixel size into the
 * target's logical units. flatten_bitmap builds on draw_transparent with magenta as the key, over
 * a solid fill.
 */
#include "viewer/base/pictures_win32.h"

#include <ole2.h>
#include <olectl.h>

#include "viewer/base/handles_win32.h"
#include "viewer/base/message_sink.h"
#include "viewer/base/messages.h"

namespace kelvora {

SIZE bitmap_size(HBITMAP bitmap) {
  // info starts zeroed, so when GetObjectA fills nothing the size comes back as 0 by 0.
  BITMAP info{};
  GetObjectA(bitmap, sizeof info, &info);
  return SIZE{info.bmWidth, info.bmHeight};
}

HBITMAP load_picture(const char* path, int* width, int* height) {
  wchar_t wide[MAX_PATH] = {};
  MultiByteToWideChar(CP_ACP, 0, path, -1, wide, MAX_PATH);
  // Whatever the conversion left in the buffer, the last slot ends the string, so the wide path is
  // always terminated.
  wide[MAX_PATH - 1] = L'\0';
  ComPtr<IPicture> picture;
  const HRESULT loaded = OleLoadPicturePath(wide, nullptr, 0, 0, IID_IPicture,
                                            reinterpret_cast<void**>(picture.put()));
  // On this path width and height are not written.
  if (FAILED(loaded) || !picture) {
    show_plain_message(PICTURE_NOT_LOADED);
    return nullptr;
  }
  DeviceContext display(CreateDCA("DISPLAY", nullptr, nullptr, nullptr));
  DeviceContext memory(CreateCompatibleDC(display.get()));
  OLE_XSIZE_HIMETRIC hm_width = 0;
  OLE_YSIZE_HIMETRIC hm_height = 0;
  picture.get()->get_Width(&hm_width);
  picture.get()->get_Height(&hm_height);
  // HIMETRIC units are hundredths of a millimetre, 2540 to the inch, so pixels = dots per inch ×
  // HIMETRIC ÷ 2540; at 96 dpi, 5080 HIMETRIC (two inches) gives 192 pixels.
  const int w = MulDiv(GetDeviceCaps(display.get(), LOGPIXELSX), hm_width, 2540);
  const int h = MulDiv(GetDeviceCaps(display.get(), LOGPIXELSY), hm_height, 2540);
  // If this fails, null is returned but width and height still receive the computed size.
  HBITMAP bitmap = CreateCompatibleBitmap(display.get(), w, h);
  if (bitmap) {
    SelectedObject selected(memory.get(), bitmap);
    // The source rectangle starts at hm_height with a negative height because HIMETRIC y runs
    // upward; this draws the picture upright.
    picture.get()->Render(memory.get(), 0, 0, w, h, 0, hm_height, hm_width, -hm_height, nullptr);
  }
  // Either pointer may be null when the caller needs no size.
  if (width) *width = w;
  if (height) *height = h;
  return bitmap;
}

namespace {

// Selects the bitmap into a memory context with the target's mapping mode
// and hands the copy its source origin and extent in logical units.
template <typename Copy>
void with_bitmap_source(HDC target, HBITMAP bitmap, Copy copy) {
  if (!bitmap) return;
  DeviceContext memory(CreateCompatibleDC(target));
  SelectedObject selected(memory.get(), bitmap);
  SetMapMode(memory.get(), GetMapMode(target));
  const SIZE size = bitmap_size(bitmap);
  POINT extent{size.cx, size.cy};
  // The extent is converted through the target, the origin through the memory context; under the
  // default text mapping mode both stay as they are.
  DPtoLP(target, &extent, 1);
  POINT origin{0, 0};
  DPtoLP(memory.get(), &origin, 1);
  copy(memory.get(), origin, extent);
}

}  // namespace

void draw_bitmap(HDC target, HBITMAP bitmap, int x, int y) {
  with_bitmap_source(target, bitmap, [&](HDC source, POINT origin, POINT extent) {
    // The copy keeps the bitmap's own size, in the target's logical units.
    BitBlt(target, x, y, extent.x, extent.y, source, origin.x, origin.y, SRCCOPY);
  });
}

void draw_stretched(HDC target, HBITMAP bitmap, int x, int y, int width, int height) {
  with_bitmap_source(target, bitmap, [&](HDC source, POINT origin, POINT extent) {
    // COLORONCOLOR drops rows and columns instead of blending them, which keeps the colours exact
    // when shrinking.
    SetStretchBltMode(target, COLORONCOLOR);
    StretchBlt(target, x, y, width, height, source, origin.x, origin.y, extent.x, extent.y,
               SRCCOPY);
  });
}

void draw_transparent(HDC target, HBITMAP bitmap, short x, short y, COLORREF key) {
  if (!bitmap) return;
  DeviceContext source(CreateCompatibleDC(target));
  SelectedObject source_bitmap(source.get(), bitmap);
  SetMapMode(source.get(), GetMapMode(target));
  const SIZE size = bitmap_size(bitmap);
  POINT extent{size.cx, size.cy};
  // The source context has the target's mapping mode, so this yields the extent in the target's
  // logical units.
  DPtoLP(source.get(), &extent, 1);
  const int w = extent.x, h = extent.y;

  DeviceContext back(CreateCompatibleDC(target)), object(CreateCompatibleDC(target)),
      mem(CreateCompatibleDC(target)), save(CreateCompatibleDC(target));
  GdiBitmap back_bitmap(CreateBitmap(w, h, 1, 1, nullptr));
  GdiBitmap object_bitmap(CreateBitmap(w, h, 1, 1, nullptr));
  GdiBitmap mem_bitmap(CreateCompatibleBitmap(target, w, h));
  GdiBitmap save_bitmap(CreateCompatibleBitmap(target, w, h));
  // If any context or bitmap cannot be made, nothing is drawn.
  if (!back || !object || !mem || !save || !back_bitmap || !object_bitmap || !mem_bitmap ||
      !save_bitmap)
    return;
  SelectedObject s1(back.get(), back_bitmap.get());
  SelectedObject s2(object.get(), object_bitmap.get());
  SelectedObject s3(mem.get(), mem_bitmap.get());
  SelectedObject s4(save.get(), save_bitmap.get());

  // The source is kept here because a later step masks it and the last step puts it back.
  BitBlt(save.get(), 0, 0, w, h, source.get(), 0, 0, SRCCOPY);
  const COLORREF old_background = SetBkColor(source.get(), key);
  // Copying colour to monochrome turns pixels equal to the source's background colour into 1 and
  // all others into 0.
  BitBlt(object.get(), 0, 0, w, h, source.get(), 0, 0, SRCCOPY);  // key pixels -> 1
  SetBkColor(source.get(), old_background);
  // back is the inverse mask: 1 where the bitmap is opaque, 0 at key pixels.
  BitBlt(back.get(), 0, 0, w, h, object.get(), 0, 0, NOTSRCCOPY);
  BitBlt(mem.get(), 0, 0, w, h, target, x, y, SRCCOPY);
  // A monochrome source maps 1 to the destination's background colour and 0 to its text colour
  // (white and black in a fresh context), so this keeps the target only under key pixels.
  BitBlt(mem.get(), 0, 0, w, h, object.get(), 0, 0, SRCAND);
  // Blacks out the key pixels of the bitmap, leaving its opaque pixels.
  BitBlt(source.get(), 0, 0, w, h, back.get(), 0, 0, SRCAND);
  // OR-ing the two halves gives the target under the key pixels and the bitmap elsewhere.
  BitBlt(mem.get(), 0, 0, w, h, source.get(), 0, 0, SRCPAINT);
  BitBlt(target, x, y, w, h, mem.get(), 0, 0, SRCCOPY);
  // Puts back the original source bitmap.
  BitBlt(source.get(), 0, 0, w, h, save.get(), 0, 0, SRCCOPY);
}

// The returned bitmap belongs to the caller, and null comes back when source is null or no display
// context can be made.
HBITMAP flatten_bitmap(HBITMAP source, COLORREF colour) {
  if (!source) return nullptr;
  DeviceContext display(CreateDCA("DISPLAY", nullptr, nullptr, nullptr));
  if (!display) return nullptr;
  const SIZE size = bitmap_size(source);
  HBITMAP result = CreateCompatibleBitmap(display.get(), size.cx, size.cy);
  DeviceContext memory(CreateCompatibleDC(display.get()));
  if (result && memory) {
    SelectedObject selected(memory.get(), result);
    GdiBrush brush(CreateSolidBrush(colour));
    RECT all{0, 0, size.cx, size.cy};
    FillRect(memory.get(), &all, brush.get());
    // The key is always magenta here, whatever the caller's colour.
    draw_transparent(memory.get(), source, 0, 0, RGB(255, 0, 255));
  }
  return result;
}

}  // namespace kelvora
