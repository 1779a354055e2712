// The fonts of a PDF file the PDF canvas writes: each face the GUI library
// laid text out with becomes one font of the document, whatever the sizes it
// is drawn at, its glyphs used embedded and mapped to the characters they
// show. Internal to the PDF canvas's units.
//
// Every face is a CID font shown by two-byte glyph numbers. One of TrueType
// outlines is embedded over a TrueType file, one of CFF outlines over a CFF
// program: both subset by HarfBuzz with their glyph numbers kept, so that the
// glyphs the GUI library laid out are the ones drawn. A face the GUI library
// reads from a file of neither kind (a Type 1 face, which the system may
// prefer for the standard PostScript faces) is embedded as a CFF program made
// of its glyphs' outlines, their numbers kept the same way.
#pragma once

#include <QRawFont>

#include <array>
#include <cstdint>
#include <deque>
#include <string>
#include <unordered_map>
#include <vector>

namespace pdf_fonts {

// The objects of the file, as the fonts write theirs.
class Objects {
 public:
  virtual ~Objects() = default;
  // The number of a new object, to be written once.
  virtual int NewObject() = 0;
  // Starts writing object n: its body goes into the buffer returned.
  virtual std::string& BeginObject(int n) = 0;
  virtual void EndObject() = 0;
  // Writes object n as a stream: the dictionary's entries other than its
  // length, and its bytes.
  virtual void WriteStream(int n, const std::string& dictionary_extra, const std::string& data) = 0;
};

// A face at one pixel size, as the canvas draws with it.
struct SizedFont {
  QRawFont raw;
  size_t face = 0;
  size_t index = 0;  // in the document's list
  double size = 0;   // device pixels
  qreal underline = 0, thickness = 0, ascent = 0;
};

// A glyph as a page shows it: the font resource and the two-byte code.
struct GlyphCode {
  int font_object = 0;
  const std::string* resource = nullptr;  // "F3"
  unsigned code = 0;
};

class Fonts {
 public:
  explicit Fonts(Objects& file) : file_(file) {}
  Fonts(const Fonts&) = delete;
  Fonts& operator=(const Fonts&) = delete;

  // The document's font of a face at a size, made on first use.
  SizedFont& Of(const QRawFont& raw);
  // The code that shows a glyph of a font, given on first use.
  GlyphCode CodeOf(const SizedFont& font, quint32 glyph);
  // How far a reader of the file advances after the glyph: its width in the
  // document's font, in device pixels.
  double Advance(const SizedFont& font, quint32 glyph);
  // Which character a glyph shows (the first one told is kept).
  void MapUnicode(const SizedFont& font, quint32 glyph, char16_t c);
  // Whether the character of a 1251 byte has been told for the font's face;
  // marks it so.
  bool AnsiMapped(const SizedFont& font, unsigned char byte);
  // Writes every font object: descriptors, embedded font programs, glyph
  // outlines, widths and maps to Unicode. EWriteError or EOutOfMemory when
  // one cannot be made.
  void Write();

 private:
  struct Face {
    QRawFont raw;
    // The face at 1000 pixels: widths and outlines in glyph space.
    QRawFont design;
    std::string name;  // PostScript name
    // The font's object, and the resource every page names it by.
    int font_object = 0;
    std::string resource;
    // Glyph widths per 1000 of the em; negative while not asked for.
    std::vector<double> widths;
    // The character each glyph stands for; 0 while none is known.
    std::vector<char16_t> unicode;
    std::array<bool, 256> ansi_mapped{};
  };
  double Width(Face& face, quint32 glyph);
  std::string NewResource() { return "F" + std::to_string(++resources_); }
  std::string SubsetName(size_t index, const std::string& name) const;
  void WriteFace(size_t index, Face& face);
  int WriteToUnicode(const std::vector<std::pair<unsigned, char16_t>>& pairs);

  Objects& file_;
  std::vector<Face> faces_;
  // A deque: fonts are held by reference while others are added.
  std::deque<SizedFont> sized_;
  std::unordered_map<std::string, size_t> sized_by_key_;
  std::unordered_map<std::string, size_t> face_by_key_;
  SizedFont* last_ = nullptr;
  int resources_ = 0;
};

}  // namespace pdf_fonts
