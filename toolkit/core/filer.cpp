/*
 * Reads and writes components in a tagged binary stream: a signature, then each component as class
 * name and name, its property list and its child list, each list ended by the end marker that
 * ReadListEnd checks for (vaNull). TWriter walks a root's published properties (and those it
 * declares through DeclareExtraProperties), and each value is written as one type byte followed by
 * that type's payload. TReader mirrors this: ReadRootComponent reads the tree, creating or reusing
 * components owned by the root. It defers references to components not yet read as fixups that are
 * resolved after the whole tree, and only then calls FinishLoading. Both sides count nesting
 * against kMaxFilerNesting, and the reader checks every length against the bytes left in the
 * stream.
 */
#include "toolkit/core/filer.h"

#include <cmath>
#include <cstring>
#include <limits>

#include "toolkit/core/binary.h"
#include "toolkit/core/scope.h"
#include "toolkit/core/sysutils.h"
#include "toolkit/core/text.h"

namespace filer_detail {
// Used for a malformed structure (bad signature, unknown type byte, missing list marker, oversized
// length), as opposed to a property value of the wrong type.
void InvalidStream() { throw EReadError("Invalid stream format"); }
}  // namespace filer_detail

using filer_detail::InvalidStream;

namespace {

// Raised for a well-formed value that does not fit the property it is read into; it never returns,
// so the switch defaults in the readers need no return.
[[noreturn]] void InvalidValue() { throw EReadError("Invalid property value"); }

// Date and time properties are written as vaDate (a little-endian 8-byte double) instead of the
// 10-byte extended form used for other floats.
bool IsDateType(const TTypeInfo* type) {
  return type == &TypeInfoTDateTime() || type == &TypeInfoTDate() || type == &TypeInfoTTime();
}

}  // namespace

// ---- 80-bit floats ----------------------------------------------------------------

void DoubleToExtended(double value, unsigned char out[10]) {
  // Converts a double to the 10-byte extended layout: 8-byte mantissa with an explicit integer
  // bit, then sign and 15-bit exponent. Example: 1.0 has exponent field 1023 and fraction 0,
  // giving exponent 16383 and mantissa 1<<63.
  uint64_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  const uint16_t sign = (bits >> 63) != 0 ? 0x8000 : 0;
  const int exponent = static_cast<int>((bits >> 52) & 0x7FF);
  const uint64_t fraction = bits & ((uint64_t{1} << 52) - 1);
  uint64_t mantissa = 0;
  int ext_exponent = 0;
  // Infinity and NaN keep the all-ones exponent; the fraction moves up to the top of the 63 bits
  // below the integer bit, so a zero fraction still reads back as infinity.
  if (exponent == 0x7FF) {
    ext_exponent = 0x7FFF;
    mantissa = (uint64_t{1} << 63) | (fraction << 11);
  } else if (exponent != 0) {
    // Rebias from 1023 to 16383; the 52 fraction bits shift up 11 places to sit just under the
    // explicit integer bit.
    ext_exponent = exponent - 1023 + 16383;
    mantissa = (uint64_t{1} << 63) | (fraction << 11);
  } else if (fraction != 0) {
    // A subnormal double is a normal extended number.
    mantissa = fraction << 11;
    // A subnormal value is fraction*2^-1074. With mantissa = fraction<<11 and this exponent, the
    // extended value is mantissa*2^(-1022-63), the same number. Each shift below then halves the
    // exponent's weight, so normalising keeps the value.
    ext_exponent = 16383 - 1022;
    while ((mantissa & (uint64_t{1} << 63)) == 0) {
      mantissa <<= 1;
      --ext_exponent;
    }
  }
  // Zero (both fields 0) falls through with mantissa and exponent 0, and only the sign bit is
  // kept, so -0.0 stays negative.
  PutLE64(out, mantissa);
  PutLE16(out + 8, static_cast<uint16_t>(sign | ext_exponent));
}

double ExtendedToDouble(const unsigned char in[10]) {
  // Reads the layout DoubleToExtended writes. For finite values it scales the 64-bit mantissa by
  // 2^(exponent-16383-63), so 1<<63 with exponent 16383 gives 1.0.
  const uint64_t mantissa = GetLE64(in);
  const uint16_t head = GetLE16(in + 8);
  const bool negative = (head & 0x8000) != 0;
  const int exponent = head & 0x7FFF;
  double value;
  if (exponent == 0x7FFF) {
    // Shifting out the integer bit tests the 63 fraction bits only: all zero is infinity, anything
    // else NaN.
    value = (mantissa << 1) == 0 ? std::numeric_limits<double>::infinity() : std::numeric_limits<double>::quiet_NaN();
  } else {
    value = std::ldexp(static_cast<double>(mantissa), exponent - 16383 - 63);
  }
  return negative ? -value : value;
}

// ---- TWriter ------------------------------------------------------------------------

void TWriter::WriteSignature() { WriteBytes(kFilerSignature, 4); }

void TWriter::WriteRootComponent(TComponent* root) {
  // Sets root_ before writing, so references and method handlers are judged against this root.
  if (root == nullptr) throw EWriteError("Cannot write a nil component");
  root_ = root;
  WriteSignature();
  WriteComponent(root);
}

void TWriter::WriteComponent(TComponent* component) {
  // When called directly without WriteRootComponent, the first component written becomes the root.
  if (root_ == nullptr) root_ = component;
  component->SetComponentStateFlag(csWriting, true);
  // csWriting is cleared on any exit, including an exception from a property getter.
  TScopeExit written([component] { component->SetComponentStateFlag(csWriting, false); });
  WriteStr(component->ClassName());
  WriteStr(component->Name());
  WriteProperties(component);
  // Closes the property list; the second WriteListEnd below closes the child list, which is empty
  // for every component but the root. ReadComponent reads the same two lists.
  WriteListEnd();
  // The root's own components are its children, but for its internal
  // parts, which it makes itself; others carry none.
  if (component == root_) {
    // Children are written whole with their own header and lists; sub-components are skipped
    // because the root makes them itself when it is created.
    for (int i = 0; i < component->ComponentCount(); ++i)
      if (!component->Components(i)->IsSubComponent()) WriteComponent(component->Components(i));
  }
  WriteListEnd();
}

void TWriter::WriteProperties(const TPersistent* instance) {
  // Each nested sub-object or collection item enters here, so the count bounds how deep a chain of
  // object properties can recurse.
  if (++depth_ > kMaxFilerNesting) {
    --depth_;
    throw EWriteError("Objects nest too deeply to be written");
  }
  // Undoes the increment on every exit path.
  TScopeExit leave([this] { --depth_; });
  for (const TPropInfo* prop : instance->ClassInfo()->Properties()) {
    // Only properties that can be read and are stored are written; those without a getter have
    // nothing to write.
    if (prop->HasGetter() && IsStoredProp(instance, *prop)) WriteProperty(instance, *prop);
  }
  // The instance calls DefineProperty or DefineBinaryProperty on this writer for its extra
  // properties; the cast is needed because that declaration is not const.
  const_cast<TPersistent*>(instance)->DeclareExtraProperties(*this);
}

// Prefixes the path of the sub-object being written, so Size inside a Font property goes out as
// "Font.Size"; ReadProperty splits it on the dots.
void TWriter::WritePropName(const AnsiString& name) { WriteStr(prop_path_ + name); }

void TWriter::WriteProperty(const TPersistent* instance, const TPropInfo& prop) {
  const TTypeInfo& type = *prop.PropType;
  if (prop.Kind() == tkClass) {
    TPersistent* object = GetObjectProp(instance, prop);
    if (object == nullptr) return;
    // A component is only referenced, never written inline; nameless components (or components
    // with a nameless owner) cannot be named and their property is left out.
    if (auto* component = dynamic_cast<TComponent*>(object)) {
      // A reference: by name within the root, else owner-qualified.
      if (component->Name().empty()) return;
      AnsiString name = component->Name();
      // A component owned by the root, the root itself and an ownerless one are written by bare
      // name; any other gets "Owner.Name".
      if (component != root_ && component->Owner() != root_ && component->Owner() != nullptr) {
        if (component->Owner()->Name().empty()) return;
        name = component->Owner()->Name() + "." + name;
      }
      WritePropName(prop.Name);
      WriteIdent(name);
    } else if (auto* collection = dynamic_cast<TCollection*>(object)) {
      WritePropName(prop.Name);
      WriteCollection(collection);
    } else {
      // A plain persistent sub-object is written inline; the scoped value lengthens the name
      // prefix for its properties and restores it afterwards.
      TScopedValue<AnsiString> path(prop_path_, prop_path_ + prop.Name + ".");
      WriteProperties(object);
    }
    return;
  }
  if (prop.Kind() == tkMethod) {
    // A handler is written by its method's name, when it was bound by name
    // to a method of the root being written: only there does the name mean
    // that method. A handler bound in code has no name.
    const TMethodRef method = GetMethodProp(instance, prop);
    if (method.Name.empty() || method.Root != root_) return;
    WritePropName(prop.Name);
    WriteIdent(method.Name);
    return;
  }
  // Checked only after class and method properties, which return above; a value equal to its
  // default is left out, and the reader then keeps whatever the object already holds.
  if (IsDefaultValue(instance, prop)) return;
  WritePropName(prop.Name);
  switch (prop.Kind()) {
    case tkInteger:
    case tkInt64: {
      int64_t value = GetOrdProp(instance, prop);
      AnsiString ident;
      // A type with an IntToIdent mapping writes matching values as identifiers, and ReadPropValue
      // maps them back with IdentToInt.
      if (type.IntToIdent != nullptr && type.IntToIdent(value, ident)) {
        WriteIdent(ident);
      } else {
        WriteInteger(value);
      }
      break;
    }
    case tkChar:
      WriteString(AnsiString(1, static_cast<char>(GetOrdProp(instance, prop))));
      break;
    case tkWChar:
      WriteWideString(std::u16string(1, static_cast<char16_t>(GetOrdProp(instance, prop))));
      break;
    case tkEnumeration: {
      int64_t value = GetOrdProp(instance, prop);
      if (&type == &TypeInfoBoolean()) {
        WriteBoolean(value != 0);
      } else {
        AnsiString name = GetEnumName(type, value);
        // A value with no enumeration name cannot be written by name, so writing stops instead of
        // producing a stream the reader would reject.
        if (name.empty()) throw EWriteError(Format("Invalid value %d of %s", {value, prop.Name}));
        WriteIdent(name);
      }
      break;
    }
    case tkSet: {
      // A set type names its members through CompType when it has one. Each set bit goes out as
      // that member's name, ending with an empty name. Example: bits 0b101 write the names of
      // members 0 and 2, then "".
      const TTypeInfo* members = type.CompType != nullptr ? type.CompType : &type;
      uint64_t bits = static_cast<uint64_t>(GetOrdProp(instance, prop));
      WriteValue(vaSet);
      for (int bit = 0; bit < 64; ++bit) {
        if ((bits & (uint64_t{1} << bit)) == 0) continue;
        AnsiString name = GetEnumName(*members, bit);
        if (name.empty()) throw EWriteError(Format("Invalid value %d of %s", {bit, prop.Name}));
        WriteStr(name);
      }
      WriteStr("");
      break;
    }
    case tkFloat:
      if (IsDateType(&type)) {
        WriteDate(GetFloatProp(instance, prop));
      } else {
        WriteFloat(GetFloatProp(instance, prop));
      }
      break;
    case tkString:
    case tkLString:
      WriteString(GetStrProp(instance, prop));
      break;
    case tkWString:
      WriteWideString(AnsiToWide(GetStrProp(instance, prop)));
      break;
    case tkVariant:
      WriteVariant(GetVariantProp(instance, prop));
      break;
    default:
      // Any kind not handled above (arrays, records, interfaces and the like) stops the write.
      throw EWriteError(Format("Property %s cannot be written", {prop.Name}));
  }
}

void TWriter::WriteCollection(const TCollection* collection) {
  // After vaCollection, each item is a vaList holding name/value pairs ended by the list end, and
  // a final list end closes the collection.
  WriteValue(vaCollection);
  for (int i = 0; i < collection->Count(); ++i) {
    WriteListBegin();
    WriteProperties(collection->Items(i));
    WriteListEnd();
  }
  WriteListEnd();
}

void TWriter::WriteValue(TValueType value) {
  const auto byte = static_cast<uint8_t>(value);
  WriteBytes(&byte, 1);
}

void TWriter::WriteInteger(int64_t value) {
  unsigned char b[8];
  // The narrowest of 1, 2, 4 or 8 bytes that holds the value: 100 is vaInt8, 200 is vaInt16
  // (outside -128..127), and 70000 is vaInt32.
  if (value >= INT8_MIN && value <= INT8_MAX) {
    WriteValue(vaInt8);
    b[0] = static_cast<unsigned char>(value);
    WriteBytes(b, 1);
  } else if (value >= INT16_MIN && value <= INT16_MAX) {
    WriteValue(vaInt16);
    PutLE16(b, static_cast<uint16_t>(value));
    WriteBytes(b, 2);
  } else if (value >= INT32_MIN && value <= INT32_MAX) {
    WriteValue(vaInt32);
    PutLE32(b, static_cast<uint32_t>(value));
    WriteBytes(b, 4);
  } else {
    WriteValue(vaInt64);
    PutLE64(b, static_cast<uint64_t>(value));
    WriteBytes(b, 8);
  }
}

void TWriter::WriteBoolean(bool value) { WriteValue(value ? vaTrue : vaFalse); }

void TWriter::WriteFloat(double value) {
  unsigned char b[10];
  DoubleToExtended(value, b);
  WriteValue(vaExtended);
  WriteBytes(b, 10);
}

void TWriter::WriteSingle(float value) {
  uint32_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  unsigned char b[4];
  PutLE32(b, bits);
  WriteValue(vaSingle);
  WriteBytes(b, 4);
}

void TWriter::WriteDate(double value) {
  unsigned char b[8];
  PutLEDouble(b, value);
  WriteValue(vaDate);
  WriteBytes(b, 8);
}

void TWriter::WriteCurrency(int64_t scaled) {
  unsigned char b[8];
  PutLE64(b, static_cast<uint64_t>(scaled));
  WriteValue(vaCurrency);
  WriteBytes(b, 8);
}

void TWriter::WriteString(const AnsiString& value) {
  // Up to 255 bytes uses vaString with a one-byte length. Longer text uses vaLString with a 4-byte
  // little-endian length, so 300 bytes is vaLString, 300, and then the bytes.
  if (value.size() <= 255) {
    WriteValue(vaString);
    WriteStr(value);
    return;
  }
  if (value.size() > INT32_MAX) throw EWriteError("String too long to be written");
  unsigned char b[4];
  PutLE32(b, static_cast<uint32_t>(value.size()));
  WriteValue(vaLString);
  WriteBytes(b, 4);
  WriteBytes(value.data(), static_cast<int64_t>(value.size()));
}

void TWriter::WriteWideString(const std::u16string& value) {
  // The limit keeps the byte count (twice the UTF-16 code units) inside the 32-bit range that
  // ReadWideString checks.
  if (value.size() > INT32_MAX / 2) throw EWriteError("String too long to be written");
  unsigned char b[4];
  PutLE32(b, static_cast<uint32_t>(value.size()));
  WriteValue(vaWString);
  WriteBytes(b, 4);
  std::string bytes;
  // Each code unit is laid out as two little-endian bytes; the length written above counts units,
  // not bytes.
  for (char16_t c : value) PutLE16(&bytes, static_cast<uint16_t>(c));
  WriteBytes(bytes.data(), static_cast<int64_t>(bytes.size()));
}

void TWriter::WriteIdent(const AnsiString& ident) {
  // Case-insensitive, so "true" and "TRUE" are both written as vaTrue. ReadIdent gives back the
  // fixed spellings "False", "True" and "nil".
  if (SameText(ident, "False")) {
    WriteValue(vaFalse);
  } else if (SameText(ident, "True")) {
    WriteValue(vaTrue);
  } else if (SameText(ident, "nil")) {
    WriteValue(vaNil);
  } else {
    WriteValue(vaIdent);
    WriteStr(ident);
  }
}

void TWriter::WriteBinary(const void* data, int64_t size) {
  // The 4-byte length field bounds the size; negative sizes are refused too.
  if (size < 0 || size > INT32_MAX) throw EWriteError("Binary value too long to be written");
  unsigned char b[4];
  PutLE32(b, static_cast<uint32_t>(size));
  WriteValue(vaBinary);
  WriteBytes(b, 4);
  WriteBytes(data, size);
}

void TWriter::WriteVariant(const Variant& value) {
  // Empty is written as vaNil and Null as vaNull, which ReadVariant maps back to an empty and a
  // null Variant.
  switch (value.VarType()) {
    case varEmpty:
      WriteValue(vaNil);
      return;
    case varNull:
      WriteValue(vaNull);
      return;
    case varBoolean:
      WriteBoolean(value.AsBoolean());
      return;
    case varSingle:
      WriteSingle(static_cast<float>(value.AsDouble()));
      return;
    case varDouble:
      WriteFloat(value.AsDouble());
      return;
    case varDate:
      WriteDate(value.AsDateTime());
      return;
    case varCurrency:
      WriteCurrency(value.AsCurrency().Scaled);
      return;
    case varString:
      WriteString(value.AsString());
      return;
    default:
      // All remaining variant types are written as integers via AsInt64. A value of 5 written this
      // way comes back as an int Variant, because ReadVariant turns vaInt8..vaInt32 into int.
      if (value.IsArray()) throw EWriteError("Variant arrays cannot be written");
      WriteInteger(value.AsInt64());
      return;
  }
}

void TWriter::WriteStr(const AnsiString& value) {
  // A name or short string has a one-byte length; the error message shows at most 64 characters of
  // the text.
  if (value.size() > 255) throw EWriteError(Format("Name too long to be written: %s", {value.substr(0, 64)}));
  const auto length = static_cast<uint8_t>(value.size());
  WriteBytes(&length, 1);
  WriteBytes(value.data(), static_cast<int64_t>(value.size()));
}

void TWriter::DefineProperty(const AnsiString& name, TReaderProc, TWriterProc write, bool has_data) {
  // Writes name and data only when the object reports data and gives a writer callback; otherwise
  // the property is absent from the stream.
  if (!has_data || !write) return;
  WritePropName(name);
  write(*this);
}

void TWriter::DefineBinaryProperty(const AnsiString& name, TStreamProc, TStreamProc write, bool has_data) {
  if (!has_data || !write) return;
  // The callback writes into a memory stream first, so the length is known before the vaBinary
  // header goes out.
  TMemoryStream data;
  write(data);
  WritePropName(name);
  WriteBinary(data.Memory(), data.Size());
}

// ---- TReader ------------------------------------------------------------------------

void TReader::ReadBytes(void* data, int64_t size) { stream_.ReadBuffer(data, size); }

int64_t TReader::CheckedLength(int64_t length) {
  // Every length read from the stream is compared with the bytes that remain before anything is
  // allocated. With Size 100 and Position 90, a length of 20 raises InvalidStream.
  if (length < 0 || length > stream_.Size() - stream_.Position()) InvalidStream();
  return length;
}

void TReader::Enter() {
  // Paired with Leave at the end of the recursive readers, this bounds how deep nested lists,
  // components and collections can recurse.
  if (++depth_ > kMaxFilerNesting) throw EReadError("Stream nests too deeply");
}

void TReader::ReadSignature() {
  char signature[4];
  // A short read and a wrong signature are reported the same way.
  if (stream_.Read(signature, 4) != 4 || std::memcmp(signature, kFilerSignature, 4) != 0) InvalidStream();
}

TValueType TReader::ReadValue() {
  uint8_t byte;
  ReadBytes(&byte, 1);
  // Type bytes above kMaxValueType are refused here, so every switch on a TValueType sees only
  // known values.
  if (byte > kMaxValueType) InvalidStream();
  return static_cast<TValueType>(byte);
}

TValueType TReader::NextValue() {
  TValueType value = ReadValue();
  // Peeks at the type: reads and validates it, then steps back one byte so the typed reader
  // consumes it.
  stream_.Seek(-1, soFromCurrent);
  return value;
}

bool TReader::EndOfList() {
  uint8_t byte;
  ReadBytes(&byte, 1);
  stream_.Seek(-1, soFromCurrent);
  // Peeks at the raw byte without checking its type; the list end marker is vaNull.
  return byte == vaNull;
}

void TReader::ReadListBegin() {
  if (ReadValue() != vaList) InvalidStream();
}

void TReader::ReadListEnd() {
  if (ReadValue() != vaNull) InvalidStream();
}

int64_t TReader::ReadInteger() {
  unsigned char b[8];
  switch (ReadValue()) {
    case vaInt8:
      ReadBytes(b, 1);
      // Each width is sign-extended through its signed type, so the byte 0xFF read as vaInt8 is
      // -1.
      return static_cast<int8_t>(b[0]);
    case vaInt16:
      ReadBytes(b, 2);
      return static_cast<int16_t>(GetLE16(b));
    case vaInt32:
      ReadBytes(b, 4);
      return static_cast<int32_t>(GetLE32(b));
    case vaInt64:
      ReadBytes(b, 8);
      return static_cast<int64_t>(GetLE64(b));
    default:
      InvalidValue();
  }
}

bool TReader::ReadBoolean() {
  switch (ReadValue()) {
    case vaTrue:
      return true;
    case vaFalse:
      return false;
    default:
      InvalidValue();
  }
}

double TReader::ReadFloat() {
  unsigned char b[10];
  double value;
  // Peeks first because the currency and integer branches hand the type byte to their own readers.
  switch (NextValue()) {
    case vaExtended:
      ReadValue();
      ReadBytes(b, 10);
      value = ExtendedToDouble(b);
      break;
    case vaSingle: {
      ReadValue();
      ReadBytes(b, 4);
      uint32_t bits = GetLE32(b);
      float f;
      std::memcpy(&f, &bits, sizeof f);
      value = f;
      break;
    }
    case vaDate:
      ReadValue();
      ReadBytes(b, 8);
      value = GetLEDouble(b);
      break;
    case vaCurrency:
      // Currency is stored scaled by 10000, so a scaled 15000 reads as 1.5.
      value = static_cast<double>(ReadCurrency()) / 10000.0;
      break;
    default:
      value = static_cast<double>(ReadInteger());
      break;
  }
  // Infinities and NaNs are no property's value and have no text form.
  if (!std::isfinite(value)) InvalidValue();
  return value;
}

int64_t TReader::ReadCurrency() {
  switch (NextValue()) {
    case vaCurrency: {
      ReadValue();
      unsigned char b[8];
      ReadBytes(b, 8);
      return static_cast<int64_t>(GetLE64(b));
    }
    case vaInt8:
    case vaInt16:
    case vaInt32:
    case vaInt64: {
      int64_t value = ReadInteger();
      // Rejects integers whose scaled value would overflow int64; 922337203685477 is the largest
      // allowed after the division.
      if (value > INT64_MAX / 10000 || value < INT64_MIN / 10000) InvalidValue();
      return value * 10000;
    }
    default: {
      double value = ReadFloat() * 10000.0;
      // The negated form also refuses NaN, whose comparison is false. The bound keeps the rounded
      // value inside int64; 1.25 becomes 12500.
      if (!(std::fabs(value) < 9.2e18)) InvalidValue();
      return static_cast<int64_t>(std::llround(value));
    }
  }
}

AnsiString TReader::ReadStr() {
  uint8_t length;
  ReadBytes(&length, 1);
  AnsiString s(length, '\0');
  // An empty string reads no bytes after its length.
  if (length > 0) ReadBytes(s.data(), length);
  return s;
}

AnsiString TReader::ReadString() {
  unsigned char b[4];
  switch (NextValue()) {
    case vaString:
      ReadValue();
      return ReadStr();
    case vaLString:
    case vaUTF8String: {
      bool utf8 = ReadValue() == vaUTF8String;
      ReadBytes(b, 4);
      AnsiString s(static_cast<size_t>(CheckedLength(GetLE32(b))), '\0');
      if (!s.empty()) ReadBytes(s.data(), static_cast<int64_t>(s.size()));
      // UTF-8 text is converted to ANSI; vaLString bytes are returned as they are.
      return utf8 ? Utf8ToAnsi(s) : s;
    }
    case vaWString:
      return WideToAnsi(ReadWideString());
    default:
      InvalidValue();
  }
}

std::u16string TReader::ReadWideString() {
  // Any non-wide string type is read as ANSI and widened, so a character property accepts every
  // string form.
  if (NextValue() != vaWString) return AnsiToWide(ReadString());
  ReadValue();
  unsigned char b[4];
  ReadBytes(b, 4);
  int64_t count = GetLE32(b);
  // The count is in code units, so the checked byte length is twice that.
  std::string bytes(static_cast<size_t>(CheckedLength(count * 2)), '\0');
  if (!bytes.empty()) ReadBytes(bytes.data(), static_cast<int64_t>(bytes.size()));
  std::u16string s(static_cast<size_t>(count), u'\0');
  for (size_t i = 0; i < s.size(); ++i) s[i] = static_cast<char16_t>(GetLE16(bytes.data() + 2 * i));
  return s;
}

AnsiString TReader::ReadIdent() {
  switch (ReadValue()) {
    case vaIdent:
      return ReadStr();
    case vaFalse:
      return "False";
    case vaTrue:
      return "True";
    case vaNil:
      return "nil";
    case vaNull:
      // vaNull maps to "Null", which WriteIdent does not produce.
      return "Null";
    default:
      InvalidValue();
  }
}

std::string TReader::ReadBinary() {
  if (ReadValue() != vaBinary) InvalidValue();
  unsigned char b[4];
  ReadBytes(b, 4);
  // The payload is copied out whole; the length is checked against the remaining stream first.
  std::string data(static_cast<size_t>(CheckedLength(GetLE32(b))), '\0');
  if (!data.empty()) ReadBytes(data.data(), static_cast<int64_t>(data.size()));
  return data;
}

Variant TReader::ReadVariant() {
  switch (NextValue()) {
    case vaNil:
      ReadValue();
      return Variant();
    case vaNull:
      ReadValue();
      return Variant::MakeNull();
    case vaFalse:
    case vaTrue:
      // ReadBoolean consumes the type byte itself, as do the integer, float, currency and string
      // readers below, so these cases only peek.
      return Variant(ReadBoolean());
    case vaInt8:
    case vaInt16:
    case vaInt32: {
      return Variant(static_cast<int>(ReadInteger()));
    }
    case vaInt64:
      return Variant(static_cast<long long>(ReadInteger()));
    case vaExtended:
      return Variant(ReadFloat());
    case vaSingle:
      return Variant(static_cast<float>(ReadFloat()));
    case vaDate:
      // The date branch of ReadFloat reads the 8-byte double, and FromDate marks the Variant as a
      // date.
      return Variant::FromDate(ReadFloat());
    case vaCurrency:
      return Variant(Currency::FromScaled(ReadCurrency()));
    case vaString:
    case vaLString:
    case vaWString:
    case vaUTF8String:
      return Variant(ReadString());
    default:
      InvalidValue();
  }
}

// Consumes one value of any type without storing it, recursing into lists and collection items.
// Enter bounds the nesting.
void TReader::SkipValue() {
  Enter();
  switch (NextValue()) {
    case vaList:
      ReadValue();
      while (!EndOfList()) SkipValue();
      ReadListEnd();
      break;
    case vaIdent:
      ReadValue();
      ReadStr();
      break;
    case vaBinary:
      ReadBinary();
      break;
    case vaSet:
      ReadValue();
      // A set ends with its first empty member name.
      while (!ReadStr().empty()) {
      }
      break;
    case vaCollection:
      ReadValue();
      while (!EndOfList()) {
        TValueType next = NextValue();
        // An integer before an item is read and dropped, as ReadCollection does; each item then
        // holds name/value pairs.
        if (next == vaInt8 || next == vaInt16 || next == vaInt32 || next == vaInt64) ReadInteger();
        ReadListBegin();
        while (!EndOfList()) {
          ReadStr();
          SkipValue();
        }
        ReadListEnd();
      }
      ReadListEnd();
      break;
    case vaString:
    case vaLString:
    case vaUTF8String:
    case vaWString:
      // Every string form goes through ReadWideString, which converts the non-wide ones and checks
      // their lengths.
      ReadWideString();
      break;
    case vaInt8:
    case vaInt16:
    case vaInt32:
    case vaInt64:
      ReadInteger();
      break;
    case vaCurrency:
      ReadCurrency();
      break;
    case vaExtended:
    case vaSingle:
    case vaDate: {
      // Skipping accepts any bit pattern, including those ReadFloat refuses.
      static constexpr int kSizes[] = {10, 4, 8};
      TValueType kind = ReadValue();
      unsigned char b[10];
      // Index 0, 1 and 2 give the payload sizes of extended, single and date.
      ReadBytes(b, kSizes[kind == vaExtended ? 0 : (kind == vaSingle ? 1 : 2)]);
      break;
    }
    default:
      // Any other type is taken as its single type byte with no payload.
      ReadValue();
      break;
  }
  Leave();
}

void TReader::ReadHeader(AnsiString& class_name, AnsiString& name) {
  uint8_t prefix;
  ReadBytes(&prefix, 1);
  // A first byte whose high four bits are all set is a prefix. With ffChildPos in it, an integer
  // follows and is dropped. Otherwise the byte is the class name's length and is put back.
  if ((prefix & 0xF0) == 0xF0) {
    if ((prefix & ffChildPos) != 0) ReadInteger();
  } else {
    stream_.Seek(-1, soFromCurrent);
  }
  class_name = ReadStr();
  name = ReadStr();
  if (class_name.empty()) InvalidStream();
}

TComponent* TReader::ReadRootComponent(TComponent* root) {
  if (root == nullptr) throw EReadError("Cannot read into a nil component");
  root_ = root;
  // Resets state from any earlier read, so one reader can read several roots in turn.
  loaded_.clear();
  fixups_.clear();
  depth_ = 0;
  ReadSignature();
  AnsiString class_name, name;
  ReadHeader(class_name, name);
  // A stored name is taken over only when it differs from the root's current name, ignoring case.
  // If the owner already holds it, _1, _2 and so on are tried: with "Form1" taken, the root
  // becomes "Form1_1".
  if (!name.empty() && !SameText(name, root->Name())) {
    // Another component of the owner may hold the name already: number it.
    AnsiString unique = name;
    TComponent* owner = root->Owner();
    for (int n = 1; owner != nullptr && owner->FindComponent(unique) != nullptr; ++n) {
      unique = name + "_" + IntToStr(n);
    }
    root->SetName(unique);
  }
  // A failed read leaves what it read in place, but nothing stays loading.
  TScopeFail unload([this] {
    // Runs only when an exception leaves this function; csLoading and csReading are cleared on
    // every component read so far.
    for (TComponent* component : loaded_) {
      component->SetComponentStateFlag(csLoading, false);
      component->SetComponentStateFlag(csReading, false);
    }
  });
  ReadComponent(root);
  // Fixups resolve after the whole tree was read, so a property may name a component that appears
  // later in the stream.
  ResolveFixups();
  // FinishLoading runs in reading order, which starts with the root, because ReadComponent records
  // a component before its children.
  for (TComponent* component : loaded_) component->FinishLoading();
  return root;
}

void TReader::ResolveFixups() {
  for (const Fixup& fixup : fixups_) {
    TComponent* target = FindReference(fixup.name);
    // A name still not found once everything is read stops the load.
    if (target == nullptr) throw EReadError(Format("Unresolved reference to %s", {fixup.name}));
    // Walk the sub-object path again from the component: what was read
    // after the reference may have replaced the sub-objects.
    TPersistent* owner = fixup.instance;
    size_t start = 0;
    while (owner != nullptr && start < fixup.path.size()) {
      size_t dot = fixup.path.find('.', start);
      if (dot == AnsiString::npos) dot = fixup.path.size();
      const TPropInfo* step = GetPropInfo(owner, fixup.path.substr(start, dot - start));
      // Each step must be a readable class-typed property; a step that no longer leads to an
      // object ends the walk with nullptr.
      owner = step != nullptr && step->Kind() == tkClass && step->HasGetter() ? GetObjectProp(owner, *step) : nullptr;
      start = dot + 1;
    }
    // When the path no longer leads to an object, this fixup is passed over without an error.
    if (owner != nullptr) SetObjectProp(owner, *fixup.prop, target);
  }
}

TComponent* TReader::FindReference(const AnsiString& name) const {
  size_t dot = name.find('.');
  if (dot == AnsiString::npos) {
    // A bare name means the root itself (when named) or one of the root's own components.
    if (!root_->Name().empty() && SameText(name, root_->Name())) return root_;
    return root_->FindComponent(name);
  }
  // A dotted name resolves only when its first part is the root's name, and then looks up the rest
  // among the root's components; any other owner-qualified name gives nullptr.
  if (!root_->Name().empty() && SameText(name.substr(0, dot), root_->Name())) {
    return root_->FindComponent(name.substr(dot + 1));
  }
  return nullptr;
}

void TReader::ReadComponent(TComponent* component) {
  Enter();
  component->SetComponentStateFlag(csLoading, true);
  component->SetComponentStateFlag(csReading, true);
  // Recorded before reading, so the failure handler in ReadRootComponent also clears this
  // component's flags.
  loaded_.push_back(component);
  {
    // csReading ends with this component's lists even on an exception; csLoading stays set until
    // FinishLoading.
    TScopeExit read([component] { component->SetComponentStateFlag(csReading, false); });
    while (!EndOfList()) ReadProperty(component);
    ReadListEnd();
    while (!EndOfList()) ReadChild();
    ReadListEnd();
  }
  Leave();
}

void TReader::ReadChild() {
  AnsiString class_name, name;
  ReadHeader(class_name, name);
  // A named child the root already owns (for example one its constructor made) is read into in
  // place instead of being created again.
  TComponent* child = name.empty() ? nullptr : root_->FindComponent(name);
  if (child == nullptr) {
    const TClassInfo& cls = FindClass(class_name);
    if (!cls.InheritsFrom(TComponent::StaticClassInfo())) InvalidStream();
    // Every child, at any depth, is created owned by root_, and only classes descending from
    // TComponent are accepted.
    child = static_cast<TComponent*>(cls.CreateInstance(root_));
    // If naming fails (invalid or duplicate name), the new child is freed before the exception
    // leaves.
    TScopeFail unmade([child] { child->Free(); });
    child->SetName(name);
  }
  ReadComponent(child);
}

void TReader::ReadProperty(TPersistent* instance) {
  const AnsiString full_name = ReadStr();
  TPersistent* target = instance;
  size_t start = 0;
  // Walks the dotted prefix through class-typed sub-objects: "Font.Size" reads the Font object and
  // sets Size on it.
  for (size_t dot = full_name.find('.'); dot != AnsiString::npos; dot = full_name.find('.', start)) {
    const TPropInfo* prop = GetPropInfo(target, full_name.substr(start, dot - start));
    TPersistent* object =
        prop != nullptr && prop->Kind() == tkClass && prop->HasGetter() ? GetObjectProp(target, *prop) : nullptr;
    if (object == nullptr) throw EReadError(Format("Property %s does not exist", {full_name}));
    target = object;
    start = dot + 1;
  }
  const AnsiString name = full_name.substr(start);
  if (const TPropInfo* prop = GetPropInfo(target, name)) {
    auto* component = dynamic_cast<TComponent*>(instance);
    // The top-level component is passed as the fixup owner together with the sub-object path
    // ("Font"), so ResolveFixups can walk it again. A collection item is no component, so it
    // passes nullptr.
    ReadPropValue(target, *prop, component, start > 0 ? full_name.substr(0, start - 1) : AnsiString());
    return;
  }
  bool found = false;
  {
    // A name that is not published is offered to DeclareExtraProperties. Only the declaration
    // whose name matches defining_ reads its value, and it sets defined_; both values are restored
    // afterwards.
    TScopedValue<AnsiString> defining(defining_, name);
    TScopedValue<bool> defined(defined_, false);
    target->DeclareExtraProperties(*this);
    found = defined_;
  }
  if (!found) throw EReadError(Format("Property %s does not exist", {full_name}));
}

void TReader::ReadPropValue(TPersistent* instance, const TPropInfo& prop, TComponent* fixup_owner,
                            const AnsiString& path) {
  const TTypeInfo& type = *prop.PropType;
  switch (prop.Kind()) {
    case tkInteger:
    case tkInt64: {
      int64_t value;
      if (NextValue() == vaIdent) {
        AnsiString ident = ReadIdent();
        if (type.IdentToInt == nullptr || !type.IdentToInt(ident, value)) InvalidValue();
      } else {
        value = ReadInteger();
      }
      // Identifiers and integers alike must fall inside the type's MinValue..MaxValue range.
      if (value < type.MinValue || value > type.MaxValue) InvalidValue();
      SetOrdProp(instance, prop, value);
      return;
    }
    case tkChar:
    case tkWChar: {
      std::u16string text = ReadWideString();
      // Exactly one code unit is required; for tkChar the first byte of its ANSI form is stored.
      if (text.size() != 1) InvalidValue();
      int64_t code = prop.Kind() == tkChar ? static_cast<unsigned char>(WideToAnsi(text)[0]) : text[0];
      SetOrdProp(instance, prop, code);
      return;
    }
    case tkEnumeration: {
      if (&type == &TypeInfoBoolean()) {
        SetOrdProp(instance, prop, ReadBoolean() ? 1 : 0);
        return;
      }
      int64_t value = GetEnumValue(type, ReadIdent());
      // GetEnumValue gives a negative value for an unknown name.
      if (value < 0) InvalidValue();
      SetOrdProp(instance, prop, value);
      return;
    }
    case tkSet: {
      if (ReadValue() != vaSet) InvalidValue();
      const TTypeInfo& members = type.CompType != nullptr ? *type.CompType : type;
      uint64_t bits = 0;
      for (AnsiString name = ReadStr(); !name.empty(); name = ReadStr()) {
        int64_t value = GetEnumValue(members, name);
        // Each member must map to bit 0..63 of the 64-bit value passed to SetOrdProp.
        if (value < 0 || value >= 64) InvalidValue();
        bits |= uint64_t{1} << value;
      }
      SetOrdProp(instance, prop, static_cast<int64_t>(bits));
      return;
    }
    case tkFloat:
      SetFloatProp(instance, prop, ReadFloat());
      return;
    case tkString:
    case tkLString:
    case tkWString:
      SetStrProp(instance, prop, ReadString());
      return;
    case tkVariant:
      SetVariantProp(instance, prop, ReadVariant());
      return;
    case tkMethod: {
      if (NextValue() == vaNil) {
        // vaNil clears the handler, storing an empty TMethodInfo.
        ReadValue();
        prop.SetMethod(*instance, *root_, TMethodInfo{});
        return;
      }
      // The root's published method of that name, as the class library
      // binds it; a name the root does not publish cannot be read.
      const TMethodInfo* method = root_->ClassInfo()->FindMethod(ReadIdent());
      if (method == nullptr) InvalidValue();
      prop.SetMethod(*instance, *root_, *method);
      return;
    }
    case tkClass:
      break;
    default:
      InvalidValue();
  }
  switch (NextValue()) {
    case vaCollection: {
      auto* collection = dynamic_cast<TCollection*>(GetObjectProp(instance, prop));
      // A collection value is only read into the collection the property already holds; the
      // property is never replaced.
      if (collection == nullptr) InvalidValue();
      ReadValue();
      ReadCollection(collection);
      return;
    }
    case vaNil:
      ReadValue();
      SetObjectProp(instance, prop, nullptr);
      return;
    case vaIdent: {
      AnsiString name = ReadIdent();
      if (TComponent* target = FindReference(name)) {
        SetObjectProp(instance, prop, target);
      } else if (fixup_owner != nullptr && prop.HasSetter()) {
        // Named components may follow later in the stream.
        fixups_.push_back(Fixup{fixup_owner, path, &prop, name});
      } else {
        throw EReadError(Format("Unresolved reference to %s", {name}));
      }
      return;
    }
    default:
      InvalidValue();
  }
}

void TReader::ReadCollection(TCollection* collection) {
  Enter();
  {
    TChangesScope update(*collection);
    // An empty item list leaves the existing items in place; otherwise they are cleared before the
    // stream's items are added.
    if (!EndOfList()) collection->Clear();
    while (!EndOfList()) {
      TValueType next = NextValue();
      // The optional integer before each item is read and dropped.
      if (next == vaInt8 || next == vaInt16 || next == vaInt32 || next == vaInt64) ReadInteger();
      ReadListBegin();
      // Each item is created at the end and filled from its name/value pairs.
      TCollectionItem* item = collection->Add();
      while (!EndOfList()) ReadProperty(item);
      ReadListEnd();
    }
    ReadListEnd();
  }
  Leave();
}

void TReader::DefineProperty(const AnsiString& name, TReaderProc read, TWriterProc, bool) {
  // Runs only the first declaration whose name matches defining_ (ignoring case) and that gives a
  // read callback; later matches are passed over.
  if (defined_ || !read || !SameText(name, defining_)) return;
  defined_ = true;
  read(*this);
}

void TReader::DefineBinaryProperty(const AnsiString& name, TStreamProc read, TStreamProc, bool) {
  if (defined_ || !read || !SameText(name, defining_)) return;
  defined_ = true;
  std::string bytes = ReadBinary();
  TMemoryStream data;
  data.WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
  // Rewinds the copied bytes so the callback reads them from the start.
  data.SetPosition(0);
  read(data);
}
