// The blackbox test over the sample-image corpus: each folder is decoded through the
// decoder library, loaded as decode-image loads it, in two passes, and each pass's number of exact reads is compared with its
// floor. The bare pass hands over every image as given (shrunk to the decoder's frame limit
// when larger); the framed pass reads it as decode-image does (framed as a camera frames a
// still image, with the inverted and mirrored passes). Both start every image from the
// decoder's state at load, with every symbology on and the folder's settings, and hand it
// over as a short burst of the same frame. The folder's decoder settings and the corpus's
// normalisation rules come from the test kit (support/blackbox.h).
//
// usage: blackbox_runner --corpus DIR --floors FILE [--folder NAME]... [--pass bare|framed|both]
//                        [--check-folders] [--verbose]
// Exit status: 0 pass, 1 fail, 2 bad arguments, 77 corpus missing (skipped).
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "runner/library.h"
#include "runner/still.h"
#include "support/blackbox.h"
#include "support/corpus_required.h"
#include "support/testkit.h"

namespace {

namespace fs = std::filesystem;

constexpr int kSkipped = 77;

struct Args {
    std::string corpus;
    std::string floors;
    std::vector<std::string> folders;
    bool bare = true;
    bool framed = true;
    bool checkFolders = false;
    bool verbose = false;
};

bool ParsePass(const std::string &s, Args *a) {
    a->bare = s == "bare" || s == "both";
    a->framed = s == "framed" || s == "both";
    return a->bare || a->framed;
}

bool ParseArgs(int argc, char **argv, Args *a) {
    for (int i = 1; i < argc; ++i) {
        const std::string s = argv[i];
        if (s == "--corpus" && i + 1 < argc) {
            a->corpus = argv[++i];
        } else if (s == "--floors" && i + 1 < argc) {
            a->floors = argv[++i];
        } else if (s == "--folder" && i + 1 < argc) {
            a->folders.push_back(argv[++i]);
        } else if (s == "--pass" && i + 1 < argc) {
            if (!ParsePass(argv[++i], a)) return false;
        } else if (s == "--check-folders") {
            a->checkFolders = true;
        } else if (s == "--verbose") {
            a->verbose = true;
        } else {
            return false;
        }
    }
    return !a->corpus.empty() && !a->floors.empty();
}

// Every corpus folder has a floor and every floor a folder.
bool CheckFolders(const std::vector<testkit::Floor> &floors, const std::vector<std::string> &onDisk, const std::string &floorsName) {
    std::set<std::string> named;
    for (const testkit::Floor &f : floors) named.insert(f.folder);
    bool ok = true;
    for (const std::string &d : onDisk) {
        if (named.erase(d) == 0) {
            std::printf("corpus folder %s has no line in %s: add \"%s 0\"\n", d.c_str(), floorsName.c_str(), d.c_str());
            ok = false;
        }
    }
    for (const std::string &gone : named) {
        std::printf("%s names %s, which the corpus does not have\n", floorsName.c_str(), gone.c_str());
        ok = false;
    }
    if (ok) std::printf("every one of the %zu corpus folders has a floor\n", onDisk.size());
    return ok;
}

// The decoder library as decode-image loads it: every image from the decoder's state at
// load, the library loaded again before it.
runner::DecoderLibrary g_library;
std::string g_reloadError;

struct PassRun {
    testkit::FolderResult result;
    std::vector<std::string> notes;  // per image decoded, in order: how the pass read it
};

PassRun RunPass(const fs::path &dir, bool framed) {
    runner::StillOptions o;
    o.frame = framed;
    o.otherPasses = framed;
    runner::StillReader reader(g_library.api(), runner::ReloadingReset(&g_library, &g_reloadError),
                               testkit::FolderDecoderSettings(dir.filename().string()), o);
    PassRun run;
    run.result = testkit::RunBlackboxFolder(
        dir,
        [&](const testkit::Frame &f) {
            const runner::StillRead r = reader.Read(f);
            if (!r.ready) std::printf("%s\n", g_reloadError.c_str());
            std::string note;
            if (framed && !r.framed) {
                note = "as given";
            } else if (framed) {
                if (r.plan.rowRepeat > 1) note.append("rows x").append(std::to_string(r.plan.rowRepeat)).append(" ");
                if (r.plan.columnRepeat > 1) note.append("columns x").append(std::to_string(r.plan.columnRepeat)).append(" ");
                note.append("x").append(std::to_string(r.plan.scaleUp));
                if (r.plan.scaledDown) note.append(" reduced");
                note.append(" margin ").append(std::to_string(r.plan.margin));
            }
            if (framed && r.result.decoded && r.pass != runner::Pass::kAsGiven) note.append(", ").append(runner::PassName(r.pass));
            run.notes.push_back(note);
            return r.result;
        },
        testkit::CorpusRules(), framed);
    return run;
}

// What one pass gave an image, for --verbose.
std::string Describe(const testkit::ImageOutcome &o, const std::string &note) {
    std::string s = o.passed ? "pass" : o.problem;
    if (o.scaled) s.append(" (scaled down)");
    if (!note.empty()) s.append(" [").append(note).append("]");
    return s;
}

void PrintOutcomes(const PassRun *bare, const PassRun *framed) {
    const PassRun &any = bare != nullptr ? *bare : *framed;
    size_t bareNote = 0, framedNote = 0;
    for (size_t i = 0; i < any.result.outcomes.size(); ++i) {
        const testkit::ImageOutcome &o = any.result.outcomes[i];
        // A set's line comes after its parts and has no decode of its own.
        const bool isSet = o.name.size() >= 2 && o.name.compare(o.name.size() - 2, 2, "-*") == 0;
        const bool decoded = o.loaded && !isSet;
        std::string line = "  ";
        line.append(o.name).append(":");
        if (bare != nullptr) {
            const std::string note = decoded && bareNote < bare->notes.size() ? bare->notes[bareNote++] : "";
            line.append(framed != nullptr ? " bare " : " ").append(Describe(bare->result.outcomes[i], note));
        }
        if (framed != nullptr) {
            const std::string note =
                decoded && framedNote < framed->notes.size() ? framed->notes[framedNote++] : "";
            line.append(bare != nullptr ? "; framed " : " ").append(Describe(framed->result.outcomes[i], note));
        }
        std::printf("%s\n", line.c_str());
    }
}

// Images the bare pass reads and the framed pass does not: the framed pass must read them too.
std::string LostByFraming(const testkit::FolderResult &bare, const testkit::FolderResult &framed) {
    std::string lost;
    for (size_t i = 0; i < bare.outcomes.size() && i < framed.outcomes.size(); ++i) {
        if (bare.outcomes[i].passed && !framed.outcomes[i].passed) lost += " " + bare.outcomes[i].name;
    }
    return lost;
}

bool RunFolder(const Args &a, const testkit::Floor &floor, const std::string &floorsName) {
    const fs::path dir = fs::path(a.corpus) / floor.folder;
    // The settings once on their own, to report a refusal plainly.
    runner::DecoderApi api;
    if (!runner::ReloadingReset(&g_library, &g_reloadError)(&api)) {
        std::printf("%s\n", g_reloadError.c_str());
        return false;
    }
    if (runner::ApplySettings(api, testkit::FolderDecoderSettings(floor.folder)) != 0) {
        std::printf("%s: the decoder refused one of the folder's settings\n", floor.folder.c_str());
        return false;
    }
    PassRun bare, framed;
    if (a.bare) bare = RunPass(dir, false);
    if (a.framed) framed = RunPass(dir, true);
    const testkit::FolderResult &any = a.bare ? bare.result : framed.result;
    if (a.verbose) PrintOutcomes(a.bare ? &bare : nullptr, a.framed ? &framed : nullptr);
    bool ok = true;
    if (a.bare) {
        testkit::Floor f = floor;
        f.named = false;  // the named misses are the framed pass's
        const testkit::Verdict v = testkit::JudgeFolder(bare.result, f, floorsName);
        std::printf("bare: %s\n", v.message.c_str());
        ok = v.ok && ok;
    }
    if (a.framed) {
        testkit::Floor f = floor;
        f.minimum = floor.FramedMinimum();
        testkit::Verdict v = testkit::JudgeFolder(framed.result, f, floorsName);
        // JudgeFolder names the bare column; the framed pass has its own.
        if (const size_t at = v.message.find(": raise the floor of "); at != std::string::npos) {
            v.message.replace(at, 21, ": raise the framed floor of ");
        }
        std::printf("framed: %s\n", v.message.c_str());
        ok = v.ok && ok;
    }
    if (a.bare && a.framed && !bare.result.falsePositives) {
        const std::string lost = LostByFraming(bare.result, framed.result);
        if (!lost.empty()) {
            std::printf("%s: read bare and not framed:%s\n", floor.folder.c_str(), lost.c_str());
            ok = false;
        }
    }
    if (any.images == 0) {
        std::printf("%s: no images found\n", floor.folder.c_str());
        return false;
    }
    return ok;
}

}  // namespace

int main(int argc, char **argv) {
    Args a;
    if (!ParseArgs(argc, argv, &a)) {
        std::fprintf(stderr,
                     "usage: blackbox_runner --corpus DIR --floors FILE [--folder NAME]... [--pass bare|framed|both]\n"
                     "                       [--check-folders] [--verbose]\n");
        return 2;
    }
    std::error_code ec;
    if (!fs::is_directory(a.corpus, ec)) {
        // In continuous integration (CI=true) a missing corpus fails rather than skips.
        if (testkit::CorpusRequired()) {
            std::printf("corpus %s not found (CI=true)\n", a.corpus.c_str());
            return 1;
        }
        std::printf("corpus %s not found: blackbox test skipped\n", a.corpus.c_str());
        return kSkipped;
    }
    std::string error;
    if (!g_library.Load(VEXO3_PATH, &error)) {
        std::printf("%s\n", error.c_str());
        return 1;
    }
    std::vector<testkit::Floor> floors;
    if (!testkit::ReadFloors(a.floors, &floors, &error)) {
        std::printf("%s\n", error.c_str());
        return 1;
    }
    const std::string floorsName = fs::path(a.floors).filename().string();
    bool ok = true;
    if (a.checkFolders) ok = CheckFolders(floors, testkit::ListCorpusFolders(a.corpus), floorsName) && ok;
    for (const testkit::Floor &f : floors) {
        const bool wanted = a.folders.empty() ? !a.checkFolders
                                              : std::find(a.folders.begin(), a.folders.end(), f.folder) != a.folders.end();
        if (wanted) ok = RunFolder(a, f, floorsName) && ok;
    }
    for (const std::string &name : a.folders) {
        if (std::none_of(floors.begin(), floors.end(), [&](const testkit::Floor &f) { return f.folder == name; })) {
            std::printf("%s has no line in %s\n", name.c_str(), floorsName.c_str());
            ok = false;
        }
    }
    return ok ? 0 : 1;
}
