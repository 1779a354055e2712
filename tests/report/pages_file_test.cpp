// Prepared pages loaded from a file: their objects stay in the file and are
// read a page at a time, giving what a report read whole into memory gives;
// a file rewritten under them raises rather than shows another report.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "report/fr_context.h"
#include "report/fr_emf.h"
#include "report/fr_factory.h"
#include "report/fr_report.h"
#include "tests/report/class_support.h"
#include "tests/report/pages_support.h"
#include "tests/report/printer_support.h"
#include "tests/support/testsupport.h"
#include "toolkit/core/exceptions.h"

namespace pages_file_test {

using class_test::TestWork;
using pages_test::AddTextPage;
using pages_test::PageTexts;

std::string FileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteInPlace(const std::string& path, const std::string& bytes) {
  // Opened for writing, not replaced: the loaded pages' open file sees it.
  std::fstream out(path, std::ios::binary | std::ios::in | std::ios::out);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

class PagesFileTest : public ::testing::Test {
 protected:
  TestWork work;
  std::string dir = testsupport::TempDir("pages_file");
  std::string path = dir + "/r.frp";
  TfrReport loaded{nullptr};
  TfrEMFPages& pages = *loaded.EMFPages();

  // Saves three pages of two papers, one of them without objects.
  void SaveThreePages() {
    TfrReport source(nullptr);
    TfrEMFPages& made = *source.EMFPages();
    AddTextPage(made, {"Первая", "строка два"});
    AddTextPage(made, {}, pages_test::kA5, 1);
    AddTextPage(made, {"Третья"});
    source.SaveBuiltPages(path);
  }
};

TEST_F(PagesFileTest, PagesReadFromTheFileAreThoseOfTheFileReadIntoMemory) {
  SaveThreePages();
  const std::string file = FileBytes(path);
  TfrEMFPages whole(nullptr);
  TMemoryStream in;
  in.WriteBuffer(file.data(), static_cast<int64_t>(file.size()));
  in.SetPosition(0);
  whole.ReadBuiltFile(in);

  loaded.LoadBuiltPages(path);
  ASSERT_EQ(pages.Count(), 3);
  // The objects were left in the file, not copied.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(pages[i].Stream, nullptr) << i;
  // Out of order, as a preview scrolled back and forth asks for them.
  for (const int i : {2, 0, 1, 0, 2}) {
    SCOPED_TRACE(i);
    EXPECT_EQ(pages.ObjectBytes(i), whole.ObjectBytes(i));
    EXPECT_EQ(PageTexts(pages, i), PageTexts(whole, i));
    EXPECT_EQ(pages[i].PaperSize, whole[i].PaperSize);
    EXPECT_EQ(pages[i].Metrics, whole[i].Metrics);
  }
  EXPECT_EQ(PageTexts(pages, 0), (std::vector<std::string>{"Первая", "строка два"}));
  EXPECT_TRUE(PageTexts(pages, 1).empty());
  // Saved again, the pages give the file they came from.
  TMemoryStream out;
  pages.WriteBuiltFile(out);
  EXPECT_EQ(out.Bytes(), file);
}

TEST_F(PagesFileTest, AnObjectAddedToALoadedPageJoinsTheObjectsOfTheFile) {
  SaveThreePages();
  loaded.LoadBuiltPages(path);
  pages.AppendObject(0, *pages_test::TextObject("добавлена", 40, 200));
  EXPECT_EQ(PageTexts(pages, 0), (std::vector<std::string>{"Первая", "строка два", "добавлена"}));
  EXPECT_EQ(PageTexts(pages, 2), (std::vector<std::string>{"Третья"}));
}

TEST_F(PagesFileTest, AFileRewrittenUnderTheLoadedPagesRaisesAClearError) {
  struct Case {
    const char* name;
    bool truncate;
  } const cases[] = {{"shortened", true}, {"same size", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SaveThreePages();
    loaded.LoadBuiltPages(path);
    const std::string file = FileBytes(path);
    if (c.truncate) {
      ASSERT_EQ(::truncate(path.c_str(), static_cast<off_t>(file.size() / 2)), 0);
    } else {
      std::string other = file;
      other[other.size() - 2] = 'x';
      WriteInPlace(path, other);
      // However coarse the file system's clock, the change shows.
      const timespec times[2] = {{0, UTIME_OMIT}, {1000, 0}};
      ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
    }
    try {
      PageTexts(pages, 2);
      ADD_FAILURE() << "read";
    } catch (const EReadError& e) {
      EXPECT_EQ(e.Message(), "Cannot read \"" + path + "\": the prepared report changed after it was opened");
    }
    EXPECT_THROW(pages.ObjectBytes(0), EReadError);
  }
}

// An object of a class no longer registered is reported by its class alone,
// at every read of the pages: neither with a class another read of the
// running work missed nor left among them.
TEST_F(PagesFileTest, AMissingClassIsReportedAloneByEachReadOfThePages) {
  const auto make = [] { return std::unique_ptr<TfrView>(std::make_unique<class_test::TestAddIn>()); };
  ASSERT_TRUE(RegisterAddInViewClass("TfrTestAddIn", make));
  {
    TfrReport source(nullptr);
    TfrEMFPages& made = *source.EMFPages();
    AddTextPage(made, {"Первая"});
    class_test::TestAddIn add_in;
    add_in.SetBounds(40, 100, 200, 20);
    made.AppendObject(0, add_in);
    source.SaveBuiltPages(path);
  }
  UnregisterAddInViewClass("TfrTestAddIn");
  // Another read of the running work met a class of its own.
  EXPECT_THROW(CreateViewByType(gtAddIn, "TfrOtherGone"), EClassNotFound);

  const auto message = [](const std::function<void()>& read) {
    try {
      read();
    } catch (const EClassNotFound& e) {
      return e.Message();
    }
    return AnsiString("read");
  };
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    // Read whole when the pages are loaded.
    EXPECT_EQ(message([&] { loaded.LoadBuiltPages(path); }), "Cannot read \"" + path + "\": TfrTestAddIn\r");
    // Read again when a page loaded while the class was there is shown.
    ASSERT_TRUE(RegisterAddInViewClass("TfrTestAddIn", make));
    loaded.LoadBuiltPages(path);
    UnregisterAddInViewClass("TfrTestAddIn");
    EXPECT_EQ(message([&] { PageTexts(pages, 0); }), "TfrTestAddIn\r");
  }
  EXPECT_EQ(work.Context().Missing.Names, "TfrOtherGone\r");
}

TEST_F(PagesFileTest, AFileReplacedOrRemovedLeavesTheLoadedPagesAsTheyWere) {
  SaveThreePages();
  loaded.LoadBuiltPages(path);
  // Saving replaces the file by another; the pages keep the one they read.
  TfrReport other(nullptr);
  AddTextPage(*other.EMFPages(), {"другой"});
  other.SaveBuiltPages(path);
  EXPECT_EQ(PageTexts(pages, 2), (std::vector<std::string>{"Третья"}));
  ASSERT_EQ(std::remove(path.c_str()), 0);
  EXPECT_EQ(PageTexts(pages, 0), (std::vector<std::string>{"Первая", "строка два"}));
}

TEST_F(PagesFileTest, ADamagedFileLeavesThePagesHeldAndTheirFile) {
  SaveThreePages();
  loaded.LoadBuiltPages(path);
  const std::string damaged = dir + "/damaged.frp";
  const std::string file = FileBytes(path);
  std::ofstream(damaged, std::ios::binary).write(file.data(), static_cast<std::streamsize>(file.size() - 30));
  EXPECT_THROW(loaded.LoadBuiltPages(damaged), EReadError);
  ASSERT_EQ(pages.Count(), 3);
  EXPECT_EQ(PageTexts(pages, 2), (std::vector<std::string>{"Третья"}));
}

}  // namespace pages_file_test
