// "Экспорт в Excel": the visible rows of the measurement table as a sheet of
// an .xls workbook. The acoustic rows make the sheet "ЛИВТ-КС7" (three sheet
// rows a row, under a three-row title), the press rows the sheet "ТЕФ-КС7"
// (a sheet row a row, under a one-row title). The window asks for the file,
// walks the table and tells the outcome; this unit only lays out the cells,
// so that the layout can be read back without a window.
#pragma once

#include "toolkit/db/db.h"
#include "xls/vteExcel.h"

// One sheet's shape and the filling of its cells.
struct TExportSheet {
  const char* Name;  // UTF-8
  int HeaderRows;
  int SheetRowsPerRow;
  // Writes the title rows and then `rows` rows of the table from its current
  // row on, moving it forward row by row.
  void (*Fill)(TvteXLSWorksheet& sheet, TDataSet& table, int rows);
};

extern const TExportSheet kAcousticExport;
extern const TExportSheet kPressExport;

// The rows of a table that fit one sheet when the sheet has header_rows
// above them and each row takes sheet_rows_per_row sheet rows.
int ExportRowsThatFit(int header_rows, int sheet_rows_per_row);

// Adds the sheet to the workbook and fills it with `rows` rows of the table
// from its current row on.
void ExportRows(TvteXLSWorkbook& book, const TExportSheet& kind, TDataSet& table, int rows);
