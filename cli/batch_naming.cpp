/*
 * Turns a name pattern with fields in braces into a relative output path; one field table drives
 * the lookup, the help text and the answer to whether tags are needed. A pattern has to pass
 * NamePatternRefusal first, because ExpandNamePattern looks up its fields without checking the
 * result. Expansion takes two passes: fields are replaced by their values, then the result is
 * split at '/' and each step is dropped, kept or cut to length.
 */
#include "cli/batch_naming.h"

#include <algorithm>
#include <cctype>

namespace zdx::cli {
namespace {

// Room for the hidden name the library writes first (".<name>.zdx-XXXXXX") within the 255 bytes
// a file name may have.
constexpr size_t kMaxNameBytes = 200;

struct SField {
  const char* pszName;
  const char* pszTag;       // the tag it reads; null for the path and format fields
  const char* pszFallback;  // when the tag is missing or blank; null: the stem
};

// The order here is the order of the help text. A new field also needs its name in the literal
// list of NamePatternRefusal's message, and one without a tag needs its own branch in FieldValue,
// before the tag lookup.
constexpr SField kFields[] = {
    {"stem", nullptr, nullptr},
    {"ext", nullptr, nullptr},
    {"bitrate", nullptr, nullptr},
    {"dir", nullptr, nullptr},
    {"artist", "ARTIST", "Unknown Artist"},
    {"album", "ALBUM", "Unknown Album"},
    {"track", "TRACKNUMBER", "00"},
    {"title", "TITLE", nullptr},
};

const SField* FindField(const std::string& strName) {
  for (const SField& field : kFields)
    if (strName == field.pszName) return &field;
  return nullptr;
}

}  // namespace

std::string NameFieldsText() {
  std::string strFields;
  std::string strFallbacks;
  for (const SField& field : kFields) {
    strFields += (strFields.empty() ? "{" : " {") + std::string(field.pszName) + "}";
    if (field.pszTag)
      strFallbacks += (strFallbacks.empty() ? "" : ", ") + std::string("{") + field.pszName + "} " +
                      (field.pszFallback ? "\"" + std::string(field.pszFallback) + "\""
                                         : std::string("the stem"));
  }
  return strFields + "; a missing tag gives " + strFallbacks;
}

namespace {

std::string Trim(const std::string& str) {
  const size_t nBegin = str.find_first_not_of(" \t");
  if (nBegin == std::string::npos) return std::string();
  return str.substr(nBegin, str.find_last_not_of(" \t") - nBegin + 1);
}

std::string TagValue(const SNameSource& source, const char* pszKey) {
  // A blank value is passed over and the search goes on, so entries " " and "Ann" under one key
  // give "Ann". Keys must match exactly, case included.
  for (const auto& [strKey, strValue] : source.tags)
    if (strKey == pszKey && !Trim(strValue).empty()) return Trim(strValue);
  return std::string();
}

// "3/12" -> "03": the track's number alone, two digits wide so that names sort by it.
std::string TrackNumber(const std::string& strValue) {
  std::string strNumber = strValue.substr(0, strValue.find('/'));
  // A value without plain digits before the '/' comes back whole: "A1" stays "A1", and "/12"
  // becomes "_12" later in SafeNamePart.
  if (strNumber.empty() ||
      !std::all_of(strNumber.begin(), strNumber.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return strValue;
  if (strNumber.size() < 2) strNumber.insert(0, 2 - strNumber.size(), '0');
  return strNumber;
}

std::string FieldValue(const SField& field, const SNameSource& source) {
  const std::string strName = field.pszName;
  if (strName == "stem") return SafeNamePart(source.strStem);
  if (strName == "ext") return SafeNamePart(source.strExt);
  if (strName == "bitrate") return SafeNamePart(source.strBitrate);
  if (strName == "dir") return source.strDir;  // folders that exist already: kept as they are
  std::string strValue = TagValue(source, field.pszTag);
  if (strValue.empty()) return SafeNamePart(field.pszFallback ? field.pszFallback : source.strStem);
  if (strName == "track") strValue = TrackNumber(strValue);
  return SafeNamePart(strValue);
}

// Cuts a name to kMaxNameBytes, keeping its extension and whole UTF-8 characters.
std::string FitName(const std::string& strName) {
  if (strName.size() <= kMaxNameBytes) return strName;
  const size_t nDot = strName.rfind('.');
  const std::string strExt =
      nDot != std::string::npos && strName.size() - nDot <= 16 ? strName.substr(nDot) : "";
  // The loop looks at the first byte to be dropped and steps back while that byte continues a
  // character. A 250-byte name ending in ".flac" starts at 200 - 5 = 195; if bytes 194 to 196 are
  // one character, nKeep falls to 194 and the result has 199 bytes.
  size_t nKeep = kMaxNameBytes - strExt.size();
  while (nKeep > 0 && (static_cast<unsigned char>(strName[nKeep]) & 0xC0) == 0x80) --nKeep;
  return strName.substr(0, nKeep) + strExt;
}

}  // namespace

std::string SafeNamePart(const std::string& strValue) {
  std::string strSafe;
  for (const char c : strValue) {
    // Unsigned, because where char is signed the bytes of a non-ASCII UTF-8 character are
    // negative, would count as below 0x20 and turn into '_'.
    const auto u = static_cast<unsigned char>(c);
    strSafe += (c == '/' || c == '\\' || u < 0x20 || u == 0x7F) ? '_' : c;
  }
  // Trimmed before the test for dots, so that " .. " is caught as well.
  strSafe = Trim(strSafe);
  if (strSafe == "." || strSafe == "..") return "_";
  return FitName(strSafe);
}

std::string NamePatternRefusal(const std::string& strPattern) {
  if (strPattern.empty()) return "--name: the pattern is empty";
  if (strPattern.front() == '/')
    return "--name '" + strPattern + "': names are relative to the output folder (-o)";
  if (strPattern.back() == '/') return "--name '" + strPattern + "': ends in a folder, not a file";
  for (size_t nPos = 0; nPos < strPattern.size(); ++nPos) {
    if (strPattern[nPos] == '}') return "--name '" + strPattern + "': '}' without its '{'";
    if (strPattern[nPos] != '{') continue;
    const size_t nClose = strPattern.find('}', nPos);
    if (nClose == std::string::npos) return "--name '" + strPattern + "': '{' is not closed";
    const std::string strField = strPattern.substr(nPos + 1, nClose - nPos - 1);
    if (!FindField(strField))
      return "--name '" + strPattern + "': no field {" + strField +
             "} (known: {stem} {ext} {bitrate} {dir} {artist} {album} {track} {title})";
    // Jumps over the whole field, so a '}' that the loop itself meets has no '{' before it.
    nPos = nClose;
  }
  // A literal step out of the output folder; field values cannot make one.
  size_t nStart = 0;
  for (;;) {
    const size_t nEnd = strPattern.find('/', nStart);
    // Whole steps are compared, so "a/../b" is refused and "a..b" passes. At the last step nEnd is
    // npos, and the huge count makes substr take the rest.
    if (strPattern.substr(nStart, nEnd - nStart) == "..")
      return "--name '" + strPattern + "': names stay inside the output folder (no '..')";
    if (nEnd == std::string::npos) break;
    nStart = nEnd + 1;
  }
  return std::string();
}

bool NamePatternUsesTags(const std::string& strPattern) {
  for (const SField& field : kFields)
    if (field.pszTag &&
        strPattern.find("{" + std::string(field.pszName) + "}") != std::string::npos)
      return true;
  return false;
}

std::string ExpandNamePattern(const std::string& strPattern, const SNameSource& source) {
  std::string strPath;
  for (size_t nPos = 0; nPos < strPattern.size(); ++nPos) {
    if (strPattern[nPos] != '{') {
      strPath += strPattern[nPos];
      continue;
    }
    const size_t nClose = strPattern.find('}', nPos);
    // The value is appended and not scanned again, so a title that holds "{stem}" keeps those
    // characters.
    strPath += FieldValue(*FindField(strPattern.substr(nPos + 1, nClose - nPos - 1)), source);
    nPos = nClose;
  }
  // Empty steps ("{dir}/" for a file named directly) and "." steps go; long names are cut.
  std::string strClean;
  // Split only after expansion, since {dir} may bring several steps. The default pattern with dir
  // "", stem "song" and ext "mp3" gives "/song.mp3", whose empty first step goes, leaving
  // "song.mp3"; dir "a/b" gives "a/b/song.mp3".
  size_t nStart = 0;
  for (;;) {
    const size_t nEnd = strPath.find('/', nStart);
    const std::string strStep = strPath.substr(nStart, nEnd - nStart);
    if (!strStep.empty() && strStep != ".")
      strClean += (strClean.empty() ? "" : "/") + FitName(strStep);
    if (nEnd == std::string::npos) break;
    nStart = nEnd + 1;
  }
  return strClean.empty() ? "_" : strClean;
}

}  // namespace zdx::cli
