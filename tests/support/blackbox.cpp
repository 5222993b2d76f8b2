/*
 * Decodes the sample images of a folder, brings reads and expected contents to one convention, and
 * judges the number of passes against a floor. RunBlackboxFolder sends every image through
 * RunImage, which loads, decodes, applies the rules whose prefix fits the folder and compares.
 * Parts of a multi-symbol set leave their reads in a map, which JudgeSet joins once the folder has
 * been walked. JudgeFolder then weighs the FolderResult against a floor, such as one parsed by
 * ReadFloors. kCorpusRules alters what is compared; kFolderSettings alters the decoder, so those
 * settings must be in force before the folder is run.
 */
#include "support/blackbox.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>

#include "runner/text.h"
#include "support/image_io.h"
#include "support/scale.h"

namespace fs = std::filesystem;

namespace testkit {

namespace {

// Reads the bytes unchanged, line ends included, because expected contents are compared byte for
// byte. An empty file counts as read and gives an empty string; false means that it could not be
// opened, and then *bytes is left alone.
bool ReadFile(const fs::path &path, std::string *bytes) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::ostringstream buf;
    buf << in.rdbuf();
    *bytes = buf.str();
    return true;
}

// Splits at the first '=', so a value may itself hold one. Lines without '=' are ignored, and a
// repeated key keeps its last value. A missing file gives an empty map, which makes Compare skip
// the identifier.
std::map<std::string, std::string> ReadKeys(const fs::path &path) {
    std::map<std::string, std::string> keys;
    std::string text;
    if (!ReadFile(path, &text)) return keys;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        // Binary reading keeps the '\r' of CRLF files; left in place it would end up in the value
        // and spoil the identifier comparison.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty() || line[0] == '#') continue;
        const size_t eq = line.find('=');
        if (eq != std::string::npos) keys[line.substr(0, eq)] = line.substr(eq + 1);
    }
    return keys;
}

bool IsImage(const fs::path &p) {
    std::string ext = p.extension().string();
    // The unsigned char parameter matters: std::tolower is undefined for negative values other
    // than EOF, which a plain char may give for bytes above 127.
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return ext == ".png" || ext == ".pgm";
}

// The images of one folder, sorted; none when it cannot be read.
std::vector<fs::path> ImagesIn(const fs::path &dir) {
    std::vector<fs::path> images;
    std::error_code ec;
    // The error_code forms of the constructor and of increment report failure through ec instead
    // of throwing, so a missing folder simply ends the loop at once.
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec))
        if (it->is_regular_file() && IsImage(it->path())) images.push_back(it->path());
    // Directory order is unspecified, while the parts of a set are joined in this order. It
    // compares characters, not numbers: BASE-10 comes before BASE-2, so sets of ten or more parts
    // need padded numbers.
    std::sort(images.begin(), images.end());
    return images;
}

// The .txt file wins where both exist. The suffix is appended to the stem instead of replacing an
// extension, so a name with dots such as "a.b" finds "a.b.txt".
bool ReadExpected(const fs::path &stem, std::string *expected) {
    return ReadFile(stem.string() + ".txt", expected) || ReadFile(stem.string() + ".bin", expected);
}

// "BASE-NN" -> "BASE", else "".
std::string SetBase(const std::string &stem) {
    // The last dash counts: "a-b-2" gives "a-b", while "-3", "x-" and "x-2b" give "".
    const size_t dash = stem.rfind('-');
    if (dash == std::string::npos || dash == 0 || dash + 1 == stem.size()) return "";
    for (size_t i = dash + 1; i < stem.size(); ++i) {
        if (stem[i] < '0' || stem[i] > '9') return "";
    }
    return stem.substr(0, dash);
}

// The compared outcome of a read (or of a set's joined reads).
void Compare(const DecodeResult &r, const std::string &expected, const std::map<std::string, std::string> &keys,
             ImageOutcome *o) {
    // The identifier is checked only when the result file names one. Problems are tested in the
    // order no code, text, identifier, and the first one found is reported; o->passed stays at its
    // default false in those cases.
    const auto aim = keys.find("symbologyIdentifier");
    if (!r.decoded) {
        o->problem = "no code";
    } else if (r.text != expected) {
        o->problem = "read \"" + EscapeBytes(r.text) + "\", expected \"" + EscapeBytes(expected) + "\"";
    } else if (aim != keys.end() && aim->second != r.aim) {
        o->problem = "identifier " + EscapeBytes(r.aim) + ", expected " + aim->second;
    } else {
        o->passed = true;
    }
}

// The reads of one set in the order RunImage met its images, which is the order in which JudgeSet
// joins their texts.
struct SetParts {
    std::vector<DecodeResult> reads;
};

// Judges one image. *read tells whether the decoder gave anything, whatever the comparison says,
// since false-positive folders are judged by that alone. A part of a set adds its read to *sets
// and returns with hasExpected false, so that it is not counted as an expected image.
ImageOutcome RunImage(const fs::path &image, const std::string &folder, const FrameDecoder &decode,
                      std::span<const NormalisationRule> rules, bool asLoaded, bool *read,
                      std::map<std::string, SetParts> *sets) {
    ImageOutcome o;
    o.name = image.filename().string();
    const fs::path stem = image.parent_path() / image.stem();
    std::string expected;
    o.hasExpected = ReadExpected(stem, &expected);
    std::map<std::string, std::string> keys = ReadKeys(stem.string() + ".result.txt");
    std::string base;
    // A name ending in a number makes an image a part only when it has no content of its own and
    // BASE has some. Without the second test, plain images named like "photo-12" would form sets
    // with nothing to compare against.
    if (!o.hasExpected) {
        base = SetBase(image.stem().string());
        std::string joined;
        if (!base.empty() && !ReadExpected(image.parent_path() / base, &joined)) base.clear();
    }

    Frame frame;
    std::string error;
    *read = false;
    if (!LoadImage(image.string(), &frame, &error)) {
        o.problem = error;
        return o;
    }
    o.loaded = true;
    // With asLoaded the decoder gets the frame at its full size and has to cope with it itself.
    if (!asLoaded) frame = FitToFrameLimit(frame, &o.scaled);
    DecodeResult r = decode(frame);
    *read = r.decoded;
    // Taken before the rules run and before a part returns, so JudgeFolder can spot a foreign
    // symbology in set parts and in images without expected content too.
    if (r.decoded) o.codeId = r.codeId;
    for (const NormalisationRule &rule : rules) {
        // rfind with position 0 can match only at the start, which makes this a prefix test. Every
        // matching rule runs, in table order, on what the earlier ones left.
        if (folder.rfind(rule.folderPrefix, 0) == 0) rule.apply(&expected, &keys, &r);
    }
    if (!base.empty()) {
        (*sets)[base].reads.push_back(r);
        o.problem = r.decoded ? "part of set " + base : "part of set " + base + ": no code";
        return o;
    }
    if (!o.hasExpected) {
        o.problem = "no expected content beside it";
        return o;
    }
    Compare(r, expected, keys, &o);
    return o;
}

// Judges a set as one image. RunImage creates an entry only after finding content for BASE, hence
// the fixed hasExpected. codeId stays 0, because the parts' own outcomes carry their ids and a
// foreign read would otherwise be listed twice.
ImageOutcome JudgeSet(const fs::path &dir, const std::string &folder, const std::string &base, const SetParts &parts,
                      std::span<const NormalisationRule> rules) {
    ImageOutcome o;
    o.name = base + "-*";
    o.loaded = true;
    o.hasExpected = true;
    std::string expected;
    ReadExpected(dir / base, &expected);
    std::map<std::string, std::string> keys = ReadKeys((dir / base).string() + ".result.txt");
    DecodeResult joined;
    // Starts false for an empty list; after that a single part without a read makes the whole set
    // "no code".
    joined.decoded = !parts.reads.empty();
    for (const DecodeResult &r : parts.reads) {
        joined.decoded = joined.decoded && r.decoded;
        joined.text += r.text;
        // The set takes the first identifier that is not empty, but the code id of its last part.
        if (joined.aim.empty()) joined.aim = r.aim;
        joined.codeId = r.codeId;
    }
    // The rules have to see the joined text, as the expected text exists for the whole set and not
    // for its parts.
    for (const NormalisationRule &rule : rules) {
        if (folder.rfind(rule.folderPrefix, 0) == 0) rule.apply(&expected, &keys, &joined);
    }
    Compare(joined, expected, keys, &o);
    return o;
}

}  // namespace

namespace {

// The decoder hands over a symbol's bytes as they are (ISO 8859-1 unless an ECI says
// otherwise, written "\NNNNNN"); the other reader converts such text to UTF-8.
void Latin1ToUtf8(std::string *expected, std::map<std::string, std::string> *, DecodeResult *read) {
    // A backslash may start an ECI designator, and then the bytes need not be ISO 8859-1, so such
    // text is left to the ECI rules.
    if (read == nullptr || expected == nullptr || read->text.find('\\') != std::string::npos) return;
    std::string out;
    for (unsigned char c : read->text) {
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else {
            // Two bytes suffice up to 0xFF: 0xE9 becomes 0xC3 (0xC0 | 3) and 0xA9 (0x80 | 0x29).
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    // The text is replaced only on an exact match. A rule therefore cannot disguise a wrong read,
    // and a failure message shows the bytes the decoder really gave.
    if (out == *expected) read->text = out;
}

// Code 32 is sent as "A" and its eight digits; no option sends its check digit, which the
// expected text carries: compared with the check digit computed from the eight.
void Code32CheckDigit(std::string *expected, std::map<std::string, std::string> *, DecodeResult *read) {
    if (read == nullptr || expected == nullptr || read->text.size() != 9 || read->text[0] != 'A') return;
    int sum = 0;
    for (size_t i = 1; i < 9; ++i) {
        const char c = read->text[i];
        if (c < '0' || c > '9') return;
        // Digits at even positions after the "A" are doubled and the digits of the product added.
        // For "A01234567" the terms are 0, 2, 2, 6, 4, 1, 6 and 5; their sum 26 gives the check
        // digit 6, so the text becomes "A012345676".
        const int d = (c - '0') * (i % 2 == 0 ? 2 : 1);
        sum += d / 10 + d % 10;
    }
    const std::string withCheck = read->text + static_cast<char>('0' + sum % 10);
    if (withCheck == *expected) read->text = withCheck;
}

// With an ECI the decoder writes each designator into the text as "\NNNNNN" (a backslash of
// the data doubled); the other reader's expected bytes are the symbol's data without them.
void DropEciDesignators(std::string *expected, std::map<std::string, std::string> *, DecodeResult *read) {
    if (read == nullptr || expected == nullptr) return;
    const std::string &t = read->text;
    std::string out;
    bool any = false;
    for (size_t i = 0; i < t.size(); ++i) {
        // A designator is tested before a doubled backslash and needs all six digits inside the
        // text. "\000026ab\\c" becomes "ab\c": seven characters go, then one of the two
        // backslashes.
        if (t[i] == '\\' && i + 6 < t.size() &&
            std::all_of(t.begin() + static_cast<long>(i) + 1, t.begin() + static_cast<long>(i) + 7,
                        [](char c) { return c >= '0' && c <= '9'; })) {
            i += 6;
            any = true;
        } else if (t[i] == '\\' && i + 1 < t.size() && t[i + 1] == '\\') {
            out += '\\';
            ++i;
        } else {
            out += t[i];
        }
    }
    // Without a designator the text stays as it is, even if undoubling its backslashes would have
    // made it match.
    if (any && out == *expected) read->text = out;
}

// With ECIs the other reader converts each segment from its ECI's character set to UTF-8,
// as the tools' text does (runner/text.h); the decoder hands over the bytes with their
// designators.
void EciTextAsUtf8(std::string *expected, std::map<std::string, std::string> *, DecodeResult *read) {
    if (read == nullptr || expected == nullptr || read->text.find('\\') == std::string::npos) return;
    // The code id and identifier go along with the text, so the conversion works from the same
    // facts about the symbol as the tools' own output.
    const std::string utf8 = runner::TextAsUtf8(read->text, read->codeId, read->aim);
    if (utf8 != read->text && utf8 == *expected) read->text = utf8;
}

// MaxiCode modes 2 to 5 with an ECI carry the modifiers 3 and 2; the other reader writes the
// modifier of the mode without one (1, 0).
void MaxiEciModifier(std::string *, std::map<std::string, std::string> *keys, DecodeResult *read) {
    // This rule adjusts the expected identifier, not the read. The backslash in the text is its
    // sign of an ECI, so it has to run before DropEciDesignators removes the designators.
    if (keys == nullptr || read == nullptr) return;
    const auto aim = keys->find("symbologyIdentifier");
    if (aim == keys->end() || read->text.find('\\') == std::string::npos) return;
    // Only the pairs 0 with 2 and 1 with 3 are accepted; an expected "]U0" against a read "]U3"
    // still fails as a different mode.
    if ((aim->second == "]U0" && read->aim == "]U2") || (aim->second == "]U1" && read->aim == "]U3")) aim->second = read->aim;
}

// QR Code and Micro QR Kanji segments are handed over as their Shift JIS bytes; the other
// reader converts them to UTF-8, as decode-image does.
void ShiftJisToUtf8(std::string *expected, std::map<std::string, std::string> *, DecodeResult *read) {
    if (read == nullptr || expected == nullptr || read->text.find('\\') != std::string::npos) return;
    // Unlike Latin1ToUtf8 this relies on the shared conversion, which is given the code id and the
    // identifier.
    const std::string out = runner::TextAsUtf8(read->text, read->codeId, read->aim);
    if (out == *expected) read->text = out;
}

// A Data Matrix symbol with ECIs carries the modifier 4; the other reader writes 1 where
// its character sets are not all known to it.
void DmEciModifier(std::string *, std::map<std::string, std::string> *keys, DecodeResult *read) {
    if (keys == nullptr || read == nullptr) return;
    const auto aim = keys->find("symbologyIdentifier");
    if (aim == keys->end() || read->text.find('\\') == std::string::npos) return;
    // Any other pair of identifiers is left for Compare to report.
    if (aim->second == "]d1" && read->aim == "]d4") aim->second = read->aim;
}

// Rows run from top to bottom. The modifier rules of maxicode and datamatrix stand before
// DropEciDesignators, because they look for a backslash that it may take away. Prefixes match at
// the start of the folder name, so "pdf417" does not cover micropdf417 folders, nor "qrcode" the
// microqrcode ones.
const NormalisationRule kCorpusRules[] = {
    {"aztec", "ISO 8859-1 text without an ECI is compared as the UTF-8 the expected text holds", Latin1ToUtf8},
    {"aztec", "with ECIs the expected bytes are the data without the designators this decoder writes", DropEciDesignators},
    {"maxicode", "with ECIs the identifier's modifier is that of the mode without one, as the other reader writes it",
     MaxiEciModifier},
    {"maxicode", "ISO 8859-1 text without an ECI is compared as the UTF-8 the expected text holds", Latin1ToUtf8},
    {"maxicode", "with ECIs the expected bytes are the data without the designators this decoder writes", DropEciDesignators},
    {"code128", "Code 128 bytes above 127 are compared as the UTF-8 the expected text holds", Latin1ToUtf8},
    {"code39", "Code 32 is compared with its check digit, which no option sends", Code32CheckDigit},
    {"micropdf417", "with ECIs the expected bytes are the data without the designators this decoder writes",
     DropEciDesignators},
    {"pdf417", "with ECIs the expected text is each segment in its ECI's character set as UTF-8", EciTextAsUtf8},
    {"qrcode", "Kanji is compared as the UTF-8 the expected text holds (the decoder sends Shift JIS)", ShiftJisToUtf8},
    {"microqrcode", "Kanji is compared as the UTF-8 the expected text holds (the decoder sends Shift JIS)", ShiftJisToUtf8},
    {"datamatrix", "with ECIs the identifier's modifier is 1 where the other reader knows not every character set",
     DmEciModifier},
    {"datamatrix", "with ECIs the expected bytes are the data without the designators this decoder writes",
     DropEciDesignators},
    {"datamatrix", "with ECIs the expected text is each segment in its ECI's character set as UTF-8", EciTextAsUtf8},
};

// Rows add up: a folder "ean13-extension-1" matches both "ean13-" and "ean13-extension" and gets
// five settings. For a key set twice the later row would be applied last, so specific prefixes
// belong below general ones.
const FolderSetting kFolderSettings[] = {
    {"ean13-", VEXO_ID_ISBN_ENABLE, VEXO_OFF, "ISBN off: the folder expects 978/979 numbers as EAN-13"},
    {"ean13-", VEXO_ID_ISSN_ENABLE, VEXO_OFF, "ISSN off: the folder expects 977 numbers as EAN-13"},
    {"upca-", VEXO_ID_ISBN_ENABLE, VEXO_OFF, "ISBN off, as for EAN-13"},
    {"upca-", VEXO_ID_ISSN_ENABLE, VEXO_OFF, "ISSN off, as for EAN-13"},
    {"upca-", VEXO_ID_UPCA_PREAMBLE, VEXO_ON, "UPC-A sent with its leading 0 (13 digits)"},
    {"upce-", VEXO_ID_UPCE_EXPAND, VEXO_ON, "UPC-E expanded (the folder expects the 13 digits)"},
    {"ean13-extension", VEXO_ID_EAN13_ADDON2, VEXO_ON, "EAN-13 2-digit add-on read"},
    {"ean13-extension", VEXO_ID_EAN13_ADDON5, VEXO_ON, "EAN-13 5-digit add-on read"},
    {"ean13-extension", VEXO_ID_EAN13_ADDON_REQUIRED, VEXO_ON, "EAN-13 add-on required (every image has one)"},
    {"upca-extension", VEXO_ID_UPCA_ADDON2, VEXO_ON, "UPC-A 2-digit add-on read"},
    {"upca-extension", VEXO_ID_UPCA_ADDON5, VEXO_ON, "UPC-A 5-digit add-on read"},
    {"upca-extension", VEXO_ID_UPCA_ADDON_REQUIRED, VEXO_ON, "UPC-A add-on required (every image has one)"},
    {"code39-", VEXO_ID_CODE39_TRANSMIT_START_STOP, VEXO_OFF, "Code 39 start and stop asterisks stripped"},
    {"code39-", VEXO_ID_CODE39_CODE32, VEXO_ON, "Code 32 symbols converted to their number"},
    {"code39-", VEXO_ID_CODE39_CODE32_PREFIX_A, VEXO_ON, "Code 32 numbers sent with their leading A"},
    {"rss14-", VEXO_ID_DATABAR_PREFIX_01, VEXO_ON, "DataBar sent with its \"01\" prefix"},
    {"databarltd-", VEXO_ID_DATABAR_PREFIX_01, VEXO_ON, "DataBar sent with its \"01\" prefix"},
};

bool StartsWith(const std::string &s, const char *prefix) { return s.rfind(prefix, 0) == 0; }

}  // namespace

std::span<const NormalisationRule> CorpusRules() { return kCorpusRules; }

std::span<const FolderSetting> FolderSettings() { return kFolderSettings; }

// Goes on after a refusal, so the remaining settings are still tried and the answer counts them
// all. Any answer of api.set other than 1 is a refusal.
int ApplyFolderSettings(const DecoderApi &api, const std::string &folder) {
    int refused = 0;
    for (const FolderSetting &s : kFolderSettings) {
        if (StartsWith(folder, s.folderPrefix) && api.set(s.key, s.value) != 1) ++refused;
    }
    return refused;
}

bool IsFalsePositiveFolder(const std::string &folder) { return folder.rfind("falsepositives", 0) == 0; }

namespace {
const OwnFolderSymbology kOwnFolderSymbologies[] = {
    {VEXO_CODE_AZTEC, "Aztec", "aztec-"},
    {VEXO_CODE_MAXICODE, "MaxiCode", "maxicode-"},
    {VEXO_CODE_HANXIN, "Han Xin", "hanxin-"},
};
}  // namespace

std::span<const OwnFolderSymbology> OwnFolderSymbologies() { return kOwnFolderSymbologies; }

std::vector<std::string> CorpusImages(const std::string &folder) {
    const char *env = std::getenv("STACK_CORPUS_DIR");
    // The environment variable wins whenever it is set, even to an empty value.
    const std::string root = env != nullptr ? env : STACK_CORPUS_DEFAULT;
    std::vector<std::string> files;
    for (const fs::path &image : ImagesIn(root + "/" + folder)) files.push_back(image.string());
    return files;
}

// Collects the same rows that ApplyFolderSettings sends, in the same order. The prefix test must
// stay the same in both, or a folder would be read with different options depending on the route.
runner::Settings FolderDecoderSettings(const std::string &folder) {
    runner::Settings settings;
    for (const FolderSetting &s : kFolderSettings) {
        if (StartsWith(folder, s.folderPrefix)) settings.sets.push_back({s.key, s.value});
    }
    return settings;
}

// A folder with A.png, A.txt, B-1.png, B-2.png and B.txt gives 3 images, 2 expected (A and the set
// B) and 4 outcomes.
FolderResult RunBlackboxFolder(const fs::path &dir, const FrameDecoder &decode, std::span<const NormalisationRule> rules,
                               bool asLoaded) {
    FolderResult res;
    // Rules and the false-positive test work from this name, so dir must not end in a slash:
    // filename() would then be empty and no prefix would match.
    res.folder = dir.filename().string();
    res.falsePositives = IsFalsePositiveFolder(res.folder);
    std::map<std::string, SetParts> sets;
    for (const fs::path &image : ImagesIn(dir)) {
        bool read = false;
        ImageOutcome o = RunImage(image, res.folder, decode, rules, asLoaded, &read, &sets);
        ++res.images;
        res.reads += read ? 1 : 0;
        res.expected += o.hasExpected ? 1 : 0;
        res.passed += o.passed ? 1 : 0;
        res.unreadable += o.loaded ? 0 : 1;
        res.outcomes.push_back(std::move(o));
    }
    // Sets wait until here because the walk must have collected all their parts. They raise
    // expected and passed but not images, whose files are already counted.
    for (const auto &[base, parts] : sets) {
        ImageOutcome o = JudgeSet(dir, res.folder, base, parts, rules);
        ++res.expected;
        res.passed += o.passed ? 1 : 0;
        res.outcomes.push_back(std::move(o));
    }
    return res;
}

// Fills a local list and hands it over at the end, so *floors is unchanged when false is returned.
// "qrcode-1 14 framed 16 misses: 03.png" gives minimum 14, framed 16 and one named miss.
bool ReadFloors(const fs::path &file, std::vector<Floor> *floors, std::string *error) {
    std::string text;
    if (!ReadFile(file, &text)) {
        *error = "cannot read " + file.string();
        return false;
    }
    std::vector<Floor> out;
    std::set<std::string> seen;
    std::istringstream lines(text);
    std::string line;
    // The count goes up on blank and comment lines too, so that a message gives the line number an
    // editor shows.
    for (int number = 1; std::getline(lines, line); ++number) {
        const size_t hash = line.find('#');
        if (hash != std::string::npos) line.erase(hash);
        std::istringstream fields(line);
        Floor f;
        std::string extra;
        if (!(fields >> f.folder)) continue;
        bool bad = !(fields >> f.minimum) || f.minimum < 0;
        bool more = !bad && static_cast<bool>(fields >> extra);
        // The order is fixed: "framed" must come before "misses:", since everything after
        // "misses:" is taken as an image name.
        if (more && extra == "framed") {
            bad = !(fields >> f.framed) || f.framed < 0;
            more = !bad && static_cast<bool>(fields >> extra);
        }
        if (more) {
            bad = extra != "misses:";
            // "misses:" with no names after it still sets named, which says that no miss is
            // expected.
            f.named = !bad;
            for (std::string name; !bad && fields >> name;) f.misses.push_back(name);
        }
        if (bad) {
            *error = file.filename().string() + ":" + std::to_string(number) + ": expected FOLDER MINIMUM";
            return false;
        }
        if (!seen.insert(f.folder).second) {
            *error = file.filename().string() + ":" + std::to_string(number) + ": " + f.folder + " named twice";
            return false;
        }
        out.push_back(f);
    }
    *floors = std::move(out);
    return true;
}

// Compares the passes with the floor first. A false-positive folder is judged by its reads alone
// and ignores the floor.
Verdict JudgeFolder(const FolderResult &r, int floor, const std::string &floorsFileName) {
    Verdict v;
    const std::string counts = r.folder + ": " + std::to_string(r.passed) + " of " + std::to_string(r.expected) + " passed";
    if (r.falsePositives) {
        v.ok = r.reads == 0;
        v.message = r.folder + ": " + std::to_string(r.reads) + " of " + std::to_string(r.images) +
                    " images without codes gave a read" + (v.ok ? "" : " (must be 0)");
    } else if (r.passed < floor) {
        v.message = counts + ", below its floor " + std::to_string(floor);
    } else if (r.passed > floor) {
        v.ok = true;
        v.message = counts + ", above its floor " + std::to_string(floor) + ": raise the floor of " + r.folder + " in " +
                    floorsFileName + " to " + std::to_string(r.passed);
    } else {
        v.ok = true;
        v.message = counts + " (floor " + std::to_string(floor) + ")";
    }
    if (r.falsePositives) return v;
    // Can turn a met floor into a failure. An outcome counts here by its code id, whether or not
    // it passed.
    for (const OwnFolderSymbology &s : kOwnFolderSymbologies) {
        if (StartsWith(r.folder, s.folderPrefix)) continue;
        std::string foreign;
        for (const ImageOutcome &o : r.outcomes) {
            if (o.codeId == s.codeId) foreign += " " + o.name;
        }
        if (!foreign.empty()) {
            v.ok = false;
            v.message += std::string("; ") + s.name + " read outside its folders:" + foreign;
        }
    }
    return v;
}

// Builds on the verdict against floor.minimum and can only make it stricter; a line without
// "misses:" adds nothing.
Verdict JudgeFolder(const FolderResult &r, const Floor &floor, const std::string &floorsFileName) {
    Verdict v = JudgeFolder(r, floor.minimum, floorsFileName);
    if (!floor.named || r.falsePositives) return v;
    std::string unnamed, readsNow;
    for (const ImageOutcome &o : r.outcomes) {
        // Parts of sets are skipped here; the set itself appears as "BASE-*", so a missed set must
        // be named in that form.
        if (!o.hasExpected) continue;
        const bool named = std::find(floor.misses.begin(), floor.misses.end(), o.name) != floor.misses.end();
        if (!o.passed && !named) unnamed += " " + o.name;
        if (o.passed && named) readsNow += " " + o.name;
    }
    if (!unnamed.empty()) {
        v.ok = false;
        v.message += "; missed but not named:" + unnamed;
    }
    // Reported without changing ok: a better read asks for a shorter list but does not fail the
    // folder.
    if (!readsNow.empty()) v.message += "; named but read now (drop from the list):" + readsNow;
    return v;
}

std::vector<std::string> ListCorpusFolders(const fs::path &corpus) {
    std::vector<std::string> out;
    std::error_code ec;
    // With ec given, a corpus that cannot be opened yields the end iterator and thus an empty
    // list.
    for (const fs::directory_entry &e : fs::directory_iterator(corpus, ec)) {
        if (e.is_directory()) out.push_back(e.path().filename().string());
    }
    std::sort(out.begin(), out.end());
    return out;
}

}  // namespace testkit
