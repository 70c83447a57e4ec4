// Input formats are chosen by the file's extension; the table in decoder_factory.cpp is the one
// registry of decoders.
#pragma once

namespace zdx {

class CDecoder;

// Pointer into path at its last '.', or null (also for paths shorter than 2 characters). The result
// may contain a directory separator when the only dot is in a folder name.
const char* FindExtension(const char* pszPath);

// A new, unopened decoder for the path's extension (exactly 4 characters, any letter case), owned
// by the caller; null when no decoder matches. Sets no error code.
CDecoder* CreateDecoder(const char* pszPath);

}  // namespace zdx
