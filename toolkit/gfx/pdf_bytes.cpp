/*
 * Turns numbers, character codes and text into the bytes of a PDF file and of the font files it
 * embeds, each Put function appending to a caller's string. None of the functions keeps state, so
 * they can be called in any order, and Deflated compresses a finished stream in one zlib call.
 */
#include "toolkit/gfx/pdf_bytes.h"

#include <zlib.h>

#include <charconv>
#include <cmath>

#include "toolkit/core/exceptions.h"

namespace pdf_bytes {

// A number as PDF writes it: an integer plainly, anything else with at most
// four decimals. Written as an integer of ten-thousandths: coordinates are
// most of a page's bytes and formatting them as floating point cost more
// than compressing them.
void PutNumber(std::string& out, double v) {
  // Non-finite or huge values go out as 0, and the bound keeps v * 10000 within a long long for
  // llround.
  if (!std::isfinite(v) || std::fabs(v) > 1e14) v = 0;
  // Example: -1.25 gives -12500, so the sign goes out first, 12500 / 10000 writes "1", and the
  // fraction 2500 becomes ".2500", trimmed to ".25".
  long long n = std::llround(v * 10000);
  if (n < 0) {
    out += '-';
    n = -n;
  }
  char buffer[24];
  out.append(buffer, std::to_chars(buffer, buffer + sizeof buffer, n / 10000).ptr);
  int fraction = static_cast<int>(n % 10000);
  if (fraction == 0) return;
  char digits[5] = {'.', static_cast<char>('0' + fraction / 1000), static_cast<char>('0' + fraction / 100 % 10),
                    static_cast<char>('0' + fraction / 10 % 10), static_cast<char>('0' + fraction % 10)};
  size_t length = 5;
  while (digits[length - 1] == '0') --length;
  out.append(digits, length);
}

void PutInt(std::string& out, long long v) {
  char buffer[24];
  out.append(buffer, std::to_chars(buffer, buffer + sizeof buffer, v).ptr);
}

void PutNumbers(std::string& out, std::initializer_list<double> values) {
  for (double v : values) {
    PutNumber(out, v);
    out += ' ';
  }
}

void PutCode(std::string& out, unsigned code, int bytes) {
  // Highest byte first: the two-byte code 0x0128 gives 0x01 and then an escaped "(".
  for (int shift = 8 * (bytes - 1); shift >= 0; shift -= 8) {
    const unsigned byte = (code >> shift) & 0xFF;
    switch (byte) {
      case '(': out += "\\("; break;
      case ')': out += "\\)"; break;
      case '\\': out += "\\\\"; break;
      case '\r': out += "\\r"; break;
      default: out += static_cast<char>(byte);
    }
  }
}

namespace {

constexpr char kHex[] = "0123456789ABCDEF";

}  // namespace

void PutHex16(std::string& out, unsigned v) {
  const char digits[4] = {kHex[(v >> 12) & 15], kHex[(v >> 8) & 15], kHex[(v >> 4) & 15], kHex[v & 15]};
  out.append(digits, 4);
}

std::string Deflated(const std::string& data, int level) {
  // compressBound is the largest size compress2 can produce, so one call is enough; size then
  // holds the real length.
  uLongf size = compressBound(static_cast<uLong>(data.size()));
  std::string result(size, '\0');
  if (compress2(reinterpret_cast<Bytef*>(result.data()), &size, reinterpret_cast<const Bytef*>(data.data()),
                static_cast<uLong>(data.size()), level) != Z_OK)
    throw EOutOfMemory("A PDF stream could not be compressed");
  result.resize(size);
  return result;
}

std::string PdfTextString(const AnsiString& text) {
  std::string out = "<FEFF";
  for (char16_t c : AnsiToWide(text)) PutHex16(out, c);
  out += '>';
  return out;
}

uint16_t Get16(const QByteArray& b, qsizetype at) {
  // A read beyond the data gives 0 instead of failing, so a short or missing table reads as zeros.
  if (at < 0 || at + 2 > b.size()) return 0;
  return static_cast<uint16_t>((static_cast<uint8_t>(b[at]) << 8) | static_cast<uint8_t>(b[at + 1]));
}

void Put16(std::string& out, uint32_t v) {
  out += static_cast<char>((v >> 8) & 0xFF);
  out += static_cast<char>(v & 0xFF);
}

void Put32(std::string& out, uint32_t v) {
  Put16(out, v >> 16);
  Put16(out, v & 0xFFFF);
}

uint32_t TableChecksum(const std::string& table) {
  uint32_t sum = 0;
  // Sums big-endian 32-bit words, padding the last one with zero bytes; the sum wraps modulo 2^32.
  for (size_t i = 0; i < table.size(); i += 4) {
    uint32_t word = 0;
    for (size_t k = 0; k < 4; ++k)
      word = (word << 8) | (i + k < table.size() ? static_cast<uint8_t>(table[i + k]) : 0u);
    sum += word;
  }
  return sum;
}

}  // namespace pdf_bytes
