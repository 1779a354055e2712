// The main window: menus, context menu, tool bar, the two tabs of the record
// kinds with their grids, the per-user settings, help and the about box, and
// the commands on the one open table: create from an instrument, open, add,
// save, close, with the grid commands (statistics footers, sorting through
// temporary index tags, colours, widths, stored layouts, deletion with pack,
// renumbering). The table itself (its file, kind, sort tags and statistics)
// is the table session the window drives (app/table_session.h); the window
// keeps what the user sees of it and what is told. The menus and tool bar are
// built in app/main_menus.cpp; the grids with their column commands and
// stored layouts in app/main_grids.cpp; the export's sheets in app/export.h.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/export.h"
#include "app/table_session.h"
#include "dbf/dbf.h"
#include "grid/rs.h"
#include "grid/rs_blob.h"
#include "grid/rs_num.h"
#include "grid/rs_std.h"
#include "grid/rs_std_designer.h"
#include "report/fr_dbset.h"
#include "report/fr_report.h"
#include "toolkit/sys/settings.h"
#include "toolkit/ui/comctrls.h"
#include "toolkit/ui/dialogs.h"
#include "toolkit/ui/forms.h"
#include "toolkit/ui/menus.h"
#include "xls/vteExcel.h"

// The application's title and the help file looked for beside the program
// (until the main window finds "kiv7.hlp" there), as the program starts.
void NameProgram();
class TDumpDecoder;

// The settings key of the program under the current user.
inline constexpr const char* kAppRegistryKey = "\\Software\\Tessamyrlin\\KIV7\\1.0";

class TForm1 : public TForm {
 public:
  explicit TForm1(TComponent* owner);
  ~TForm1() override;

  TMainMenu* MainMenu1;
  TMenuItem *N1, *N2, *N3, *N4, *N5, *N7, *N8, *N9, *N11;  // "Файл"
  TMenuItem *N12, *N27, *N29, *N30, *N31, *N33;            // "Вид"
  TMenuItem *N13, *N34;                                    // "Правка"
  TMenuItem *N35, *Excel1, *N37;                           // "Сервис"
  TMenuItem *N14, *N24, *N26;                              // "Справка"
  TPopupMenu* PopupMenu1;
  TMenuItem *N22, *N17, *N18, *N19, *N23, *N21;
  TImageList* ImageList1;
  TToolBar* ToolBar1;
  TToolButton *ToolButton1, *ToolButton2, *ToolButton3, *ToolButton4, *ToolButton5, *ToolButton6;
  TPageControl* PageControl1;
  TTabSheet* TabSheet1;  // press rows
  TTabSheet* TabSheet2;  // acoustic and bending rows
  TOpenDialog* OpenDialog1;
  TSaveDialog* SaveDialog1;
  TColorDialog* ColorDialog1;
  TDbf* Dbf1;
  // The persistent field objects of the measurement row on Dbf1, made with
  // the window and bound by name to every table it opens.
  TIntegerField *Dbf1N, *Dbf1SERIAL;
  TStringField *Dbf1DATE, *Dbf1TIME, *Dbf1ZAV, *Dbf1TYPE, *Dbf1COMMENT;
  TSmallintField *Dbf1DEV_TYPE, *Dbf1NB_TYPE;
  TFloatField *Dbf1P, *Dbf1R, *Dbf1H, *Dbf1T, *Dbf1K, *Dbf1A1, *Dbf1A2, *Dbf1A3, *Dbf1D1, *Dbf1D2, *Dbf1D3;
  TDataSource* DataSource1;
  TDBGridPro* DBGridPro1;  // press rows
  TDBGridPro* DBGridPro2;  // acoustic and bending rows
  TLiteDesigner* LiteDesigner1;
  // The protocols' record source on Dbf1 and the five stored protocols; the
  // main window prints frReport4 (acoustic rows) and frReport1 (context menu).
  TfrDBDataSet* frDBDataSet1;
  TfrReport *frReport1, *frReport2, *frReport3, *frReport4, *frReport5;
  // The measurement columns' numbers in three formats, and the comments of
  // the press rows edited in the blob picker.
  TNumericVision* NumericVision_00;
  TNumericVision* NumericVision1;
  TNumericVision* NumericVision2;
  TTextVision* TextVision1;

  void FormCreate(TComponent* Sender);
  void FormClose(TComponent* Sender, TCloseAction& Action);
  void N2Click(TComponent* Sender);
  void N3Click(TComponent* Sender);
  void N4Click(TComponent* Sender);
  void N5Click(TComponent* Sender);
  void N7Click(TComponent* Sender);
  void N8Click(TComponent* Sender);   // "Предварительный просмотр"
  void N9Click(TComponent* Sender);   // "Печать"
  void N11Click(TComponent* Sender);
  void N24Click(TComponent* Sender);
  void ToolButton6Click(TComponent* Sender);  // the help button
  void N26Click(TComponent* Sender);
  void TabSheet1Show(TComponent* Sender);
  void TabSheet2Show(TComponent* Sender);
  void DBGridPro1InitEdit(TComponent* Sender);
  // Grid commands.
  void N22Click(TComponent* Sender);  // "Печать" of the context menu
  void N17Click(TComponent* Sender);  // "Задать цвет"
  void N18Click(TComponent* Sender);  // "Убрать цвет"
  void N19Click(TComponent* Sender);  // "Убрать все цвета"
  void N21Click(TComponent* Sender);  // "Удалить строки"
  void N23Click(TComponent* Sender);  // "Выровнять столбцы"
  void N33Click(TComponent* Sender);  // "Убрать сортировку"
  void N37Click(TComponent* Sender);  // "Перенумеровать строки"
  // "Экспорт в Excel": the rows of the active tab into an .xls workbook.
  void Excel1Click(TComponent* Sender);
  void DBGridPro1AfterDelete(TComponent* Sender);
  void DBGridPro2AfterDelete(TComponent* Sender);
  void DBGridPro1SelectionChange(TComponent* Sender);
  void DBGridPro2SelectionChange(TComponent* Sender);
  void DBGridPro1TitleStateChange(TComponent* Sender, TgpColumn* Column);
  void DBGridPro2TitleStateChange(TComponent* Sender, TgpColumn* Column);

  // The decoders of the last transfer into Dbf1, for the press instrument
  // and the acoustic one, in create mode or append mode.
  void flash2vam(bool Append);
  void flash2kiv7(bool Append);

  // The table lifecycle. Open_DB shows "База данных повреждена !" and leaves
  // no table open when the file cannot be opened.
  void Open_DB(const std::string& file_name);
  void Create_DB();
  void Save_DB();
  void Close_DB();
  // Shows the one tab of the open table's record kinds.
  void tab_vis_en();
  // Minimum, maximum and mean of P and R over the visible rows.
  void find_mma();
  // Clears the grid's sort marks and drops its index tag.
  void reset_sort(TDBGridPro& grid, const char* tag);
  void clear_colors(TDBGridPro& grid);
  void fit_columns(TDBGridPro& grid);
  void del_rows(TDBGridPro& grid, TDbf& table);
  void load_layout(const char* name, TDBGridPro& grid);
  void save_layout(const char* name, TDBGridPro& grid);
  // The visible rows as the acoustic sheet "ЛИВТ-КС7" (three sheet rows a
  // row) and as the press sheet "ТЕФ-КС7", saved as the file the save
  // dialog names.
  void exp2excel();
  void exp2excel1();
  // The grid of the active tab (nullptr without a table).
  TDBGridPro* ActiveGrid() const;

  // Runs a command that writes the table. A failure is told as "Не удалось
  // <what> <file>." with the rows a decoding stored of those it meant to
  // (when it stored any) and the cause: what the disk says, then the
  // engine's text. undo, when given, runs then; true from it means it took
  // the table away. The window then shows the table as its file holds it,
  // or no table when it is gone or cannot be read.
  // A decoding that stored rows before it failed is told as partly_done
  // ("создана") with the rows kept.
  void Guarded(const char* what, const std::string& file_name, const std::function<void()>& body,
               const std::function<bool()>& undo = nullptr, const char* partly_done = nullptr);
  // With keep_row the record the user stood on stays current where it is
  // still there; otherwise the first one is.
  void ShowTableAsItIs(bool keep_row = false);
  // No table: closed, its commands off, the tabs hidden.
  void ShowNoTable();
  // Closes the table a failed "Создать" made and removes it with its index
  // file.
  void DiscardCreated();
  // The window's default error handler. An error that reaches it while a
  // row is being edited is the failure of the grid's edit, posted as the row
  // is left: told as "Не удалось сохранить строку таблицы <file>." with the
  // engine's text as its cause, and the rows are then shown as the file
  // holds them. Any other error is shown as the application shows it.
  void AppException(const std::exception& error);
  // The open table's file (UTF-8).
  std::string TableFileName() const;

  // The system asks the program to end (logout, shutdown): it ends as
  // "Выход" ends it, without the question and without a message: the edit in
  // progress posted when it can be, the table closed (its sort index file
  // with it), the settings written.
  void EndRequested();

  // The controls that need an open table, on and off.
  void enable_button();
  void disable_button();
  // Hides the tabs.
  void tab_vis_dis();

  // A table is open / was edited since it was last saved.
  bool TableOpen = false;
  bool TableModified = false;
  // The last data folder (a path, UTF-8).
  std::string DefaultDir;
  // The settings key "\Software\Tessamyrlin\KIV7\1.0", open for the whole run.
  std::unique_ptr<TRegistry> AppRegistry;
  // Pmin, Pmax, Pmean, Rmin, Rmax, Rmean.
  TTableStats TableStats;
  // The open table's file, kind, sort tags and statistics.
  std::unique_ptr<TTableSession> Session;

 private:
  // The menus, the context menu and the tool bar with their handlers
  // (app/main_menus.cpp).
  // One decoder pass over the last transfer, and the one of the
  // instrument's kind.
  void RunDecoder(void (TDumpDecoder::*pass)(bool), bool Append);
  void Decode(bool Append);
  void BuildMenus();
  void BuildToolBar();
  void WriteDefaultDir();
  // Stores a value in the settings. A settings file that cannot be written
  // (a read-only or full file system) keeps no command from going on: it is
  // told once as a warning naming the file, until a write succeeds again.
  void WriteSetting(const char* name, const AnsiString& value);
  bool settings_warned_ = false;
  void BuildFields();
  void BuildGrids();
  void BuildReports();
  // Builds the report with the grids deaf to its walk over the table.
  bool BuildQuietly(TfrReport& report);
  // Footers of P, R and N from TableStats and the visible row count.
  void ShowStatsFooters(TDBGridPro& grid);
  // The statistics anew and the active grid's footers, the table staying on
  // its row.
  void RefreshStatsFooters();
  // A change of P or R is being edited into a row.
  bool stats_stale_ = false;
  // The application's error handler is the window's.
  bool exception_hook_ = false;
  // The program is ending at the system's request: nothing is asked or told.
  bool ending_ = false;
  // "Создать" has made its table file.
  bool made_ = false;
  // What the last decoding stored of the rows it meant to store.
  int rows_added_ = 0, rows_planned_ = 0;
  // Footers from the selected rows when two or more are selected.
  bool ShowSelectionFooters(TDBGridPro& grid);
  void SortChanged(TDBGridPro& grid, TgpColumn* column, const char* tag);
  bool RunOpenDialog();
  // Asks for the workbook's file; false when cancelled or when the visible
  // rows would not fit the sheet (said in a message).
  bool StartExport(const TExportSheet& kind);
  // The visible rows as the sheet of that kind, in file order.
  void Export(const TExportSheet& kind);
  // Saves the workbook as the chosen file and says so.
  void SaveExport(TvteXLSWorkbook& book);
  void SetTitles(const AnsiString& text);
};

// "min/mean/max" with at most 15 significant digits each.
AnsiString StatsText(double min, double mean, double max);

extern TForm1* Form1;

// Reads a component's stored description (the component stream's text form)
// into it, as a form's loading does.
void ReadStoredComponent(TComponent& component, const char* text);
