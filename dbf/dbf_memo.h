// Memo files: the values of memo, blob and OLE fields ('M', 'B', 'G'). The
// record holds a block number as text; the value lives in the table's memo
// file (".dbt" for dBase tables, ".fpt" for FoxPro) as a chain of consecutive
// fixed-size blocks.
//
// Layout. Block n starts at n * block size; the first 512 bytes are the
// header, so the blocks that overlap it are never used for values.
//   dBase (III, IV, 7), integers little-endian:
//     0   next free block (32 bits)
//     16  dBase III: the byte 3
//     20  block size (16 bits; dBase III always uses 512 whatever it says)
//   FoxPro, integers big-endian:
//     0   next free block (32 bits)
//     6   block size (16 bits)
// Values:
//   dBase III   the bytes, then 1A 1A; the rest of the last block blank.
//               There is no length: a reader scans for the terminators.
//   dBase IV/7  block header FF FF 08 00 and the length + 8 (32 bits LE),
//               then the bytes; the rest of the last block blank.
//   FoxPro      block header: type (32 bits BE, 1 = text) and the length
//               (32 bits BE), then the bytes as above.
//
// Accounting: a value that still fits the blocks it held is written over
// them; a longer one gets new blocks at the next free block, which then
// moves past it. Blocks given up are not reused.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "dbf/dbf_pgfile.h"

class TStream;

// The size of a memo file's header as read and written.
inline constexpr int kMemoHeaderSize = 512;

// The header of a dBase memo file (III, IV and 7; layout above). Decode and
// encode are exact inverses: the bytes the engine does not use are kept as
// read.
struct TDbaseMemoHeader {
  static constexpr int kSize = kMemoHeaderSize;
  // The first block no value holds yet.
  uint32_t NextFreeBlock = 0;
  // Byte 16: 3 in a dBase III file.
  uint8_t Dbase3Mark = 0;
  // The block size (dBase III files use 512 whatever it says).
  uint16_t BlockSize = 0;
  // The bytes as read: the engine writes them back unchanged.
  std::array<uint8_t, kSize> Other{};

  static TDbaseMemoHeader DecodeFrom(const uint8_t* d);
  void EncodeTo(uint8_t* d) const;
};

// The header of a FoxPro memo file (big-endian; layout above). Decode and
// encode are exact inverses.
struct TFoxProMemoHeader {
  static constexpr int kSize = kMemoHeaderSize;
  uint32_t NextFreeBlock = 0;
  uint16_t BlockSize = 0;
  std::array<uint8_t, kSize> Other{};

  static TFoxProMemoHeader DecodeFrom(const uint8_t* d);
  void EncodeTo(uint8_t* d) const;
};

// The head before a dBase IV/7 value: FF FF 08 00, then the value's length
// + 8 (32 bits LE). A dBase III value has none: its first bytes are text.
struct TDbaseMemoBlockHead {
  static constexpr int kSize = 8;
  // Whether the block begins with FF FF 08 00.
  bool Marked = true;
  // The value's length plus the head's 8 bytes, as stored.
  uint32_t StoredLength = kSize;

  static TDbaseMemoBlockHead DecodeFrom(const uint8_t* d);
  // Writes the mark and the length (whatever Marked says).
  void EncodeTo(uint8_t* d) const;
};

// The head before a FoxPro value: its type (1 = text) and its length, both
// 32 bits big-endian.
struct TFoxProMemoBlockHead {
  static constexpr int kSize = 8;
  static constexpr uint32_t kTextType = 1;
  uint32_t Type = kTextType;
  uint32_t Length = 0;

  static TFoxProMemoBlockHead DecodeFrom(const uint8_t* d);
  void EncodeTo(uint8_t* d) const;
};

class TMemoFile : public TPagedFile {
 public:
  TMemoFile();
  ~TMemoFile() override;

  // ---- Settings (before OpenMemoFile) ----

  // The table's version (kDbfVersion...): decides the dBase III layout.
  int DbfVersion() const { return version_; }
  void SetDbfVersion(int version) { version_ = version; }
  // The block size a new file is made with; an existing file keeps its own.
  int MemoRecordSize() const { return requested_block_size_; }
  void SetMemoRecordSize(int size) { requested_block_size_ = size; }

  // ---- Operations ----

  // Opens (or, in a creating mode, initialises) the file and takes the block
  // size from its header.
  virtual void OpenMemoFile();
  virtual void CloseMemoFile();
  // Replaces the stream's content with the value that starts at block; an
  // empty value for block <= 0, a block inside the header or past the end.
  // Raises EIntOverflow for a dBase IV block header whose length is below 8
  // and EDbfError for a dBase IV/7 value without a block header (a damaged
  // file or block size): both name the block and the file.
  virtual void ReadMemo(int64_t block, TStream& stream);
  // What reading the value at block would raise (UTF-8), or nothing: the
  // integrity check's verdict is the reader's own.
  std::optional<std::string> ValueFault(int64_t block);
  // The integrity check of one reference to the file: when reading the
  // value at block would raise, adds a line naming this file, the referrer
  // (the record and field that hold block) and the reader's fault.
  void CheckReference(int64_t block, const std::string& referrer, std::vector<std::string>& faults);
  // The integrity check of the file's header: a next free block past the
  // end of the file (the next value would be written there, however far).
  void CheckHeader(std::vector<std::string>& faults);
  // Writes the whole of stream as a value. block is the value's old first
  // block (<= 0: none) and old_size its old length in bytes; on return it is
  // the new first block (0 for an empty stream). Raises EDbfWriteError when
  // the file could not be written; block is then unchanged.
  virtual void WriteMemo(int64_t& block, int64_t old_size, TStream& stream);
  // Gives back the blocks from first on, which values of rows that were not
  // kept took (first: the first block of the first such value): the file
  // ends before them again. Only while the blocks are the file's last, that
  // this open took: when another value was written after them they stay.
  void GiveBackFrom(int64_t first);

  // The block size in use (0 before opening).
  int BlockSize() const { return RecordSize(); }
  // The number of blocks the 512-byte header occupies.
  int64_t HeaderBlocks() const;

  // ---- Layout of the header and the block header ----

  // The block size the header names.
  virtual int BlockSizeInHeader() = 0;
  // The value's length from the block header in the block buffer; -1 when
  // the block does not say (dBase III values).
  virtual int64_t BlockDataLength() = 0;
  virtual int64_t NextFreeBlock() = 0;
  virtual void SetNextFreeBlock(int64_t block) = 0;
  virtual void SetBlockSizeInHeader(int size) = 0;

 protected:
  // The block header of a value of size bytes (8 bytes; nothing for dBase III).
  virtual void PutBlockHeader(uint8_t* block, int64_t size) = 0;
  // Whether the available bytes at a block's start are the head of a value
  // (false where the layout cannot tell a head from a value's bytes).
  virtual bool StartsValue(const uint8_t* bytes, size_t available) const {
    (void)bytes;
    (void)available;
    return false;
  }
  // The next free block's fault: past the end of the file; none when it is not.
  std::optional<std::string> NextFreeFault();
  // Readies the header just read (or zeroed, for a new file) for the table's
  // version; the dBase files mark a dBase III header.
  virtual void PrepareHeader() {}
  // The bytes a value needs before it and after it.
  int ValueHeaderSize() const;
  int TerminatorSize() const;
  // The buffer holding one block.
  uint8_t* BlockBuffer() { return block_buffer_.data(); }
  // The message of a damaged value's error: the text with the block in the
  // buffer and the file's name, then extra.
  std::string DamagedValueText(const char* text, const std::string& extra = std::string()) const;

 private:
  void ReadTerminatedValue(int64_t block, int got, std::string& value);

  int version_ = 0;
  int requested_block_size_ = 0;
  // One block plus a zero byte, so that a scan may look past the block's end.
  std::vector<uint8_t> block_buffer_;
  // The block whose first bytes the buffer holds.
  int64_t buffer_block_ = 0;
  // The end of the blocks this open's last value took at the end of the file.
  int64_t taken_end_ = 0;
  bool opened_ = false;
};

// The dBase III, IV and 7 layouts.
class TDbaseMemoFile : public TMemoFile {
 public:
  int BlockSizeInHeader() override;
  int64_t BlockDataLength() override;
  int64_t NextFreeBlock() override;
  void SetNextFreeBlock(int64_t block) override;
  void SetBlockSizeInHeader(int size) override;

 protected:
  void PutBlockHeader(uint8_t* block, int64_t size) override;
  void PrepareHeader() override;
  bool StartsValue(const uint8_t* bytes, size_t available) const override;

 private:
  TDbaseMemoHeader MemoHeader() const { return TDbaseMemoHeader::DecodeFrom(Header()); }
};

// The FoxPro layout.
class TFoxProMemoFile : public TMemoFile {
 public:
  int BlockSizeInHeader() override;
  int64_t BlockDataLength() override;
  int64_t NextFreeBlock() override;
  void SetNextFreeBlock(int64_t block) override;
  void SetBlockSizeInHeader(int size) override;

 protected:
  void PutBlockHeader(uint8_t* block, int64_t size) override;

 private:
  TFoxProMemoHeader MemoHeader() const { return TFoxProMemoHeader::DecodeFrom(Header()); }
};

// Stands in for a memo file that is missing: every value reads empty. A value
// cannot be stored in it: writing one raises EDbfError "Open: file not found"
// naming the missing file, instead of dropping the value without a word.
class TNullMemoFile : public TMemoFile {
 public:
  void OpenMemoFile() override;
  void CloseMemoFile() override;
  void ReadMemo(int64_t block, TStream& stream) override;
  void WriteMemo(int64_t& block, int64_t old_size, TStream& stream) override;
  bool LockSection(int64_t offset, int64_t length, bool wait) override;
  bool UnlockSection(int64_t offset, int64_t length) override;

  int BlockSizeInHeader() override { return 0; }
  int64_t BlockDataLength() override { return 0; }
  int64_t NextFreeBlock() override { return 0; }
  void SetNextFreeBlock(int64_t) override {}
  void SetBlockSizeInHeader(int) override {}

 protected:
  void PutBlockHeader(uint8_t*, int64_t) override {}
};

// A memo file object of the layout of a table version (not yet opened).
std::unique_ptr<TMemoFile> NewMemoFile(int version);
