// Load time per feature and heap bytes per node of a large description, the
// cost of a cached read, and reads at the top of 40-level formula chains.
#include <GenApi/GenApi.h>
#include <benchmark/benchmark.h>

#include "LargeDescription.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <malloc.h>
#include <memory>
#include <string>
#include <vector>

namespace {

using ZvBench::CZeroPort;
using ZvBench::Groups;
using ZvBench::LargeDescription;

const std::string& Description()
{
    static const std::string text = LargeDescription();
    return text;
}

void BM_LoadPerFeature(benchmark::State& state)
{
    GenICam::gcstring text = Description();
    for (auto _ : state) {
        auto map = std::make_unique<GenApi::CNodeMapRef>();
        map->_LoadXMLFromString(text);
        benchmark::DoNotOptimize(map->_Ptr);
        state.PauseTiming();  // freeing the map is not loading it
        map.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * Groups * 5);
    // Seconds per feature, printed with its SI prefix (1.2us).
    state.counters["per_feature"] = benchmark::Counter(static_cast<double>(state.iterations()) * Groups * 5,
                                                       benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_LoadPerFeature)->Unit(benchmark::kMillisecond);

double ThreadMilliseconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

// Loading grows linearly: of two generated descriptions (tool tips and
// visibilities), the one of 5,000 groups should take about five times as long
// as the one of 1,000. "growth" is the ratio of the fastest loads over the
// ratio of the sizes, 1 being linear; times are the thread's own, so that
// other work on the machine does not count.
void BM_LoadGrowth(benchmark::State& state)
{
    static const GenICam::gcstring texts[] = {LargeDescription(true, true, 1000), LargeDescription(true, true, 5000)};
    double fastest[] = {1e300, 1e300};
    for (auto _ : state) {
        for (int i = 0; i < 2; ++i) {
            auto map = std::make_unique<GenApi::CNodeMapRef>();
            double start = ThreadMilliseconds();
            map->_LoadXMLFromString(texts[i]);
            fastest[i] = std::min(fastest[i], ThreadMilliseconds() - start);
            benchmark::DoNotOptimize(map->_Ptr);
        }
    }
    state.counters["ms_1000_groups"] = fastest[0];
    state.counters["ms_5000_groups"] = fastest[1];
    state.counters["growth"] = (fastest[1] / fastest[0]) /
                               (static_cast<double>(texts[1].size()) / static_cast<double>(texts[0].size()));
}
BENCHMARK(BM_LoadGrowth)->Unit(benchmark::kMillisecond)->Iterations(10);

template <class T>
T* Loaded(GenApi::CNodeMapRef& map, CZeroPort& port, const char* name)
{
    map._LoadXMLFromString(Description());
    map._Connect(&port, "Device");
    return dynamic_cast<T*>(map._GetNode(name));
}

void BM_CachedIntegerGetValue(benchmark::State& state)
{
    GenApi::CNodeMapRef map;
    CZeroPort port;
    auto* node = Loaded<GenApi::IInteger>(map, port, "Int500");
    node->SetValue(42);
    for (auto _ : state)
        benchmark::DoNotOptimize(node->GetValue());
}
BENCHMARK(BM_CachedIntegerGetValue);

void BM_CachedRegisterGetValue(benchmark::State& state)
{
    GenApi::CNodeMapRef map;
    CZeroPort port;
    auto* node = Loaded<GenApi::IInteger>(map, port, "IntReg500");
    node->GetValue();
    for (auto _ : state)
        benchmark::DoNotOptimize(node->GetValue());
}
BENCHMARK(BM_CachedRegisterGetValue);

void BM_CachedFloatThroughConverter(benchmark::State& state)
{
    GenApi::CNodeMapRef map;
    CZeroPort port;
    auto* node = Loaded<GenApi::IFloat>(map, port, "Float500");
    node->GetValue();
    for (auto _ : state)
        benchmark::DoNotOptimize(node->GetValue());
}
BENCHMARK(BM_CachedFloatThroughConverter);

void BM_SwissKnifeGetValue(benchmark::State& state)
{
    GenApi::CNodeMapRef map;
    CZeroPort port;
    auto* node = Loaded<GenApi::IInteger>(map, port, "Sum500");
    node->GetValue();
    for (auto _ : state)
        benchmark::DoNotOptimize(node->GetValue());
}
BENCHMARK(BM_SwissKnifeGetValue);

// Heap bytes the loaded map keeps, per node (named nodes and entries alike);
// argument 1 gives every feature a tool tip and a description.
void BM_MemoryPerNode(benchmark::State& state)
{
    GenICam::gcstring text = LargeDescription(state.range(0) != 0);
    double bytesPerNode = 0;
    for (auto _ : state) {
        size_t before = mallinfo2().uordblks;
        auto map = std::make_unique<GenApi::CNodeMapRef>();
        map->_LoadXMLFromString(text);
        size_t after = mallinfo2().uordblks;
        GenApi::NodeList_t nodes;
        static_cast<GenApi::INodeMap*>(*map)->GetNodes(nodes);
        bytesPerNode = static_cast<double>(after - before) / static_cast<double>(nodes.size());
    }
    state.counters["bytes_per_node"] = bytesPerNode;
}
BENCHMARK(BM_MemoryPerNode)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(3);

std::string Wrapped(const std::string& body)
{
    return "<?xml version='1.0'?><RegisterDescription>" + body + "<Port Name='Device'/></RegisterDescription>";
}

// Forty IntSwissKnife levels, each reading the one below twice.
void BM_SwissKnifeChain40(benchmark::State& state)
{
    std::string body = "<IntReg Name='L0'><Address>0</Address><Length>4</Length><pPort>Device</pPort></IntReg>";
    for (int i = 1; i <= 40; ++i)
        body += "<IntSwissKnife Name='L" + std::to_string(i) + "'><pVariable Name='A'>L" + std::to_string(i - 1) +
                "</pVariable><pVariable Name='B'>L" + std::to_string(i - 1) + "</pVariable><Formula>A + B</Formula></IntSwissKnife>";
    GenApi::CNodeMapRef map;
    map._LoadXMLFromString(Wrapped(body));
    CZeroPort port;
    map._Connect(&port, "Device");
    auto* top = dynamic_cast<GenApi::IInteger*>(map._GetNode("L40"));
    for (auto _ : state)
        benchmark::DoNotOptimize(top->GetValue());
}
BENCHMARK(BM_SwissKnifeChain40)->Unit(benchmark::kMicrosecond);

// Forty Converter levels: the limits of the top one.
void BM_ConverterChain40Limits(benchmark::State& state)
{
    std::string body = "<Float Name='C0'><Value>0</Value><Min>0</Min><Max>10</Max></Float>";
    for (int i = 1; i <= 40; ++i)
        body += "<Converter Name='C" + std::to_string(i) + "'><FormulaTo>FROM - 1</FormulaTo><FormulaFrom>TO + 1</FormulaFrom><pValue>C" +
                std::to_string(i - 1) + "</pValue></Converter>";
    GenApi::CNodeMapRef map;
    map._LoadXMLFromString(Wrapped(body));
    auto* top = dynamic_cast<GenApi::IFloat*>(map._GetNode("C40"));
    for (auto _ : state) {
        benchmark::DoNotOptimize(top->GetMin());
        benchmark::DoNotOptimize(top->GetMax());
    }
}
BENCHMARK(BM_ConverterChain40Limits)->Unit(benchmark::kMicrosecond);

// One node that holds many children, or many plain nodes: loading must grow
// linearly in the count, whatever shape the description has.
enum EShape {
    EntriesOfOneEnumeration, InvalidatorsOfOneNode, VariablesOfOneFormula, FeaturesOfOneCategory, PlainNodes,
    AttributesOfOneNode
};

std::string ShapedDescription(EShape shape, int count)
{
    std::string body, targets;
    body.reserve(static_cast<size_t>(count) * 64);
    auto name = [](int i) { return "N" + std::to_string(i); };
    for (int i = 0; (shape != EntriesOfOneEnumeration && shape != AttributesOfOneNode) && i < count; ++i)
        targets += "<Integer Name='" + name(i) + "'><Value>" + std::to_string(i) + "</Value></Integer>";
    switch (shape) {
    case EntriesOfOneEnumeration:
        body = "<Enumeration Name='E'>";
        for (int i = 0; i < count; ++i)
            body += "<EnumEntry Name='" + name(i) + "'><Value>" + std::to_string(i) + "</Value></EnumEntry>";
        body += "<Value>0</Value></Enumeration>";
        break;
    case InvalidatorsOfOneNode:
        body = "<Integer Name='Stale'>";
        for (int i = 0; i < count; ++i)
            body += "<pInvalidator>" + name(i) + "</pInvalidator>";
        body += "<Value>0</Value></Integer>" + targets;
        break;
    case VariablesOfOneFormula:
        body = "<IntSwissKnife Name='Sum'>";
        for (int i = 0; i < count; ++i)
            body += "<pVariable Name='V" + std::to_string(i) + "'>" + name(i) + "</pVariable>";
        body += "<Formula>V0 + V" + std::to_string(count - 1) + "</Formula></IntSwissKnife>" + targets;
        break;
    case FeaturesOfOneCategory:
        body = "<Category Name='Root'>";
        for (int i = 0; i < count; ++i)
            body += "<pFeature>" + name(i) + "</pFeature>";
        body += "</Category>" + targets;
        break;
    case PlainNodes:
        body = targets;
        break;
    case AttributesOfOneNode:
        body = "<Integer Name='Tagged'";
        for (int i = 0; i < count; ++i)
            body += " a" + std::to_string(i) + "='x'";
        body += "><Value>0</Value></Integer>";
        break;
    }
    return Wrapped(body);
}

// Arguments: the shape and the count; compare a count with its double.
void BM_LoadShape(benchmark::State& state)
{
    int count = static_cast<int>(state.range(1));
    GenICam::gcstring text = ShapedDescription(static_cast<EShape>(state.range(0)), count);
    for (auto _ : state) {
        auto map = std::make_unique<GenApi::CNodeMapRef>();
        map->_LoadXMLFromString(text);
        benchmark::DoNotOptimize(map->_Ptr);
        state.PauseTiming();
        map.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * count);
    state.counters["MiB"] = static_cast<double>(text.size()) / (1024.0 * 1024.0);
}
BENCHMARK(BM_LoadShape)
    ->ArgNames({"shape", "count"})
    ->ArgsProduct({{EntriesOfOneEnumeration, InvalidatorsOfOneNode, VariablesOfOneFormula, FeaturesOfOneCategory, PlainNodes,
                    AttributesOfOneNode},
                   {80000, 160000}})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

// Close to the 64 MiB limit: one enumeration of a million entries.
BENCHMARK(BM_LoadShape)->Args({EntriesOfOneEnumeration, 1000000})->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace

int main(int argc, char** argv)
{
    // Each row reaches a file or pipe as it is printed (std::cout writes through stdio here).
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0)
            std::printf("Loads a large generated description (time per feature, heap bytes per node), reads cached\n"
                        "integer, register, converter and formula values, reads the top of 40-level formula and\n"
                        "converter chains, loads descriptions of one shape at a count and its double, and of 1,000 and\n"
                        "5,000 groups (loading must grow linearly). Google Benchmark's own options follow; ctest runs\n"
                        "it with --benchmark_min_time=0.01.\n\n");
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
