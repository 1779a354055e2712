// Files the writer and xls_demo make, read back by independent readers:
// python3-xlrd (with formatting) and python3-olefile's strict parse.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <vector>
#include <string>

#include "tests/support/planted_pictures.h"
#include "tests/support/testsupport.h"
#include "tests/support/xls_sheet.h"
#include "toolkit/core/sysutils.h"
#include "toolkit/core/text.h"
#include "xls/vteExcelFormula_iftab.h"
#include "xls/vteWriters.h"

namespace readback_test {

// Prints, for every sheet, its name, its merged areas and every cell as
// row,col:type:value[:B bold weight][:T top-border style] and formulas decompiled.
const char* kDumpScript = R"PY(
import struct, sys
import olefile, xlrd
from xlrd import formula as F
path = sys.argv[1]
ole = olefile.OleFileIO(path, raise_defects=olefile.DEFECT_INCORRECT)
print("streams", ole.listdir())
book = xlrd.open_workbook(path, formatting_info=True)
for sh in book.sheets():
    print("sheet", sh.name, "merged", sorted(sh.merged_cells))
    for r in range(sh.nrows):
        for c in range(sh.ncols):
            cell = sh.cell(r, c)
            if cell.ctype == xlrd.XL_CELL_EMPTY:
                continue
            xf = book.xf_list[sh.cell_xf_index(r, c)]
            font = book.font_list[xf.font_index]
            line = "%d,%d:%d:%r" % (r, c, cell.ctype, cell.value)
            if font.weight >= 700:  # boldness is in the weight
                line += ":B"
            if xf.border.top_line_style:
                line += ":T%d" % xf.border.top_line_style
            if xf.alignment.hor_align:
                line += ":H%d" % xf.alignment.hor_align
            print(line)
sheet = -1
for rid, body in biff_records(path):
    if rid == 0x0809 and struct.unpack_from("<H", body, 2)[0] == 0x10:
        sheet += 1
    if rid == 0x0006:
        r, c = struct.unpack_from("<HH", body, 0)
        cce = struct.unpack_from("<H", body, 20)[0]
        print("formula", sheet, r, c, F.decompile_formula(book, body[22:22 + cce], cce, fmlatype=F.FMLA_TYPE_CELL, browx=r, bcolx=c))
)PY";

std::string Dump(const std::string& dir, const std::string& xls) {
  testsupport::WriteFile(dir + "/dump.py", std::string(testsupport::kBiffRecordsPython) + kDumpScript);
  std::string out;
  const int rc = testsupport::RunCommand(std::string(testsupport::Python()) + " " + dir + "/dump.py " + xls + " 2>&1", &out);
  EXPECT_EQ(rc, 0) << out;
  return out;
}

TEST(XlsReadback, DemoToolWritesWhatReadersRead) {
  const std::string dir = testsupport::TempDir("demo");
  const std::string tool = std::string(KIV7_BINARY_DIR) + "/tools/xls_demo/xls_demo";
  ASSERT_TRUE(std::filesystem::exists(tool)) << "build the xls_demo target";
  testsupport::WriteFile(dir + "/a.csv",
                         "N,Дата,Значение,Сумма\n"
                         "1,01.02.2024,1.5,=SUM(C2:C3)\n"
                         "2,\"текст, с \"\"кавычкой\"\"\",-2.25,=IF(C3>2;\"да\";\"нет\")\n");
  testsupport::WriteFile(dir + "/b.csv", "x\r\n='Измерения'!C2*2+$A$1\r\n");
  std::string out;
  const int rc = testsupport::RunCommand(tool + " " + dir + "/out.xls --sheet Измерения " + dir + "/a.csv --sheet Второй " +
                                             dir + "/b.csv --merge 'Измерения!A1:B1' --border 'Измерения!A1:D2'" +
                                             " --bold 'Измерения!A1:D1' 2>&1",
                                         &out);
  ASSERT_EQ(rc, 0) << out;
  const std::string expected =
      "streams [['Workbook']]\n"
      "sheet Измерения merged [(0, 1, 0, 2)]\n"
      "0,0:1:'N':B:T1\n"
      "0,1:6:'':B:T1\n"
      "0,2:1:'Значение':B:T1\n"
      "0,3:1:'Сумма':B:T1\n"
      "1,0:2:1.0:T1\n"
      "1,1:1:'01.02.2024':T1\n"
      "1,2:2:1.5:T1\n"
      "1,3:2:0.0:T1\n"
      "2,0:2:2.0\n"
      "2,1:1:'текст, с \"кавычкой\"'\n"
      "2,2:2:-2.25\n"
      "2,3:2:0.0\n"
      "sheet Второй merged []\n"
      "0,0:1:'x'\n"
      "1,0:2:0.0\n"
      "formula 0 1 3 SUM(C2:C3)\n"
      "formula 0 2 3 IF(C3>2.0,\"да\",\"нет\")\n"
      "formula 1 1 0 Измерения!C2:C2*2.0+$A$1\n";  // xlrd shows a 3-D cell as a one-cell area
  EXPECT_EQ(Dump(dir, dir + "/out.xls"), expected);

  // A formula error leaves no file.
  const std::pair<const char*, const char*> bad_formulas[] = {
      {"=SUM(1", "xls_demo: Invalid brackets\n"},
      {"=ROUND(C2)", "xls_demo: Invalid number of parameters [ROUND]\n"},
  };
  for (const auto& [formula, message] : bad_formulas) {
    testsupport::WriteFile(dir + "/bad.csv", std::string(formula) + "\n");
    EXPECT_EQ(testsupport::RunCommand(tool + " " + dir + "/bad.xls --sheet S " + dir + "/bad.csv 2>&1", &out), 1);
    EXPECT_EQ(out, message);
    EXPECT_FALSE(std::filesystem::exists(dir + "/bad.xls"));
  }
}

// In a folder others may write (not sticky: the kernel's guard for links
// does not apply), xls_demo run by the user nobody replaces only what that
// user could have written in place, and goes through no link another user
// planted: another user's read-only workbook, the superuser's that the user
// may only read, and a link to the user's private workbook all stay as they
// were, with the reason said; the user's own workbook is replaced and reads
// back. A workbook another user left for everyone to write is replaced by
// one of the user's own, with the user's permissions (umask 077 here): its
// old owner neither keeps it nor reads it.
TEST(XlsReadback, TheDemoToolReplacesOnlyWhatTheUserMayWrite) {
  if (::geteuid() != 0) GTEST_SKIP() << "saving as another user takes root";
  const std::string dir = testsupport::TempDir("shared_save");
  const std::string shared = dir + "/shared", home = dir + "/home";
  const std::string tool = std::string(KIV7_BINARY_DIR) + "/tools/xls_demo/xls_demo";
  ASSERT_EQ(::chmod(dir.c_str(), 0755), 0);
  ASSERT_EQ(::mkdir(shared.c_str(), 0777), 0);
  ASSERT_EQ(::chmod(shared.c_str(), 0777), 0);
  ASSERT_EQ(::mkdir(home.c_str(), 0700), 0);
  ASSERT_EQ(::chown(home.c_str(), 65534, 65534), 0);
  testsupport::WriteFile(shared + "/a.csv", "N,Имя\n1,первый\n");
  const std::string secret = home + "/private.xls";
  testsupport::WriteFile(secret, "the user's private workbook");
  ASSERT_EQ(::chown(secret.c_str(), 65534, 65534), 0);
  struct Case {
    const char* name;
    uid_t owner;
    unsigned mode;  // 0: a link to the user's private workbook
    bool replaced;
  };
  const Case cases[] = {{"o.xls", 1, 0444, false},
                        {"root.xls", 0, 0644, false},
                        {"link.xls", 1, 0, false},
                        {"own.xls", 65534, 0644, true},
                        {"everyones.xls", 1, 0666, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = shared + "/" + c.name;
    if (c.mode == 0) {
      ASSERT_EQ(::symlink(secret.c_str(), path.c_str()), 0);
      ASSERT_EQ(::lchown(path.c_str(), c.owner, c.owner), 0);
    } else {
      testsupport::WriteFile(path, "an old workbook");
      ASSERT_EQ(::chown(path.c_str(), c.owner, c.owner), 0);
      ASSERT_EQ(::chmod(path.c_str(), c.mode), 0);
    }
    std::string out;
    const int rc = testsupport::RunCommand("umask 077 && setpriv --reuid=65534 --regid=65534 --clear-groups " + tool + " " + path +
                                               " --sheet S " + shared + "/a.csv 2>&1",
                                           &out);
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    if (c.replaced) {
      ASSERT_EQ(rc, 0) << out;
      EXPECT_EQ(Dump(dir, path),
                "streams [['Workbook']]\nsheet S merged []\n0,0:1:'N'\n0,1:1:'Имя'\n1,0:2:1.0\n1,1:1:'первый'\n");
      EXPECT_EQ(st.st_uid, 65534u);
      EXPECT_EQ(st.st_mode & 07777, c.owner == 65534 ? c.mode : 0600u);
    } else {
      EXPECT_EQ(rc, 1) << out;
      EXPECT_EQ(out, "xls_demo: Cannot create the file \"" + path + "\": Permission denied\n");
      EXPECT_EQ(testsupport::ReadFile(path), c.mode == 0 ? "the user's private workbook" : "an old workbook");
      EXPECT_EQ(st.st_uid, c.mode == 0 ? 65534u : c.owner);
    }
  }
  std::vector<std::string> left;
  for (const auto& entry : std::filesystem::directory_iterator(shared)) left.push_back(entry.path().filename());
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"a.csv", "everyones.xls", "link.xls", "o.xls", "own.xls", "root.xls"}))
      << "no temporary file stays";
}

// Walks the OBJ and IMDATA records of every sheet; converts each IMDATA
// metafile with wmf2svg (libwmf) and prints the picture's size as the SVG
// gives it and the colours of its four corners as the bitmap wmf2svg drew.
const char* kPictureScript = R"PY(
import re, struct, subprocess, sys, zlib
import olefile, xlrd
path, work = sys.argv[1], sys.argv[2]

def png_pixels(name):
    data = open(name, "rb").read()
    pos, idat, w, h = 8, b"", 0, 0
    while pos < len(data):
        ln, kind = struct.unpack_from(">I4s", data, pos)
        body = data[pos + 8:pos + 8 + ln]
        if kind == b"IHDR":
            w, h, depth, ctype = struct.unpack_from(">IIBB", body)
            assert depth == 8 and ctype in (2, 6), (depth, ctype)
            bpp = 3 if ctype == 2 else 4
        elif kind == b"IDAT":
            idat += body
        pos += 12 + ln
    raw, rows, prev = zlib.decompress(idat), [], bytearray(w * bpp)
    for y in range(h):
        f, line = raw[y * (w * bpp + 1)], bytearray(raw[y * (w * bpp + 1) + 1:(y + 1) * (w * bpp + 1)])
        for i in range(len(line)):
            a = line[i - bpp] if i >= bpp else 0
            b, c = prev[i], prev[i - bpp] if i >= bpp else 0
            if f == 1: line[i] = (line[i] + a) & 255
            elif f == 2: line[i] = (line[i] + b) & 255
            elif f == 3: line[i] = (line[i] + (a + b) // 2) & 255
            elif f == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        rows.append(line)
        prev = line
    return w, h, lambda x, y: tuple(rows[y][x * bpp:x * bpp + 3])

sheet, image, n = -1, None, 0
records = biff_records(path)
for i, (rid, body) in enumerate(records):
    if rid == 0x0809 and struct.unpack_from("<H", body, 2)[0] == 0x10:
        sheet += 1
    if rid == 0x005D:
        count, kind, number = struct.unpack_from("<IHH", body)
        print("obj", sheet, count, kind, number, "anchor", *struct.unpack_from("<8H", body, 10))
    if rid == 0x007F:
        j = i + 1
        while records[j][0] == 0x003C:
            body += records[j][1]
            j += 1
        fmt, env, size = struct.unpack_from("<HHI", body)
        wmf = "%s/p%d.wmf" % (work, n)
        open(wmf, "wb").write(body[8:8 + size])
        svg = "%s/p%d.svg" % (work, n)
        subprocess.run(["wmf2svg", "-o", svg, wmf], check=True, capture_output=True)
        text = open(svg).read()
        width, height = re.search(r'<svg width="(\d+)" height="(\d+)"', text).groups()
        png = re.search(r'xlink:href="([^"]+)"', text).group(1)
        w, h, px = png_pixels(png if png.startswith("/") else work + "/" + png)
        print("imdata", sheet, fmt, env, size == len(body) - 8, "svg", width, height, "bitmap", w, h,
              px(0, 0), px(w - 1, 0), px(0, h - 1), px(w - 1, h - 1))
        n += 1
book = xlrd.open_workbook(path, formatting_info=True)
for sh in book.sheets():
    print("xlrd", sh.name, [sh.cell_value(0, c) for c in range(sh.ncols)])
)PY";

// The picture the tests place: 150 x 40, its left half red-blue, its top
// half blue, green at 128 throughout, as a 24-bit BMP.
std::string TestBmp() {
  const int w = 150, h = 40, row = (w * 3 + 3) & ~3;
  std::string bmp = "BM";
  auto le32 = [&](uint32_t v) { for (int i = 0; i < 4; ++i) bmp.push_back(static_cast<char>(v >> (8 * i))); };
  auto le16 = [&](uint16_t v) { for (int i = 0; i < 2; ++i) bmp.push_back(static_cast<char>(v >> (8 * i))); };
  le32(54 + row * h), le32(0), le32(54), le32(40), le32(w), le32(h), le16(1), le16(24), le32(0), le32(row * h);
  le32(2835), le32(2835), le32(0), le32(0);
  for (int y = h - 1; y >= 0; --y) {
    for (int x = 0; x < w; ++x) {
      bmp.push_back(y < 20 ? '\xFF' : 0);  // blue
      bmp.push_back('\x80');               // green
      bmp.push_back(x < 75 ? '\xFF' : 0);  // red
    }
    bmp.append(static_cast<size_t>(row - w * 3), '\0');
  }
  return bmp;
}

TEST(XlsReadback, PicturesPlacedByTheDemoToolReadBack) {
  const std::string dir = testsupport::TempDir("pictures");
  const std::string tool = std::string(KIV7_BINARY_DIR) + "/tools/xls_demo/xls_demo";
  testsupport::WriteFile(dir + "/pic.bmp", TestBmp());
  std::string out;
  ASSERT_EQ(testsupport::RunCommand("cjpeg -quality 95 " + dir + "/pic.bmp > " + dir + "/pic.jpg 2>&1", &out), 0) << out;
  testsupport::WriteFile(dir + "/a.csv", "a,b\n1,2\n");
  testsupport::WriteFile(dir + "/b.csv", "x\n");
  ASSERT_EQ(testsupport::RunCommand(tool + " " + dir + "/p.xls --sheet S1 " + dir + "/a.csv --sheet Второй " + dir +
                                        "/b.csv --picture S1!B3:" + dir + "/pic.bmp --picture S1!C5:" + dir +
                                        "/pic.jpg:250 --picture Второй!A1:" + dir + "/pic.bmp:100 2>&1",
                                    &out),
            0)
      << out;
  testsupport::WriteFile(dir + "/pictures.py", std::string(testsupport::kBiffRecordsPython) + kPictureScript);
  ASSERT_EQ(testsupport::RunCommand(std::string(testsupport::Python()) + " " + dir + "/pictures.py " + dir + "/p.xls " +
                                        dir + " 2>&1",
                                    &out),
            0)
      << out;
  // Anchors by hand, on columns of 54 and rows of 17 pixels:
  // B3, 150 x 40: 150 = 54 + 54 + 42 -> D, 42 * 1024 / 54 = 796;
  //               40 = 17 + 17 + 6 -> row 5 (4), 6 * 256 / 17 = 90.
  // C5 at 250%, 375 x 100: 375 = 6 * 54 + 51 -> I (8), 967;
  //                        100 = 5 * 17 + 15 -> row 10 (9), 225.
  // A1 on the second sheet: D less one column (2), row 5 less two rows (2).
  // The JPEG's corners come back within its compression's error.
  const std::string bmp_corners = "(255, 128, 255) (0, 128, 255) (255, 128, 0) (0, 128, 0)";
  const std::vector<std::string> lines = {
      "obj 0 2 8 1 anchor 1 0 2 0 3 796 4 90",
      "imdata 0 2 1 True svg 150 40 bitmap 150 40 " + bmp_corners,
      "obj 0 2 8 2 anchor 2 0 4 0 8 967 9 225",
      "",  // the JPEG
      "obj 1 1 8 3 anchor 0 0 0 0 2 796 2 90",
      "imdata 1 2 1 True svg 150 40 bitmap 150 40 " + bmp_corners,
      "xlrd S1 ['a', 'b']",
      "xlrd Второй ['x']",
  };
  std::istringstream in(out);
  std::vector<std::string> got;
  for (std::string line; std::getline(in, line);) got.push_back(line);
  ASSERT_EQ(got.size(), lines.size()) << out;
  for (size_t i = 0; i < lines.size(); ++i)
    if (!lines[i].empty()) {
      EXPECT_EQ(got[i], lines[i]);
    }
  // The JPEG: its size, and each corner's channels within 8 of the BMP's.
  std::istringstream jpeg(got[3]);
  std::string word;
  std::vector<std::string> words;
  while (jpeg >> word) words.push_back(word);
  ASSERT_EQ(words.size(), 23u) << got[3];
  EXPECT_EQ(std::vector<std::string>(words.begin(), words.begin() + 11),
            (std::vector<std::string>{"imdata", "0", "2", "1", "True", "svg", "150", "40", "bitmap", "150", "40"}));
  const int expected[12] = {255, 128, 255, 0, 128, 255, 255, 128, 0, 0, 128, 0};
  for (int k = 0; k < 12; ++k) {
    std::string v = words[11 + static_cast<size_t>(k)];
    v.erase(std::remove_if(v.begin(), v.end(), [](char c) { return c == '(' || c == ')' || c == ','; }), v.end());
    EXPECT_NEAR(std::stoi(v), expected[k], 8) << "channel " << k;
  }

  // Gnumeric reads the workbook and the cells of both sheets. It warns that
  // the file is "most likely corrupted", since it takes the picture OBJ
  // records for the older kind that goes on with a name (see the README):
  // that warning, with the condition it failed on, is all it says.
  auto gnumeric_warns_of_the_pictures_alone = [&](const std::string& said) {
    EXPECT_NE(said.find("WARNING **"), std::string::npos) << said;
    EXPECT_NE(said.find("File is most likely corrupted."), std::string::npos) << said;
    std::istringstream lines(said);
    for (std::string line; std::getline(lines, line);) {
      if (line.empty() || line.find("File is most likely corrupted.") != std::string::npos) continue;
      EXPECT_EQ(line, "(Condition \"q->length >= offset + 2 + fmla_len\" failed in read_pre_biff8_read_name_and_fmla.)");
    }
  };
  ASSERT_EQ(testsupport::RunCommand("ssconvert -S " + dir + "/p.xls " + dir + "/sheet_%n.csv 2>" + dir + "/said.txt",
                                    &out),
            0)
      << out;
  gnumeric_warns_of_the_pictures_alone(testsupport::ReadFile(dir + "/said.txt"));
  // The pictures widen the area it writes out with empty cells, dropped here.
  auto cells = [&](const std::string& file) {
    std::istringstream csv(testsupport::ReadFile(file));
    std::string text;
    for (std::string line; std::getline(csv, line);) {
      line.erase(line.find_last_not_of(',') + 1);
      if (!line.empty()) text += line + "\n";
    }
    return text;
  };
  EXPECT_EQ(cells(dir + "/sheet_0.csv"), "a,b\n1,2\n");
  EXPECT_EQ(cells(dir + "/sheet_1.csv"), "x\n");
  // It places the picture objects on the cells of their anchors (their
  // metafile contents it leaves empty, see the README).
  ASSERT_EQ(testsupport::RunCommand("ssconvert " + dir + "/p.xls " + dir + "/p.gnumeric 2>" + dir +
                                        "/said_again.txt && zcat " + dir +
                                        "/p.gnumeric | grep -o 'ObjectBound=\"[^\"]*\"'",
                                    &out),
            0)
      << out;
  gnumeric_warns_of_the_pictures_alone(testsupport::ReadFile(dir + "/said_again.txt"));
  EXPECT_EQ(out, "ObjectBound=\"B3:D5\"\nObjectBound=\"C5:I10\"\nObjectBound=\"A1:C3\"\n");

  // A picture that is no BMP or JPEG, and a scale below 1, are refused.
  for (const std::string& bad : {"S1!A1:" + dir + "/a.csv", "S1!A1:" + dir + "/pic.bmp:0", "S1!A1:" + dir + "/none.bmp"}) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(testsupport::RunCommand(tool + " " + dir + "/bad.xls --sheet S1 " + dir + "/a.csv --picture " + bad +
                                          " 2>&1",
                                      &out),
              2)
        << out;
    EXPECT_FALSE(std::filesystem::exists(dir + "/bad.xls"));
  }
}

// A BMP file: its headers (40-byte info header), then the bytes given
// after them, whatever the header claims.
std::string BmpFile(int32_t width, int32_t height, uint16_t bits, uint32_t compression, const std::string& after) {
  std::string bmp = "BM";
  auto le32 = [&](uint32_t v) { for (int i = 0; i < 4; ++i) bmp.push_back(static_cast<char>(v >> (8 * i))); };
  auto le16 = [&](uint16_t v) { for (int i = 0; i < 2; ++i) bmp.push_back(static_cast<char>(v >> (8 * i))); };
  const uint32_t palette = bits <= 8 ? 4u << bits : 0;
  le32(static_cast<uint32_t>(54 + palette + after.size())), le32(0), le32(54 + palette);
  le32(40), le32(static_cast<uint32_t>(width)), le32(static_cast<uint32_t>(height)), le16(1), le16(bits);
  le32(compression), le32(static_cast<uint32_t>(after.size())), le32(2835), le32(2835), le32(0), le32(0);
  return bmp + std::string(palette, '\0') + after;
}

// A picture whose header claims sides past what the writer takes is refused
// with the writer's own message from the header alone. The files here are
// ones the image library would refuse otherwise ("bogus header data") once
// it decoded them: the writer's message shows that nothing was decoded.
TEST(XlsReadback, PictureHeadersBeyondTheLimitAreRefusedBeforeDecoding) {
  const std::string dir = testsupport::TempDir("huge_pictures");
  const std::string tool = std::string(KIV7_BINARY_DIR) + "/tools/xls_demo/xls_demo";
  testsupport::WriteFile(dir + "/a.csv", "a\n");
  std::string flipped = TestBmp();
  flipped[22 + 3] = static_cast<char>(flipped[22 + 3] | 0x80);  // the height's top bit
  // 16,187,409 pixels a row of run-length pixels, forty rows, a few bytes of them.
  const std::string wide = BmpFile(16187409, 40, 8, 1, std::string("\x00\x01", 2) + std::string(60, '\x05'));
  const struct {
    const char* name;
    std::string bytes;
  } cases[] = {{"wide.bmp", wide}, {"flipped.bmp", flipped}};
  std::string out;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testsupport::WriteFile(dir + "/" + c.name, c.bytes);
    EXPECT_EQ(testsupport::RunCommand(tool + " " + dir + "/out.xls --sheet S1 " + dir + "/a.csv --picture S1!A1:" +
                                          dir + "/" + c.name + " 2>&1",
                                      &out),
              1)
        << out;
    EXPECT_EQ(out, "xls_demo: Invalid picture 1 on sheet \"S1\"\n");
    EXPECT_FALSE(std::filesystem::exists(dir + "/out.xls"));
  }
  // The longest side the writer takes is placed; one pixel more is refused.
  const int longest = 0x7FFF;
  testsupport::WriteFile(dir + "/longest.bmp", BmpFile(longest, 1, 24, 0, std::string((longest * 3 + 3) & ~3, '\x40')));
  testsupport::WriteFile(dir + "/longer.bmp",
                         BmpFile(longest + 1, 1, 24, 0, std::string(((longest + 1) * 3 + 3) & ~3, '\x40')));
  EXPECT_EQ(testsupport::RunCommand(tool + " " + dir + "/out.xls --sheet S1 " + dir + "/a.csv --picture S1!A1:" + dir +
                                        "/longest.bmp:1 2>&1",
                                    &out),
            0)
      << out;
  EXPECT_EQ(testsupport::RunCommand(tool + " " + dir + "/more.xls --sheet S1 " + dir + "/a.csv --picture S1!A1:" + dir +
                                        "/longest.bmp:1 --picture S1!C3:" + dir + "/longer.bmp 2>&1",
                                    &out),
            1)
      << out;
  EXPECT_EQ(out, "xls_demo: Invalid picture 2 on sheet \"S1\"\n");
}

// Pictures of a hundred bytes whose headers claim 20000 x 20000 pixels, in
// every BMP header version and depth and every JPEG frame the image library
// reads: placed at full size they reach past the sheet, scaled to 1 percent
// they are more pixels than are decoded. Each is refused from its header, as
// the writer would refuse the decoded picture, before the gigabyte it claims
// is set aside: the tool's memory stays that of a small workbook.
TEST(XlsReadback, PlantedPicturesClaimingHugeSidesAreRefusedFromTheirHeaders) {
  const std::string dir = testsupport::TempDir("planted_pictures");
  const std::string tool = std::string(KIV7_BINARY_DIR) + "/tools/xls_demo/xls_demo";
  testsupport::WriteFile(dir + "/a.csv", "a\n");
  constexpr long kSmallWorkbookKib = 200 * 1024;
  const std::pair<const char*, const char*> full = {"", "Picture 1 on sheet \"S1\" lies outside 65536 rows and 256 columns"};
  const std::pair<const char*, const char*> small = {":1", "Invalid picture 1 on sheet \"S1\""};
  int scaled_down = 0;
  for (const auto& picture : planted_pictures::Pictures(20000, 20000, false)) {
    testsupport::WriteFile(dir + "/" + picture.name, picture.bytes);
    // Every header is read at full size; the sides, once read, are judged
    // alike, so two of them stand for all scaled down.
    std::vector<std::pair<const char*, const char*>> scales = {full};
    if (picture.name == "v40_32_c0.bmp" || picture.name == "sof2.jpg") scales.push_back(small), ++scaled_down;
    for (const auto& [scale, message] : scales) {
      SCOPED_TRACE(picture.name + scale);
      std::string out;
      long peak_kib = 0;
      EXPECT_EQ(testsupport::RunCommandPeak(tool + " " + dir + "/out.xls --sheet S1 " + dir + "/a.csv --picture S1!B2:" +
                                                dir + "/" + picture.name + scale + " 2>&1",
                                            &out, &peak_kib),
                1)
          << out;
      EXPECT_EQ(out, std::string("xls_demo: ") + message + "\n");
      EXPECT_LT(peak_kib, kSmallWorkbookKib);
      EXPECT_FALSE(std::filesystem::exists(dir + "/out.xls"));
    }
  }
  EXPECT_EQ(scaled_down, 2);
}

TEST(XlsReadback, LongSharedStringTableReadsBack) {
  const std::string dir = testsupport::TempDir("sst");
  TvteXLSWorkbook book;
  TvteXLSWorksheet* sheet = book.AddSheet();
  sheet->SetName(Utf8ToAnsi("Строки"));
  for (int i = 0; i < 2000; ++i) sheet->GetRange(0, i, 0, i)->SetValue(Variant(Format("s%.8d", {i})));
  sheet->GetRange(1, 0, 1, 0)->SetValue(Variant(Utf8ToAnsi("Ж") + std::string(4999, 'z')));
  TvteExcelWriter writer;
  writer.Save(book, dir + "/sst.xls");
  const std::string script =
      std::string(testsupport::kBiffRecordsPython) +
      "import xlrd\n"
      "biff_records('" + dir + "/sst.xls')\n"
      "b = xlrd.open_workbook('" + dir + "/sst.xls', formatting_info=True)\n"
      "s = b.sheet_by_index(0)\n"
      "ok = all(s.cell_value(i, 0) == 's%08d' % i for i in range(2000))\n"
      "print(s.name, s.nrows, ok, s.cell_value(0, 1) == 'Ж' + 'z' * 4999)\n";
  testsupport::WriteFile(dir + "/check.py", script);
  std::string out;
  EXPECT_EQ(testsupport::RunCommand(std::string(testsupport::Python()) + " " + dir + "/check.py 2>&1", &out), 0);
  EXPECT_EQ(out, "Строки 2000 True True\n");
}

// The palette and the function table against an independent reader's copies
// of the published ones.
TEST(XlsReadback, PaletteAndFunctionTableMatchTheReader) {
  const std::string dir = testsupport::TempDir("tables");
  TvteXLSWorkbook book;
  TvteXLSRange* r = book.AddSheet()->GetRange(0, 0, 0, 0);
  r->Font().Color = 0x123456;  // replaces palette entry 24, so PALETTE is written
  r->SetValue(Variant(1));
  TvteExcelWriter writer;
  writer.Save(book, dir + "/palette.xls");
  int count = 0;
  const rvteExcelFunctionInfo* table = vteExcelFunctions(&count);
  std::string functions;
  for (int i = 0; i < count; ++i)
    functions += std::to_string(table[i].Number) + " " + table[i].Name + " " + std::to_string(table[i].MinArgs) + " " +
                 std::to_string(table[i].MaxArgs) + "\n";
  testsupport::WriteFile(dir + "/functions.txt", functions);
  const std::string script =
      std::string(testsupport::kBiffRecordsPython) +
      "import xlrd\n"
      "from xlrd import formatting, formula\n"
      "biff_records('" + dir + "/palette.xls')\n"
      "b = xlrd.open_workbook('" + dir + "/palette.xls', formatting_info=True)\n"
      "bad = [i for i in range(8, 64) if i != 24 and b.colour_map[i] != formatting.excel_default_palette_b8[i - 8]]\n"
      "print('palette', bad, b.colour_map[24])\n"
      "seen, wrong, counts = 0, [], []\n"
      "for line in open('" + dir + "/functions.txt'):\n"
      "    number, name, least, most = line.split()\n"
      "    d = formula.func_defs.get(int(number))\n"
      // The reader files number 92 (SERIES, a chart function) under another name.
      "    if d and number != '92':\n"
      "        seen += 1\n"
      "        if d[0].replace('.', '').upper() != name.upper(): wrong.append((number, name, d[0]))\n"
      "        if (int(least), int(most)) != d[1:3]: counts.append((d[0], int(least), int(most), d[1], d[2]))\n"
      "print('functions', seen, wrong)\n"
      "print('counts', counts)\n";
  testsupport::WriteFile(dir + "/check.py", script);
  std::string out;
  EXPECT_EQ(testsupport::RunCommand(std::string(testsupport::Python()) + " " + dir + "/check.py 2>&1", &out), 0);
  // The reader also takes these six without an argument, which the
  // spreadsheet program itself refuses.
  EXPECT_EQ(out,
            "palette [] (86, 52, 18)\nfunctions 237 []\n"
            "counts [('COUNT', 1, 30, 0, 30), ('SUM', 1, 30, 0, 30), ('COUNTA', 1, 30, 0, 30), "
            "('PRODUCT', 1, 30, 0, 30), ('SUMSQ', 1, 30, 0, 30), ('CONCATENATE', 1, 30, 0, 30)]\n");
}

// Every function called with its fewest and its most arguments makes a
// workbook the reader decompiles call by call; one argument fewer or more is
// refused, naming the function, and leaves no file.
TEST(XlsReadback, FunctionCallsWithinTheirArgumentCountsReadBackAndOthersAreRefused) {
  const std::string dir = testsupport::TempDir("calls");
  int count = 0;
  const rvteExcelFunctionInfo* table = vteExcelFunctions(&count);
  auto call = [](const rvteExcelFunctionInfo& f, int args) {
    std::string text = UpperCase(f.Name) + "(";
    for (int a = 0; a < args; ++a) text += a ? ";1" : "1";
    return text + ")";
  };
  TvteXLSWorkbook book;
  TvteXLSWorksheet* sheet = book.AddSheet();
  int formulas = 0;
  for (int i = 0; i < count; ++i) {
    sheet->GetRange(0, i, 0, i)->SetFormula(call(table[i], table[i].MinArgs));
    ++formulas;
    // The reader files number 92 (SERIES, a chart function) under a name of
    // four arguments, so the chart's fifth is not tried on it.
    if (table[i].Number == 92) continue;
    sheet->GetRange(1, i, 1, i)->SetFormula(call(table[i], table[i].MaxArgs));
    ++formulas;
  }
  TvteExcelWriter writer;
  writer.Save(book, dir + "/calls.xls");
  const std::string script = R"PY(
import struct, sys, io, olefile, xlrd
from xlrd import formula as F
path = sys.argv[1]
book = xlrd.open_workbook(path, logfile=io.StringIO())
data = olefile.OleFileIO(path).openstream("Workbook").read()
pos, seen, known, failed = 0, 0, 0, []
while pos < len(data):
    rid, ln = struct.unpack_from("<HH", data, pos)
    body = data[pos + 4:pos + 4 + ln]
    if rid == 0x0006:
        r, c = struct.unpack_from("<HH", body, 0)
        cce = struct.unpack_from("<H", body, 20)[0]
        tokens = body[22:22 + cce]
        args, number = tokens[-3], struct.unpack_from("<H", tokens, cce - 2)[0]
        seen += 1
        try:
            text = F.decompile_formula(book, tokens, cce, fmlatype=F.FMLA_TYPE_CELL, browx=r, bcolx=c)
            if number in F.func_defs:
                known += 1
                if text != "%s(%s)" % (F.func_defs[number][0], ",".join(["1.0"] * args)):
                    failed.append((r, c, text))
        except Exception as e:
            failed.append((r, c, repr(e)))
    pos += 4 + ln
print("formulas", seen, "failed", failed, "read", known)
)PY";
  testsupport::WriteFile(dir + "/calls.py", script);
  std::string out;
  EXPECT_EQ(testsupport::RunCommand(std::string(testsupport::Python()) + " " + dir + "/calls.py " + dir +
                                        "/calls.xls 2>&1",
                                    &out),
            0);
  // The reader knows 237 of the functions (and SERIES under another name);
  // the rest it reads as unknown calls.
  EXPECT_EQ(out, "formulas " + std::to_string(formulas) + " failed [] read " + std::to_string(2 * 237 + 1) + "\n");

  for (int i = 0; i < count; ++i) {
    for (int args : {table[i].MinArgs - 1, table[i].MaxArgs + 1}) {
      if (args < 0 || args > 30) continue;
      SCOPED_TRACE(call(table[i], args));
      TvteXLSWorkbook bad;
      bad.AddSheet()->GetRange(0, 0, 0, 0)->SetFormula(call(table[i], args));
      try {
        writer.Save(bad, dir + "/bad.xls");
        ADD_FAILURE() << "saved";
      } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), "Invalid number of parameters [" + UpperCase(table[i].Name) + "]");
      }
      ASSERT_FALSE(std::filesystem::exists(dir + "/bad.xls"));
    }
  }
}

}  // namespace readback_test
