// The report engine's printer layer: the virtual printer and its fixed
// metrics, system printers through the toolkit's printer object, paper
// application and comparison, and drivers that fail.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "report/fr_print.h"
#include "report/fr_prntr.h"
#include "report/fr_tmpl.h"
#include "tests/report/class_support.h"
#include "tests/report/printer_support.h"
#include "tests/support/testsupport.h"
#include "toolkit/core/text.h"

namespace printer_layer_test {

using printer_test::FakeDevice;
using printer_test::FakePrinters;

const AnsiString kVirtualName = Utf8ToAnsi("Виртуальный принтер");

// Binds a fresh layer to a printer object over fake devices. The fake is handed to the printer
// object, so backend keeps only a raw pointer for reading the fake's counters and flags later.
// layer is declared after printer, so it is destroyed first, while the printer object it was bound
// to still exists.
struct Bound {
  // default_index picks the fake's default device, and binding selects it: in the list test below,
  // index 1 selects Beta.
  explicit Bound(std::vector<FakeDevice> devices, int default_index = 0) {
    auto owned = std::make_unique<FakePrinters>(std::move(devices), default_index);
    backend = owned.get();
    printer = std::make_unique<TPrinter>(std::move(owned));
    // Binding reads the device list and the selected printer's settings at once, so the tests
    // check fields right after construction.
    layer.SetPrinter(printer.get());
  }
  FakePrinters* backend;
  std::unique_ptr<TPrinter> printer;
  TfrPrinter layer;
};

// Alpha keeps the fake's defaults, which the metric test reads as 600 dots per inch and a
// 100-pixel margin. Beta differs in resolution and margin so the two can be told apart.
std::vector<FakeDevice> TwoPrinters() {
  FakeDevice alpha;
  alpha.name = "Alpha";
  FakeDevice beta;
  beta.name = "Beta";
  beta.dpi = 300;
  beta.margin = 0;
  return {alpha, beta};
}

// With no devices the list holds only the virtual printer, at index 0, and it is selected. Its
// paper is code 9 at 2100 by 2970 tenths of a millimetre, and its full table has 67 codes running
// from 1 to 256.
TEST(VirtualPrinter, IsTheOnlyPrinterWithoutSystemPrinters) {
  Bound bound({});
  TfrPrinter& layer = bound.layer;
  ASSERT_EQ(layer.Printers.Count(), 1);
  EXPECT_EQ(layer.Printers.Strings(0), kVirtualName);
  EXPECT_EQ(layer.PrinterIndex(), 0);
  EXPECT_EQ(layer.VirtualPrinterIndex(), 0);
  EXPECT_TRUE(layer.IsVirtual());
  EXPECT_EQ(layer.PaperCount, 67);
  EXPECT_EQ(layer.PaperCodes.front(), 1);
  EXPECT_EQ(layer.PaperCodes.back(), 256);
  EXPECT_EQ(layer.PaperSize, 9);
  EXPECT_EQ(layer.PaperWidth, 2100);
  EXPECT_EQ(layer.PaperHeight, 2970);
  EXPECT_EQ(layer.BinCount, 1);
}

// 2100 tenths of a millimetre at 91.626 pixels per inch is 757.5, rounded to 758. The 18-pixel
// offsets on both sides leave 758 - 36 = 722 printable.
TEST(VirtualPrinter, A4HasItsFixedMetrics) {
  Bound bound({});
  PageMetrics expected;
  expected.PageWidth = 758;
  expected.PageHeight = 1071;
  expected.LeftOffset = expected.TopOffset = 18;
  expected.PrintableWidth = 722;
  expected.PrintableHeight = 1035;
  EXPECT_EQ(bound.layer.FillPageMetrics(), expected);
}

TEST(VirtualPrinter, PaperTableRowsWithOrientation) {
  struct Case {
    int size, width, height, orientation;
    int want_width, want_height;
    int page_width, page_height;
  };
  // Orientation exchanges the sides only for a size from the table; custom sides keep the given
  // order. For the custom row, 1000 by 1500 tenths become 361 by 541 page pixels at 91.626 per
  // inch.
  const Case cases[] = {
      {9, 0, 0, 1, 2970, 2100, 1071, 758},           // landscape A4 exchanges the sides
      {11, 0, 0, 0, 1480, 2100, 534, 758},           // A5
      {9, 1, 1, 0, 2100, 2970, 758, 1071},           // a standard size ignores the given sides
      {256, 1000, 1500, 0, 1000, 1500, 361, 541},    // custom
      {256, 1000, 1500, 1, 1000, 1500, 361, 541},    // custom sides are taken as given
      {48, 800, 900, 0, 800, 900, 289, 325},         // a code the table lacks is taken by its sides
  };
  for (const Case& c : cases) {
    Bound bound({});
    // The call is not forced and uses the default bin, yet on the virtual printer every row still
    // takes effect.
    bound.layer.ApplyPaper(c.size, c.width, c.height, false, c.orientation, kDefaultBin);
    EXPECT_EQ(bound.layer.PaperSize, c.size);
    EXPECT_EQ(bound.layer.PaperWidth, c.want_width) << c.size;
    EXPECT_EQ(bound.layer.PaperHeight, c.want_height) << c.size;
    EXPECT_EQ(bound.layer.Orientation, c.orientation);
    const PageMetrics m = bound.layer.FillPageMetrics();
    EXPECT_EQ(m.PageWidth, c.page_width) << c.size;
    EXPECT_EQ(m.PageHeight, c.page_height) << c.size;
    // Printable width is the page less the two 18-pixel offsets, whatever the paper.
    EXPECT_EQ(m.PrintableWidth, c.page_width - 36);
  }
}

// Zero, negative or oversized sides on the custom code, or on a code the table lacks, are refused
// with EPrinter. The landscape A5 set first must survive each refusal untouched.
TEST(VirtualPrinter, PaperWithoutSidesIsRefusedAndNothingChanges) {
  struct Case {
    int size, width, height;
  };
  const Case cases[] = {{256, 0, 0}, {256, 0, 2970}, {256, 2100, 0}, {256, -10, 2970},
                        {256, 40000, 2970}, {48, 0, 0}, {300, 0, 100}};
  for (const Case& c : cases) {
    Bound bound({});
    // Landscape A5 is set first so that an unchanged state can be told apart from a fall back to
    // the portrait A4 default.
    bound.layer.ApplyPaper(11, 0, 0, false, 1, kDefaultBin);
    EXPECT_THROW(bound.layer.ApplyPaper(c.size, c.width, c.height, true, 0, kDefaultBin), EPrinter)
        << c.size << ": " << c.width << " x " << c.height;
    EXPECT_EQ(bound.layer.PaperSize, 11);
    EXPECT_EQ(bound.layer.PaperWidth, 2100);
    EXPECT_EQ(bound.layer.PaperHeight, 1480);
    EXPECT_EQ(bound.layer.Orientation, 1);
  }
}

TEST(PaperComparison, StandardSizesCompareOrientationAndBinCustomSidesWithinATenth) {
  Bound bound({});
  TfrPrinter& layer = bound.layer;
  // The fields are set directly, without ApplyPaper, so only the comparison is exercised.
  layer.PaperSize = 9;
  layer.Orientation = 0;
  layer.Bin = 15;
  struct Case {
    int size, width, height, orientation, bin;
    bool equal;
  };
  // For a table size the given sides are ignored, and a bin of -1 or 0xFFFF matches any bin, while
  // 7 against the current 15 does not. A custom code never equals a table size, even with A4's
  // sides.
  const Case standard[] = {
      {9, 0, 0, 0, 15, true},      {9, 5, 7, 0, 15, true},   {9, 0, 0, 0, -1, true},
      {9, 0, 0, 0, 0xFFFF, true},  {9, 0, 0, 0, 7, false},   {9, 0, 0, 1, 15, false},
      {11, 0, 0, 0, 15, false},    {256, 2100, 2970, 0, 15, false},
  };
  for (const Case& c : standard)
    EXPECT_EQ(layer.IsEqualPaper(c.size, c.width, c.height, c.orientation, c.bin), c.equal)
        << c.size << " " << c.orientation << " " << c.bin;

  layer.PaperSize = 256;
  layer.PaperWidth = 2100;
  layer.PaperHeight = 2971;
  // Custom sides are equal when each differs by at most one tenth: 2099 by 2972 against 2100 by
  // 2971 passes, while 2102 misses by two. A bin of 7 still matches here, but orientation must
  // agree.
  const Case custom[] = {
      {256, 2101, 2970, 0, 7, true},   {256, 2100, 2971, 0, -1, true}, {256, 2099, 2972, 0, 15, true},
      {256, 2102, 2971, 0, 15, false}, {256, 2100, 2969, 0, 15, false}, {256, 2100, 2971, 1, 15, false},
  };
  for (const Case& c : custom)
    EXPECT_EQ(layer.IsEqualPaper(c.size, c.width, c.height, c.orientation, c.bin), c.equal)
        << c.width << " x " << c.height << " " << c.orientation;
}

// System printers come first in the backend's order and the virtual printer is appended, so its
// index equals the device count. Device names the selected default.
TEST(SystemPrinters, ListFollowedByTheVirtualPrinterAndDefaultSelected) {
  Bound bound(TwoPrinters(), 1);
  TfrPrinter& layer = bound.layer;
  ASSERT_EQ(layer.Printers.Count(), 3);
  EXPECT_EQ(layer.Printers.Strings(0), "Alpha");
  EXPECT_EQ(layer.Printers.Strings(1), "Beta");
  EXPECT_EQ(layer.Printers.Strings(2), kVirtualName);
  EXPECT_EQ(layer.VirtualPrinterIndex(), 2);
  EXPECT_EQ(layer.PrinterIndex(), 1);
  EXPECT_EQ(layer.Device, "Beta");
}

TEST(SystemPrinters, SettingsAreReadFromTheDriver) {
  Bound bound(TwoPrinters());
  TfrPrinter& layer = bound.layer;
  EXPECT_EQ(layer.PaperSize, 9);
  // 4961 device pixels at 600 per inch are 2100 tenths of a millimetre.
  EXPECT_EQ(layer.PaperWidth, 2100);
  EXPECT_EQ(layer.PaperHeight, 2970);
  EXPECT_EQ(layer.Orientation, 0);
  EXPECT_EQ(layer.Bin, 7);
  ASSERT_EQ(layer.PaperCount, 3);
  // Papers are kept in the driver's order, not sorted.
  EXPECT_EQ(layer.PaperCodes, (std::vector<uint16_t>{9, 11, 1}));
  EXPECT_EQ(layer.PaperNames.Strings(1), "A5");
  // There are three bin names but only two bin codes, and the first name is empty.
  ASSERT_EQ(layer.BinCount, 3);
  EXPECT_EQ(layer.BinNames.Count(), 3);
  EXPECT_EQ(layer.BinNames.Strings(0), "");  // the library has no text for the default source
  EXPECT_EQ(layer.BinNames.Strings(2), "Tray 2");
  EXPECT_EQ(layer.BinCodes, (std::vector<uint16_t>{7, 15}));
}

// The device figures come straight from the fake: 4961 - 2 × 100 = 4761. Each page figure is
// scaled on its own by 91.626/600, so 100 gives 15.27 → 15 and 4761 gives 727.05 → 727. Printable
// width is therefore not page width less the offsets (758 - 30 = 728).
TEST(SystemPrinters, MetricsInDevicePixelsAndPagePixels) {
  Bound bound(TwoPrinters());
  const PageMetrics m = bound.layer.FillPageMetrics();
  EXPECT_EQ(m.DevicePageWidth, 4961);
  EXPECT_EQ(m.DevicePageHeight, 7016);
  EXPECT_EQ(m.DeviceLeftOffset, 100);
  EXPECT_EQ(m.DeviceTopOffset, 100);
  EXPECT_EQ(m.DevicePrintableWidth, 4761);
  EXPECT_EQ(m.DevicePrintableHeight, 6816);
  EXPECT_EQ(m.PageWidth, 758);       // 4961 x 91.626 / 600
  EXPECT_EQ(m.PageHeight, 1071);
  EXPECT_EQ(m.LeftOffset, 15);
  EXPECT_EQ(m.TopOffset, 15);
  EXPECT_EQ(m.PrintableWidth, 727);
  EXPECT_EQ(m.PrintableHeight, 1041);
}

TEST(SystemPrinters, AppliedPaperReachesTheDeviceSettings) {
  struct Case {
    int size, width, height, orientation, bin;
    TDeviceMode want;
  };
  const uint32_t all = DM_ORIENTATION | DM_PAPERSIZE | DM_PAPERLENGTH | DM_PAPERWIDTH | DM_COPIES | DM_DEFAULTSOURCE;
  // A standard size is sent without the two side flags.
  const uint32_t standard = all & ~(DM_PAPERLENGTH | DM_PAPERWIDTH);
  // In each expected device mode, copies are 1. A bin of -1 or 0xFFFF leaves the source at the
  // driver's 7, while 15 is written through. Only the custom row carries sides and their flags,
  // 1500 before 1000 in the initializer.
  const Case cases[] = {
      {11, 0, 0, 1, -1, {standard, DMORIENT_LANDSCAPE, 11, 0, 0, 1, 7}},
      {9, 0, 0, 0, 15, {standard, DMORIENT_PORTRAIT, 9, 0, 0, 1, 15}},
      {9, 0, 0, 0, 0xFFFF, {standard, DMORIENT_PORTRAIT, 9, 0, 0, 1, 7}},
      {256, 1000, 1500, 0, -1, {all, DMORIENT_PORTRAIT, 256, 1500, 1000, 1, 7}},
  };
  for (const Case& c : cases) {
    Bound bound(TwoPrinters());
    bound.layer.ApplyPaper(c.size, c.width, c.height, true, c.orientation, c.bin);
    EXPECT_EQ(*bound.printer->DeviceMode(), c.want) << c.size << " " << c.bin;
    EXPECT_EQ(bound.layer.PaperSize, c.size);
  }
  // Unforced, the landscape A5 sides are read back from the driver as 2100 wide by 1480 high.
  Bound bound(TwoPrinters());
  bound.layer.ApplyPaper(11, 0, 0, false, 1, -1);
  EXPECT_EQ(bound.layer.PaperWidth, 2100);  // landscape A5 as the driver reports it
  EXPECT_EQ(bound.layer.PaperHeight, 1480);
}

// caps_calls counts the fake's capability queries, so an unchanged count shows the driver was not
// asked again. The same paper with bin -1 counts as unchanged, following the bin rule of
// IsEqualPaper, and force applies it anyway.
TEST(SystemPrinters, TheSamePaperTwiceIsAppliedOnceUnlessForced) {
  Bound bound(TwoPrinters());
  bound.layer.ApplyPaper(11, 0, 0, false, 0, 15);
  const int calls = bound.backend->caps_calls;
  bound.layer.ApplyPaper(11, 0, 0, false, 0, 15);
  bound.layer.ApplyPaper(11, 0, 0, false, 0, -1);
  EXPECT_EQ(bound.backend->caps_calls, calls);
  bound.layer.ApplyPaper(11, 0, 0, true, 0, 15);
  EXPECT_GT(bound.backend->caps_calls, calls);
}

TEST(SystemPrinters, NothingIsAppliedWhilePrinting) {
  // A PDF backend writes into a temporary folder, so BeginDoc opens a real job.
  auto printer = std::make_unique<TPrinter>(std::make_unique<TPdfPrinterBackend>(testsupport::TempDir("jobs")));
  TfrPrinter layer;
  layer.SetPrinter(printer.get());
  printer->BeginDoc();
  // Even when forced, ApplyPaper during an open document changes neither the layer nor the device
  // mode. Abort then ends the job.
  layer.ApplyPaper(11, 0, 0, true, 1, -1);
  EXPECT_EQ(layer.PaperSize, 9);
  EXPECT_EQ(printer->DeviceMode()->PaperSize, 9);
  printer->Abort();
}

// Selecting a printer whose driver fails does not throw. The layer falls to the virtual printer at
// index 2, with its own paper table and metrics.
TEST(SystemPrinters, AFailingDriverLeavesTheVirtualPrinter) {
  std::vector<FakeDevice> devices = TwoPrinters();
  devices[1].broken = true;
  Bound bound(devices);
  bound.layer.SetPrinterIndex(1);
  EXPECT_TRUE(bound.layer.IsVirtual());
  EXPECT_EQ(bound.layer.PrinterIndex(), 2);
  EXPECT_EQ(bound.layer.PaperCount, 67);
  EXPECT_EQ(bound.layer.FillPageMetrics().PageWidth, 758);

  // Back to a working printer.
  bound.layer.SetPrinterIndex(0);
  EXPECT_FALSE(bound.layer.IsVirtual());
  EXPECT_EQ(bound.layer.PaperCount, 3);
  // Indexes outside 0..2 throw EPrinter and keep the selection at 0.
  EXPECT_THROW(bound.layer.SetPrinterIndex(3), EPrinter);
  EXPECT_THROW(bound.layer.SetPrinterIndex(-1), EPrinter);
  EXPECT_EQ(bound.layer.PrinterIndex(), 0);
}

// The same fallback applies when the default printer's driver fails during binding: the layer
// starts virtual, at A4 width.
TEST(SystemPrinters, AFailingDriverAtBindingLeavesTheVirtualPrinter) {
  std::vector<FakeDevice> devices = TwoPrinters();
  devices[0].broken = true;
  Bound bound(devices);
  EXPECT_TRUE(bound.layer.IsVirtual());
  EXPECT_EQ(bound.layer.PaperWidth, 2100);
}

TEST(SystemPrinters, PaperNeitherPrinterCanSizeIsRefused) {
  Bound bound(TwoPrinters());
  // Portrait A5, 1480 by 2100, gives a known state to compare after the refusal.
  bound.layer.ApplyPaper(11, 0, 0, false, 0, -1);
  // The driver fails on code 300 and the virtual printer's table lacks it.
  EXPECT_THROW(bound.layer.ApplyPaper(300, 0, 0, false, 0, -1), EPrinter);
  EXPECT_EQ(bound.layer.PaperSize, 11);
  EXPECT_EQ(bound.layer.PaperWidth, 1480);
  EXPECT_EQ(bound.layer.PaperHeight, 2100);
  // With sides of its own it is printed on the virtual printer.
  bound.layer.ApplyPaper(300, 1000, 1200, false, 0, -1);
  EXPECT_TRUE(bound.layer.IsVirtual());
  EXPECT_EQ(bound.layer.PaperWidth, 1000);
}

// The plotter offers 300 papers and 80 bins. The layer keeps 256 papers and 65 bin entries, and
// cuts names and counts alike.
TEST(SystemPrinters, PaperListsAreCutToWhatTheTablesHold) {
  FakeDevice big;
  big.name = "Plotter";
  big.papers.clear();
  for (int i = 0; i < 300; ++i) big.papers.push_back({static_cast<uint16_t>(i + 1), "P", 1000, 1000});
  big.bins.assign(80, TPrinterBin{7, "Auto"});
  Bound bound({big});
  EXPECT_EQ(bound.layer.PaperCount, 256);
  EXPECT_EQ(bound.layer.PaperNames.Count(), 256);
  EXPECT_EQ(bound.layer.BinCount, 65);
  EXPECT_EQ(bound.layer.BinNames.Count(), 65);
}

// accept_dialog makes the fake's driver dialog accept. Declined, the device mode keeps code 9;
// accepted, the fake switches it to 11, and Update brings the change into the layer's fields.
TEST(SystemPrinters, DriverDialogChangesTheSettingsOnlyWhenAccepted) {
  Bound bound(TwoPrinters());
  bound.layer.EditDeviceMode();
  EXPECT_EQ(bound.printer->DeviceMode()->PaperSize, 9);
  bound.backend->accept_dialog = true;
  bound.layer.EditDeviceMode();
  EXPECT_EQ(bound.printer->DeviceMode()->PaperSize, 11);
  bound.layer.Update();
  EXPECT_EQ(bound.layer.PaperSize, 11);
}

// The global layer is made only on the first GlobalPrinterLayer call, and later calls return the
// same object. StartupPaperSize reports 9, the paper of the default Alpha.
TEST(GlobalLayer, BindsTheProcessPrinterOnFirstUse) {
  printer_test::GlobalPrinters printers(TwoPrinters());
  EXPECT_FALSE(PrinterLayerReady());
  TfrPrinter& layer = GlobalPrinterLayer();
  EXPECT_TRUE(PrinterLayerReady());
  EXPECT_EQ(layer.Printers.Count(), 3);
  EXPECT_EQ(StartupPaperSize(), 9);
  EXPECT_EQ(&GlobalPrinterLayer(), &layer);
}

// Printing into PDF files puts the PDF printer under the layer for the job.
// Afterwards a process that had laid reports out finds its own printers under
// the layer again; one that had not is left without a layer, so the system's
// printers are listed only when a report first asks for them.
TEST(GlobalLayer, APdfJobLeavesTheLayerAsTheProcessHadIt) {
  // The variable is set for both passes and cleared at the end so later tests do not see it. The
  // callback prints nothing, so no file names come back.
  const std::string folder = testsupport::TempDir("pdf_job_layer");
  ::setenv("KIV7_PRINT_TO_PDF", (folder + "/own").c_str(), 1);
  // With false no layer exists before the job; with true one is first made over the two fakes and
  // the virtual printer.
  for (const bool made_before : {false, true}) {
    printer_test::GlobalPrinters printers(TwoPrinters());
    if (made_before) {
      ASSERT_EQ(GlobalPrinterLayer().Printers.Count(), 3);
    }
    AnsiString during;
    const std::vector<std::string> files =
        PrintToPdfFiles(folder + "/out.pdf", [&] { during = GlobalPrinterLayer().Printers.Strings(0); });
    EXPECT_TRUE(files.empty());
    EXPECT_EQ(during, "PDF") << made_before;
    // A layer exists after the job only if one existed before it.
    EXPECT_EQ(PrinterLayerReady(), made_before);
    // Made again on first use, over the process's printer object.
    EXPECT_EQ(GlobalPrinterLayer().Printers.Count(), 2) << made_before;
    EXPECT_EQ(GlobalPrinterLayer().Printers.Strings(0), "PDF") << made_before;
  }
  ::unsetenv("KIV7_PRINT_TO_PDF");
}

// Whether a template's pages are laid out on the virtual printer whatever
// printers there are is told from the head of its file: the printer it names
// and its choice to keep the default printer.
TEST(VirtualPrinter, ATemplateMadeForItIsToldFromItsFileAlone) {
  class_test::TestWork work;
  TfrTemplate made;
  TMemoryStream saved;
  // A default template saved to memory supplies the header bytes the cases are built from.
  made.SaveToStream(saved);
  const std::string bytes(saved.Bytes());
  // Version 25, keep the default printer (no), two passes (no), the virtual
  // printer's mark as a counted string.
  ASSERT_EQ(bytes.substr(0, 9), std::string("\x19\0\0\0\0\x01\0\x01\0", 9));
  // Replaces the four bytes after the first five, the counted virtual mark, with a two-byte count,
  // the name and a terminating zero. Only the count's low byte is set, so the name must be shorter
  // than 256 bytes.
  const auto named = [&](const AnsiString& name) {
    std::string counted(2, '\0');
    counted[0] = static_cast<char>(name.size());
    return bytes.substr(0, 5) + counted + name + '\0' + bytes.substr(9);
  };
  const std::string dir = testsupport::TempDir("virtual_template");
  // The keep-default case overwrites the two bytes after the first with 0xFF. The truncated and
  // non-template files must read as false rather than throw.
  const struct {
    const char* what;
    std::string bytes;
    bool virtual_printer;
  } cases[] = {
      {"saved for the virtual printer", bytes, true},
      {"the virtual printer by its name", named(kVirtualName), true},
      {"keeping the default printer", bytes.substr(0, 1) + "\xFF\xFF" + bytes.substr(3), false},
      {"a printer of the system", named("Alpha"), false},
      {"cut after the version", bytes.substr(0, 2), false},
      {"not a template", "hello", false},
  };
  for (const auto& c : cases) {
    const std::string file = dir + "/t.frf";
    testsupport::WriteFile(file, c.bytes);
    EXPECT_EQ(TemplateNamesVirtualPrinter(file), c.virtual_printer) << c.what;
  }
  // A missing file also reads as false.
  EXPECT_FALSE(TemplateNamesVirtualPrinter(dir + "/missing.frf"));
}

// A layer made for the virtual printer alone leaves the system's printers
// out; one made already stays as it is.
TEST(VirtualPrinter, ALayerForItAloneLeavesTheSystemsPrintersOut) {
  // Installs a process printer object over the two fakes and drops any layer, so
  // UseVirtualPrinterLayer starts from none.
  SetPrinter(std::make_unique<TPrinter>(std::make_unique<FakePrinters>(TwoPrinters())));
  FreeGlobalPrinterLayer();
  UseVirtualPrinterLayer();
  EXPECT_EQ(GlobalPrinterLayer().Printers.Count(), 1);
  EXPECT_TRUE(GlobalPrinterLayer().IsVirtual());
  EXPECT_FALSE(GlobalPrinterLayer().HasSystemPrinters());
  FreeGlobalPrinterLayer();
  // After freeing, the next use binds the system printers again: two fakes plus the virtual
  // printer.
  EXPECT_EQ(GlobalPrinterLayer().Printers.Count(), 3);
  UseVirtualPrinterLayer();
  // When a layer already exists, UseVirtualPrinterLayer changes nothing.
  EXPECT_EQ(GlobalPrinterLayer().Printers.Count(), 3);
  EXPECT_TRUE(GlobalPrinterLayer().HasSystemPrinters());
  // Leaves an empty printer object and no layer for the tests that follow.
  SetPrinter(std::make_unique<TPrinter>(std::make_unique<FakePrinters>(std::vector<FakeDevice>{})));
  FreeGlobalPrinterLayer();
}

}  // namespace printer_layer_test
