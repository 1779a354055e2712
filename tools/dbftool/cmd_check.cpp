// dbftool check: the engine's integrity check of a table, its memo file and
// every tag of its production index. Each fault is one line; the exit
// status is 1 when there is any. What every read corrects as it goes (a
// record count the open takes from the file's size) is a line "note: ...",
// which leaves the status 0.
#include <cstdio>

#include "dbf/dbf_idxfile.h"
#include "toolkit/sys/files.h"
#include "toolkit/core/sysutils.h"
#include "toolkit/core/text.h"
#include "tools/dbftool/dbftool.h"

namespace dbftool {

int RunCheck(const Args& args) {
  if (args.size() != 1) throw UsageError{"expected one FILE"};
  auto table = OpenTable(args[0]);
  // Appends running beside would otherwise be seen half done: a key without
  // its record, a node pointer to a page not yet written.
  const TTableReadLock still(table.get());
  std::vector<std::string> faults;
  const std::string mdx = table->ProductionIndexFileName();
  // A pack stopped before it rebuilt the tags: they are not to be read.
  const std::string pending = table->TagsPendingFileName();
  if (!pending.empty())
    faults.push_back(ExtractFileName(pending) + ": " +
                     AnsiToUtf8(Format(STRING_PACK_TAGS_PENDING, {AnsiString(ExtractFileName(pending))})));
  if (!mdx.empty()) {
    auto index = std::make_unique<TIndexFile>(table.get());
    index->SetFileName(mdx);
    index->SetMode(pmReadOnly);
    try {
      index->OpenIndexFile();
      if (index->Unusable())
        faults.push_back(ExtractFileName(mdx) + ": its collation is not available here, so its tags go unchecked");
      else
        table->AddIndexFile(std::move(index));
    } catch (const Exception& e) {
      faults.push_back(ExtractFileName(mdx) + ": " + AnsiToUtf8(e.Message()));
    }
  }
  std::vector<std::string> notes;
  table->CheckIntegrity(faults, notes);
  for (const std::string& fault : faults) std::printf("%s\n", fault.c_str());
  // What the reads correct as they go is said, and fails nothing.
  for (const std::string& note : notes) std::printf("note: %s\n", note.c_str());
  return faults.empty() ? 0 : 1;
}

}  // namespace dbftool
