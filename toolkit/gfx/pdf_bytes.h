// The bytes of a PDF file as the PDF canvas writes them: numbers in the
// page descriptions, compressed streams, and the big-endian fields of the
// font files it embeds. Internal to the PDF canvas's units.
#pragma once

#include <QByteArray>

#include <cstdint>
#include <initializer_list>
#include <string>

#include "toolkit/core/text.h"

namespace pdf_bytes {

// A number as PDF writes it: an integer plainly, anything else with at most
// four decimals.
void PutNumber(std::string& out, double v);
void PutInt(std::string& out, long long v);
// Each number followed by a blank.
void PutNumbers(std::string& out, std::initializer_list<double> values);
// Four hexadecimal digits.
void PutHex16(std::string& out, unsigned v);
// A character code of one or two bytes inside a literal string: the string's
// own delimiters and a carriage return (read as a line feed) escaped.
void PutCode(std::string& out, unsigned code, int bytes);
// The data compressed for /FlateDecode; EOutOfMemory when it cannot be.
std::string Deflated(const std::string& data, int level);
// A text string of the document's information: UTF-16 with its byte order mark.
std::string PdfTextString(const AnsiString& text);

// Big-endian fields of font tables; 0 for one beyond the table.
uint16_t Get16(const QByteArray& b, qsizetype at);
void Put16(std::string& out, uint32_t v);
void Put32(std::string& out, uint32_t v);
uint32_t TableChecksum(const std::string& table);

}  // namespace pdf_bytes
