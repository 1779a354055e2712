// The texts the main window's error boxes give for a file the system
// refused or a write that failed part-way.
#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "app/refusals.h"
#include "dbf/dbf_str.h"
#include "tests/support/testsupport.h"
#include "toolkit/core/text.h"

namespace refusals_test {

std::string Utf8(const AnsiString& text) { return AnsiToUtf8(text); }

TEST(RefusalTexts, EachSystemRefusalIsSaidInTheProgramsLanguage) {
  const struct {
    int err;
    const char* said;
  } cases[] = {
      {EACCES, "нет прав доступа"},      {EPERM, "нет прав доступа"},
      {EROFS, "диск доступен только для чтения"}, {ENOSPC, "нет места на диске"},
      {EDQUOT, "превышена квота диска"}, {ENOENT, "папка не найдена"},
      {EMFILE, "открыто слишком много файлов"},   {EIO, "ошибка системы 5"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.err);
    EXPECT_EQ(Utf8(RefusalReason(c.err)), c.said);
  }
  EXPECT_TRUE(IsRefusal(EROFS));
  EXPECT_FALSE(IsRefusal(ENOENT));
}

// A write failure names the file, the rows kept of those meant when some
// were kept, and the engine's own words after the disk's cause (none here:
// the folder has room and takes writes).
TEST(RefusalTexts, AFailureSaysTheFileTheRowsKeptAndTheEnginesWords) {
  const std::string dir = testsupport::TempDir("failure");
  const EDbfWriteError error(Utf8ToAnsi("Error while writing occurred."));
  const struct {
    int stored, planned;
    const char* partly_done;
    std::string expected;
  } cases[] = {
      {0, 0, nullptr, "Не удалось создать файл " + dir + "/t.db.\n"},
      {0, 0, "создана", "Не удалось создать файл " + dir + "/t.db.\n"},
      {158, 255, nullptr, "Не удалось создать файл " + dir + "/t.db.\nСохранено записей: 158 из 255.\n"},
      // What was made, when the command names it.
      {158, 255, "создана", "Таблица " + dir + "/t.db создана, но сохранено записей только 158 из 255.\n"},
  };
  for (const auto& c : cases) {
    const std::string text =
        Utf8(FailureText("создать файл", dir + "/t.db", error, c.stored, c.planned, c.partly_done));
    EXPECT_EQ(text, c.expected + "Причина: Error while writing occurred.");
  }
}

// A missing file is not a refusal: the open says what else went wrong.
TEST(RefusalTexts, AMissingFileIsNoRefusal) {
  const std::string dir = testsupport::TempDir("missing");
  EXPECT_EQ(AccessRefusal(dir + "/none.db"), 0);
  EXPECT_EQ(CreationRefusal(dir + "/new.db"), 0);
  EXPECT_EQ(CreationRefusal(dir + "/no/such/folder/new.db"), ENOENT);
}

}  // namespace refusals_test
