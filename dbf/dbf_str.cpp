/*
 * Defines the fixed texts the header declares, each a printf-style pattern whose placeholders the
 * raising code fills in the order they appear. Block numbers, lengths and counts in the memo texts
 * are %s, so the caller passes them already turned into text.
 */
#include "dbf/dbf_str.h"

const char* const STRING_FILE_NOT_FOUND = "Open: file not found: \"%s\".";
const char* const STRING_RECORD_LOCKED = "Record locked.";
const char* const STRING_WRITE_ERROR = "Error while writing occurred. (Disk full?)";
const char* const STRING_WRITE_INDEX_ERROR = "Error while writing occurred; indexes probably corrupted. (Disk full?)";
const char* const STRING_KEY_VIOLATION =
    "Key violation. (Key already present in file).\r\nIndex: %s\r\nRecord=%d Key='%s'.";
const char* const STRING_INVALID_DBF_FILE = "Invalid DBF file.";
const char* const STRING_MEMO_NO_BLOCK_HEADER =
    "The memo value at block %s of \"%s\" has no block header: the memo file or its block size is damaged.";
const char* const STRING_MEMO_BEYOND_END =
    "The memo value at block %s runs past the end of \"%s\": the memo file is cut short or not the table's.";
// Three arguments, all text: the block being read, the memo file and the block where another value
// starts.
const char* const STRING_MEMO_RUNS_INTO_VALUE =
    "The memo value at block %s of \"%s\" runs into block %s, where another value starts: its length is damaged.";
// Unlike the other memo texts, the file name comes first here, then the free block and the block
// count, all three as text.
const char* const STRING_MEMO_NEXT_FREE_PAST_END =
    "The memo file \"%s\" names block %s as its next free block, past its end (the file holds %s blocks): its "
    "header is damaged, and no value is written there.";
// Its last %s takes a whole message, such as one of the memo texts above, so a memo error is
// reported with the field name and the record number (%d) in front of it.
const char* const STRING_MEMO_FIELD_DAMAGED = "Field '%s' of record %d: %s";
const char* const STRING_MEMO_LENGTH_BELOW_HEADER =
    "Integer overflow: the memo value at block %s of \"%s\" gives the length %s, less than its 8-byte block header.";
// The bounds are written into the text, not filled in: only the rejected count is an argument.
const char* const STRING_INVALID_FIELD_COUNT = "Invalid field count: %d (must be between 1 and 4095).";
// %x prints the field type ordinal in hexadecimal, so an ordinal of 26 shows as 1a.
const char* const STRING_INVALID_FIELD_TYPE =
    "Cannot create field \"%s\", VCL field type %x not supported by DBF.";
const char* const STRING_INDEX_BASED_ON_UNKNOWN_FIELD = "Index based on unknown field \"%s\".";
const char* const STRING_INDEX_BASED_ON_INVALID_FIELD = "Field \"%s\" is an invalid field type to base index on.";
// The limit of 100 is fixed in the text; %d takes the length the expression produced, for example
// 120.
const char* const STRING_INDEX_EXPRESSION_TOO_LONG = "Index result for \"%s\" too long, >100 characters (%d).";
const char* const STRING_INVALID_INDEX_TYPE = "Invalid index type: can only be string or float.";
const char* const STRING_CANNOT_CREATE_INDEX = "Can not create index: too many indexes in file.";
const char* const STRING_NEED_EXCLUSIVE_ACCESS = "Exclusive access is required for this operation.";

const char* const STRING_FIELD_OVERFLOW = "Value does not fit field \"%s\" of %d characters.";
const char* const STRING_INVALID_NUMBER = "Field \"%s\" cannot hold a number that is not finite.";
const char* const STRING_DUPLICATE_FIELD_NAME = "Duplicate field name \"%s\".";
const char* const STRING_EMPTY_FIELD_NAME = "A field has no name.";
const char* const STRING_HEADER_TOO_LARGE = "Table header too large: %d bytes (at most 65535).";
const char* const STRING_RECORD_TOO_LARGE = "Record too large: %d bytes (at most 65535).";
const char* const STRING_INDEX_NOT_OWN =
    "The index file \"%s\" is not this table's: it is left as it is. Move it away to index this table.";
const char* const STRING_CREATE_THROUGH_LINK =
    "Cannot create file \"%s\": the name is a symbolic link. A new file is made under its own name only: remove "
    "the link or choose another name.";
const char* const STRING_CREATE_OVER_OTHERS_FILE =
    "Cannot create file \"%s\": a file of that name belongs to another user. It is left as it is: remove it or "
    "choose another name.";
// Two names: the table asked for and the file name made from it that is too long.
const char* const STRING_CREATE_NAME_TOO_LONG =
    "Cannot create the table \"%s\": the name of its file \"%s\" would be too long for the system.";
// The file that could not be made, then the reason it failed.
const char* const STRING_CREATE_CANNOT_MAKE = "Cannot create file \"%s\": %s.";
const char* const STRING_MEMO_OTHER_CASE =
    "The memo file \"%s\" would be the file \"%s\" in another letter case: it is left as it is. Move it away or "
    "choose another name to make this table.";
const char* const STRING_MEMO_TWO_CASES =
    "The memo file of this table is not clear: \"%s\" and \"%s\" differ only in letter case. Move away the one "
    "that is not this table's.";
const char* const STRING_MEMO_NOT_OWN =
    "The memo file \"%s\" belongs to another table (\"%s\"): it is left as it is. Move it away or choose "
    "another name to make this table.";
const char* const STRING_PACK_INDEX_FILES = "Cannot pack: the table's index files cannot be rebuilt with it.";
const char* const STRING_PACK_MARKER_DAMAGED =
    "An interrupted pack of this table left the file \"%s\", which is damaged: check the table's files, "
    "then delete that file to open the table.";
// Three arguments: the marker file, the file whose step failed and the reason.
const char* const STRING_PACK_NOT_FINISHED =
    "An interrupted pack of this table (recorded in \"%s\") cannot be finished: \"%s\": %s.";
const char* const STRING_PACK_OWNERS_TO_FINISH =
    "An interrupted pack of this table (recorded in \"%s\") names the file \"%s\", which is not this user's to "
    "change: the pack must be finished by its owner.";
const char* const STRING_PACK_UNFINISHED =
    "An interrupted pack of this table (recorded in \"%s\") left it half replaced: it must be finished by its "
    "owner, by an open of the table that may write it.";
const char* const STRING_PACK_TAGS_PENDING =
    "The tags of index file \"%s\" still hold the record numbers from before a pack; open the table for writing "
    "to rebuild them.";
const char* const STRING_PACK_MARKER_FOREIGN =
    "The file \"%s\" left beside the table belongs to another user: it is not acted on. Check the table's files, "
    "then delete that file to open the table.";
const char* const STRING_PACK_MARKER_PASSED_BY =
    "The file \"%s\" left beside the table belongs to another user: it is not acted on, and the table is read as "
    "it stands.";
const char* const STRING_PACK_MARKER_LOCKED =
    "A pack of this table is still running (its file \"%s\" stays locked): try again later.";
// The file that cannot be replaced, then the reason.
const char* const STRING_PACK_CANNOT_REPLACE = "Cannot pack: the file \"%s\" cannot be replaced: %s.";
// Its one argument is the folder, not a file.
const char* const STRING_PACK_NOT_SYNCED =
    "The pack replaced the table's files, but the folder \"%s\" could not be written to the disk: the next open of "
    "the table that may write it finishes the pack.";
const char* const STRING_PACK_IN_MEMORY = "Cannot pack: the table is kept in memory.";
// The file to be made beside the table and the reason it could not be.
const char* const STRING_PACK_CANNOT_CREATE = "Cannot pack: the file \"%s\" cannot be made beside the table: %s.";
