// Output names of a batch from a pattern such as "{artist}/{album}/{track} - {title}.{ext}".
// Fields come from the input's path, the output format and the input's tags; a field's value never
// leaves the folder it is written in ('/' and control characters are replaced), and an empty field
// takes a stand-in, so every input gets a usable name.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace zdx::cli {

// What the fields of one input are made of.
struct SNameSource {
  std::string strStem;     // the input's file name without its extension
  std::string strDir;      // its folder below the folder it was found in ("" for files named)
  std::string strExt;      // the output format's usual extension, without the dot
  std::string strBitrate;  // "128": the output's bit rate in kbit/s, or what stands for it
  // The input's tags as the control lists them (upper-case keys).
  std::vector<std::pair<std::string, std::string>> tags;
};

// The default pattern: the input's name with the output's extension, in its mirrored folder.
inline constexpr const char* kDefaultNamePattern = "{dir}/{stem}.{ext}";

// The fields and what a missing tag gives, for --help: "{stem} ... {title}; a missing tag gives
// {artist} Unknown Artist, ...".
std::string NameFieldsText();
// Why the pattern cannot name files (an unknown field, an unclosed brace, an absolute path, a ".."
// step); empty when it can.
std::string NamePatternRefusal(const std::string& strPattern);
// Whether the pattern reads the input's tags (then every input is opened to name it).
bool NamePatternUsesTags(const std::string& strPattern);
// The relative output path the pattern gives for the source (the pattern was accepted).
std::string ExpandNamePattern(const std::string& strPattern, const SNameSource& source);
// A field's value made safe as (part of) one file name: '/', '\' and control characters become
// '_', surrounding blanks go, "." and ".." become "_", and it is cut to fit a file name.
std::string SafeNamePart(const std::string& strValue);

}  // namespace zdx::cli
