// A PDF file drawn on through a canvas: pages written to the file as they
// end, text as runs of glyphs of embedded fonts, shapes as paths and
// pictures as images.
//
// Texts are measured and their glyphs found exactly as the GUI library's
// canvas does (TQtTextMeasure), so what a layout measured on one prints in
// the same place on the other. The file is written in large blocks; a write
// the system refuses raises EWriteError from the call that made it, and the
// writer is then spent (the caller removes the file).
#pragma once

#include <memory>
#include <string>

#include "toolkit/gfx/graphics.h"

class TPdfWriter {
 public:
  // Creates the file, which must not exist yet, not even as a link (UTF-8
  // path; EFCreateError when it cannot be made).
  // resolution: the canvas's device pixels per inch.
  TPdfWriter(const std::string& path, const AnsiString& title, int resolution);
  ~TPdfWriter();
  TPdfWriter(const TPdfWriter&) = delete;
  TPdfWriter& operator=(const TPdfWriter&) = delete;

  // The canvas of the current page, in device pixels from the sheet's top
  // left corner.
  TCanvas& Canvas();
  // Ends the current page (when one was begun) and begins one of this size
  // in points.
  void BeginPage(double width_points, double height_points);
  // Ends the last page and writes what the pages share (fonts) and the
  // file's tables, and closes the file.
  void Finish();
  // Closes the file without finishing it.
  void Close();

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};
