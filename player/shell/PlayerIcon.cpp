/*
 * Draws on a white bitmap using a grid of size/16 units: a dark blue band, two rows of white
 * sprocket holes, and a yellow triangle. The drawing context closes before the bitmap is copied
 * into the icon.
 */
#include "player/shell/PlayerIcon.h"

#include <wx/bitmap.h>
#include <wx/dcmemory.h>

namespace clip::shell {

wxIcon MakePlayerIcon(int size) {
  wxBitmap bitmap(size, size);
  {
    wxMemoryDC dc(bitmap);
    dc.SetBackground(*wxWHITE_BRUSH);
    dc.Clear();
    // Icons under 16 pixels use a 1-pixel unit; a 32-pixel icon uses 2-pixel units, so its
    // triangle spans x 10 to 22.
    const int unit = size / 16 > 0 ? size / 16 : 1;
    // Film frame with sprocket holes along both edges.
    dc.SetPen(*wxTRANSPARENT_PEN);
    dc.SetBrush(wxBrush(wxColour(40, 60, 110)));
    dc.DrawRectangle(0, unit, size, size - 2 * unit);
    dc.SetBrush(*wxWHITE_BRUSH);
    for (int x = unit; x + unit < size; x += 3 * unit) {
      dc.DrawRectangle(x, 2 * unit, unit + unit / 2, unit);
      dc.DrawRectangle(x, size - 3 * unit, unit + unit / 2, unit);
    }
    // Play mark in the middle of the frame.
    const wxPoint play[] = {{5 * unit, 5 * unit}, {5 * unit, 11 * unit}, {11 * unit, 8 * unit}};
    dc.SetBrush(wxBrush(wxColour(240, 190, 40)));
    dc.DrawPolygon(3, play);
  }
  wxIcon icon;
  icon.CopyFromBitmap(bitmap);
  return icon;
}

}  // namespace clip::shell
