/*
 * Works out, in the program's language, why the system refused a table file and what a failed
 * command tells the user. RefusalReason and MismatchReason turn an error number or a table's field
 * mismatch into a short reason. WriteFailureCause asks the file's disk whether it is read-only or
 * full. FailureText builds the whole message and uses the disk's answer only for engine write
 * errors. AccessRefusal and CreationRefusal probe the file or its folder and return an error
 * number that RefusalReason can word. Nothing is kept between calls: each call reads the file
 * system anew.
 */
#include "app/refusals.h"

#include <fcntl.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include "app/measure.h"
#include "dbf/dbf_dbffile.h"
#include "dbf/dbf_str.h"
#include "toolkit/core/sysutils.h"
#include "toolkit/core/text.h"

// EACCES and EPERM share one text, as do EMFILE and ENFILE; any unlisted number n gives the
// generic text followed by n.
AnsiString RefusalReason(int err) {
  switch (err) {
    case EACCES:
    case EPERM: return Utf8ToAnsi("нет прав доступа");
    case EROFS: return Utf8ToAnsi("диск доступен только для чтения");
    case ENOENT: return Utf8ToAnsi("папка не найдена");
    case ENOTDIR: return Utf8ToAnsi("в пути к файлу нет такой папки");
    case EISDIR: return Utf8ToAnsi("это папка");
    case ENOSPC: return Utf8ToAnsi("нет места на диске");
    case EDQUOT: return Utf8ToAnsi("превышена квота диска");
    case EFBIG: return Utf8ToAnsi("превышен размер файла");
    case ENAMETOOLONG: return Utf8ToAnsi("слишком длинное имя");
    case EMFILE:
    case ENFILE: return Utf8ToAnsi("открыто слишком много файлов");
    default: return Utf8ToAnsi("ошибка системы ") + IntToStr(err);
  }
}



// The missing fields are reported before fields of another type, and only one of the two lists is
// given; the count picks singular or plural wording.
AnsiString MismatchReason(const std::string& file_name) {
  TMeasurementMismatch mismatch;
  try {
    mismatch = MeasurementMismatch(file_name);
  } catch (const Exception&) {
    return AnsiString();
  }
  auto list = [](const std::vector<std::string>& names) {
    AnsiString text;
    // Names are joined with ", " and nothing comes before the first, so {"P", "R"} gives "P, R".
    for (const std::string& name : names) text += (text.empty() ? "" : ", ") + AnsiString(name);
    return text;
  };
  if (!mismatch.Missing.empty())
    return Utf8ToAnsi(mismatch.Missing.size() == 1 ? "в таблице нет поля " : "в таблице нет полей ") + list(mismatch.Missing);
  if (!mismatch.OtherType.empty())
    return Utf8ToAnsi(mismatch.OtherType.size() == 1 ? "в таблице другого типа поле " : "в таблице другого типа поля ") +
           list(mismatch.OtherType);
  return AnsiString();
}

// The disk is the one holding the file's folder; a bare file name has an empty parent, so "." is
// asked instead. A statvfs failure gives "".
AnsiString WriteFailureCause(const std::string& file_name) {
  const std::filesystem::path folder = std::filesystem::path(file_name).parent_path();
  struct statvfs disk {};
  if (::statvfs(folder.empty() ? "." : folder.c_str(), &disk) != 0) return AnsiString();
  // Read-only is checked before space, so a full read-only disk is reported as read-only.
  if (disk.f_flag & ST_RDONLY) return RefusalReason(EROFS);
  if (disk.f_bavail == 0) return RefusalReason(ENOSPC);
  return AnsiString();
}

AnsiString FailureText(const char* what, const std::string& file_name, const Exception& e, int stored,
                       int planned, const char* partly_done) {
  // With stored 3 and planned 10, kept is "3 из 10.\n".
  const AnsiString kept = IntToStr(stored) + Utf8ToAnsi(" из ") + IntToStr(planned) + ".\n";
  AnsiString text;
  if (stored > 0 && partly_done != nullptr)
    text = Utf8ToAnsi("Таблица ") + Utf8ToAnsi(file_name) + " " + Utf8ToAnsi(partly_done) +
           Utf8ToAnsi(", но сохранено записей только ") + kept;
  else
    text = Utf8ToAnsi("Не удалось ") + Utf8ToAnsi(what) + " " + Utf8ToAnsi(file_name) + ".\n" +
           (stored > 0 ? Utf8ToAnsi("Сохранено записей: ") + kept : AnsiString());
  // The disk's cause in the program's language says what the engine's
  // English guess would; the engine's words are given only without it.
  const AnsiString cause = dynamic_cast<const EDbfWriteError*>(&e) ? WriteFailureCause(file_name) : AnsiString();
  // The disk's cause gets a closing period; the engine's message is used as it stands.
  return text + Utf8ToAnsi("Причина: ") + (cause.empty() ? e.Message() : cause + ".");
}


// ENOENT and other "not there" errors are not refusals.
bool IsRefusal(int err) { return err == EACCES || err == EPERM || err == EROFS; }

// The file is opened read-write and closed at once. Any failure that is not a refusal, such as a
// missing file, returns 0, leaving it to be reported as another failure.
int AccessRefusal(const std::string& file_name) {
  const int fd = ::open(file_name.c_str(), O_RDWR | O_CLOEXEC);
  if (fd >= 0) {
    ::close(fd);
    return 0;
  }
  const int err = errno;
  return IsRefusal(err) ? err : 0;
}

int CreationRefusal(const std::string& file_name) {
  const std::filesystem::path file(file_name);
  const std::string folder = file.parent_path().empty() ? std::string(".") : file.parent_path().string();
  // The folder must allow both writing and searching. The errno from access is returned whatever
  // it is, so a missing folder gives ENOENT.
  if (::access(folder.c_str(), W_OK | X_OK) != 0) return errno;
  // The table's index file and pack marker must be able to exist too.
  if (!CompanionNameTooLong(file_name, std::string()).empty()) return ENAMETOOLONG;
  // A file that is not there passes, because it will be created; only an existing file must be
  // writable.
  if (::access(file_name.c_str(), F_OK) == 0 && ::access(file_name.c_str(), W_OK) != 0) return errno;
  return 0;
}
