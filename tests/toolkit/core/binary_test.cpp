/*
 * Checks the byte-order helpers: the pointer forms that read and write 16-, 32- and 64-bit values
 * little- and big-endian, the little-endian doubles, and the stream forms that write and read a
 * byte, word, dword, int and double. Each case decodes a known byte string and also encodes its
 * value back, so both directions must agree with the same bytes. A value that a stream cuts short
 * must raise EReadError rather than return part of a value.
 */
#include "toolkit/core/binary.h"

#include <gtest/gtest.h>

#include <string>

#include "toolkit/core/classes.h"
#include "toolkit/core/exceptions.h"

namespace binary_test {

// The big-endian bytes are not listed; each case reverses its little-endian bytes. Values with the
// top bit set (0xFFFE, 0x80000001) show that nothing is sign-extended, and strings holding zero
// bytes need an explicit length, or the literal would stop at the first zero.
TEST(Binary, IntegersByteOrder) {
  struct Case {
    int width;
    uint64_t value;
    std::string le;
  };
  const Case cases[] = {
      {2, 0x1234, "\x34\x12"},
      {2, 0xFFFE, "\xFE\xFF"},
      {4, 0x12345678, "\x78\x56\x34\x12"},
      {4, 0x80000001, std::string("\x01\x00\x00\x80", 4)},
      {8, 0x0102030405060708ull, "\x08\x07\x06\x05\x04\x03\x02\x01"},
      {8, 0xFFFFFFFF00000000ull, std::string("\0\0\0\0\xFF\xFF\xFF\xFF", 8)},
  };
  for (const Case& c : cases) {
    // For example, "\x34\x12" becomes "\x12\x34", the big-endian form of 0x1234.
    const std::string be(c.le.rbegin(), c.le.rend());
    // Reads at an odd offset, to be sure no aligned access is assumed.
    const std::string buffer = "x" + c.le;
    const std::string buffer_be = "x" + be;
    std::string le_out, be_out;
    uint64_t got_le = 0, got_be = 0;
    // The readings are widened into uint64_t, so the same four checks below serve every width.
    switch (c.width) {
      case 2:
        got_le = GetLE16(buffer.data() + 1);
        got_be = GetBE16(buffer_be.data() + 1);
        // The casts only narrow the type; each value in the table fits its width.
        PutLE16(&le_out, static_cast<uint16_t>(c.value));
        PutBE16(&be_out, static_cast<uint16_t>(c.value));
        break;
      case 4:
        got_le = GetLE32(buffer.data() + 1);
        got_be = GetBE32(buffer_be.data() + 1);
        PutLE32(&le_out, static_cast<uint32_t>(c.value));
        PutBE32(&be_out, static_cast<uint32_t>(c.value));
        break;
      case 8:
        got_le = GetLE64(buffer.data() + 1);
        got_be = GetBE64(buffer_be.data() + 1);
        PutLE64(&le_out, c.value);
        PutBE64(&be_out, c.value);
        break;
    }
    EXPECT_EQ(got_le, c.value) << c.width;
    EXPECT_EQ(got_be, c.value) << c.width;
    EXPECT_EQ(le_out, c.le) << c.width;
    EXPECT_EQ(be_out, be) << c.width;
  }
}

// Each Put writes just its own width into the dots. 0x64636261 stored little-endian puts "abcd" at
// 1 to 4, 0x6566 big-endian puts "ef" at 5 and 6, 0x6867 little-endian puts "gh" at 7 and 8, and
// the three trailing dots show that nothing ran past.
TEST(Binary, PointerWritesTouchOnlyTheirBytes) {
  char buffer[12];
  std::fill(buffer, buffer + 12, '.');
  PutLE32(buffer + 1, 0x64636261);
  PutBE16(buffer + 5, 0x6566);
  PutLE16(buffer + 7, 0x6867);
  EXPECT_EQ(std::string(buffer, 12), ".abcdefgh...");
}

TEST(Binary, DoublesAreLittleEndianIeee) {
  struct Case {
    double value;
    std::string bytes;
  };
  const Case cases[] = {
      {1.0, std::string("\0\0\0\0\0\0\xF0\x3F", 8)},
      {-2.5, std::string("\0\0\0\0\0\0\x04\xC0", 8)},
      {0.1, "\x9A\x99\x99\x99\x99\x99\xB9\x3F"},
  };
  for (const Case& c : cases) {
    // The leading "#" makes GetLEDouble read from an odd offset, as the integer cases do.
    std::string out = "#";
    PutLEDouble(&out, c.value);
    EXPECT_EQ(out.substr(1), c.bytes) << c.value;
    EXPECT_EQ(GetLEDouble(out.data() + 1), c.value);
  }
}

// The stream forms write the same bytes as the pointer forms, read them back
// from where the stream stands, and refuse a value the stream cuts short.
TEST(Binary, StreamValuesAreLittleEndianAndNeverPartial) {
  TMemoryStream out;
  WriteByte(out, 0xAB);
  WriteWord(out, 0x1234);
  WriteDword(out, 0x89ABCDEF);
  WriteInt(out, -2);
  WriteDouble(out, -2.5);
  // That is AB, then 0x1234 as 34 12, 0x89ABCDEF as EF CD AB 89, -2 in two's complement as FE FF
  // FF FF, and then the eight bytes of -2.5 from the doubles test.
  const std::string expected = std::string("\xAB\x34\x12\xEF\xCD\xAB\x89\xFE\xFF\xFF\xFF", 11) +
                               std::string("\0\0\0\0\0\0\x04\xC0", 8);
  EXPECT_EQ(std::string(out.Bytes()), expected);

  TStringStream in(expected);
  EXPECT_EQ(ReadByte(in), 0xAB);
  EXPECT_EQ(ReadWord(in), 0x1234);
  EXPECT_EQ(ReadDword(in), 0x89ABCDEFu);
  EXPECT_EQ(ReadInt(in), -2);
  EXPECT_EQ(ReadDouble(in), -2.5);

  // Each reader gets a stream one byte shorter than its value: 0 bytes for a byte, 1 for a word, 3
  // for a dword or an int, and 7 for a double.
  struct Cut {
    int bytes;
    void (*read)(TStream&);
  };
  const Cut cuts[] = {
      {0, [](TStream& s) { ReadByte(s); }},  {1, [](TStream& s) { ReadWord(s); }},
      {3, [](TStream& s) { ReadDword(s); }}, {3, [](TStream& s) { ReadInt(s); }},
      {7, [](TStream& s) { ReadDouble(s); }},
  };
  for (const Cut& c : cuts) {
    TStringStream short_stream(std::string(static_cast<size_t>(c.bytes), '\x01'));
    EXPECT_THROW(c.read(short_stream), EReadError) << c.bytes;
  }
}

}  // namespace binary_test
