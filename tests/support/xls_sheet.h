// A workbook's first sheet as python3-xlrd, an independent reader, finds it:
// its name, merged ranges, cell values and the formats of its first rows.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/testsupport.h"

namespace testsupport {

// Python defining biff_records(path): the records of a workbook file's
// Workbook stream (read with olefile's strict parse), each (id, data). A
// record cut short, bytes after the last record, or a record holding more
// than a BIFF8 record may (8224 bytes of data) end the script with the
// reason, so that every file a test reads back is walked for them.
inline constexpr const char* kBiffRecordsPython = R"PY(
import struct, olefile
def biff_records(path):
    ole = olefile.OleFileIO(path, raise_defects=olefile.DEFECT_INCORRECT)
    data = ole.openstream("Workbook").read()
    ole.close()
    pos, records = 0, []
    while pos + 4 <= len(data):
        rid, ln = struct.unpack_from("<HH", data, pos)
        if ln > 8224:
            raise SystemExit("record 0x%04X at %d holds %d bytes, more than a record may" % (rid, pos, ln))
        if pos + 4 + ln > len(data):
            raise SystemExit("record 0x%04X at %d is cut short" % (rid, pos))
        records.append((rid, data[pos + 4:pos + 4 + ln]))
        pos += 4 + ln
    if pos != len(data):
        raise SystemExit("bytes after the last record")
    return records
)PY";

// What xlrd finds on the first sheet of a workbook.
struct Sheet {
  int sheets = 0;
  std::string name;
  int rows = 0;
  // first row, last row, first column, last column
  std::set<std::array<int, 4>> merges;
  // "t:TEXT" or "n:NUMBER" by (row, column); blank cells are absent.
  std::map<std::pair<int, int>, std::string> cells;
  // horizontal and vertical alignment, left, right, top and bottom line
  // styles, for the cells of the rows read with formats.
  std::map<std::pair<int, int>, std::array<int, 6>> formats;
};

// Reads the workbook with xlrd (after walking its records, biff_records); the formats of rows below format_rows only,
// and, when `only` names cells, those cells alone (a sheet of 65536 rows
// takes xlrd long to read whole with its formats).
inline Sheet ReadWorkbook(const std::string& dir, const std::string& path, int format_rows,
                   const std::vector<std::pair<int, int>>& only = {}) {
  const std::string script = std::string(kBiffRecordsPython) +
      "import sys, xlrd\n"
      "sys.stdout.reconfigure(encoding='utf-8')\n"
      "biff_records(sys.argv[1])\n"
      "limit = int(sys.argv[2])\n"
      "only = [tuple(map(int, a.split(','))) for a in sys.argv[3:]]\n"
      "b = xlrd.open_workbook(sys.argv[1], formatting_info=limit > 0)\n"
      "s = b.sheet_by_index(0)\n"
      "print('sheets\\t%d' % b.nsheets)\n"
      "print('name\\t%s' % s.name)\n"
      "print('rows\\t%d' % s.nrows)\n"
      "for r0, r1, c0, c1 in s.merged_cells: print('merge\\t%d\\t%d\\t%d\\t%d' % (r0, r1 - 1, c0, c1 - 1))\n"
      "cells = only or [(r, c) for r in range(s.nrows) for c in range(s.row_len(r))]\n"
      "for r, c in cells:\n"
      "  cell = s.cell(r, c)\n"
      "  if cell.ctype == xlrd.XL_CELL_TEXT: print('cell\\t%d\\t%d\\tt:%s' % (r, c, cell.value))\n"
      "  elif cell.ctype == xlrd.XL_CELL_NUMBER: print('cell\\t%d\\t%d\\tn:%.9g' % (r, c, cell.value))\n"
      "  if r < limit:\n"
      "    xf = b.xf_list[cell.xf_index]\n"
      "    a, d = xf.alignment, xf.border\n"
      "    print('format\\t%d\\t%d\\t%d\\t%d\\t%d\\t%d\\t%d\\t%d' % (r, c, a.hor_align, a.vert_align,\n"
      "          d.left_line_style, d.right_line_style, d.top_line_style, d.bottom_line_style))\n";
  testsupport::WriteFile(dir + "/read_xls.py", script);
  std::string out;
  std::string cells;
  for (const auto& [r, c] : only) cells += " " + std::to_string(r) + "," + std::to_string(c);
  EXPECT_EQ(testsupport::RunCommand(std::string(testsupport::Python()) + " '" + dir + "/read_xls.py' '" + path +
                                        "' " + std::to_string(format_rows) + cells + " 2>&1",
                                    &out),
            0)
      << out;
  Sheet sheet;
  std::istringstream in(out);
  for (std::string line; std::getline(in, line);) {
    std::vector<std::string> f;
    std::istringstream parts(line);
    for (std::string part; std::getline(parts, part, '\t');) f.push_back(part);
    if (f.empty()) continue;
    if (f[0] == "sheets") sheet.sheets = std::stoi(f.at(1));
    if (f[0] == "name") sheet.name = f.at(1);
    if (f[0] == "rows") sheet.rows = std::stoi(f.at(1));
    if (f[0] == "merge") sheet.merges.insert({std::stoi(f.at(1)), std::stoi(f.at(2)), std::stoi(f.at(3)), std::stoi(f.at(4))});
    if (f[0] == "cell") sheet.cells[{std::stoi(f.at(1)), std::stoi(f.at(2))}] = f.size() > 3 ? f[3] : "";
    if (f[0] == "format") {
      std::array<int, 6> v{};
      for (int i = 0; i < 6; ++i) v[i] = std::stoi(f.at(3 + i));
      sheet.formats[{std::stoi(f.at(1)), std::stoi(f.at(2))}] = v;
    }
  }
  return sheet;
}

}  // namespace testsupport
