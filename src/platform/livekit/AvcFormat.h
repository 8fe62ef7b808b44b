#pragma once

// H.264 in the form a stream sends it (internal to platform/livekit): NAL
// units with 4-byte big-endian lengths, and the parameter sets in an
// AVCDecoderConfigurationRecord.

#include <QByteArray>

#include <cstddef>
#include <cstdint>

namespace olvo::livekit_detail {

// The NAL units of an Annex B byte stream (each after a start code 00 00 01
// or 00 00 00 01) with a 4-byte length before each; parameter sets (SPS,
// PPS) and access-unit delimiters are left out.
QByteArray annexBToAvcc(const uint8_t* data, std::size_t size);

// The AVCDecoderConfigurationRecord of the first SPS and PPS in an Annex B
// byte stream (an encoder's global header); empty when either is missing.
// The encoder's pictures are 8-bit 4:2:0, as the record of a High profile
// states.
QByteArray avcDecoderConfiguration(const QByteArray& annexBParameterSets);

} // namespace olvo::livekit_detail
