#pragma once
// The modes a patch selects with its integer parameters: oscillator waveforms, filter
// types and routings, LFO waveforms and polarities, insert effects, compressor
// detectors and the sources of the modulation routes. The numbers are those of the
// song format; values outside a table behave as each unit describes.

#include <cstdint>

namespace synth {

// Oscillator waveform (low three bits of the parameter; 0, 6 and 7 are silent).
enum OscillatorWaveform : std::int32_t {
    kWaveformSilent = 0,
    kWaveformTriangle = 1,  // movable peak: a saw at either end of the shape
    kWaveformPulse = 2,
    kWaveformSine = 3,
    kWaveformNoise = 4,            // white noise through the oscillator's own filter
    kWaveformPhaseModulation = 5,  // a sine moved on by the oscillators before it
};

// Oscillator mode bits.
enum OscillatorModeBits : std::int32_t {
    kOscillatorMultiplies = 1,  // multiply into the voice buffer instead of adding
};

// State-variable filter type (low three bits; 0, 6 and 7 pass the input through).
enum FilterType : std::int32_t {
    kFilterPassThrough = 0,
    kFilterLowPass = 1,
    kFilterBandPass = 2,
    kFilterHighPass = 3,
    kFilterNotch = 4,  // high + low
    kFilterPeak = 5,   // high + band + low
};

// How a voice's two filters are connected; any other value runs them in series.
enum FilterRouting : std::int32_t {
    kRoutingFirstOnly = 0,
    kRoutingSerial = 1,
    kRoutingParallel = 2,
};

// LFO waveform; values beyond the table play the saw.
enum LfoWaveform : std::int32_t {
    kLfoSaw = 0,
    kLfoTriangle = 1,
    kLfoSquare = 2,
    kLfoSine = 3,
    kLfoSampleAndHold = 4,
};

// LFO polarity: how the amount scales the wave (0..1).
enum LfoPolarity : std::int32_t {
    kLfoPositive = 0,  // 0 .. amount
    kLfoNegative = 1,  // 0 .. -amount
    kLfoBipolar = 2,   // -amount/2 .. amount/2
};

// Insert effect type; 10 and above pass the signal through like 0.
enum InsertType : std::int32_t {
    kInsertNone = 0,
    kInsertSaturate = 1,  // arctangent
    kInsertClip = 2,
    kInsertBitCrush = 3,
    kInsertRateReduce = 4,   // sample and hold
    kInsertFirstFilter = 5,  // 5..9: the filter types 1..5
    kInsertLastFilter = 9,
};

// Bits of the compressor's mode word: its detector (peak or RMS, of the mid signal or
// of each side) and whether it is off.
enum CompressorModeBits : std::int32_t {
    kCompressorRms = 1,
    kCompressorPerSide = 2,
    kCompressorOff = 4,
};

// Modulation route sources; 1..7 are the channel's controllers 1..7, and every value
// from kSourceKey up is key tracking.
enum ModulationSource : std::int32_t {
    kSourceVelocity = 0,
    kSourceFirstController = 1,
    kSourceLastController = 7,
    kSourceEnvelope1 = 8,
    kSourceEnvelope2 = 9,
    kSourceLfo1 = 10,
    kSourceLfo2 = 11,
    kSourceKey = 12,
};

}  // namespace synth
