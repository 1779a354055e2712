/*
 * Holds the built-in function table as one static array of rows (name, function number, fewest and
 * most arguments), in ascending number order, and offers three lookups over it. vteExcelFunctions
 * hands out the whole array with its length, for callers that walk every row.
 * vteExcelFunctionByName finds a row by name regardless of case, through a hash map that it builds
 * from the array on its first call. vteFindExcelFunction reduces that row to the function's
 * number. Every pointer handed out points into the static array, so it stays valid for the life of
 * the program, and the rows are const, so callers cannot change them.
 */
#include "xls/vteExcelFormula_iftab.h"

#include <unordered_map>

#include "toolkit/core/text.h"

namespace {

// The built-in functions of the BIFF8 function table with their numbers:
// 0 to 356 without the numbers the format leaves unused or keeps for macro
// control flow (55, 171-174, 202, 203, 217, 218, 223-226, 249, 250, 255, 333).
// Names are the published ones without their dots, each part capitalised.
// Each row gives the fewest and the most arguments the function takes (equal
// for a fixed count): readers evaluate the tokens by these counts, and a
// call outside them makes a cell they show as an error or cannot read.
const rvteExcelFunctionInfo kFunctions[] = {
    {"Count", 0, 1, 30}, {"If", 1, 2, 3}, {"Isna", 2, 1, 1}, {"Iserror", 3, 1, 1}, {"Sum", 4, 1, 30},
    {"Average", 5, 1, 30}, {"Min", 6, 1, 30}, {"Max", 7, 1, 30}, {"Row", 8, 0, 1}, {"Column", 9, 0, 1},
    {"Na", 10, 0, 0}, {"Npv", 11, 2, 30}, {"Stdev", 12, 1, 30}, {"Dollar", 13, 1, 2}, {"Fixed", 14, 2, 3},
    {"Sin", 15, 1, 1}, {"Cos", 16, 1, 1}, {"Tan", 17, 1, 1}, {"Atan", 18, 1, 1}, {"Pi", 19, 0, 0},
    {"Sqrt", 20, 1, 1}, {"Exp", 21, 1, 1}, {"Ln", 22, 1, 1}, {"Log10", 23, 1, 1}, {"Abs", 24, 1, 1},
    {"Int", 25, 1, 1}, {"Sign", 26, 1, 1}, {"Round", 27, 2, 2}, {"Lookup", 28, 2, 3}, {"Index", 29, 2, 4},
    {"Rept", 30, 2, 2}, {"Mid", 31, 3, 3}, {"Len", 32, 1, 1}, {"Value", 33, 1, 1}, {"True", 34, 0, 0},
    {"False", 35, 0, 0}, {"And", 36, 1, 30}, {"Or", 37, 1, 30}, {"Not", 38, 1, 1}, {"Mod", 39, 2, 2},
    {"Dcount", 40, 3, 3}, {"Dsum", 41, 3, 3}, {"Daverage", 42, 3, 3}, {"Dmin", 43, 3, 3}, {"Dmax", 44, 3, 3},
    {"Dstdev", 45, 3, 3}, {"Var", 46, 1, 30}, {"Dvar", 47, 3, 3}, {"Text", 48, 2, 2}, {"Linest", 49, 1, 4},
    {"Trend", 50, 1, 4}, {"Logest", 51, 1, 4}, {"Growth", 52, 1, 4}, {"Goto", 53, 1, 1}, {"Halt", 54, 0, 1},
    {"Pv", 56, 3, 5}, {"Fv", 57, 3, 5}, {"Nper", 58, 3, 5}, {"Pmt", 59, 3, 5}, {"Rate", 60, 3, 6},
    {"Mirr", 61, 3, 3}, {"Irr", 62, 1, 2}, {"Rand", 63, 0, 0}, {"Match", 64, 2, 3}, {"Date", 65, 3, 3},
    {"Time", 66, 3, 3}, {"Day", 67, 1, 1}, {"Month", 68, 1, 1}, {"Year", 69, 1, 1}, {"Weekday", 70, 1, 2},
    {"Hour", 71, 1, 1}, {"Minute", 72, 1, 1}, {"Second", 73, 1, 1}, {"Now", 74, 0, 0}, {"Areas", 75, 1, 1},
    {"Rows", 76, 1, 1}, {"Columns", 77, 1, 1}, {"Offset", 78, 3, 5}, {"Absref", 79, 2, 2}, {"Relref", 80, 2, 2},
    {"Argument", 81, 0, 3}, {"Search", 82, 2, 3}, {"Transpose", 83, 1, 1}, {"Error", 84, 1, 2},
    {"Step", 85, 0, 0}, {"Type", 86, 1, 1}, {"Echo", 87, 0, 1}, {"SetName", 88, 1, 2}, {"Caller", 89, 0, 0},
    {"Deref", 90, 1, 1}, {"Windows", 91, 0, 2}, {"Series", 92, 4, 5}, {"Documents", 93, 0, 2},
    {"ActiveCell", 94, 0, 0}, {"Selection", 95, 0, 0}, {"Result", 96, 0, 1}, {"Atan2", 97, 2, 2},
    {"Asin", 98, 1, 1}, {"Acos", 99, 1, 1}, {"Choose", 100, 2, 30}, {"Hlookup", 101, 3, 4},
    {"Vlookup", 102, 3, 4}, {"Links", 103, 0, 2}, {"Input", 104, 1, 7}, {"Isref", 105, 1, 1},
    {"GetFormula", 106, 1, 1}, {"GetName", 107, 1, 2}, {"SetValue", 108, 2, 2}, {"Log", 109, 1, 2},
    {"Exec", 110, 1, 4}, {"Char", 111, 1, 1}, {"Lower", 112, 1, 1}, {"Upper", 113, 1, 1}, {"Proper", 114, 1, 1},
    {"Left", 115, 1, 2}, {"Right", 116, 1, 2}, {"Exact", 117, 2, 2}, {"Trim", 118, 1, 1},
    {"Replace", 119, 4, 4}, {"Substitute", 120, 3, 4}, {"Code", 121, 1, 1}, {"Names", 122, 0, 3},
    {"Directory", 123, 0, 1}, {"Find", 124, 2, 3}, {"Cell", 125, 1, 2}, {"Iserr", 126, 1, 1},
    {"Istext", 127, 1, 1}, {"Isnumber", 128, 1, 1}, {"Isblank", 129, 1, 1}, {"T", 130, 1, 1}, {"N", 131, 1, 1},
    {"Fopen", 132, 1, 2}, {"Fclose", 133, 1, 1}, {"Fsize", 134, 1, 1}, {"Freadln", 135, 1, 1},
    {"Fread", 136, 2, 2}, {"Fwriteln", 137, 2, 2}, {"Fwrite", 138, 2, 2}, {"Fpos", 139, 1, 2},
    {"Datevalue", 140, 1, 1}, {"Timevalue", 141, 1, 1}, {"Sln", 142, 3, 3}, {"Syd", 143, 4, 4},
    {"Ddb", 144, 4, 5}, {"GetDef", 145, 1, 3}, {"Reftext", 146, 1, 2}, {"Textref", 147, 1, 2},
    {"Indirect", 148, 1, 2}, {"Register", 149, 1, 30}, {"Call", 150, 1, 30}, {"AddBar", 151, 0, 1},
    {"AddMenu", 152, 2, 4}, {"AddCommand", 153, 3, 5}, {"EnableCommand", 154, 4, 5},
    {"CheckCommand", 155, 4, 5}, {"RenameCommand", 156, 4, 5}, {"ShowBar", 157, 0, 1},
    {"DeleteMenu", 158, 2, 3}, {"DeleteCommand", 159, 3, 4}, {"GetChartItem", 160, 1, 3},
    {"DialogBox", 161, 1, 1}, {"Clean", 162, 1, 1}, {"Mdeterm", 163, 1, 1}, {"Minverse", 164, 1, 1},
    {"Mmult", 165, 2, 2}, {"Files", 166, 0, 2}, {"Ipmt", 167, 4, 6}, {"Ppmt", 168, 4, 6},
    {"Counta", 169, 1, 30}, {"CancelKey", 170, 0, 2}, {"Initiate", 175, 2, 2}, {"Request", 176, 2, 2},
    {"Poke", 177, 3, 3}, {"Execute", 178, 2, 2}, {"Terminate", 179, 1, 1}, {"Restart", 180, 0, 1},
    {"Help", 181, 0, 1}, {"GetBar", 182, 0, 4}, {"Product", 183, 1, 30}, {"Fact", 184, 1, 1},
    {"GetCell", 185, 1, 2}, {"GetWorkspace", 186, 1, 1}, {"GetWindow", 187, 1, 2}, {"GetDocument", 188, 1, 2},
    {"Dproduct", 189, 3, 3}, {"Isnontext", 190, 1, 1}, {"GetNote", 191, 0, 3}, {"Note", 192, 0, 4},
    {"Stdevp", 193, 1, 30}, {"Varp", 194, 1, 30}, {"Dstdevp", 195, 3, 3}, {"Dvarp", 196, 3, 3},
    {"Trunc", 197, 1, 2}, {"Islogical", 198, 1, 1}, {"Dcounta", 199, 3, 3}, {"DeleteBar", 200, 1, 1},
    {"Unregister", 201, 1, 1}, {"Usdollar", 204, 1, 2}, {"Findb", 205, 2, 3}, {"Searchb", 206, 2, 3},
    {"Replaceb", 207, 4, 4}, {"Leftb", 208, 1, 2}, {"Rightb", 209, 1, 2}, {"Midb", 210, 3, 3},
    {"Lenb", 211, 1, 1}, {"Roundup", 212, 2, 2}, {"Rounddown", 213, 2, 2}, {"Asc", 214, 1, 1},
    {"Dbcs", 215, 1, 1}, {"Rank", 216, 2, 3}, {"Address", 219, 2, 5}, {"Days360", 220, 2, 3},
    {"Today", 221, 0, 0}, {"Vdb", 222, 5, 7}, {"Median", 227, 1, 30}, {"Sumproduct", 228, 1, 30},
    {"Sinh", 229, 1, 1}, {"Cosh", 230, 1, 1}, {"Tanh", 231, 1, 1}, {"Asinh", 232, 1, 1}, {"Acosh", 233, 1, 1},
    {"Atanh", 234, 1, 1}, {"Dget", 235, 3, 3}, {"CreateObject", 236, 2, 11}, {"Volatile", 237, 0, 1},
    {"LastError", 238, 0, 0}, {"CustomUndo", 239, 0, 2}, {"CustomRepeat", 240, 0, 3},
    {"FormulaConvert", 241, 2, 5}, {"GetLinkInfo", 242, 2, 4}, {"TextBox", 243, 1, 4}, {"Info", 244, 1, 1},
    {"Group", 245, 0, 0}, {"GetObject", 246, 1, 5}, {"Db", 247, 4, 5}, {"Pause", 248, 0, 1},
    {"Resume", 251, 0, 1}, {"Frequency", 252, 2, 2}, {"AddToolbar", 253, 0, 2}, {"DeleteToolbar", 254, 1, 1},
    {"ResetToolbar", 256, 1, 1}, {"Evaluate", 257, 1, 1}, {"GetToolbar", 258, 1, 2}, {"GetTool", 259, 1, 3},
    {"SpellingCheck", 260, 1, 3}, {"ErrorType", 261, 1, 1}, {"AppTitle", 262, 0, 1}, {"WindowTitle", 263, 0, 1},
    {"SaveToolbar", 264, 0, 2}, {"EnableTool", 265, 3, 3}, {"PressTool", 266, 3, 3}, {"RegisterId", 267, 2, 3},
    {"GetWorkbook", 268, 1, 2}, {"Avedev", 269, 1, 30}, {"Betadist", 270, 3, 5}, {"Gammaln", 271, 1, 1},
    {"Betainv", 272, 3, 5}, {"Binomdist", 273, 4, 4}, {"Chidist", 274, 2, 2}, {"Chiinv", 275, 2, 2},
    {"Combin", 276, 2, 2}, {"Confidence", 277, 3, 3}, {"Critbinom", 278, 3, 3}, {"Even", 279, 1, 1},
    {"Expondist", 280, 3, 3}, {"Fdist", 281, 3, 3}, {"Finv", 282, 3, 3}, {"Fisher", 283, 1, 1},
    {"Fisherinv", 284, 1, 1}, {"Floor", 285, 2, 2}, {"Gammadist", 286, 4, 4}, {"Gammainv", 287, 3, 3},
    {"Ceiling", 288, 2, 2}, {"Hypgeomdist", 289, 4, 4}, {"Lognormdist", 290, 3, 3}, {"Loginv", 291, 3, 3},
    {"Negbinomdist", 292, 3, 3}, {"Normdist", 293, 4, 4}, {"Normsdist", 294, 1, 1}, {"Norminv", 295, 3, 3},
    {"Normsinv", 296, 1, 1}, {"Standardize", 297, 3, 3}, {"Odd", 298, 1, 1}, {"Permut", 299, 2, 2},
    {"Poisson", 300, 3, 3}, {"Tdist", 301, 3, 3}, {"Weibull", 302, 4, 4}, {"Sumxmy2", 303, 2, 2},
    {"Sumx2my2", 304, 2, 2}, {"Sumx2py2", 305, 2, 2}, {"Chitest", 306, 2, 2}, {"Correl", 307, 2, 2},
    {"Covar", 308, 2, 2}, {"Forecast", 309, 3, 3}, {"Ftest", 310, 2, 2}, {"Intercept", 311, 2, 2},
    {"Pearson", 312, 2, 2}, {"Rsq", 313, 2, 2}, {"Steyx", 314, 2, 2}, {"Slope", 315, 2, 2},
    {"Ttest", 316, 4, 4}, {"Prob", 317, 3, 4}, {"Devsq", 318, 1, 30}, {"Geomean", 319, 1, 30},
    {"Harmean", 320, 1, 30}, {"Sumsq", 321, 1, 30}, {"Kurt", 322, 1, 30}, {"Skew", 323, 1, 30},
    {"Ztest", 324, 2, 3}, {"Large", 325, 2, 2}, {"Small", 326, 2, 2}, {"Quartile", 327, 2, 2},
    {"Percentile", 328, 2, 2}, {"Percentrank", 329, 2, 3}, {"Mode", 330, 1, 30}, {"Trimmean", 331, 2, 2},
    {"Tinv", 332, 2, 2}, {"MovieCommand", 334, 3, 4}, {"GetMovie", 335, 1, 2}, {"Concatenate", 336, 1, 30},
    {"Power", 337, 2, 2}, {"PivotAddData", 338, 2, 7}, {"GetPivotTable", 339, 1, 2},
    {"GetPivotField", 340, 1, 3}, {"GetPivotItem", 341, 1, 4}, {"Radians", 342, 1, 1}, {"Degrees", 343, 1, 1},
    {"Subtotal", 344, 2, 30}, {"Sumif", 345, 2, 3}, {"Countif", 346, 2, 2}, {"Countblank", 347, 1, 1},
    {"ScenarioGet", 348, 1, 2}, {"OptionsListsGet", 349, 1, 1}, {"Ispmt", 350, 4, 4}, {"Datedif", 351, 3, 3},
    {"Datestring", 352, 1, 1}, {"Numberstring", 353, 2, 2}, {"Roman", 354, 1, 2}, {"OpenDialog", 355, 0, 4},
    {"SaveDialog", 356, 0, 5},
};

}  // namespace

// The length is the array's size in bytes divided by the size of one row, so adding or removing a
// row changes it with no other edit. count is written through without a check, so callers must
// pass a pointer they own.
const rvteExcelFunctionInfo* vteExcelFunctions(int* count) {
  *count = static_cast<int>(sizeof kFunctions / sizeof kFunctions[0]);
  // The array decays to a pointer to its first row, the one numbered 0 ("Count"); rows follow in
  // number order, with gaps where the table leaves numbers out.
  return kFunctions;
}

// A match needs the exact letters of the table's name in any case: "vlookup" and "VLOOKUP" both
// find the row numbered 102, while "V.LOOKUP" or "V LOOKUP" find nothing, because no key holds a
// dot or a space.
const rvteExcelFunctionInfo* vteExcelFunctionByName(std::string_view name) {
  // Keyed by the upper-case name; built once, on first use.
  static const std::unordered_map<std::string, const rvteExcelFunctionInfo*> by_name = [] {
    // Keys are std::string copies of the upper-cased names; values point at rows of the static
    // array, which the map never owns or frees.
    std::unordered_map<std::string, const rvteExcelFunctionInfo*> map;
    // emplace leaves an existing key untouched, so if two rows ever upper-cased to the same name,
    // the one earlier in the table would be the one found. Each pointer is taken from the array
    // element itself through the reference, not from a copy of the row.
    for (const auto& f : kFunctions) map.emplace(UpperCase(f.Name), &f);
    // The lambda runs once, when the function-local static is first reached, and C++ starts such
    // an initialisation only once even if the first calls come from several threads. Every later
    // call reuses the finished map.
    return map;
  }();
  // The argument goes through the same UpperCase as the keys, so both sides of the comparison have
  // the same case. A std::string is built from the view for the lookup, which costs one allocation
  // for longer names on every call.
  const auto it = by_name.find(UpperCase(name));
  // nullptr covers any name the table lacks, including the numbers it leaves unused or keeps for
  // macro control flow (55, 171 to 174 and the rest), since those have no rows and so no keys.
  return it == by_name.end() ? nullptr : it->second;
}

// Callers that need only the function number, and not its argument limits, use this instead of the
// row.
int vteFindExcelFunction(std::string_view name) {
  // It goes through the same map, so the same case rules apply: "sum" and "SUM" both give 4, while
  // "Summ" gives no row.
  const rvteExcelFunctionInfo* f = vteExcelFunctionByName(name);
  // -1 cannot be confused with a function number, because Number is a uint16_t and so is never
  // negative; the table's numbers run from 0 to 356.
  return f ? f->Number : -1;
}
