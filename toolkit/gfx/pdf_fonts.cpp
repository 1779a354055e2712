#include "toolkit/gfx/pdf_fonts.h"

#include <QPainterPath>

#include <hb-subset.h>
#include <hb.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <utility>

#include "toolkit/core/exceptions.h"
#include "toolkit/core/sysutils.h"
#include "toolkit/gfx/pdf_bytes.h"

namespace pdf_fonts {

using namespace pdf_bytes;

namespace {

// The PostScript name of a face: its family and style without spaces.
std::string PostScriptName(const QRawFont& raw) {
  std::string name;
  const QString style = raw.styleName();
  const QString full = raw.familyName() + (style.isEmpty() || style == QStringLiteral("Regular") ? QString() : QStringLiteral("-") + style);
  for (const QChar c : full)
    if ((c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9') || c == u'-')
      name += static_cast<char>(c.unicode());
  return name.empty() ? std::string("Font") : name;
}

// The outlines a face's glyphs are drawn with, as the PDF embeds them.
enum class Outlines { kNone, kTrueType, kCff };

Outlines OutlinesOf(const QRawFont& raw) {
  if (!raw.fontTable("glyf").isEmpty()) return Outlines::kTrueType;
  if (!raw.fontTable("CFF ").isEmpty()) return Outlines::kCff;
  return Outlines::kNone;
}

// A face's glyphs used, ready to embed: a TrueType file, or a CFF font
// program (its glyphs by glyph number); empty when the face has neither.
struct FontProgram {
  Outlines kind = Outlines::kNone;
  std::string bytes;
  bool subset = false;
};

// The face's tables a PDF reader draws with, gathered into one font file for
// the subsetter: the GUI library hands out a face's tables, not its file.
std::string FontFileOf(const QRawFont& raw, Outlines kind) {
  // In the order of their tags, as a table directory lists them.
  static const char* const kTrueType[] = {"OS/2", "cmap", "cvt ", "fpgm", "glyf", "head", "hhea",
                                          "hmtx", "loca", "maxp", "name", "post", "prep"};
  static const char* const kCff[] = {"CFF ", "OS/2", "cmap", "head", "hhea", "hmtx", "maxp", "name", "post"};
  struct Table {
    const char* tag;
    QByteArray data;
  };
  std::vector<Table> tables;
  const auto gather = [&](const auto& tags) {
    for (const char* tag : tags) {
      QByteArray data = raw.fontTable(tag);
      if (!data.isEmpty()) tables.push_back({tag, std::move(data)});
    }
  };
  if (kind == Outlines::kCff) gather(kCff);
  else gather(kTrueType);
  const uint16_t count = static_cast<uint16_t>(tables.size());
  uint16_t power = 1, log = 0;
  while (power * 2 <= count) power *= 2, ++log;
  std::string file;
  Put32(file, kind == Outlines::kCff ? 0x4F54544F /* OTTO */ : 0x00010000);
  Put16(file, count);
  Put16(file, power * 16);
  Put16(file, log);
  Put16(file, count * 16 - power * 16);
  uint32_t at = 12 + 16u * count;
  for (const Table& t : tables) {
    const std::string data(t.data.constData(), static_cast<size_t>(t.data.size()));
    file.append(t.tag, 4);
    Put32(file, TableChecksum(data));
    Put32(file, at);
    Put32(file, static_cast<uint32_t>(data.size()));
    at += static_cast<uint32_t>((data.size() + 3) & ~size_t{3});
  }
  for (const Table& t : tables) {
    file.append(t.data.constData(), static_cast<size_t>(t.data.size()));
    while (file.size() % 4 != 0) file += '\0';
  }
  return file;
}

struct HbDeleter {
  void operator()(hb_blob_t* p) const { hb_blob_destroy(p); }
  void operator()(hb_face_t* p) const { hb_face_destroy(p); }
  void operator()(hb_subset_input_t* p) const { hb_subset_input_destroy(p); }
};
template <class T>
using HbPtr = std::unique_ptr<T, HbDeleter>;

std::string BlobBytes(hb_blob_t* blob) {
  unsigned length = 0;
  const char* data = hb_blob_get_data(blob, &length);
  return data == nullptr ? std::string() : std::string(data, length);
}

// The face's glyphs used, subset by HarfBuzz with their glyph numbers kept,
// so that the glyphs the GUI library laid out are the ones drawn; the others
// are left empty. A face of neither kind of outline gives none.
FontProgram SubsetFace(const QRawFont& raw, const std::vector<bool>& used) {
  FontProgram program;
  program.kind = OutlinesOf(raw);
  if (program.kind == Outlines::kNone) return program;
  const std::string file = FontFileOf(raw, program.kind);
  const HbPtr<hb_blob_t> blob(
      hb_blob_create(file.data(), static_cast<unsigned>(file.size()), HB_MEMORY_MODE_READONLY, nullptr, nullptr));
  const HbPtr<hb_face_t> face(hb_face_create(blob.get(), 0));
  const HbPtr<hb_subset_input_t> input(hb_subset_input_create_or_fail());
  if (!input) throw EOutOfMemory("A font could not be subset");
  hb_set_t* glyphs = hb_subset_input_glyph_set(input.get());
  const unsigned count = hb_face_get_glyph_count(face.get());
  for (unsigned g = 0; g < used.size() && g < count; ++g)
    if (used[g]) hb_set_add(glyphs, g);
  hb_subset_input_set_flags(input.get(), HB_SUBSET_FLAGS_RETAIN_GIDS | HB_SUBSET_FLAGS_NOTDEF_OUTLINE);
  const HbPtr<hb_face_t> subset(hb_subset_or_fail(face.get(), input.get()));
  // A face the subsetter refuses goes in whole.
  hb_face_t* const embedded = subset ? subset.get() : face.get();
  program.subset = subset != nullptr;
  if (program.kind == Outlines::kTrueType) {
    const HbPtr<hb_blob_t> whole(hb_face_reference_blob(embedded));
    program.bytes = subset ? BlobBytes(whole.get()) : file;
  } else {
    // A bare CFF program: its glyph numbers are the CIDs the text shows.
    const HbPtr<hb_blob_t> cff(hb_face_reference_table(embedded, HB_TAG('C', 'F', 'F', ' ')));
    program.bytes = BlobBytes(cff.get());
  }
  return program;
}

// ---- A CFF program made of a face's outlines ---------------------------------------

// A number of a Type 2 charstring.
void PutCharstringNumber(std::string& out, int v) {
  if (v >= -107 && v <= 107) {
    out += static_cast<char>(v + 139);
  } else if (v >= 108 && v <= 1131) {
    v -= 108;
    out += static_cast<char>((v >> 8) + 247);
    out += static_cast<char>(v & 0xFF);
  } else if (v >= -1131 && v <= -108) {
    v = -v - 108;
    out += static_cast<char>((v >> 8) + 251);
    out += static_cast<char>(v & 0xFF);
  } else {
    v = std::clamp(v, -32768, 32767);
    out += '\x1C';
    Put16(out, static_cast<uint32_t>(v) & 0xFFFF);
  }
}

// A glyph's outline in glyph space (1000 units to the em, upwards) as a
// Type 2 charstring.
std::string Charstring(const QRawFont& design, quint32 glyph) {
  const QPainterPath path = design.pathForGlyph(glyph);
  std::string out;
  int x = 0, y = 0;
  // Each point relative to the one before, in whole units.
  const auto to = [&](const QPainterPath::Element& e) {
    const int px = static_cast<int>(std::lround(e.x)), py = static_cast<int>(std::lround(-e.y));
    PutCharstringNumber(out, px - x);
    PutCharstringNumber(out, py - y);
    x = px, y = py;
  };
  for (int i = 0; i < path.elementCount(); ++i) {
    const QPainterPath::Element e = path.elementAt(i);
    if (e.type == QPainterPath::CurveToElement && i + 2 < path.elementCount()) {
      to(e);
      to(path.elementAt(i + 1));
      to(path.elementAt(i + 2));
      out += '\x08';  // rrcurveto
      i += 2;
    } else {
      to(e);
      out += e.type == QPainterPath::MoveToElement ? '\x15' /* rmoveto */ : '\x05' /* rlineto */;
    }
  }
  out += '\x0E';  // endchar
  return out;
}

// An INDEX of CFF: a count, offsets of four bytes, the data.
std::string CffIndex(const std::vector<std::string>& items) {
  std::string out;
  Put16(out, static_cast<uint32_t>(items.size()));
  if (items.empty()) return out;
  out += '\x04';
  uint32_t offset = 1;
  Put32(out, offset);
  for (const std::string& item : items) {
    offset += static_cast<uint32_t>(item.size());
    Put32(out, offset);
  }
  for (const std::string& item : items) out += item;
  return out;
}

// An integer operand of a DICT, always five bytes so that offsets can be
// written before they are known.
void PutDictInt(std::string& out, int32_t v) {
  out += '\x1D';
  Put32(out, static_cast<uint32_t>(v));
}

// A bare CFF program of the glyphs used, drawn from their outlines as the GUI
// library gives them, their numbers kept (the others empty): the embedding
// of a face whose file is of neither kind the subsetter takes (a Type 1 face).
std::string CffOfOutlines(const QRawFont& design, const std::string& name, const std::vector<bool>& used) {
  const size_t glyphs = std::max<size_t>(used.size(), 1);
  std::vector<std::string> charstrings(glyphs, std::string(1, '\x0E'));
  for (size_t g = 0; g < used.size(); ++g)
    if (used[g]) charstrings[g] = Charstring(design, static_cast<quint32>(g));
  // Every glyph but .notdef named "gN", string N + 390 of the program.
  std::vector<std::string> strings;
  for (size_t g = 1; g < glyphs; ++g) strings.push_back("g" + std::to_string(g));
  const std::string names = CffIndex({name});
  const std::string string_index = CffIndex(strings);
  const std::string global_subrs = CffIndex({});
  std::string charset = std::string(1, '\0');  // format 0: a name for each glyph after .notdef
  for (size_t g = 1; g < glyphs; ++g) Put16(charset, static_cast<uint32_t>(390 + g));
  const std::string charstring_index = CffIndex(charstrings);
  const std::string private_dict = std::string("\x8B\x14", 2);  // defaultWidthX 0
  constexpr size_t kTopDict = 6 + 6 + 11;
  const size_t top_index = 2 + 1 + 4 * 2 + kTopDict;
  const size_t charset_at = 4 + names.size() + top_index + string_index.size() + global_subrs.size();
  const size_t charstrings_at = charset_at + charset.size();
  const size_t private_at = charstrings_at + charstring_index.size();
  std::string top;
  PutDictInt(top, static_cast<int32_t>(charset_at));
  top += '\x0F';
  PutDictInt(top, static_cast<int32_t>(charstrings_at));
  top += '\x11';
  PutDictInt(top, static_cast<int32_t>(private_dict.size()));
  PutDictInt(top, static_cast<int32_t>(private_at));
  top += '\x12';
  std::string out("\x01\x00\x04\x04", 4);
  out += names;
  out += CffIndex({top});
  out += string_index;
  out += global_subrs;
  out += charset;
  out += charstring_index;
  out += private_dict;
  return out;
}

}  // namespace

SizedFont& Fonts::Of(const QRawFont& raw) {
  if (last_ != nullptr && last_->raw == raw) return *last_;
  const std::string face_key = raw.familyName().toStdString() + '\n' + raw.styleName().toStdString() + '\n' +
                               std::to_string(raw.weight()) + '\n' + std::to_string(static_cast<int>(raw.style()));
  char size_text[32];
  std::snprintf(size_text, sizeof size_text, "\n%.6f", static_cast<double>(raw.pixelSize()));
  const std::string key = face_key + size_text;
  auto found = sized_by_key_.find(key);
  if (found == sized_by_key_.end()) {
    auto face = face_by_key_.find(face_key);
    if (face == face_by_key_.end()) {
      Face f;
      f.raw = raw;
      f.design = raw;
      f.design.setPixelSize(1000);
      f.name = PostScriptName(raw);
      f.font_object = file_.NewObject();
      f.resource = NewResource();
      faces_.push_back(std::move(f));
      face = face_by_key_.emplace(face_key, faces_.size() - 1).first;
    }
    SizedFont font;
    font.raw = raw;
    font.face = face->second;
    font.index = sized_.size();
    font.size = raw.pixelSize();
    font.underline = raw.underlinePosition();
    font.thickness = raw.lineThickness();
    font.ascent = raw.ascent();
    sized_.push_back(std::move(font));
    found = sized_by_key_.emplace(key, sized_.size() - 1).first;
  }
  last_ = &sized_[found->second];
  return sized_[found->second];
}

double Fonts::Width(Face& face, quint32 glyph) {
  if (glyph >= face.widths.size()) face.widths.resize(glyph + 1, -1);
  if (face.widths[glyph] < 0) {
    const QList<QPointF> a =
        face.design.advancesForGlyphIndexes(QList<quint32>{glyph}, QRawFont::UseDesignMetrics);
    face.widths[glyph] = a.isEmpty() ? 0 : std::max<qreal>(a[0].x(), 0);
  }
  return face.widths[glyph];
}

double Fonts::Advance(const SizedFont& font, quint32 glyph) {
  return Width(faces_[font.face], glyph) * font.size / 1000;
}

GlyphCode Fonts::CodeOf(const SizedFont& font, quint32 glyph) {
  Face& face = faces_[font.face];
  Width(face, glyph);  // a glyph asked for is a glyph used
  return {face.font_object, &face.resource, glyph};
}

void Fonts::MapUnicode(const SizedFont& font, quint32 glyph, char16_t c) {
  Face& face = faces_[font.face];
  if (glyph >= face.unicode.size()) face.unicode.resize(glyph + 1, 0);
  if (face.unicode[glyph] == 0) face.unicode[glyph] = c;
}

bool Fonts::AnsiMapped(const SizedFont& font, unsigned char byte) {
  return std::exchange(faces_[font.face].ansi_mapped[byte], true);
}

std::string Fonts::SubsetName(size_t index, const std::string& name) const {
  // A six-letter tag tells a subset's name from the whole face's.
  std::string tag;
  for (size_t k = 0, n = index + 1; k < 6; ++k, n /= 26) tag += static_cast<char>('A' + n % 26);
  return tag + '+' + name;
}

int Fonts::WriteToUnicode(const std::vector<std::pair<unsigned, char16_t>>& pairs) {
  std::string cmap =
      "/CIDInit/ProcSet findresource begin 12 dict begin begincmap/CIDSystemInfo<</Registry(Adobe)"
      "/Ordering(UCS)/Supplement 0>>def/CMapName/Adobe-Identity-UCS def/CMapType 2 def\n";
  cmap += "1 begincodespacerange <0000><FFFF> endcodespacerange\n";
  for (size_t i = 0; i < pairs.size(); i += 100) {
    const size_t n = std::min<size_t>(100, pairs.size() - i);
    PutInt(cmap, static_cast<long long>(n));
    cmap += " beginbfchar\n";
    for (size_t k = i; k < i + n; ++k) {
      cmap += '<';
      PutHex16(cmap, pairs[k].first);
      cmap += "><";
      PutHex16(cmap, pairs[k].second);
      cmap += ">\n";
    }
    cmap += "endbfchar\n";
  }
  cmap += "endcmap CMapName currentdict/CMap defineresource pop end end";
  const int object = file_.NewObject();
  file_.WriteStream(object, "/Filter/FlateDecode", Deflated(cmap, 6));
  return object;
}

void Fonts::WriteFace(size_t index, Face& face) {
  std::vector<bool> used(face.widths.size(), false);
  for (size_t g = 0; g < face.widths.size(); ++g) used[g] = face.widths[g] >= 0;
  FontProgram program = SubsetFace(face.raw, used);
  if (program.kind == Outlines::kNone) {
    program.kind = Outlines::kCff;
    program.bytes = CffOfOutlines(face.design, face.name, used);
    program.subset = true;
  }
  const bool cff = program.kind == Outlines::kCff;
  if (program.bytes.empty())
    throw EWriteError(Format("The font \"%s\" cannot be embedded in the PDF file", {face.name}));
  const std::string name = program.subset ? SubsetName(index, face.name) : face.name;
  const int file_object = file_.NewObject();
  if (cff)
    file_.WriteStream(file_object, "/Subtype/CIDFontType0C/Filter/FlateDecode", Deflated(program.bytes, 6));
  else
    file_.WriteStream(file_object, "/Length1 " + std::to_string(program.bytes.size()) + "/Filter/FlateDecode",
                      Deflated(program.bytes, 6));

  const double em = std::max<qreal>(face.raw.pixelSize(), 1);
  const QByteArray head = face.raw.fontTable("head");
  const double units = std::max<double>(1, Get16(head, 18));
  const auto em1000 = [&](int16_t v) { return v * 1000.0 / units; };
  const int descriptor = file_.NewObject();
  {
    std::string& b = file_.BeginObject(descriptor);
    b += "<</Type/FontDescriptor/FontName/" + name + "/Flags ";
    b += face.raw.style() == QFont::StyleNormal ? "4" : "68";
    b += "/FontBBox[";
    PutNumbers(b, {em1000(static_cast<int16_t>(Get16(head, 36))), em1000(static_cast<int16_t>(Get16(head, 38))),
                   em1000(static_cast<int16_t>(Get16(head, 40)))});
    PutNumber(b, em1000(static_cast<int16_t>(Get16(head, 42))));
    b += "]/ItalicAngle ";
    b += face.raw.style() == QFont::StyleNormal ? "0" : "-12";
    // The face's own design heights, which text extraction boxes words by.
    const QByteArray hhea = face.raw.fontTable("hhea");
    const double ascent =
        hhea.size() >= 8 ? em1000(static_cast<int16_t>(Get16(hhea, 4))) : face.raw.ascent() * 1000 / em;
    const double descent =
        hhea.size() >= 8 ? em1000(static_cast<int16_t>(Get16(hhea, 6))) : -face.raw.descent() * 1000 / em;
    b += "/Ascent ";
    PutNumber(b, ascent);
    b += "/Descent ";
    PutNumber(b, descent);
    b += "/CapHeight ";
    PutNumber(b, ascent);
    b += "/StemV 80";
    b += cff ? "/FontFile3 " : "/FontFile2 ";
    PutInt(b, file_object);
    b += " 0 R>>";
    file_.EndObject();
  }

  const int cid_object = file_.NewObject();
  {
    std::string& b = file_.BeginObject(cid_object);
    // A CFF program's glyphs are found by their numbers as CIDs; a TrueType
    // one's through the identity map.
    b += (cff ? "<</Type/Font/Subtype/CIDFontType0/BaseFont/" : "<</Type/Font/Subtype/CIDFontType2/BaseFont/") +
         name + "/CIDSystemInfo<</Registry(Adobe)/Ordering(Identity)/Supplement 0>>/FontDescriptor ";
    PutInt(b, descriptor);
    b += cff ? " 0 R/DW 0/W[" : " 0 R/CIDToGIDMap/Identity/DW 0/W[";
    for (size_t g = 0; g < face.widths.size(); ++g) {
      if (face.widths[g] < 0) continue;
      // Runs of glyphs that follow one another share an entry.
      size_t last = g;
      while (last + 1 < face.widths.size() && face.widths[last + 1] >= 0) ++last;
      PutInt(b, static_cast<long long>(g));
      b += '[';
      for (size_t k = g; k <= last; ++k) {
        PutNumber(b, face.widths[k]);
        b += ' ';
      }
      b += ']';
      g = last;
    }
    b += "]>>";
    file_.EndObject();
  }

  std::vector<std::pair<unsigned, char16_t>> pairs;
  for (size_t g = 0; g < face.unicode.size(); ++g)
    if (face.unicode[g] != 0) pairs.emplace_back(static_cast<unsigned>(g), face.unicode[g]);
  const int unicode_object = WriteToUnicode(pairs);

  std::string& b = file_.BeginObject(face.font_object);
  b += "<</Type/Font/Subtype/Type0/BaseFont/" + name + "/Encoding/Identity-H/DescendantFonts[";
  PutInt(b, cid_object);
  b += " 0 R]/ToUnicode ";
  PutInt(b, unicode_object);
  b += " 0 R>>";
  file_.EndObject();
}

void Fonts::Write() {
  for (size_t i = 0; i < faces_.size(); ++i) WriteFace(i, faces_[i]);
}

}  // namespace pdf_fonts
