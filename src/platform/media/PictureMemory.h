#pragma once

namespace olvo {

// Decoded pictures are large (a phone's 1080 × 1920 frame takes 3 MB as it
// is decoded and 8 MB in BGRA) and are made on many threads. The C library
// serves blocks of this size from memory mapped for each one, until a large
// block is given back: from then on it raises that size to the block's, and
// pictures come from the heaps of the threads that made them, which keep
// what was freed (a caption run's sound, freed once, left a studio growing
// by tens of megabytes a draft switch). Called once at the start of the
// program, before any other thread, this keeps blocks of a megabyte and more
// in mapped memory, given back as they are freed.
void keepPicturesInMappedMemory();

} // namespace olvo
