#pragma once
// The standard's Huffman codebooks: the scalefactor book and the eleven
// spectral books, decoded through tables generated from the standard's
// listing (tools/gen_aac_codebooks.py).
#include <cstdint>
#include <span>

#include "engine/aac/bit_reader.h"

namespace sonarelo::aac {

// The index of the next scalefactor codeword (0..120; the difference it
// codes is index - 60).
int decodeScalefactor(BitReader& in);

// Reads past the spectral data of `count` coefficients coded with spectral
// book `book` (1..11): codewords, their sign bits and escapes. False when the
// data cannot be so (an escape longer than the standard allows).
bool skipSpectrum(BitReader& in, int book, int count);

// The index of the next codeword of book (0 for the scalefactors, 1..11):
// for the tests of the tables.
int decodeIndex(BitReader& in, int book);

}  // namespace sonarelo::aac
