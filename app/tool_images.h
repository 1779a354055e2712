// The main window's tool-bar pictures, 16 x 16 each, kept as rows of letters
// with their colours rather than drawn, so that they look the same whatever
// fonts and painting the machine has.
#pragma once

#include "toolkit/ui/comctrls.h"

// Adds the six pictures to the list in the order new, open, save, preview,
// print, help; what lies outside a picture is transparent.
void AddToolImages(TImageList& images);
