// What an Ogg file's pages show of damage, whatever the codec inside: pages whose check sums fail,
// pages the sequence numbers show missing, and an end cut short. Every encoder closes a stream
// with a page marked end-of-stream; a file cut short stops inside a page or without that page.
// Decoders look once they have read to the end: the libraries skip damaged pages silently where
// no later page shows the hole (at the start of a stream, and at its end).
#pragma once

#include <cstdint>
#include <cstdio>

namespace zdx {

struct OggFileCheck {
  int64_t nDamagedPages = 0;  // pages whose check sums fail, and stretches that are no page at all
  int64_t nMissingPages = 0;  // pages the sequence numbers show missing
  bool bCut = false;          // the file stops inside a page, or after one that does not close
                              // its stream with nothing but sound pages before
};

// Reads the whole file by position, without moving its read position. Nothing is claimed for a
// file that cannot be read that way.
OggFileCheck CheckOggFile(FILE* pFile);

// The bytes of the audio packets in an Ogg file: the bodies of the pages after the stream's
// headers (its comment packet with any pictures included), without the pages' own headers. The
// headers end with the last page that closes a packet at granule position 0, before the first
// page with a later one. Reads by position; 0 for a file that cannot be read that way.
int64_t OggAudioBytes(FILE* pFile);

}  // namespace zdx
