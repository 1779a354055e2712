// The data dictionary: its stored forms (current, the marker -1 clean-up, the
// older records-and-lines form), damaged bodies, the category convention,
// field references through aliases and the cache, and variables that refer
// to themselves.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "report/fr_context.h"
#include "report/fr_pars.h"
#include "report/fr_class.h"
#include "report/fr_dict.h"
#include "report/fr_host.h"
#include "report/fr_utils.h"
#include "toolkit/core/binary.h"
#include "toolkit/core/classes.h"
#include "toolkit/core/component.h"
#include "toolkit/core/text.h"
#include "toolkit/db/memdataset.h"

namespace dict_test {

// Little builders of stream bodies.
std::string Word(uint16_t v) {
  // The little-endian helpers put the low byte first: Word(0xFFFE) is the two bytes FE FF.
  std::string s;
  PutLE16(&s, v);
  return s;
}
std::string Dword(uint32_t v) {
  std::string s;
  PutLE32(&s, v);
  return s;
}
// A counted string is a 16-bit length, the text, then a zero byte. For example, Counted("ab") is
// 02 00 61 62 00, five bytes in all.
std::string Counted(const std::string& text) { return Word(static_cast<uint16_t>(text.size())) + text + '\0'; }
// A short string is one length byte followed by the text, with no terminator. Short("") is the
// single byte 0.
std::string Short(const std::string& text) { return std::string(1, static_cast<char>(text.size())) + text; }

// A table body is a 32-bit entry count followed by each name and value as counted strings. With no
// pairs it is four zero bytes.
std::string Pairs(const std::vector<std::pair<std::string, std::string>>& pairs) {
  std::string s = Dword(static_cast<uint32_t>(pairs.size()));
  for (const auto& [name, value] : pairs) s += Counted(name) + Counted(value);
  return s;
}

// Tables are flattened in order, so one EXPECT_EQ compares whole tables, including order and
// category entries.
std::vector<std::pair<std::string, std::string>> Entries(const TfrVariables& table) {
  std::vector<std::pair<std::string, std::string>> out;
  for (int i = 0; i < table.VariableCount(); ++i)
    out.emplace_back(table.VariableNameAt(i), VarToStr(table.VariableValueAt(i)));
  return out;
}

// Besides loading, this checks that the loader consumed exactly the body. A loader that stops
// early fails here even if its tables look right.
void Load(TfrDataDictionary& dict, const std::string& body, int version = 25) {
  TStringStream stream(body);
  dict.LoadFromStream(stream, version);
  EXPECT_EQ(stream.Position(), static_cast<int64_t>(body.size())) << "the body is read to its end";
}

std::string Saved(const TfrDataDictionary& dict) {
  TStringStream stream;
  dict.SaveToStream(stream);
  return stream.DataString();
}

// A report owner with Dbf1, a table of N (integer) and SERIAL (text), one row.
struct FieldFixture {
  // The names are resolved in work of the report owner's.
  TfrEngineHost host;
  // scope is declared after host, so it is built with a host that already exists. The constructor
  // then sets ReportOwner to owner, where names such as Dbf1 are looked up.
  TfrBuildScope scope{nullptr, host};
  TComponent owner{nullptr};
  TMemDataSet* dbf;
  FieldFixture() {
    // The table is created with owner passed to its constructor. Its single committed row (N = 7,
    // SERIAL = "A-12") supplies the values the tests below expect.
    dbf = new TMemDataSet(&owner);
    dbf->SetName("Dbf1");
    dbf->FieldDefs().AppendNamedDef("N", ftInteger);
    dbf->FieldDefs().AppendNamedDef("SERIAL", ftString, 10);
    dbf->Activate();
    dbf->StartAppend();
    dbf->FieldNamed("N")->SetIntegerValue(7);
    dbf->FieldNamed("SERIAL")->SetStringValue("A-12");
    dbf->CommitRecord();
    scope.Context().ReportOwner = &owner;
  }
};

TEST(DictionaryStream, EmptyDictionaryIsFourteenBytesBothWays) {
  // The body is the current marker followed by one zero count for each of the three tables: 2 + 4
  // + 4 + 4 = 14 bytes.
  const std::string body = Word(0xFFFE) + Dword(0) + Dword(0) + Dword(0);
  ASSERT_EQ(body.size(), 14u);
  TfrDataDictionary dict;
  // An entry present before loading must be gone afterwards: loading replaces the tables rather
  // than adding to them.
  dict.VariableTable.AssignVariable(" old", "");
  Load(dict, body);
  EXPECT_TRUE(dict.IsEmpty());
  EXPECT_EQ(Saved(dict), body);
}

TEST(DictionaryStream, TablesSurviveSaveAndLoad) {
  TfrDataDictionary dict;
  dict.VariableTable.AssignVariable(" Totals", "");
  dict.VariableTable.AssignVariable("Sum", "[Dbf1.\"P\"] * 2");
  dict.VariableTable.AssignVariable("Serial", "Dbf1.\"SERIAL\"");
  // The ANSI-converted alias puts non-ASCII bytes into the body, and they must round-trip
  // unchanged.
  dict.AliasTable.AssignVariable("frDBDataSet1", Utf8ToAnsi("Измерения"));
  dict.BandSourceTable.AssignVariable("MasterData1", "frDBDataSet1");
  const std::string bytes = Saved(dict);

  TfrDataDictionary back;
  Load(back, bytes);
  EXPECT_EQ(Entries(back.VariableTable), Entries(dict.VariableTable));
  EXPECT_EQ(Entries(back.AliasTable), Entries(dict.AliasTable));
  EXPECT_EQ(Entries(back.BandSourceTable), Entries(dict.BandSourceTable));
  // Saving what was loaded must reproduce the first save byte for byte.
  EXPECT_EQ(Saved(back), bytes);
}

TEST(DictionaryStream, MarkerMinusOneDropsEmptyBandSourcesAndAliasesOfNoField) {
  FieldFixture fixture;
  // The tables come in the order variables, aliases, band sources. Under marker 0xFFFF, two
  // entries are expected to be dropped: the alias Nowhere."X", whose data set does not exist, and
  // Band2, whose source is empty. Variables are kept as they are.
  const std::string body = Word(0xFFFF) + Pairs({{" Cat", ""}, {"V", "1+1"}}) +
                           Pairs({{"Dbf1.\"N\"", ""}, {"Nowhere.\"X\"", ""}, {"Dbf1", "Table"}}) +
                           Pairs({{"MasterData1", "frDBDataSet1"}, {"Band2", ""}});
  TfrDataDictionary dict;
  Load(dict, body);
  using P = std::vector<std::pair<std::string, std::string>>;
  EXPECT_EQ(Entries(dict.VariableTable), (P{{" Cat", ""}, {"V", "1+1"}}));
  EXPECT_EQ(Entries(dict.AliasTable), (P{{"Dbf1.\"N\"", ""}, {"Dbf1", "Table"}}));
  EXPECT_EQ(Entries(dict.BandSourceTable), (P{{"MasterData1", "frDBDataSet1"}}));

  // The current marker keeps them all.
  std::string current = body;
  // Changing the first byte turns FF FF into FE FF, the marker 0xFFFE. Reloading the same tables
  // then keeps all three aliases and both bands.
  current[0] = '\xFE';
  Load(dict, current);
  EXPECT_EQ(dict.AliasTable.VariableCount(), 3);
  EXPECT_EQ(dict.BandSourceTable.VariableCount(), 2);
}

TEST(DictionaryStream, OlderFormBuildsVariablesFromRecordsAndLines) {
  // Records: a field reference, an expression, two special variables, an empty kind.
  std::string records = Dword(5);
  // Each record is a kind byte, a 32-bit number, then the data set, field and name as short
  // strings. The expected table below shows what each kind becomes. Kind 1 gives a field
  // reference. Kind 2 gives its text, or, when the text is empty, PAGE# for number 0 and
  // TOTALPAGES for number 8. Kind 7 gives an empty value.
  records += std::string(1, '\1') + Dword(0) + Short("Dbf1") + Short("SERIAL") + Short("Serial");
  records += std::string(1, '\2') + Dword(1) + Short("") + Short("2*3") + Short("Six");
  records += std::string(1, '\2') + Dword(0) + Short("") + Short("") + Short("Page");
  records += std::string(1, '\2') + Dword(8) + Short("") + Short("") + Short("Total");
  records += std::string(1, '\7') + Dword(0) + Short("a") + Short("b") + Short("Nothing");
  // The two layouts carry the same names. Before version 23 the lines are CR-separated text ended
  // by a zero byte. From 23 on, a 16-bit line count (7) comes first, and each line is prefixed by
  // the 16-bit length of its text without the CR; the last line ends with a zero byte instead of a
  // CR.
  struct Case {
    const char* name;
    int version;
    std::string lines;
  } cases[] = {
      {"zero lines before version 23", 22, "Main\r Serial\r Six\r Page\r Total\r Nothing\rLoose" + std::string(1, '\0')},
      {"counted lines from version 23", 23,
       Word(7) + Word(4) + "Main\r" + Word(7) + " Serial\r" + Word(4) + " Six\r" + Word(5) + " Page\r" + Word(6) +
           " Total\r" + Word(8) + " Nothing\r" + Word(5) + "Loose" + '\0'},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TfrDataDictionary dict;
    Load(dict, records + c.lines, c.version);
    // The first name is a category without a blank: the old convention, flipped.
    using P = std::vector<std::pair<std::string, std::string>>;
    // In the old lines a leading blank marks a variable and no blank marks a category, so loading
    // flips them. "Main" becomes the category " Main", " Serial" becomes Serial, and Loose, which
    // has no record, becomes a category.
    EXPECT_EQ(Entries(dict.VariableTable), (P{{" Main", ""},
                                              {"Serial", "Dbf1.\"SERIAL\""},
                                              {"Six", "2*3"},
                                              {"Page", "PAGE#"},
                                              {"Total", "TOTALPAGES"},
                                              {"Nothing", ""},
                                              {" Loose", ""}}));
    EXPECT_EQ(dict.AliasTable.VariableCount(), 0) << "the records' table is emptied";
  }
}

TEST(DictionaryStream, DamagedBodiesRaiseAndLeaveNothingHalfRead) {
  // In each body, the data runs out before what it announces. The cases are a pair count of
  // 0xFFFFFFFF, a count of 3 with one pair present, a name claiming 10 bytes with 3 left, a body
  // ending after the first of three tables, 0x7FFFFFFF records in 20 bytes, lines with no zero at
  // their end, and an empty stream.
  const struct {
    const char* name;
    std::string body;
  } cases[] = {
      {"a count of four billion pairs", Word(0xFFFE) + Dword(0xFFFFFFFF) + Counted("a") + Counted("b")},
      {"a count larger than the bytes left", Word(0xFFFE) + Pairs({{"A", "1"}}).replace(0, 4, Dword(3))},
      {"cut inside a name", Word(0xFFFE) + Dword(1) + Word(10) + "abc"},
      {"cut after the first table", Word(0xFFFE) + Pairs({{" C", ""}, {"V", "1"}})},
      {"an older form with a huge record count", Dword(0x7FFFFFFF) + std::string(20, '\1')},
      {"an older form cut in its lines", Dword(0) + "no end"},
      {"nothing at all", ""},
  };
  // Each case must raise EReadError and leave the dictionary empty: neither the " Kept" entry nor
  // anything read before the damage remains.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TfrDataDictionary dict;
    dict.VariableTable.AssignVariable(" Kept", "");
    TStringStream stream(c.body);
    EXPECT_THROW(dict.LoadFromStream(stream, 25), EReadError);
    EXPECT_TRUE(dict.IsEmpty());
  }
}

TEST(DictionarySplit, FieldReferencesSplitAtTheLastDotOutsideQuotes) {
  const struct {
    const char* text;
    const char* data_set;
    const char* field;
  } cases[] = {
      {"Dbf1.\"SERIAL\"", "Dbf1", "SERIAL"},
      {"Form1.Dbf1.\"P\"", "Form1.Dbf1", "P"},
      {"Dbf1.\"A.B\"", "Dbf1", "A.B"},
      {"Dbf1.N", "Dbf1", "N"},
      {"NoDot", "(kept)", "(kept)"},
      {"\"only.quoted\"", "(kept)", "(kept)"},
  };
  // Both outputs start as "(kept)" to show that text without a dot outside quotes leaves them
  // untouched. Otherwise the data set is everything before the last such dot, for example
  // "Form1.Dbf1", and the field loses its quotes.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    AnsiString data_set = "(kept)", field = "(kept)";
    TfrDataDictionary::SplitFieldRef(c.text, data_set, field);
    EXPECT_EQ(data_set, c.data_set);
    EXPECT_EQ(field, c.field);
  }
}

TEST(DictionaryValues, FieldReferencesResolveThroughAliasesAndTheCache) {
  FieldFixture fixture;
  TfrDataDictionary dict;
  // Dbf1 is also called Table, and its field SERIAL is also called Number. Table."Number"
  // therefore needs both aliases to reach the SERIAL column.
  dict.AliasTable.AssignVariable("Dbf1", "Table");
  dict.AliasTable.AssignVariable("Dbf1.\"SERIAL\"", "Number");

  const struct {
    const char* name;
    bool is_variable;
    Variant value;
  } cases[] = {
      {"Dbf1.\"SERIAL\"", true, Variant("A-12")},
      {"Table.\"N\"", true, Variant(7)},
      {"Table.\"Number\"", true, Variant("A-12")},
      {"Dbf1.\"MISSING\"", false, Null()},
      {"Nowhere.\"N\"", false, Null()},
      {"plain", false, Null()},
  };
  // IsVariable and GetValue must agree for each name. A missing field, an unknown data set or a
  // name without a dot gives false and a null value.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(dict.IsVariable(c.name), c.is_variable);
    const Variant value = dict.GetValue(c.name);
    EXPECT_EQ(VarToStr(value), VarToStr(c.value));
    EXPECT_EQ(value.IsNull(), c.value.IsNull());
  }
  // A resolved field of a closed table opens it for its value.
  fixture.dbf->Deactivate();
  EXPECT_EQ(VarToStr(dict.GetValue("Table.\"N\"")), "7");
  EXPECT_TRUE(fixture.dbf->QueryActive());

  // Resolved once: the cache answers even when the table is gone from the owner,
  // until the next build pass clears it.
  fixture.dbf->SetName("Renamed");
  EXPECT_TRUE(dict.IsVariable("Dbf1.\"SERIAL\""));
  dict.ClearCache();
  EXPECT_FALSE(dict.IsVariable("Dbf1.\"SERIAL\""));
}

// A name resolved once is found again in any case of its Latin letters, as
// names compare; other letters are compared as they are.
TEST(DictionaryValues, TheCacheFindsANameInAnyCaseOfItsLatinLetters) {
  FieldFixture fixture;
  TfrDataDictionary dict;
  ASSERT_TRUE(dict.IsVariable("Dbf1.\"SERIAL\""));
  ASSERT_TRUE(dict.IsVariable("Dbf1.\"N\""));
  // Gone from the owner: only the cache can still answer.
  fixture.dbf->SetName("Renamed");
  // Case is folded only for Latin letters, and the field is reported in the spelling first
  // resolved. A trailing blank or a shorter field name misses, leaving data_set null and field
  // empty.
  const struct {
    const char* name;
    bool cached;
    const char* field;
  } cases[] = {
      {"Dbf1.\"SERIAL\"", true, "SERIAL"},
      {"DBF1.\"serial\"", true, "SERIAL"},
      {"dbf1.\"Serial\"", true, "SERIAL"},
      {"dBF1.\"n\"", true, "N"},
      {"Dbf1.\"SERIAL\" ", false, ""},
      {"Dbf1.\"SERIA\"", false, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TDataSet* data_set = nullptr;
    AnsiString field;
    EXPECT_EQ(dict.FindCachedField(c.name, data_set, field), c.cached);
    EXPECT_EQ(field, c.field);
    EXPECT_EQ(data_set, c.cached ? fixture.dbf : nullptr);
    if (c.cached) {
      // A cached entry still reads the renamed table's row: N gives "7" and SERIAL gives "A-12".
      EXPECT_EQ(VarToStr(dict.GetValue(c.name)), c.field == std::string("N") ? "7" : "A-12");
    }
  }
  // Cyrillic letters of another case are another name.
  dict.ClearCache();
  fixture.dbf->SetName("Dbf1");
  // With a Cyrillic alias, "n" in the field still matches "N", but the upper-case alias ЖУРНАЛ is
  // not found.
  dict.AliasTable.AssignVariable("Dbf1", Utf8ToAnsi("Журнал"));
  ASSERT_TRUE(dict.IsVariable(Utf8ToAnsi("Журнал.\"N\"")));
  TDataSet* data_set = nullptr;
  AnsiString field;
  EXPECT_TRUE(dict.FindCachedField(Utf8ToAnsi("Журнал.\"n\""), data_set, field));
  EXPECT_FALSE(dict.FindCachedField(Utf8ToAnsi("ЖУРНАЛ.\"N\""), data_set, field));
}

TEST(DictionaryValues, VariablesAreEvaluatedAndSelfReferenceStops) {
  FieldFixture fixture;
  TfrDataDictionary dict;
  // Each evaluation on a parser of its own, as nested resolutions may be: no
  // parser's nesting limit is there to stop a variable that names itself.
  TGetValueEvent resolve = [&](const AnsiString& name, Variant& value) {
    // One outer pair of characters is removed from a name that starts with '[' and is longer than
    // two, so "[Dbf1."N"]" is looked up as Dbf1."N". A name the dictionary does not know leaves
    // value unchanged.
    AnsiString inner = name;
    if (inner.size() > 2 && inner.front() == '[') inner = inner.substr(1, inner.size() - 2);
    // As the report resolves names: the dictionary is asked first.
    if (dict.IsVariable(inner)) value = dict.GetValue(inner);
  };
  // Every evaluation builds a new parser, so SELF would nest one fresh parser per step. Only the
  // dictionary itself can stop that recursion.
  dict.Links.Evaluate = [&](const AnsiString& expression) {
    TfrParser parser;
    parser.ValueCallback = resolve;
    return parser.EvaluateText(expression);
  };
  dict.VariableTable.AssignVariable(" Cat", "");
  dict.VariableTable.AssignVariable("TWICE", "[Dbf1.\"N\"] * 2");
  dict.VariableTable.AssignVariable("SELF", "SELF + 1");
  dict.VariableTable.AssignVariable("PING", "PONG + 1");
  dict.VariableTable.AssignVariable("PONG", "PING + 1");
  dict.VariableTable.AssignVariable("FROMSCRIPT", "1");
  dict.VariableTable.AssignVariable("Serial", "Dbf1.\"SERIAL\"");
  // Only FROMSCRIPT is answered, compared case-insensitively, with 42. Every other name returns
  // false and is left to the dictionary's table.
  dict.Links.ScriptVariable = [](const AnsiString& name, Variant& value) {
    if (!SameText(name, "FROMSCRIPT")) return false;
    value = 42;
    return true;
  };

  EXPECT_TRUE(dict.IsVariable("TWICE"));
  EXPECT_TRUE(dict.IsVariable("Dbf1.\"N\""));
  EXPECT_EQ(VarToStr(dict.GetValue("Dbf1.\"N\"")), "7");
  // TWICE evaluates [Dbf1."N"] * 2 through resolve: 7 * 2 = 14.
  EXPECT_EQ(VarToStr(dict.GetValue("TWICE")), "14");
  EXPECT_EQ(VarToStr(dict.GetValue("FROMSCRIPT")), "42") << "the script's variables come first";
  EXPECT_TRUE(dict.IsVariable("Serial"));
  EXPECT_EQ(VarToStr(dict.GetValue("Serial")), "A-12") << "a variable naming a field reads the field";
  // SELF names itself directly and PING reaches itself through PONG. Both must end in an
  // EParserError whose message names the variable.
  for (const char* name : {"SELF", "PING"}) {
    SCOPED_TRACE(name);
    try {
      dict.GetValue(name);
      ADD_FAILURE() << "no error";
    } catch (const EParserError& e) {
      EXPECT_NE(e.Message().find(name), AnsiString::npos) << e.Message();
    }
    // The guard is left behind cleanly: a good variable still evaluates.
    EXPECT_EQ(VarToStr(dict.GetValue("TWICE")), "14");
  }
}

}  // namespace dict_test
