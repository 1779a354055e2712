// "Перенумеровать строки" as the main window runs it (its table session, the
// table muted, a link keeping the grid's window of rows), on a table of
// press rows sorted by P beside the same table in its own order, at 20,000
// and 100,000 rows. Each iteration renumbers both in turn, three times, and
// takes the medians of the wall time of the renumbering alone (opening and
// sorting are left out). Reported: both medians, the time a row of the
// sorted one (`sorted_us_per_row`, the same at both sizes when the work is
// linear) and the sorted one's time over the unsorted one's (`ratio`) beside
// its goal (`goal`, 1.5), with `met` 1 when within it.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "app/measure.h"
#include "app/table_session.h"
#include "bench/common/measurement_table.h"
#include "dbf/dbf.h"
#include "toolkit/db/db.h"

namespace {

namespace fs = std::filesystem;

// The rows the main window's press grid shows at its usual size: the data
// set keeps a window of as many records for it.
constexpr int kGridRows = 40;
constexpr double kGoal = 1.5;

// A link that asks for the grid's window and shows nothing.
class TGridWindow : public TDataLink {
 public:
  TGridWindow() { ChangeWindowSize(kGridRows); }
};

// The seconds one renumbering of the table takes, sorted by P from the
// largest (the first click on its title) or not.
double RenumberSeconds(const fs::path& file, bool sorted) {
  TDbf table(nullptr);
  table.SetTableLevel(4);
  table.SetUseFloatFields(false);
  table.SetExclusive(true);
  table.SetStoreDefs(true);
  TDataSource source(nullptr);
  source.SetDataSet(&table);
  TGridWindow window;
  window.ChangeDataSource(&source);
  TTableSession session(table, [&](const std::function<void()>& walk) {
    TMuteScope muted(table);
    walk();
  });
  session.Open(file.string());
  session.ShowKind(kPressKind);
  if (sorted) session.SortBy("tab1", "P", true);
  const auto start = std::chrono::steady_clock::now();
  session.Renumber(*table.FieldNamed("N"));
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
  session.DropTag("tab1");
  session.Close();
  window.ChangeDataSource(nullptr);
  return took.count();
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

void BM_RenumberSortedBesideUnsorted(benchmark::State& state) {
  const int rows = static_cast<int>(state.range(0));
  const fs::path dir = fs::temp_directory_path() / ("kiv7-bench-renumber-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const fs::path file = dir / "press.db";
  // P in an order unlike the rows', so the sort moves every row.
  bench::WriteMeasurementTable(file, rows, [rows](TDbf& t, int i) {
    t.FieldNamed("N")->SetIntegerValue(i + 1);
    t.FieldNamed("DATE")->SetStringValue("01.02.2024");
    t.FieldNamed("TIME")->SetStringValue("10:11:12");
    t.FieldNamed("NB_TYPE")->SetIntegerValue(kPressKind);
    t.FieldNamed("P")->SetFloatValue(double((i * 7919LL) % rows) / 10);
    t.FieldNamed("R")->SetFloatValue(i * 0.5);
  });
  for (auto _ : state) {
    std::vector<double> sorted, unsorted;
    for (int run = 0; run < 3; ++run) {
      unsorted.push_back(RenumberSeconds(file, false));
      sorted.push_back(RenumberSeconds(file, true));
    }
    const double s = Median(sorted), u = Median(unsorted);
    state.SetIterationTime(s);
    state.counters["sorted_s"] = s;
    state.counters["unsorted_s"] = u;
    state.counters["sorted_us_per_row"] = s / rows * 1e6;
    state.counters["ratio"] = s / u;
    state.counters["goal"] = kGoal;
    state.counters["met"] = s / u <= kGoal;
  }
  fs::remove_all(dir);
}
BENCHMARK(BM_RenumberSortedBesideUnsorted)
    ->Arg(20000)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
