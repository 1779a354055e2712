// The field value codec: one field of a record image and a value in the
// data-set framework's layout, both ways. It touches no file: the table's
// level and its way of storing time stamps are all it needs.
#pragma once

#include <cstdint>

#include "dbf/dbf_fields.h"

// How '@' time stamps are stored: as the TDateTime itself or as a BDE stamp.
enum TDateTimeHandling { dtDateTime, dtBDETimeStamp };

struct TDbfFieldCodec {
  // kDbfVersion... of the table.
  int Version = kDbfVersionDBase4;
  TDateTimeHandling DateTimeHandling = dtBDETimeStamp;

  // Reads one field of a record image into dest in the framework's layout for
  // the requested type (text: NUL-terminated, at most Size()+1 bytes;
  // ftSmallint/ftWord/ftBoolean 2 bytes; ftInteger/ftAutoInc 4; others 8).
  // Returns false when the field is empty (null).
  bool Decode(const TDbfFieldDef& field, TFieldType requested, void* dest, const uint8_t* record) const;
  // Writes a value (nullptr = null) into one field of a record image. A value
  // that does not fit raises EDbfError instead of losing digits. The
  // requested type is one the field's letter encodes (Encodes): the table
  // component asks for the type it gave the field.
  void Encode(const TDbfFieldDef& field, TFieldType requested, uint8_t* record, const void* source) const;
  // Whether a field of the letter stores values of the requested type: the
  // binary letters take every number, the text letters text, numbers,
  // Booleans and dates (not raw bytes or BCD).
  static bool Encodes(char letter, TFieldType requested);
};
