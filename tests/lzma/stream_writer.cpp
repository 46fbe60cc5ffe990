#include "stream_writer.h"

#include <algorithm>
#include <bit>
#include <stdexcept>

namespace lzmatest {

namespace {

constexpr unsigned kProbBits = 11;
constexpr uint32_t kProbInit = (1u << kProbBits) / 2;
constexpr unsigned kMoveBits = 5;
constexpr uint32_t kTopValue = 1u << 24;  // the range is renormalised below this

constexpr unsigned kMaxLc = 8, kMaxLp = 4, kMaxPb = 4;

// Distance code of the end-of-stream marker (distance counts from 0 in the code).
constexpr uint32_t kEndMarkerCode = 0xFFFF'FFFF;

template <typename T>
void fill_probs(T& table) {
  if constexpr (requires { table.begin()->begin(); }) {
    for (auto& row : table) fill_probs(row);
  } else {
    std::fill(table.begin(), table.end(), kProbInit);
  }
}

void put_le(std::vector<uint8_t>& out, uint64_t value, unsigned bytes) {
  for (unsigned i = 0; i < bytes; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

}  // namespace

std::vector<uint8_t> encode_header(const StreamHeader& header) {
  std::vector<uint8_t> bytes;
  bytes.push_back(header.props);
  put_le(bytes, header.dict_size, 4);
  put_le(bytes, header.decoded_size, 8);
  return bytes;
}

uint8_t props_byte(unsigned lc, unsigned lp, unsigned pb) {
  return static_cast<uint8_t>((pb * 5 + lp) * 9 + lc);
}

std::vector<uint8_t> make_stream(const StreamHeader& header, const std::vector<uint8_t>& data) {
  std::vector<uint8_t> stream = encode_header(header);
  stream.insert(stream.end(), data.begin(), data.end());
  return stream;
}

StreamWriter::StreamWriter(unsigned lc, unsigned lp, unsigned pb) : lc_(lc), lp_(lp), pb_(pb) {
  if (lc > kMaxLc || lp > kMaxLp || pb > kMaxPb)
    throw std::invalid_argument("lc, lp or pb out of range");
  fill_probs(is_match_);
  fill_probs(is_rep_);
  fill_probs(is_rep_g0_);
  fill_probs(is_rep_g1_);
  fill_probs(is_rep_g2_);
  fill_probs(is_rep0_long_);
  fill_probs(pos_slot_);
  fill_probs(pos_special_);
  fill_probs(align_);
  for (LengthCoder* coder : {&match_length_, &rep_length_}) {
    coder->choice = coder->choice2 = kProbInit;
    fill_probs(coder->low);
    fill_probs(coder->mid);
    fill_probs(coder->high);
  }
  literal_.assign(size_t{kLiteralCoderSize} << (lc + lp), kProbInit);
}

// ---- Range encoder ----

void StreamWriter::encode_bit(Prob& prob, unsigned bit) {
  const uint32_t bound = (range_ >> kProbBits) * prob;
  if (bit == 0) {
    range_ = bound;
    prob = static_cast<Prob>(prob + (((1u << kProbBits) - prob) >> kMoveBits));
  } else {
    low_ += bound;
    range_ -= bound;
    prob = static_cast<Prob>(prob - (prob >> kMoveBits));
  }
  // One shift always suffices: a probability never leaves [31, 2017], so the range stays >= 2^18.
  last_bit_normalised_ = range_ < kTopValue;
  if (last_bit_normalised_) {
    range_ <<= 8;
    shift_low();
    ++normalisations_;
  }
}

void StreamWriter::encode_direct_bits(uint32_t value, unsigned count) {
  while (count-- != 0) {
    range_ >>= 1;
    if ((value >> count) & 1) low_ += range_;
    last_bit_normalised_ = range_ < kTopValue;
    if (last_bit_normalised_) {
      range_ <<= 8;
      shift_low();
      ++normalisations_;
    }
  }
}

// Emits the top byte of low once no carry can reach it any more. A byte of 0xFF stays pending
// (counted in cache_size_) because a later carry turns it into 0x00 and increments the byte before.
void StreamWriter::shift_low() {
  if (static_cast<uint32_t>(low_) < 0xFF00'0000u || (low_ >> 32) != 0) {
    const auto carry = static_cast<uint8_t>(low_ >> 32);
    uint8_t pending = cache_;
    do {
      data_.push_back(static_cast<uint8_t>(pending + carry));
      pending = 0xFF;
    } while (--cache_size_ != 0);
    cache_ = static_cast<uint8_t>(low_ >> 24);
  }
  ++cache_size_;
  low_ = static_cast<uint32_t>(low_) << 8;
}

// ---- Model coders ----

// Bit tree, most significant bit first; node 1 is the root and node n has children 2n and 2n+1.
void StreamWriter::encode_tree(Prob* probs, unsigned bits, uint32_t value) {
  uint32_t node = 1;
  while (bits-- != 0) {
    const unsigned bit = (value >> bits) & 1;
    encode_bit(probs[node], bit);
    node = (node << 1) | bit;
  }
}

// Bit tree walked least significant bit first (distance low bits and align bits); node 1 sits at
// table[root].
void StreamWriter::encode_reverse_tree(Prob* table, size_t root, unsigned bits, uint32_t value) {
  uint32_t node = 1;
  for (unsigned i = 0; i < bits; ++i) {
    const unsigned bit = (value >> i) & 1;
    encode_bit(table[root + node - 1], bit);
    node = (node << 1) | bit;
  }
}

void StreamWriter::encode_length(LengthCoder& coder, uint32_t length, unsigned pos_state) {
  uint32_t symbol = length - kMinMatchLength;
  if (symbol < 8) {
    encode_bit(coder.choice, 0);
    encode_tree(coder.low[pos_state].data(), 3, symbol);
  } else if (symbol < 16) {
    encode_bit(coder.choice, 1);
    encode_bit(coder.choice2, 0);
    encode_tree(coder.mid[pos_state].data(), 3, symbol - 8);
  } else {
    encode_bit(coder.choice, 1);
    encode_bit(coder.choice2, 1);
    encode_tree(coder.high.data(), 8, symbol - 16);
  }
}

// distance_code is the distance minus one. Slots 0..3 are the code itself; a higher slot gives the
// top two bits of the code and its bit length, the rest follows as reverse-tree bits (slots below
// 14) or as direct bits with the low four through the align coder.
void StreamWriter::encode_distance(uint32_t distance_code, uint32_t length) {
  const uint32_t len_state = std::min(length - kMinMatchLength, kLenToPosStates - 1);
  unsigned slot;
  if (distance_code < kStartPosModelIndex) {
    slot = distance_code;
  } else {
    const unsigned top = 31 - std::countl_zero(distance_code);
    slot = 2 * top + ((distance_code >> (top - 1)) & 1);
  }
  encode_tree(pos_slot_[len_state].data(), kPosSlotBits, slot);
  if (slot < kStartPosModelIndex) return;

  const unsigned footer_bits = (slot >> 1) - 1;
  const uint32_t base = (2u | (slot & 1)) << footer_bits;
  const uint32_t footer = distance_code - base;
  if (slot < kEndPosModelIndex) {
    // The slots' trees lie back to back: slot 4 owns entry 0, slot 5 entry 1, slot 6
    // entries 2..4...
    encode_reverse_tree(pos_special_.data(), base - slot, footer_bits, footer);
  } else {
    encode_direct_bits(footer >> kAlignBits, footer_bits - kAlignBits);
    encode_reverse_tree(align_.data(), 1, kAlignBits, footer & ((1u << kAlignBits) - 1));
  }
}

void StreamWriter::encode_match_bits(uint32_t distance_code, uint32_t length) {
  const unsigned ps = pos_state();
  encode_bit(is_match_[state_][ps], 1);
  encode_bit(is_rep_[state_], 0);
  encode_length(match_length_, length, ps);
  encode_distance(distance_code, length);
  state_ = state_ < kLiteralStates ? 7 : 10;
}

// ---- Symbols ----

void StreamWriter::literal(uint8_t byte) {
  check_open();
  const unsigned ps = pos_state();
  encode_bit(is_match_[state_][ps], 0);

  const auto pos = static_cast<uint32_t>(output_.size());
  const unsigned prev = output_.empty() ? 0 : output_.back();
  const size_t context = ((pos & ((1u << lp_) - 1)) << lc_) + (prev >> (8 - lc_));
  Prob* probs = literal_.data() + kLiteralCoderSize * context;

  uint32_t symbol = 1;  // tree node, with the bits coded so far below the leading 1
  if (state_ < kLiteralStates) {
    encode_tree(probs, 8, byte);
  } else {
    // Matched literal: while the bits agree with the byte at rep0, each bit has its own
    // probabilities chosen by the match byte's bit (offset 0x100 or 0x200); after the first
    // disagreement offs becomes 0 and the plain literal tree takes over.
    unsigned match_byte = byte_back(reps_[0]);
    unsigned offs = 0x100;
    for (int i = 7; i >= 0; --i) {
      match_byte <<= 1;
      const unsigned match_bit = match_byte & offs;
      const unsigned bit = (byte >> i) & 1;
      encode_bit(probs[offs + match_bit + symbol], bit);
      symbol = (symbol << 1) | bit;
      offs &= bit ? match_bit : ~match_bit;
    }
  }
  state_ = state_ < 4 ? 0 : state_ < 10 ? state_ - 3 : state_ - 6;
  output_.push_back(byte);
}

void StreamWriter::match(uint32_t distance, uint32_t length) {
  check_open();
  if (length < kMinMatchLength || length > kMaxMatchLength)
    throw std::invalid_argument("match length out of range");
  encode_match_bits(distance - 1, length);
  if (distance == 0) return;  // the end-of-stream code: no output, no distance to remember
  reps_ = {distance, reps_[0], reps_[1], reps_[2]};
  copy_from(distance, length);
}

void StreamWriter::rep(unsigned index, uint32_t length) {
  check_open();
  if (index >= kRepCount) throw std::invalid_argument("rep index out of range");
  if (length < kMinMatchLength || length > kMaxMatchLength)
    throw std::invalid_argument("rep length out of range");
  const unsigned ps = pos_state();
  encode_bit(is_match_[state_][ps], 1);
  encode_bit(is_rep_[state_], 1);
  if (index == 0) {
    encode_bit(is_rep_g0_[state_], 0);
    encode_bit(is_rep0_long_[state_][ps], 1);
  } else {
    encode_bit(is_rep_g0_[state_], 1);
    if (index == 1) {
      encode_bit(is_rep_g1_[state_], 0);
    } else {
      encode_bit(is_rep_g1_[state_], 1);
      encode_bit(is_rep_g2_[state_], index == 3 ? 1 : 0);
    }
    // The used distance moves to the front; the ones before it move back by one.
    const uint32_t distance = reps_[index];
    std::copy_backward(reps_.begin(), reps_.begin() + index, reps_.begin() + index + 1);
    reps_[0] = distance;
  }
  state_ = state_ < kLiteralStates ? 8 : 11;
  encode_length(rep_length_, length, ps);
  copy_from(reps_[0], length);
}

void StreamWriter::short_rep() {
  check_open();
  const unsigned ps = pos_state();
  encode_bit(is_match_[state_][ps], 1);
  encode_bit(is_rep_[state_], 1);
  encode_bit(is_rep_g0_[state_], 0);
  encode_bit(is_rep0_long_[state_][ps], 0);
  state_ = state_ < kLiteralStates ? 9 : 11;
  copy_from(reps_[0], 1);
}

void StreamWriter::end_marker() {
  check_open();
  encode_match_bits(kEndMarkerCode, kMinMatchLength);
}

std::vector<uint8_t> StreamWriter::finish() {
  if (!finished_) {
    // Five shifts push all of low out, so the decoder's code ends up exactly at the coded value.
    for (int i = 0; i < 5; ++i) shift_low();
    finished_ = true;
  }
  std::vector<uint8_t> data = data_;
  if (first_byte_set_ && !data.empty()) data[0] = first_byte_;
  return data;
}

void StreamWriter::set_first_byte(uint8_t b) {
  first_byte_set_ = true;
  first_byte_ = b;
}

// ---- Helpers ----

void StreamWriter::check_open() const {
  if (finished_) throw std::logic_error("symbol after finish()");
}

unsigned StreamWriter::pos_state() const {
  return static_cast<uint32_t>(output_.size()) & ((1u << pb_) - 1);
}

// Byte at distance (1 = last) back from the end of the output; before the output's start it is 0.
uint8_t StreamWriter::byte_back(uint32_t distance) const {
  return distance <= output_.size() ? output_[output_.size() - distance] : 0;
}

// Byte by byte, since a match may overlap the bytes it produces (distance 1 repeats one byte).
void StreamWriter::copy_from(uint32_t distance, uint32_t length) {
  for (uint32_t i = 0; i < length; ++i) output_.push_back(byte_back(distance));
}

}  // namespace lzmatest
