// Test-side writer of .lzma (LZMA-alone) streams, one chosen symbol at a time.
//
// An ordinary compressor decides which symbols to emit; this writer emits exactly the symbols the
// caller names, valid or not (a match as the first symbol, a distance beyond the output, an
// end-of-stream marker first), through a real range encoder and the full adaptive LZMA model, so
// that any conforming decoder reads back exactly those symbols. Invalid sequences are still encoded
// bit for bit as the format defines them; only the model of the decoded output has to guess, and it
// reads bytes before the start of the output as 0.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace lzmatest {

// Fields are written as given, with no check, so that a test can write any header a loader may
// meet.
struct StreamHeader {
  uint8_t props;
  uint32_t dict_size;
  uint64_t decoded_size;
};

// Header value that marks a stream whose decoded size is not given (it must end with a marker).
inline constexpr uint64_t kUnknownDecodedSize = ~uint64_t{0};
inline constexpr size_t kHeaderSize = 13;

// The 13 header bytes: properties, dictionary size and decoded size, both little-endian.
std::vector<uint8_t> encode_header(const StreamHeader& header);

// (pb * 5 + lp) * 9 + lc; no range check, so out-of-range bytes can be built too.
uint8_t props_byte(unsigned lc, unsigned lp, unsigned pb);

// Header bytes followed by the compressed data.
std::vector<uint8_t> make_stream(const StreamHeader& header, const std::vector<uint8_t>& data);

class StreamWriter {
 public:
  static constexpr uint32_t kMinMatchLength = 2;
  static constexpr uint32_t kMaxMatchLength = 273;
  static constexpr unsigned kRepCount = 4;

  // lc 0..8, lp 0..4, pb 0..4; anything else throws std::invalid_argument.
  StreamWriter(unsigned lc, unsigned lp, unsigned pb);

  // A literal; after a match or repeat (state 7 and up) it is coded against the byte at rep0.
  void literal(uint8_t byte);

  // A new match. distance counts from 1 (1 = the byte written last); length 2..273, else throws.
  // distance 0 wraps to the end-of-stream code: it writes the marker with the given length.
  void match(uint32_t distance, uint32_t length);

  // A long repeat of remembered distance index 0..3 (all four start at 1); length 2..273.
  void rep(unsigned index, uint32_t length);

  // A one-byte repeat of rep0.
  void short_rep();

  // The end-of-stream marker: a match of length 2 whose distance code is all ones (slot 63,
  // 26 direct bits and 4 align bits set). It adds nothing to output().
  void end_marker();

  // Flushes the range encoder (five low-byte shifts) and returns the compressed data, without a
  // header. Later calls return the same data; symbols after finish() throw std::logic_error.
  std::vector<uint8_t> finish();

  // The bytes a decoder produces for the symbols so far.
  const std::vector<uint8_t>& output() const { return output_; }

  // The byte at rep0 (0 before the output's start): a literal written now, after a match or
  // repeat, is coded against it.
  uint8_t match_byte() const { return byte_back(reps_[0]); }

  // Compressed bytes a decoder reads: its 5 start bytes plus one per range normalisation, the
  // normalisation after the last symbol included. After finish() it equals finish().size(), so a
  // stream cut by one byte starves the decoder's last read. Taken between symbols, it is what a
  // decoder reads when the header's decoded size stops it there.
  size_t decoder_input_bytes() const { return kRangeStartBytes + normalisations_; }

  // True when the last bit written left the range below 2^24: the decoder's normalisation after
  // the last symbol then reads the final byte, after every output byte has been produced.
  bool ends_with_normalisation() const { return last_bit_normalised_; }

  // Overwrites the first compressed byte, which the encoder always writes as 0 and which takes no
  // part in the range coding (liblzma and the SDK's streaming decoder still refuse a non-zero
  // one). Applies to the result of finish(), before or after it is called.
  void set_first_byte(uint8_t b);

 private:
  static constexpr size_t kRangeStartBytes = 5;
  static constexpr unsigned kStates = 12;
  static constexpr unsigned kLiteralStates = 7;  // states below this follow a literal
  static constexpr unsigned kPosStatesMax = 16;
  static constexpr unsigned kLenToPosStates = 4;
  static constexpr unsigned kPosSlotBits = 6;
  static constexpr unsigned kStartPosModelIndex = 4;
  static constexpr unsigned kEndPosModelIndex = 14;  // slots from here use direct + align bits
  static constexpr unsigned kFullDistances = 128;
  static constexpr unsigned kAlignBits = 4;
  static constexpr unsigned kLiteralCoderSize = 0x300;

  using Prob = uint16_t;

  // The three-stage length coder: 8 low and 8 mid symbols per position state, then 256 high.
  struct LengthCoder {
    Prob choice;
    Prob choice2;
    std::array<std::array<Prob, 8>, kPosStatesMax> low;
    std::array<std::array<Prob, 8>, kPosStatesMax> mid;
    std::array<Prob, 256> high;
  };

  // Range encoder
  void encode_bit(Prob& prob, unsigned bit);
  void encode_direct_bits(uint32_t value, unsigned count);
  void shift_low();

  // Model coders
  void encode_tree(Prob* probs, unsigned bits, uint32_t value);
  void encode_reverse_tree(Prob* table, size_t root, unsigned bits, uint32_t value);
  void encode_length(LengthCoder& coder, uint32_t length, unsigned pos_state);
  void encode_distance(uint32_t distance_code, uint32_t length);
  void encode_match_bits(uint32_t distance_code, uint32_t length);

  void check_open() const;
  unsigned pos_state() const;
  uint8_t byte_back(uint32_t distance) const;
  void copy_from(uint32_t distance, uint32_t length);

  unsigned lc_, lp_, pb_;

  // Adaptive probabilities, all starting at half of the 11-bit scale.
  std::array<std::array<Prob, kPosStatesMax>, kStates> is_match_;
  std::array<Prob, kStates> is_rep_;
  std::array<Prob, kStates> is_rep_g0_;
  std::array<Prob, kStates> is_rep_g1_;
  std::array<Prob, kStates> is_rep_g2_;
  std::array<std::array<Prob, kPosStatesMax>, kStates> is_rep0_long_;
  std::array<std::array<Prob, 1u << kPosSlotBits>, kLenToPosStates> pos_slot_;
  std::array<Prob, kFullDistances - kEndPosModelIndex> pos_special_;
  std::array<Prob, 1u << kAlignBits> align_;
  LengthCoder match_length_;
  LengthCoder rep_length_;
  std::vector<Prob> literal_;

  unsigned state_ = 0;
  std::array<uint32_t, kRepCount> reps_{1, 1, 1, 1};
  std::vector<uint8_t> output_;

  // Range encoder state: 33-bit low (the carry lives in bit 32), range, and the pending byte plus
  // the run of 0xFF bytes behind it that a carry may still change.
  uint64_t low_ = 0;
  uint32_t range_ = 0xFFFF'FFFF;
  uint8_t cache_ = 0;
  uint64_t cache_size_ = 1;
  std::vector<uint8_t> data_;
  size_t normalisations_ = 0;
  bool last_bit_normalised_ = false;
  bool finished_ = false;
  bool first_byte_set_ = false;
  uint8_t first_byte_ = 0;
};

}  // namespace lzmatest
