#include "wrong_reads.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "imageio/image_io.h"
#include "runner/symbologies.h"
#include "runner/text.h"
#include "support/blackbox.h"

namespace fs = std::filesystem;

namespace wrongreads {

namespace {

constexpr char kGs = '\x1d';

bool AllDigits(const std::string &s) {
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

void Add(std::vector<std::string> *forms, const std::string &f) {
    if (!f.empty() && std::find(forms->begin(), forms->end(), f) == forms->end()) forms->push_back(f);
}

// ISBN-10 and ISSN check characters: weights from the length down to 2, modulo 11.
char Mod11Check(const std::string &body) {
    int sum = 0;
    const int n = static_cast<int>(body.size());
    for (int i = 0; i < n; ++i) sum += (body[static_cast<size_t>(i)] - '0') * (n + 1 - i);
    const int c = (11 - sum % 11) % 11;
    return c == 10 ? 'X' : static_cast<char>('0' + c);
}

// UPC-A's 12 digits as UPC-E's 8 (number system, six, check), or "" where they do not compress.
std::string UpcaToUpce(const std::string &a) {
    if (a.size() != 12 || !AllDigits(a) || (a[0] != '0' && a[0] != '1')) return "";
    const std::string m = a.substr(1, 5), p = a.substr(6, 5);
    std::string six;
    if (m.substr(2, 3) == "000" || m.substr(2, 3) == "100" || m.substr(2, 3) == "200") {
        if (p.substr(0, 2) != "00") return "";
        six = m.substr(0, 2) + p.substr(2, 3) + m[2];
    } else if (m.substr(3, 2) == "00") {
        if (p.substr(0, 3) != "000") return "";
        six = m.substr(0, 3) + p.substr(3, 2) + "3";
    } else if (m[4] == '0') {
        if (p.substr(0, 4) != "0000") return "";
        six = m.substr(0, 4) + p[4] + "4";
    } else {
        if (p.substr(0, 4) != "0000" || p[4] < '5') return "";
        six = m + p[4];
    }
    return a[0] + six + a[11];
}

// UPC-E's 8 digits expanded to UPC-A's 12.
std::string UpceToUpca(const std::string &e) {
    if (e.size() != 8 || !AllDigits(e)) return "";
    const std::string x = e.substr(1, 6);
    const char last = x[5];
    std::string body;
    if (last <= '2')
        body = x.substr(0, 2) + last + "0000" + x.substr(2, 3);
    else if (last == '3')
        body = x.substr(0, 3) + "00000" + x.substr(3, 2);
    else if (last == '4')
        body = x.substr(0, 4) + "00000" + x[4];
    else
        body = x.substr(0, 5) + "0000" + last;
    return e[0] + body + e[7];
}

// The forms the decoder's EAN/UPC options give one main symbol's digits: check digit sent or
// not; UPC-A with or without its number system digit and as 13 digits; UPC-E with or without
// its number system digit, and expanded; ISBN as its 10-character form, ISSN as its 8.
void EanMainForms(const std::string &m, bool upce, std::vector<std::string> *out) {
    if (!AllDigits(m)) return;
    auto upca = [&](const std::string &a) {
        for (const std::string &f : {a, "0" + a, a.substr(0, 11), "0" + a.substr(0, 11), a.substr(1), a.substr(1, 10)}) Add(out, f);
        if (upce) {
            const std::string e = UpcaToUpce(a);
            if (!e.empty()) {
                for (const std::string &f : {e, e.substr(1), e.substr(0, 7), e.substr(1, 6)}) Add(out, f);
            }
        }
    };
    if (m.size() == 13) {
        Add(out, m);
        Add(out, m.substr(0, 12));
        if (m[0] == '0') upca(m.substr(1));
        const std::string prefix = m.substr(0, 3);
        if (prefix == "978" || prefix == "979") Add(out, m.substr(3, 9) + Mod11Check(m.substr(3, 9)));
        if (prefix == "977") Add(out, m.substr(3, 7) + Mod11Check(m.substr(3, 7)));
    } else if (m.size() == 12) {
        upca(m);
    } else if (m.size() == 8 && upce) {
        const std::string a = UpceToUpca(m);
        if (!a.empty()) upca(a);
    } else if (m.size() == 8) {
        Add(out, m);
        Add(out, m.substr(0, 7));
    }
}

// A text of digits as its main symbol's and its add-on's (after the main ones, or after a
// space); only kinds with an add-on are split, at the main lengths `mains` allows.
bool SplitAddOn(const std::string &text, bool addOnKind, const std::vector<size_t> &mains, std::string *main,
                std::string *addOn) {
    *main = text;
    addOn->clear();
    const size_t space = text.find(' ');
    if (space != std::string::npos) {
        *main = text.substr(0, space);
        *addOn = text.substr(space + 1);
    } else if (addOnKind && AllDigits(text)) {
        for (size_t n : mains) {
            if (text.size() == n + 2 || text.size() == n + 5) {
                *main = text.substr(0, n);
                *addOn = text.substr(n);
                break;
            }
        }
    }
    return AllDigits(*main) && (addOn->empty() || AllDigits(*addOn));
}

std::vector<size_t> MainLengths(const std::string &kind) {
    if (kind == "isbn" || kind == "issn" || kind == "ean13_addon") return {13};
    if (kind == "upca_addon") return {13, 12};
    return {13, 12, 8};
}

// Every form of a text of an EAN/UPC kind: its main symbol's forms, each with the add-on after
// it or after a space. The main symbol's forms alone are added to *partial where the text has an
// add-on (a read without it is neither right nor wrong).
void EanForms(const std::string &kind, const std::string &text, std::vector<std::string> *out,
              std::vector<std::string> *partial) {
    const bool addOnKind = kind.find("addon") != std::string::npos || kind == "isbn" || kind == "issn";
    std::string main, addOn;
    if (!SplitAddOn(text, addOnKind, MainLengths(kind), &main, &addOn)) return;
    std::vector<std::string> mains;
    EanMainForms(main, kind.rfind("upce", 0) == 0 || kind.rfind("composite", 0) == 0, &mains);
    for (const std::string &m : mains) {
        if (addOn.empty()) {
            Add(out, m);
        } else {
            Add(out, m + addOn);
            Add(out, m + " " + addOn);
            if (partial != nullptr) Add(partial, m);
        }
    }
}

bool IsEanKind(const std::string &kind) {
    static const std::set<std::string> kKinds = {"ean13", "ean13_addon", "ean8", "upca", "upca_addon", "upce",
                                                 "upce_addon", "isbn", "issn"};
    return kKinds.count(kind) != 0;
}

bool IsComposite(const std::string &kind) { return kind.rfind("composite_", 0) == 0; }

// AIM symbology characters per kind: the symbol's own, and the other identifiers the decoder's
// routing may give it (an EAN-13 of prefix 978 as ISBN: "]X0"; an Interleaved 2 of 5 of 12 or
// 14 digits whose last digit checks with weights 4 and 9 as that fixed-length form, "]X0").
struct KindFamily {
    const char *kind;
    const char *families;
};
constexpr KindFamily kFamilies[] = {
    {"qr", "Q"}, {"microqr", "Q"}, {"datamatrix", "d"}, {"pdf417", "L"}, {"micropdf417", "L"},
    {"aztec", "z"}, {"maxicode", "U"}, {"hanxin", "X"},
    {"composite_cca", "ECe"}, {"composite_ccb", "ECe"}, {"composite_ccc", "C"},
    {"code128", "C"}, {"gs1_128", "C"}, {"isbt128", "CX"},
    {"ean13", "EX"}, {"ean13_addon", "EX"}, {"ean8", "E"}, {"upca", "E"}, {"upca_addon", "E"}, {"upce", "E"},
    {"upce_addon", "E"}, {"isbn", "EX"}, {"issn", "EX"},
    {"code39", "A"}, {"code39_ext", "A"}, {"code32", "AX"}, {"code93", "G"}, {"codabar", "F"}, {"code11", "H"},
    {"itf", "IX"}, {"itf14", "I"}, {"matrix2of5", "X"}, {"industrial2of5", "S"}, {"iata2of5", "R"},
    {"datalogic2of5", "X"}, {"msi", "M"}, {"plessey", "P"}, {"databar", "e"}, {"databar_trunc", "e"},
    {"databar_stk", "e"}, {"databar_stk_omni", "e"}, {"databar_ltd", "e"}, {"databar_exp", "e"},
    {"databar_exp_stk", "e"}, {"code16k", "K"}, {"code49", "T"},
};

std::string FamiliesOf(const std::string &kind) {
    for (const KindFamily &f : kFamilies)
        if (kind == f.kind) return f.families;
    return "";
}

bool IsCodabarEnd(char c) { return std::string("ABCDTNE*abcdtne").find(c) != std::string::npos; }

// Each form, and where the kind's options can add start and stop characters or drop a
// prefix, those forms too; partial, when given, gets the main symbol of an EAN/UPC form with
// an add-on.
void AddDocumentedForms(const std::string &kind, std::vector<std::string> *forms, std::vector<std::string> *partial) {
    const std::vector<std::string> given = *forms;
    for (const std::string &f : given) {
        if (kind == "code39" || kind == "code39_ext" || kind == "code32") Add(forms, "*" + f + "*");
        if (kind == "codabar" && f.size() > 2 && IsCodabarEnd(f.front()) && IsCodabarEnd(f.back()))
            Add(forms, f.substr(1, f.size() - 2));
        if (kind == "code32" && f.size() >= 9) {
            // No option sends Code 32's check digit.
            Add(forms, f.substr(0, f.size() - 1));
        }
        if (IsEanKind(kind) || IsComposite(kind)) EanForms(kind, f, forms, partial);
        if (kind.rfind("databar", 0) == 0 && kind.find("exp") == std::string::npos && f.size() == 16 && f.rfind("01", 0) == 0)
            Add(forms, f.substr(2));
    }
}

// ECI designators ("\NNNNNN", a backslash of the data doubled) taken out; "" when the text has none.
std::string DropEciDesignators(const std::string &t) {
    std::string out;
    bool any = false;
    for (size_t i = 0; i < t.size(); ++i) {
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
    return any ? out : "";
}

bool InForms(const std::vector<std::string> &forms, const std::string &s) {
    return !s.empty() && std::find(forms.begin(), forms.end(), s) != forms.end();
}

std::string Unhex(const std::string &hex) {
    std::string out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2) out += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    return out;
}

std::vector<std::string> Split(const std::string &s, char sep) {
    std::vector<std::string> out;
    std::string cur;
    for (char c : s) {
        if (c == sep) {
            out.push_back(cur);
            cur.clear();
        } else {
            cur += c;
        }
    }
    out.push_back(cur);
    return out;
}

// truth.tsv's text: \\ \t \n \r and \xNN escaped.
std::string UnescapeTruth(const std::string &t) {
    std::string out;
    for (size_t i = 0; i < t.size(); ++i) {
        if (t[i] != '\\' || i + 1 >= t.size()) {
            out += t[i];
            continue;
        }
        const char n = t[i + 1];
        if (n == 'x' && i + 3 < t.size()) {
            out += static_cast<char>(std::stoi(t.substr(i + 2, 2), nullptr, 16));
            i += 3;
        } else {
            out += n == 't' ? '\t' : n == 'n' ? '\n' : n == 'r' ? '\r' : n;
            ++i;
        }
    }
    return out;
}

bool ReadFile(const fs::path &p, std::string *out) {
    std::ifstream in(p, std::ios::binary);
    if (!in) return false;
    std::ostringstream s;
    s << in.rdbuf();
    *out = s.str();
    return true;
}

// The corpus folders' symbols as gen_synth's kinds (for their documented forms and identifiers).
struct FolderKind {
    const char *prefix;
    const char *kind;
};
constexpr FolderKind kFolderKinds[] = {
    {"aztec-", "aztec"}, {"codabar-", "codabar"}, {"code128-", "code128"}, {"code39-", "code39"},
    {"code93-", "code93"}, {"databarltd-", "databar_ltd"}, {"datamatrix-", "datamatrix"},
    {"ean13-extension-", "ean13_addon"}, {"ean13-", "ean13"}, {"ean8-", "ean8"}, {"falsepositives-", "none"},
    {"itf-", "itf"}, {"maxicode-", "maxicode"}, {"micropdf417-", "micropdf417"}, {"microqrcode-", "microqr"},
    {"pdf417-", "pdf417"}, {"qrcode-", "qr"}, {"rss14-", "databar"}, {"rssexpandedstacked-", "databar_exp_stk"},
    {"rssexpanded-", "databar_exp"}, {"upca-extension-", "upca_addon"}, {"upca-", "upca"}, {"upce-", "upce"},
};

std::string FolderKindOf(const std::string &folder) {
    for (const FolderKind &f : kFolderKinds)
        if (folder.rfind(f.prefix, 0) == 0) return f.kind;
    return "";
}

}  // namespace

Truth MakeTruth(const std::string &kind, std::vector<std::string> right, std::vector<std::string> partial) {
    Truth t;
    t.kind = kind;
    t.right = std::move(right);
    t.partial = std::move(partial);
    t.families = FamiliesOf(kind);
    AddDocumentedForms(kind, &t.right, &t.partial);
    AddDocumentedForms(kind, &t.partial, nullptr);
    // A form that is right is never counted partial.
    std::erase_if(t.partial, [&](const std::string &p) { return InForms(t.right, p); });
    return t;
}

const char *VerdictName(Verdict v) {
    switch (v) {
        case Verdict::kNoRead: return "no read";
        case Verdict::kRight: return "right";
        case Verdict::kPartial: return "partial";
        case Verdict::kWrong: return "wrong";
    }
    return "?";
}

Verdict Judge(const Truth &truth, const runner::DecodeResult &read) {
    if (!read.decoded) return Verdict::kNoRead;
    if (truth.kind == "none") return Verdict::kWrong;
    if (!truth.families.empty() &&
        (read.aim.size() < 2 || truth.families.find(read.aim[1]) == std::string::npos))
        return Verdict::kWrong;
    // The read's bytes, without ECI designators, and as the UTF-8 text the tools print.
    std::vector<std::string> candidates = {read.text};
    Add(&candidates, DropEciDesignators(read.text));
    Add(&candidates, runner::TextAsUtf8(read.text, read.codeId, read.aim));
    // A corpus folder's texts follow another reader's conventions (support/blackbox.h).
    if (!truth.corpusFolder.empty() && !truth.right.empty()) {
        for (const testkit::NormalisationRule &rule : testkit::CorpusRules()) {
            if (truth.corpusFolder.rfind(rule.folderPrefix, 0) != 0) continue;
            std::string expected = truth.right.front();
            std::map<std::string, std::string> keys;
            runner::DecodeResult copy = read;
            rule.apply(&expected, &keys, &copy);
            Add(&candidates, copy.text);
        }
    }
    for (const std::string &c : candidates) {
        if (InForms(truth.right, c)) return Verdict::kRight;
        if (!truth.setText.empty() && truth.setText.find(c) != std::string::npos) return Verdict::kRight;
    }
    for (const std::string &c : candidates)
        if (InForms(truth.partial, c)) return Verdict::kPartial;
    return Verdict::kWrong;
}

const char *ReaderName(Reader r) { return r == Reader::kLibrary ? "library" : "decode-image"; }

bool Readers::Load(const std::string &libraryPath, std::string *error) {
    if (!library_.Load(libraryPath, error)) return false;
    runner::StillOptions bare;
    bare.frame = false;
    bare.otherPasses = false;
    bare_ = std::make_unique<runner::StillReader>(library_.api(), runner::ReloadingReset(&library_, &reloadError_),
                                                  runner::Settings{}, bare);
    // decode-image's defaults, as its main sets them without options.
    runner::Settings tool;
    tool.sets = runner::ToolDefaults();
    tool.retry = runner::ToolRetry({});
    tool_ = std::make_unique<runner::StillReader>(library_.api(), runner::ReloadingReset(&library_, &reloadError_),
                                                  tool, runner::StillOptions{});
    return true;
}

runner::StillRead Readers::Read(Reader reader, const imageio::Frame &frame) {
    return (reader == Reader::kLibrary ? bare_ : tool_)->Read(frame);
}

std::string DescribeRead(const runner::DecodeResult &r) {
    if (!r.decoded) return "no read";
    return runner::CodeTypeLabel(r.codeId) + " " + runner::EscapeBytes(r.aim) + " \"" + runner::EscapeBytes(r.text) + "\"";
}

const KnownWrong *FindKnown(const std::string &image, Reader reader, const runner::DecodeResult &read) {
    const std::string text = runner::EscapeBytes(read.text);
    for (const KnownWrong &k : KnownWrongReads()) {
        const std::string who = k.reader;
        if (image == k.image && text == k.text && (who == "both" || who == ReaderName(reader))) return &k;
    }
    return nullptr;
}

namespace {

// With WRONG_READS_DUMP set to a folder, each frame that gave an unlisted wrong read is
// written there as PGM, for decode-image and a trace.
void Dump(const std::string &image, const imageio::Frame &frame) {
    const char *dir = std::getenv("WRONG_READS_DUMP");
    if (dir == nullptr) return;
    std::string name;
    for (char c : image) name += std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '.' || c == '-' ? c : '_';
    imageio::WritePgm((fs::path(dir) / (name + ".pgm")).string(), frame);
}

}  // namespace

void Sweep::Check(Readers *readers, const std::string &image, const imageio::Frame &frame, const Truth &truth) {
    ++images;
    seen.push_back(image);
    kindsSeen.insert(truth.kind);
    for (Reader reader : {Reader::kLibrary, Reader::kDecodeImage}) {
        const int r = static_cast<int>(reader);
        const runner::StillRead got = readers->Read(reader, frame);
        const Verdict v = Judge(truth, got.result);
        if (v == Verdict::kRight) ++reads[r];
        if (v == Verdict::kPartial) ++partial[r];
        if (v != Verdict::kWrong) continue;
        if (const KnownWrong *k = FindKnown(image, reader, got.result)) {
            ++listed[r];
            matched.push_back(k);
            notes.push_back(image + ": " + ReaderName(reader) + " " + DescribeRead(got.result) + " (listed " +
                            (k->listed == Listed::kConvention ? "convention" : "open fault") + ": " + k->why + ")");
            continue;
        }
        const KnownWrongRule *rule = nullptr;
        for (const KnownWrongRule &k : KnownWrongRules())
            if (truth.kind.rfind(k.kindPrefix, 0) == 0 && k.matches(truth, got.result)) rule = &k;
        if (rule != nullptr) {
            ++listed[r];
            rulesMatched.insert(rule);
            notes.push_back(image + ": " + ReaderName(reader) + " " + DescribeRead(got.result) + " (listed " +
                            (rule->listed == Listed::kConvention ? "convention" : "open fault") + " " + rule->name + ")");
            continue;
        }
        ++wrong[r];
        Dump(image, frame);
        std::string want = truth.kind == "none" ? "no symbol" : truth.kind;
        if (!truth.right.empty()) want += " \"" + runner::EscapeBytes(truth.right.front()) + "\"";
        failures.push_back(image + ": " + ReaderName(reader) + " read " + DescribeRead(got.result) + "; truth " + want +
                           " {\"" + image + "\", \"" + ReaderName(reader) + "\", \"" + runner::EscapeBytes(got.result.text) +
                           "\"}");
    }
}

std::vector<std::string> Sweep::Stale() const {
    std::vector<std::string> out;
    const std::set<std::string> read(seen.begin(), seen.end());
    for (const KnownWrong &k : KnownWrongReads()) {
        if (read.count(k.image) == 0) continue;
        if (std::find(matched.begin(), matched.end(), &k) != matched.end()) continue;
        out.push_back(std::string(k.image) + " (" + k.reader + ", \"" + k.text + "\"): listed but not read so now; drop its line");
    }
    for (const KnownWrongRule &k : KnownWrongRules()) {
        const bool kindRead = std::any_of(kindsSeen.begin(), kindsSeen.end(),
                                          [&](const std::string &kind) { return kind.rfind(k.kindPrefix, 0) == 0; });
        if (rulesMustMatch && kindRead && rulesMatched.count(&k) == 0)
            out.push_back(std::string("rule ") + k.name + ": no read of its kind matched it; drop the rule");
    }
    return out;
}

std::string Sweep::Summary(const std::string &what) const {
    std::ostringstream s;
    s << what << ": " << images << " images; library " << reads[0] << " right, " << partial[0] << " partial, " << wrong[0]
      << " wrong, " << listed[0] << " listed; decode-image " << reads[1] << " right, " << partial[1] << " partial, "
      << wrong[1] << " wrong, " << listed[1] << " listed";
    return s.str();
}

fs::path CorpusDir() {
    const char *env = std::getenv("STACK_CORPUS_DIR");
    return env != nullptr ? fs::path(env) : fs::path(STACK_CORPUS_DEFAULT);
}

std::vector<std::string> CorpusFolders() { return testkit::ListCorpusFolders(CorpusDir()); }

namespace {

// The corpus's expected text as the forms a read may take: the folder's normalisation rules
// (the other reader's conventions, support/blackbox.h) are applied to a read when judged, so
// here only the GS1 brackets: "(01)...(10)..." is the element string with a GS after a
// variable-length field that is not last.
std::vector<std::string> CorpusForms(const std::string &expected) {
    std::vector<std::string> forms = {expected};
    if (expected.empty() || expected[0] != '(') return forms;
    // Fixed lengths of the AIs the corpus uses (the first two digits decide).
    static const std::map<std::string, int> kFixed = {{"00", 18}, {"01", 14}, {"02", 14}, {"03", 14}, {"04", 16},
                                                      {"11", 6},  {"12", 6},  {"13", 6},  {"14", 6},  {"15", 6},
                                                      {"16", 6},  {"17", 6},  {"18", 6},  {"19", 6},  {"20", 2},
                                                      {"31", 10}, {"32", 10}, {"33", 10}, {"34", 10}, {"35", 10},
                                                      {"36", 10}, {"41", 16}};
    std::string element;
    size_t i = 0;
    while (i < expected.size() && expected[i] == '(') {
        const size_t close = expected.find(')', i);
        if (close == std::string::npos) return forms;
        const std::string ai = expected.substr(i + 1, close - i - 1);
        const size_t next = expected.find('(', close);
        const std::string value = expected.substr(close + 1, next == std::string::npos ? std::string::npos : next - close - 1);
        element += ai + value;
        const bool fixed = kFixed.count(ai.substr(0, 2)) != 0;
        if (next != std::string::npos && !fixed) element += kGs;
        i = next == std::string::npos ? expected.size() : next;
    }
    forms.push_back(element);
    return forms;
}

}  // namespace

bool CorpusFolderImages(const std::string &folder, std::vector<CorpusImage> *images, std::string *error) {
    const fs::path dir = CorpusDir() / folder;
    std::error_code ec;
    if (!fs::is_directory(dir, ec)) {
        *error = dir.string() + " not found";
        return false;
    }
    const std::string kind = FolderKindOf(folder);
    if (kind.empty()) {
        *error = "corpus folder " + folder + " has no kind in the sweep (wrong_reads.cpp kFolderKinds)";
        return false;
    }
    images->clear();
    for (const std::string &file : testkit::CorpusImages(folder)) {
        const fs::path p(file);
        CorpusImage img;
        img.id = "corpus:" + folder + "/" + p.filename().string();
        img.path = p;
        std::string expected;
        const fs::path stem = p.parent_path() / p.stem();
        const bool has = ReadFile(stem.string() + ".txt", &expected) || ReadFile(stem.string() + ".bin", &expected);
        std::vector<std::string> right, partial;
        if (has) right = CorpusForms(expected);
        img.truth = MakeTruth(kind, right, partial);
        if (kind == "code39" && expected.size() == 10 && expected[0] == 'A') {
            // Code 32 read as the plain Code 39 it is printed in.
            const std::string plain = Code32AsCode39(expected.substr(1));
            img.truth.partial.push_back(plain);
            img.truth.partial.push_back("*" + plain + "*");
        }
        if (!has && kind != "none") {
            // A structured-append part (BASE-N.png) of a set whose joined text is BASE.txt.
            const std::string name = p.stem().string();
            const size_t dash = name.rfind('-');
            std::string joined;
            if (dash != std::string::npos &&
                (ReadFile(p.parent_path() / (name.substr(0, dash) + ".txt"), &joined) ||
                 ReadFile(p.parent_path() / (name.substr(0, dash) + ".bin"), &joined)))
                img.truth.setText = joined;
        }
        img.truth.corpusFolder = folder;
        images->push_back(std::move(img));
    }
    return true;
}

bool ReadSynthTruth(const fs::path &dir, std::vector<SynthFrame> *frames, std::string *error) {
    std::string text;
    if (!ReadFile(dir / "truth.tsv", &text)) {
        *error = (dir / "truth.tsv").string() + " not found";
        return false;
    }
    frames->clear();
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        if (line.empty() || line[0] == '#' || line.rfind("file\t", 0) == 0) continue;
        const std::vector<std::string> f = Split(line, '\t');
        if (f.size() < 8) {
            *error = "truth.tsv: short line: " + line;
            return false;
        }
        SynthFrame s;
        s.file = f[0];
        s.level = std::atoi(f[2].c_str());
        std::vector<std::string> right, partial;
        if (f[1] != "none") {
            right.push_back(Unhex(f[3]));
            right.push_back(UnescapeTruth(f[4]));
            for (const std::string &a : Split(f[5], ','))
                if (!a.empty()) right.push_back(Unhex(a));
            for (const std::string &p : Split(f[6], ','))
                if (!p.empty()) partial.push_back(Unhex(p));
            // A Code 39 check character of value 38 is a space; the renderer's text beside the
            // symbol shows it as "_", and the read sends the space.
            if (f[1].rfind("code39", 0) == 0 && f[7].find("content=check") != std::string::npos) {
                for (std::string r : std::vector<std::string>(right))
                    if (!r.empty() && r.back() == '_') right.push_back(r.substr(0, r.size() - 1) + " ");
            }
        }
        s.truth = MakeTruth(f[1], right, partial);
        frames->push_back(std::move(s));
    }
    return true;
}

// Code 39's characters of Code 32's base-32 digits.
static constexpr char kCode32Set[] = "0123456789BCDFGHJKLMNPQRSTUVWXYZ";

// Code 32's nine digits as the six Code 39 characters it is printed in.
std::string Code32AsCode39(const std::string &nine) {
    if (nine.size() != 9 || !AllDigits(nine)) return "";
    long v = std::stol(nine);
    std::string s(6, '0');
    for (int i = 5; i >= 0; --i) {
        s[static_cast<size_t>(i)] = kCode32Set[v % 32];
        v /= 32;
    }
    return s;
}

bool UnderCi() {
    const char *ci = std::getenv("CI");
    return ci != nullptr && std::string(ci) == "true";
}

}  // namespace wrongreads
