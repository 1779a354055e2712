/*
 * Keeps the report's dictionary tables, reads and writes their stored forms, and turns names into
 * values. LoadFromStream picks the current or the older form by the first word it reads, rebuilds
 * the three tables and evens out the blanks that mark categories. SaveToStream writes only the
 * current form. IsVariable resolves a name to a data set and a field, going through the alias
 * table when the name has a dot, and caches the result under the name as it was asked.
 * GetCachedValue and GetValue read through that cache, so a field's value comes from the cache
 * only after IsVariable has resolved the name in this build pass. ClearCache and Assign empty the
 * cache, because its data-set pointers were found against the tables as they stood then.
 */
#include "report/fr_dict.h"

#include <algorithm>

#include "report/fr_class.h"
#include "report/fr_utils.h"
#include "toolkit/db/db.h"
#include "toolkit/core/text.h"

namespace {

constexpr int16_t kMarkerCurrent = -2;
constexpr int16_t kMarkerDropEmpty = -1;

// Smallest stored sizes, by which a count is checked against the bytes left
// before anything is read by it: a pair of empty counted texts is 2 x (u16 + 0),
// an older variable record its kind, index and three empty short texts.
constexpr int64_t kMinPairBytes = 6;
constexpr int64_t kMinOlderRecordBytes = 1 + 4 + 3;

// The special variables of the older form, by their index.
constexpr const char* kSpecialVariables[] = {"PAGE#",        "",        "DATE",     "TIME",      "LINE#",
                                             "LINETHROUGH#", "COLUMN#", "CURRENT#", "TOTALPAGES"};


// The check divides rather than multiplies, so a huge count cannot overflow. With 50 bytes left
// and 6 bytes a pair, 50 / 6 = 8, so a count of 9 raises before any pair is read.
void CheckCount(TStream& stream, uint32_t count, int64_t min_item_bytes) {
  if (static_cast<int64_t>(count) > BytesLeft(stream) / min_item_bytes)
    throw EReadError(Format("Dictionary count %d exceeds the stream", {static_cast<int64_t>(count)}));
}

void ReadTable(TStream& stream, TfrVariables& table) {
  const uint32_t count = ReadDword(stream);
  CheckCount(stream, count, kMinPairBytes);
  for (uint32_t i = 0; i < count; ++i) {
    const AnsiString name = ReadCountedString(stream);
    const AnsiString value = ReadCountedString(stream);
    // Every value comes back as a string Variant, whatever type it had when it was written.
    table.AssignVariable(name, Variant(value));
  }
}

void WriteTable(TStream& stream, const TfrVariables& table) {
  WriteDword(stream, static_cast<uint32_t>(table.VariableCount()));
  for (int i = 0; i < table.VariableCount(); ++i) {
    WriteCountedString(stream, table.VariableNameAt(i));
    const Variant value = table.VariableValueAt(i);
    // Null and Empty are stored as empty text, so after a reload they come back as empty strings,
    // not Null.
    WriteCountedString(stream, value.IsNull() || value.IsEmpty() ? AnsiString() : VarToStr(value));
  }
}

// A u8 length is followed by that many bytes, so the text holds at most 255 bytes. A zero length
// reads nothing further.
AnsiString ReadShortText(TStream& stream) {
  const uint8_t n = ReadByte(stream);
  AnsiString s(n, '\0');
  if (n > 0) stream.ReadBuffer(s.data(), n);
  return s;
}

bool StartsWithBlank(const AnsiString& s) { return !s.empty() && s[0] == ' '; }

// The target is cleared first, so a name found only in the target does not survive the copy.
void CopyTable(const TfrVariables& from, TfrVariables& to) {
  to.ClearVariables();
  for (int i = 0; i < from.VariableCount(); ++i) to.AssignVariable(from.VariableNameAt(i), from.VariableValueAt(i));
}

}  // namespace

size_t TfrDataDictionary::NameHash::operator()(const AnsiString& name) const {
  // FNV-1a over the bytes with Latin letters folded to capitals, as the
  // names compare.
  uint64_t hash = 14695981039346656037ull;
  for (const char c : name) {
    const unsigned char u = static_cast<unsigned char>(c);
    // Subtracting 32 maps 'a'..'z' onto 'A'..'Z', so "Page" and "PAGE" hash alike.
    hash = (hash ^ (u >= 'a' && u <= 'z' ? u - 32 : u)) * 1099511628211ull;
  }
  return static_cast<size_t>(hash);
}

bool TfrDataDictionary::NameEqual::operator()(const AnsiString& a, const AnsiString& b) const {
  // A name is mostly asked for in the same spelling it was cached under.
  return a.size() == b.size() && (a == b || SameText(a, b));
}

TfrDataDictionary::TfrDataDictionary() = default;

TfrDataDictionary::~TfrDataDictionary() { ClearCache(); }

// Neither the field cache nor ExcludedDataSets is touched here.
void TfrDataDictionary::Clear() {
  VariableTable.ClearVariables();
  AliasTable.ClearVariables();
  BandSourceTable.ClearVariables();
}

void TfrDataDictionary::ClearCache() { cache_.clear(); }

bool TfrDataDictionary::IsEmpty() const {
  return VariableTable.VariableCount() == 0 && AliasTable.VariableCount() == 0 &&
         BandSourceTable.VariableCount() == 0;
}

void TfrDataDictionary::Assign(const TfrDataDictionary& other) {
  // Without this guard, CopyTable would clear each table before copying it onto itself and leave
  // it empty.
  if (&other == this) return;
  CopyTable(other.VariableTable, VariableTable);
  CopyTable(other.AliasTable, AliasTable);
  CopyTable(other.BandSourceTable, BandSourceTable);
  ExcludedDataSets.Assign(other.ExcludedDataSets);
  // The cached entries were resolved against the old tables and may name other fields now.
  ClearCache();
}

void TfrDataDictionary::LoadFromStream(TStream& stream, int version) {
  Clear();
  {
    // Half a dictionary is worse than none.
    TScopeFail cleared([this] { Clear(); });
    // The word is read unsigned and then cast, so the stored 0xFFFE and 0xFFFF compare as -2 and
    // -1.
    const int16_t marker = static_cast<int16_t>(ReadWord(stream));
    if (marker == kMarkerCurrent || marker == kMarkerDropEmpty) {
      ReadTable(stream, VariableTable);
      ReadTable(stream, AliasTable);
      ReadTable(stream, BandSourceTable);
    } else {
      // In the older form these two bytes are the start of its u32 count, so the stream steps back
      // over them.
      stream.Seek(-2, soFromCurrent);
      LoadOlderForm(stream, version);
    }

    // Categories start with a blank; a dictionary of the older convention
    // (categories without it, variables with it) is flipped.
    const AnsiString first = VariableTable.VariableNameAt(0);
    // Example: the older names "Totals" and " Sum" become " Totals" and "Sum". A current
    // dictionary starts with a blank-led category and is left alone.
    if (VariableTable.VariableCount() > 0 && !first.empty() && !StartsWithBlank(first)) {
      for (int i = 0; i < VariableTable.VariableCount(); ++i) {
        const AnsiString name = VariableTable.VariableNameAt(i);
        VariableTable.SetVariableNameAt(i, StartsWithBlank(name) ? name.substr(1) : ' ' + name);
      }
    }

    if (marker == kMarkerDropEmpty) {
      // The loop walks backwards, so deleting entry i leaves the entries still to visit at their
      // indexes. An alias with an empty value is kept while its name still resolves to a field.
      for (int i = AliasTable.VariableCount() - 1; i >= 0; --i) {
        CachedField found;
        if (VarToStr(AliasTable.VariableValueAt(i)).empty() && !Resolve(AliasTable.VariableNameAt(i), found))
          AliasTable.DeleteVariableAt(i);
      }
      for (int i = BandSourceTable.VariableCount() - 1; i >= 0; --i)
        if (VarToStr(BandSourceTable.VariableValueAt(i)).empty()) BandSourceTable.DeleteVariableAt(i);
    }
  }
}

// Here AliasTable is scratch space. Each record is stored under ' ' + c, the lines then take their
// values from it, and it is emptied at the end. Example: kind 1 with a "Sales", b "Sum" and c
// "Total" gives ' Total' = Sales."Sum". The line " Total" takes that value, and LoadFromStream's
// flip later renames it "Total".
void TfrDataDictionary::LoadOlderForm(TStream& stream, int version) {
  const uint32_t count = ReadDword(stream);
  CheckCount(stream, count, kMinOlderRecordBytes);
  for (uint32_t i = 0; i < count; ++i) {
    const uint8_t kind = ReadByte(stream);
    const int32_t index = static_cast<int32_t>(ReadDword(stream));
    const AnsiString a = ReadShortText(stream);
    const AnsiString b = ReadShortText(stream);
    const AnsiString c = ReadShortText(stream);
    AnsiString value;
    if (kind == 2) {
      // Index 1 takes the expression b, which is why slot 1 of kSpecialVariables is empty. An
      // index outside the table leaves the value empty.
      if (index == 1)
        value = b;
      else if (index >= 0 && index < static_cast<int32_t>(std::size(kSpecialVariables)))
        value = kSpecialVariables[index];
    } else if (kind == 1) {
      value = a + ".\"" + b + '"';
    }
    AliasTable.AssignVariable(' ' + c, Variant(value));
  }
  TStringList lines;
  ReadVersionedLines(stream, version, lines);
  for (int i = 0; i < lines.Count(); ++i) {
    const AnsiString line = lines.Strings(i);
    // In the older convention, a line without a leading blank is a category and gets an empty
    // value. A blank-led or empty line takes the value stored under the same text in AliasTable.
    if (!line.empty() && !StartsWithBlank(line))
      VariableTable.AssignVariable(line, Variant(AnsiString()));
    else
      VariableTable.AssignVariable(line, AliasTable.FetchVariable(line));
  }
  AliasTable.ClearVariables();
}

void TfrDataDictionary::SaveToStream(TStream& stream) const {
  // Only the -2 marker is ever written, so the pruning of empty entries happens only to bodies
  // that were stored with -1.
  WriteWord(stream, static_cast<uint16_t>(kMarkerCurrent));
  WriteTable(stream, VariableTable);
  WriteTable(stream, AliasTable);
  WriteTable(stream, BandSourceTable);
}

void TfrDataDictionary::SplitFieldRef(std::string_view text, AnsiString& data_set, AnsiString& field) {
  bool quoted = false;
  size_t dot = std::string_view::npos;
  // Each double quote toggles quoting, and the scan runs to the end, so the last unquoted dot
  // wins. In Sales."Sum.Net" the dot inside the quotes is skipped, and the split is Sales and
  // "Sum.Net".
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '"')
      quoted = !quoted;
    else if (text[i] == '.' && !quoted)
      dot = i;
  }
  if (dot == std::string_view::npos) return;
  data_set = AnsiString(text.substr(0, dot));
  field = UnquoteName(AnsiString(text.substr(dot + 1)));
}

AnsiString TfrDataDictionary::AliasOwnerName(const AnsiString& alias) const {
  // This is a linear scan in table order, and the first matching entry wins.
  for (int i = 0; i < AliasTable.VariableCount(); ++i)
    if (AnsiSameText(VarToStr(AliasTable.VariableValueAt(i)), alias)) return AliasTable.VariableNameAt(i);
  return alias;
}

bool TfrDataDictionary::Resolve(const AnsiString& text, CachedField& found) const {
  // The search starts from the default data set, which ResolveDataSetAndField may replace from the
  // text. The position stays -1 until the field is first looked up.
  TDataSet* data_set = GetDefaultDataSet();
  AnsiString field;
  ResolveDataSetAndField(text, data_set, field);
  if (data_set == nullptr || field.empty()) return false;
  found.data_set = data_set;
  found.field = field;
  return true;
}

bool TfrDataDictionary::IsVariable(const AnsiString& name) {
  // A cache hit needs none of the look-ups below.
  if (cache_.count(name) != 0) return true;
  const int index = VariableTable.IndexOfVariable(name);
  // A name in VariableTable counts as a variable whether or not its value resolves. Only a value
  // with a dot that resolves to a field is cached, so GetValue then reads that field instead of
  // evaluating the text.
  if (index >= 0) {
    const Variant value = VariableTable.VariableValueAt(index);
    if (!value.IsNull()) {
      const AnsiString text = VarToStr(value);
      CachedField found;
      if (text.find('.') != AnsiString::npos && Resolve(text, found)) cache_[name] = found;
    }
    return true;
  }
  AnsiString reference = name;
  // A dotted name may use display aliases. The data-set part is turned back into its owner name,
  // and then an alias entry that starts with that name and whose value matches the field part
  // supplies the real field. Example: the entry Sales."Sum" with the value Total turns Sales.Total
  // into Sales."Sum".
  if (name.find('.') != AnsiString::npos) {
    AnsiString data_set, field;
    SplitFieldRef(name, data_set, field);
    data_set = AliasOwnerName(data_set);
    for (int i = 0; i < AliasTable.VariableCount(); ++i) {
      if (!AnsiSameText(VarToStr(AliasTable.VariableValueAt(i)), field)) continue;
      const AnsiString entry = AliasTable.VariableNameAt(i);
      if (entry.compare(0, data_set.size(), data_set) != 0) continue;
      AnsiString entry_set, entry_field;
      SplitFieldRef(entry, entry_set, entry_field);
      field = entry_field;
      break;
    }
    reference = data_set + ".\"" + field + '"';
  }
  CachedField found;
  if (!Resolve(reference, found)) return false;
  // The result is cached under the name as asked, not under the resolved reference, so the next
  // ask with the same spelling is a hit.
  cache_[name] = found;
  return true;
}

bool TfrDataDictionary::FindCachedField(const AnsiString& name, TDataSet*& data_set, AnsiString& field) const {
  const auto cached = cache_.find(name);
  if (cached == cache_.end()) return false;
  data_set = cached->second.data_set;
  field = cached->second.field;
  return true;
}

TField* TfrDataDictionary::CachedFieldOf(CachedField& cached) {
  TField* field = FieldNamedAt(*cached.data_set, cached.field, cached.position);
  // Gone from the data set: the search raises as it always did.
  return field != nullptr ? field : cached.data_set->FieldNamed(cached.field);
}

bool TfrDataDictionary::GetCachedValue(const AnsiString& name, Variant& value) {
  const auto cached = cache_.find(name);
  if (cached == cache_.end()) return false;
  TDataSet* data_set = cached->second.data_set;
  // An inactive data set is activated before the field is read.
  if (!data_set->QueryActive()) data_set->Activate();
  value = GetFieldValue(CachedFieldOf(cached->second));
  return true;
}

Variant TfrDataDictionary::GetValue(const AnsiString& name) {
  Variant value;
  // Names that IsVariable has cached are read straight from their fields, ahead of the variable
  // table.
  if (GetCachedValue(name, value)) return value;
  const int index = VariableTable.IndexOfVariable(name);
  if (index < 0) return Null();
  // A script variable of the same name overrides the stored value.
  if (Links.ScriptVariable && Links.ScriptVariable(name, value)) return value;
  value = VariableTable.VariableValueAt(index);
  if (value.VarType() != varString || VarToStr(value).empty() || !Links.Evaluate) return value;

  // A variable whose expression names itself, directly or through others,
  // would recurse until the machine stack runs out.
  const bool again = std::any_of(evaluating_.begin(), evaluating_.end(),
                                 [&](const AnsiString& busy) { return AnsiSameText(busy, name); });
  // Example: if A's expression asks for B and B's asks for A, the second ask finds A on the list
  // and raises.
  if (again) throw EParserError(Utf8ToAnsi("Переменная ссылается на саму себя: ") + name);
  evaluating_.push_back(name);
  // The name is popped even when Evaluate throws, so a failed evaluation leaves no name marked as
  // busy.
  TScopeExit leave([this] { evaluating_.pop_back(); });
  return Links.Evaluate(VarToStr(value));
}
