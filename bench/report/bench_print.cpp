// Building and printing the list template of 10,000 records to a PDF file,
// beside python3-reportlab writing the same cells (reportlab_peer.py). Each
// side is a whole process timed around it. Reported: the medians of wall
// and processor time, the file's bytes, and on the program's side the ratio
// of its processor time and its bytes to the peer's of the same run. Aim:
// at most 0.7 of the peer's time and 1.5 of its bytes, the text still
// selectable (pdftotext reads every row).
//
// BM_ReptoolBesideReportlab does it as a user does, from a dBASE table:
// `reptool build --two-pass` into a prepared report, then `reptool print`
// to PDF, two processes, timed together against reportlab over the same
// number of rows, run in turn. Aim: at most half the peer's processor time
// at 10,000 rows and less than the peer's at 100 (a real protocol, where
// starting the processes is most of the work); `cpu_ratio` is printed beside
// `goal`, and `met` is 1 when the ratio is within it.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/common/child_timing.h"
#include "list_report.h"

namespace {

namespace fs = std::filesystem;

constexpr int kRuns = 3;

const fs::path& Dir() {
  static const fs::path dir = bench::FreshDir("kiv7-bench-report-print");
  return dir;
}

struct Side {
  bench::Times median;
  double bytes = 0;
};

Side Run(const std::string& command, const fs::path& out) {
  std::vector<double> wall, cpu;
  for (int run = 0; run < kRuns; ++run) {
    fs::remove(out);
    const bench::Times t = bench::Timed(command);
    if (t.wall < 0) return {};
    wall.push_back(t.wall);
    cpu.push_back(t.cpu);
  }
  return {{bench::Median(wall), bench::Median(cpu)}, fs::exists(out) ? double(fs::file_size(out)) : 0};
}

std::string PdfText(const fs::path& pdf) {
  const std::string command = "pdftotext -enc UTF-8 '" + pdf.string() + "' - 2>/dev/null";
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return {};
  std::string text;
  char buffer[65536];
  for (size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) text.append(buffer, n);
  pclose(pipe);
  return text;
}

// Every row's comment, read back from the PDF by an independent reader.
bool EveryRowReadable(const fs::path& pdf, int rows = bench::kRows) {
  const std::string text = PdfText(pdf);
  for (int row = 1; row <= rows; ++row)
    if (text.find("образец " + std::to_string(row) + "\n") == std::string::npos) return false;
  return true;
}

void BM_PrintListBesideReportlab(benchmark::State& state) {
  const fs::path ours = Dir() / "ours.pdf", peer = Dir() / "reportlab.pdf";
  for (auto _ : state) {
    const Side program = Run("'" KIV7_PRINT_LIST "' '" + ours.string() + "' > /dev/null", ours);
    const Side other = Run("/usr/bin/python3 '" KIV7_REPORTLAB_PEER "' '" + peer.string() + "' " +
                               std::to_string(bench::kRows) + " > /dev/null",
                           peer);
    if (program.median.wall < 0 || other.median.wall < 0) return state.SkipWithError("a side failed");
    state.SetIterationTime(program.median.wall);
    state.counters["cpu_s"] = program.median.cpu;
    state.counters["peer_cpu_s"] = other.median.cpu;
    state.counters["cpu_ratio"] = program.median.cpu / other.median.cpu;
    state.counters["wall_ratio"] = program.median.wall / other.median.wall;
    state.counters["bytes"] = program.bytes;
    state.counters["peer_bytes"] = other.bytes;
    state.counters["bytes_ratio"] = program.bytes / other.bytes;
    state.counters["every_row_read"] = EveryRowReadable(ours);
  }
}
BENCHMARK(BM_PrintListBesideReportlab)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);

std::string Quoted(const fs::path& path) { return "'" + path.string() + "'"; }

// A table of `rows` rows and the list template over it, made by the
// program's own tools as a user would make them.
bool MakeProtocolInput(const fs::path& dir, int rows) {
  const fs::path csv = dir / "rows.csv";
  {
    std::ofstream out(csv);
    out << "N,DATE,P,COMMENT\n";
    for (int row = 1; row <= rows; ++row) {
      char p[32];
      std::snprintf(p, sizeof p, "%.2f", row * 0.25);
      out << row << ",05.03.2024," << p << ",образец " << row << "\n";
    }
  }
  const std::string dbftool = "'" KIV7_DBFTOOL "' ", reptool = "'" KIV7_REPTOOL "' ";
  const std::string make = dbftool + "create " + Quoted(dir / "t.dbf") +
                           " --level 4 --fields N:N:6:0,DATE:C:10,P:N:10:2,COMMENT:C:100 > /dev/null && " + dbftool +
                           "append " + Quoted(dir / "t.dbf") + " < " + Quoted(csv) + " > /dev/null && " + reptool +
                           "template new " + Quoted(dir / "t.frf") +
                           " --title 'Протокол испытаний' --heads 'N;Дата;P, кН;Примечание'"
                           " --fields 'N;DATE;P;COMMENT' > /dev/null";
  return std::system(make.c_str()) == 0;
}

void BM_ReptoolBesideReportlab(benchmark::State& state) {
  const int rows = static_cast<int>(state.range(0));
  const double goal = rows >= 10000 ? 0.5 : 1.0;
  // The tools need no display.
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  const fs::path dir = bench::FreshDir("kiv7-bench-reptool-" + std::to_string(rows));
  if (!MakeProtocolInput(dir, rows)) return state.SkipWithError("the table or the template could not be made");
  const fs::path ours = dir / "ours.pdf", peer = dir / "reportlab.pdf";
  const std::string reptool = "'" KIV7_REPTOOL "' ";
  const std::string program = reptool + "build " + Quoted(dir / "t.frf") + " --table " + Quoted(dir / "t.dbf") +
                              " --two-pass --out " + Quoted(dir / "t.frp") + " > /dev/null && " + reptool + "print " +
                              Quoted(dir / "t.frp") + " --pdf " + Quoted(ours) + " > /dev/null";
  const std::string other = "/usr/bin/python3 '" KIV7_REPORTLAB_PEER "' " + Quoted(peer) + " " +
                            std::to_string(rows) + " > /dev/null";
  const int runs = rows >= 10000 ? 5 : 11;
  for (auto _ : state) {
    const bench::SideBySide sides = bench::Alternate(program, other, runs, [&](int side) {
      fs::remove(side == 0 ? ours : peer);
    });
    if (!sides.failed.empty()) return state.SkipWithError(("failed: " + sides.failed).c_str());
    const double cpu = bench::Median(sides.cpu[0]), peer_cpu = bench::Median(sides.cpu[1]);
    state.SetIterationTime(bench::Median(sides.wall[0]));
    state.counters["cpu_s"] = cpu;
    state.counters["peer_cpu_s"] = peer_cpu;
    state.counters["cpu_ratio"] = cpu / peer_cpu;
    state.counters["goal"] = goal;
    state.counters["met"] = cpu / peer_cpu <= goal;
    state.counters["wall_ratio"] = bench::Median(sides.wall[0]) / bench::Median(sides.wall[1]);
    state.counters["every_row_read"] = EveryRowReadable(ours, rows);
  }
}
BENCHMARK(BM_ReptoolBesideReportlab)->Arg(100)->Arg(10000)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
