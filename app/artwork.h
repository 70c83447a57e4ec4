// The pictures of the window's buttons and the application icon, drawn with vector paths so they
// stay sharp at any scale. tallowmere.svg carries the same icon for the desktop.
#pragma once

#include <QIcon>
#include <QRectF>

class QPainter;

namespace zdx {

enum class EArtwork {
  kNone,
  kOutputFolder,  // a folder with an arrow into it
  kHelp,          // a question mark in a circle
  kMakerLogo,     // the maker's word mark
  kPlay,
  kStop,
  kUp,
  kDown,
  kConvert,  // a wave narrowing into a smaller wave
  kAppIcon,
};

// Draws the picture into rect, keeping its proportions; bEnabled false draws it greyed.
void DrawArtwork(QPainter& painter, EArtwork artwork, const QRectF& rect, bool bEnabled);
// The window icon, rendered from the same artwork at the usual icon sizes.
QIcon MakeAppIcon();

}  // namespace zdx
