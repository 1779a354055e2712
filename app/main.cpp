#include "app/main.h"

#include <cerrno>
#include <filesystem>
#include <utility>

#include "app/about.h"
#include "app/export.h"
#include "app/flash.h"
#include "app/measure.h"
#include "app/receive.h"
#include "app/refusals.h"
#include "app/report_forms.h"
#include "grid/rs_str.h"
#include "report/fr_globals.h"
#include "report/fr_views.h"
#include "toolkit/core/filer.h"
#include "toolkit/core/objtext.h"
#include "toolkit/core/scope.h"
#include "toolkit/core/classes.h"
#include "toolkit/core/sysutils.h"
#include "toolkit/core/text.h"
#include "toolkit/sys/files.h"
#include "xls/vteWriters.h"

TForm1* Form1 = nullptr;

namespace {
AnsiString Ru(const char* utf8) { return Utf8ToAnsi(utf8); }

// The grids' walks over the table: neither grid repaints or hears of a step
// (each step heard would have the grid's selection handler count the rows
// again, which makes a walk over a long table take minutes); at the end they
// hear once where the table stands.
template <class F>
void Frozen(TDataSet& table, TDBGridPro& a, TDBGridPro& b, F&& body) {
  TFreezeScope frozen_a(a, true);
  TFreezeScope frozen_b(b, true);
  TMuteScope muted(table);
  body();
}

// "Не удалось <action> файл <name>: <reason>." in an error box.
void ShowFileRefusal(const char* action, const std::string& file_name, const AnsiString& reason) {
  Application->MessageBox(Ru("Не удалось ") + Ru(action) + Ru(" файл ") + Utf8ToAnsi(file_name) + ": " + reason + ".",
                          Ru("Ошибка"), MB_OK | MB_ICONERROR);
}

void ShowFileRefusal(const char* action, const std::string& file_name, int err) {
  ShowFileRefusal(action, file_name, RefusalReason(err));
}

void ShowFailure(const char* what, const std::string& file_name, const Exception& e) {
  Application->MessageBox(FailureText(what, file_name, e), Ru("Ошибка"), MB_OK | MB_ICONERROR);
}
// A table file cut short is read as far as it holds whole rows, and the
// open stores that count in its header: the user hears of it before.
void WarnOfShortFile(const std::string& file_name) {
  TRowCounts counts;
  try {
    counts = TableRowCounts(file_name);
  } catch (...) {
    return;  // the open that follows says what is wrong with the file
  }
  if (counts.Held >= counts.Counted) return;
  Application->MessageBox(Ru("Файл ") + Utf8ToAnsi(file_name) +
                              Ru(" содержит меньше строк, чем указано в его заголовке: прочитано строк: ") +
                              IntToStr(counts.Held) + Ru(" из ") + IntToStr(counts.Counted) +
                              Ru(". Число строк в заголовке файла будет исправлено."),
                          Ru("Внимание"), MB_OK | MB_ICONWARNING);
}
}  // namespace

TForm1::TForm1(TComponent* owner) : TForm(owner) {
  SetName("Form1");
  SetCaption(Ru("ЛИВТ - КС7"));
  SetPosition(poScreenCenter);
  SetBounds(0, 0, 800, 560);

  BuildMenus();
  BuildToolBar();

  PageControl1 = new TPageControl(this);
  PageControl1->SetName("PageControl1");
  PageControl1->SetParent(this);
  PageControl1->SetAlign(alClient);
  TabSheet1 = new TTabSheet(this);
  TabSheet1->SetName("TabSheet1");
  TabSheet1->SetCaption(Ru("ТЕФ-КС7"));
  TabSheet1->SetPageControl(PageControl1);
  TabSheet2 = new TTabSheet(this);
  TabSheet2->SetName("TabSheet2");
  TabSheet2->SetCaption(Ru("ЛИВТ - КС7"));
  TabSheet2->SetPageControl(PageControl1);

  OpenDialog1 = new TOpenDialog(this);
  OpenDialog1->SetName("OpenDialog1");
  SaveDialog1 = new TSaveDialog(this);
  SaveDialog1->SetName("SaveDialog1");
  ColorDialog1 = new TColorDialog(this);
  ColorDialog1->SetName("ColorDialog1");

  Dbf1 = new TDbf(this);
  Dbf1->SetName("Dbf1");
  Dbf1->SetTableLevel(4);
  Dbf1->SetUseFloatFields(false);
  // Its field definitions are the measurement row's (TMeasurementRow).
  Dbf1->SetStoreDefs(true);
  // The sort tags are made and dropped on the open table.
  Dbf1->SetExclusive(true);
  BuildFields();
  Session = std::make_unique<TTableSession>(
      *Dbf1, [this](const std::function<void()>& walk) { Frozen(*Dbf1, *DBGridPro1, *DBGridPro2, walk); });
  DataSource1 = new TDataSource(this);
  DataSource1->SetName("DataSource1");
  DataSource1->SetDataSet(Dbf1);
  // A change of P or R posted to a row of the table moves the statistics.
  // Only edits count: the rows an add or a creation appends are counted
  // once when the command is done.
  DataSource1->OnDataChange = [this](TDataSource*, TField* field) {
    if (field && Dbf1->CurrentMode() == dsEdit && (field == Dbf1P || field == Dbf1R))
      stats_stale_ = true;
  };
  Dbf1->AfterPost = [this](TDataSet*) {
    if (!std::exchange(stats_stale_, false)) return;
    RefreshStatsFooters();
  };
  Dbf1->AfterCancel = [this](TDataSet*) { stats_stale_ = false; };
  BuildGrids();
  BuildReports();

  TabSheet1->OnShow = [this](TComponent* s) { TabSheet1Show(s); };
  TabSheet2->OnShow = [this](TComponent* s) { TabSheet2Show(s); };

  SetMenu(MainMenu1);
  OnCreate = [this](TComponent* s) { FormCreate(s); };
  OnClose = [this](TComponent* s, TCloseAction& a) { FormClose(s, a); };
}

TForm1::~TForm1() {
  if (exception_hook_ && Application) {
    Application->OnException = nullptr;
    Application->SetOnEndRequest(nullptr);
  }
}

void NameProgram() {
  Application->SetTitle(Utf8ToAnsi("ЛИВТ  - КС7"));
  Application->SetHelpFile(ExtractFilePath(Application->ExeName()) + "kiv7.hlp");
}

void TForm1::AppException(const std::exception& error) {
  const auto* e = dynamic_cast<const Exception*>(&error);
  const bool editing = TableOpen && Dbf1->QueryActive() &&
                       (Dbf1->CurrentMode() == dsEdit || Dbf1->CurrentMode() == dsInsert);
  // A value the cell refuses (the grid's or the runtime's conversion error)
  // is no failed write: the default box tells it, and the user stays in the
  // cell with the text to correct it, the row's other edits kept.
  const bool refused = dynamic_cast<const ERSError*>(&error) != nullptr ||
                       dynamic_cast<const EConvertError*>(&error) != nullptr;
  if (e == nullptr || !editing || refused) {
    Application->ShowException(error);
    return;
  }
  ShowFailure("сохранить строку таблицы", TableFileName(), *e);
  ShowTableAsItIs(true);
}

namespace {
// The form's field object of that name, of its class.
template <class T>
T* FieldObject(const TForm1& form, const char* name) {
  auto* field = dynamic_cast<T*>(form.FindComponent(name));
  if (field == nullptr) throw Exception(AnsiString("no field object ") + name);
  return field;
}
}  // namespace

void TForm1::BuildFields() {
  CreateMeasurementFields(*Dbf1, this);
  Dbf1N = FieldObject<TIntegerField>(*this, "Dbf1N");
  Dbf1DATE = FieldObject<TStringField>(*this, "Dbf1DATE");
  Dbf1TIME = FieldObject<TStringField>(*this, "Dbf1TIME");
  Dbf1DEV_TYPE = FieldObject<TSmallintField>(*this, "Dbf1DEV_TYPE");
  Dbf1SERIAL = FieldObject<TIntegerField>(*this, "Dbf1SERIAL");
  Dbf1NB_TYPE = FieldObject<TSmallintField>(*this, "Dbf1NB_TYPE");
  Dbf1P = FieldObject<TFloatField>(*this, "Dbf1P");
  Dbf1R = FieldObject<TFloatField>(*this, "Dbf1R");
  Dbf1ZAV = FieldObject<TStringField>(*this, "Dbf1ZAV");
  Dbf1TYPE = FieldObject<TStringField>(*this, "Dbf1TYPE");
  Dbf1COMMENT = FieldObject<TStringField>(*this, "Dbf1COMMENT");
  Dbf1H = FieldObject<TFloatField>(*this, "Dbf1H");
  Dbf1T = FieldObject<TFloatField>(*this, "Dbf1T");
  Dbf1K = FieldObject<TFloatField>(*this, "Dbf1K");
  Dbf1A1 = FieldObject<TFloatField>(*this, "Dbf1A1");
  Dbf1A2 = FieldObject<TFloatField>(*this, "Dbf1A2");
  Dbf1A3 = FieldObject<TFloatField>(*this, "Dbf1A3");
  Dbf1D1 = FieldObject<TFloatField>(*this, "Dbf1D1");
  Dbf1D2 = FieldObject<TFloatField>(*this, "Dbf1D2");
  Dbf1D3 = FieldObject<TFloatField>(*this, "Dbf1D3");
}

void TForm1::FormCreate(TComponent*) {
  // Errors no command catches come from the grids: their edits, posted as
  // a row is left.
  Application->OnException = [this](TComponent*, const std::exception& e) { AppException(e); };
  exception_hook_ = true;
  // Logout and shutdown end the program as "Выход" does, not as a kill.
  if (Application->Initialized()) Application->SetOnEndRequest([this] { EndRequested(); });
  SetWindowState(wsMaximized);
  SetColor(clBtnShadow);
  PageControl1->Hide();
  const std::string help = FindFileIgnoringCase(ExtractFilePath(Application->ExeName()) + "kiv7.hlp");
  if (!help.empty()) Application->SetHelpFile(help);

  AppRegistry = std::make_unique<TRegistry>();
  AppRegistry->OpenKey(kAppRegistryKey, true);
  if (AppRegistry->ValueExists("Default_dir")) {
    DefaultDir = AnsiToUtf8(AppRegistry->ReadString("Default_dir"));
  } else {
    DefaultDir = GetCurrentDir();
    WriteDefaultDir();
  }
  OpenDialog1->SetInitialDir(DefaultDir);
  SaveDialog1->SetInitialDir(DefaultDir);

  Dbf1->Deactivate();
  TableOpen = false;
  TableModified = false;
  DBGridPro1->SetBookmarkFields("P;R");
  DBGridPro2->SetBookmarkFields("P;R");
  reset_sort(*DBGridPro2, "tab2");
  reset_sort(*DBGridPro1, "tab1");
  disable_button();
  tab_vis_dis();
}

void TForm1::WriteDefaultDir() {
  if (!AppRegistry) return;
  // The store keeps 1251 text; a folder whose name 1251 cannot spell is not
  // written at all rather than written wrong.
  const AnsiString ansi = Utf8ToAnsi(DefaultDir);
  if (AnsiToUtf8(ansi) != DefaultDir) return;
  WriteSetting("Default_dir", ansi);
}

void TForm1::WriteSetting(const char* name, const AnsiString& value) {
  if (!AppRegistry) return;
  try {
    AppRegistry->WriteString(name, value);
    settings_warned_ = false;
  } catch (const ERegistryException&) {
    if (settings_warned_ || ending_) return;
    settings_warned_ = true;
    Application->MessageBox(Ru("Не удалось записать настройки программы в файл ") +
                                Utf8ToAnsi(AppRegistry->FilePath()) +
                                Ru(" (файловая система только для чтения или переполнена). Папка данных и "
                                   "ширина столбцов этого сеанса не сохранены."),
                            Ru("Предупреждение"), MB_OK | MB_ICONWARNING);
  }
}

void TForm1::FormClose(TComponent*, TCloseAction&) {
  WriteDefaultDir();
  Close_DB();
}

void TForm1::EndRequested() {
  ending_ = true;
  // The edit in progress is posted when it can be: nobody is left to ask.
  if (TableOpen && Dbf1->QueryActive()) {
    try {
      (ActiveGrid() ? ActiveGrid() : DBGridPro1)->CommitEdit();
    } catch (...) {
      try {
        if (Dbf1->CurrentMode() == dsEdit || Dbf1->CurrentMode() == dsInsert) Dbf1->DiscardChanges();
      } catch (...) {
        // Closing the table below drops the edit all the same.
      }
    }
  }
  TableModified = false;
  WriteDefaultDir();
  Close_DB();
}

void TForm1::N11Click(TComponent*) {
  // Through the window's own close, so that what it saves is saved.
  Close();
}

void TForm1::SetTitles(const AnsiString& text) {
  Application->SetTitle(text);
  SetCaption(text);
}

// ---- Table lifecycle ---------------------------------------------------------

void TForm1::N2Click(TComponent*) {
  Close_DB();
  SaveDialog1->SetFileName("");
  SaveDialog1->SetFilter(Ru("Файлы данных|*.db"));
  SaveDialog1->SetFilterIndex(1);
  SaveDialog1->SetDefaultExt(".db");
  // The new table replaces a file of that name: the user says so first.
  SaveDialog1->SetOptions(SaveDialog1->Options().Include(ofOverwritePrompt));
  if (!SaveDialog1->Execute() || SaveDialog1->FileName().empty()) return;
  // Refused before the instrument is asked, not after its whole transfer.
  if (const int err = CreationRefusal(SaveDialog1->FileName())) {
    ShowFileRefusal("создать", SaveDialog1->FileName(), err);
    return;
  }
  if (Form2->ShowModal() != mrOk) return;
  made_ = false;
  // A table that took no row goes again: left empty, or cut short by a full
  // disk, it would only be taken for a damaged one later.
  Guarded(
      "создать таблицу", SaveDialog1->FileName(), [this] { Create_DB(); },
      [this] {
        if (!made_ || rows_added_ > 0) return false;
        DiscardCreated();
        return true;
      },
      "создана");
}

void TForm1::DiscardCreated() {
  const std::string file_name = TableFileName();
  try {
    Session->Close();
  } catch (...) {
    // What it could not store goes with the file.
  }
  DropSortLeftover(file_name);
  DeleteFile(file_name);
}

std::string TForm1::TableFileName() const { return Session->FileName(); }

void TForm1::Guarded(const char* what, const std::string& file_name, const std::function<void()>& body,
                     const std::function<bool()>& undo, const char* partly_done) {
  rows_added_ = rows_planned_ = 0;
  try {
    body();
  } catch (const EAbort&) {
    ShowTableAsItIs();
    throw;
  } catch (const Exception& e) {
    // Told as the disk is now, before anything is undone.
    const AnsiString text = FailureText(what, file_name, e, rows_added_, rows_planned_, partly_done);
    const bool gone = undo && undo();
    Application->MessageBox(text, Ru("Ошибка"), MB_OK | MB_ICONERROR);
    if (gone)
      ShowNoTable();
    else
      ShowTableAsItIs();
  }
}

void TForm1::ShowTableAsItIs(bool keep_row) {
  try {
    // A row being inserted is not in the file: there is nothing to go back to.
    TBookmark here;
    if (keep_row && Dbf1->QueryActive() && Dbf1->CurrentMode() != dsInsert) here = Dbf1->TakeBookmark();
    if (Dbf1->QueryActive() && (Dbf1->CurrentMode() == dsEdit || Dbf1->CurrentMode() == dsInsert))
      Dbf1->DiscardChanges();
    if (!Dbf1->QueryActive()) Dbf1->Activate();
    TableOpen = true;
    SetColor(clBtnFace);
    enable_button();
    if (PageControl1->Visible()) {
      // The tab stays; its rows are read anew.
      Session->ShowKind(PageControl1->ActivePage() == TabSheet1 ? kPressKind : kAcousticKind);
    } else {
      tab_vis_en();
    }
    // A sort mark is shown only over rows the tag sorts.
    if (Dbf1->IndexName().empty()) {
      reset_sort(*DBGridPro1, "tab1");
      reset_sort(*DBGridPro2, "tab2");
    }
    find_mma();
    Dbf1->GoFirst();
    if (!here.empty()) {
      try {
        Dbf1->ReturnToBookmark(here);
      } catch (const Exception&) {
        // Not among the rows shown now: the first one stays current.
      }
    }
    ShowStatsFooters(*DBGridPro1);
    ShowStatsFooters(*DBGridPro2);
  } catch (...) {
    // A table that cannot be read back is closed, and the window says so.
    ShowNoTable();
  }
}

void TForm1::ShowNoTable() {
  try {
    Dbf1->Deactivate();
  } catch (...) {
    // Its remains go quietly: the failure was told already.
  }
  TableOpen = false;
  TableModified = false;
  disable_button();
  tab_vis_dis();
  SetTitles(Ru("ЛИВТ - КС7"));
  SetColor(clBtnShadow);
}

bool TForm1::RunOpenDialog() {
  OpenDialog1->SetFileName("");
  OpenDialog1->SetFilter(Ru("Базы данных|*.db"));
  OpenDialog1->SetFilterIndex(1);
  OpenDialog1->SetDefaultExt(".db");
  if (!OpenDialog1->Execute() || OpenDialog1->FileName().empty()) return false;
  Close_DB();
  DefaultDir = std::filesystem::path(OpenDialog1->FileName()).parent_path().string();
  Open_DB(OpenDialog1->FileName());
  return true;
}

void TForm1::N3Click(TComponent*) { RunOpenDialog(); }

namespace {
void ShowDecodeMessage(const AnsiString& text, const AnsiString& caption) {
  Application->MessageBox(text, caption, MB_OK | MB_ICONINFORMATION);
}

}  // namespace

void TForm1::flash2vam(bool Append) { RunDecoder(&TDumpDecoder::flash2vam, Append); }
void TForm1::flash2kiv7(bool Append) { RunDecoder(&TDumpDecoder::flash2kiv7, Append); }

// What the decoder stored of what it meant to is kept also when it fails.
void TForm1::RunDecoder(void (TDumpDecoder::*pass)(bool), bool Append) {
  TDumpDecoder decoder(*Dbf1, Form2->Identity(), Form2->Dump(), ShowDecodeMessage);
  TScopeExit tally([&] {
    rows_added_ = decoder.Added();
    rows_planned_ = decoder.Planned();
  });
  (decoder.*pass)(Append);
}

// The last transfer into the table by the instrument's kind.
void TForm1::Decode(bool Append) {
  if (IsPressInstrument(Form2->Identity()))
    flash2vam(Append);
  else
    flash2kiv7(Append);
}

void TForm1::N4Click(TComponent*) {
  if (!TableOpen) RunOpenDialog();
  if (!TableOpen) return;
  if (Form2->ShowModal() == mrCancel) return;
  Guarded("дополнить таблицу", TableFileName(), [this] {
    reset_sort(*DBGridPro1, "tab1");
    reset_sort(*DBGridPro2, "tab2");
    Decode(true);
    TableOpen = true;
    Save_DB();
    tab_vis_en();
    find_mma();
    ShowStatsFooters(*DBGridPro1);
    ShowStatsFooters(*DBGridPro2);
  }, nullptr, "дополнена");
}

void TForm1::N5Click(TComponent*) {
  if (!TableOpen) return;
  Guarded("сохранить таблицу", TableFileName(), [this] { Save_DB(); });
}

void TForm1::N7Click(TComponent*) { Close_DB(); }

void TForm1::Create_DB() {
  TableOpen = false;
  TableModified = false;
  Session->Create(SaveDialog1->FileName());
  made_ = true;
  TableOpen = true;
  SetColor(clBtnFace);
  Decode(false);
  // The header counts the rows on disk while the table stays open, as for
  // any other reader of the file.
  Session->Reopen();
  enable_button();
  tab_vis_en();
  load_layout("Table_1", *DBGridPro1);
  load_layout("Table_2", *DBGridPro2);
  find_mma();
  ShowStatsFooters(*DBGridPro1);
  ShowStatsFooters(*DBGridPro2);
  TableModified = false;
}

void TForm1::Open_DB(const std::string& file_name) {
  Close_DB();
  const std::filesystem::path file(file_name);
  WarnOfShortFile(file_name);
  try {
    Session->Open(file_name);
  } catch (...) {
    // A table another copy of the program or another process holds is in
    // use, not damaged.
    bool in_use = false;
    std::string foreign_link;
    try {
      throw;
    } catch (const EDbfFileInUse&) {
      in_use = true;
    } catch (const EFForeignLink& e) {
      foreign_link = e.FileName();
    } catch (...) {
      // Any other failure is told below.
    }
    try {
      Dbf1->Deactivate();
    } catch (...) {
      // What the failed open left half open goes quietly: the user hears of
      // the open, not of closing its remains.
    }
    // A table the system keeps from this user is not a damaged one.
    if (in_use)
      Application->MessageBox(Ru("Не удалось открыть файл ") + Utf8ToAnsi(file_name) +
                                  Ru(": он открыт в другой копии программы или занят другим процессом."),
                              Ru("Ошибка"), MB_OK | MB_ICONERROR);
    else if (!foreign_link.empty())
      ShowFileRefusal("открыть", file_name,
                      (foreign_link == file_name ? Ru("это") : Utf8ToAnsi(foreign_link) + Ru(" —")) +
                          Ru(" символическая ссылка другого пользователя"));
    else if (const int err = AccessRefusal(file_name))
      ShowFileRefusal("открыть", file_name, err);
    else if (const AnsiString mismatch = MismatchReason(file_name); !mismatch.empty())
      ShowFileRefusal("открыть", file_name, mismatch);
    else
      Application->MessageBox(Ru("База данных повреждена !"), Ru("Ошибка"), MB_OK | MB_ICONERROR);
    return;
  }
  TableOpen = true;
  SetColor(clBtnFace);
  enable_button();
  tab_vis_en();
  // Over the rows of the tab now shown, not under the filter of the table
  // open before.
  find_mma();
  Dbf1->GoFirst();
  load_layout("Table_1", *DBGridPro1);
  load_layout("Table_2", *DBGridPro2);
  ShowStatsFooters(*DBGridPro1);
  ShowStatsFooters(*DBGridPro2);
  SetTitles(Ru("ЛИВТ - КС7") + " - " + Utf8ToAnsi(file.stem().string()));
  TableModified = false;
}

void TForm1::Save_DB() {
  if (!TableOpen) return;
  if (Dbf1->QueryActive()) DBGridPro1->CommitEdit();
  Session->Reopen();
  TableModified = false;
}

void TForm1::Close_DB() {
  const bool had_table = TableOpen || Dbf1->QueryActive();
  const std::string file_name = had_table ? TableFileName() : std::string();
  // A close that fails after a failed save fails for the same cause: it is
  // told once.
  bool told = false;
  auto tell = [&](const char* what, const Exception& e) {
    if (told || ending_ || dynamic_cast<const EAbort*>(&e)) return;
    ShowFailure(what, file_name, e);
    told = true;
  };
  if (TableModified &&
      Application->MessageBox(Ru("Сохранить изменения в таблицах ?"), Ru("ЛИВТ - КС7"), MB_YESNO | MB_ICONQUESTION) ==
          IDYES) {
    try {
      Save_DB();
    } catch (const Exception& e) {
      // The close goes on: the rows posted before are in the file, and the
      // edit that could not be written goes with the table.
      tell("сохранить таблицу", e);
      try {
        if (Dbf1->QueryActive() && (Dbf1->CurrentMode() == dsEdit || Dbf1->CurrentMode() == dsInsert))
          Dbf1->DiscardChanges();
      } catch (const Exception&) {
        // Closing the table below drops the edit all the same.
      }
    }
  }
  if (had_table) {
    save_layout("Table_1", *DBGridPro1);
    save_layout("Table_2", *DBGridPro2);
  }
  TableOpen = false;
  TableModified = false;
  if (Dbf1->QueryActive()) {
    // The sort tags go through the table engine, which deletes the index
    // file it made once its last tag is gone; a file of that name the
    // program did not make stays.
    reset_sort(*DBGridPro2, "tab2");
    reset_sort(*DBGridPro1, "tab1");
    try {
      Session->Close();
    } catch (const Exception& e) {
      // The table is closed all the same; what it could not store is told.
      tell("закрыть таблицу", e);
    }
  }
  disable_button();
  tab_vis_dis();
  if (had_table) SetTitles(Ru("ЛИВТ - КС7"));
  SetColor(clBtnShadow);
}

void TForm1::tab_vis_en() {
  if (!Dbf1->QueryActive()) return;
  Dbf1->GoFirst();
  if (Session->HasKind(kAcousticKind)) {
    TabSheet1->SetTabVisible(false);
    TabSheet2->SetTabVisible(true);
    PageControl1->SetActivePage(TabSheet2);
  } else {
    TabSheet2->SetTabVisible(false);
    TabSheet1->SetTabVisible(true);
    PageControl1->SetActivePage(TabSheet1);
    Session->ShowKind(kPressKind);
  }
  PageControl1->Show();
  PageControl1->Repaint();
}

void TForm1::TabSheet1Show(TComponent*) {
  if (Session->Active()) Session->ShowKind(kPressKind);
}

void TForm1::TabSheet2Show(TComponent*) {
  if (Session->Active()) Session->ShowKind(kAcousticKind);
}

void TForm1::DBGridPro1InitEdit(TComponent*) { TableModified = true; }

TDBGridPro* TForm1::ActiveGrid() const {
  if (!TableOpen || !Dbf1->QueryActive() || !PageControl1->Visible()) return nullptr;
  return PageControl1->ActivePage() == TabSheet1 ? DBGridPro1 : DBGridPro2;
}

void TForm1::N24Click(TComponent*) { Application->HelpCommand(HELP_FINDER, 0); }

// The help button runs what the help item runs, also a handler given to the
// item later.
void TForm1::ToolButton6Click(TComponent* Sender) {
  if (N24->OnClick) N24->OnClick(Sender);
}

void TForm1::N26Click(TComponent*) { form6->ShowModal(); }

void TForm1::enable_button() {
  for (TMenuItem* item : {N4, N5, N7, N8, N9, N27, N29, N30, N31, N33, N34, N37, Excel1}) item->SetEnabled(true);
  for (TToolButton* button : {ToolButton3, ToolButton4, ToolButton5}) button->SetEnabled(true);
}

void TForm1::disable_button() {
  for (TMenuItem* item : {N4, N5, N7, N8, N9, N27, N29, N30, N31, N33, N34, N37, Excel1}) item->SetEnabled(false);
  for (TToolButton* button : {ToolButton3, ToolButton4, ToolButton5}) button->SetEnabled(false);
}

void TForm1::tab_vis_dis() { PageControl1->Hide(); }

void TForm1::find_mma() { TableStats = Session->Stats(*Dbf1P, *Dbf1R); }

void TForm1::RefreshStatsFooters() {
  TDBGridPro* grid = ActiveGrid();
  if (!grid) return;
  // The walk leaves the row the user stands on, and the post may be part of
  // the user's move away from it: the table returns there before the move
  // goes on.
  Frozen(*Dbf1, *DBGridPro1, *DBGridPro2, [&] {
    const TBookmark here = Dbf1->TakeBookmark();
    find_mma();
    if (!here.empty()) Dbf1->ReturnToBookmark(here);
  });
  if (!ShowSelectionFooters(*grid)) ShowStatsFooters(*grid);
}

void TForm1::N21Click(TComponent*) {
  TDBGridPro* grid = ActiveGrid();
  if (!grid) return;
  Guarded("удалить строки из", TableFileName(), [&] {
    del_rows(*grid, *Dbf1);
    find_mma();
    ShowStatsFooters(*grid);
  });
}

void TForm1::del_rows(TDBGridPro& grid, TDbf& table) {
  if (!table.QueryActive()) return;
  reset_sort(grid, "tab1");
  reset_sort(grid, "tab2");
  TgpSelection& selection = *grid.Selection();
  std::vector<TBookmark> rows;
  for (int i = 0; i < selection.Count(); ++i) rows.push_back(selection.BookmarkOf(i));
  try {
    selection.DeleteSelected(false, true);
    grid.CommitEdit();
    Session->Pack();
  } catch (...) {
    // Rows that stay in the file stay rows: a dBASE reader would take
    // their marks for a deletion that was said to have failed.
    try {
      Session->Recall(rows);
    } catch (...) {
      // The deletion's failure is the one told; the window then shows the
      // rows as the file holds them.
    }
    throw;
  }
  TableModified = false;
}

void TForm1::N37Click(TComponent*) {
  if (!TableOpen || !Dbf1->QueryActive()) return;
  Guarded("перенумеровать строки таблицы", TableFileName(), [this] { Session->Renumber(*Dbf1N); });
}

// ---- Printing ------------------------------------------------------------------

void TForm1::BuildReports() {
  // The report library's start-up (its texts, printer and object classes)
  // before its first component reads a template.
  frGlobals();
  RegisterStandardViews();
  frDBDataSet1 = new TfrDBDataSet(this);
  frDBDataSet1->SetName("frDBDataSet1");
  frDBDataSet1->SetDataSet(Dbf1);
  TfrReport** reports[kReportFormCount] = {&frReport1, &frReport2, &frReport3, &frReport4, &frReport5};
  for (int i = 0; i < kReportFormCount; ++i) {
    // Each reads its stored description as a form's loading would, the
    // template coming in through its "ReportForm".
    *reports[i] = new TfrReport(this);
    ReadStoredComponent(**reports[i], kReportFormTexts[i]);
  }
}

void ReadStoredComponent(TComponent& component, const char* text) {
  TStringStream source(text);
  TMemoryStream binary;
  ObjectTextToBinary(source, binary);
  binary.SetPosition(0);
  TReader(binary).ReadRootComponent(&component);
}

bool TForm1::BuildQuietly(TfrReport& report) {
  bool built = false;
  Frozen(*Dbf1, *DBGridPro1, *DBGridPro2, [&] { built = report.BuildReport(); });
  return built;
}

void TForm1::N8Click(TComponent*) {
  if (ActiveGrid() != DBGridPro2) return;
  // As BuildAndPreview: the preview opens whatever the build gave.
  BuildQuietly(*frReport4);
  frReport4->ShowBuiltPages();
}

void TForm1::N9Click(TComponent*) {
  if (ActiveGrid() != DBGridPro2) return;
  if (BuildQuietly(*frReport4)) frReport4->PrintWithDialog();
}

void TForm1::N22Click(TComponent*) {
  if (!ActiveGrid()) return;
  if (BuildQuietly(*frReport1)) frReport1->PrintWithDialog();
}

// ---- Export ------------------------------------------------------------------

void TForm1::Excel1Click(TComponent*) {
  if (!TableOpen || !Dbf1->QueryActive()) return;
  if (PageControl1->ActivePage() == TabSheet1)
    exp2excel1();
  else
    exp2excel();
}

bool TForm1::StartExport(const TExportSheet& kind) {
  if (!Dbf1->QueryActive()) return false;
  // Rows beyond the sheet's last one would need row numbers a sheet cannot
  // hold: the export is refused before the user picks a file.
  const int fit = ExportRowsThatFit(kind.HeaderRows, kind.SheetRowsPerRow);
  if (Dbf1->CountVisibleRecords() > fit) {
    Application->MessageBox(Ru("На листе Excel помещается не более ") + IntToStr(fit) + Ru(" строк таблицы."),
                            Ru("Экспорт в Excel"), MB_OK | MB_ICONERROR);
    return false;
  }
  SaveDialog1->SetFileName("");
  SaveDialog1->SetFilter(Ru("Книга Excel|*.xls"));
  SaveDialog1->SetFilterIndex(1);
  SaveDialog1->SetDefaultExt(".xls");
  SaveDialog1->SetOptions(SaveDialog1->Options().Include(ofOverwritePrompt));
  if (!SaveDialog1->Execute() || SaveDialog1->FileName().empty()) return false;
  // The rows go in file order.
  reset_sort(*DBGridPro1, "tab1");
  reset_sort(*DBGridPro2, "tab2");
  return true;
}

void TForm1::SaveExport(TvteXLSWorkbook& book) {
  const std::string file = SaveDialog1->FileName();
  try {
    TvteExcelWriter writer;
    writer.Save(book, file);
  } catch (const EvteCreateFileError& e) {
    // The user reads why in the program's words, as for a table. A workbook
    // that is there but may not be written is refused as a write: the user
    // chose to overwrite it, not to make one.
    if (IsRefusal(e.Code()) && e.Code() != EROFS && FileExists(file))
      ShowFileRefusal("записать", file, Ru("нет прав на запись"));
    else
      ShowFileRefusal("создать", file, e.Code());
    return;
  } catch (const EvteWriteFileError& e) {
    ShowFileRefusal("записать", file, e.Code());
    return;
  }
  Application->MessageBox(Ru("Экспорт в файл ") + Utf8ToAnsi(ExtractFileName(file)) + Ru(" завершен успешно."),
                          Ru("Экспорт в Excel"), MB_OK | MB_ICONINFORMATION);
}

void TForm1::exp2excel() { Export(kAcousticExport); }

void TForm1::exp2excel1() { Export(kPressExport); }

void TForm1::Export(const TExportSheet& kind) {
  if (!StartExport(kind)) return;
  TvteXLSWorkbook book;
  const int n = Dbf1->CountVisibleRecords();
  Frozen(*Dbf1, *DBGridPro1, *DBGridPro2, [&] {
    Dbf1->GoFirst();
    ExportRows(book, kind, *Dbf1, n);
  });
  SaveExport(book);
}
