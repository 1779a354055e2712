// Fixed-width integer and IEEE double encoding for binary file formats. Table
// headers, memo blocks, BIFF records and compound files are little-endian;
// some index pages keep their keys big-endian. Bytes go through memcpy, never
// through a cast of an unaligned pointer.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <type_traits>

namespace binary_detail {
inline uint64_t GetLE(const void* p, int width) {
  const auto* b = static_cast<const unsigned char*>(p);
  uint64_t v = 0;
  for (int i = width - 1; i >= 0; --i) v = (v << 8) | b[i];
  return v;
}
inline uint64_t GetBE(const void* p, int width) {
  const auto* b = static_cast<const unsigned char*>(p);
  uint64_t v = 0;
  for (int i = 0; i < width; ++i) v = (v << 8) | b[i];
  return v;
}
inline void PutLE(void* p, uint64_t v, int width) {
  unsigned char b[8];
  for (int i = 0; i < width; ++i) b[i] = static_cast<unsigned char>(v >> (8 * i));
  std::memcpy(p, b, static_cast<size_t>(width));
}
inline void PutBE(void* p, uint64_t v, int width) {
  unsigned char b[8];
  for (int i = 0; i < width; ++i) b[i] = static_cast<unsigned char>(v >> (8 * (width - 1 - i)));
  std::memcpy(p, b, static_cast<size_t>(width));
}
inline void Append(std::string* out, uint64_t v, int width, bool big_endian) {
  char b[8];
  if (big_endian) {
    PutBE(b, v, width);
  } else {
    PutLE(b, v, width);
  }
  out->append(b, static_cast<size_t>(width));
}
}  // namespace binary_detail

// Little-endian reads from a byte pointer (any alignment).
inline uint16_t GetLE16(const void* p) { return static_cast<uint16_t>(binary_detail::GetLE(p, 2)); }
inline uint32_t GetLE32(const void* p) { return static_cast<uint32_t>(binary_detail::GetLE(p, 4)); }
inline uint64_t GetLE64(const void* p) { return binary_detail::GetLE(p, 8); }
// An IEEE 754 double stored little-endian.
inline double GetLEDouble(const void* p) {
  const uint64_t bits = GetLE64(p);
  double d;
  std::memcpy(&d, &bits, sizeof d);
  return d;
}

// Little-endian writes to a byte pointer.
inline void PutLE16(void* p, uint16_t v) { binary_detail::PutLE(p, v, 2); }
inline void PutLE32(void* p, uint32_t v) { binary_detail::PutLE(p, v, 4); }
inline void PutLE64(void* p, uint64_t v) { binary_detail::PutLE(p, v, 8); }
inline void PutLEDouble(void* p, double d) {
  uint64_t bits;
  std::memcpy(&bits, &d, sizeof bits);
  PutLE64(p, bits);
}

// Little-endian appends to a byte string.
inline void PutLE16(std::string* out, uint16_t v) { binary_detail::Append(out, v, 2, false); }
inline void PutLE32(std::string* out, uint32_t v) { binary_detail::Append(out, v, 4, false); }
inline void PutLE64(std::string* out, uint64_t v) { binary_detail::Append(out, v, 8, false); }
inline void PutLEDouble(std::string* out, double d) {
  uint64_t bits;
  std::memcpy(&bits, &d, sizeof bits);
  PutLE64(out, bits);
}

// Little-endian values on a byte stream: anything with ReadBuffer and
// WriteBuffer that move exactly the bytes asked or raise (TStream), so a
// stream that ends inside a value raises rather than yielding a part of it.
template <class S>
concept LEByteStream = requires(S& s, void* to, const void* from) {
  s.ReadBuffer(to, int64_t{1});
  s.WriteBuffer(from, int64_t{1});
};

namespace binary_detail {
template <LEByteStream S>
uint64_t ReadLE(S& stream, int width) {
  unsigned char b[8];
  stream.ReadBuffer(b, width);
  return GetLE(b, width);
}
template <LEByteStream S>
void WriteLE(S& stream, uint64_t v, int width) {
  unsigned char b[8];
  PutLE(b, v, width);
  stream.WriteBuffer(b, width);
}
}  // namespace binary_detail

template <LEByteStream S>
uint8_t ReadByte(S& stream) {
  return static_cast<uint8_t>(binary_detail::ReadLE(stream, 1));
}
template <LEByteStream S>
void WriteByte(S& stream, uint8_t value) {
  binary_detail::WriteLE(stream, value, 1);
}
template <LEByteStream S>
uint16_t ReadWord(S& stream) {
  return static_cast<uint16_t>(binary_detail::ReadLE(stream, 2));
}
template <LEByteStream S>
void WriteWord(S& stream, uint16_t value) {
  binary_detail::WriteLE(stream, value, 2);
}
template <LEByteStream S>
uint32_t ReadDword(S& stream) {
  return static_cast<uint32_t>(binary_detail::ReadLE(stream, 4));
}
template <LEByteStream S>
void WriteDword(S& stream, uint32_t value) {
  binary_detail::WriteLE(stream, value, 4);
}
// A signed 32-bit value, stored as its two's-complement dword.
template <LEByteStream S>
int32_t ReadInt(S& stream) {
  return static_cast<int32_t>(ReadDword(stream));
}
template <LEByteStream S>
void WriteInt(S& stream, int32_t value) {
  WriteDword(stream, static_cast<uint32_t>(value));
}
template <LEByteStream S>
double ReadDouble(S& stream) {
  const uint64_t bits = binary_detail::ReadLE(stream, 8);
  double d;
  std::memcpy(&d, &bits, sizeof d);
  return d;
}
template <LEByteStream S>
void WriteDouble(S& stream, double value) {
  uint64_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  binary_detail::WriteLE(stream, bits, 8);
}

// Big-endian reads and writes (index keys and page numbers of some index files).
inline uint16_t GetBE16(const void* p) { return static_cast<uint16_t>(binary_detail::GetBE(p, 2)); }
inline uint32_t GetBE32(const void* p) { return static_cast<uint32_t>(binary_detail::GetBE(p, 4)); }
inline uint64_t GetBE64(const void* p) { return binary_detail::GetBE(p, 8); }
inline void PutBE16(void* p, uint16_t v) { binary_detail::PutBE(p, v, 2); }
inline void PutBE32(void* p, uint32_t v) { binary_detail::PutBE(p, v, 4); }
inline void PutBE64(void* p, uint64_t v) { binary_detail::PutBE(p, v, 8); }
inline void PutBE16(std::string* out, uint16_t v) { binary_detail::Append(out, v, 2, true); }
inline void PutBE32(std::string* out, uint32_t v) { binary_detail::Append(out, v, 4, true); }
inline void PutBE64(std::string* out, uint64_t v) { binary_detail::Append(out, v, 8, true); }

// A structure's little-endian fields as one table of where each lies and
// which member holds it: the table drives both the decoding and the encoding
// of the structure, so that an offset is written once. A member's type says
// its width: uint8_t, uint16_t, uint32_t, or a byte array copied as it is.
template <class S>
struct TLEFieldAt {
  template <class M>
  constexpr TLEFieldAt(int offset, M S::*member) : at(offset), get(&Get<M>), put(&Put<M>), ptr(Erase(member)) {}

  int at;
  void (*get)(const TLEFieldAt&, const uint8_t*, S&);
  void (*put)(const TLEFieldAt&, const S&, uint8_t*);

 private:
  // The member pointer kept whatever its type; Get and Put know it again.
  struct Erased {
    uint8_t S::*u8 = nullptr;
    uint16_t S::*u16 = nullptr;
    uint32_t S::*u32 = nullptr;
    std::array<uint8_t, 3> S::*a3 = nullptr;
  };
  static constexpr Erased Erase(uint8_t S::*m) { return {m, nullptr, nullptr, nullptr}; }
  static constexpr Erased Erase(uint16_t S::*m) { return {nullptr, m, nullptr, nullptr}; }
  static constexpr Erased Erase(uint32_t S::*m) { return {nullptr, nullptr, m, nullptr}; }
  static constexpr Erased Erase(std::array<uint8_t, 3> S::*m) { return {nullptr, nullptr, nullptr, m}; }
  template <class M>
  static void Get(const TLEFieldAt& f, const uint8_t* d, S& s) {
    if constexpr (std::is_same_v<M, uint8_t>) s.*f.ptr.u8 = d[f.at];
    else if constexpr (std::is_same_v<M, uint16_t>) s.*f.ptr.u16 = GetLE16(d + f.at);
    else if constexpr (std::is_same_v<M, uint32_t>) s.*f.ptr.u32 = GetLE32(d + f.at);
    else std::memcpy((s.*f.ptr.a3).data(), d + f.at, 3);
  }
  template <class M>
  static void Put(const TLEFieldAt& f, const S& s, uint8_t* d) {
    if constexpr (std::is_same_v<M, uint8_t>) d[f.at] = s.*f.ptr.u8;
    else if constexpr (std::is_same_v<M, uint16_t>) PutLE16(d + f.at, s.*f.ptr.u16);
    else if constexpr (std::is_same_v<M, uint32_t>) PutLE32(d + f.at, s.*f.ptr.u32);
    else std::memcpy(d + f.at, (s.*f.ptr.a3).data(), 3);
  }
  Erased ptr;
};

// Reads / writes every field of the table.
template <class S, size_t N>
void DecodeFields(const TLEFieldAt<S> (&fields)[N], const uint8_t* d, S& s) {
  for (const TLEFieldAt<S>& f : fields) f.get(f, d, s);
}
template <class S, size_t N>
void EncodeFields(const TLEFieldAt<S> (&fields)[N], const S& s, uint8_t* d) {
  for (const TLEFieldAt<S>& f : fields) f.put(f, s, d);
}
