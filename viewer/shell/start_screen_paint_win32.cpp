/*
 * Paints the start screen onto a device context: the background first, then the logo, then the
 * text, so each later layer lands over the earlier ones. The placement arithmetic comes from the
 * window-free layout functions, and this file only turns their results into GDI calls. The
 * background and logo are placed on the stored ScreenWidth x ScreenHeight, which must be set
 * before the first paint. The text is laid out against the screen size queried at paint time.
 */
#include "viewer/shell/start_screen_paint_win32.h"

#include "viewer/base/pictures_win32.h"
#include "viewer/shell/start_screen_layout.h"
#include "viewer/container/assets_win32.h"
#include "viewer/container/viewer_file_win32.h"

namespace kelvora {

int ScreenWidth = 0;
int ScreenHeight = 0;

void paint_start_screen(HDC dc) {
  if (BackgroundBitmap) draw_background(dc);
  if (LogoBitmap) draw_logo(dc);
  if (Viewer.Settings.Flags & FLAG_TEXT) draw_screen_text(dc);
}

void draw_background(HDC dc) {
  for (const ScreenRect& r : background_copies(
           Viewer.Settings.Flags, static_cast<std::uint32_t>(ScreenWidth),
           static_cast<std::uint32_t>(ScreenHeight), BackgroundWidth, BackgroundHeight))
    draw_stretched(dc, BackgroundBitmap.get(), r.X, r.Y, r.Width, r.Height);
}

void draw_logo(HDC dc) {
  const VIEWER_SETTINGS& s = Viewer.Settings;
  const LogoPlacement p = logo_placement(s.Flags, static_cast<std::uint32_t>(ScreenWidth),
                                         static_cast<std::uint32_t>(ScreenHeight), LogoWidth,
                                         LogoHeight, s.LogoX, s.LogoY);
  // The transparent draw takes short coordinates, which keeps the low 16 bits that logo_placement
  // already uses for a transparent logo.
  if (p.Transparent)
    draw_transparent(dc, LogoBitmap.get(), static_cast<short>(p.X), static_cast<short>(p.Y),
                     s.LogoKeyColour);
  else
    draw_bitmap(dc, LogoBitmap.get(), p.X, p.Y);
}

void draw_screen_text(HDC dc) {
  const VIEWER_SETTINGS& s = Viewer.Settings;
  const int sw = GetSystemMetrics(SM_CXSCREEN);
  const int sh = GetSystemMetrics(SM_CYSCREEN);
  // With a transparent background mode, BackColour is set but no box is filled behind the glyphs.
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, s.TextColour);
  SetBkColor(dc, s.BackColour);
  const char* face = (s.TextFlags & TEXT_CUSTOM_FONT) ? s.FontFace.c_str() : "Arial";
  // Weight 700 gives a bold face; Arial is used unless the custom-font text flag is set.
  const GdiFont font(CreateFontA(s.FontHeight, 0, 0, 0, 700, FALSE, FALSE, FALSE, ANSI_CHARSET,
                                 OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                                 FF_SWISS | DEFAULT_PITCH, face));
  // The font stays selected for the whole loop, and the metrics are read after selecting it, so
  // the cell height and average width passed to the layout belong to this font.
  const SelectedObject selected(dc, font.get());
  TEXTMETRICA metrics{};
  GetTextMetricsA(dc, &metrics);
  for (const ScreenTextLine& line :
       layout_screen_text(s.ScreenText, s.TextFlags, sw, sh, metrics.tmHeight,
                          metrics.tmAveCharWidth, s.TextX, s.TextY)) {
    const int length = static_cast<int>(line.Text.size());
    // The shadow is drawn before the text so the text covers it, and the text colour is restored
    // before the main TextOutA.
    if (s.Flags & FLAG_TEXT_SHADOW) {
      SetTextColor(dc, s.ShadowColour);
      // The shadow's offset wraps like the text's own place.
      const auto sx = static_cast<int>(static_cast<std::uint32_t>(line.X) +
                                       static_cast<std::uint32_t>(s.ShadowX));
      const auto sy = static_cast<int>(static_cast<std::uint32_t>(line.Y) +
                                       static_cast<std::uint32_t>(s.ShadowY));
      TextOutA(dc, sx, sy, line.Text.c_str(), length);
      SetTextColor(dc, s.TextColour);
    }
    TextOutA(dc, line.X, line.Y, line.Text.c_str(), length);
  }
}

}  // namespace kelvora
