// GS1 DataBar from camera frames: whole decodes through the exported interface per 752 x 480
// frame (omnidirectional, stacked omnidirectional, Limited, Expanded and Expanded stacked at
// 3 px a module turned 10 degrees with a little blur, and an empty frame) with GS1 DataBar
// alone enabled, each beside zxing-cpp on the same frames where it reads the form; and the
// DataBar corpus folders, read rate and median time, beside zxing-cpp for the forms it has
// (it has no DataBar Limited).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

#include "bench_corpus.h"
#include "support/decoder_api.h"
#include "support/render.h"
#include "support/symbol.h"
#include "support/testkit.h"

namespace {

const testkit::DecoderApi &DataBarOnlyDecoder() {
    static const testkit::DecoderApi api = bench_corpus::OnlyGroupDecoder(VEXO_GROUP_DATABAR);
    return api;
}

struct DbBenchForm {
    const char *label;
    int symbology;
    int option2;
    const char *data;
    const char *zxingFormat;  // nullptr: zxing-cpp has no reader of the form
};

// Arg: index; the last is the empty frame.
const DbBenchForm kDbBenchForms[] = {
    {"omnidirectional", BARCODE_DBAR_OMN, 0, "0950110153001", "DataBar"},
    {"stacked omnidirectional", BARCODE_DBAR_OMNSTK, 0, "2001234567890", "DataBar"},
    {"Limited", BARCODE_DBAR_LTD, 0, "1501234567890", nullptr},
    {"Expanded", BARCODE_DBAR_EXP, 0, "[01]98898765432106[3202]012345[15]991231", "DataBarExpanded"},
    {"Expanded stacked", BARCODE_DBAR_EXPSTK, 2, "[01]09501101530003[10]AB-12[21]77", "DataBarExpanded"},
    {"empty 752x480", 0, 0, nullptr, "DataBar"},
};
constexpr int kDbBenchEmpty = static_cast<int>(std::size(kDbBenchForms)) - 1;

testkit::Frame DbBenchFrame(int which) {
    const DbBenchForm &f = kDbBenchForms[which];
    if (f.data == nullptr) return testkit::Frame(752, 480, 180);
    testkit::SymbolInput in;
    in.symbology = f.symbology;
    in.inputMode = f.symbology == BARCODE_DBAR_EXP || f.symbology == BARCODE_DBAR_EXPSTK ? GS1_MODE : DATA_MODE;
    in.data = f.data;
    in.option2 = f.option2;
    testkit::RenderOptions o;
    o.moduleSize = 3;
    o.angleDeg = 10;
    o.blurSigma = 0.6;
    o.noiseSigma = 1;
    o.seed = 7;
    return testkit::Render(testkit::Encode(in), o).frame;
}

void BM_DataBarFrameThis(benchmark::State &state) {
    const int which = static_cast<int>(state.range(0));
    const testkit::DecoderApi &api = DataBarOnlyDecoder();
    bench_corpus::TimeFrameReads(state, DbBenchFrame(which),
                                 [&api](const testkit::Frame &f) { return testkit::RunFrame(api, f, false); },
                                 kDbBenchForms[which].label);
}
BENCHMARK(BM_DataBarFrameThis)->Name("BM_DataBarFrame/this")->DenseRange(0, kDbBenchEmpty)->Unit(benchmark::kMillisecond);

#ifdef VEXO_BENCH_ZXING
void BM_DataBarFrameZxing(benchmark::State &state) {
    const int which = static_cast<int>(state.range(0));
    const ZXing::BarcodeFormat format = ZXing::BarcodeFormatFromString(kDbBenchForms[which].zxingFormat);
    bench_corpus::TimeFrameReads(
        state, DbBenchFrame(which),
        [format](const testkit::Frame &f) { return bench_corpus::ZxingRead(f, format, VEXO_CODE_DATABAR); },
        kDbBenchForms[which].label);
}
// Limited (2) left out: no reader of it there.
BENCHMARK(BM_DataBarFrameZxing)->Name("BM_DataBarFrame/zxing")->Arg(0)->Arg(1)->Arg(3)->Arg(4)->Arg(kDbBenchEmpty)
    ->Unit(benchmark::kMillisecond);
#endif

// ---- The DataBar corpus folders, this decoder beside zxing-cpp.

bench_corpus::Reader DataBarOnlyReader() {
    const testkit::DecoderApi &api = DataBarOnlyDecoder();
    return [&api](const testkit::Frame &f) { return testkit::RunFrame(api, f, false); };
}

#ifdef VEXO_BENCH_ZXING
// zxing-cpp gives GS1 element strings as "(01)...(10)...": written here as this decoder and
// the corpus write them, the AIs' digits without brackets and a 0x1D after a field of
// variable length that another follows (the fixed lengths by the AI's first two digits, from
// the GS1 table of predefined lengths). Its fixed-length DataBar results lack the "01" that
// the folder's expected texts carry (this decoder sends it by the folder's setting).
std::string DbElementStrings(const std::string &hri) {
    struct Predefined {
        const char *prefix;
        size_t length;  // AI and data
    };
    static const Predefined kPredefined[] = {
        {"00", 20}, {"01", 16}, {"02", 16}, {"03", 16}, {"04", 18}, {"11", 8}, {"12", 8}, {"13", 8},
        {"14", 8},  {"15", 8},  {"16", 8},  {"17", 8},  {"18", 8},  {"19", 8}, {"20", 4}, {"31", 10},
        {"32", 10}, {"33", 10}, {"34", 10}, {"35", 10}, {"36", 10}, {"41", 16},
    };
    if (hri.empty() || hri[0] != '(') return hri;
    std::string out;
    for (size_t at = 0; at < hri.size();) {
        const size_t close = hri.find(')', at);
        if (hri[at] != '(' || close == std::string::npos) return hri;
        const size_t next = hri.find('(', close);
        const std::string ai = hri.substr(at + 1, close - at - 1);
        const std::string field = ai + hri.substr(close + 1, next == std::string::npos ? std::string::npos : next - close - 1);
        bool fixed = false;
        for (const Predefined &p : kPredefined) fixed = fixed || (ai.rfind(p.prefix, 0) == 0 && field.size() == p.length);
        out += field;
        if (!fixed && next != std::string::npos) out += '\x1d';
        at = next == std::string::npos ? hri.size() : next;
    }
    return out;
}

bench_corpus::Reader DbZxingReader(ZXing::BarcodeFormat format, bool tryHarder) {
    return [format, tryHarder](const testkit::Frame &f) {
        testkit::DecodeResult d = bench_corpus::ZxingRead(f, format, VEXO_CODE_DATABAR, tryHarder);
        if (d.decoded) d.text = format == ZXing::BarcodeFormat::DataBar ? "01" + d.text : DbElementStrings(d.text);
        return d;
    };
}
#endif

// One folder: this decoder with the folder's settings, and zxing-cpp where it reads the form.
void DbCorpusFolder(const char *folder, [[maybe_unused]] const char *zxingFormat, [[maybe_unused]] bool tryHarder) {
    benchmark::RegisterBenchmark((std::string("BM_DataBarCorpus/this/") + folder).c_str(), [folder](benchmark::State &s) {
        const bench_corpus::Reader reader = DataBarOnlyReader();
        testkit::ApplyFolderSettings(testkit::LinkedDecoder(), folder);
        bench_corpus::RunFolder(s, folder, reader);
    })
        ->Iterations(1)
        ->Unit(benchmark::kMillisecond);
#ifdef VEXO_BENCH_ZXING
    if (zxingFormat == nullptr) return;
    const ZXing::BarcodeFormat format = ZXing::BarcodeFormatFromString(zxingFormat);
    benchmark::RegisterBenchmark((std::string("BM_DataBarCorpus/zxing/") + folder).c_str(),
                                 [=](benchmark::State &s) { bench_corpus::RunFolder(s, folder, DbZxingReader(format, tryHarder)); })
        ->Iterations(1)
        ->Unit(benchmark::kMillisecond);
#endif
}

// rss14-1 beside zxing-cpp without its try-harder pass: in Debian's build that pass stops
// the process on an assertion of its own at one of the folder's images. DataBar Limited
// (databarltd-1): this decoder alone.
[[maybe_unused]] const bool kDbCorpusRegistered = [] {
    DbCorpusFolder("rss14-1", "DataBar", false);
    DbCorpusFolder("rssexpanded-1", "DataBarExpanded", true);
    DbCorpusFolder("rssexpanded-3", "DataBarExpanded", true);
    DbCorpusFolder("rssexpandedstacked-1", "DataBarExpanded", true);
    DbCorpusFolder("databarltd-1", nullptr, true);
    return true;
}();

}  // namespace
