// The structure of a PDF file judged byte by byte, as a strict reader would:
// readers such as poppler repair a cross-reference entry one byte short or a
// stream length one byte long without a word, so reading a file back is no
// proof that it was written right.
//
// Every PDF file a test writes under its TempDir folders is judged when the
// test ends (a listener of the test program), and the test fails on a fault.
#pragma once

#include <string>
#include <vector>

namespace testsupport {

// What is wrong with the file's structure; empty when nothing is:
// - it starts with %PDF- and ends with startxref, the table's offset and %%EOF;
// - the table's entries are 20 bytes each, and every entry in use points at
//   "N G obj" of its own number and generation;
// - every stream's /Length (direct, or an object holding the number) ends its
//   data exactly before an end of line and "endstream";
// - every reference "N G R" outside the streams names an object in use;
// - the trailer's /Size is one past the highest object number.
std::vector<std::string> PdfStructureFaults(const std::string& bytes);

}  // namespace testsupport
